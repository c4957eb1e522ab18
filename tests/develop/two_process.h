// Second processes for the record-file tests: a forked child that talks to the test
// through two pipes, and a clock for the child whose waits are steps the test controls.
// With it a test sees exactly when the child waits and how many tries it takes after
// the test releases a file or lock - without timing anything.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>

#include "platform/clock.h"

namespace vl40::develop::test {

// One end of the conversation: single-byte messages.
class Channel {
 public:
  Channel() = default;
  Channel(int in, int out) : in_(in), out_(out) {}
  void Send(char c) {
    if (out_ >= 0 && write(out_, &c, 1) != 1) CloseOut();
  }
  // The next byte, or 0 when the other side has closed its end.
  char Receive() {
    char c = 0;
    return in_ >= 0 && read(in_, &c, 1) == 1 ? c : 0;
  }
  void CloseOut() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  void CloseAll() {
    CloseOut();
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

 private:
  int in_ = -1;
  int out_ = -1;
};

// A forked child running `body(channel)`; its return value (0-255) is the exit code.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int(Channel&)>& body) {
    int to_child[2];
    int to_parent[2];
    if (pipe(to_child) != 0 || pipe(to_parent) != 0) return;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(to_child[1]);
      close(to_parent[0]);
      Channel channel(to_child[0], to_parent[1]);
      const int code = body(channel);
      _exit(code & 0xFF);
    }
    close(to_child[0]);
    close(to_parent[1]);
    channel_ = Channel(to_parent[0], to_child[1]);
  }
  ~ChildProcess() { Wait(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  Channel& channel() { return channel_; }

  // Closes the test's ends (a child still waiting then runs on), waits for the end of
  // the child and returns its exit code, or -1 when it did not exit normally.
  int Wait() {
    channel_.CloseAll();
    if (pid_ > 0) {
      int status = 0;
      code_ = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    return code_;
  }

 private:
  pid_t pid_ = -1;
  int code_ = -1;
  Channel channel_;
};

// The child's clock: each wait tells the test 'w' and lasts until the test answers (or
// closes the channel). Time moves by the length of each wait.
class SteppedClock final : public platform::Clock {
 public:
  explicit SteppedClock(Channel& channel) : channel_(channel) {}
  uint64_t TickMs() override { return now_; }
  void SleepMs(uint32_t ms) override {
    now_ += ms;
    ++sleeps_;
    channel_.Send('w');
    channel_.Receive();
  }
  int sleeps() const { return sleeps_; }

 private:
  Channel& channel_;
  uint64_t now_ = 1000;
  int sleeps_ = 0;
};

}  // namespace vl40::develop::test
