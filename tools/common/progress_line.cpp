/*
 * Show writes the text after a '\r' and pads it with blanks to cover a longer earlier line; Due
 * spaces writes out by the injected or steady clock; Finish blanks the line and returns the
 * cursor. Show sets written_, width_ and last_, and Finish clears written_ and width_, so the
 * first Show after a Finish writes at once and pads nothing.
 */
#include "common/progress_line.h"

#include <unistd.h>

#include <utility>

namespace vl40::tools {

ProgressLine::ProgressLine(bool enabled, std::FILE* out, Clock clock,
                           std::chrono::milliseconds interval)
    : enabled_(enabled && out != nullptr),
      out_(out),
      clock_(std::move(clock)),
      interval_(interval) {}

// Wipes any line still shown when the object goes out of scope, even when the command returns
// early without calling Finish itself.
ProgressLine::~ProgressLine() {
  Finish();
}

std::chrono::steady_clock::time_point ProgressLine::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool ProgressLine::Due() const {
  if (!enabled_) return false;
  // Nothing written yet counts as due, so the first text appears at once; after that, at most one
  // line per interval_, for example 250 ms.
  return !written_ || Now() - last_ >= interval_;
}

void ProgressLine::Show(std::string_view text, bool at_once) {
  if (!enabled_ || !(at_once || Due())) return;
  // A shorter line than the one before is padded with blanks, so that nothing of the
  // old line stays visible behind it.
  const size_t pad = width_ > text.size() ? width_ - text.size() : 0;
  // With width_ 30 and a 22-character text, pad is 8, so 30 characters are written after the '\r'
  // and the longer old line is wholly covered.
  std::fprintf(out_, "\r%.*s%*s", static_cast<int>(text.size()), text.data(), static_cast<int>(pad),
               "");
  std::fflush(out_);
  written_ = true;
  width_ = text.size();
  last_ = Now();
}

void ProgressLine::Finish() {
  if (!enabled_ || !written_) return;
  // Overwrites the width_ characters last written with blanks, then goes back to the line start so
  // the next output begins there.
  std::fprintf(out_, "\r%*s\r", static_cast<int>(width_), "");
  std::fflush(out_);
  written_ = false;
  width_ = 0;
}

bool ProgressLine::StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

std::string ProgressText(std::string_view tool, std::string_view what, uint64_t done,
                         uint64_t total) {
  std::string text;
  text.reserve(tool.size() + what.size() + 32);
  text.append(tool).append(": ").append(what);
  if (total != 0)
    text.append(" ").append(std::to_string(done)).append("/").append(std::to_string(total));
  return text;
}

}  // namespace vl40::tools
