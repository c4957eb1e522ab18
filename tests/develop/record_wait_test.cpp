// Waits for another workstation under a wait watch: a busy file at open, a refused lock
// and a group of files, each ended by the watch within one poll step while the file is
// still tried every 3000 ms; without a stop the waits are what they always were. On a
// fake clock and a fault-injecting file layer, with the log's lines, and between two
// real processes on the real clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "develop/two_process.h"
#include "log/log_fixture.h"
#include "develop/company_file_set.h"
#include "develop/record_file.h"
#include "platform/clock.h"
#include "platform/fault_files.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "support/temp_root.h"

namespace vl40::develop {
namespace {

using platform::kShareDenyNone;
using platform::kShareDenyWrite;
using platform::kShareExclusive;
using Bytes = std::vector<uint8_t>;

// Fake time that moves only by the sleeps, remembering the longest one.
class SleepRecordingClock final : public platform::Clock {
 public:
  uint64_t TickMs() override { return now_; }
  void SleepMs(uint32_t ms) override {
    now_ += ms;
    longest_ = std::max(longest_, ms);
  }
  uint32_t longest() const { return longest_; }

 private:
  uint64_t now_ = 5000;
  uint32_t longest_ = 0;
};

// Stops once the clock has reached `stop_at_ms` (never when it is 0).
class StopAt final : public WaitWatch {
 public:
  StopAt(platform::Clock& clock, uint64_t stop_at_ms) : clock_(clock), stop_at_ms_(stop_at_ms) {}
  const char* StopReason() override {
    ++asked_;
    return stop_at_ms_ != 0 && clock_.TickMs() >= stop_at_ms_ ? "stopped by the test" : nullptr;
  }
  int asked() const { return asked_; }

 private:
  platform::Clock& clock_;
  uint64_t stop_at_ms_;
  int asked_ = 0;
};

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

// A folder "c:\DATA" with the essential company files, SALES.DTA and SALINDEX.DTA with a
// few records, and the log at level Normal.
class RecordWaitTest : public log::test::LogFixture {
 protected:
  void SetUp() override {
    CreateBlock(log::kLogNormal);
    folder_ = platform::DriveFolder('c') + "/DATA";
    std::filesystem::create_directories(folder_);
    for (int32_t k = 0; k <= kLastEssentialFile; ++k) {
      if (k != kAccessDta && k != kQueueDta) PutFile(CompanyFileTableRow(k).name, {});
    }
    PutFile("SALES.DTA", Pattern(3 * 3683));
    PutFile("SALINDEX.DTA", Pattern(5 * 13));
    ASSERT_EQ(InitVornFiles(&set_, "c:\\DATA"), 1);
  }

  void PutFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(folder_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  RecordFile* Sales() { return set_.File(8); }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const int32_t number : FileNumbers()) {
      for (const std::string& line : Lines(number)) lines.push_back(line);
    }
    return lines;
  }
  bool LogHas(const std::string& text) const {
    const std::vector<std::string> lines = LogLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.ends_with(text); });
  }

  SleepRecordingClock clock_;
  platform::ScopedClock clock_in_force_{&clock_};
  platform::FaultFiles faults_{platform::SystemFiles()};
  platform::ScopedFiles files_in_force_{&faults_};
  std::string folder_;
  CompanyFileSet set_;
};

enum class Busy { kOpen, kLock };

struct StopCase {
  Busy busy;
  uint64_t stop_after_ms;  // 0: the watch stops before the first wait
  int tries;               // opens or locks tried, the first included
};

TEST_F(RecordWaitTest, AWatchEndsTheWaitWithinAPollStepWhileTheFileIsStillTriedEvery3000Ms) {
  const StopCase cases[] = {
      {Busy::kOpen, 0, 1}, {Busy::kOpen, 250, 1}, {Busy::kOpen, 4100, 2}, {Busy::kOpen, 7450, 3},
      {Busy::kLock, 0, 1}, {Busy::kLock, 250, 1}, {Busy::kLock, 4100, 2}, {Busy::kLock, 7450, 3},
  };
  for (const StopCase& c : cases) {
    const std::string name = (c.busy == Busy::kOpen ? "open after " : "lock after ") +
                             std::to_string(c.stop_after_ms) + " ms";
    RecordFile* sales = Sales();
    if (c.busy == Busy::kLock) {
      ASSERT_EQ(FileOpen(sales, kFileReadWrite, kShareDenyNone), 1);
    }
    faults_.ResetCounts();
    faults_.ClearFaults();
    if (c.busy == Busy::kOpen) {
      faults_.FailOpens(platform::kErrorSharingViolation, platform::FaultFiles::kAlways);
    } else {
      faults_.FailLocks(platform::FaultFiles::kAlways);
    }
    const uint64_t start = clock_.TickMs();
    StopAt watch(clock_, c.stop_after_ms == 0 ? start : start + c.stop_after_ms);
    {
      ScopedWaitWatch in_force(&watch);
      if (c.busy == Busy::kOpen) {
        EXPECT_EQ(FileOpen(sales, kFileRead, kShareDenyWrite), 0) << name;
        EXPECT_EQ(sales->open_count, 0) << name;
        EXPECT_EQ(sales->handle, platform::kInvalidHandle) << name;
        EXPECT_EQ(sales->last_open_error, platform::kErrorSharingViolation) << name;
        EXPECT_EQ(faults_.counts().opens, c.tries) << name;
      } else {
        EXPECT_EQ(LockRec(sales, 2), 0) << name;
        EXPECT_TRUE(sales->held_locks.empty()) << name;
        EXPECT_EQ(faults_.counts().locks, c.tries) << name;
      }
    }
    const uint64_t waited = clock_.TickMs() - start;
    EXPECT_GE(waited, c.stop_after_ms) << name;
    EXPECT_LE(waited, c.stop_after_ms + kWaitPollMs) << name;
    EXPECT_LE(clock_.longest(), kWaitPollMs) << name;
    faults_.ClearFaults();
    if (c.busy == Busy::kLock) FileClose(sales);
  }
}

