// vl40-host COMPANY_DIR [--port N] [--user NAME] [--date DD/MM/YYYY]: the dialog library's
// windows in a web browser. Loads libvl40dialog.so as the accounts program does, holds the
// accounts program's lock while it runs, logs the user on to the company and serves one
// page on 127.0.0.1 that draws the windows and sends what the person does. The address it
// prints carries a random token; requests without it are refused.
#include <dlfcn.h>
#include <signal.h>

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "develop/dates.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/loader.h"
#include "dialogs/webhost/host_session.h"
#include "dialogs/webhost/request_handler.h"
#include "platform/named_mutex.h"
#include "platform/win_error.h"
#include "vl40_version.h"

namespace {

namespace host = vl40::host;
namespace webhost = vl40::webhost;

constexpr char kUsage[] =
    "usage: vl40-host COMPANY_DIR [--port N] [--user NAME] [--date DD/MM/YYYY]\n"
    "       vl40-host --help | --version\n"
    "\n"
    "Serves the dialog library's windows to a web browser on 127.0.0.1 (port N, else a free\n"
    "one) for the company in COMPANY_DIR, logged on as NAME (default: the company's built-in\n"
    "user where it does not control access) on the program date given (default: today).\n"
    "Prints the address to open, with its token; stops on Ctrl+C or SIGTERM. The dialog\n"
    "library is the file named by VL40_DIALOG_LIBRARY, else the one built with this program.\n"
    "While it runs it holds the accounts program's lock \"VornLumo40V6\".\n";
constexpr char kAccountsLock[] = "VornLumo40V6";
// How long a request waits for the host thread.
constexpr std::chrono::seconds kCommandWait{20};

using CreateListFunction = host::HWND (*)(host::HWND parent, int listType);

// An empty VL40_DIALOG_LIBRARY counts as unset, so the built-in default path is used.
std::string LibraryPath() {
  if (const char* path = std::getenv("VL40_DIALOG_LIBRARY"); path != nullptr && *path != '\0')
    return path;
  return VL40_DIALOG_LIBRARY_DEFAULT;
}

bool ParseDate(const char* text, uint16_t* number) {
  int day = 0, month = 0, year = 0;
  char end = 0;
  // The trailing %c catches any text after the year: "1/2/2024" converts 3 fields and passes,
  // while "1/2/2024x" converts 4 and is refused.
  if (std::sscanf(text, "%d/%d/%d%c", &day, &month, &year, &end) != 3) return false;
  // Only coarse ranges are checked here; whether a day such as 31/02 exists is left to
  // DateComponentsToNumber, and a 0 result refuses the date.
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1980 || year > 2099) return false;
  vl40::develop::DateComponents date;
  date.day = static_cast<int16_t>(day);
  date.month = static_cast<int16_t>(month);
  date.year = static_cast<int16_t>(year);
  *number = vl40::develop::DateComponentsToNumber(&date);
  return *number != 0;
}

