// Input and output through handles, and the path operations: move, copy, folders,
// temporary names; errno translation.
#include <cerrno>
#include <regex>
#include <set>

#include "files_support.h"

namespace vl40::platform::test {
namespace {

class FileIoTest : public FilesTest {
 protected:
  // Each test starts from DATA.DTA holding the ten bytes "0123456789", so every offset and size
  // below counts from that content.
  void SetUp() override { WriteText("DATA.DTA", "0123456789"); }
};

// For each open mode, all three read-side calls must return the read column and all write-side
// calls, SetSize included, the write column; 0 means the call is allowed.
TEST_F(FileIoTest, AccessOfTheHandleIsEnforced) {
  const struct {
    uint32_t flags;
    uint32_t read;
    uint32_t write;
  } cases[] = {
      {kOpenRead | kShareDenyNone, 0, kErrorAccessDenied},
      {kOpenWrite | kShareDenyNone, kErrorAccessDenied, 0},
      {kOpenReadWrite | kShareDenyNone, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const FileHandle h = MustOpen(Win("DATA.DTA"), c.flags);
    char buffer[4] = {};
    size_t done = 99;
    EXPECT_EQ(files().Read(h, buffer, 2, &done), c.read);
    EXPECT_EQ(files().ReadAt(h, buffer, 2, 0, &done), c.read);
    EXPECT_EQ(files().Write(h, "ab", 2, &done), c.write);
    EXPECT_EQ(files().WriteAt(h, "ab", 2, 8, &done), c.write);
    // SetSize to 10 keeps the length the file already has, so an allowed call does not change the
    // size that the final check reads.
    EXPECT_EQ(files().SetSize(h, 10), c.write);
    files().Close(h);
  }
  // No write that succeeds reaches past byte 9 (WriteAt at offset 8 covers bytes 8 and 9), so
  // every mode leaves the file at ten bytes.
  EXPECT_EQ(ReadText("DATA.DTA").size(), 10u);
}

TEST_F(FileIoTest, PositionsAndShortReads) {
  const FileHandle h = MustOpen(Win("DATA.DTA"), kOpenReadWrite | kShareExclusive);
  char buffer[8] = {};
  size_t done = 0;
  // Three bytes from offset 4 of "0123456789" are "456", and the position ends at 7.
  ASSERT_EQ(files().ReadAt(h, buffer, 3, 4, &done), 0u);
  EXPECT_EQ(std::string(buffer, done), "456");
  // The positioned read leaves the position after the bytes it moved.
  ASSERT_EQ(files().Read(h, buffer, 2, &done), 0u);
  EXPECT_EQ(std::string(buffer, done), "78");
  // At position 9 only one byte is left, so a request for 8 returns "9" with done = 1 and error 0.
  ASSERT_EQ(files().Read(h, buffer, 8, &done), 0u);  // end of file: short, not an error
  EXPECT_EQ(std::string(buffer, done), "9");
  // At the end of the file a read still succeeds, with nothing moved.
  ASSERT_EQ(files().Read(h, buffer, 8, &done), 0u);
  EXPECT_EQ(done, 0u);

  uint64_t position = 0;
  // From the end of a 10-byte file, -3 gives position 7, and +1 from there gives 8.
  EXPECT_EQ(files().Seek(h, -3, SeekFrom::kEnd, &position), 0u);
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(files().Seek(h, 1, SeekFrom::kCurrent, &position), 0u);
  EXPECT_EQ(position, 8u);
  // 8 - 20 would be negative, so the seek is refused; the position stays 8, which is where the
  // next write lands.
  EXPECT_EQ(files().Seek(h, -20, SeekFrom::kCurrent, &position), kErrorNegativeSeek);
  // "XYZ" at 8 overwrites bytes 8 and 9 and adds byte 10, growing the file from 10 to 11 bytes.
  ASSERT_EQ(files().Write(h, "XYZ", 3, &done), 0u);  // writing past the end appends
  EXPECT_EQ(done, 3u);
  ASSERT_EQ(files().WriteAt(h, "AB", 2, 0, &done), 0u);
  // WriteAt at 0 left the position at 2, so "C" replaces '2', making "ABC34567XYZ"; truncating
  // that to 4 keeps "ABC3".
  ASSERT_EQ(files().Write(h, "C", 1, &done), 0u);
  uint64_t size = 0;
  ASSERT_EQ(files().Size(h, &size), 0u);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(files().Flush(h), 0u);
  ASSERT_EQ(files().SetSize(h, 4), 0u);
  ASSERT_EQ(files().Size(h, &size), 0u);
  EXPECT_EQ(size, 4u);
  files().Close(h);
  EXPECT_EQ(ReadText("DATA.DTA"), "ABC3");
}

TEST_F(FileIoTest, ClosedAndUnknownHandles) {
  const FileHandle h = MustOpen(Win("DATA.DTA"), kOpenReadWrite | kShareDenyNone);
  files().Close(h);
  char buffer[2];
  size_t done = 0;
  uint64_t value = 0;
  // The handle just closed, the invalid value, 0 and a number never handed out must all give
  // kErrorInvalidHandle, including a second Close of h.
  for (const FileHandle bad : {h, kInvalidHandle, FileHandle{0}, FileHandle{12345}}) {
    EXPECT_EQ(files().Read(bad, buffer, 1, &done), kErrorInvalidHandle);
    EXPECT_EQ(files().Write(bad, "x", 1, &done), kErrorInvalidHandle);
    EXPECT_EQ(files().Size(bad, &value), kErrorInvalidHandle);
    EXPECT_EQ(files().Unlock(bad, 0, 1), kErrorInvalidHandle);
    EXPECT_EQ(files().Close(bad), kErrorInvalidHandle);
  }
}

// Handles are small numbers, and a freed number is given again.
TEST_F(FileIoTest, HandlesAreSmallAndReused) {
  const FileHandle a = MustOpen(Win("DATA.DTA"), kOpenRead | kShareDenyNone);
  const FileHandle b = MustOpen(Win("DATA.DTA"), kOpenRead | kShareDenyNone);
  EXPECT_GT(a, 0);
  EXPECT_LT(a, 1000);
  EXPECT_NE(a, b);
  files().Close(a);
  const FileHandle c = MustOpen(Win("DATA.DTA"), kOpenRead | kShareDenyNone);
  // b is still open, so the number handed out again is the one a gave up.
  EXPECT_EQ(c, a);
  files().Close(b);
  files().Close(c);
}

class PathOpsTest : public FilesTest {};

TEST_F(PathOpsTest, MoveFile) {
  WriteText("A.DTA", "a");
  WriteText("B.DTA", "b");
  // The source is named in lower case and still found; an existing target is refused rather than
  // replaced.
  EXPECT_EQ(files().MoveFile(Win("a.dta"), Win("B.DTA")), kErrorAlreadyExists);
  // A missing destination folder gives kErrorPathNotFound, while a missing source file gives
  // kErrorFileNotFound.
  EXPECT_EQ(files().MoveFile(Win("a.dta"), "c:\\Nowhere\\A.DTA"), kErrorPathNotFound);
  EXPECT_EQ(files().MoveFile(Win("missing.dta"), Win("C.DTA")), kErrorFileNotFound);
  {
    const FileHandle h = MustOpen(Win("A.DTA"), kOpenRead | kShareDenyNone);
    // Any open handle on the source blocks the move, even one that denies nobody.
    EXPECT_EQ(files().MoveFile(Win("A.DTA"), Win("C.DTA")), kErrorSharingViolation);
    files().Close(h);
  }
  EXPECT_EQ(files().MoveFile(Win("a.dta"), Win("C.DTA")), 0u);
  EXPECT_FALSE(OnDisk("A.DTA"));
  EXPECT_EQ(ReadText("C.DTA"), "a");
  // Only the case changes: the file takes the new spelling.
  EXPECT_EQ(files().MoveFile(Win("C.DTA"), Win("c.dta")), 0u);
  EXPECT_TRUE(OnDisk("c.dta"));
  EXPECT_FALSE(OnDisk("C.DTA"));
  // Folders move too.
  ASSERT_EQ(files().CreateDirectory(Win("Old")), 0u);
  // "OLD" resolves to the folder created as "Old", and "new" then finds the moved folder.
  EXPECT_EQ(files().MoveFile(Win("OLD"), Win("New")), 0u);
  EXPECT_TRUE(files().DirectoryExists(Win("new")));
}

TEST_F(PathOpsTest, CopyFile) {
  WriteText("SRC.DTA", std::string(3 << 20, 's'));  // more than one buffer
  WriteText("DST.DTA", "old");
  // With the third argument true, an existing destination is refused with kErrorFileExists and
  // keeps its content; with false it is overwritten.
  EXPECT_EQ(files().CopyFile(Win("src.dta"), Win("DST.DTA"), true), kErrorFileExists);
  EXPECT_EQ(ReadText("DST.DTA"), "old");
  EXPECT_EQ(files().CopyFile(Win("src.dta"), Win("dst.dta"), false), 0u);
  EXPECT_EQ(ReadText("DST.DTA"), ReadText("SRC.DTA"));
  EXPECT_EQ(files().CopyFile(Win("src.dta"), Win("NEW.DTA"), true), 0u);
  EXPECT_EQ(ReadText("NEW.DTA").size(), size_t{3} << 20);
  EXPECT_EQ(files().CopyFile(Win("missing.dta"), Win("X.DTA"), false), kErrorFileNotFound);
  // A copy onto its own source is refused, not a truncated source.
  EXPECT_EQ(files().CopyFile(Win("SRC.DTA"), Win("src.dta"), false), kErrorSharingViolation);
  EXPECT_EQ(ReadText("SRC.DTA").size(), size_t{3} << 20);
  {
    // With the source held exclusively, it cannot be opened for reading, so the copy is refused.
    const FileHandle h = MustOpen(Win("SRC.DTA"), kOpenReadWrite | kShareExclusive);
    EXPECT_EQ(files().CopyFile(Win("SRC.DTA"), Win("Y.DTA"), false), kErrorSharingViolation);
    files().Close(h);
  }
  {
    // A destination open anywhere, even with deny none, cannot be overwritten.
    const FileHandle h = MustOpen(Win("DST.DTA"), kOpenRead | kShareDenyNone);
    EXPECT_EQ(files().CopyFile(Win("SRC.DTA"), Win("DST.DTA"), false), kErrorSharingViolation);
    files().Close(h);
  }
}

TEST_F(PathOpsTest, Folders) {
  EXPECT_EQ(files().CreateDirectory(Win("Reports")), 0u);
  // "REPORTS" matches the folder created as "Reports", and a missing parent gives
  // kErrorPathNotFound.
  EXPECT_EQ(files().CreateDirectory(Win("REPORTS")), kErrorAlreadyExists);
  EXPECT_EQ(files().CreateDirectory(Win("Missing\\Sub")), kErrorPathNotFound);
  EXPECT_TRUE(files().DirectoryExists(Win("reports")));
  // FileExists and DirectoryExists each answer true only for their own kind of entry.
  EXPECT_FALSE(files().FileExists(Win("reports")));
  WriteText("Reports/R1.RPT", "r");
  EXPECT_TRUE(files().FileExists(Win("REPORTS\\r1.rpt")));
  EXPECT_FALSE(files().DirectoryExists(Win("REPORTS\\r1.rpt")));
  // Each mismatch has its own code: a non-empty folder gives kErrorDirNotEmpty, RemoveDirectory on
  // a file gives kErrorDirectory, and DeleteFile on a folder gives kErrorAccessDenied.
  EXPECT_EQ(files().RemoveDirectory(Win("reports")), kErrorDirNotEmpty);
  EXPECT_EQ(files().RemoveDirectory(Win("reports\\R1.RPT")), kErrorDirectory);
  EXPECT_EQ(files().DeleteFile(Win("reports")), kErrorAccessDenied);
  EXPECT_EQ(files().DeleteFile(Win("reports\\r1.rpt")), 0u);
  EXPECT_EQ(files().RemoveDirectory(Win("reports")), 0u);
  // Removing a folder that is already gone reports kErrorFileNotFound, because its parent still
  // exists.
  EXPECT_EQ(files().RemoveDirectory(Win("reports")), kErrorFileNotFound);
  EXPECT_FALSE(files().DirectoryExists(Win("reports")));
}

TEST_F(PathOpsTest, TempFileNamesHaveTheirShapeAndAreCreated) {
  std::set<std::string> names;
  // The prefix is cut to its first three characters ("VFXODBC" becomes "VFX"), followed by four
  // upper-case hex digits and ".TMP".
  const std::regex shape(R"(c:\\Company\\VFX[0-9A-F]{4}\.TMP)");
  for (int i = 0; i < 300; ++i) {
    std::string path;
    ASSERT_EQ(files().TempFileName("c:\\Company", "VFXODBC", &path), 0u);
    EXPECT_TRUE(std::regex_match(path, shape)) << path;
    // Each name is created as a file before it is returned; 300 distinct names in the set show
    // that none was handed out twice.
    EXPECT_TRUE(files().FileExists(path)) << path;
    names.insert(path);
  }
  EXPECT_EQ(names.size(), 300u);
  std::string path;
  // A native folder ending in '/' gets the name appended directly, and the two-letter prefix "ab"
  // is kept whole.
  ASSERT_EQ(files().TempFileName(Native("") + "/", "ab", &path), 0u);
  EXPECT_TRUE(std::regex_match(path, std::regex(".*/ab[0-9A-F]{4}\\.TMP"))) << path;
  EXPECT_EQ(files().TempFileName("c:\\Nowhere", "VFX", &path), kErrorPathNotFound);
}

// Two processes taking names in one folder at the same time never get the same one:
// every name taken is a distinct file.
TEST_F(PathOpsTest, TempFileNamesUniqueAcrossProcesses) {
  ASSERT_EQ(files().CreateDirectory(Win("Tmp")), 0u);
  // Each side takes 400 names; if a name were handed out twice, fewer than 800 files would exist
  // afterwards.
  auto take = [&] {
    for (int i = 0; i < 400; ++i) {
      std::string path;
      if (files().TempFileName(Win("Tmp"), "VFX", &path) != 0) return 1;
    }
    return 0;
  };
  ChildProcess other(take);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_EQ(files().FindFiles(Win("Tmp\\VFX*.TMP")).size(), 800u);
}

// Several errno values fold onto one code: EACCES, EPERM and EROFS all give 5, ENOSPC and EDQUOT
// both give 112, and 0 stays 0.
TEST(WinErrorTest, ErrnoTranslation) {
  const struct {
    int err;
    uint32_t expected;
  } cases[] = {
      {0, 0},           {ENOENT, 2},         {ENOTDIR, 3}, {EMFILE, 4},   {EACCES, 5},
      {EPERM, 5},       {EROFS, 5},          {EBADF, 6},   {ENOMEM, 8},   {EBUSY, 32},
      {EAGAIN, 33},     {EEXIST, 80},        {EINVAL, 87}, {ENOSPC, 112}, {EDQUOT, 112},
      {ENOTEMPTY, 145}, {ENAMETOOLONG, 206}, {EPROTO, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(WinErrorFromErrno(c.err), c.expected) << c.err;
}

}  // namespace
}  // namespace vl40::platform::test
