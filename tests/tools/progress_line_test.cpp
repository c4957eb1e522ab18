// The progress line on its own: what it writes, when, and what it leaves on the screen;
// with a clock the test moves and a memory stream for standard error.
#include "common/progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/command_run.h"

namespace vl40::tools::test {
namespace {

using std::chrono::milliseconds;

// One thing done to the line at a time on the test's clock.
struct Step {
  int at_ms;
  enum { kShow, kShowAtOnce, kFinish } action;
  const char* text;
};

// Everything the line wrote over `steps`, and whether each Show found it Due.
struct Written {
  std::string text;
  std::vector<bool> due;
};

Written Play(bool enabled, const std::vector<Step>& steps) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) return {};
  Written written;
  {
    std::chrono::steady_clock::time_point now{};
    ProgressLine line(
        enabled, out, [&now] { return now; }, milliseconds(250));
    for (const Step& step : steps) {
      now = std::chrono::steady_clock::time_point{} + milliseconds(step.at_ms);
      if (step.action == Step::kFinish) {
        line.Finish();
        continue;
      }
      written.due.push_back(line.Due());
      line.Show(step.text, step.action == Step::kShowAtOnce);
    }
  }  // the line is finished when it goes
  std::fclose(out);
  written.text.assign(buffer, size);
  std::free(buffer);
  return written;
}

TEST(ProgressLineTest, WritesAtMostOneLinePerIntervalAndWipesItAtTheEnd) {
  const struct {
    const char* name;
    bool enabled;
    std::vector<Step> steps;
    std::string written;
    std::vector<bool> due;
  } kCases[] = {
      {"disabled: nothing at all",
       false,
       {{0, Step::kShow, "abc"}, {300, Step::kShowAtOnce, "x"}, {600, Step::kFinish, ""}},
       "",
       {false, false}},
      {"the first line at once, wiped when the line goes",
       true,
       {{0, Step::kShow, "abc"}},
       "\rabc\r   \r",
       {true}},
      {"a line within the interval is dropped",
       true,
       {{0, Step::kShow, "abc"}, {249, Step::kShow, "abd"}, {260, Step::kFinish, ""}},
       "\rabc\r   \r",
       {true, false}},
      {"after the interval a line is written; a shorter one blanks the rest",
       true,
       {{0, Step::kShow, "abcdef"}, {250, Step::kShow, "xy"}, {600, Step::kShow, "pqrstu"}},
       "\rabcdef\rxy    \rpqrstu\r      \r",
       {true, true, true}},
      {"the interval counts from the last line written, not the last dropped",
       true,
       {{0, Step::kShow, "a"},
        {200, Step::kShow, "b"},
        {300, Step::kShow, "c"},
        {450, Step::kShow, "d"},
        {560, Step::kShow, "e"}},
       "\ra\rc\re\r \r",
       {true, false, true, false, true}},
      {"at once: a new step does not wait",
       true,
       {{0, Step::kShow, "step one"},
        {10, Step::kShowAtOnce, "step two"},
        {20, Step::kShow, "step two 1"}},
       "\rstep one\rstep two\r        \r",
       {true, false, false}},
      {"after Finish the next line is written at once",
       true,
       {{0, Step::kShow, "abc"},
        {10, Step::kFinish, ""},
        {20, Step::kShow, "de"},
        {30, Step::kFinish, ""},
        {40, Step::kFinish, ""}},
       "\rabc\r   \r\rde\r  \r",
       {true, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Written written = Play(c.enabled, c.steps);
    EXPECT_EQ(written.text, c.written);
    EXPECT_EQ(written.due, c.due);
    // Whatever was shown, the screen is left blank and on the one line.
    EXPECT_EQ(Screen(written.text), std::vector<std::string>{""});
  }
}

TEST(ProgressLineTest, TextNamesTheToolWhatAndTheCount) {
  const struct {
    const char* what;
    uint64_t done, total;
    const char* text;
  } kCases[] = {
      {"writing files", 0, 0, "vl40-mkcompany: writing files"},
      {"writing splits", 0, 1000000, "vl40-mkcompany: writing splits 0/1000000"},
      {"writing splits", 412000, 1000000, "vl40-mkcompany: writing splits 412000/1000000"},
      {"writing splits", 1000002, 1000000, "vl40-mkcompany: writing splits 1000002/1000000"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ProgressText("vl40-mkcompany", c.what, c.done, c.total), c.text);
  }
}

}  // namespace
}  // namespace vl40::tools::test
