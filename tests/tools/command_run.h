// Runs a command as a user would from a shell, with standard output and standard error
// kept apart, and standard error either a plain file (as in a pipe or a log) or a
// pseudo-terminal (as on a user's screen).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vl40::tools::test {

// A folder of the test's own, removed with everything in it at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl40-tools-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return path_; }
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct CommandRun {
  int status = -1;  // exit code; 1000 + the signal that ended it; -1 not run
  std::string out;  // standard output
  std::string err;  // standard error, as written (on a terminal: what reached it)
};

enum class ErrorTo { kFile, kTerminal };

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `args` (args[0] the program) with standard input from /dev/null and the machine
// root VL40_ROOT in `scratch`, so that nothing of the user's is touched. Gives up on a
// command that runs longer than `limit` (killed: status 1000 + SIGKILL).
inline CommandRun RunCommand(const std::vector<std::string>& args, ErrorTo err_to,
                             const Scratch& scratch,
                             std::chrono::seconds limit = std::chrono::seconds(120)) {
  CommandRun run;
  static int serial = 0;
  const std::string stem = scratch.Sub("run" + std::to_string(++serial));
  const std::string out_file = stem + ".out", err_file = stem + ".err";
  const int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err_fd = -1;
  int master = -1;
  if (err_to == ErrorTo::kFile) {
    err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } else {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      const char* name = ptsname(master);
      // Opened here, not in the child, so that the terminal has a writer from the start:
      // reading its other side then ends only when the child has finished with it.
      if (name != nullptr) err_fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
  }
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out_fd < 0 || err_fd < 0 || null_fd < 0) return run;

  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv("VL40_ROOT", scratch.path().c_str(), 1);
    if (dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  close(null_fd);
  if (child < 0) {
    if (master >= 0) close(master);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (master >= 0) {
    // Everything the child writes to the terminal, until its last writer is gone (EIO).
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{master, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      run.err.append(buffer, static_cast<size_t>(got));
    }
    close(master);
  }
  // Polled for, so that a command that hangs cannot hang the test.
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      ended = waitpid(child, &status, 0);
      break;
    }
    usleep(10000);
  }
  if (ended == child) {
    run.status = WIFSIGNALED(status) ? 1000 + WTERMSIG(status)
                 : WIFEXITED(status) ? WEXITSTATUS(status)
                                     : -1;
  }
  run.out = ReadAll(out_file);
  if (err_to == ErrorTo::kFile) run.err = ReadAll(err_file);
  return run;
}

// What a terminal shows after `written`: '\r' returns to the start of the line, '\n'
// starts the next one, any other character replaces the one under the cursor. Trailing
// blanks of each line are dropped.
inline std::vector<std::string> Screen(const std::string& written) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (const char c : written) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column < line.size()) {
        line[column] = c;
      } else {
        line.push_back(c);
      }
      ++column;
    }
  }
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  return lines;
}

}  // namespace vl40::tools::test
