// Byte-range record locks: conflicts between two handles of one process and between two
// processes, overlaps through one handle refused, exact unlocks, 64-bit regions.
#include "files_support.h"

namespace vl40::platform::test {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

struct Region {
  uint64_t start;
  uint64_t length;
};

// The region the record files agree on for record n of length L: each 32-bit value is
// split into 16-bit halves, so regions are longer than 4 GiB and reach about 2^49.
Region RecordRegion(uint64_t n, uint64_t record_length) {
  const uint64_t o = (n - 1) * record_length;
  return {(o % 65536) + (o / 65536) * (uint64_t{1} << 32),
          (record_length % 65536) * ((uint64_t{1} << 32) + 1)};
}
constexpr Region kWholeFile{0, 65535 * ((uint64_t{1} << 32) + 1)};

struct LockCase {
  const char* what;
  Region first;
  Region second;
  uint32_t expected;  // error of the second lock while the first is held
};

const LockCase kLockCases[] = {
    {"same region", {100, 10}, {100, 10}, 33},
    {"one byte in common", {5 * kGiB, 100}, {5 * kGiB + 99, 10}, 33},
    {"adjacent above 4 GiB", {5 * kGiB, 100}, {5 * kGiB + 100, 100}, 0},
    {"4 GiB apart (not folded onto 32 bits)", {0, 4096}, {4 * kGiB, 4096}, 0},
    {"record regions of one file overlap", RecordRegion(2, 300), RecordRegion(3, 300), 33},
    {"record region above 4 GiB", RecordRegion(70000, 300), RecordRegion(70000, 300), 33},
    {"whole file against a record", kWholeFile, RecordRegion(1000, 4000), 33},
    {"whole file, then past its end", kWholeFile, {kWholeFile.length, 1}, 0},
    {"regions near 2^49", {uint64_t{1} << 48, uint64_t{1} << 48}, {(uint64_t{1} << 49) - 1, 1}, 33},
    {"just past a 2^48 region", {uint64_t{1} << 48, uint64_t{1} << 48}, {uint64_t{1} << 49, 5}, 0},
};

class LockTest : public FilesTest {
 protected:
  void SetUp() override { WriteText("LOCK.DTA", std::string(600, 'r')); }
  FileHandle OpenShared() { return MustOpen(Win("LOCK.DTA"), kOpenReadWrite | kShareDenyNone); }
};

TEST_F(LockTest, TwoHandlesInOneProcess) {
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.what);
    const FileHandle a = OpenShared();
    const FileHandle b = OpenShared();
    ASSERT_EQ(files().Lock(a, c.first.start, c.first.length), 0u);
    const uint32_t second = files().Lock(b, c.second.start, c.second.length);
    EXPECT_EQ(second, c.expected);
    if (second == 0) {
      EXPECT_EQ(files().Unlock(b, c.second.start, c.second.length), 0u);
    }
    EXPECT_EQ(files().Unlock(a, c.first.start, c.first.length), 0u);
    EXPECT_EQ(files().Lock(b, c.second.start, c.second.length), 0u);
    files().Close(a);
    files().Close(b);
  }
}

TEST_F(LockTest, TwoProcesses) {
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.what);
    const FileHandle a = OpenShared();
    ASSERT_EQ(files().Lock(a, c.first.start, c.first.length), 0u);
    auto lock_in_child = [&] {
      uint32_t error = 0;
      const FileHandle h = files().Open(Win("LOCK.DTA"), kOpenReadWrite | kShareDenyNone, &error);
      if (h == kInvalidHandle) return 100 + static_cast<int>(error);
      return static_cast<int>(files().Lock(h, c.second.start, c.second.length));
    };
    EXPECT_EQ(InChild(lock_in_child), static_cast<int>(c.expected));
    files().Close(a);  // closing drops the lock
    EXPECT_EQ(InChild(lock_in_child), 0);
  }
}

TEST_F(LockTest, LockHeldByAnotherProcessRefusedUntilItEnds) {
  const Region record = RecordRegion(70000, 300);
  ChildHolder holder([&] {
    uint32_t error = 0;
    const FileHandle h = files().Open(Win("LOCK.DTA"), kOpenRead | kShareDenyNone, &error);
    if (h == kInvalidHandle) return 100 + static_cast<int>(error);
    return static_cast<int>(files().Lock(h, record.start, record.length));
  });
  ASSERT_EQ(holder.result(), 0);
  const FileHandle h = OpenShared();
  EXPECT_EQ(files().Lock(h, record.start + record.length - 1, 1), 33u);
  EXPECT_EQ(files().Lock(h, record.start + record.length, 1), 0u);
  holder.Release();
  EXPECT_EQ(files().Lock(h, record.start, record.length), 0u);
  files().Close(h);
}

