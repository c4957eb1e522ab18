// Share modes: two opens of one file, in one process and in two, admitted or refused
// with 32 as the platform does; exist probes, deletes and truncating creates against
// files held by others.
#include <atomic>
#include <thread>
#include <vector>

#include "files_support.h"

namespace vl40::platform::test {
namespace {

constexpr uint32_t R = kOpenRead;
constexpr uint32_t W = kOpenWrite;
constexpr uint32_t RW = kOpenReadWrite;
constexpr uint32_t kCompat = kShareCompat;
constexpr uint32_t kNone = kShareDenyNone;
constexpr uint32_t kDenyW = kShareDenyWrite;
constexpr uint32_t kDenyR = kShareDenyRead;
constexpr uint32_t kExcl = kShareExclusive;

struct ShareCase {
  uint32_t first;
  uint32_t second;
  uint32_t expected;  // error of the second open while the first is held
};

// The second open is refused when it asks for an access the first denies, or denies an
// access the first has.
const ShareCase kShareCases[] = {
    {R | kNone, R | kNone, 0},
    {R | kNone, W | kNone, 0},
    {RW | kNone, RW | kNone, 0},
    {R | kCompat, RW | kCompat, 0},  // no share value: deny none
    {R | kDenyW, R | kDenyW, 0},
    {R | kNone, R | kDenyW, 0},
    {R | kDenyW, W | kNone, 32},
    {R | kDenyW, RW | kNone, 32},
    {W | kNone, R | kDenyW, 32},
    {RW | kDenyW, R | kNone, 0},
    {RW | kDenyW, R | kDenyW, 32},
    {R | kDenyR, R | kNone, 32},
    {R | kNone, W | kDenyR, 32},
    {W | kDenyR, W | kNone, 0},
    {W | kDenyR, W | kDenyR, 0},
    {W | kNone, W | kDenyR, 0},
    {R | kDenyW, W | kDenyR, 32},
    {W | kDenyR, R | kDenyW, 32},
    {W | kDenyW, R | kDenyR, 0},
    {R | kExcl, R | kNone, 32},
    {W | kExcl, W | kNone, 32},
    {R | kNone, R | kExcl, 32},
    {R | kExcl, R | kExcl, 32},
    // Create (truncate) writes the file.
    {R | kNone, kOpenCreate | kNone, 0},
    {R | kDenyW, kOpenCreate | kNone, 32},
    {R | kNone, kOpenCreate | kExcl, 32},
};

class ShareModeTest : public FilesTest {
 protected:
  void SetUp() override { WriteText("SHARE.DTA", "0123456789"); }
};

TEST_F(ShareModeTest, TwoOpensInOneProcess) {
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << "first 0x" << c.first << " second 0x" << c.second);
    const FileHandle first = MustOpen(Win("SHARE.DTA"), c.first);
    EXPECT_EQ(OpenError(Win("SHARE.DTA"), c.second), c.expected);
    EXPECT_EQ(files().Close(first), 0u);
    // Nothing of the first open stays behind once it is closed.
    EXPECT_EQ(OpenError(Win("SHARE.DTA"), c.second), 0u);
    WriteText("SHARE.DTA", "0123456789");
  }
}

TEST_F(ShareModeTest, OpenInAnotherProcessWhileThisOneHolds) {
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << "first 0x" << c.first << " second 0x" << c.second);
    const FileHandle first = MustOpen(Win("SHARE.DTA"), c.first);
    const int answer =
        InChild([&] { return static_cast<int>(OpenError(Win("SHARE.DTA"), c.second)); });
    EXPECT_EQ(answer, static_cast<int>(c.expected));
    EXPECT_EQ(files().Close(first), 0u);
  }
}

TEST_F(ShareModeTest, OpenHereWhileAnotherProcessHolds) {
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << "first 0x" << c.first << " second 0x" << c.second);
    ChildHolder holder([&] {
      uint32_t error = 0;
      files().Open(Win("SHARE.DTA"), c.first, &error);
      return static_cast<int>(error);
    });
    ASSERT_EQ(holder.result(), 0);
    EXPECT_EQ(OpenError(Win("SHARE.DTA"), c.second), c.expected);
    holder.Release();
    EXPECT_EQ(OpenError(Win("SHARE.DTA"), c.second), 0u);
  }
}

// A process started while this one holds a file does not keep this process's hold.
TEST_F(ShareModeTest, ChildProcessDoesNotKeepInheritedOpens) {
  const FileHandle h = MustOpen(Win("SHARE.DTA"), RW | kExcl);
  ChildHolder child([] { return 0; });
  ASSERT_EQ(child.result(), 0);
  EXPECT_EQ(files().Close(h), 0u);
  EXPECT_EQ(OpenError(Win("SHARE.DTA"), RW | kExcl), 0u);
}

