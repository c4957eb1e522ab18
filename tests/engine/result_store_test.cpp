// The work-file store of fixed-size records: small contents stay in memory, larger ones
// spill to the file and read back identical from every part (memory, file, records not
// yet written), overwriting, Clear and reuse, closing and reopening, and the failures
// of the file (a write that fails, a file that cannot be opened, a read that fails).
#include "odbc/engine/result_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fault_files.h"
#include "platform/files.h"
#include "support/temp_root.h"

namespace vl40::odbc {
namespace {

using platform::FaultFiles;

// Record `n` of a content: every byte depends on the record number and its place, so
// that a record read from the wrong place or mixed with another shows.
std::vector<uint8_t> Record(size_t size, uint64_t n, uint8_t salt = 0) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>((n * 131 + i * 7 + (n >> 8) * 17 + salt) & 0xFF);
  return bytes;
}

class RecordStoreTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return root_.path() + "/" + name; }
  uint64_t FileSize(const std::string& path) const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
  }

  // Appends records 0..count-1 of the content `salt`; all must succeed.
  static void Fill(RecordStore& store, uint64_t count, uint8_t salt = 0) {
    for (uint64_t n = 0; n < count; ++n) {
      ASSERT_TRUE(store.Append(Record(store.RecordSize(), n, salt))) << "record " << n;
    }
  }
  // Every record read one by one, forwards and backwards, and all at once.
  static void ExpectContent(const RecordStore& store, uint64_t count, uint8_t salt = 0) {
    ASSERT_EQ(store.Count(), count);
    std::vector<uint8_t> out(store.RecordSize());
    for (uint64_t n = 0; n < count; ++n) {
      ASSERT_TRUE(store.Read(n, out)) << "record " << n;
      ASSERT_EQ(out, Record(store.RecordSize(), n, salt)) << "record " << n;
    }
    for (uint64_t n = count; n-- > 0;) {
      ASSERT_TRUE(store.Read(n, out)) << "record " << n;
      ASSERT_EQ(out, Record(store.RecordSize(), n, salt)) << "record " << n;
    }
    std::vector<uint8_t> all(static_cast<size_t>(count * store.RecordSize()));
    ASSERT_TRUE(store.ReadMany(0, count, all));
    for (uint64_t n = 0; n < count; ++n) {
      const auto at = all.begin() + static_cast<ptrdiff_t>(n * store.RecordSize());
      ASSERT_TRUE(std::equal(at, at + static_cast<ptrdiff_t>(store.RecordSize()),
                             Record(store.RecordSize(), n, salt).begin()))
          << "record " << n << " of ReadMany";
    }
  }

  test::TempMachineRoot root_;
};

TEST_F(RecordStoreTest, SmallContentStaysInMemoryAndNeverTouchesTheFile) {
  RecordStore store;
  const std::string path = PathOf("ROWS.TMP");
  store.Reset(10, path, 1000);
  Fill(store, 100);  // exactly the budget
  EXPECT_FALSE(store.Spilled());
  EXPECT_FALSE(std::filesystem::exists(path));
  ExpectContent(store, 100);
  store.CloseFile();
  ExpectContent(store, 100);
}

// Record sizes, budgets and counts that put records in memory, in written blocks and in
// the block not yet written, with reads crossing every border between them.
struct SpillCase {
  const char* name;
  size_t record_size;
  size_t budget;
  uint64_t count;
};

class RecordStoreSpillTest : public RecordStoreTest,
                             public ::testing::WithParamInterface<SpillCase> {};

