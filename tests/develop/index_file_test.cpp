// Index files: search, cursor walks, insertion and removal with the free entries at the
// end, for every key type; the forms of text keys; and the record operations that keep
// a ledger's data file, index and record counter in step.
#include "develop/index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "develop/bytes.h"
#include "platform/clock.h"
#include "platform/fault_files.h"
#include "platform/machine_root.h"
#include "support/file_of.h"
#include "support/temp_root.h"

namespace vl40::develop {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a DATA folder on drive c inside a temporary machine root, plus a fake clock.
// Files are written directly through the host folder from DriveFolder('c') and handed to the code
// under test by their drive-letter path.
class IndexTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::DriveFolder('c') + "/DATA";
    std::filesystem::create_directories(folder_);
  }
  // Path is the drive-letter form given to SetPathName, while OnDisk is the host path the test
  // writes to.
  static std::string Path(const std::string& name) { return "c:\\DATA\\" + name; }
  std::string OnDisk(const std::string& name) const { return folder_ + "/" + name; }
  void PutFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(OnDisk(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // Index creates an empty file and returns a RecordFile that describes it, with entry length, key
  // type and duplicate flag set.
  RecordFile Index(const std::string& name, int32_t length, uint8_t key_type, bool duplicates) {
    PutFile(name, {});
    RecordFile file;
    InitialiseFile(&file);
    SetPathName(&file, Path(name));
    file.record_length = length;
    file.key_type = key_type;
    file.duplicate_keys = duplicates ? 1 : 0;
    return file;
  }
  // Entry p as (key, record number).
  static Bytes Entry(RecordFile* index, uint32_t p) {
    Bytes entry(static_cast<size_t>(index->record_length));
    // An unreadable entry gives an empty vector, which FreeAt treats as not free.
    if (ReadRec(index, p, entry) == nullptr) return {};
    return entry;
  }
  static uint32_t RecordAt(RecordFile* index, uint32_t p) {
    return EntryRecordNumber(Entry(index, p), index->record_length);
  }
  // A free entry carries its key type's sentinel key, and its record number is the one kept for
  // reuse.
  static bool FreeAt(RecordFile* index, uint32_t p) {
    const Bytes entry = Entry(index, p);
    return !entry.empty() && IsKeySentinel(index->key_type, entry.data(), index->record_length);
  }
  // Record numbers of a full forward walk from before the first entry.
  static std::vector<uint32_t> WalkForward(RecordFile* index) {
    std::vector<uint32_t> seen;
    Bytes key(static_cast<size_t>(index->record_length));
    index->cursor = -1;
    int32_t position = 0;
    while (const uint32_t r = NextKey(index, key, &position)) seen.push_back(r);
    EXPECT_EQ(index->cursor, 0);
    EXPECT_EQ(position, 0);
    return seen;
  }

  // Member order matters here: clock_in_force_ takes the address of clock_, so it is declared
  // after it.
  vl40::test::TempMachineRoot root_;
  platform::FakeClock clock_;
  platform::ScopedClock clock_in_force_{&clock_};
  std::string folder_;
};

// Every key type, with a way to make the i-th key in ascending order.
struct KeyTypeCase {
  const char* name;
  uint8_t key_type;
  int32_t entry_length;
  // make returns the i-th key in ascending order, built for the given entry length.
  Bytes (*make)(int i, int32_t entry_length);
};

// The letter K and four digits for every i below 9000, so byte order matches i.
Bytes TextOf(int i, int32_t length) {
  return TextKey("K" + std::to_string(1000 + i), length);
}
// Document numbers 1, 8, 15 and so on: distinct and ascending, as seven-digit texts.
Bytes DocumentOf(int i, int32_t length) {
  return DocumentNumberKey(static_cast<uint32_t>(i * 7 + 1), length);
}
// Keys are spaced by 1000003. For i up to 39 the value stays near 39 million, far below the
// 0xFFFFFFFF sentinel, so order is kept.
Bytes U32Of(int i, int32_t length) {
  return UInt32Key(static_cast<uint32_t>(i) * 1000003u, length);
}
// Keys are spaced by 301, and i up to 39 reaches 11739, below the 16-bit sentinel 65535.
Bytes U16Of(int i, int32_t length) {
  return UInt16Key(static_cast<uint16_t>(i * 301), length);
}
// Steps of 0.5 from -50.25 cross zero, which tests order across signs. They also lie far beyond
// the equality tolerance, where 1e-8 already counts as apart.
Bytes DoubleOf(int i, int32_t length) {
  return DoubleKey(-50.25 + i * 0.5, length);
}

class IndexKeyTypeTest : public IndexTestBase, public ::testing::WithParamInterface<KeyTypeCase> {
 protected:
  // KeyOf makes key i for the current parameter's key type and entry length.
  Bytes KeyOf(int i) const { return GetParam().make(i, GetParam().entry_length); }
  RecordFile NewIndex(bool duplicates) {
    return Index("IDX.DTA", GetParam().entry_length, GetParam().key_type, duplicates);
  }
  // Adds keys 0..n-1 in a shuffled order, key i for record i + 1.
  void Fill(RecordFile* index, int n) {
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (const int i : order) {
      ASSERT_EQ(AddKey(index, KeyOf(i), static_cast<uint32_t>(i + 1), nullptr, false), 1) << i;
    }
  }
};

// On an empty index, FindKey returns 0 and sets position 0, the first new record number is 1, and
// the first AddKey lands at position 1.
TEST_P(IndexKeyTypeTest, EmptyIndex) {
  RecordFile index = NewIndex(false);
  Bytes key = KeyOf(3);
  int32_t position = 99;
  EXPECT_EQ(FindKey(&index, key, &position), 0u);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(SearchKey(&index, key, &position), 0u);
  EXPECT_EQ(FindNewRecNo(&index), 1u);
  ASSERT_EQ(AddKey(&index, key, 1, &position, false), 1);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(RecCount(&index), 1u);
  EXPECT_EQ(FindKey(&index, key, &position), 1u);
}

// Record i + 1 carries key i, so once sorted its position equals its record number, and FindKey
// moves cursor there too.
TEST_P(IndexKeyTypeTest, KeysAddedInAnyOrderAreFoundAndWalkedInOrder) {
  RecordFile index = NewIndex(false);
  Fill(&index, 40);
  ASSERT_EQ(RecCount(&index), 40u);
  for (int i = 0; i < 40; ++i) {
    Bytes key = KeyOf(i);
    int32_t position = 0;
    EXPECT_EQ(FindKey(&index, key, &position), static_cast<uint32_t>(i + 1)) << i;
    EXPECT_EQ(position, i + 1);
    EXPECT_EQ(index.cursor, i + 1);
  }
  std::vector<uint32_t> expected(40);
  std::iota(expected.begin(), expected.end(), 1u);
  EXPECT_EQ(WalkForward(&index), expected);

  // Backwards from the last entry.
  Bytes key = KeyOf(39);
  int32_t position = 0;
  ASSERT_EQ(FindKey(&index, key, &position), 40u);
  std::vector<uint32_t> back{40};
  // PrevKey steps down from entry 40, copying each key out, until it returns 0 at the start with
  // cursor at 0.
  while (const uint32_t r = PrevKey(&index, key, &position)) {
    back.push_back(r);
    EXPECT_EQ(key, KeyOf(static_cast<int>(r) - 1));  // the key is copied out
  }
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(back, expected);
  EXPECT_EQ(index.cursor, 0);
  // A cursor of 0 stays put.
  EXPECT_EQ(NextKey(&index, key, &position), 0u);
}

// A unique index returns 0 for an existing key. It adds no entry and leaves that key's record at
// 3.
TEST_P(IndexKeyTypeTest, UniqueIndexRefusesAnExistingKey) {
  RecordFile index = NewIndex(false);
  Fill(&index, 5);
  EXPECT_EQ(AddKey(&index, KeyOf(2), 77, nullptr, false), 0);
  EXPECT_EQ(RecCount(&index), 5u);
  Bytes key = KeyOf(2);
  EXPECT_EQ(FindKey(&index, key, nullptr), 3u);
}

// Equal keys stand in record-number order. Key 2's run is 3, 4, 103, 105, 109, sitting between key
// 1 (record 2) and key 3 (record 4), and FindKey returns the first of the run.
TEST_P(IndexKeyTypeTest, DuplicatesStandInRecordNumberOrder) {
  RecordFile index = NewIndex(true);
  Fill(&index, 6);
  for (const uint32_t r : {9u, 3u, 5u}) {
    ASSERT_EQ(AddKey(&index, KeyOf(2), 100 + r, nullptr, false), 1);
  }
  ASSERT_EQ(AddKey(&index, KeyOf(2), 4, nullptr, false), 1);  // below key 2's own record 3
  Bytes key = KeyOf(2);
  int32_t position = 0;
  EXPECT_EQ(FindKey(&index, key, &position), 3u);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(WalkForward(&index), (std::vector<uint32_t>{1, 2, 3, 4, 103, 105, 109, 4, 5, 6}));

  // Deleting a duplicate removes the entry carrying the record number asked for.
  Bytes which = KeyOf(2);
  // SetEntryRecordNumber writes a record number into the search entry, which chooses the duplicate
  // DeleteKey removes. 105 is the fourth of the run, at position 3 + 3 = 6. 555 matches none, so
  // the result is 0.
  SetEntryRecordNumber(which, GetParam().entry_length, 105);
  ASSERT_EQ(DeleteKey(&index, which, &position, false), 1);
  EXPECT_EQ(position, 6);
  SetEntryRecordNumber(which, GetParam().entry_length, 555);
  EXPECT_EQ(DeleteKey(&index, which, &position, false), 0);
  EXPECT_EQ(WalkForward(&index), (std::vector<uint32_t>{1, 2, 3, 4, 103, 109, 4, 5, 6}));
  // The entry count stays 10 because the deleted entry becomes a free entry at the end, and
  // FindNewRecNo offers its number, 105.
  EXPECT_EQ(RecCount(&index), 10u);
  EXPECT_EQ(FindNewRecNo(&index), 105u);
}

TEST_P(IndexKeyTypeTest, DeletedRecordNumberIsReusedAndTheIndexKeepsItsSize) {
  RecordFile index = NewIndex(false);
  Fill(&index, 10);
  int32_t position = 0;
  // Key 6 belongs to record 7 at position 7. Deleting it moves entries 8-10 down and leaves entry
  // 10 free, holding record number 7 for reuse.
  ASSERT_EQ(DeleteKey(&index, KeyOf(6), &position, true), 1);  // record 7
  EXPECT_EQ(position, 7);
  EXPECT_EQ(RecCount(&index), 10u);
  EXPECT_TRUE(FreeAt(&index, 10));
  EXPECT_EQ(RecordAt(&index, 10), 7u);
  EXPECT_EQ(FindNewRecNo(&index), 7u);
  Bytes gone = KeyOf(6);
  EXPECT_EQ(FindKey(&index, gone, &position), 0u);
  EXPECT_EQ(DeleteKey(&index, KeyOf(6), &position, false), 0);
  EXPECT_EQ(WalkForward(&index), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 8, 9, 10}));

  // The next insertion consumes the free entry.
  ASSERT_EQ(AddKey(&index, KeyOf(0 + 20), 7, &position, true), 1);
  EXPECT_EQ(RecCount(&index), 10u);
  EXPECT_FALSE(FreeAt(&index, 10));
  EXPECT_EQ(FindNewRecNo(&index), 11u);
  // And one in the middle shifts the entries above it over the free entry.
  ASSERT_EQ(DeleteKey(&index, KeyOf(0), &position, false), 1);
  ASSERT_EQ(AddKey(&index, KeyOf(6), 1, &position, false), 1);
  EXPECT_EQ(position, 6);
  EXPECT_EQ(RecCount(&index), 10u);
  EXPECT_EQ(WalkForward(&index), (std::vector<uint32_t>{2, 3, 4, 5, 6, 1, 8, 9, 10, 7}));
  // No lock outlives the operations that took it.
  EXPECT_TRUE(index.held_locks.empty());
}