TEST_F(RecordWaitTest, WithoutAStopTheWaitsKeepTheirRhythmAndEndWhenTheFileComesFree) {
  for (const Busy busy : {Busy::kOpen, Busy::kLock}) {
    RecordFile* sales = Sales();
    if (busy == Busy::kLock) {
      ASSERT_EQ(FileOpen(sales, kFileReadWrite, kShareDenyNone), 1);
    }
    faults_.ResetCounts();
    if (busy == Busy::kOpen) {
      faults_.FailOpens(platform::kErrorSharingViolation, 2);
    } else {
      faults_.FailLocks(2);
    }
    const uint64_t start = clock_.TickMs();
    StopAt never(clock_, 0);
    {
      ScopedWaitWatch in_force(&never);
      if (busy == Busy::kOpen) {
        ASSERT_EQ(FileOpen(sales, kFileRead, kShareDenyWrite), 1);
        EXPECT_EQ(faults_.counts().opens, 3);
      } else {
        ASSERT_EQ(LockRec(sales, 2), 1);
        EXPECT_EQ(faults_.counts().locks, 3);
        UnLockRec(sales, 2);
      }
    }
    EXPECT_EQ(clock_.TickMs() - start, 2 * kRetryWaitMs);
    // Asked before each wait and after every step of it.
    EXPECT_GE(never.asked(), static_cast<int>(2 * kRetryWaitMs / kWaitPollMs));
    FileClose(sales);
  }
}

TEST_F(RecordWaitTest, TheInnermostWatchDecidesAndTheOuterOneComesBack) {
  StopAt outer(clock_, clock_.TickMs() + 500);
  StopAt inner(clock_, clock_.TickMs());  // stops at once
  faults_.FailOpens(platform::kErrorSharingViolation, platform::FaultFiles::kAlways);
  ScopedWaitWatch outer_in_force(&outer);
  {
    ScopedWaitWatch inner_in_force(&inner);
    EXPECT_EQ(FileOpen(Sales(), kFileRead, kShareDenyWrite), 0);
  }
  EXPECT_EQ(inner.asked(), 1);
  EXPECT_EQ(outer.asked(), 0);
  const uint64_t start = clock_.TickMs();
  EXPECT_EQ(FileOpen(Sales(), kFileRead, kShareDenyWrite), 0);
  EXPECT_GT(outer.asked(), 0);
  EXPECT_EQ(inner.asked(), 1);
  EXPECT_LE(clock_.TickMs() - start, 500u);
}

TEST_F(RecordWaitTest, AGroupThatCannotWaitLongerLeavesNothingOpen) {
  // SALES.DTA opens, SALINDEX.DTA after it stays busy until the watch ends the wait.
  faults_.FailOpens(platform::kErrorSharingViolation, platform::FaultFiles::kAlways,
                    "c:\\DATA\\SALINDEX.DTA");
  const std::vector<FileOpenEntry> group = {{8, kFileRead, kShareDenyWrite},
                                            {13, kFileRead, kShareDenyWrite}};
  StopAt watch(clock_, clock_.TickMs() + 1000);
  {
    ScopedWaitWatch in_force(&watch);
    EXPECT_EQ(OpenFiles(&set_, group), 0);
  }
  EXPECT_EQ(Sales()->open_count, 0);
  EXPECT_EQ(set_.File(13)->open_count, 0);
  // Free again, the same group opens.
  faults_.ClearFaults();
  EXPECT_EQ(OpenFiles(&set_, group), 1);
  CloseFiles(&set_, group);
}

