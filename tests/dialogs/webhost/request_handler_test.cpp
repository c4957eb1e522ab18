// The request handler of vl40-host: refusals (token, Host header, sizes, paths, methods),
// the one browser session, the parsing of commands, and the host session behind it with
// libvl40dialog.so loaded - the commands carried out, a message box and a modal pop-up
// waiting for the person, the record window's saves, the export's meter seen by the
// progress poll while the host thread works - and thousands of random and malformed
// requests against it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/file_names.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/loader.h"
#include "dialogs/host/message_box.h"
#include "dialogs/host/meter.h"
#include "dialogs/objects/business_objects.h"
#include "dialogs/webhost/host_session.h"
#include "dialogs/webhost/host_windows.h"
#include "dialogs/webhost/json_writer.h"
#include "dialogs/webhost/request_handler.h"
#include "mkcompany/company_generator.h"
#include "support/temp_root.h"

namespace vl40::webhost {
namespace {

constexpr int kPort = 40123;
const std::string kToken = "0123456789abcdef0123456789abcdef";

// Builds a GET that passes the Host check. The token goes in the query parameters, as the page's
// links carry it. Passing withToken as false leaves it out, so a case can add a wrong token of its
// own.
WebRequest Get(const std::string& path, bool withToken = true) {
  WebRequest request;
  request.method = "GET";
  request.path = path;
  request.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
  if (withToken) request.params.emplace("token", kToken);
  return request;
}

// Builds a command to /api. Its token goes in the x-vl40-token header, not the query, and the
// cookie is sent as given, so an empty or wrong cookie can be tried. Each field becomes a
// parameter.
WebRequest Post(std::vector<std::pair<std::string, std::string>> fields,
                const std::string& cookie) {
  WebRequest request;
  request.method = "POST";
  request.path = "/api";
  request.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
  request.headers["x-vl40-token"] = kToken;
  request.headers["cookie"] = cookie;
  for (auto& [name, value] : fields) request.params.emplace(name, value);
  return request;
}

// Returns the first Set-Cookie value cut at its first ';'. The attributes drop and "name=value" is
// left, ready to send back as a Cookie header. It returns an empty string when the response set no
// cookie.
std::string CookieOf(const WebResponse& response) {
  for (const auto& [name, value] : response.headers)
    if (name == "Set-Cookie") return value.substr(0, value.find(';'));
  return {};
}

// A handler over a sink that records the commands it is given.
class HandlerTest : public ::testing::Test {
 protected:
  // The sink stands in for the host. It records each command that got past the handler's checks
  // and answers 200 with {"ok":true}, so commands_ alone tells a refusal from a command that
  // reached the host.
  HandlerTest()
      : handler_(kToken, kPort, [this](HostCommand command) {
          commands_.push_back(command);
          return HostReply{200, R"({"ok":true})"};
        }) {}

  // The first page request claims the single browser session. Later Post calls must carry the
  // cookie it sets, or they get 409.
  std::string Claim() {
    const WebResponse page = handler_.Handle(Get("/"));
    EXPECT_EQ(page.status, 200) << page.body;
    return CookieOf(page);
  }