// Live keys 0, 2, 4, 6 and 8 hold records 1, 3, 5, 7 and 9. Key 12 is added and deleted so that a
// free entry sits at position 6.
TEST_P(IndexKeyTypeTest, SearchKeyFindsTheNextLiveKeyAndNeverAFreeEntry) {
  RecordFile index = NewIndex(false);
  for (int i = 0; i < 10; i += 2) {
    ASSERT_EQ(AddKey(&index, KeyOf(i), static_cast<uint32_t>(i + 1), nullptr, false), 1);
  }
  ASSERT_EQ(AddKey(&index, KeyOf(12), 13, nullptr, false), 1);
  ASSERT_EQ(DeleteKey(&index, KeyOf(12), nullptr, false), 1);  // a free entry at the end
  int32_t position = 0;
  Bytes between = KeyOf(3);
  // SearchKey finds the first live key not below the one given: key 3 yields key 4, record 5, at
  // position 3.
  EXPECT_EQ(SearchKey(&index, between, &position), 5u);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(between, KeyOf(4));  // the key found is copied out
  Bytes exact = KeyOf(6);
  EXPECT_EQ(SearchKey(&index, exact, &position), 7u);
  Bytes beyond = KeyOf(11);
  // No live key lies at or above key 11, and the free entry above is skipped. So the result is 0,
  // with position and cursor reset to 0.
  EXPECT_EQ(SearchKey(&index, beyond, &position), 0u);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(index.cursor, 0);
  // Walking on from the last live entry stops before the free entry.
  Bytes last = KeyOf(8);
  ASSERT_EQ(FindKey(&index, last, &position), 9u);
  EXPECT_EQ(NextKey(&index, last, &position), 0u);
  EXPECT_EQ(index.cursor, 0);
  // The sentinel itself names no record.
  Bytes sentinel = KeySentinel(GetParam().key_type, GetParam().entry_length);
  // FindKey, SearchKey and AddKey all refuse the sentinel, so no live entry can look free.
  EXPECT_EQ(FindKey(&index, sentinel, &position), 0u);
  EXPECT_EQ(SearchKey(&index, sentinel, &position), 0u);
  EXPECT_EQ(AddKey(&index, sentinel, 50, nullptr, false), 0);
}

