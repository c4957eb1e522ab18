// The log's write path in one process: no block, levels, the line written, the file
// series (continuing, rotating, following the block) and the scope objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "log/log.h"
#include "log_fixture.h"
#include "platform/clock.h"

namespace vl40::log::test {
namespace {

using platform::NamedMutexAcquisitions;

class LogWriteTest : public LogFixture {};

// The first write finds no block and turns logging off for the process; the later writes, the
// scope and the timer must then return without touching the named mutex, so the acquisition count
// stays where it was.
TEST_F(LogWriteTest, NoBlockDisablesLoggingWithoutEverTakingTheMutex) {
  const uint64_t before = NamedMutexAcquisitions();
  EXPECT_TRUE(IsLoggingPossible());
  // This write is the one that looks for the block; until it runs, IsLoggingPossible still reports
  // true because nothing has been decided yet.
  LogWrite(kLogHigh, __FILE__, __LINE__, "first");
  EXPECT_FALSE(IsLoggingPossible());
  LogWrite(kLogHigh, __FILE__, __LINE__, "second");
  LogWriteF(kLogHigh, __FILE__, __LINE__, "third %d", 3);
  { VL40_LOG_SCOPE(kLogNormal, "InternalConnect"); }
  { VL40_LOG_TIMER(kLogNormal, "LoadList"); }
  // An unchanged count shows that neither the failed lookup nor any of the later calls took the
  // mutex.
  EXPECT_EQ(NamedMutexAcquisitions(), before);
  // Nothing is left behind on a machine where nobody set logging up.
  EXPECT_FALSE(platform::SharedMemory::Exists(kLogStartupMutexName));

  // The decision holds for the life of the process, even when a block appears later.
  CreateBlock(kLogUnknown);
  // The count is read after CreateBlock, so acquisitions made while creating the block are not
  // charged to the late write.
  const uint64_t after_create = NamedMutexAcquisitions();
  LogWrite(kLogHigh, __FILE__, __LINE__, "late");
  EXPECT_EQ(NamedMutexAcquisitions(), after_create);
  // No numbered file at all shows that the late message never reached a file.
  EXPECT_TRUE(FileNumbers().empty());
}

// One row of the level table: the block's level, the message's level and whether the message must
// appear in file 1.
struct LevelCase {
  int32_t block_level;
  int32_t message_level;
  bool written;
};

class LogLevelTest : public LogFixture, public ::testing::WithParamInterface<LevelCase> {};

// The rows show the rule: block 20 passes 10, 15 and 20 but not 40; block 0 passes every level,
// even 99; block 40 passes 40 but not 41; block 99 passes none.
TEST_P(LogLevelTest, MessageWrittenWhenBlockLevelAllowsIt) {
  const LevelCase c = GetParam();
  CreateBlock(c.block_level);
  LogWrite(c.message_level, __FILE__, __LINE__, "message");
  // When nothing was written, file 1 may not exist and the list comes back empty, which is what
  // the else branch expects.
  const std::vector<std::string> lines = Lines(1);
  if (c.written) {
    ASSERT_EQ(lines.size(), 1u);
    // The level name is taken from LogLevelName rather than spelt here, so the check follows
    // whatever names the log uses.
    EXPECT_TRUE(lines[0].ends_with(std::string(LogLevelName(c.message_level)) + " message"))
        << lines[0];
  } else {
    EXPECT_TRUE(lines.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LogLevelTest,
                         ::testing::Values(LevelCase{20, 10, true}, LevelCase{20, 15, true},
                                           LevelCase{20, 20, true}, LevelCase{20, 40, false},
                                           LevelCase{0, 10, true}, LevelCase{0, 40, true},
                                           LevelCase{0, 99, true}, LevelCase{10, 15, false},
                                           LevelCase{40, 40, true}, LevelCase{40, 41, false},
                                           LevelCase{99, 10, false}));

// Once the first write has mapped the block and cached its level, messages above that level are
// dropped before the mutex is taken; a wanted message takes it exactly once.
TEST_F(LogWriteTest, KnownLevelFiltersWithoutTakingTheMutex) {
  CreateBlock(kLogNormal);
  // This write is at an accepted level and is what maps the block, so the baseline below is read
  // after that mapping.
  LogWrite(kLogHigh, __FILE__, __LINE__, "maps the block");
  const uint64_t before = NamedMutexAcquisitions();
  LogWrite(kLogLow, __FILE__, __LINE__, "too detailed");
  LogWriteF(kLogLow, __FILE__, __LINE__, "too detailed %s", "too");
  EXPECT_EQ(NamedMutexAcquisitions(), before);
  LogWrite(kLogNormal, __FILE__, __LINE__, "wanted");
  EXPECT_EQ(NamedMutexAcquisitions(), before + 1);
  // Two lines: the mapping write and the wanted one; neither low-level message appears.
  EXPECT_EQ(Lines(1).size(), 2u);
}

// The level is read from the block only at the first message, so lowering the block's level
// afterwards does not let a kLogLow message through in this process.
TEST_F(LogWriteTest, BlockLevelIsReadOnceAtTheFirstMessage) {
  CreateBlock(kLogHigh);
  LogWrite(kLogHigh, __FILE__, __LINE__, "one");
  // The edit must report 0 for the test to go on.
  ASSERT_EQ(UpdateLogBlock([](LogBlock& b) { b.level = kLogLow; }), 0u);
  LogWrite(kLogLow, __FILE__, __LINE__, "not with the cached level");
  EXPECT_EQ(Lines(1).size(), 1u);
}

// A block whose level is kLogDisabled turns logging off just as a missing block does: no mutex
// afterwards and no file.
TEST_F(LogWriteTest, BlockLevelDisabledStopsLoggingForTheProcess) {
  CreateBlock(kLogDisabled);
  LogWrite(kLogHigh, __FILE__, __LINE__, "dropped");
  EXPECT_FALSE(IsLoggingPossible());
  const uint64_t before = NamedMutexAcquisitions();
  LogWrite(kLogHigh, __FILE__, __LINE__, "dropped too");
  EXPECT_EQ(NamedMutexAcquisitions(), before);
  EXPECT_TRUE(FileNumbers().empty());
}

// The line is a date token, the time, P and the pid, T and the thread, the eight-digit tick, the
// bracketed module and source with the line number left-aligned in five characters, the level
// name, the message and CR LF.
TEST_F(LogWriteTest, LineCarriesDateTimeProcessThreadTickModuleSourceAndLevel) {
  // The fake clock at 5000 appears in the line as the zero-padded tick 00005000.
  platform::FakeClock clock(5000);
  platform::ScopedClock use_clock(&clock);
  CreateBlock(kLogUnknown);
  // Only the last component of the source path, odbcconn.cpp, appears, after the module name
  // log_tests.
  LogWrite(kLogNotice, "/build/src/odbc/odbcconn.cpp", 57, "Connected");
  const std::string text = ReadWhole(PathOf(1));
  const std::regex layout(
      R"(^(\S+) (\d\d):(\d\d):(\d\d) P(\d{4,}) T(\d{4,}) 00005000 \[log_tests->odbcconn\.cpp,57   \] Notice Connected\r\n$)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match, layout)) << text;
  // The hour group is checked to be a 24-hour value.
  EXPECT_LT(std::stoi(match[2]), 24);
  // The P field is this test process's own pid.
  EXPECT_EQ(std::stoul(match[5]), static_cast<unsigned long>(getpid()));
}

TEST_F(LogWriteTest, SourceShownByLastComponentAndLongLinesCut) {
  CreateBlock(kLogUnknown);
  // A backslash separates components as a slash does, so both paths show as file.c.
  LogWrite(kLogNormal, "C:\\dev\\odbc\\file.c", 1, "windows path");
  LogWrite(kLogNormal, "/home/dev/odbc/file.c", 2, "posix path");
  LogWrite(kLogNormal, "file.c", 3, std::string(3000, 'x').c_str());
  LogWriteF(kLogNormal, "file.c", 4, "%s", std::string(3000, 'y').c_str());
  const std::vector<std::string> lines = Lines(1);
  ASSERT_EQ(lines.size(), 3u);  // the cut lines lost their ends of line
  // The line number is left-aligned in five characters: ",1" is followed by four blanks before the
  // bracket.
  EXPECT_NE(lines[0].find("->file.c,1    ] Normal windows path"), std::string::npos);
  EXPECT_NE(lines[1].find("->file.c,2    ] Normal posix path"), std::string::npos);
  // Two cut lines of 1023 characters each, run together.
  ASSERT_EQ(lines[2].size(), 2 * kLogMaxLine);
  // The first cut line is filled with x right up to its last position, kLogMaxLine - 1.
  EXPECT_EQ(lines[2][kLogMaxLine - 1], 'x');
  // The formatted line is cut as the plain one is; its header survives and the y run fills it to
  // the end.
  EXPECT_NE(lines[2].find("->file.c,4    ] Normal yyy"), std::string::npos);
  EXPECT_EQ(lines[2].back(), 'y');
}

// LogWriteF formats printf-style before writing; the two macros supply this file's name and their
// own line.
TEST_F(LogWriteTest, FormattedMessages) {
  CreateBlock(kLogNormal);
  LogWriteF(kLogNormal, __FILE__, 10, "FileOpen FAILED - %s Error: %d", "SALES.DTA", 32);
  VL40_LOGF(kLogNormal, "%s", "by macro");
  VL40_LOG(kLogNormal, "plain by macro");
  const std::vector<std::string> lines = Lines(1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(
      lines[0].ends_with("->log_write_test.cpp,10   ] Normal FileOpen FAILED - SALES.DTA "
                         "Error: 32"))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with("] Normal by macro")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("] Normal plain by macro")) << lines[2];
}

TEST_F(LogWriteTest, ScopeAndTimerMarkBothEnds) {
  platform::FakeClock clock(1000);
  platform::ScopedClock use_clock(&clock);
  CreateBlock(kLogNormal);
  {
    LogScope scope(kLogNormal, "odbcconn.cpp", 120, "InternalConnect");
    LogTimer timer(kLogNormal, "LEDGERS.cpp", 300, "LoadList");
    // The 250 ticks that pass here are what the timer's end line reports as its total time.
    clock.Advance(250);
  }
  {
    LogScope hidden(kLogLow, "odbcconn.cpp", 130, "CloseAllSourceTable");  // above level 20
  }
  const std::vector<std::string> lines = Lines(1);
  // Four lines, and the timer ends before the scope because locals are destroyed in the reverse of
  // their construction order; the kLogLow scope writes neither end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].ends_with("->odbcconn.cpp,120  ] Normal ---> InternalConnect")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("->LEDGERS.cpp,300  ] Normal ---> LoadList Timer started"))
      << lines[1];
  EXPECT_TRUE(
      lines[2].ends_with("->LEDGERS.cpp,0    ] Normal <--- LoadList Timer ended Total "
                         "time, 250"))
      << lines[2];
  EXPECT_TRUE(lines[3].ends_with("->odbcconn.cpp,0    ] Normal <--- InternalConnect")) << lines[3];
}

// The write continues the highest-numbered file of its own series: 12 wins over 3, and a file of
// another base name or an unrelated file is ignored.
TEST_F(LogWriteTest, ContinuesInTheHighestNumberedFile) {
  WriteWhole(PathOf(3), "three\r\n");
  WriteWhole(PathOf(12), "twelve\r\n");
  WriteWhole(PathOf(50, "other"), "another series\r\n");
  WriteWhole(folder_ + "/app-notes.txt", "not a log file\r\n");
  CreateBlock(kLogNormal);
  LogWrite(kLogNormal, __FILE__, __LINE__, "next");
  const std::vector<std::string> lines = Lines(12);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "twelve");
  EXPECT_TRUE(lines[1].ends_with("next"));
  EXPECT_EQ(ReadWhole(PathOf(3)), "three\r\n");
  // The block records the chosen number and an open file handle for the other processes.
  EXPECT_EQ(Block().file_number, 12);
  EXPECT_NE(Block().file_handle, -1);
}

// A long base name is still recognised, and numbers compare as numbers, so 123 is continued rather
// than 45.
TEST_F(LogWriteTest, LongBaseNameStillContinuesItsSeries) {
  const std::string base = "vl40-dialog-library-diagnostics-of-workstation-7";
  WriteWhole(PathOf(123, base), "old\r\n");
  WriteWhole(PathOf(45, base), "older\r\n");
  CreateBlock(kLogNormal, 1024, base);
  LogWrite(kLogNormal, __FILE__, __LINE__, "continued");
  EXPECT_EQ(Lines(123, base).size(), 2u);
  // Both old files remain and no new number was started.
  EXPECT_EQ(FileNumbers(base), (std::vector<int32_t>{45, 123}));
}

TEST_F(LogWriteTest, FileOverTheLimitIsFollowedByTheNextNumber) {
  const struct {
    size_t existing;
    int32_t written_to;
  } cases[] = {{1024, 12}, {1025, 13}};  // only a size beyond the limit rotates
  // Each case starts from an empty folder, reset process state and no block, so its first write
  // looks the series up afresh.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    ResetLogStateForTesting();
    RemoveLogBlock();
    WriteWhole(PathOf(12), std::string(c.existing, 'o'));
    // With a limit of 1, a file of 1024 bytes is still written to, while one of 1025 bytes is left
    // and the write goes to 13.
    CreateBlock(kLogNormal, 1);
    LogWrite(kLogNormal, __FILE__, __LINE__, "new line");
    EXPECT_EQ(Block().file_number, c.written_to);
    EXPECT_TRUE(ReadWhole(PathOf(c.written_to)).ends_with("new line\r\n"));
    if (c.written_to != 12) {
      // The full file is left exactly as it was.
      EXPECT_EQ(ReadWhole(PathOf(12)).size(), c.existing);
    }
  }
}

// Forty long lines under a limit of 1 spread over several files; every file but the last has grown
// past 1024 bytes, numbers run 1, 2, 3 without gaps, and the lines appear in order across the
// files.
TEST_F(LogWriteTest, RotatesRepeatedlyKeepingEveryLineInOrder) {
  CreateBlock(kLogNormal, 1);
  const std::string padding(150, '.');
  for (int i = 0; i < 40; ++i)
    LogWriteF(kLogNormal, __FILE__, __LINE__, "line %03d %s", i, padding.c_str());
  const std::vector<int32_t> numbers = FileNumbers();
  ASSERT_GE(numbers.size(), 5u);
  int next = 0;
  for (size_t k = 0; k < numbers.size(); ++k) {
    EXPECT_EQ(numbers[k], static_cast<int32_t>(k + 1));  // no number skipped
    const std::string text = ReadWhole(PathOf(numbers[k]));
    if (k + 1 < numbers.size()) {
      EXPECT_GT(text.size(), 1024u) << numbers[k];
    }
    for (const std::string& line : LinesOf(text)) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "line %03d ", next++);
      EXPECT_NE(line.find(expected), std::string::npos) << line;
    }
  }
  EXPECT_EQ(next, 40);
}

// A writer follows the number and folder in the block even while its own file is still open.
TEST_F(LogWriteTest, FollowsTheBlockWhenTheNumberOrFolderMovesOn) {
  CreateBlock(kLogNormal);
  LogWrite(kLogNormal, __FILE__, __LINE__, "in one");
  // Another process rotated: the current number moved on while our file stays open.
  ASSERT_EQ(UpdateLogBlock([](LogBlock& b) { b.file_number = 7; }), 0u);
  LogWrite(kLogNormal, __FILE__, __LINE__, "in seven");
  // File 1 keeps only its first line; the second went to 7.
  EXPECT_EQ(Lines(1).size(), 1u);
  ASSERT_EQ(Lines(7).size(), 1u);
  EXPECT_TRUE(Lines(7)[0].ends_with("in seven"));

  // A new folder starts its own series.
  const std::string other = root_.path() + "/other-logs";
  std::filesystem::create_directories(other);
  ASSERT_EQ(UpdateLogBlock([&](LogBlock& b) { b.folder = other; }), 0u);
  LogWrite(kLogNormal, __FILE__, __LINE__, "elsewhere");
  // In the new folder the series starts again at number 1 under the same base name.
  EXPECT_TRUE(ReadWhole(LogFileName(other, "app", 1)).ends_with("elsewhere\r\n"));
  EXPECT_EQ(Lines(7).size(), 1u);
}

// When the current file is removed after a write, the next write creates it again, so it holds
// only the later line.
TEST_F(LogWriteTest, CurrentFileDeletedFromUnderneathIsCreatedAgain) {
  CreateBlock(kLogNormal);
  LogWrite(kLogNormal, __FILE__, __LINE__, "before");
  ASSERT_TRUE(std::filesystem::remove(PathOf(1)));
  LogWrite(kLogNormal, __FILE__, __LINE__, "after");
  const std::vector<std::string> lines = Lines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("after"));
}

// With the folder gone the message is dropped without an error and the handle stays -1; once the
// folder is back, the next write creates file 1.
TEST_F(LogWriteTest, MissingFolderDropsMessagesSilently) {
  CreateBlock(kLogNormal);
  std::filesystem::remove_all(folder_);
  LogWrite(kLogNormal, __FILE__, __LINE__, "nowhere to go");
  EXPECT_FALSE(std::filesystem::exists(PathOf(1)));
  EXPECT_EQ(Block().file_handle, -1);  // still looking for a file
  std::filesystem::create_directories(folder_);
  LogWrite(kLogNormal, __FILE__, __LINE__, "found");
  EXPECT_EQ(Lines(1).size(), 1u);
}

}  // namespace
}  // namespace vl40::log::test