webhost::WebRequest ToWebRequest(const httplib::Request& request) {
  webhost::WebRequest out;
  out.method = request.method;
  out.path = request.path;
  // Header names are lower-cased because the handler looks them up as "host", "cookie" and
  // "x-vl40-token"; when two names differ only in case, the later one wins.
  for (const auto& [name, value] : request.params) out.params.emplace(name, value);
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[lower] = value;
  }
  out.body = request.body;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vl40-host %s\n", VL40_VERSION);
    return 0;
  }
  // A first argument starting with '-', other than a lone --help or --version, is a usage error,
  // since the company folder must come first.
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string company = argv[1];
  int port = 0;
  std::string user;
  uint16_t date = vl40::develop::LocalTimeNumber();
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    // Every option takes a value, so an option in last place is a usage error before its name is
    // even checked.
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    const char* value = argv[++i];
    if (option == "--port") {
      char* end = nullptr;
      const long number = std::strtol(value, &end, 10);
      if (*end != '\0' || number < 1 || number > 65535) {
        std::fprintf(stderr, "vl40-host: %s is no port\n", value);
        return 2;
      }
      port = static_cast<int>(number);
    } else if (option == "--user") {
      user = value;
    } else if (option == "--date" && ParseDate(value, &date)) {
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  // Signals are taken by one thread of their own (started below), so every thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // The mask is set before any thread starts, so every later thread inherits it and these signals
  // are received only through sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The accounts program's lock: the updater and others see the program running.
  vl40::platform::NamedMutex lock;
  if (lock.Open(kAccountsLock) != vl40::platform::kErrorSuccess) {
    std::fprintf(stderr, "vl40-host: the lock %s cannot be opened\n", kAccountsLock);
    return 2;
  }
  // A zero wait: when another process holds the lock, start-up fails at once instead of waiting.
  if (lock.Lock(0) != vl40::platform::kErrorSuccess) {
    std::fprintf(stderr, "vl40-host: the accounts program runs already (%s is held)\n",
                 kAccountsLock);
    return 2;
  }

  host::LoadedDialogLibrary library = host::LoadDialogLibrary(LibraryPath());
  if (library.module == nullptr) {
    std::fprintf(stderr, "vl40-host: cannot load the dialog library %s: %s\n",
                 LibraryPath().c_str(), library.error.c_str());
    return 2;
  }
  const auto createList =
      reinterpret_cast<CreateListFunction>(dlsym(library.module, "CreateLedgerListDialog"));
  if (host::OpenCompany(company, user, "", date) != host::OpenCompanyResult::kOpened) {
    std::fprintf(stderr, "vl40-host: the company %s cannot be opened%s%s\n", company.c_str(),
                 user.empty() ? "" : " for ", user.c_str());
    return 2;
  }
  webhost::RegisterHostWindows();

  webhost::HostSession session([createList](int32_t listType) -> host::HWND {
    // List windows are created with the library's frame window as their parent.
    return createList != nullptr ? createList(host::DEFrameWindow(), listType) : 0;
  });

  httplib::Server server;
  server.set_payload_max_length(webhost::kMaxBodyBytes);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  server.set_keep_alive_timeout(5);
  // Port 0 lets the system choose a free port, and bind_to_any_port returns it. Both branches
  // yield -1 on failure, which the check below refuses.
  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                              : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "vl40-host: cannot listen on 127.0.0.1%s\n",
                 port == 0 ? "" : (":" + std::to_string(port)).c_str());
    // The company is open by now, so this exit closes it, unlike the earlier exits that ran before
    // it was opened.
    host::CloseCompany();
    return 2;
  }
  const std::string token = webhost::NewToken();
  // Each command from the page goes to the session and waits up to kCommandWait for the host
  // thread's reply.
  webhost::RequestHandler handler(token, bound, [&session](webhost::HostCommand command) {
    return session.Submit(std::move(command), kCommandWait);
  });
  const auto serve = [&handler](const httplib::Request& request, httplib::Response& response) {
    const webhost::WebResponse answer = handler.Handle(ToWebRequest(request));
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    response.set_content(answer.body, answer.contentType.c_str());
  };
  // Every method reaches the same handler, so the handler, not the server, decides 404 and 405.
  server.Get(".*", serve);
  server.Post(".*", serve);
  server.Put(".*", serve);
  server.Patch(".*", serve);
  server.Delete(".*", serve);
  server.Options(".*", serve);
  // The server listens on its own thread because the main thread runs session.Serve below.
  std::thread listener([&server] { server.listen_after_bind(); });
  std::thread signalWaiter([&] {
    int taken = 0;
    // Whichever of the three signals comes first stops the session and the server.
    sigwait(&signals, &taken);
    session.Stop();
    server.stop();
  });

  std::printf("vl40-host: open http://127.0.0.1:%d/?token=%s\n", bound, token.c_str());
  std::fflush(stdout);
  session.Serve();

  // Stopping the server before the join lets listen_after_bind return.
  server.stop();
  listener.join();
  // The signal thread may still wait: it is woken by a signal of our own.
  pthread_kill(signalWaiter.native_handle(), SIGTERM);
  signalWaiter.join();
  host::DEResetFramework();
  host::CloseCompany();
  std::printf("vl40-host: stopped\n");
  return 0;
}