// NextKey steps from index.cursor, so each scan restores cursor from its own saved position before
// stepping. This lets the two scans advance independently.
TEST_P(IndexKeyTypeTest, SeparateScansKeepTheirPositions) {
  RecordFile index = NewIndex(false);
  Fill(&index, 8);
  Bytes key = KeyOf(0);
  int32_t first = 0;
  int32_t second = 0;
  ASSERT_EQ(FindKey(&index, key, &first), 1u);
  Bytes other = KeyOf(5);
  ASSERT_EQ(FindKey(&index, other, &second), 6u);
  index.cursor = first;
  EXPECT_EQ(NextKey(&index, key, &first), 2u);
  index.cursor = second;
  EXPECT_EQ(NextKey(&index, other, &second), 7u);
  index.cursor = first;
  EXPECT_EQ(NextKey(&index, key, &first), 3u);
}

// Both text forms use kKeyText: 13-byte entries for 8-character text and 12-byte entries for
// document numbers. The 16-bit key sits in an 8-byte entry, like the 32-bit key.
INSTANTIATE_TEST_SUITE_P(KeyTypes, IndexKeyTypeTest,
                         ::testing::Values(KeyTypeCase{"Text", kKeyText, 13, TextOf},
                                           KeyTypeCase{"DocumentNumber", kKeyText, 12, DocumentOf},
                                           KeyTypeCase{"UInt32", kKeyUInt32, 8, U32Of},
                                           KeyTypeCase{"UInt16", kKeyUInt16, 8, U16Of},
                                           KeyTypeCase{"Double", kKeyDouble, 12, DoubleOf}),
                         [](const ::testing::TestParamInfo<KeyTypeCase>& param) {
                           // Each instance is named after its case, for example
                           // KeyTypes/IndexKeyTypeTest.EmptyIndex/Text.
                           return std::string(param.param.name);
                         });

