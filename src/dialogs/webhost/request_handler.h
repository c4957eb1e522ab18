// The web server's request handler, apart from the HTTP library so that it can be tested
// (and fuzzed) on its own: it checks each request and turns the page's calls into host
// commands.
//
//   GET  /?token=T             the page; the first browser to load it gets the session
//                              cookie, any other a refusal (409)
//   GET  /host.js, /host.css   the page's script and style (token and cookie)
//   POST /api                  a command (form fields: op, window, control, ...), with the
//                              token in the X-VL40-Token header and the session cookie
//
// Every request must carry the token; the Host header must name this server on
// 127.0.0.1 or localhost (a page of another site that resolves its name to this machine is
// refused); bodies, fields and texts are limited in size. Whatever comes in, the answer is
// a response: 400, 403, 404, 405, 409, 413 or 503 with a short text when it is refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/webhost/host_session.h"

namespace vl40::webhost {

struct WebRequest {
  std::string method;                              // "GET", "POST", ...
  std::string path;                                // without the query
  std::multimap<std::string, std::string> params;  // query and form fields
  std::map<std::string, std::string> headers;      // names in lower case
  std::string body;
};

struct WebResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Where commands go: the host session's Submit, or a test's stand-in.
using CommandSink = std::function<HostReply(HostCommand command)>;

// Limits of a request.
constexpr size_t kMaxBodyBytes = 16 * 1024;
constexpr size_t kMaxParams = 16;
constexpr size_t kMaxParamBytes = 1024;
constexpr size_t kMaxPathBytes = 256;

// A fresh random token: 32 hexadecimal digits from the system's random source.
std::string NewToken();

class RequestHandler {
 public:
  // `port`: the port the server listens on, for the Host header check.
  RequestHandler(std::string token, int port, CommandSink sink);

  // Safe to call from several threads at once.
  WebResponse Handle(const WebRequest& request);

  // The session cookie's value once a browser has the session ("" before).
  std::string SessionId() const;

 private:
  WebResponse Page(const WebRequest& request);
  WebResponse Command(const WebRequest& request);
  bool HasToken(const WebRequest& request) const;
  bool HasSession(const WebRequest& request) const;
  bool HostAllowed(const WebRequest& request) const;

  std::string token_;
  int port_;
  CommandSink sink_;
  mutable std::mutex mutex_;
  std::string session_;
};

// The page's files, compiled in: the name ("host.html", "host.js", "host.css") to its text.
const std::map<std::string, std::string>& PageFiles();

}  // namespace vl40::webhost
