// Several writers at once: processes and threads appending to one series with forced
// rotation, and a writer that dies holding the log's mutex.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log_fixture.h"
#include "support/spawn.h"

namespace vl40::log::test {
namespace {

using vl40::test::ExitStatus;
using vl40::test::Spawn;

class LogWritersTest : public LogFixture {
 protected:
  static constexpr int kLines = 300;

  static void WriteLines(int writer) {
    const std::string padding(40 + 7 * writer, '=');
    for (int i = 0; i < kLines; ++i) {
      LogWriteF(kLogNormal, __FILE__, __LINE__, "writer %d line %d %s", writer, i, padding.c_str());
    }
  }

  // Reads the whole series and checks that every line is whole, that each writer's
  // lines are all there once and in order, that no number was skipped and that every
  // file but the last was left only once it was over the limit, by one line at most
  // (rotating twice for one full file would leave a short file behind).
  void CheckSeries(int writers, uint32_t max_kb) {
    const std::regex layout(
        R"(^.* \d\d:\d\d:\d\d P\d{4,} T\d{4,} \d{8,} \[log_tests->log_processes_test\.cpp,\d+ *\] Normal writer (\d+) line (\d+) (=+)$)");
    std::map<int, int> next_line;
    const std::vector<int32_t> numbers = FileNumbers();
    ASSERT_GE(numbers.size(), 3u) << "the test needs rotation";
    size_t longest = 0;
    std::vector<size_t> sizes;
    for (size_t k = 0; k < numbers.size(); ++k) {
      ASSERT_EQ(numbers[k], static_cast<int32_t>(k + 1));
      const std::string text = ReadWhole(PathOf(numbers[k]));
      ASSERT_TRUE(text.ends_with("\r\n")) << numbers[k];
      sizes.push_back(text.size());
      for (const std::string& line : LinesOf(text)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, layout)) << "torn line: " << line;
        const int writer = std::stoi(match[1]);
        const int index = std::stoi(match[2]);
        ASSERT_EQ(match[3].length(), static_cast<long>(40 + 7 * writer)) << line;
        ASSERT_EQ(index, next_line[writer]) << "writer " << writer << " in file " << numbers[k];
        next_line[writer] = index + 1;
        longest = std::max(longest, line.size() + 2);
      }
    }
    ASSERT_EQ(next_line.size(), static_cast<size_t>(writers));
    for (const auto& [writer, count] : next_line) EXPECT_EQ(count, kLines) << writer;
    const size_t limit = size_t{max_kb} * 1024;
    for (size_t k = 0; k + 1 < sizes.size(); ++k) {
      EXPECT_GT(sizes[k], limit) << "file " << numbers[k];
      EXPECT_LE(sizes[k], limit + longest) << "file " << numbers[k];
    }
    EXPECT_LE(sizes.back(), limit + longest);
  }
};

TEST_F(LogWritersTest, ProcessesShareOneSeriesAndRotateOnce) {
  constexpr int kWriters = 3;
  constexpr uint32_t kMaxKb = 4;
  CreateBlock(kLogNormal, kMaxKb);
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    children.push_back(Spawn([writer] {
      WriteLines(writer);
      return 0;
    }));
    ASSERT_GT(children.back(), 0);
  }
  for (pid_t child : children) EXPECT_EQ(ExitStatus(child), 0);
  CheckSeries(kWriters, kMaxKb);
}

TEST_F(LogWritersTest, ThreadsOfOneProcessShareTheSeries) {
  constexpr int kWriters = 4;
  constexpr uint32_t kMaxKb = 4;
  CreateBlock(kLogNormal, kMaxKb);
  std::vector<std::thread> threads;
  for (int writer = 0; writer < kWriters; ++writer) threads.emplace_back(WriteLines, writer);
  for (std::thread& thread : threads) thread.join();
  CheckSeries(kWriters, kMaxKb);
}

// A process that dies while holding the log's mutex - killed, or gone without releasing
// it - must not stop the others from logging.
TEST_F(LogWritersTest, WriterThatDiesHoldingTheMutexDoesNotStopOthers) {
  const struct {
    const char* how;
    bool kill;
  } cases[] = {{"killed", true}, {"exited", false}};
  CreateBlock(kLogNormal);
  int expected_lines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = Spawn([&] {
      platform::NamedMutex mutex;
      if (mutex.Open(kLogStartupMutexName) != 0 || mutex.Lock(10000) != 0) return 1;
      LogWrite(kLogNormal, __FILE__, __LINE__, "child holding the mutex");  // recursive take
      if (write(ready[1], "x", 1) != 1) return 2;
      if (c.kill) pause();
      _exit(0);  // no destructors: the mutex is never released
    });
    ASSERT_GT(child, 0);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    if (c.kill) kill(child, SIGKILL);
    EXPECT_EQ(ExitStatus(child), c.kill ? 1000 + SIGKILL : 0);

    LogWrite(kLogNormal, __FILE__, __LINE__, "after the holder died");
    LogWrite(kLogNormal, __FILE__, __LINE__, "and again");
    expected_lines += 3;
    const std::vector<std::string> lines = Lines(1);
    ASSERT_EQ(lines.size(), static_cast<size_t>(expected_lines));
    EXPECT_TRUE(lines[expected_lines - 3].ends_with("child holding the mutex"));
    EXPECT_TRUE(lines[expected_lines - 2].ends_with("after the holder died"));
    EXPECT_TRUE(lines[expected_lines - 1].ends_with("and again"));
  }
}

}  // namespace
}  // namespace vl40::log::test