class TextKeyTest : public IndexTestBase {};

TEST_F(TextKeyTest, KeysAreBlankPaddedAndSearchKeysArePaddedTheSameWay) {
  // TextKey pads text with blanks to 8 characters followed by a NUL, and cuts longer text to 8.
  const Bytes key = TextKey("AB", 13);
  EXPECT_EQ(std::string(key.begin(), key.begin() + 9), std::string("AB      \0", 9));
  EXPECT_EQ(TextKeyText(key, 13), "AB");
  EXPECT_EQ(TextKeyText(TextKey("ABCDEFGHIJK", 13), 13), "ABCDEFGH");  // cut to 8

  RecordFile index = Index("SALINDEX.DTA", 13, kKeyText, false);
  for (const char* text : {"ABC", "ABCD", "AB", "B"}) {
    ASSERT_EQ(
        AddKey(&index, TextKey(text, 13), static_cast<uint32_t>(std::strlen(text)), nullptr, false),
        1);
  }
  // A caller's unpadded, NUL-terminated text is found all the same.
  Bytes search(13, 0);
  // FindKey pads the caller's NUL-terminated text in place, so afterwards search equals the padded
  // key.
  std::memcpy(search.data(), "ABC", 3);
  EXPECT_EQ(FindKey(&index, search, nullptr), 3u);
  EXPECT_EQ(search, TextKey("ABC", 13));
  // A prefix search finds the first key that starts with it.
  Bytes prefix(13, 0);
  std::memcpy(prefix.data(), "ABC", 3);
  EXPECT_EQ(SearchKey(&index, prefix, nullptr), 3u);
  // Record numbers are the text lengths, so the order AB, ABC, ABCD, B reads 2, 3, 4, 1.
  EXPECT_EQ(WalkForward(&index), (std::vector<uint32_t>{2, 3, 4, 1}));
}

TEST_F(TextKeyTest, DocumentNumbersAreSevenDigitTexts) {
  // Document numbers are written as seven zero-padded digits. 10000000 needs eight, so it has no
  // text and gives an empty key; the default key is 12 bytes.
  EXPECT_EQ(DocumentNumberText(42), "0000042");
  EXPECT_EQ(DocumentNumberText(0), "0000000");
  EXPECT_EQ(DocumentNumberText(9999999), "9999999");
  EXPECT_FALSE(DocumentNumberText(10000000).has_value());
  EXPECT_TRUE(DocumentNumberKey(10000000).empty());
  const Bytes key = DocumentNumberKey(1234);
  ASSERT_EQ(key.size(), 12u);
  EXPECT_EQ(std::string(key.begin(), key.begin() + 8), std::string("0001234\0", 8));
  // Text order is numeric order.
  EXPECT_LT(CompareKeys(kKeyText, DocumentNumberKey(99).data(), DocumentNumberKey(100).data(), 12),
            0);
}

