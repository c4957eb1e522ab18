// Record files: counting and appending, open counts and the join rule, the wait-and-
// retry rules (on a fake clock and a fault-injecting file layer), record-lock regions,
// and sharing between two real processes.
#include "develop/record_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "develop/two_process.h"
#include "platform/clock.h"
#include "platform/fault_files.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "support/temp_root.h"

namespace vl40::develop {
namespace {

using platform::kShareDenyNone;
using platform::kShareDenyRead;
using platform::kShareDenyWrite;
using platform::kShareExclusive;

// Fixture for the record-file tests: each test gets a temporary machine root, a fake clock
// installed for the record layer, and a DATA folder on drive c that the system-style paths from
// Path resolve to, while OnDisk gives the host path of the same file so results can be checked
// with std::filesystem, bypassing RecordFile.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests rely on c:\DATA\NAME landing in this folder, so PutFile and SizeOnDisk see the
    // same files the record layer opens.
    folder_ = platform::DriveFolder('c') + "/DATA";
    std::filesystem::create_directories(folder_);
  }

  // The path as the system writes it.
  static std::string Path(const std::string& name) { return "c:\\DATA\\" + name; }
  // Host-side path, used only to prepare and inspect files without going through any descriptor.
  std::string OnDisk(const std::string& name) const { return folder_ + "/" + name; }

