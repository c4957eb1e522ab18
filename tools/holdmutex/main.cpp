// vl40-holdmutex: takes a named mutex and holds it until it is ended, so that a test or a
// user can stand in for a running program that holds its mutex while it runs (the
// accounts program, as the updater sees it).
//
// It says "holding NAME" on standard output once it holds the mutex, then waits for
// SIGTERM, SIGINT or the end of standard input, releases the mutex and says
// "released NAME". The mutex belongs to the machine root named by VL40_ROOT.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/named_mutex.h"
#include "platform/win_error.h"
#include "vl40_version.h"

namespace {

namespace platform = vl40::platform;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// How long one wait for a busy mutex lasts before the command looks for its end again.
constexpr uint32_t kWaitSliceMs = 100;

constexpr char kUsage[] =
    "usage: vl40-holdmutex NAME\n"
    "       vl40-holdmutex --help | --version\n"
    "\n"
    "Takes the named mutex NAME (waiting while another process holds it), prints\n"
    "\"holding NAME\" on standard output, and holds it until SIGTERM or SIGINT arrives\n"
    "or standard input ends; then releases it and prints \"released NAME\".\n"
    "It stands in for a running program that holds its mutex, for example the accounts\n"
    "program's \"VornLumo40V6\".\n"
    "The mutex belongs to the machine root named by the environment variable VL40_ROOT.\n"
    "\n"
    "exit status: 0 held and released, 1 failed or ended before holding, 2 wrong usage\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vl40-holdmutex: %s\n(vl40-holdmutex --help shows the usage)\n",
               message.c_str());
  return kExitUsage;
}

int Failed(const std::string& message) {
  std::fprintf(stderr, "vl40-holdmutex: %s\n", message.c_str());
  return kExitFailed;
}

// Waits for the end: a signal on `signal_fd`, or the end of standard input (when it is
// open). `timeout_ms` -1 waits for ever. True when the end came.
bool EndCame(int signal_fd, bool* stdin_open, int timeout_ms) {
  pollfd fds[2] = {{signal_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    const nfds_t count = *stdin_open ? 2 : 1;
    const int ready = poll(fds, count, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;  // cannot wait any more: end rather than hold for ever
    if (ready == 0) return false;
    if (fds[0].revents != 0) return true;
    if (*stdin_open && fds[1].revents != 0) {
      if (fds[1].revents & POLLNVAL) {
        *stdin_open = false;  // no standard input at all: only a signal ends the hold
        continue;
      }
      char buffer[256];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
      continue;  // input is read and ignored
    }
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("vl40-holdmutex %s\n", VL40_VERSION);
    return kExitOk;
  }
  if (argc != 2) return UsageError(argc < 2 ? "the mutex name is missing" : "too many arguments");
  const std::string name = argv[1];
  if (name.empty()) return UsageError("the mutex name is empty");
  if (name.size() > 1 && name[0] == '-') return UsageError("unknown option " + name);

  // The ending signals are taken through a descriptor so that waiting for them and for
  // standard input is one poll, and the mutex is always released on the way out.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &ending, nullptr) != 0) return Failed("cannot block signals");
  const int signal_fd = signalfd(-1, &ending, SFD_CLOEXEC);
  if (signal_fd < 0) return Failed("cannot wait for signals");
  bool stdin_open = true;

  platform::NamedMutex mutex;
  if (const uint32_t error = mutex.Open(name); error != platform::kErrorSuccess)
    return Failed("cannot open the mutex " + name + " (error " + std::to_string(error) + ")");

  bool abandoned = false;
  bool told_waiting = false;
  for (;;) {
    const uint32_t error = mutex.Lock(told_waiting ? kWaitSliceMs : 0, &abandoned);
    if (error == platform::kErrorSuccess) break;
    if (error != platform::kErrorTimeout)
      return Failed("cannot take the mutex " + name + " (error " + std::to_string(error) + ")");
    if (!told_waiting) {
      std::fprintf(stderr, "vl40-holdmutex: %s is held by another process; waiting\n",
                   name.c_str());
      told_waiting = true;
    }
    if (EndCame(signal_fd, &stdin_open, 0)) return Failed("ended before the mutex was held");
  }
  if (abandoned)
    std::fprintf(stderr, "vl40-holdmutex: the previous holder of %s ended without releasing it\n",
                 name.c_str());
  std::printf("holding %s\n", name.c_str());
  std::fflush(stdout);

  EndCame(signal_fd, &stdin_open, -1);

  mutex.Unlock();
  mutex.Close();
  std::printf("released %s\n", name.c_str());
  std::fflush(stdout);
  close(signal_fd);
  return kExitOk;
}
