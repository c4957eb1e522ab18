// Forking a second process for tests of what crosses processes (locks, shared
// memory, the log): start a body in a child and read back how it ended.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace vl40::test {

// Runs `body` in a child process whose exit code is what `body` returned.
inline pid_t Spawn(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = fork();
  if (child == 0) _exit(body());
  return child;
}

// The child's exit code; 1000 + the signal number when a signal ended it; -1 when it
// cannot be waited for.
inline int ExitStatus(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vl40::test
