// The updater's progress dialog, which has no screen here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vl40::updater {

// The progress dialog without a screen: its title, range and position, and what happens
// to each file, as lines on a stream (the updater's standard output).
//   Applying <update>, please wait...
//   progress <position> of <maximum>
//   copied|kept|failed <destination>[: why]
class UpdateProgress {
 public:
  explicit UpdateProgress(std::FILE* out = nullptr) : out_(out) {}

  void SetTitle(const std::string& title);
  // The bar's range is 0..maximum; positions beyond it show as the maximum, as the bar
  // saturates.
  void SetRange(int32_t maximum);
  void SetPosition(int32_t position);
  // A line, followed by a line feed.
  void Note(const std::string& line);
  // Text as it is (the services' messages build their lines piece by piece).
  void Print(const std::string& text);

  int32_t position() const { return position_; }
  int32_t maximum() const { return maximum_; }
  // Everything written so far.
  const std::string& text() const { return text_; }

 private:
  std::FILE* out_;
  int32_t maximum_ = 0;
  int32_t position_ = 0;
  std::string text_;
};

}  // namespace vl40::updater