TEST_F(RecordWaitTest, TheLogTellsWhatWasWaitedForHowLongAndWhatEndedIt) {
  faults_.FailOpens(platform::kErrorSharingViolation, 2, "c:\\DATA\\SALES.DTA");
  StopAt never(clock_, 0);
  ScopedWaitWatch in_force(&never);
  ASSERT_EQ(FileOpen(Sales(), kFileRead, kShareDenyWrite), 1);
  FileClose(Sales());
  EXPECT_TRUE(
      LogHas("FileOpen waiting for c:\\DATA\\SALES.DTA (Error: 32), trying again every 3000 ms"));
  EXPECT_TRUE(LogHas("FileOpen waited 6000 ms for c:\\DATA\\SALES.DTA"));

  RecordFile* index = set_.File(13);
  ASSERT_EQ(FileOpen(index, kFileReadWrite, kShareDenyNone), 1);
  faults_.FailLocks(platform::FaultFiles::kAlways);
  StopAt stop(clock_, clock_.TickMs() + 250);
  {
    ScopedWaitWatch stopping(&stop);
    EXPECT_EQ(LockRec(index, 1), 0);
  }
  FileClose(index);
  EXPECT_TRUE(
      LogHas("LockRec waiting for c:\\DATA\\SALINDEX.DTA (Error: 33), trying again every 3000 ms"));
  EXPECT_TRUE(
      LogHas("LockRec wait for c:\\DATA\\SALINDEX.DTA ended after 300 ms: stopped by "
             "the test"));
  EXPECT_FALSE(LogHas("LockRec waited 300 ms for c:\\DATA\\SALINDEX.DTA"));
}

// Another process holds the file or the lock; this one waits on the real clock until a
// second thread stops the watch.
class RecordWaitTwoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(platform::DriveFolder('c') + "/DATA");
    std::ofstream(platform::DriveFolder('c') + "/DATA/A.DTA", std::ios::binary)
        << std::string(100, 'a');
  }
  static RecordFile Named(const char* path, int32_t length) {
    RecordFile file;
    InitialiseFile(&file);
    SetPathName(&file, path);
    SetLength(&file, length);
    return file;
  }

  vl40::test::TempMachineRoot root_;
};

// Stops when the flag is set.
class FlagWatch final : public WaitWatch {
 public:
  const char* StopReason() override { return stop.load() ? "stopped by the test" : nullptr; }
  std::atomic<bool> stop{false};
};

using SteadyClock = std::chrono::steady_clock;

// Runs `wait` under a watch that a second thread stops after 300 ms; the time from the
// stop to the end of `wait`.
template <class Fn>
SteadyClock::duration StoppedAfter300Ms(Fn&& wait) {
  FlagWatch watch;
  SteadyClock::time_point stopped_at;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stopped_at = SteadyClock::now();
    watch.stop.store(true);
  });
  {
    ScopedWaitWatch in_force(&watch);
    wait();
  }
  const SteadyClock::time_point ended = SteadyClock::now();
  stopper.join();
  return ended - stopped_at;
}

TEST_F(RecordWaitTwoProcessTest, AnExclusiveOpenElsewhereIsWaitedOnUntilTheWatchStops) {
  test::ChildProcess child([](test::Channel& channel) {
    RecordFile file = Named("c:\\DATA\\A.DTA", 10);
    if (FileOpen(&file, kFileReadWrite, kShareExclusive) != 1) return 1;
    channel.Send('h');
    channel.Receive();  // until the test lets go
    FileClose(&file);
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.channel().Receive(), 'h');
  RecordFile file = Named("c:\\DATA\\A.DTA", 10);
  const auto late =
      StoppedAfter300Ms([&] { EXPECT_EQ(FileOpen(&file, kFileRead, kShareDenyWrite), 0); });
  EXPECT_LT(late, std::chrono::milliseconds(500));
  EXPECT_EQ(file.open_count, 0);
  EXPECT_EQ(child.Wait(), 0);
  // Let go: the next open goes through at once.
  EXPECT_EQ(FileOpen(&file, kFileRead, kShareDenyWrite), 1);
  FileClose(&file);
}

TEST_F(RecordWaitTwoProcessTest, ALockElsewhereIsWaitedOnUntilTheWatchStops) {
  test::ChildProcess child([](test::Channel& channel) {
    RecordFile file = Named("c:\\DATA\\A.DTA", 10);
    if (FileOpen(&file, kFileReadWrite, kShareDenyNone) != 1 || LockRec(&file, 1) != 1) return 1;
    channel.Send('h');
    channel.Receive();
    UnLockRec(&file, 1);
    FileClose(&file);
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.channel().Receive(), 'h');
  RecordFile file = Named("c:\\DATA\\A.DTA", 10);
  ASSERT_EQ(FileOpen(&file, kFileReadWrite, kShareDenyNone), 1);
  // Record 2's region overlaps the lock on record 1 (regions run past 2^32 bytes).
  const auto late = StoppedAfter300Ms([&] { EXPECT_EQ(LockRec(&file, 2), 0); });
  EXPECT_LT(late, std::chrono::milliseconds(500));
  EXPECT_TRUE(file.held_locks.empty());
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(LockRec(&file, 2), 1);
  UnLockRec(&file, 2);
  FileClose(&file);
}

}  // namespace
}  // namespace vl40::develop