  // Truncates and writes the bytes raw, so every test starts from a known file with no descriptor
  // holding it open.
  void PutFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(OnDisk(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  uint64_t SizeOnDisk(const std::string& name) const {
    return std::filesystem::file_size(OnDisk(name));
  }

  // Sets a descriptor up in the order the record layer expects: initialise, then path, then record
  // length. A length of 0 is kept as given, and RecCount then reports 0.
  static RecordFile Descriptor(const std::string& path, int32_t length) {
    RecordFile file;
    InitialiseFile(&file);
    SetPathName(&file, path);
    SetLength(&file, length);
    return file;
  }
  RecordFile Named(const std::string& name, int32_t length) const {
    return Descriptor(Path(name), length);
  }

  // Bytes 0, 1, 2, ... (mod 251) so that every record differs.
  static std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // The byte at offset i is i % 251, so record n of length L starts with ((n - 1) * L) % 251.
    // For example, record 3 of 300 starts at offset 600 with byte 98.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    return bytes;
  }

  // Holds the temporary root that the drive folders live under for the lifetime of the test.
  vl40::test::TempMachineRoot root_;
  // Waits advance this clock instead of sleeping, and Sleeps() counts them, so an expected count
  // of 0 shows that nothing was retried.
  platform::FakeClock clock_;
  // Declared after clock_, so clock_ is built before it is installed and is destroyed only after
  // this scope has removed it.
  platform::ScopedClock clock_in_force_{&clock_};
  std::string folder_;
};

// 1000 bytes at 300 per record make 3 whole records plus a 100-byte tail. Writing record 4 at
// offset 900 overwrites that tail and grows the file to 1200 bytes.
TEST_F(RecordFileTest, CountsWholeRecordsAndAppendsAtCountPlusOne) {
  PutFile("ITEMS.DTA", Pattern(1000));
  RecordFile file = Named("ITEMS.DTA", 300);
  EXPECT_EQ(RecCount(&file), 3u);

  std::vector<uint8_t> record(300);
  ASSERT_NE(ReadRec(&file, 3, record), nullptr);
  // Record 3 starts at offset 600, and 600 % 251 = 98.
  EXPECT_EQ(record[0], static_cast<uint8_t>(600 % 251));
  // Record 4 is only partly there: reading it fails at once instead of waiting.
  EXPECT_EQ(ReadRec(&file, 4, record), nullptr);
  // A short read is a plain failure, not a busy file, so no wait is spent on it.
  EXPECT_EQ(clock_.Sleeps(), 0u);

  std::vector<uint8_t> fourth(300, 0x44);
  ASSERT_NE(WriteRec(&file, 4, fourth), nullptr);
  EXPECT_EQ(RecCount(&file), 4u);
  EXPECT_EQ(SizeOnDisk("ITEMS.DTA"), 1200u);
  ASSERT_NE(ReadRec(&file, 4, record), nullptr);
  EXPECT_EQ(record, fourth);
  // Each operation closed the file again.
  EXPECT_EQ(file.handle, platform::kInvalidHandle);
  // The descriptor was never opened by the test, so each operation opened it itself and closed it
  // again afterwards.
  EXPECT_EQ(file.open_count, 0);
}

// Both a zero record length and a missing file give a count of 0, and neither leaves a handle open
// or waits.
TEST_F(RecordFileTest, RecCountIsZeroWithoutLengthOrFile) {
  PutFile("A.DTA", Pattern(10));
  RecordFile no_length = Named("A.DTA", 0);
  EXPECT_EQ(RecCount(&no_length), 0u);
  RecordFile missing = Named("MISSING.DTA", 10);
  EXPECT_EQ(RecCount(&missing), 0u);
  EXPECT_EQ(missing.handle, platform::kInvalidHandle);
  EXPECT_EQ(clock_.Sleeps(), 0u);  // a missing file is not waited for
}

// Records are numbered from 1, and a buffer shorter than the record length is refused. Every
// rejected call returns its failure value and leaves the file untouched.
TEST_F(RecordFileTest, NullArgumentsAndRecordZeroDoNothing) {
  PutFile("A.DTA", Pattern(100));
  RecordFile file = Named("A.DTA", 10);
  std::vector<uint8_t> buffer(10);
  std::vector<uint8_t> short_buffer(9);
  EXPECT_EQ(ReadRec(nullptr, 1, buffer), nullptr);
  EXPECT_EQ(ReadRec(&file, 0, buffer), nullptr);
  EXPECT_EQ(ReadRec(&file, 1, short_buffer), nullptr);
  EXPECT_EQ(WriteRec(&file, 0, buffer), nullptr);
  EXPECT_EQ(WriteRec(&file, 1, short_buffer), nullptr);
  EXPECT_EQ(FileOpen(nullptr, kFileRead, kShareDenyNone), 0);
  EXPECT_EQ(LockRec(&file, 0), 0);
  EXPECT_EQ(RecCount(nullptr), 0u);
  EXPECT_EQ(SizeOnDisk("A.DTA"), 100u);
}

// A second compatible open joins the first and only raises open_count. The handle is closed only
// when the count drops back to 0.
TEST_F(RecordFileTest, OpenCountsKeepTheFileOpenUntilTheLastClose) {
  PutFile("A.DTA", Pattern(100));
  RecordFile file = Named("A.DTA", 10);
  ASSERT_EQ(FileOpen(&file, kFileReadWrite, kShareDenyNone), 1);
  const platform::FileHandle handle = file.handle;
  ASSERT_EQ(FileOpen(&file, kFileRead, kShareDenyNone), 1);
  EXPECT_EQ(file.handle, handle);  // joined, not opened again
  EXPECT_EQ(file.open_count, 2);
  std::vector<uint8_t> record(10);
  ASSERT_NE(ReadRec(&file, 2, record), nullptr);
  // An operation on an already open descriptor raises and then lowers the count around its work,
  // leaving it where it was.
  EXPECT_EQ(file.open_count, 2);  // the operation joined and left again
  FileClose(&file);
  // The first close only lowers the count. The handle and the held mode remain those of the first
  // open.
  EXPECT_EQ(file.handle, handle);
  EXPECT_EQ(file.held_mode, static_cast<int32_t>(kFileReadWrite));
  FileClose(&file);
  EXPECT_EQ(file.handle, platform::kInvalidHandle);
  EXPECT_EQ(file.open_count, 0);
  // A held_mode of -1 marks a descriptor that holds nothing.
  EXPECT_EQ(file.held_mode, -1);
  EXPECT_EQ(FileClose(&file), 0);  // closing a closed file does nothing
  EXPECT_EQ(file.open_count, 0);
}

// A request on a file already open: joined when the held access and share allow it.
struct JoinCase {
  const char* name;
  // Access and share of the first open, which stays in force.
  uint32_t held_access;
  uint32_t held_share;
  // Access and share of the second request made on the same descriptor.
  uint32_t access;
  uint32_t share;
  // Whether that second request should return 1. For kFileExists the request succeeds but the
  // count stays at 1.
  bool joined;
};

// Runs the open-on-open table below through the RecordFileTest fixture.
class JoinRuleTest : public RecordFileTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(JoinRuleTest, FollowsTheAccessAndShareRules) {
  const JoinCase& c = GetParam();
  PutFile("A.DTA", Pattern(100));
  RecordFile file = Named("A.DTA", 10);
  ASSERT_EQ(FileOpen(&file, c.held_access, c.held_share), 1);
  EXPECT_EQ(FileOpen(&file, c.access, c.share), c.joined ? 1 : 0);
  // A join raises open_count to 2, a refusal leaves it at 1, and an exists probe is answered
  // without counting.
  EXPECT_EQ(file.open_count, c.joined && c.access != kFileExists ? 2 : 1);
  // The held mode stays that of the first open.
  EXPECT_EQ(file.held_mode, static_cast<int32_t>(c.held_access));
  EXPECT_EQ(file.held_share, static_cast<int32_t>(c.held_share));
  // Still 100 bytes, so a create that was refused on an open file did not truncate it.
  EXPECT_EQ(SizeOnDisk("A.DTA"), 100u);  // a refused create truncated nothing
  EXPECT_EQ(clock_.Sleeps(), 0u);        // a refused join is not waited on
}

// In this table, read joins read or read-write, write joins write or read-write, and read-write
// joins only read-write. Create and delete are never joined. Exclusive joins only exclusive,
// deny-write joins exclusive or deny-write, deny-read joins deny-read but not deny-none, and
// kShareCompat passes any held share. Each case is named by its name field, so failures read as
// the rule broken.
INSTANTIATE_TEST_SUITE_P(
    Table, JoinRuleTest,
    ::testing::Values(JoinCase{"ReadOnReadIsJoined", kFileRead, kShareDenyNone, kFileRead,
                               kShareDenyNone, true},
                      JoinCase{"WriteOnReadIsRefused", kFileRead, kShareDenyNone, kFileWrite,
                               kShareDenyNone, false},
                      JoinCase{"ReadWriteOnReadIsRefused", kFileRead, kShareDenyNone,
                               kFileReadWrite, kShareDenyNone, false},
                      JoinCase{"ReadOnReadWriteIsJoined", kFileReadWrite, kShareDenyNone, kFileRead,
                               kShareDenyNone, true},
                      JoinCase{"WriteOnReadWriteIsJoined", kFileReadWrite, kShareDenyNone,
                               kFileWrite, kShareDenyNone, true},
                      JoinCase{"ReadWriteOnReadWriteIsJoined", kFileReadWrite, kShareDenyNone,
                               kFileReadWrite, kShareDenyNone, true},
                      JoinCase{"WriteOnWriteIsJoined", kFileWrite, kShareDenyNone, kFileWrite,
                               kShareDenyNone, true},
                      JoinCase{"ReadOnWriteIsRefused", kFileWrite, kShareDenyNone, kFileRead,
                               kShareDenyNone, false},
                      JoinCase{"CreateIsNeverJoined", kFileReadWrite, kShareExclusive, kFileCreate,
                               kShareExclusive, false},
                      JoinCase{"DeleteIsNeverJoined", kFileReadWrite, kShareExclusive, kFileDelete,
                               kShareExclusive, false},
                      JoinCase{"ExistsIsAnsweredWithoutCounting", kFileRead, kShareDenyNone,
                               kFileExists, kShareDenyNone, true},
                      JoinCase{"ExclusiveNeedsExclusive", kFileReadWrite, kShareDenyWrite,
                               kFileRead, kShareExclusive, false},
                      JoinCase{"ExclusiveOnExclusive", kFileReadWrite, kShareExclusive, kFileRead,
                               kShareExclusive, true},
                      JoinCase{"DenyWriteOnExclusive", kFileReadWrite, kShareExclusive, kFileRead,
                               kShareDenyWrite, true},
                      JoinCase{"DenyWriteOnDenyWrite", kFileReadWrite, kShareDenyWrite, kFileRead,
                               kShareDenyWrite, true},
                      JoinCase{"DenyWriteOnDenyRead", kFileReadWrite, kShareDenyRead, kFileRead,
                               kShareDenyWrite, false},
                      JoinCase{"DenyReadOnDenyRead", kFileReadWrite, kShareDenyRead, kFileRead,
                               kShareDenyRead, true},
                      JoinCase{"DenyReadOnDenyNone", kFileReadWrite, kShareDenyNone, kFileRead,
                               kShareDenyRead, false},
                      JoinCase{"NoShareValueAlwaysPasses", kFileReadWrite, kShareDenyRead,
                               kFileRead, platform::kShareCompat, true}),
    [](const ::testing::TestParamInfo<JoinCase>& param) { return std::string(param.param.name); });

// Create on an existing 50-byte file empties it and holds it for read and write, so writing record
// 1 leaves exactly 10 bytes.
TEST_F(RecordFileTest, CreateMakesAnEmptyFileHeldForReadAndWrite) {
  PutFile("NEW.DTA", Pattern(50));
  RecordFile file = Named("NEW.DTA", 10);
  ASSERT_EQ(FileOpen(&file, kFileCreate, kShareExclusive), 1);
  EXPECT_EQ(file.held_mode, static_cast<int32_t>(kFileReadWrite));
  EXPECT_EQ(RecCount(&file), 0u);
  std::vector<uint8_t> record(10, 7);
  ASSERT_NE(WriteRec(&file, 1, record), nullptr);
  FileClose(&file);
  EXPECT_EQ(SizeOnDisk("NEW.DTA"), 10u);
}

// An exists probe reports 1 or 0 without keeping a handle or counting an open. On a miss it leaves
// the system error in last_open_error.
TEST_F(RecordFileTest, ExistsProbesWithoutOpening) {
  PutFile("A.DTA", Pattern(10));
  RecordFile present = Named("A.DTA", 10);
  EXPECT_EQ(FileOpen(&present, kFileExists, kShareDenyNone), 1);
  EXPECT_EQ(present.handle, platform::kInvalidHandle);
  EXPECT_EQ(present.open_count, 0);
  RecordFile missing = Named("B.DTA", 10);
  EXPECT_EQ(FileOpen(&missing, kFileExists, kShareDenyNone), 0);
  EXPECT_EQ(missing.last_open_error, platform::kErrorFileNotFound);
}

TEST_F(RecordFileTest, DeleteTruncateAndRename) {
  PutFile("A.DTA", Pattern(100));
  RecordFile file = Named("A.DTA", 10);
  ASSERT_EQ(FileOpen(&file, kFileReadWrite, kShareDenyNone), 1);
  ASSERT_EQ(FileOpen(&file, kFileRead, kShareDenyNone), 1);
  // Truncate closes every open of the descriptor first.
  EXPECT_EQ(FileTruncate(&file), 1);
  EXPECT_EQ(file.open_count, 0);
  EXPECT_EQ(file.handle, platform::kInvalidHandle);
  EXPECT_EQ(SizeOnDisk("A.DTA"), 0u);

  PutFile("A.DTA", Pattern(100));
  ASSERT_EQ(FileOpen(&file, kFileRead, kShareDenyNone), 1);
  EXPECT_EQ(FileRename(&file, Path("B.DTA")), 1);
  // The file moved but the descriptor still names A.DTA, so later calls through it find no file.
  EXPECT_EQ(file.path, Path("A.DTA"));  // the descriptor keeps its path
  EXPECT_FALSE(std::filesystem::exists(OnDisk("A.DTA")));
  EXPECT_EQ(SizeOnDisk("B.DTA"), 100u);

  RecordFile renamed = Named("B.DTA", 10);
  EXPECT_EQ(FileDelete(&renamed), 1);
  EXPECT_FALSE(std::filesystem::exists(OnDisk("B.DTA")));
  // Deleting an already absent file still returns 1.
  EXPECT_EQ(FileDelete(&renamed), 1);  // always reports success
}

TEST_F(RecordFileTest, NamesResolveIgnoringCaseAndEitherSeparator) {
  // A company folder copied from Windows may have kept lower-case names.
  PutFile("setup.dta", Pattern(40));
  RecordFile upper = Named("SETUP.DTA", 20);
  EXPECT_EQ(RecCount(&upper), 2u);
  // Forward slashes, a lower-case folder and a mixed-case file name all reach the lower-case file
  // written above.
  RecordFile slashes = Descriptor("c:/data/Setup.Dta", 20);
  EXPECT_EQ(RecCount(&slashes), 2u);
  // A host path is accepted as well as a drive path.
  RecordFile native = Descriptor(OnDisk("setup.dta"), 20);
  EXPECT_EQ(RecCount(&native), 2u);
}

// Six folder parts of about 35 characters each push the system path past 200 characters. The write
// through kFileCreate shows that the whole path, not a cut copy, reached the disk.
TEST_F(RecordFileTest, LongPathsAreKeptWhole) {
  std::string folder = folder_;
  std::string system_path = "c:\\DATA";
  for (int i = 0; i < 6; ++i) {
    const std::string part = "a_rather_long_folder_name_number_" + std::to_string(i);
    folder += "/" + part;
    system_path += "\\" + part;
  }
  std::filesystem::create_directories(folder);
  system_path += "\\SALES.DTA";
  // Guards the premise, so that the test cannot pass on a path that is too short.
  ASSERT_GT(system_path.size(), 200u);
  RecordFile file = Descriptor(system_path, 8);
  EXPECT_EQ(file.path, system_path);
  std::vector<uint8_t> record(8, 3);
  ASSERT_EQ(FileOpen(&file, kFileCreate, kShareExclusive), 1);
  ASSERT_NE(WriteRec(&file, 1, record), nullptr);
  FileClose(&file);
  EXPECT_EQ(std::filesystem::file_size(folder + "/SALES.DTA"), 8u);
}

TEST_F(RecordFileTest, ByteOperations) {
  PutFile("A.DTA", Pattern(100));
  RecordFile file = Named("A.DTA", 10);
  std::vector<uint8_t> two(2);
  ASSERT_EQ(FileOpen(&file, kFileReadWrite, kShareDenyNone), 1);
  ASSERT_EQ(ReadBytes(&file, two), 1);
  EXPECT_EQ(two, (std::vector<uint8_t>{0, 1}));
  // Each ReadBytes goes on from the file position the previous call left.
  ASSERT_EQ(ReadBytes(&file, two), 1);  // continues at the current position
  EXPECT_EQ(two, (std::vector<uint8_t>{2, 3}));
  const std::vector<uint8_t> marks{0xAA, 0xBB, 0xCC};
  // With its lock flag set, WriteAt takes a lock around the write and releases it afterwards, so
  // held_locks ends empty.
  ASSERT_EQ(WriteAt(&file, marks, true, 50), 1);
  EXPECT_TRUE(file.held_locks.empty());  // the lock around the write is gone again
  std::vector<uint8_t> back(3);
  ASSERT_EQ(ReadAt(&file, back, 50), 1);
  EXPECT_EQ(back, marks);
  std::vector<uint8_t> beyond(10);
  // Offset 95 of a 100-byte file leaves only 5 of the 10 bytes asked for, and a short read returns
  // 0.
  EXPECT_EQ(ReadAt(&file, beyond, 95), 0);  // only 5 bytes there
  FileClose(&file);
}

// 95 bytes at length 10 make 9 whole records. Records 2 to 5 cover offsets 10 to 49, hence
// block[0] = 10 and block[39] = 49. From record 8, only 8 and 9 are whole (offsets 70 to 89),
// because record 10 would need bytes 90 to 99.
TEST_F(RecordFileTest, BlockReadReturnsWholeRecords) {
  PutFile("A.DTA", Pattern(95));
  RecordFile file = Named("A.DTA", 10);
  std::vector<uint8_t> block(40);
  EXPECT_EQ(ReadRecs(&file, 2, 4, block), 4u);
  EXPECT_EQ(block[0], 10);
  EXPECT_EQ(block[39], 49);
  EXPECT_EQ(ReadRecs(&file, 8, 4, block), 2u);  // records 8 and 9; the rest is partial
  EXPECT_EQ(block[0], 70);
  EXPECT_EQ(ReadRecs(&file, 10, 4, block), 0u);
  std::vector<uint8_t> small(39);
  EXPECT_EQ(ReadRecs(&file, 1, 4, small), 0u);  // the buffer must hold count records
}

// Where the trace hook appends its text. It is set only for the trace test and reset to null
// afterwards.
std::vector<std::string>* g_traced = nullptr;

// Tracing goes through the installed hooks, and only flags that trace_enabled allows are written.
// Here kWrite is off, so WriteRec shows up only as its Open and Close.
TEST_F(RecordFileTest, TracesThroughTheHooksOnlyTheFlagsThatAreOn) {
  PutFile("A.DTA", Pattern(400));
  std::vector<std::string> traced;
  g_traced = &traced;
  RecordFileHooks hooks;
  // Every trace flag except kWrite is enabled.
  hooks.trace_enabled = [](RecordFileTrace flag) { return flag != RecordFileTrace::kWrite; };
  hooks.trace = [](RecordFileTrace, const char* text) { g_traced->push_back(text); };
  // SetRecordFileHooks returns the hooks it replaced, and they are restored below so later tests
  // run without this trace.
  const RecordFileHooks previous = SetRecordFileHooks(hooks);
  RecordFile file = Named("A.DTA", 10);
  std::vector<uint8_t> record(10);
  // 400 bytes at 10 per record make 40 records, so record 31 exists. It is traced in hex as 1f.
  ASSERT_NE(ReadRec(&file, 31, record), nullptr);
  ASSERT_NE(WriteRec(&file, 31, record), nullptr);
  ASSERT_EQ(FileOpen(&file, kFileReadWrite, kShareDenyNone), 1);
  ASSERT_EQ(LockRec(&file, 2), 1);
  ASSERT_EQ(UnLockRec(&file, 2), 1);
  FileClose(&file);
  SetRecordFileHooks(previous);
  g_traced = nullptr;
  const std::string path = Path("A.DTA");
  EXPECT_EQ(traced, (std::vector<std::string>{
                        "\r\nReadRec: " + path + ", 1f", "\r\nOpen: " + path, "\r\nClose: " + path,
                        "\r\nOpen: " + path, "\r\nClose: " + path, "\r\nOpen: " + path,
                        "\r\nLockRec: " + path + ", 2", "\r\nUnlockRec: " + path + ", 2",
                        "\r\nClose: " + path}));
}

// Lock regions as every program sharing the files computes them.
struct RegionCase {
  // Record number and record length given to RecordLockRegionOf.
  uint32_t record;
  int32_t length;
  // Expected start and length of the region it returns.
  uint64_t start;
  uint64_t region_length;
};

// The byte offset (record - 1) * length keeps its low 16 bits at bit 0 and moves its high 16 bits
// to bit 32, while the low 16 bits of the length appear at both bit 0 and bit 32. For record 70000
// of length 4, offset 279996 = 4 * 65536 + 17852 gives a start of 17852 + 4 * 2^32.
TEST(RecordLockRegion, SplitsOffsetAndLengthInto16BitHalves) {
  // 2^32, the weight of the upper half in these regions.
  constexpr uint64_t k32 = uint64_t{1} << 32;
  const RegionCase cases[] = {
      {1, 300, 0, 300 * (k32 + 1)},
      {2, 300, 300, 300 * (k32 + 1)},
      // offset 65536 * 3 + 10 = 196618
      {196618 / 2 + 1, 2, 10 + 3 * k32, 2 * (k32 + 1)},
      {70000, 4, (279996 - 4 * 65536) + 4 * k32, 4 * (k32 + 1)},
      // a length of 65536 + 5 keeps only its low half
      {1, 65541, 0, 5 * (k32 + 1)},
  };
  for (const RegionCase& c : cases) {
    const LockRegion region = RecordLockRegionOf(c.record, c.length);
    EXPECT_EQ(region.start, c.start) << c.record << "/" << c.length;
    EXPECT_EQ(region.length, c.region_length) << c.record << "/" << c.length;
  }
  // The whole-file region starts at 0, with 65535 in both halves of its length.
  EXPECT_EQ(WholeFileLockRegion().start, 0u);
  EXPECT_EQ(WholeFileLockRegion().length, 65535 * (k32 + 1));
}

// LockRec on a descriptor that is not open returns 1 but records and takes nothing. The unlock
// that follows therefore finds no lock and returns 0.
TEST_F(RecordFileTest, LockOnAClosedFileLocksNothing) {
  PutFile("A.DTA", Pattern(100));
  RecordFile closed = Named("A.DTA", 10);
  EXPECT_EQ(LockRec(&closed, 1), 1);
  EXPECT_TRUE(closed.held_locks.empty());
  EXPECT_EQ(UnLockRec(&closed, 1), 0);
  // Another open can take the same record at once.
  RecordFile other = Named("A.DTA", 10);
  ASSERT_EQ(FileOpen(&other, kFileReadWrite, kShareDenyNone), 1);
  EXPECT_EQ(LockRec(&other, 1), 1);
  EXPECT_EQ(clock_.Sleeps(), 0u);
  EXPECT_EQ(UnLockRec(&other, 1), 1);
  // Unlocking a region that is no longer locked is refused at once, with no wait.
  EXPECT_EQ(UnLockRec(&other, 1), 0);  // not locked any more: refused, not waited for
  EXPECT_EQ(clock_.Sleeps(), 0u);
  FileClose(&other);
}

// With length 300, record 1's region is [0, 300 * 2^32 + 300). Record 2 starts at 300, inside it,
// so relocking either through the same open is refused without any wait.
TEST_F(RecordFileTest, OverlappingRelockThroughTheSameOpenIsRefusedAtOnce) {
  PutFile("A.DTA", Pattern(1000));
  RecordFile file = Named("A.DTA", 300);
  ASSERT_EQ(FileOpen(&file, kFileReadWrite, kShareDenyNone), 1);
  ASSERT_EQ(LockRec(&file, 1), 1);
  // The same record, and the next one whose region overlaps: waiting would be for ever.
  EXPECT_EQ(LockRec(&file, 1), 0);
  EXPECT_EQ(LockRec(&file, 2), 0);
  EXPECT_EQ(clock_.Sleeps(), 0u);
  const std::vector<uint8_t> bytes(4, 1);
  // A locked write at offset 0 falls inside record 1's region and is refused in the same way.
  EXPECT_EQ(WriteAt(&file, bytes, true, 0), 0);
  ASSERT_EQ(UnLockRec(&file, 1), 1);
  EXPECT_EQ(LockRec(&file, 2), 1);
  ASSERT_EQ(UnLockRec(&file, 2), 1);
  FileClose(&file);
}

// Locks belong to the open that took them. Closing drops them from held_locks, so after a reopen
// the same record locks at once.
TEST_F(RecordFileTest, LocksGoWithTheOpenThatTookThem) {
  PutFile("A.DTA", Pattern(40));
  RecordFile file = Named("A.DTA", 4);
  ASSERT_EQ(FileOpen(&file, kFileReadWrite, kShareDenyNone), 1);
  ASSERT_EQ(LockRec(&file, 1), 1);
  // Far enough on that the region no longer overlaps record 1's.
  EXPECT_EQ(LockRec(&file, 70000), 1);
  FileClose(&file);
  EXPECT_TRUE(file.held_locks.empty());
  ASSERT_EQ(FileOpen(&file, kFileReadWrite, kShareDenyNone), 1);
  EXPECT_EQ(LockRec(&file, 1), 1);  // closing released them
  FileClose(&file);
  EXPECT_EQ(clock_.Sleeps(), 0u);
}

// Retry rules, through the fault-injecting file layer.
class RecordFileRetryTest : public RecordFileTest {
 protected:
  // Wraps the real file layer so that opens, reads, writes and locks can be made to fail on
  // demand, while the calls are counted.
  platform::FaultFiles faults_{platform::SystemFiles()};
  // Declared after faults_, so the injected layer exists before it is installed and outlives the
  // installation.
  platform::ScopedFiles files_in_force_{&faults_};
};

// Access denied, sharing violations and lock violations count as busy. Two failed opens give three
// attempts, two waits, and 2 * kRetryWaitMs on the fake clock.
TEST_F(RecordFileRetryTest, BusyOpensAreWaitedOnAndRetried) {
  PutFile("A.DTA", Pattern(100));
  for (const uint32_t error : {platform::kErrorAccessDenied, platform::kErrorSharingViolation,
                               platform::kErrorLockViolation}) {
    // The same fault layer serves every error in the loop, so its counts start again for each one.
    faults_.ResetCounts();
    const uint64_t sleeps = clock_.Sleeps();
    const uint64_t start = clock_.TickMs();
    faults_.FailOpens(error, 2, Path("A.DTA"));
    RecordFile file = Named("A.DTA", 10);
    EXPECT_EQ(FileOpen(&file, kFileRead, kShareDenyNone), 1) << error;
    EXPECT_EQ(faults_.counts().opens, 3) << error;
    EXPECT_EQ(clock_.Sleeps() - sleeps, 2u) << error;
    EXPECT_EQ(clock_.TickMs() - start, 2 * kRetryWaitMs) << error;
    FileClose(&file);
  }
}

// Not-found, path, handle-limit and general failures return 0 at once. The injected error is kept
// in last_open_error, and nothing stays held.
TEST_F(RecordFileRetryTest, OtherOpenFailuresReturnAtOnce) {
  for (const uint32_t error : {platform::kErrorFileNotFound, platform::kErrorPathNotFound,
                               platform::kErrorTooManyOpenFiles, platform::kErrorGenFailure}) {
    faults_.FailOpens(error, 1);
    RecordFile file = Named("A.DTA", 10);
    EXPECT_EQ(FileOpen(&file, kFileRead, kShareDenyNone), 0) << error;
    EXPECT_EQ(file.last_open_error, error);
    EXPECT_EQ(file.open_count, 0);
    EXPECT_EQ(file.held_mode, -1);
  }
  EXPECT_EQ(clock_.Sleeps(), 0u);
}

// No A.DTA is written here, so the 1 comes from the sharing violation alone, and it is answered
// without waiting.
TEST_F(RecordFileRetryTest, ExistsIsTrueForABusyFile) {
  faults_.FailOpens(platform::kErrorSharingViolation, 1);
  RecordFile file = Named("A.DTA", 10);
  EXPECT_EQ(FileOpen(&file, kFileExists, kShareDenyNone), 1);
  EXPECT_EQ(clock_.Sleeps(), 0u);
}

// A failed read or write is reported at once after a single attempt, and the descriptor is closed
// again. The later ReadRec succeeds, so by then the injected faults no longer apply.
TEST_F(RecordFileRetryTest, FailedReadsAndWritesAreNotRetried) {
  PutFile("A.DTA", Pattern(100));
  RecordFile file = Named("A.DTA", 10);
  std::vector<uint8_t> record(10);
  faults_.FailReadsAfter(0, platform::kErrorReadFault);
  EXPECT_EQ(ReadRec(&file, 1, record), nullptr);
  faults_.FailWritesAfter(0, platform::kErrorDiskFull);
  EXPECT_EQ(WriteRec(&file, 1, record), nullptr);
  EXPECT_EQ(faults_.counts().reads, 1);
  EXPECT_EQ(faults_.counts().writes, 1);
  EXPECT_EQ(clock_.Sleeps(), 0u);
  EXPECT_EQ(file.open_count, 0);  // and the file was closed again
  ASSERT_NE(ReadRec(&file, 1, record), nullptr);
  EXPECT_EQ(record[9], 9);
}

// Three refused locks give four attempts and three waits. An invalid-parameter error returns 0
// with no further wait and no lock recorded.
TEST_F(RecordFileRetryTest, RefusedLocksAreWaitedOnOtherLockErrorsAreNot) {
  PutFile("A.DTA", Pattern(100));
  RecordFile file = Named("A.DTA", 10);
  ASSERT_EQ(FileOpen(&file, kFileReadWrite, kShareDenyNone), 1);
  faults_.FailLocks(3);
  EXPECT_EQ(LockRec(&file, 5), 1);
  EXPECT_EQ(faults_.counts().locks, 4);
  EXPECT_EQ(clock_.Sleeps(), 3u);
  ASSERT_EQ(UnLockRec(&file, 5), 1);
  faults_.FailLocks(1, platform::kErrorInvalidParameter);
  EXPECT_EQ(LockRec(&file, 5), 0);
  EXPECT_EQ(clock_.Sleeps(), 3u);
  EXPECT_TRUE(file.held_locks.empty());
  FileClose(&file);
}

// Two processes. Each child is forked before the test process opens anything, and runs
// on a clock whose waits are steps the test answers.
class RecordFileTwoProcessTest : public RecordFileTest {};

// The child's deny-none read open is refused while this process holds the file exclusively. The
// SteppedClock reports each wait with 'w' and goes on only on 'c', so the test decides when the
// release happens between waits.
TEST_F(RecordFileTwoProcessTest, WaitsForAnExclusiveOpenAndGoesOnAtTheFirstTryAfterRelease) {
  PutFile("A.DTA", Pattern(100));
  test::ChildProcess child([&](test::Channel& channel) {
    // The child does nothing until 'g', which is sent only after the exclusive open, so its first
    // try is certain to meet it. Exit codes of 100 and up mark where the child stopped.
    if (channel.Receive() != 'g') return 100;
    test::SteppedClock clock(channel);
    platform::ScopedClock in_force(&clock);
    RecordFile file = Named("A.DTA", 10);
    if (FileOpen(&file, kFileRead, kShareDenyNone) != 1) return 101;
    std::vector<uint8_t> record(10);
    // Record 3 of length 10 starts at offset 20, so its first byte is 20.
    if (ReadRec(&file, 3, record) == nullptr || record[0] != 20) return 102;
    FileClose(&file);
    // The exit code carries the number of waits back to the test.
    return clock.sleeps();
  });
  ASSERT_TRUE(child.started());
  RecordFile held = Named("A.DTA", 10);
  ASSERT_EQ(FileOpen(&held, kFileReadWrite, kShareExclusive), 1);
  child.channel().Send('g');
  EXPECT_EQ(child.channel().Receive(), 'w');  // first wait
  child.channel().Send('c');
  EXPECT_EQ(child.channel().Receive(), 'w');  // still held: a second wait
  FileClose(&held);
  child.channel().Send('c');
  // The try after the release succeeded: two waits in all.
  EXPECT_EQ(child.Wait(), 2);
}

// With length 4, record 2 starts at offset 4, inside record 1's region [0, 4 * 2^32 + 4), so the
// child waits for it. Record 70000 starts at 17852 + 4 * 2^32, past that region, and locks at once
// even though the file holds only 100 records. Each bit of the child's exit code marks one failed
// check.
TEST_F(RecordFileTwoProcessTest, ALockOnRecordOneHoldsBackRecordTwoButNotRecord70000) {
  PutFile("SHORT.DTA", Pattern(400));
  test::ChildProcess child([&](test::Channel& channel) {
    if (channel.Receive() != 'g') return 100;
    test::SteppedClock clock(channel);
    platform::ScopedClock in_force(&clock);
    RecordFile file = Named("SHORT.DTA", 4);
    if (FileOpen(&file, kFileReadWrite, kShareDenyNone) != 1) return 101;
    int code = 0;
    if (LockRec(&file, 70000) != 1 || clock.sleeps() != 0) code |= 1;
    UnLockRec(&file, 70000);
    if (LockRec(&file, 2) != 1) code |= 2;
    if (clock.sleeps() != 1) code |= 4;
    FileClose(&file);
    return code;
  });
  ASSERT_TRUE(child.started());
  RecordFile file = Named("SHORT.DTA", 4);
  ASSERT_EQ(FileOpen(&file, kFileReadWrite, kShareDenyNone), 1);
  ASSERT_EQ(LockRec(&file, 1), 1);
  child.channel().Send('g');
  // The only wait comes from record 2, and the child goes on only after the unlock and the 'c'
  // below.
  EXPECT_EQ(child.channel().Receive(), 'w');  // the child waits for record 2
  ASSERT_EQ(UnLockRec(&file, 1), 1);
  child.channel().Send('c');
  EXPECT_EQ(child.Wait(), 0);
  FileClose(&file);
}

// In another process the exists probe also reads an exclusively held file as present, keeping no
// handle and waiting nothing, while a truly missing file still gives 0.
TEST_F(RecordFileTwoProcessTest, ExistsIsTrueForAFileAnotherProcessHoldsExclusively) {
  PutFile("A.DTA", Pattern(100));
  test::ChildProcess child([&](test::Channel& channel) {
    if (channel.Receive() != 'g') return 100;
    test::SteppedClock clock(channel);
    platform::ScopedClock in_force(&clock);
    RecordFile file = Named("A.DTA", 10);
    RecordFile missing = Named("B.DTA", 10);
    int code = 0;
    if (FileOpen(&file, kFileExists, kShareDenyNone) != 1) code |= 1;
    if (file.open_count != 0 || file.handle != platform::kInvalidHandle) code |= 2;
    if (FileOpen(&missing, kFileExists, kShareDenyNone) != 0) code |= 4;
    if (clock.sleeps() != 0) code |= 8;
    return code;
  });
  ASSERT_TRUE(child.started());
  RecordFile held = Named("A.DTA", 10);
  ASSERT_EQ(FileOpen(&held, kFileReadWrite, kShareExclusive), 1);
  child.channel().Send('g');
  EXPECT_EQ(child.Wait(), 0);
  FileClose(&held);
}

// While this process holds the file read-write with deny-none, the child reads and rewrites record
// 2 (first byte 10) without a single wait.
TEST_F(RecordFileTwoProcessTest, ReadersShareAFileOpenDenyNone) {
  PutFile("A.DTA", Pattern(100));
  test::ChildProcess child([&](test::Channel& channel) {
    if (channel.Receive() != 'g') return 100;
    test::SteppedClock clock(channel);
    platform::ScopedClock in_force(&clock);
    RecordFile file = Named("A.DTA", 10);
    std::vector<uint8_t> record(10, 0);
    if (ReadRec(&file, 2, record) == nullptr || record[0] != 10) return 1;
    if (WriteRec(&file, 2, record) == nullptr) return 2;
    return clock.sleeps() == 0 ? 0 : 3;
  });
  ASSERT_TRUE(child.started());
  RecordFile held = Named("A.DTA", 10);
  ASSERT_EQ(FileOpen(&held, kFileReadWrite, kShareDenyNone), 1);
  child.channel().Send('g');
  EXPECT_EQ(child.Wait(), 0);
  FileClose(&held);
}

}  // namespace
}  // namespace vl40::develop