TEST_F(TextKeyTest, KeysWithBytesAboveZStayFindableBeforeTheFreeEntries) {
  // Text keys with bytes above 'z' must still sort below the sentinel of seven 'z', although plain
  // byte order would put that sentinel below them.
  RecordFile index = Index("SALINDEX.DTA", 13, kKeyText, false);
  const std::vector<std::string> texts = {"ALPHA",
                                          "zzzzzzz~",
                                          "{BRACE",
                                          "BETA",
                                          "\xC9"
                                          "COLE",
                                          "zzzzzzzy",
                                          "~TILDE",
                                          "GAMMA"};
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(AddKey(&index, TextKey(texts[i], 13), static_cast<uint32_t>(i + 1), nullptr, false),
              1)
        << texts[i];
  }
  ASSERT_EQ(DeleteKey(&index, TextKey("BETA", 13), nullptr, false), 1);   // frees record 4
  ASSERT_EQ(DeleteKey(&index, TextKey("GAMMA", 13), nullptr, false), 1);  // and 8
  // Byte order among the live keys, the free entries last.
  EXPECT_EQ(WalkForward(&index), (std::vector<uint32_t>{1, 6, 2, 3, 7, 5}));
  // The two free entries sit at 7 and 8, after the six live ones, and FindNewRecNo offers 8 first.
  EXPECT_TRUE(FreeAt(&index, 7));
  EXPECT_TRUE(FreeAt(&index, 8));
  EXPECT_EQ(FindNewRecNo(&index), 8u);
  for (const std::string& text : {std::string("zzzzzzz~"), std::string("{BRACE"),
                                  std::string("\xC9"
                                              "COLE"),
                                  std::string("~TILDE")}) {
    Bytes key = TextKey(text, 13);
    EXPECT_NE(FindKey(&index, key, nullptr), 0u) << text;
  }
  // A new high key goes before the free entries and consumes the last one.
  ASSERT_EQ(AddKey(&index, TextKey("\xFF\xFF", 13), 8, nullptr, false), 1);
  // The key of two 0xFF bytes sorts above every live key, so it takes entry 7 with record 8. The
  // remaining free entry then offers 4.
  EXPECT_EQ(RecordAt(&index, 7), 8u);
  EXPECT_TRUE(FreeAt(&index, 8));
  EXPECT_EQ(FindNewRecNo(&index), 4u);

  // A program that compares plain bytes (the sentinel no higher than its 'z's) still
  // finds every key up to "zz..z" by binary search over the same file.
  auto plain_find = [&](const Bytes& key) -> uint32_t {
    // Uses 64-bit bounds over 1-based entries. memcmp covers only the 9-byte text key, and a match
    // returns the entry's record number.
    int64_t lo = 1;
    int64_t hi = RecCount(&index);
    while (hi >= lo) {
      const int64_t mid = lo + (hi - lo) / 2;
      const Bytes entry = Entry(&index, static_cast<uint32_t>(mid));
      const int c = std::memcmp(key.data(), entry.data(), 9);
      if (c == 0) return EntryRecordNumber(entry, 13);
      if (c < 0)
        hi = mid - 1;
      else
        lo = mid + 1;
    }
    return 0;
  };
  // ALPHA is entry 1 and zzzzzzzy is entry 2.
  EXPECT_EQ(plain_find(TextKey("ALPHA", 13)), 1u);
  EXPECT_EQ(plain_find(TextKey("zzzzzzzy", 13)), 6u);
}

TEST_F(TextKeyTest, DoublesCloserThanTheToleranceAreEqual) {
  RecordFile index = Index("D.DTA", 12, kKeyDouble, false);
  ASSERT_EQ(AddKey(&index, DoubleKey(1.0), 1, nullptr, false), 1);
  ASSERT_EQ(AddKey(&index, DoubleKey(2.0), 2, nullptr, false), 1);
  Bytes near = DoubleKey(1.0 + 1e-10);
  EXPECT_EQ(FindKey(&index, near, nullptr), 1u);
  EXPECT_EQ(DecodeDouble(near.data()), 1.0);  // the stored key is copied out
  EXPECT_EQ(AddKey(&index, DoubleKey(2.0 - 1e-10), 3, nullptr, false), 0);
  Bytes apart = DoubleKey(1.0 + 1e-8);
  EXPECT_EQ(FindKey(&index, apart, nullptr), 0u);
}

TEST_F(TextKeyTest, SentinelsByType) {
  const Bytes text = KeySentinel(kKeyText, 12);
  // For a 12-byte entry, the text sentinel is seven 'z' followed by a NUL.
  EXPECT_EQ(std::string(text.begin(), text.begin() + 8), std::string("zzzzzzz\0", 8));
  EXPECT_EQ(DecodeU32(KeySentinel(kKeyUInt32, 8).data()), 0xFFFFFFFFu);
  // The 16-bit sentinel 65535 is stored in four bytes and read here as a 32-bit value.
  EXPECT_EQ(DecodeU32(KeySentinel(kKeyUInt16, 8).data()), 0x0000FFFFu);
  // The double sentinel is checked as an exact 64-bit pattern rather than as a value.
  EXPECT_EQ(DecodeU64(KeySentinel(kKeyDouble, 12).data()), 0x7FEE42D130773B76ULL);
  // Above any other key of its type, the largest doubles included.
  EXPECT_GT(
      CompareKeys(kKeyDouble, KeySentinel(kKeyDouble, 12).data(), DoubleKey(1.79e308).data(), 12),
      0);
  // Text comparison puts the sentinel above a 0xFF byte too, although plain bytes would not.
  EXPECT_GT(CompareKeys(kKeyText, text.data(), TextKey("\xFF", 12).data(), 12), 0);
}

