// The request handler (see request_handler.h).
#include "dialogs/webhost/request_handler.h"

#include <charconv>
#include <cstdio>
#include <random>

#include "dialogs/webhost/json_writer.h"

namespace vl40::webhost {

namespace {

constexpr char kCookieName[] = "vl40session";
// Lower case because ToWebRequest lowers every header name, so the page's X-VL40-Token header
// matches it.
constexpr char kTokenHeader[] = "x-vl40-token";

WebResponse Refuse(int status, std::string text) {
  WebResponse response;
  response.status = status;
  // Plain text through WebResponse's default content type, with a newline added.
  response.body = std::move(text) + "\n";
  return response;
}

WebResponse JsonError(int status, const std::string& text) {
  WebResponse response;
  response.status = status;
  response.contentType = "application/json";
  // Writes {"ok":false,"error":"<text>"}.
  response.body =
      JsonWriter().BeginObject().Key("ok").Bool(false).Key("error").String(text).EndObject().str();
  return response;
}

// Compares without stopping at the first difference, so that the time taken tells nothing
// about how much of a guess was right.
bool SameSecret(const std::string& given, const std::string& secret) {
  // An empty secret matches nothing, so before any browser claims the session, no cookie is
  // accepted, not even an empty one.
  if (given.size() != secret.size() || secret.empty()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < secret.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

const std::string* Param(const WebRequest& request, const std::string& name) {
  const auto found = request.params.find(name);
  // Null when absent; the pointer points into the request and lives only as long as it does.
  return found != request.params.end() ? &found->second : nullptr;
}

const std::string* Header(const WebRequest& request, const std::string& name) {
  const auto found = request.headers.find(name);
  return found != request.headers.end() ? &found->second : nullptr;
}

// A whole decimal number within limits; false for anything else.
bool ParseNumber(const std::string& text, int64_t* out) {
  // At most 12 characters keeps the value well inside int64_t. from_chars takes a leading minus
  // but no plus or spaces, and the end check refuses "12a".
  if (text.empty() || text.size() > 12) return false;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}

// The value of cookie `name` in a Cookie header.
std::string CookieValue(const std::string& header, const std::string& name) {
  size_t at = 0;
  while (at < header.size()) {
    while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
    const size_t end = std::min(header.find(';', at), header.size());
    const std::string_view pair(header.data() + at, end - at);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name)
      return std::string(pair.substr(equals + 1));
    at = end;
  }
  return {};
}

}  // namespace

std::string NewToken() {
  std::random_device source;  // getrandom(2) on Linux
  std::string token;
  static const char kDigits[] = "0123456789abcdef";
  // Eight 32-bit words, each giving only its low 16 bits as four nibbles, lowest first: 0x1234ABCD
  // adds "dcba", which makes 32 digits in all.
  for (int i = 0; i < 8; ++i) {
    const uint32_t word = source();
    for (int nibble = 0; nibble < 4; ++nibble) token += kDigits[(word >> (nibble * 4)) & 0xF];
  }
  return token;
}

RequestHandler::RequestHandler(std::string token, int port, CommandSink sink)
    : token_(std::move(token)), port_(port), sink_(std::move(sink)) {}

std::string RequestHandler::SessionId() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return session_;
}

bool RequestHandler::HasToken(const WebRequest& request) const {
  // A token header, when present, decides alone: a wrong header is refused even if the query also
  // carries the right token.
  if (const std::string* header = Header(request, kTokenHeader)) return SameSecret(*header, token_);
  const std::string* param = Param(request, "token");
  return param != nullptr && SameSecret(*param, token_);
}

bool RequestHandler::HasSession(const WebRequest& request) const {
  const std::string* cookies = Header(request, "cookie");
  if (cookies == nullptr) return false;
  const std::string given = CookieValue(*cookies, kCookieName);
  // Only the comparison is under the lock; the cookie is parsed outside it.
  const std::lock_guard<std::mutex> lock(mutex_);
  return SameSecret(given, session_);
}

bool RequestHandler::HostAllowed(const WebRequest& request) const {
  const std::string* host = Header(request, "host");
  if (host == nullptr) return false;
  const std::string port = ":" + std::to_string(port_);
  return *host == "127.0.0.1" + port || *host == "localhost" + port;
}

WebResponse RequestHandler::Handle(const WebRequest& request) {
  // Size limits come before the Host and token checks, so an oversized request is refused first. A
  // path over the limit is answered like an unknown one.
  if (request.path.size() > kMaxPathBytes) return Refuse(404, "Not found.");
  if (request.body.size() > kMaxBodyBytes) return Refuse(413, "The request is too large.");
  if (request.params.size() > kMaxParams) return Refuse(413, "The request has too many fields.");
  for (const auto& [name, value] : request.params)
    if (name.size() + value.size() > kMaxParamBytes)
      return Refuse(413, "A field of the request is too large.");
  if (!HostAllowed(request))
    return Refuse(403, "This server answers only 127.0.0.1 and localhost.");
  // Every path, the page itself included, needs the token; the session cookie is checked later,
  // for each path.
  if (!HasToken(request))
    return Refuse(403, "The request has no valid token: open the address vl40-host printed.");

  if (request.path == "/" || request.path == "/host.js" || request.path == "/host.css") {
    if (request.method != "GET") return Refuse(405, "Only GET is served here.");
    return Page(request);
  }
  if (request.path == "/api") {
    if (request.method != "POST") return Refuse(405, "Commands are sent with POST.");
    return Command(request);
  }
  return Refuse(404, "Not found.");
}

WebResponse RequestHandler::Page(const WebRequest& request) {
  WebResponse response;
  if (request.path == "/") {
    bool claimed = false;
    std::string session;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // The first GET / claims the session under the lock, so two browsers loading at once cannot
      // both claim it. `claimed` marks that this request set it and needs no cookie yet.
      if (session_.empty()) {
        session_ = NewToken();
        claimed = true;
      }
      session = session_;
    }
    // A reload from the browser that already holds the cookie passes and gets the same session
    // back.
    if (!claimed && !HasSession(request))
      return Refuse(409,
                    "Another browser session drives this host already. One browser session "
                    "drives one host: close it there, or start another vl40-host.");
    std::string page = PageFiles().at("host.html");
    // The page's links carry the token.
    for (size_t at = page.find("@TOKEN@"); at != std::string::npos; at = page.find("@TOKEN@"))
      page.replace(at, 7, token_);
    response.contentType = "text/html; charset=utf-8";
    response.body = std::move(page);
    // HttpOnly hides the cookie from the page's scripts, and SameSite=Strict keeps requests
    // started by other sites from carrying it.
    response.headers.emplace_back("Set-Cookie", std::string(kCookieName) + "=" + session +
                                                    "; Path=/; HttpOnly; SameSite=Strict");
  } else {
    if (!HasSession(request)) return Refuse(409, "This browser does not hold the host's session.");
    // Only host.js and host.css reach this branch, so the name is one of the two and picks the
    // content type.
    const std::string name = request.path.substr(1);
    response.contentType =
        name == "host.js" ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8";
    response.body = PageFiles().at(name);
  }
  // These headers go on all three files, so none of them is cached.
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Content-Security-Policy",
                                "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
  return response;
}

