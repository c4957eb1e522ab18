// The progress line of the commands: one line on standard error, rewritten in place
// with '\r' as the work goes on, at most a few times a second, and wiped when the work
// is done so that what the command prints next starts on a clean line. The command
// decides whether to show it at all: only when standard error is a terminal, so that
// pipes, logs and scripts never see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace vl40::tools {

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // The least time between two lines written.
  static constexpr std::chrono::milliseconds kInterval{250};

  // Writes nothing unless `enabled`. `out` and `clock` stand in for standard error and
  // the steady clock in tests.
  explicit ProgressLine(bool enabled, std::FILE* out = stderr, Clock clock = {},
                        std::chrono::milliseconds interval = kInterval);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool enabled() const { return enabled_; }
  // True when Show would write: the line is enabled and nothing has been written yet or
  // the interval has passed since the last line. Lets a caller skip building a text
  // that would be dropped.
  bool Due() const;
  // Writes `text` over the line written before when Due(); drops it otherwise. The
  // first text is written at once, and so is one `at_once` (the start of a new step of
  // the work, which should not wait behind the last count of the step before).
  void Show(std::string_view text, bool at_once = false);
  // Wipes the line when one was written; Show may start a new one afterwards.
  void Finish();

  // Whether standard error is a terminal: when the commands show the line.
  static bool StandardErrorIsTerminal();

 private:
  std::chrono::steady_clock::time_point Now() const;

  bool enabled_;
  std::FILE* out_;
  Clock clock_;
  std::chrono::milliseconds interval_;
  bool written_ = false;
  size_t width_ = 0;  // characters of the line on the screen
  std::chrono::steady_clock::time_point last_{};
};

// "<tool>: <what> <done>/<total>", or without the count when total is 0:
// "vl40-mkcompany: writing splits 412000/1000000".
std::string ProgressText(std::string_view tool, std::string_view what, uint64_t done,
                         uint64_t total);

}  // namespace vl40::tools