TEST_F(TextKeyTest, FindKeyReadsAboutLog2OfTheEntries) {
  // 100,000 entries with keys 0, 2, 4, ...
  constexpr uint32_t kEntries = 100000;
  // Entries are written raw, without AddKey: the 32-bit key i × 2 at offset 0 and record i + 1 at
  // offset 4.
  Bytes bytes(static_cast<size_t>(kEntries) * 8);
  for (uint32_t i = 0; i < kEntries; ++i) {
    EncodeU32(bytes.data() + i * 8, i * 2);
    EncodeU32(bytes.data() + i * 8 + 4, i + 1);
  }
  PutFile("BIG.DTA", bytes);
  RecordFile index;
  SetPathName(&index, Path("BIG.DTA"));
  index.record_length = 8;
  index.key_type = kKeyUInt32;
  // FaultFiles wraps the system files and counts reads while it is in force.
  platform::FaultFiles counting(platform::SystemFiles());
  platform::ScopedFiles in_force(&counting);
  for (const uint32_t value : {0u, 2u, 99998u, 100000u, 199998u, 7u, 250000u}) {
    counting.ResetCounts();
    Bytes key = UInt32Key(value);
    const uint32_t r = FindKey(&index, key, nullptr);
    // An even value below 200000 is found at entry value/2 + 1, which holds record value/2 + 1.
    // The odd 7 and the out-of-range 250000 are absent.
    EXPECT_EQ(r, value % 2 == 0 && value < 2 * kEntries ? value / 2 + 1 : 0) << value;
    // Binary search over 100,000 entries needs about 17 reads, since log2 of 100000 is about 16.6.
    // So 20 leaves room, while a scan would need thousands.
    EXPECT_LE(counting.counts().reads, 20) << value;
  }
}

// A company folder with the files a connection needs, for the ledger operations.
class LedgerTest : public IndexTestBase {
 protected:
  // Creates an empty file for every named row up to kLastEssentialFile and for the two project
  // files. ACCOUNT.DTA gets one zeroed record to hold the ledger counters, and then the set is
  // connected, with InitVornFiles returning 1.
  void SetUp() override {
    IndexTestBase::SetUp();
    for (int k = 0; k <= kLastEssentialFile; ++k) {
      const CompanyFileRow& row = CompanyFileTableRow(k);
      if (row.name != nullptr) PutFile(row.name, {});
    }
    for (const int32_t k : {kPrjUnqIxDta, kProjectDta}) PutFile(CompanyFileTableRow(k).name, {});
    PutFile("ACCOUNT.DTA",
            Bytes(static_cast<size_t>(CompanyFileTableRow(kAccountDta).record_length)));
    ASSERT_EQ(InitVornFiles(&set_, "c:\\DATA"), 1);
    // counter_ is a zeroed buffer as long as an ACCOUNT.DTA record, passed to every save and
    // delete.
    counter_.assign(static_cast<size_t>(set_.File(kAccountDta)->record_length), 0);
  }
  // Reads record 1 of ACCOUNT.DTA and takes the 32-bit count at the ledger type's record counter
  // offset.
  int32_t Counter(int32_t ledger_type) {
    Bytes record(counter_.size());
    EXPECT_NE(ReadRec(set_.File(kAccountDta), 1, record), nullptr);
    return DecodeI32(record.data() + FindLedgerRecordFacts(ledger_type)->record_counter_offset);
  }
  // A record as long as the ledger data file's record length, with every byte set to fill.
  Bytes NewRecord(int32_t ledger_type, uint8_t fill) {
    return Bytes(
        static_cast<size_t>(vl40::test::FileOf(set_, GetDataFileNumber(ledger_type)).record_length),
        fill);
  }

  // The company file set under test; File(n) gives the RecordFile for file number n.
  CompanyFileSet set_;
  Bytes counter_;
};

// Every ledger type SaveRecord takes, with a key of its index's form.
struct LedgerCase {
  const char* name;
  int32_t ledger_type;
};

class LedgerTypeTest : public LedgerTest, public ::testing::WithParamInterface<LedgerCase> {
 protected:
  int32_t Type() const { return GetParam().ledger_type; }
  // The invoice, sales-order and purchase-order indexes take document-number keys. The others take
  // text keys ACC100, ACC101 and so on, and both forms ascend with i.
  Bytes KeyOf(int i) {
    const int32_t number = GetIndexFileNumber(Type());
    const int32_t length = vl40::test::FileOf(set_, number).record_length;
    if (number == kInvIndexDta || number == kSaoIndexDta || number == kPuoIndexDta)
      return DocumentNumberKey(static_cast<uint32_t>(i), length);
    return TextKey("ACC" + std::to_string(100 + i), length);
  }
};

