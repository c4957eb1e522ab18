// vl40-holdmutex run by a test to stand in for a program that holds its mutex (the
// accounts program, as the updater sees it).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vl40::test {

// vl40-holdmutex holding a mutex of a machine root, standing in for the running
// accounts program, until released or destroyed.
class MutexHolder {
 public:
  // `command`: the path of vl40-holdmutex.
  MutexHolder(const std::string& command, const std::string& root, const std::string& name) {
    // Its standard input stays open while it holds: the end of it ends the hold.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    const std::string env = "VL40_ROOT=" + root;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      putenv(const_cast<char*>(env.c_str()));
      execl(command.c_str(), command.c_str(), name.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~MutexHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_})
      if (fd >= 0) close(fd);
  }
  MutexHolder(const MutexHolder&) = delete;
  MutexHolder& operator=(const MutexHolder&) = delete;

  // Reads its output until it holds `text` (at most ten seconds).
  bool WaitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{stdout_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[256];
      const ssize_t n = read(stdout_, buffer, sizeof buffer);
      if (n <= 0) return false;
      out_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Ends the hold as a closing program does; true once the mutex is released.
  bool Release() {
    kill(pid_, SIGTERM);
    const bool released = WaitFor("released");
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return released && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string out_;
};

}  // namespace vl40::test