WebResponse RequestHandler::Command(const WebRequest& request) {
  if (!HasSession(request)) return JsonError(409, "this browser does not hold the host's session");
  const std::string* op = Param(request, "op");
  // The op is checked against the host's operations before any other field is read.
  if (op == nullptr || !IsHostOperation(*op)) return JsonError(400, "unknown operation");
  HostCommand command;
  command.op = *op;
  struct NumberField {
    const char* name;
    int64_t* target;
  };
  const NumberField numbers[] = {{"window", &command.window}, {"control", &command.control},
                                 {"row", &command.row},       {"count", &command.count},
                                 {"column", &command.column}, {"index", &command.index},
                                 {"answer", &command.answer}, {"listType", &command.listType}};
  // Each numeric field is optional, and absent ones keep HostCommand's defaults. A field that is
  // present must parse; otherwise the whole command is refused and nothing reaches the sink.
  for (const NumberField& field : numbers) {
    if (const std::string* value = Param(request, field.name)) {
      if (!ParseNumber(*value, field.target))
        return JsonError(400, std::string("the field ") + field.name + " is no number");
    }
  }
  // Only exactly "1" sets extend; any other value clears it.
  if (const std::string* extend = Param(request, "extend")) command.extend = *extend == "1";
  if (const std::string* text = Param(request, "text")) {
    if (text->size() > kMaxTypedText) return JsonError(400, "the text is too long");
    command.text = *text;
  }
  // This blocks the server thread until the sink returns. Its status and JSON are passed on
  // unchanged.
  const HostReply reply = sink_(std::move(command));
  WebResponse response;
  response.status = reply.status;
  response.contentType = "application/json";
  response.body = reply.json;
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

}  // namespace vl40::webhost