  // Filled by the sink in call order. A size that does not grow across a batch of refused requests
  // shows none of them reached the host.
  std::vector<HostCommand> commands_;
  RequestHandler handler_;
};

TEST_F(HandlerTest, RefusesRequestsWithoutTheTokenOrFromElsewhere) {
  // Claiming first gives the POST cases a valid cookie, so they fail on their size or token and
  // not on the session check.
  const std::string cookie = Claim();
  struct Case {
    const char* what;
    WebRequest request;
    int status;
  };
  std::vector<Case> cases;
  cases.push_back({"no token", Get("/", false), 403});
  // The last letter differs only in case, so the token comparison must be case-sensitive. The next
  // case shows it must also use the full length.
  WebRequest wrong = Get("/", false);
  wrong.params.emplace("token", "0123456789abcdef0123456789abcdeF");
  cases.push_back({"a token one letter off", wrong, 403});
  WebRequest shorter = Get("/", false);
  shorter.params.emplace("token", kToken.substr(0, 31));
  cases.push_back({"a token cut short", shorter, 403});
  WebRequest empty = Get("/", false);
  empty.params.emplace("token", "");
  cases.push_back({"an empty token", empty, 403});
  WebRequest otherHost = Get("/");
  // Only the exact loopback address with this port passes. A different name at the right port, the
  // right address at another port, and a missing Host header are all refused.
  otherHost.headers["host"] = "attacker.example:" + std::to_string(kPort);
  cases.push_back({"another site's name for this machine", otherHost, 403});
  WebRequest otherPort = Get("/");
  otherPort.headers["host"] = "127.0.0.1:1";
  cases.push_back({"another port", otherPort, 403});
  WebRequest noHost = Get("/");
  noHost.headers.erase("host");
  cases.push_back({"no Host header", noHost, 403});
  // Only the page's own files are served. A machine path, a '..' path and a 301-character path all
  // get 404.
  cases.push_back({"a file of the machine", Get("/etc/passwd"), 404});
  cases.push_back({"a path out of the page", Get("/../host.js"), 404});
  cases.push_back({"a path too long", Get("/" + std::string(300, 'a')), 404});
  WebRequest put = Get("/");
  put.method = "PUT";
  cases.push_back({"PUT", put, 405});
  // /api takes only POST, so the same path with GET is 405 and is not served as a page.
  cases.push_back({"a command with GET", Get("/api"), 405});
  WebRequest big = Post({{"op", "state"}}, cookie);
  // One byte past kMaxBodyBytes is enough for 413.
  big.body.assign(kMaxBodyBytes + 1, 'x');
  cases.push_back({"a body too large", big, 413});
  WebRequest many = Post({{"op", "state"}}, cookie);
  // The op field plus twenty more is refused as too many fields.
  for (int i = 0; i < 20; ++i) many.params.emplace("f" + std::to_string(i), "1");
  cases.push_back({"too many fields", many, 413});
  cases.push_back({"a field too large", Post({{"text", std::string(2000, 'x')}}, cookie), 413});
  // With the header removed, a token in the query does not stand in for it on a command.
  WebRequest tokenOnlyInQuery = Post({{"op", "state"}}, cookie);
  tokenOnlyInQuery.headers.erase("x-vl40-token");
  tokenOnlyInQuery.params.emplace("token", "nope");
  cases.push_back({"a command with a wrong token", tokenOnlyInQuery, 403});
  for (const Case& c : cases) {
    const WebResponse response = handler_.Handle(c.request);
    EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
  }
  // Checked after every case has run, so any refused request that reached the sink shows up here.
  EXPECT_TRUE(commands_.empty()) << "a refused request reached the host";
}

TEST_F(HandlerTest, OneBrowserSessionDrivesTheHost) {
  const WebResponse first = handler_.Handle(Get("/"));
  ASSERT_EQ(first.status, 200);
  const std::string cookie = CookieOf(first);
  // The cookie's name is vl40session and its value is exactly the handler's session id.
  ASSERT_EQ(cookie, "vl40session=" + handler_.SessionId());
  // The page carries the token into its links and script.
  EXPECT_NE(first.body.find("host.js?token=" + kToken), std::string::npos);
  // The "@TOKEN@" placeholder must be replaced everywhere in the page, not only in the script
  // link.
  EXPECT_EQ(first.body.find("@TOKEN@"), std::string::npos);

  // A second browser: the token is not enough.
  const WebResponse second = handler_.Handle(Get("/"));
  // With no cookie, a second page request is refused with 409 even though it has the right token.
  // The message names the other session.
  EXPECT_EQ(second.status, 409);
  EXPECT_NE(second.body.find("Another browser session drives this host already"),
            std::string::npos);
  EXPECT_EQ(handler_.Handle(Post({{"op", "state"}}, "")).status, 409);
  // A cookie that holds the token instead of the session id is refused, so the two secrets cannot
  // stand in for each other.
  EXPECT_EQ(handler_.Handle(Post({{"op", "state"}}, "vl40session=" + kToken)).status, 409);
  // The script is also refused without the cookie. The same request is reused below once the
  // cookie is added.
  WebRequest script = Get("/host.js");
  EXPECT_EQ(handler_.Handle(script).status, 409);
  EXPECT_TRUE(commands_.empty());

  // The first one goes on: the page again, its script, its commands.
  WebRequest again = Get("/");
  // The session cookie is still found when another cookie comes before it in the header.
  again.headers["cookie"] = "other=1; " + cookie;
  EXPECT_EQ(handler_.Handle(again).status, 200);
  script.headers["cookie"] = cookie;
  const WebResponse js = handler_.Handle(script);
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.contentType, "text/javascript; charset=utf-8");
  // The script is served byte for byte from PageFiles, with the JavaScript content type.
  EXPECT_EQ(js.body, PageFiles().at("host.js"));
  EXPECT_EQ(handler_.Handle(Post({{"op", "state"}}, cookie)).status, 200);
  // Only this POST reached the sink; the 409 refusals above did not.
  EXPECT_EQ(commands_.size(), 1u);
}

TEST_F(HandlerTest, CommandsAreParsedStrictly) {
  const std::string cookie = Claim();
  // Every field is given here. A negative control, the extend flag, and text with non-ASCII bytes
  // and quotes must all reach HostCommand unchanged.
  const WebResponse done = handler_.Handle(Post({{"op", "type"},
                                                 {"window", "4097"},
                                                 {"control", "-12"},
                                                 {"row", "499"},
                                                 {"extend", "1"},
                                                 {"text", "Caf\xC3\xA9 \"Zed\""}},
                                                cookie));
  ASSERT_EQ(done.status, 200) << done.body;
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_EQ(commands_[0].op, "type");
  EXPECT_EQ(commands_[0].window, 4097);
  EXPECT_EQ(commands_[0].control, -12);
  EXPECT_EQ(commands_[0].row, 499);
  EXPECT_TRUE(commands_[0].extend);
  EXPECT_EQ(commands_[0].text, "Caf\xC3\xA9 \"Zed\"");

  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
  };
  // Each case must get 400: an unknown op, no op, trailing letters, an exponent, a leading space,
  // an empty number, a value too large for the field, hex, and text one byte past kMaxTypedText.
  // So a number must be plain decimal, fill the whole field and fit.
  const Case refused[] = {
      {{{"op", "format"}}},
      {{}},
      {{{"op", "click"}, {"window", "12abc"}}},
      {{{"op", "click"}, {"window", "1e3"}}},
      {{{"op", "click"}, {"window", " 12"}}},
      {{{"op", "click"}, {"window", ""}}},
      {{{"op", "click"}, {"control", "99999999999999999999"}}},
      {{{"op", "scroll"}, {"row", "0x10"}}},
      {{{"op", "type"}, {"text", std::string(kMaxTypedText + 1, 'a')}}},
  };
  for (const Case& c : refused) {
    const WebResponse response = handler_.Handle(Post(c.fields, cookie));
    EXPECT_EQ(response.status, 400) << response.body;
    // Even a refusal at parse time answers with a JSON body.
    EXPECT_EQ(response.contentType, "application/json");
  }
  // Still only the first, fully valid command has reached the sink.
  EXPECT_EQ(commands_.size(), 1u);
}