// The kernel would merge two overlapping locks of one open file; the platform refuses the
// second one, and each lock stays separately releasable.
TEST_F(LockTest, OverlapThroughSameHandleRefused) {
  const FileHandle a = OpenShared();
  const FileHandle b = OpenShared();
  ASSERT_EQ(files().Lock(a, 100, 10), 0u);
  EXPECT_EQ(files().Lock(a, 105, 10), 33u);
  EXPECT_EQ(files().Lock(a, 100, 10), 33u);
  EXPECT_EQ(files().Lock(a, 110, 10), 0u);  // adjacent is no overlap
  EXPECT_EQ(files().Unlock(a, 100, 10), 0u);
  EXPECT_EQ(files().Lock(b, 119, 1), 33u);  // [110, 120) still held
  EXPECT_EQ(files().Lock(b, 100, 10), 0u);
  files().Close(a);
  files().Close(b);
}

TEST_F(LockTest, UnlockMustMatchExactly) {
  const FileHandle a = OpenShared();
  const FileHandle b = OpenShared();
  ASSERT_EQ(files().Lock(a, 5 * kGiB, 100), 0u);
  const Region wrong[] = {{5 * kGiB, 50}, {5 * kGiB + 1, 100}, {5 * kGiB, 101}, {100, 100}};
  for (const Region& r : wrong) EXPECT_EQ(files().Unlock(a, r.start, r.length), 158u);
  EXPECT_EQ(files().Unlock(b, 5 * kGiB, 100), 158u);  // another handle's lock
  EXPECT_EQ(files().Lock(b, 5 * kGiB + 50, 1), 33u);  // the failed unlocks released nothing
  EXPECT_EQ(files().Unlock(a, 5 * kGiB, 100), 0u);
  EXPECT_EQ(files().Unlock(a, 5 * kGiB, 100), 158u);
  EXPECT_EQ(files().Lock(b, 5 * kGiB + 50, 1), 0u);
  files().Close(a);
  files().Close(b);
}

TEST_F(LockTest, CloseReleasesLocksAndMarkers) {
  const FileHandle a = MustOpen(Win("LOCK.DTA"), kOpenReadWrite | kShareExclusive);
  ASSERT_EQ(files().Lock(a, 0, kWholeFile.length), 0u);
  EXPECT_EQ(files().Close(a), 0u);
  EXPECT_EQ(files().Close(a), kErrorInvalidHandle);
  EXPECT_EQ(files().Lock(a, 0, 1), kErrorInvalidHandle);
  const FileHandle b = OpenShared();
  EXPECT_EQ(files().Lock(b, 0, kWholeFile.length), 0u);
  files().Close(b);
}

// A handle opened for reading only can still lock, and its lock keeps out everyone.
TEST_F(LockTest, ReadOnlyHandleLocks) {
  const FileHandle reader = MustOpen(Win("LOCK.DTA"), kOpenRead | kShareDenyNone);
  const FileHandle other = MustOpen(Win("LOCK.DTA"), kOpenRead | kShareDenyNone);
  ASSERT_EQ(files().Lock(reader, 300, 300), 0u);
  EXPECT_EQ(files().Lock(other, 350, 1), 33u);
  EXPECT_EQ(InChild([&] {
              uint32_t error = 0;
              const FileHandle h =
                  files().Open(Win("LOCK.DTA"), kOpenRead | kShareDenyNone, &error);
              return static_cast<int>(files().Lock(h, 599, 1));
            }),
            33);
  files().Close(reader);
  files().Close(other);
}

// An empty region locks nothing; above all not "everything from start on", which would
// also cover the bytes the share modes are kept on.
TEST_F(LockTest, EmptyRegionLocksNothing) {
  const FileHandle a = OpenShared();
  ASSERT_EQ(files().Lock(a, 1000, 0), 0u);
  const FileHandle b = OpenShared();
  EXPECT_EQ(files().Lock(b, 1000, 1u << 20), 0u);
  EXPECT_EQ(OpenError(Win("LOCK.DTA"), kOpenRead | kShareDenyNone), 0u);
  EXPECT_EQ(files().Unlock(a, 1000, 0), 0u);
  EXPECT_EQ(files().Unlock(a, 1000, 0), 158u);
  files().Close(a);
  files().Close(b);
}

TEST_F(LockTest, RegionsReachingTheReservedRangeRefused) {
  const FileHandle a = OpenShared();
  EXPECT_EQ(files().Lock(a, uint64_t{1} << 62, 1), kErrorInvalidParameter);
  EXPECT_EQ(files().Lock(a, (uint64_t{1} << 62) - 1, 2), kErrorInvalidParameter);
  EXPECT_EQ(files().Lock(a, UINT64_MAX, 2), kErrorInvalidParameter);
  EXPECT_EQ(files().Lock(a, (uint64_t{1} << 62) - 1, 1), 0u);
  files().Close(a);
}

}  // namespace
}  // namespace vl40::platform::test