TEST_P(RecordStoreSpillTest, RecordsReadBackIdenticalFromEveryPart) {
  const SpillCase& c = GetParam();
  RecordStore store;
  const std::string path = PathOf("ROWS.TMP");
  store.Reset(c.record_size, path, c.budget);
  Fill(store, c.count);
  EXPECT_TRUE(store.Spilled());
  ExpectContent(store, c.count);

  // The reads of a result sorted on a key of few values: several forward passes, each
  // skipping records (the other values' rows), some skips short and some long.
  std::vector<uint8_t> one(c.record_size);
  for (const uint64_t stride : {5u, 16u, 17u, 40u}) {
    for (uint64_t pass = 0; pass < 3; ++pass) {
      for (uint64_t n = pass; n < c.count; n += stride) {
        ASSERT_TRUE(store.Read(n, one)) << "record " << n;
        ASSERT_EQ(one, Record(c.record_size, n)) << "record " << n << " stride " << stride;
      }
    }
  }

  // Ranges across the borders: the memory part ends at budget / record_size, written
  // blocks follow, the last records may not be written yet.
  const uint64_t in_memory = c.budget / c.record_size;
  const uint64_t borders[] = {0, in_memory, in_memory + 1, c.count / 2, c.count - 1};
  for (uint64_t border : borders) {
    const uint64_t first = border > 3 ? border - 3 : 0;
    const uint64_t count = std::min<uint64_t>(7, c.count - first);
    std::vector<uint8_t> out(static_cast<size_t>(count * c.record_size));
    ASSERT_TRUE(store.ReadMany(first, count, out)) << "from " << first;
    for (uint64_t i = 0; i < count; ++i) {
      const std::vector<uint8_t> expected = Record(c.record_size, first + i);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(),
                             out.begin() + static_cast<ptrdiff_t>(i * c.record_size)))
          << "record " << first + i;
    }
  }
  // The spilled records really went to the file, in whole records, all but at most
  // one block's worth (64 KiB for these budgets).
  const uint64_t spilled_bytes = (c.count - in_memory) * c.record_size;
  const uint64_t on_disk = FileSize(path);
  EXPECT_EQ(on_disk % c.record_size, 0u);
  EXPECT_LE(on_disk, spilled_bytes);
  EXPECT_GT(on_disk + (64u << 10) + c.record_size, spilled_bytes);

  // Reads past the end and into a buffer too small fail.
  std::vector<uint8_t> out(c.record_size);
  EXPECT_FALSE(store.Read(c.count, out));
  std::vector<uint8_t> small(c.record_size - 1);
  EXPECT_FALSE(store.Read(0, small));
  EXPECT_FALSE(store.ReadMany(c.count - 1, 2, out));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RecordStoreSpillTest,
    ::testing::Values(SpillCase{"WideRecords", 200, 8192, 3000},
                      SpillCase{"OddSizeNothingInMemory", 7, 0, 50000},
                      SpillCase{"OddBudget", 13, 1000, 20011},
                      SpillCase{"ByteRecords", 1, 5, 150000},
                      SpillCase{"RecordLargerThanBudget", 70000, 1000, 5}),
    [](const ::testing::TestParamInfo<SpillCase>& param_info) { return param_info.param.name; });

TEST_F(RecordStoreTest, WriteOverwritesRecordsWhereverTheyAre) {
  RecordStore store;
  store.Reset(100, PathOf("ROWS.TMP"), 1000);  // 10 in memory, blocks of 655 records
  const uint64_t count = 2000;                 // records 1975.. not written yet
  Fill(store, count);
  std::vector<uint8_t> out(100);
  // Read records 500.. in order so that they sit in the read-ahead, then overwrite one
  // of them: the read must see the new bytes.
  for (uint64_t n = 500; n < 505; ++n) ASSERT_TRUE(store.Read(n, out));
  const uint64_t targets[] = {0, 9, 10, 502, 1300, 1974, 1975, 1999};
  for (uint64_t n : targets) ASSERT_TRUE(store.Write(n, Record(100, n, 99))) << n;
  EXPECT_FALSE(store.Write(count, Record(100, count, 99)));
  EXPECT_FALSE(store.Write(0, Record(99, 0)));

  auto expected = [&](uint64_t n) {
    const bool overwritten = std::find(std::begin(targets), std::end(targets), n) != std::end(targets);
    return Record(100, n, overwritten ? 99 : 0);
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (uint64_t n = 0; n < count; ++n) {
      ASSERT_TRUE(store.Read(n, out));
      ASSERT_EQ(out, expected(n)) << "record " << n << " pass " << pass;
    }
    // After closing, the file's records come from the file again.
    store.CloseFile();
  }
  // Overwriting through a reopened file, then appending further.
  ASSERT_TRUE(store.Write(700, Record(100, 700, 55)));
  ASSERT_TRUE(store.Append(Record(100, count)));
  ASSERT_TRUE(store.Read(700, out));
  EXPECT_EQ(out, Record(100, 700, 55));
  ASSERT_TRUE(store.Read(count, out));
  EXPECT_EQ(out, Record(100, count));
}

TEST_F(RecordStoreTest, ClearCutsTheFileAndTheStoreIsReused) {
  const std::string path = PathOf("ROWS.TMP");
  for (bool close_first : {false, true}) {
    SCOPED_TRACE(close_first ? "file closed before Clear" : "file open at Clear");
    RecordStore store;
    store.Reset(50, path, 500);
    Fill(store, 5000, 1);
    ASSERT_GT(FileSize(path), 0u);
    if (close_first) store.CloseFile();
    store.Clear();
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_FALSE(store.Spilled());
    EXPECT_EQ(FileSize(path), 0u);
    std::vector<uint8_t> out(50);
    EXPECT_FALSE(store.Read(0, out));

    // A smaller content: nothing of the first one shows.
    Fill(store, 3000, 2);
    EXPECT_TRUE(store.Spilled());
    ExpectContent(store, 3000, 2);
    // And a content that stays in memory after a spilled one.
    store.Clear();
    Fill(store, 10, 3);
    EXPECT_FALSE(store.Spilled());
    ExpectContent(store, 10, 3);
  }
}