TEST_P(LedgerTypeTest, SaveAndDeleteKeepDataIndexAndCounterInStep) {
  const int32_t type = Type();
  RecordFile* data = set_.File(GetDataFileNumber(type));
  RecordFile* index = set_.File(GetIndexFileNumber(type));
  // update_counter_offset locates the 32-bit update count inside the record.
  const int32_t update_at = FindLedgerRecordFacts(type)->update_counter_offset;
  for (int i = 0; i < 3; ++i) {
    Bytes key = KeyOf(i);
    Bytes record = NewRecord(type, static_cast<uint8_t>(0x10 + i));
    int32_t position = 0;
    EXPECT_EQ(SaveRecord(&set_, counter_, type, false, key, record, &position, true, false),
              static_cast<uint32_t>(i + 1));
    // Keys ascend with i, so record i + 1 lands at position i + 1 and the counter reaches 3.
    EXPECT_EQ(position, i + 1);
  }
  EXPECT_EQ(Counter(type), 3);
  EXPECT_EQ(RecCount(data), 3u);
  EXPECT_EQ(RecCount(index), 3u);

  // Saving an existing key replaces the record and counts its updates.
  Bytes key = KeyOf(1);
  Bytes changed = NewRecord(type, 0x55);
  // The caller's update count is zeroed, yet afterwards it reads 0x11111111 + 1. Record 2 was
  // saved filled with 0x11, and the stored count plus one is written back into the caller's
  // record.
  EncodeU32(changed.data() + update_at, 0);
  EXPECT_EQ(SaveRecord(&set_, counter_, type, false, key, changed, nullptr, true, false), 2u);
  EXPECT_EQ(DecodeU32(changed.data() + update_at), 0x11111111u + 1);
  EXPECT_EQ(Counter(type), 3);
  Bytes found = NewRecord(type, 0);
  Bytes search = KeyOf(1);
  EXPECT_EQ(FindAccount(&set_, type, search, found, nullptr), 2u);
  EXPECT_EQ(found, changed);
  // With an empty record buffer, FindAccount still returns the record number.
  EXPECT_EQ(FindAccount(&set_, type, search, {}, nullptr), 2u);  // key only

  // Deleting: the record becomes 0xFF bytes, its number a free entry, the counter drops.
  Bytes gone = KeyOf(0);
  ASSERT_EQ(DeleteRecord(&set_, counter_, type, gone, nullptr, true), 1);
  EXPECT_EQ(Counter(type), 2);
  Bytes erased = NewRecord(type, 0);
  ASSERT_NE(ReadRec(data, 1, erased), nullptr);
  EXPECT_EQ(erased, NewRecord(type, 0xFF));
  EXPECT_EQ(FindNewRecNo(index), 1u);
  EXPECT_EQ(FindAccount(&set_, type, gone, found, nullptr), 0u);
  // A second delete of the same key returns 0 and leaves the counter at 2.
  EXPECT_EQ(DeleteRecord(&set_, counter_, type, gone, nullptr, true), 0);
  EXPECT_EQ(Counter(type), 2);

  // The next new record reuses the freed number; nothing grows.
  Bytes fresh = KeyOf(9);
  Bytes record = NewRecord(type, 0x66);
  // Record number 1 comes back from the free entry, so both files stay at 3 entries and the next
  // new number is 4.
  EXPECT_EQ(SaveRecord(&set_, counter_, type, false, fresh, record, nullptr, false, false), 1u);
  EXPECT_EQ(Counter(type), 3);
  EXPECT_EQ(RecCount(data), 3u);
  EXPECT_EQ(RecCount(index), 3u);
  EXPECT_EQ(FindNewRecNo(index), 4u);
  // Every file was closed again, every lock released.
  for (RecordFile* file : {data, index, set_.File(kAccountDta)}) {
    // open_count back at 0 shows each operation closed what it opened.
    EXPECT_EQ(file->open_count, 0);
    EXPECT_TRUE(file->held_locks.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ledgers, LedgerTypeTest,
    ::testing::Values(LedgerCase{"Customers", 256}, LedgerCase{"Suppliers", 257},
                      LedgerCase{"Nominal", 258}, LedgerCase{"Products", 259},
                      LedgerCase{"Bank", 260}, LedgerCase{"Invoices", 261},
                      LedgerCase{"CreditNotes", 264}, LedgerCase{"SalesOrders", 267},
                      LedgerCase{"PurchaseOrders", 268}, LedgerCase{"Assets", 285}),
    [](const ::testing::TestParamInfo<LedgerCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(LedgerTest, MergeRefusesARecordChangedElsewhereAndKeepsThePreservedArea) {
  // Type 256 writes SALES.DTA, with the update count at byte 3654.
  constexpr int32_t kType = 256;
  Bytes key = TextKey("SMITH", 13);
  Bytes first = NewRecord(kType, 0x01);
  EncodeU32(first.data() + 3654, 5);
  ASSERT_EQ(SaveRecord(&set_, counter_, kType, false, key, first, nullptr, false, false), 1u);

  // Read at update count 5; meanwhile another workstation saved it (count 6).
  Bytes other = first;
  ASSERT_EQ(SaveRecord(&set_, counter_, kType, false, key, other, nullptr, false, false), 1u);
  Bytes stale = NewRecord(kType, 0x02);
  EncodeU32(stale.data() + 3654, 5);
  // The stale record carries update count 5 while the stored count is 6, so it is refused and
  // stored[0] keeps the first save's 0x01.
  EXPECT_EQ(SaveRecord(&set_, counter_, kType, true, key, stale, nullptr, true, false), 0u);
  Bytes stored = NewRecord(kType, 0);
  ASSERT_NE(ReadRec(set_.File(kSalesDta), 1, stored), nullptr);
  EXPECT_EQ(stored[0], 0x01);

  // Forced, or read at the current count, it is written, keeping the preserved bytes.
  EXPECT_EQ(SaveRecord(&set_, counter_, kType, true, key, stale, nullptr, true, true), 1u);
  ASSERT_NE(ReadRec(set_.File(kSalesDta), 1, stored), nullptr);
  EXPECT_EQ(stored[0], 0x02);
  // Bytes 3176, 3651 and 3652 keep the stored 0x01, while bytes 0 and 3658 take the caller's 0x02.
  // The update count becomes 6 + 1 = 7.
  EXPECT_EQ(stored[3176], 0x01);
  EXPECT_EQ(stored[3651], 0x01);
  EXPECT_EQ(stored[3652], 0x01);
  EXPECT_EQ(DecodeU32(stored.data() + 3654), 7u);
  EXPECT_EQ(stored[3658], 0x02);
  // Replacing a record leaves the record counter at 1.
  EXPECT_EQ(Counter(kType), 1);
}

// Each refused save writes nothing. 262 has no data file and 273 has data but no index. The
// sentinel key cannot be stored, and a 100-byte counter buffer is shorter than the 11383-byte
// ACCOUNT.DTA record.
TEST_F(LedgerTest, RefusesUnknownLedgerTypesAndTheSentinelKey) {
  Bytes key = TextKey("SMITH", 13);
  Bytes record(4000, 1);
  EXPECT_EQ(SaveRecord(&set_, counter_, 262, false, key, record, nullptr, false, false), 0u);
  EXPECT_EQ(SaveRecord(&set_, counter_, 273, false, key, record, nullptr, false, false), 0u);
  Bytes sentinel = KeySentinel(kKeyText, 13);
  EXPECT_EQ(SaveRecord(&set_, counter_, 256, false, sentinel, record, nullptr, false, false), 0u);
  Bytes short_counter(100);
  EXPECT_EQ(SaveRecord(&set_, short_counter, 256, false, key, record, nullptr, false, false), 0u);
  EXPECT_EQ(FindAccount(&set_, 262, key, record, nullptr), 0u);
  // SALES.DTA stays empty and the type 256 counter stays 0.
  EXPECT_EQ(RecCount(set_.File(kSalesDta)), 0u);
  EXPECT_EQ(Counter(256), 0);
}

TEST_F(LedgerTest, RecordOperationsWalkTheDataFileInKeyOrder) {
  // They are saved as CHARLIE, ALPHA, BRAVO, so they get records 1, 2 and 3, while key order is
  // ALPHA, BRAVO, CHARLIE.
  for (const char* name : {"CHARLIE", "ALPHA", "BRAVO"}) {
    Bytes key = TextKey(name, 13);
    Bytes record = NewRecord(256, static_cast<uint8_t>(name[0]));
    ASSERT_NE(SaveRecord(&set_, counter_, 256, false, key, record, nullptr, false, false), 0u);
  }
  RecordFile* data = set_.File(kSalesDta);
  RecordFile* index = set_.File(kSalIndexDta);
  Bytes key = TextKey("B", 13);
  Bytes record = NewRecord(256, 0);
  // SearchRecord finds the first key not below B, which is BRAVO, and reads its record 3.
  EXPECT_EQ(SearchRecord(data, index, key, record, nullptr), 3u);
  EXPECT_EQ(record[0], 'B');
  // NextRecord moves to CHARLIE, record 1, and copies both its key and its record out.
  EXPECT_EQ(NextRecord(data, index, key, record, nullptr), 1u);
  EXPECT_EQ(record[0], 'C');
  EXPECT_EQ(TextKeyText(key, 13), "CHARLIE");
  EXPECT_EQ(PrevRecord(data, index, key, record, nullptr), 3u);
  EXPECT_EQ(PrevRecord(data, index, key, record, nullptr), 2u);
  EXPECT_EQ(record[0], 'A');
  // Nothing lies before ALPHA, so the result is 0.
  EXPECT_EQ(PrevRecord(data, index, key, record, nullptr), 0u);
  Bytes exact = TextKey("ALPHA", 13);
  EXPECT_EQ(FindRecord(data, index, exact, record, nullptr), 2u);
}

}  // namespace
}  // namespace vl40::develop
