// The progress dialog's lines (see progress.h).
#include "updater/progress.h"

namespace vl40::updater {

// The title is written as an ordinary line; nothing of it is kept apart from text().
void UpdateProgress::SetTitle(const std::string& title) {
  Note(title);
}

void UpdateProgress::SetRange(int32_t maximum) {
  // A negative maximum becomes 0, and a new range restarts the position at 0 without printing a
  // line.
  maximum_ = maximum < 0 ? 0 : maximum;
  position_ = 0;
}

void UpdateProgress::SetPosition(int32_t position) {
  // Clamped into 0..maximum: position 12 with maximum 10 prints "progress 10 of 10", and -3 prints
  // "progress 0 of 10".
  position_ = position < 0 ? 0 : (position > maximum_ ? maximum_ : position);
  Note("progress " + std::to_string(position_) + " of " + std::to_string(maximum_));
}

void UpdateProgress::Note(const std::string& line) {
  Print(line + "\n");
}

void UpdateProgress::Print(const std::string& text) {
  text_ += text;
  if (out_ != nullptr) {
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
  }
}

}  // namespace vl40::updater
