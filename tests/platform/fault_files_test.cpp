// The fault-injecting file layer: arranged failures happen, exactly as many as arranged,
// without reaching the wrapped layer, and the counts show every call.
#include "platform/fault_files.h"

#include "files_support.h"

namespace vl40::platform::test {
namespace {

// faults_ wraps the real file layer. BUSY.DTA holds ten distinct digits, so the read and write
// tests can see which offsets a call touched.
class FaultFilesTest : public FilesTest {
 protected:
  void SetUp() override {
    WriteText("BUSY.DTA", "0123456789");
    WriteText("OTHER.DTA", "x");
  }
  FaultFiles faults_{SystemFiles()};
};

TEST_F(FaultFilesTest, OpensOfOnePathFailAsArranged) {
  // Exactly two opens of BUSY.DTA are refused. Opens of other files neither use up nor trigger
  // them, and the third open of BUSY.DTA succeeds and sets error to 0. The counts include the
  // refused opens: 4 opens, of which 2 were refused.
  faults_.FailOpens(kErrorSharingViolation, 2, Win("BUSY.DTA"));
  uint32_t error = 0;
  // Any spelling of the same file is the same file.
  EXPECT_EQ(faults_.Open("C:\\company\\busy.dta", kOpenRead, &error), kInvalidHandle);
  EXPECT_EQ(error, 32u);
  // Other files are not touched.
  const FileHandle other = faults_.Open(Win("OTHER.DTA"), kOpenRead, &error);
  EXPECT_NE(other, kInvalidHandle);
  faults_.Close(other);
  EXPECT_EQ(faults_.Open(Win("BUSY.DTA"), kOpenExist, &error), kInvalidHandle);
  EXPECT_EQ(error, 32u);
  const FileHandle h = faults_.Open(Win("BUSY.DTA"), kOpenReadWrite | kShareExclusive, &error);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(error, 0u);
  faults_.Close(h);
  const FaultFiles::Counts counts = faults_.counts();
  EXPECT_EQ(counts.opens, 4);
  EXPECT_EQ(counts.opens_refused, 2);
  EXPECT_EQ(counts.closes, 2);
}

TEST_F(FaultFilesTest, RefusedOpenTakesNothing) {
  // With no path given, the failure applies to any file. The file is still on disk, so the refused
  // delete-open never reached the wrapped layer.
  faults_.FailOpens(kErrorAccessDenied, 1);  // any path
  uint32_t error = 0;
  EXPECT_EQ(faults_.Open(Win("BUSY.DTA"), kOpenDelete, &error), kInvalidHandle);
  EXPECT_EQ(error, 5u);
  EXPECT_TRUE(OnDisk("BUSY.DTA"));  // the delete never reached the disk
}

TEST_F(FaultFilesTest, OpenFailuresWithoutEndUntilCleared) {
  // kAlways never runs out: every open fails until ClearFaults. The refusal count survives the
  // clearing.
  faults_.FailOpens(kErrorLockViolation, FaultFiles::kAlways);
  uint32_t error = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(faults_.Open(Win("OTHER.DTA"), kOpenRead, &error), kInvalidHandle);
    EXPECT_EQ(error, 33u);
  }
  faults_.ClearFaults();
  const FileHandle h = faults_.Open(Win("OTHER.DTA"), kOpenRead, &error);
  EXPECT_NE(h, kInvalidHandle);
  faults_.Close(h);
  EXPECT_EQ(faults_.counts().opens_refused, 5);
}

TEST_F(FaultFilesTest, RefusedLocksLockNothing) {
  uint32_t error = 0;
  const FileHandle a = faults_.Open(Win("BUSY.DTA"), kOpenReadWrite | kShareDenyNone, &error);
  // b is opened directly on SystemFiles, so no faults apply to it. Locking through b probes
  // whether a's range was really locked: free after a refusal, taken after the third lock
  // succeeds.
  const FileHandle b = SystemFiles().Open(Win("BUSY.DTA"), kOpenReadWrite | kShareDenyNone, &error);
  faults_.FailLocks(2);
  EXPECT_EQ(faults_.Lock(a, 0, 100), 33u);
  EXPECT_EQ(SystemFiles().Lock(b, 0, 1), 0u);  // the refused lock was never taken
  SystemFiles().Unlock(b, 0, 1);
  EXPECT_EQ(faults_.Lock(a, 0, 100), 33u);
  EXPECT_EQ(faults_.Lock(a, 0, 100), 0u);
  EXPECT_EQ(SystemFiles().Lock(b, 0, 1), 33u);
  EXPECT_EQ(faults_.Unlock(a, 0, 100), 0u);
  const FaultFiles::Counts counts = faults_.counts();
  EXPECT_EQ(counts.locks, 3);
  EXPECT_EQ(counts.locks_refused, 2);
  EXPECT_EQ(counts.unlocks, 1);
  faults_.Close(a);
  SystemFiles().Close(b);
}

TEST_F(FaultFilesTest, WritesFailAfterSuccessfulOnes) {
  // The first two writes succeed, whether Write or WriteAt, then one fails with done set to 0, and
  // later writes succeed again. The result shows B at offset 1 and D at offset 2, and the failed C
  // left no byte.
  faults_.FailWritesAfter(2, kErrorDiskFull, 1);
  uint32_t error = 0;
  const FileHandle h = faults_.Open(Win("BUSY.DTA"), kOpenReadWrite | kShareExclusive, &error);
  size_t done = 99;
  EXPECT_EQ(faults_.Write(h, "A", 1, &done), 0u);
  EXPECT_EQ(faults_.WriteAt(h, "B", 1, 1, &done), 0u);
  EXPECT_EQ(faults_.Write(h, "C", 1, &done), kErrorDiskFull);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(faults_.Write(h, "D", 1, &done), 0u);  // one failure only
  faults_.Close(h);
  EXPECT_EQ(ReadText("BUSY.DTA"), "ABD3456789");
  const FaultFiles::Counts counts = faults_.counts();
  EXPECT_EQ(counts.writes, 4);
  EXPECT_EQ(counts.writes_failed, 1);
}

TEST_F(FaultFilesTest, ReadsFailAfterSuccessfulOnesUntilCleared) {
  // After one good read, every read fails until cleared. The next Read returns "23", so the failed
  // ReadAt calls did not move the position. The counts show 5 reads, 3 of them failed, and
  // ResetCounts zeroes them.
  faults_.FailReadsAfter(1, kErrorReadFault, FaultFiles::kAlways);
  uint32_t error = 0;
  const FileHandle h = faults_.Open(Win("BUSY.DTA"), kOpenRead | kShareDenyNone, &error);
  char buffer[4] = {};
  size_t done = 0;
  EXPECT_EQ(faults_.Read(h, buffer, 2, &done), 0u);
  EXPECT_EQ(std::string(buffer, done), "01");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(faults_.ReadAt(h, buffer, 2, 4, &done), kErrorReadFault);
    EXPECT_EQ(done, 0u);
  }
  faults_.ClearFaults();
  EXPECT_EQ(faults_.Read(h, buffer, 2, &done), 0u);
  EXPECT_EQ(std::string(buffer, done), "23");  // failed reads did not move the position
  faults_.Close(h);
  EXPECT_EQ(faults_.counts().reads, 5);
  EXPECT_EQ(faults_.counts().reads_failed, 3);
  faults_.ResetCounts();
  EXPECT_EQ(faults_.counts().reads, 0);
}

TEST_F(FaultFilesTest, PutInForceForTheProcess) {
  {
    // ScopedFiles makes faults_ the process-wide Files() for its scope and restores SystemFiles()
    // when it ends. An arranged open failure does not affect FileExists.
    ScopedFiles in_force(&faults_);
    EXPECT_EQ(&Files(), &faults_);
    faults_.FailOpens(kErrorSharingViolation, 1, Win("BUSY.DTA"));
    uint32_t error = 0;
    EXPECT_EQ(Files().Open(Win("BUSY.DTA"), kOpenRead, &error), kInvalidHandle);
    EXPECT_EQ(error, 32u);
    EXPECT_TRUE(Files().FileExists(Win("busy.dta")));
  }
  EXPECT_EQ(&Files(), &SystemFiles());
}

}  // namespace
}  // namespace vl40::platform::test