TEST_F(ShareModeTest, ExistProbeFindsFileHeldExclusivelyElsewhere) {
  ChildHolder holder([&] {
    uint32_t error = 0;
    files().Open(Win("SHARE.DTA"), RW | kExcl, &error);
    return static_cast<int>(error);
  });
  ASSERT_EQ(holder.result(), 0);
  EXPECT_EQ(OpenError(Win("SHARE.DTA"), RW | kNone), 32u);
  uint32_t error = 99;
  EXPECT_EQ(files().Open(Win("share.dta"), kOpenExist, &error), kInvalidHandle);
  EXPECT_EQ(error, 0u);
}

TEST_F(ShareModeTest, ExistProbeErrors) {
  const struct {
    std::string path;
    uint32_t expected;
  } cases[] = {
      {Win("SHARE.DTA"), 0},
      {Win("MISSING.DTA"), kErrorFileNotFound},
      {"c:\\Nowhere\\SHARE.DTA", kErrorPathNotFound},
      {"c:\\Company", kErrorAccessDenied},  // a folder is not a file
  };
  for (const auto& c : cases) {
    uint32_t error = 99;
    EXPECT_EQ(files().Open(c.path, kOpenExist, &error), kInvalidHandle) << c.path;
    EXPECT_EQ(error, c.expected) << c.path;
  }
}

TEST_F(ShareModeTest, DeleteRefusedWhileOpenAnywhere) {
  {
    const FileHandle h = MustOpen(Win("SHARE.DTA"), R | kNone);
    EXPECT_EQ(files().DeleteFile(Win("SHARE.DTA")), 32u);
    EXPECT_EQ(OpenError(Win("SHARE.DTA"), kOpenDelete), 32u);
    EXPECT_TRUE(OnDisk("SHARE.DTA"));
    files().Close(h);
  }
  {
    ChildHolder holder([&] {
      uint32_t error = 0;
      files().Open(Win("SHARE.DTA"), R | kNone, &error);
      return static_cast<int>(error);
    });
    ASSERT_EQ(holder.result(), 0);
    EXPECT_EQ(files().DeleteFile(Win("SHARE.DTA")), 32u);
    EXPECT_TRUE(OnDisk("SHARE.DTA"));
  }
  uint32_t error = 99;
  EXPECT_EQ(files().Open(Win("share.DTA"), kOpenDelete, &error), kInvalidHandle);
  EXPECT_EQ(error, 0u);
  EXPECT_FALSE(OnDisk("SHARE.DTA"));
  EXPECT_EQ(files().DeleteFile(Win("SHARE.DTA")), kErrorFileNotFound);
  EXPECT_EQ(files().DeleteFile("c:\\Nowhere\\SHARE.DTA"), kErrorPathNotFound);
}

TEST_F(ShareModeTest, CreateDoesNotTruncateFileHeldWithDenyWrite) {
  {
    const FileHandle h = MustOpen(Win("SHARE.DTA"), R | kDenyW);
    EXPECT_EQ(OpenError(Win("SHARE.DTA"), kOpenCreate | kNone), 32u);
    EXPECT_EQ(ReadText("SHARE.DTA"), "0123456789");
    files().Close(h);
  }
  {
    ChildHolder holder([&] {
      uint32_t error = 0;
      files().Open(Win("SHARE.DTA"), R | kDenyW, &error);
      return static_cast<int>(error);
    });
    ASSERT_EQ(holder.result(), 0);
    EXPECT_EQ(OpenError(Win("SHARE.DTA"), kOpenCreate | kNone), 32u);
    EXPECT_EQ(ReadText("SHARE.DTA"), "0123456789");
  }
  const FileHandle h = MustOpen(Win("SHARE.DTA"), kOpenCreate | kExcl);
  uint64_t size = 99;
  EXPECT_EQ(files().Size(h, &size), 0u);
  EXPECT_EQ(size, 0u);
  files().Close(h);
}

TEST_F(ShareModeTest, CreateMakesNewFileAndReadsWhatItWrote) {
  const FileHandle h = MustOpen(Win("New.DTA"), kOpenCreate | kExcl);
  size_t done = 0;
  EXPECT_EQ(files().Write(h, "abc", 3, &done), 0u);
  char back[3] = {};
  EXPECT_EQ(files().ReadAt(h, back, 3, 0, &done), 0u);
  EXPECT_EQ(std::string(back, 3), "abc");
  files().Close(h);
  EXPECT_EQ(ReadText("New.DTA"), "abc");
}

TEST_F(ShareModeTest, OpenErrors) {
  const struct {
    std::string path;
    uint32_t flags;
    uint32_t expected;
  } cases[] = {
      {Win("MISSING.DTA"), R | kNone, kErrorFileNotFound},
      {"c:\\Nowhere\\SHARE.DTA", R | kNone, kErrorPathNotFound},
      {"c:\\Nowhere\\SHARE.DTA", kOpenCreate | kNone, kErrorPathNotFound},
      {"c:\\Company", R | kNone, kErrorAccessDenied},
      {Win("SHARE.DTA"), 0x3 | kNone, kErrorInvalidParameter},
      {Win("SHARE.DTA"), R | 0x50, kErrorInvalidParameter},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenError(c.path, c.flags), c.expected) << c.path;
}