TEST(JsonWriter, WritesValidJsonWhateverTheText) {
  JsonWriter json;
  json.BeginObject().Key("a").String("x\"\\\n\x01<").Key("b").BeginArray().Int(-5).Bool(true);
  json.Null().EndArray().Key("c").String("\xFF\xC3\xA9\xC3").EndObject();
  EXPECT_EQ(json.str(),
            "{\"a\":\"x\\\"\\\\\\n\\u0001\\u003c\",\"b\":[-5,true,null],"
            "\"c\":\"\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\"}");
}

// The real host session: the library loaded, a demo company open, the session served on a
// thread of its own as vl40-host's main thread serves it.
class SessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loaded once for the whole suite and kept in a static pointer. Each SetUp checks the module
    // again, so every test fails at once if the load failed.
    library_ = new host::LoadedDialogLibrary(host::LoadDialogLibrary(VL40_DIALOG_LIBRARY));
    ASSERT_NE(library_->module, nullptr) << library_->error;
    RegisterHostWindows();
  }

  // Each test gets a freshly generated company in its own temporary root. Host faults are cleared
  // after opening it, so the faultCount checked at the end counts only that test's faults.
  void SetUp() override {
    ASSERT_NE(library_->module, nullptr);
    folder_ = root_.path() + "/company";
    company::GenerateCompany(folder_, {});
    ASSERT_EQ(host::OpenCompany(folder_, "", "", 45000), host::OpenCompanyResult::kOpened);
    host::ClearHostFaults();
    using CreateList = host::HWND (*)(host::HWND, int);
    // Looks up the export by name and casts it to a function taking a parent HWND and an int. A
    // null result means the library has no such export.
    const auto create = reinterpret_cast<CreateList>(host::DialogExport("CreateLedgerListDialog"));
    ASSERT_NE(create, nullptr);
    // The session opens lists through this factory. Each list is parented to the framework's frame
    // window and given the type from the open command.
    session_ = std::make_unique<HostSession>(
        [create](int32_t type) { return create(host::DEFrameWindow(), type); });
    // Serve runs on its own thread. The handler's sink uses Submit to hand each command over and
    // wait up to 20 seconds for the reply.
    server_ = std::thread([this] { session_->Serve(); });
    handler_ = std::make_unique<RequestHandler>(kToken, kPort, [this](HostCommand command) {
      return session_->Submit(std::move(command), std::chrono::seconds(20));
    });
    // The page request claims the browser session once; Do sends cookie_ with every command.
    const WebResponse page = handler_->Handle(Get("/"));
    cookie_ = CookieOf(page);
    // Until the host thread serves, commands are refused as "not running".
    for (int i = 0; i < 500 && Do({{"op", "state"}}).status == 503; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  void TearDown() override {
    // Stop comes before join, so Serve returns before the session is destroyed. Both steps are
    // guarded because a failed ASSERT in SetUp can return before the session or thread exists. The
    // framework is then reset and the company closed, so the next SetUp starts from nothing.
    if (session_) session_->Stop();
    if (server_.joinable()) server_.join();
    session_.reset();
    host::DEResetFramework();
    host::CloseCompany();
  }

  WebResponse Do(std::vector<std::pair<std::string, std::string>> fields) {
    return handler_->Handle(Post(std::move(fields), cookie_));
  }

  // A member's text in a JSON answer: `"name":` followed by the value up to the next
  // comma or brace (numbers, booleans) or the string.
  static std::string Value(const std::string& json, const std::string& name, size_t from = 0) {
    // A string value ends at the next quote; any other value ends at the next ',', '}' or ']'. For
    // {"a":12,"b":"x"}, "a" gives "12" and "b" gives "x". The from offset lets a caller read, say,
    // the box's "text" rather than an earlier one. Returns empty when the key is absent.
    const std::string key = "\"" + name + "\":";
    const size_t at = json.find(key, from);
    if (at == std::string::npos) return {};
    size_t start = at + key.size();
    if (json[start] == '"') return json.substr(start + 1, json.find('"', start + 1) - start - 1);
    const size_t end = json.find_first_of(",}]", start);
    return json.substr(start, end - start);
  }
  // The part of the screen that describes window `dialogId`.
  static std::string WindowJson(const std::string& json, int dialogId) {
    // Finds the window whose id is followed directly by "caption". It then backs up to the
    // {"handle": that opens that window and cuts at the next window or at the end. This relies on
    // handle coming first in each window and id coming before caption.
    const size_t at = json.find("\"id\":" + std::to_string(dialogId) + ",\"caption\"");
    if (at == std::string::npos) return {};
    const size_t handle = json.rfind("{\"handle\":", at);
    const size_t next = json.find("{\"handle\":", at);
    return json.substr(handle, next == std::string::npos ? std::string::npos : next - handle);
  }
  static std::string Handle(const std::string& json, int dialogId) {
    // The window's handle as text. It is empty when that window is not on screen, which the tests
    // use to see a window has closed.
    return Value(WindowJson(json, dialogId), "handle");
  }

  static host::LoadedDialogLibrary* library_;
  test::TempMachineRoot root_;
  std::string folder_;
  std::unique_ptr<HostSession> session_;
  std::thread server_;
  std::unique_ptr<RequestHandler> handler_;
  std::string cookie_;
};

host::LoadedDialogLibrary* SessionTest::library_ = nullptr;

TEST_F(SessionTest, TheListIsWorkedAndARecordChangeWaitsForTheBox) {
  WebResponse r = Do({{"op", "state"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The main window is on screen from the start.
  EXPECT_NE(WindowJson(r.body, kMainWindowDialog), "");

  r = Do({{"op", "open"}, {"listType", "256"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The opened list appears as dialog 1000. The generated company gives it six rows, from ACME001
  // to ZULU001.
  const std::string list = Handle(r.body, 1000);
  ASSERT_NE(list, "");
  std::string window = WindowJson(r.body, 1000);
  EXPECT_EQ(Value(window, "rowCount"), "6");
  EXPECT_NE(window.find("{\"row\":0,\"cells\":[\"ACME001\""), std::string::npos) << window;
  EXPECT_NE(window.find("{\"row\":5,\"cells\":[\"ZULU001\""), std::string::npos) << window;

  // The reference column's header reverses the order.
  r = Do({{"op", "header"}, {"window", list}, {"control", "1610"}, {"column", "0"}});
  window = WindowJson(r.body, 1000);
  EXPECT_NE(window.find("{\"row\":0,\"cells\":[\"ZULU001\""), std::string::npos) << window;
  EXPECT_EQ(Value(window, "sortOrder"), "1");
  r = Do({{"op", "header"}, {"window", list}, {"control", "1610"}, {"column", "0"}});
  // "B" makes the first B account current.
  r = Do({{"op", "key"}, {"window", list}, {"control", "1610"}, {"text", "B"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Value(WindowJson(r.body, 1000), "current"), "1");

  // Its record window, a new name, and Close: the box asks and everything else waits.
  r = Do({{"op", "dblclick"}, {"window", list}, {"control", "1610"}, {"row", "1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string record = Handle(r.body, kRecordWindowDialog);
  ASSERT_NE(record, "") << r.body;
  EXPECT_EQ(Value(WindowJson(r.body, kRecordWindowDialog), "caption"), "Customer Record - BLANK01");
  r = Do({{"op", "type"}, {"window", record}, {"control", "9202"}, {"text", "Blank Café"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // Closing with an unsaved change answers 200 with waiting true and a box. While the box is open,
  // any other command gets 409.
  r = Do({{"op", "click"}, {"window", record}, {"control", "2"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Value(r.body, "waiting"), "true");
  EXPECT_EQ(Value(r.body, "text", r.body.find("\"box\":")),
            "Do you want to save the changes to this record?");
  r = Do({{"op", "header"}, {"window", list}, {"control", "1610"}, {"column", "1"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Value(r.body, "error"), "a message box is open: answer it first");
  // An answer must be one of the box's buttons. 1 gets 400 and the box stays open.
  r = Do({{"op", "answer"}, {"answer", "1"}});  // OK is no button of a Yes/No/Cancel box
  EXPECT_EQ(r.status, 400);
  // Answer 6 is accepted. The box goes, the record window closes, and the list's row 1 shows the
  // new name.
  r = Do({{"op", "answer"}, {"answer", "6"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Value(r.body, "box"), "null");
  EXPECT_EQ(Handle(r.body, kRecordWindowDialog), "") << "the record window closed";
  EXPECT_NE(WindowJson(r.body, 1000).find("{\"row\":1,\"cells\":[\"BLANK01\",\"Blank Café\""),
            std::string::npos)
      << WindowJson(r.body, 1000);
  EXPECT_EQ(Value(r.body, "faultCount"), "0") << r.body;
}

TEST_F(SessionTest, AModalPopupTakesOnlyItsOwnCommands) {
  WebResponse r = Do({{"op", "open"}, {"listType", "256"}});
  const std::string list = Handle(r.body, 1000);
  r = Do({{"op", "dblclick"}, {"window", list}, {"control", "1610"}, {"row", "0"}});
  const std::string record = Handle(r.body, kRecordWindowDialog);
  ASSERT_NE(record, "") << r.body;
  r = Do({{"op", "type"}, {"window", record}, {"control", "9203"}, {"text", "T9"}});
  // Clicking 9204 after typing T9 opens the tax code pop-up. "modal" holds its handle, and its
  // list shows T1 at row 1.
  r = Do({{"op", "click"}, {"window", record}, {"control", "9204"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Value(r.body, "waiting"), "true");
  const std::string popup = Handle(r.body, kTaxCodePopup);
  ASSERT_NE(popup, "") << r.body;
  EXPECT_EQ(Value(r.body, "modal"), popup);
  EXPECT_NE(WindowJson(r.body, kTaxCodePopup).find("{\"row\":1,\"cells\":[\"T1\""),
            std::string::npos);

  // While the pop-up is modal, commands to other windows and new opens are refused with 409.
  r = Do({{"op", "header"}, {"window", list}, {"control", "1610"}, {"column", "1"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Value(r.body, "error"), "a modal window is open");
  r = Do({{"op", "open"}, {"listType", "257"}});
  EXPECT_EQ(r.status, 409);

  r = Do({{"op", "row"}, {"window", popup}, {"control", "1610"}, {"row", "1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // Choosing row 1 and clicking 1 closes the pop-up and resets modal to 0. The record window's
  // 9203 edit now holds T1 in place of the typed T9.
  r = Do({{"op", "click"}, {"window", popup}, {"control", "1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Handle(r.body, kTaxCodePopup), "");
  EXPECT_EQ(Value(r.body, "modal"), "0");
  const std::string fields = WindowJson(r.body, kRecordWindowDialog);
  EXPECT_NE(fields.find("{\"id\":9203,\"kind\":\"edit\""), std::string::npos);
  // The search starts at control 9203's object, so the "text" read is that control's and not an
  // earlier one.
  EXPECT_EQ(Value(fields, "text", fields.find("{\"id\":9203,")), "T1");
}

TEST_F(SessionTest, TheRecordWindowSavesTheTaxCodeAndRefusesAnUnknownOne) {
  WebResponse r = Do({{"op", "open"}, {"listType", "256"}});
  const std::string list = Handle(r.body, 1000);
  r = Do({{"op", "dblclick"}, {"window", list}, {"control", "1610"}, {"row", "0"}});
  const std::string record = Handle(r.body, kRecordWindowDialog);
  ASSERT_NE(record, "") << r.body;
  const std::string before = Value(WindowJson(r.body, kRecordWindowDialog), "text",
                                   WindowJson(r.body, kRecordWindowDialog).find("{\"id\":9203,"));
  // T5 must differ from the stored code, so the final check can only pass if the window saved it.
  ASSERT_NE(before, "T5") << "the record has the code saved below already";
  // Reading through CBCustomer checks what is stored in the company, not what the window shows.
  const host::CDContext context(host::g_lpGlobVar->dataContext.get());
  EXPECT_EQ(before,
            host::CBCustomer(context, std::string_view("ACME001")).GetTaxCode("DEF_TAX_CODE"))
      << "the window shows the stored code";

  // An unknown code: the box says so, the window stays and nothing is saved.
  Do({{"op", "type"}, {"window", record}, {"control", "9203"}, {"text", "X9"}});
  r = Do({{"op", "click"}, {"window", record}, {"control", "1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Value(r.body, "text", r.body.find("\"box\":")),
            "The tax code must be one of T0 to T99.");
  r = Do({{"op", "answer"}, {"answer", "1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(Handle(r.body, kRecordWindowDialog), "");
  EXPECT_EQ(host::CBCustomer(context, std::string_view("ACME001")).GetTaxCode("DEF_TAX_CODE"),
            before);

  // A valid code saves with no box and closes the window.
  Do({{"op", "type"}, {"window", record}, {"control", "9203"}, {"text", "T5"}});
  r = Do({{"op", "click"}, {"window", record}, {"control", "1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Value(r.body, "box"), "null") << r.body;
  EXPECT_EQ(Handle(r.body, kRecordWindowDialog), "") << "saved, the window closes";
  EXPECT_EQ(host::CBCustomer(context, std::string_view("ACME001")).GetTaxCode("DEF_TAX_CODE"),
            "T5");
  EXPECT_EQ(Value(r.body, "faultCount"), "0") << r.body;
}

// Holds the host thread inside chosen meter steps (after the session has seen them) until
// the test lets it go on, so that the poll can be asked while the host thread is busy.
class MeterHold {
 public:
  // Replaces the session's observer and keeps it in session_. The kept observer is called first,
  // so the session has recorded a step before the host thread blocks. Then, on a position event
  // that holdAt_ accepts, the hold is counted and the thread waits until Release brings released_
  // up to held_.
  explicit MeterHold(std::function<bool(const host::MeterRecord&)> holdAt)
      : holdAt_(std::move(holdAt)) {
    session_ =
        host::SetMeterObserver([this](host::MeterEvent event, const host::MeterRecord& meter) {
          if (session_) session_(event, meter);
          // Other events and steps that are not chosen pass straight through.
          if (event != host::MeterEvent::kPosition || !holdAt_(meter)) return;
          std::unique_lock<std::mutex> lock(mutex_);
          ++held_;
          changed_.notify_all();
          changed_.wait(lock, [&] { return released_ >= held_; });
        });
  }
  ~MeterHold() {
    // Releases any step still held before putting the session's observer back, so the host thread
    // is not left blocked when the hold goes.
    Release();
    host::SetMeterObserver(std::move(session_));
  }
  // Waits until the host thread is held for the n-th time; false after 20 seconds.
  bool WaitHeld(int n) {
    // The predicate is checked under the mutex. A hold counted before this call returns at once.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return held_ >= n; });
  }
  // Lets every hold counted so far go on. For example, after the first hold held_ is 1 and Release
  // sets released_ to 1; the next chosen step makes held_ 2 and blocks until Release is called
  // again.
  void Release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = held_;
    changed_.notify_all();
  }

 private:
  std::function<bool(const host::MeterRecord&)> holdAt_;
  host::MeterObserver session_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // The host thread waits while released_ is below held_.
  int held_ = 0;
  int released_ = 0;
};

TEST_F(SessionTest, TheProgressPollShowsTheExportMeterWithoutWaitingForTheHost) {
  const WebResponse idle = Do({{"op", "progress"}});
  ASSERT_EQ(idle.status, 200) << idle.body;
  // With no meter running, progress answers exactly this text.
  EXPECT_EQ(idle.body, R"({"ok":true,"meters":[]})");
  const std::string main = Value(Do({{"op", "state"}}).body, "main");
  ASSERT_NE(main, "");

  // Held at the first step and at the last one (the position at the meter's total).
  MeterHold hold([](const host::MeterRecord& meter) {
    // positions.back() is the latest position, so the hold happens at step 1 and at the step equal
    // to the total.
    return meter.positions.back() == 1 || meter.positions.back() == meter.total;
  });
  // The click runs on another thread, because Do waits for the host's reply and that reply cannot
  // come while the host thread is held.
  auto clicked = std::async(std::launch::async, [&] {
    return Do({{"op", "click"}, {"window", main}, {"control", std::to_string(kExportChartButton)}});
  });
  struct Seen {
    std::string meter;
    std::chrono::milliseconds took;
  };
  // Each poll is timed. Answers in under two seconds, taken while the host thread is held, show
  // that progress does not wait for it.
  auto poll = [&]() {
    const auto start = std::chrono::steady_clock::now();
    const WebResponse r = Do({{"op", "progress"}});
    EXPECT_EQ(r.status, 200) << r.body;
    return Seen{r.body, std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)};
  };
  // Each hold must be released before the next one can come. The click finishes only after the
  // second Release.
  ASSERT_TRUE(hold.WaitHeld(1)) << "the export showed no meter";
  const Seen first = poll();
  hold.Release();
  ASSERT_TRUE(hold.WaitHeld(2));
  const Seen last = poll();
  hold.Release();

  // Answered at once while the host thread was held in the middle of the command.
  EXPECT_LT(first.took, std::chrono::seconds(2));
  EXPECT_LT(last.took, std::chrono::seconds(2));
  EXPECT_EQ(Value(first.meter, "title"), "Export chart of accounts") << first.meter;
  EXPECT_EQ(Value(first.meter, "parent"), main);
  EXPECT_EQ(Value(first.meter, "text"), "Building Horalog chart of accounts file");
  EXPECT_EQ(Value(first.meter, "position"), "1");
  const std::string total = Value(first.meter, "total");
  EXPECT_EQ(Value(last.meter, "text"), "Building Horalog chart of accounts file");
  EXPECT_EQ(Value(last.meter, "total"), total);
  EXPECT_EQ(Value(last.meter, "position"), total) << last.meter;
  // Both polls show the same handle, so one meter ran from the first step to the last.
  EXPECT_EQ(Value(last.meter, "handle"), Value(first.meter, "handle"));

  // Then the box says where the file went; the meter has gone.
  ASSERT_EQ(clicked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Once released, the click finishes with a box naming the exported file. No meters remain,
  // either in that reply or in a new progress poll.
  WebResponse r = clicked.get();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Value(r.body, "waiting"), "true");
  const std::string file = host::ExportFolder() + "/GLCOAT.DAT";
  EXPECT_EQ(Value(r.body, "text", r.body.find("\"box\":")),
            "The chart of accounts was exported to " + file + ".");
  EXPECT_NE(r.body.find("\"meters\":[]"), std::string::npos) << r.body;
  EXPECT_EQ(Do({{"op", "progress"}}).body, R"({"ok":true,"meters":[]})");
  // One 64-byte line per account the meter counted, after the header.
  ASSERT_TRUE(std::filesystem::exists(file));
  // For a total of 40 the file would be 64 × 41 = 2624 bytes: one 64-byte header plus one line per
  // account.
  EXPECT_EQ(std::filesystem::file_size(file), 64u * (std::stoul(total) + 1));
  r = Do({{"op", "answer"}, {"answer", "1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Value(r.body, "box"), "null");
  EXPECT_EQ(Value(r.body, "faultCount"), "0") << r.body;
}

// Random and malformed requests: each gets a response (never a crash, a hang or a
// sanitizer report), and the host still answers properly afterwards.
TEST_F(SessionTest, RandomAndMalformedRequestsGetAnAnswer) {
  // A fixed seed sends the same 3000 requests on every run, so the request index in a failure
  // message reproduces it.
  std::mt19937 random(20261213);
  auto pick = [&](auto&& items) { return items[random() % std::size(items)]; };
  const char* ops[] = {"state", "open",   "click",    "type",     "leave",  "confirm",
                       "list",  "choose", "close",    "activate", "scroll", "header",
                       "key",   "row",    "dblclick", "answer",   "bogus",  ""};
  const char* paths[] = {"/api",  "/api",  "/api", "/",        "/host.js",    "/host.css",
                         "/api/", "//api", "/API", "/%2e%2e/", "/favicon.ico"};
  const char* methods[] = {"POST", "POST", "POST", "GET", "PUT", "DELETE", "OPTIONS", ""};
  const char* names[] = {"op",     "window",   "control", "row",  "count", "column", "index",
                         "answer", "listType", "extend",  "text", "token", "zz"};
  const char* controls[] = {"1610", "1",    "2",    "9100", "9101", "9202", "9203",
                            "9204", "1944", "2053", "2147", "3403", "0",    "-1"};
  auto randomText = [&]() {
    std::string text(random() % 12, ' ');
    for (char& c : text) c = static_cast<char>(random() % 256);
    return text;
  };
  // Starts with one value and grows with each handle seen in a JSON answer, so later requests can
  // aim at windows that exist.
  std::set<std::string> handles = {"4097"};
  std::set<int> statuses;
  for (int i = 0; i < 3000; ++i) {
    WebRequest request;
    // Most requests are commands, so that most of them reach the host.
    request.method = random() % 10 < 8 ? std::string("POST") : pick(methods);
    request.path = random() % 10 < 8   ? std::string("/api")
                   : random() % 4 == 0 ? randomText()
                                       : std::string(pick(paths));
    // Rarely a wrong host, a missing token or cookie, a random cookie, or a body of up to twice
    // kMaxBodyBytes, so refusals are mixed in among the commands.
    request.headers["host"] =
        random() % 30 == 0 ? std::string("evil:1") : "127.0.0.1:" + std::to_string(kPort);
    if (random() % 25 != 0) request.headers["x-vl40-token"] = kToken;
    if (random() % 25 != 0) request.headers["cookie"] = cookie_;
    if (random() % 40 == 0) request.headers["cookie"] = randomText();
    if (random() % 50 == 0) request.body.assign(random() % (2 * kMaxBodyBytes), 'b');
    request.params.emplace("op", random() % 15 == 0 ? randomText() : pick(ops));
    const int fields = static_cast<int>(random() % 6);
    for (int f = 0; f < fields; ++f) {
      const std::string name = pick(names);
      std::string value;
      switch (random() % 6) {
        case 0:
          value = randomText();
          break;
        case 1:
          // random() gives 32-bit values, so subtracting INT32_MAX spans about minus to plus two
          // billion, and some values do not fit an int.
          value = std::to_string(static_cast<int64_t>(random()) - INT32_MAX);
          break;
        case 2:
          value = *std::next(handles.begin(), static_cast<long>(random() % handles.size()));
          break;
        case 3:
          value = pick(controls);
          break;
        default:
          // Small numbers make row, column and index values hit real items; listType ranges up to
          // 399.
          value = std::to_string(random() % (name == "listType" ? 400 : 30));
      }
      // Half of the window fields are then replaced by a known handle.
      if (name == "window" && random() % 2 == 0)
        value = *std::next(handles.begin(), static_cast<long>(random() % handles.size()));
      request.params.emplace(name, value);
    }
    const WebResponse response = handler_->Handle(request);
    statuses.insert(response.status);
    // Any other status fails the test, including 503 from a host thread that stopped serving.
    ASSERT_TRUE(response.status == 200 || response.status == 400 || response.status == 403 ||
                response.status == 404 || response.status == 405 || response.status == 409 ||
                response.status == 413)
        << "request " << i << ": " << response.status << " " << response.body;
    // Every JSON answer must at least be a single object.
    if (response.contentType == "application/json") {
      ASSERT_FALSE(response.body.empty());
      ASSERT_EQ(response.body.front(), '{') << response.body;
      ASSERT_EQ(response.body.back(), '}') << response.body;
      // Windows seen are tried again.
      static const std::regex handle("\\{\"handle\":([0-9]+)");
      for (auto it = std::sregex_iterator(response.body.begin(), response.body.end(), handle);
           it != std::sregex_iterator(); ++it)
        handles.insert((*it)[1].str());
    }
  }
  // The run must have reached both accepted commands and parse refusals.
  EXPECT_GT(statuses.count(200), 0u);
  EXPECT_GT(statuses.count(400), 0u);
  // Whatever the requests left open, the person can answer and go on.
  for (int i = 0; i < 20; ++i) {
    const WebResponse state = Do({{"op", "state"}});
    if (state.status == 200) break;
    Do({{"op", "answer"}, {"answer", "2"}});
    Do({{"op", "answer"}, {"answer", "7"}});
    Do({{"op", "answer"}, {"answer", "1"}});
  }
  const WebResponse state = Do({{"op", "state"}});
  EXPECT_EQ(state.status, 200) << state.body;
  // The main window is still on screen after the whole run.
  EXPECT_NE(WindowJson(state.body, kMainWindowDialog), "");
}

}  // namespace
}  // namespace vl40::webhost