TEST_F(RecordStoreTest, ResetEmptiesAndTakesTheNewRecordSize) {
  RecordStore store;
  store.Reset(20, PathOf("A.TMP"), 100);
  Fill(store, 1000);
  store.Reset(8, PathOf("B.TMP"), 64);
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(store.RecordSize(), 8u);
  EXPECT_FALSE(store.Append(Record(20, 0)));  // the old size is refused
  EXPECT_EQ(store.Count(), 0u);
  Fill(store, 20000);
  ExpectContent(store, 20000);
  EXPECT_GT(FileSize(PathOf("B.TMP")), 0u);
}

TEST_F(RecordStoreTest, FailedBlockWriteFailsTheAppendAndLosesNothing) {
  FaultFiles faults(platform::SystemFiles());
  platform::ScopedFiles in_force(&faults);
  RecordStore store;
  // No records in memory; blocks of 64 KiB = 1024 records of 64 bytes.
  store.Reset(64, PathOf("ROWS.TMP"), 0);
  faults.FailWritesAfter(1, platform::kErrorDiskFull);
  uint64_t failed_at = 0;
  for (uint64_t n = 0; n < 3000 && failed_at == 0; ++n) {
    if (!store.Append(Record(64, n))) failed_at = n;
  }
  EXPECT_EQ(failed_at, 2047u);  // the append that completed the second block
  EXPECT_FALSE(store.OpenFailed());
  EXPECT_EQ(faults.counts().writes_failed, 1);
  // Once the disk has room again, the next block written takes the held records too.
  for (uint64_t n = failed_at + 1; n < 4000; ++n) ASSERT_TRUE(store.Append(Record(64, n)));
  ExpectContent(store, 4000);
}

TEST_F(RecordStoreTest, FailedOverwriteOfAWrittenRecordIsReported) {
  FaultFiles faults(platform::SystemFiles());
  platform::ScopedFiles in_force(&faults);
  RecordStore store;
  store.Reset(64, PathOf("ROWS.TMP"), 0);
  Fill(store, 2000);
  faults.FailWritesAfter(0, platform::kErrorWriteFault);
  EXPECT_FALSE(store.Write(5, Record(64, 5, 9)));
  EXPECT_TRUE(store.Write(5, Record(64, 5, 9)));
  std::vector<uint8_t> out(64);
  ASSERT_TRUE(store.Read(5, out));
  EXPECT_EQ(out, Record(64, 5, 9));
}

TEST_F(RecordStoreTest, FileThatCannotBeOpenedIsToldApart) {
  struct Case {
    const char* name;
    bool refused_by_layer;  // else a folder that does not exist
  };
  for (const Case& c : {Case{"refused open", true}, Case{"missing folder", false}}) {
    SCOPED_TRACE(c.name);
    FaultFiles faults(platform::SystemFiles());
    platform::ScopedFiles in_force(&faults);
    const std::string path =
        c.refused_by_layer ? PathOf("ROWS.TMP") : PathOf("NO-SUCH-FOLDER/ROWS.TMP");
    if (c.refused_by_layer) faults.FailOpens(platform::kErrorAccessDenied, FaultFiles::kAlways, path);
    RecordStore store;
    store.Reset(64, path, 640);  // 10 records in memory, then blocks of 1024
    bool failed = false;
    uint64_t n = 0;
    for (; n < 2000 && !failed; ++n) failed = !store.Append(Record(64, n));
    EXPECT_TRUE(failed);
    EXPECT_EQ(n, 10u + 1024u);
    EXPECT_TRUE(store.OpenFailed());
    // Clear starts afresh.
    store.Clear();
    EXPECT_FALSE(store.OpenFailed());
  }
}

TEST_F(RecordStoreTest, FailedReadOfTheFileIsReported) {
  FaultFiles faults(platform::SystemFiles());
  platform::ScopedFiles in_force(&faults);
  RecordStore store;
  store.Reset(64, PathOf("ROWS.TMP"), 0);
  Fill(store, 3000);
  faults.FailReadsAfter(0, platform::kErrorReadFault, 2);
  std::vector<uint8_t> out(64);
  EXPECT_FALSE(store.Read(10, out));
  std::vector<uint8_t> many(64 * 100);
  EXPECT_FALSE(store.ReadMany(0, 100, many));
  EXPECT_FALSE(store.OpenFailed());
  ExpectContent(store, 3000);
}

}  // namespace
}  // namespace vl40::odbc