// Threads racing for an exclusive open: never two holders at once.
TEST_F(ShareModeTest, ExclusiveOpenRacesInOneProcess) {
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        uint32_t error = 0;
        const FileHandle h = files().Open(Win("SHARE.DTA"), RW | kExcl, &error);
        if (h == kInvalidHandle) {
          if (error != 32) overlaps += 1000;  // any other error is a failure too
          continue;
        }
        if (++holders > 1) ++overlaps;
        ++admitted;
        char byte = 0;
        size_t done = 0;
        files().ReadAt(h, &byte, 1, 0, &done);  // stay inside a little while
        --holders;
        files().Close(h);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(admitted.load(), 0);
}

// Two processes racing for an exclusive open; a holder marks the file while it is in,
// and finding the mark means another holder was admitted at the same time.
TEST_F(ShareModeTest, ExclusiveOpenRacesBetweenProcesses) {
  WriteText("RACE.DTA", std::string(1, '\0'));
  // Each side runs until it has been in 150 times; once the other side is done it gets
  // in every time, so a side that never got its turn cannot stall the test.
  auto racer = [&] {
    int admitted = 0;
    for (int tries = 0; admitted < 150; ++tries) {
      if (tries > 1000000) return 3;
      uint32_t error = 0;
      const FileHandle h = files().Open(Win("RACE.DTA"), RW | kExcl, &error);
      if (h == kInvalidHandle) {
        if (error != 32) return 2;
        continue;
      }
      char mark = 0;
      size_t done = 0;
      files().ReadAt(h, &mark, 1, 0, &done);
      if (mark != 0) return 1;
      files().WriteAt(h, "x", 1, 0, &done);
      files().WriteAt(h, "\0", 1, 0, &done);
      files().Close(h);
      ++admitted;
    }
    return 0;
  };
  ChildProcess other(racer);
  const int here = racer();
  EXPECT_EQ(here, 0);
  EXPECT_EQ(other.Wait(), 0);
}

// ---- Suspended opens -------------------------------------------------------------------

// Suspended, an open is closed to everybody else; resuming admits it again as a new
// open would be, or refuses while another open conflicts.
TEST_F(ShareModeTest, SuspendedOpenLetsOthersInAndResumesWhenTheyAreGone) {
  const FileHandle h = MustOpen(Win("SHARE.DTA"), R | kDenyW);
  ASSERT_EQ(files().Lock(h, 0, 4), 0u);
  ASSERT_EQ(files().Suspend(h), 0u);
  char byte = 0;
  size_t done = 0;
  EXPECT_EQ(files().ReadAt(h, &byte, 1, 0, &done), kErrorInvalidHandle);
  {
    ChildHolder writer([&] {
      uint32_t error = 0;
      const FileHandle w = files().Open(Win("SHARE.DTA"), RW | kNone, &error);
      if (w == kInvalidHandle) return static_cast<int>(error);
      // The record lock went with the suspension too.
      if (const uint32_t locked = files().Lock(w, 0, 4); locked != 0) return 100 + static_cast<int>(locked);
      size_t written = 0;
      return static_cast<int>(files().WriteAt(w, "ABCDEFGHIJKL", 12, 0, &written));
    });
    ASSERT_EQ(writer.result(), 0);
    FileStamp stamp;
    EXPECT_EQ(files().Resume(h, &stamp), kErrorSharingViolation);
    writer.Release();
  }
  FileStamp stamp;
  ASSERT_EQ(files().Resume(h, &stamp), 0u);
  EXPECT_EQ(stamp.size, 12u);
  char text[12] = {};
  ASSERT_EQ(files().ReadAt(h, text, sizeof text, 0, &done), 0u);
  EXPECT_EQ(std::string(text, done), "ABCDEFGHIJKL");
  // Admitted again, it denies writes as before.
  EXPECT_EQ(InChild([&] { return static_cast<int>(OpenError(Win("SHARE.DTA"), RW | kNone)); }),
            static_cast<int>(kErrorSharingViolation));
  EXPECT_EQ(files().Close(h), 0u);
}

TEST_F(ShareModeTest, ResumeRefusesAFileReplacedOrDeletedMeanwhile) {
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replaced" : "deleted");
    WriteText("SHARE.DTA", "0123456789");
    const FileHandle h = MustOpen(Win("SHARE.DTA"), R | kDenyW);
    ASSERT_EQ(files().Suspend(h), 0u);
    if (replace) {
      WriteText("OTHER.DTA", "replacement");
      ASSERT_EQ(rename(Native("OTHER.DTA").c_str(), Native("SHARE.DTA").c_str()), 0);
    } else {
      ASSERT_EQ(files().DeleteFile(Win("SHARE.DTA")), 0u);  // nobody holds it now
    }
    FileStamp stamp;
    EXPECT_EQ(files().StampByName(h, &stamp), kErrorFileNotFound);
    EXPECT_EQ(files().Resume(h, &stamp), kErrorFileNotFound);
    EXPECT_EQ(files().Close(h), 0u);
  }
}
}  // namespace
}  // namespace vl40::platform::test
