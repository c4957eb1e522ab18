// Network copies of a statement's files: the network test, the threshold rule of the scan,
// copying one file and all of them, reading the copies, and giving the company files back.
#include "develop/network_copy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "log/log_fixture.h"
#include "develop/statement_files.h"
#include "platform/clock.h"
#include "platform/machine_root.h"
#include "platform/network_path.h"

namespace vl40::develop {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Length of each SALES.DTA record written in SetUp and read back by ReadSales. Three records make
// the file 3 × 3683 = 11049 bytes, the size checked after CopyTable.
constexpr int32_t kSalesLength = 3683;
// Length of the single ACCESS.DTA record SetUp writes. With that file present, OpenStatementFiles
// is expected to report an access_record_count of 1.
constexpr int32_t kAccessLength = 3989;

// Sets an environment variable for a scope (unset when `value` is null).
class ScopedEnv {
 public:
  // Saves the old value into a string before calling setenv or unsetenv, because the pointer
  // getenv returns may be overwritten by those calls.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Restores the saved value, or removes the variable if it did not exist before. This keeps
  // TMPDIR and the override variable from leaking into later tests.
  ~ScopedEnv() {
    if (previous_)
      setenv(name_, previous_->c_str(), 1);
    else
      unsetenv(name_);
  }
  // Copying is deleted so exactly one object restores the variable.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Holds the caller's pointer, not a copy, so the name must outlive this object.
  const char* name_;
  std::optional<std::string> previous_;
};

// Installs a process-wide network forcing for a scope: true forces network, false forces local,
// and nullopt forces nothing. The value SetNetworkPathOverride hands back is kept and reinstated
// on destruction.
class ScopedNetworkOverride {
 public:
  explicit ScopedNetworkOverride(std::optional<bool> forced)
      : previous_(platform::SetNetworkPathOverride(forced)) {}
  ~ScopedNetworkOverride() { platform::SetNetworkPathOverride(previous_); }
  ScopedNetworkOverride(const ScopedNetworkOverride&) = delete;
  ScopedNetworkOverride& operator=(const ScopedNetworkOverride&) = delete;

 private:
  std::optional<bool> previous_;
};

// One record of `length` identical bytes. For example, Record(kSalesLength, 'B') is the expected
// content of SALES.DTA record 2 as SetUp writes it.
Bytes Record(int32_t length, uint8_t fill) {
  return Bytes(static_cast<size_t>(length), fill);
}

// A company folder "c:\DATA" with the essential files, three SALES.DTA records ('A', 'B',
// 'C'), an index and one ACCESS.DTA record; a private system temporary folder; a fake
// clock; the log at level Normal; nothing forced about the network.
class NetworkCopyTest : public log::test::LogFixture {
 protected:
  // Points TMPDIR at a folder under the fixture root, so copy folders are made where TempEntries
  // can list them. tmpdir_ is emplaced only after the folder exists. company_ is the real folder
  // that the name "c:\DATA" resolves to.
  NetworkCopyTest() : tmp_(root_.path() + "/tmp") {
    fs::create_directories(tmp_);
    tmpdir_.emplace("TMPDIR", tmp_.c_str());
    company_ = platform::DriveFolder('c') + "/DATA";
    fs::create_directories(company_);
  }

  // A failing ASSERT here aborts the test before its body runs. InitVornFiles must return 1 so
  // that set_ holds descriptors for the company files.
  void SetUp() override {
    CreateBlock(log::kLogNormal);
    // Every essential file index up to and including kLastEssentialFile gets an empty file. The
    // exceptions are ACCESS.DTA, written below with a record, and QUEUE.DTA, which is not created
    // at all.
    for (int k = 0; k <= kLastEssentialFile; ++k) {
      if (k != kAccessDta && k != kQueueDta) PutFile(CompanyFileTableRow(k).name, {});
    }
    Bytes sales;
    for (const uint8_t fill : {'A', 'B', 'C'}) {
      const Bytes record = Record(kSalesLength, fill);
      sales.insert(sales.end(), record.begin(), record.end());
    }
    PutFile("SALES.DTA", sales);
    // The index file is 13 × 4 = 52 bytes of 0x20.
    PutFile("SALINDEX.DTA", Bytes(13 * 4, 0x20));
    PutFile("ACCESS.DTA", Record(kAccessLength, 1));
    ASSERT_EQ(InitVornFiles(&set_, "c:\\DATA"), 1);
  }

  std::string OnDisk(const std::string& name) const { return company_ + "/" + name; }
  // Truncates on open, so rewriting replaces the whole content; PutFile(name, {}) leaves an empty
  // file.
  void PutFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(OnDisk(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  // The names in the private temporary folder.
  std::vector<std::string> TempEntries() const {
    // Sorted so that two listings of the same folder compare equal.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A group over SALES.DTA and SALINDEX.DTA, read with deny-write sharing, with a -1
  // entry between them (skipped).
  void ListSales(StatementFiles* files) {
    // AddStatementFile returns 1 on success. The default-constructed entry pushed between the two
    // files stands for the -1 entry that group operations skip.
    ASSERT_EQ(AddStatementFile(files, kSalesDta), 1);
    files->list.push_back(FileOpenEntry{});
    ASSERT_EQ(AddStatementFile(files, kSalIndexDta), 1);
  }

  // Record numbers start at 1 here. An empty vector means ReadRec returned null, for example
  // record 2 after SALES.DTA was rewritten with a single record.
  Bytes ReadSales(uint32_t record) {
    Bytes buffer(kSalesLength);
    if (ReadRec(set_.File(kSalesDta), record, buffer) == nullptr) return {};
    return buffer;
  }

  // Whether another open could write the company's SALES.DTA now (the group's deny-write
  // open on it refuses that).
  static bool CompanySalesWritable() {
    // Opens for write with no sharing restriction, which fails while any other open denies write.
    // A successful handle is closed at once, so the probe leaves nothing held.
    uint32_t error = 0;
    const platform::FileHandle h = platform::Files().Open(
        "c:\\DATA\\SALES.DTA", platform::kOpenWrite | platform::kShareDenyNone, &error);
    if (h == platform::kInvalidHandle) return false;
    platform::Files().Close(h);
    return true;
  }

  // Searches every line of every log file the fixture reports for the substring.
  bool LogHas(const std::string& text) const {
    for (const int32_t number : FileNumbers()) {
      for (const std::string& line : Lines(number)) {
        if (line.find(text) != std::string::npos) return true;
      }
    }
    return false;
  }

  // Members are built in declaration order and destroyed in reverse. tmp_ exists before TMPDIR is
  // set, clock_ exists before clock_in_force_ installs it, and set_ exists before files_ takes its
  // address. files_ is torn down first, while the clock and set_ are still in force.
  std::string tmp_;
  std::optional<ScopedEnv> tmpdir_;
  // Clears the network override variable for every test, so only ScopedNetworkOverride or a
  // per-case ScopedEnv forces anything.
  ScopedEnv no_forcing_{platform::kNetworkOverrideVariable, nullptr};
  std::string company_;
  platform::FakeClock clock_;
  platform::ScopedClock clock_in_force_{&clock_};
  CompanyFileSet set_;
  StatementFiles files_{&set_};
};

// Follows one group through open, copy, reading the copy, giving the files back, and a second copy
// closed on execute.
TEST_F(NetworkCopyTest, ForcedNetworkScanReadsTheCopiesThenTheCompanyFilesAgain) {
  ScopedNetworkOverride forced(true);
  ListSales(&files_);
  ASSERT_EQ(OpenStatementFiles(&files_), 1);
  EXPECT_TRUE(files_.files_on_network);
  EXPECT_EQ(files_.access_record_count, 1u);
  EXPECT_TRUE(LogHas("DetermineNetworkFilePaths returning true "));
  const RecordFile before = *set_.File(kSalesDta);
  ASSERT_NE(before.handle, platform::kInvalidHandle);
  // The group holds SALES.DTA with deny-write sharing, so the probe cannot open it for write.
  EXPECT_FALSE(CompanySalesWritable());

  // Not before the threshold has passed.
  const uint64_t scan_start = clock_.TickMs();
  clock_.Advance(kDefaultThresholdToFileCopyTime);
  EXPECT_FALSE(MaybeCopyToLocal(&files_, scan_start, kDefaultThresholdToFileCopyTime));
  EXPECT_TRUE(TempEntries().empty());
  clock_.Advance(1);
  ASSERT_TRUE(MaybeCopyToLocal(&files_, scan_start, kDefaultThresholdToFileCopyTime));
  EXPECT_TRUE(files_.files_copied);
  // Copied once per execution.
  clock_.Advance(60000);
  EXPECT_FALSE(MaybeCopyToLocal(&files_, scan_start, kDefaultThresholdToFileCopyTime));

  const std::vector<std::string> temp = TempEntries();
  ASSERT_EQ(temp.size(), 1u);
  // The copy folder name is VDB followed by 4 to 8 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(temp[0], std::regex("VDB[0-9a-f]{4,8}"))) << temp[0];
  const std::string folder = tmp_ + "/" + temp[0];
  const RecordFile& sales = *set_.File(kSalesDta);
  EXPECT_EQ(sales.path, folder + "/SALES.DTA");
  EXPECT_EQ(set_.File(kSalIndexDta)->path, folder + "/SALINDEX.DTA");
  // The descriptor keeps its open count, mode and share after switching to the copy.
  EXPECT_EQ(sales.open_count, before.open_count);
  EXPECT_EQ(sales.held_mode, before.held_mode);
  EXPECT_EQ(sales.held_share, before.held_share);
  EXPECT_TRUE(LogHas("CopyTable - c:\\DATA\\SALES.DTA -> " + folder + "/SALES.DTA"));

  // The company file is no longer held: another program changes it and moves it away;
  // the scan still reads the records as they were when copied.
  ASSERT_TRUE(CompanySalesWritable());
  PutFile("SALES.DTA", Record(kSalesLength, 'Z'));
  fs::rename(OnDisk("SALES.DTA"), OnDisk("SALES.OLD"));
  EXPECT_EQ(ReadSales(1), Record(kSalesLength, 'A'));
  EXPECT_EQ(ReadSales(3), Record(kSalesLength, 'C'));
  EXPECT_EQ(RecCount(set_.File(kSalesDta)), 3u);

  fs::rename(OnDisk("SALES.OLD"), OnDisk("SALES.DTA"));
  // false releases the copies and points the descriptors back at the company files but keeps the
  // group open. Because the reopen uses deny-write again, the probe fails. Reads now see the
  // replaced file: record 1 is 'Z' and record 2 is gone.
  ASSERT_EQ(CloseAllSourceTable(&files_, false), 1);
  EXPECT_FALSE(files_.files_copied);
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_TRUE(files_.open);
  // The descriptors name the company files again, still open as the group holds them.
  EXPECT_EQ(set_.File(kSalesDta)->path, "c:\\DATA\\SALES.DTA");
  EXPECT_EQ(set_.File(kSalIndexDta)->path, "c:\\DATA\\SALINDEX.DTA");
  EXPECT_NE(set_.File(kSalesDta)->handle, platform::kInvalidHandle);
  EXPECT_EQ(set_.File(kSalesDta)->open_count, before.open_count);
  EXPECT_FALSE(CompanySalesWritable());
  EXPECT_EQ(ReadSales(1), Record(kSalesLength, 'Z'));
  EXPECT_TRUE(ReadSales(2).empty());
  EXPECT_TRUE(LogHas("---> ReleaseRemapQueryTables"));
  EXPECT_TRUE(LogHas("ReleaseRemapQueryTables Closing File " + folder + "/SALES.DTA"));
  EXPECT_TRUE(LogHas("ReleaseRemapQueryTables Deleted File " + folder + "/SALINDEX.DTA"));

  // The next execution copies again, into a new folder, and close-on-execute then
  // closes the group as well.
  const uint64_t second_start = clock_.TickMs();
  clock_.Advance(5001);
  ASSERT_TRUE(MaybeCopyToLocal(&files_, second_start, kDefaultThresholdToFileCopyTime));
  ASSERT_EQ(TempEntries().size(), 1u);
  EXPECT_NE(TempEntries()[0], temp[0]);
  // true also closes the group: the handle is invalid, the open count is 0, and the company file
  // is writable again.
  ASSERT_EQ(CloseAllSourceTable(&files_, true), 1);
  EXPECT_FALSE(files_.open);
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_EQ(set_.File(kSalesDta)->path, "c:\\DATA\\SALES.DTA");
  EXPECT_EQ(set_.File(kSalesDta)->handle, platform::kInvalidHandle);
  EXPECT_EQ(set_.File(kSalesDta)->open_count, 0);
  EXPECT_TRUE(CompanySalesWritable());
}

TEST_F(NetworkCopyTest, LocalFilesAreNeverCopiedWhateverTheDuration) {
  // Skipped when the test folder itself resolves as a network path, since the premise is a local
  // company folder.
  if (platform::IsNetworkPath(company_)) GTEST_SKIP() << "the test folder is on the network";
  ListSales(&files_);
  ASSERT_EQ(OpenStatementFiles(&files_), 1);
  EXPECT_FALSE(files_.files_on_network);
  EXPECT_TRUE(LogHas("DetermineNetworkFilePaths returning false "));
  const uint64_t scan_start = clock_.TickMs();
  // The last step is 86400000 × 60 = 5,184,000,000 ms, beyond 32 bits, so the clock and start
  // values are 64-bit.
  for (const uint64_t step : {5001ull, 3600000ull, 86400000ull * 60}) {
    clock_.Advance(step);
    EXPECT_FALSE(MaybeCopyToLocal(&files_, scan_start, kDefaultThresholdToFileCopyTime));
  }
  EXPECT_FALSE(files_.files_copied);
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_EQ(set_.File(kSalesDta)->path, "c:\\DATA\\SALES.DTA");
  EXPECT_FALSE(LogHas("CopyTable"));
}

// One row of the copy rule. copies is the expected result of MaybeCopyToLocal and also decides
// whether a folder and a remapped path are expected.
struct ThresholdCase {
  const char* name;
  bool on_network;
  bool copied_already;
  uint32_t access_records;
  uint64_t elapsed_ms;
  uint32_t threshold_ms;
  bool copies;
};

// Each case opens a fresh group over the shared set_, then overwrites access_record_count and
// files_copied to put it into the state under test. Closing with true restores set_ for the next
// case.
TEST_F(NetworkCopyTest, ScanCopiesOnlyPastTheThresholdOnTheNetworkWithAccessRecords) {
  // "threshold zero" copies because 1 > 0. "no time passed" does not, because 0 is not greater
  // than 0.
  const ThresholdCase cases[] = {
      {"past the threshold", true, false, 1, 5001, 5000, true},
      {"at the threshold", true, false, 1, 5000, 5000, false},
      {"threshold zero", true, false, 7, 1, 0, true},
      {"no time passed", true, false, 1, 0, 0, false},
      {"other threshold", true, false, 1, 20000, 30000, false},
      {"local files", false, false, 1, 99999, 5000, false},
      {"no access records", true, false, 0, 99999, 5000, false},
      {"copied already", true, true, 1, 99999, 5000, false},
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedNetworkOverride forced(c.on_network);
    StatementFiles files(&set_);
    ListSales(&files);
    ASSERT_EQ(OpenStatementFiles(&files), 1);
    ASSERT_EQ(files.files_on_network, c.on_network);
    files.access_record_count = c.access_records;
    files.files_copied = c.copied_already;
    const uint64_t start = clock_.TickMs();
    clock_.Advance(c.elapsed_ms);
    EXPECT_EQ(MaybeCopyToLocal(&files, start, c.threshold_ms), c.copies);
    // Afterwards the flag is set if this call copied or if the case began with it set.
    EXPECT_EQ(files.files_copied, c.copies || c.copied_already);
    EXPECT_EQ(set_.File(kSalesDta)->path != "c:\\DATA\\SALES.DTA", c.copies);
    EXPECT_EQ(TempEntries().size(), c.copies ? 1u : 0u);
    CloseAllSourceTable(&files, true);
    EXPECT_TRUE(TempEntries().empty());
    EXPECT_EQ(set_.File(kSalesDta)->path, "c:\\DATA\\SALES.DTA");
    EXPECT_EQ(set_.File(kSalesDta)->open_count, 0);
  }
}

TEST_F(NetworkCopyTest, CompanyWithoutAccessFileIsNeverCopied) {
  ScopedNetworkOverride forced(true);
  // Without ACCESS.DTA, access_record_count is 0. The scan then never copies, even 1,000,000 ms
  // after a start of 0.
  fs::remove(OnDisk("ACCESS.DTA"));
  ListSales(&files_);
  ASSERT_EQ(OpenStatementFiles(&files_), 1);
  EXPECT_EQ(files_.access_record_count, 0u);
  clock_.Advance(1000000);
  EXPECT_FALSE(MaybeCopyToLocal(&files_, 0, kDefaultThresholdToFileCopyTime));
  EXPECT_TRUE(TempEntries().empty());
}

// Only the first entry that is not skipped decides, even though SALINDEX.DTA follows with a local
// path. Process forcing beats the variable. The variable accepts forms such as "1", "Yes" and
// "false", ignores "maybe" so the path decides, and an empty list is local even when forced.
TEST_F(NetworkCopyTest, NetworkDecisionFollowsThePathOrTheForcing) {
  struct Case {
    const char* name;
    const char* first_path;  // path of the first listed file; null: empty list
    std::optional<bool> process;
    const char* variable;
    bool on_network;
  };
  const Case cases[] = {
      {"UNC path", "\\\\server\\share\\DATA\\SALES.DTA", std::nullopt, nullptr, true},
      {"slash UNC path", "//server/share/DATA/SALES.DTA", std::nullopt, nullptr, true},
      {"forced by the process", "c:\\DATA\\SALES.DTA", true, nullptr, true},
      {"forced local by the process", "//server/share/SALES.DTA", false, nullptr, false},
      {"forced by the variable", "c:\\DATA\\SALES.DTA", std::nullopt, "1", true},
      {"variable in words", "c:\\DATA\\SALES.DTA", std::nullopt, "Yes", true},
      {"forced local by the variable", "//server/share/SALES.DTA", std::nullopt, "false", false},
      {"process wins over the variable", "c:\\DATA\\SALES.DTA", false, "1", false},
      {"unreadable variable forces nothing", "//server/share/SALES.DTA", std::nullopt, "maybe",
       true},
      {"empty list", nullptr, true, "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedNetworkOverride forced(c.process);
    ScopedEnv variable(platform::kNetworkOverrideVariable, c.variable);
    StatementFiles files(&set_);
    if (c.first_path != nullptr) {
      files.list.push_back(FileOpenEntry{});  // skipped
      AddStatementFile(&files, kSalesDta);
      AddStatementFile(&files, kSalIndexDta);  // local, but not the first
      // The path is overwritten after the entries are added, so the first listed file carries the
      // case's path.
      set_.File(kSalesDta)->path = c.first_path;
    }
    // Preset to the opposite of the expected answer, so the check shows DetermineNetworkFilePaths
    // writes the field.
    files.files_on_network = !c.on_network;
    EXPECT_EQ(DetermineNetworkFilePaths(&files), c.on_network);
    EXPECT_EQ(files.files_on_network, c.on_network);
  }
}

TEST_F(NetworkCopyTest, CopyTableSwitchesAnOpenDescriptorToTheCopy) {
  RecordFile* sales = set_.File(kSalesDta);
  // Opened twice so the test can show that CopyTable carries the open count of 2 over to the copy.
  ASSERT_EQ(FileOpen(sales, kFileRead, platform::kShareDenyWrite), 1);
  ASSERT_EQ(FileOpen(sales, kFileRead, platform::kShareDenyWrite), 1);
  const std::string folder = platform::DriveFolder('c') + "/COPY";
  fs::create_directories(folder);

  // CopyTable returns 0 and renames the path to folder + "\\" + file name. The company file
  // becomes writable, and emptying it leaves record 2 readable from the copy.
  ASSERT_EQ(CopyTable(sales, "c:\\COPY"), 0);
  EXPECT_EQ(sales->path, "c:\\COPY\\SALES.DTA");
  EXPECT_TRUE(fs::exists(folder + "/SALES.DTA"));
  EXPECT_EQ(sales->open_count, 2);
  EXPECT_EQ(sales->held_mode, static_cast<int32_t>(kFileRead));
  EXPECT_EQ(sales->held_share, static_cast<int32_t>(platform::kShareDenyWrite));
  EXPECT_TRUE(CompanySalesWritable());
  PutFile("SALES.DTA", {});
  EXPECT_EQ(ReadSales(2), Record(kSalesLength, 'B'));

  // Copying it to the folder it is in already does nothing.
  const platform::FileHandle handle = sales->handle;
  fs::remove(OnDisk("SALES.DTA"));
  EXPECT_EQ(CopyTable(sales, "c:\\COPY"), 0);
  EXPECT_EQ(sales->handle, handle);
  EXPECT_EQ(sales->path, "c:\\COPY\\SALES.DTA");
  EXPECT_EQ(fs::file_size(folder + "/SALES.DTA"), 3u * kSalesLength);
  // Two closes balance the two opens above.
  FileClose(sales);
  FileClose(sales);
}

TEST_F(NetworkCopyTest, CopyTableFailsWithoutFileOrFolderAndLeavesTheDescriptor) {
  fs::create_directories(platform::DriveFolder('c') + "/COPY");
  struct Case {
    const char* name;
    const char* file;
    const char* folder;
  };
  const Case cases[] = {
      {"missing file", "c:\\DATA\\NOSUCH.DTA", "c:\\COPY"},
      {"missing folder", "c:\\DATA\\SALES.DTA", "c:\\NOSUCH"},
      {"folder is a file", "c:\\DATA\\SALES.DTA", "c:\\DATA\\SETUP.DTA"},
      {"empty folder name", "c:\\DATA\\SALES.DTA", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a local copy of the descriptor, so the failed calls cannot disturb set_. Each
    // failure returns -1, keeps the path, and leaves c:\COPY empty.
    RecordFile file = *set_.File(kSalesDta);
    file.path = c.file;
    EXPECT_EQ(CopyTable(&file, c.folder), -1);
    EXPECT_EQ(file.path, c.file);
    EXPECT_TRUE(fs::is_empty(platform::DriveFolder('c') + "/COPY"));
  }
  EXPECT_EQ(CopyTable(nullptr, "c:\\COPY"), -1);
}

// CopyQueryTables copies SALES.DTA, then fails on the missing index. It undoes the first copy,
// removes the folder, empties the copies list, and returns the handle to the company file under
// deny-write.
TEST_F(NetworkCopyTest, FailedCopyAllGivesBackEveryFileAndLeavesNoFolder) {
  ScopedNetworkOverride forced(true);
  ListSales(&files_);
  ASSERT_EQ(OpenStatementFiles(&files_), 1);
  // SALES.DTA copies; SALINDEX.DTA has gone from the company folder meanwhile.
  fs::remove(OnDisk("SALINDEX.DTA"));
  EXPECT_EQ(CopyQueryTables(&files_), -1);
  EXPECT_EQ(set_.File(kSalesDta)->path, "c:\\DATA\\SALES.DTA");
  EXPECT_NE(set_.File(kSalesDta)->handle, platform::kInvalidHandle);
  EXPECT_FALSE(CompanySalesWritable());
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_TRUE(files_.copies.empty());

  // Through the scan: the flag stays clear and the next row tries again.
  clock_.Advance(5001);
  // The failure leaves files_copied clear, so the next call tries again. It succeeds once
  // SALINDEX.DTA exists again, here with 13 bytes.
  EXPECT_FALSE(MaybeCopyToLocal(&files_, 0, kDefaultThresholdToFileCopyTime));
  EXPECT_FALSE(files_.files_copied);
  PutFile("SALINDEX.DTA", Bytes(13, 0x20));
  EXPECT_TRUE(MaybeCopyToLocal(&files_, 0, kDefaultThresholdToFileCopyTime));
  EXPECT_EQ(TempEntries().size(), 1u);
}

// A group with no entries, one with only a skipped entry, and a null group all return -1 without
// making a folder.
TEST_F(NetworkCopyTest, CopyAllNeedsFiles) {
  StatementFiles files(&set_);
  EXPECT_EQ(CopyQueryTables(&files), -1);
  files.list.push_back(FileOpenEntry{});
  EXPECT_EQ(CopyQueryTables(&files), -1);
  EXPECT_EQ(CopyQueryTables(nullptr), -1);
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(NetworkCopyTest, CopyFolderIsCreatedNestedOrOnDriveC) {
  ScopedNetworkOverride forced(true);
  ListSales(&files_);
  ASSERT_EQ(OpenStatementFiles(&files_), 1);

  // A temporary folder that does not exist yet is created with the folders above it.
  {
    // A TMPDIR that does not exist yet is created with its parents, and the copy folder is made
    // directly inside it.
    ScopedEnv nested("TMPDIR", (tmp_ + "/a/b").c_str());
    ASSERT_EQ(CopyQueryTables(&files_), 0);
    EXPECT_EQ(fs::path(files_.copy_folder).parent_path(), fs::path(tmp_ + "/a/b"));
    EXPECT_TRUE(fs::exists(files_.copy_folder + "/SALES.DTA"));
    ReleaseRemapQueryTables(&files_);
    EXPECT_TRUE(fs::is_empty(tmp_ + "/a/b"));
  }
  // One that cannot be made (a file is in the way): "C:\Temp\VDB..." instead.
  {
    // A file stands where a folder is needed, so TMPDIR cannot be created and the copy goes under
    // C:\Temp instead.
    std::ofstream(tmp_ + "/blocker") << "x";
    ScopedEnv blocked("TMPDIR", (tmp_ + "/blocker/sub").c_str());
    ASSERT_EQ(CopyQueryTables(&files_), 0);
    EXPECT_TRUE(std::regex_match(files_.copy_folder, std::regex(R"(C:\\Temp\\VDB[0-9a-f]{4,8})")))
        << files_.copy_folder;
    // Drops the eight characters "C:\Temp\" to keep only the VDB folder name.
    const std::string name = files_.copy_folder.substr(8);
    const std::string on_disk = platform::DriveFolder('c') + "/Temp/" + name;
    EXPECT_TRUE(fs::exists(on_disk + "/SALINDEX.DTA"));
    EXPECT_EQ(set_.File(kSalIndexDta)->path, files_.copy_folder + "\\SALINDEX.DTA");
    ReleaseRemapQueryTables(&files_);
    EXPECT_FALSE(fs::exists(on_disk));
    EXPECT_EQ(set_.File(kSalIndexDta)->path, "c:\\DATA\\SALINDEX.DTA");
  }
}

// Two sets over the same company folder, standing for two connections, each copy into a separate
// folder.
TEST_F(NetworkCopyTest, StatementsOfTwoConnectionsCopyIntoTheirOwnFolders) {
  ScopedNetworkOverride forced(true);
  CompanyFileSet other_set;
  ASSERT_EQ(InitVornFiles(&other_set, "c:\\DATA"), 1);
  StatementFiles other(&other_set);
  ListSales(&files_);
  ASSERT_EQ(AddStatementFile(&other, kSalesDta), 1);
  ASSERT_EQ(OpenStatementFiles(&files_), 1);
  ASSERT_EQ(OpenStatementFiles(&other), 1);
  ASSERT_EQ(CopyQueryTables(&files_), 0);
  ASSERT_EQ(CopyQueryTables(&other), 0);
  EXPECT_NE(files_.copy_folder, other.copy_folder);
  EXPECT_EQ(TempEntries().size(), 2u);

  // Releasing one leaves the other reading its own copy.
  ReleaseRemapQueryTables(&files_);
  Bytes buffer(kSalesLength);
  ASSERT_NE(ReadRec(other_set.File(kSalesDta), 1, buffer), nullptr);
  EXPECT_EQ(buffer, Record(kSalesLength, 'A'));
  EXPECT_EQ(TempEntries().size(), 1u);
}

// Moves a copied group and lets it go out of scope. The moved-from group reports not open, and
// destroying the moved-to one releases the copies and closes the files.
TEST_F(NetworkCopyTest, DroppedGroupReleasesItsCopiesAndCloses) {
  ScopedNetworkOverride forced(true);
  {
    StatementFiles files(&set_);
    ListSales(&files);
    ASSERT_EQ(OpenStatementFiles(&files), 1);
    clock_.Advance(6000);
    ASSERT_TRUE(MaybeCopyToLocal(&files, 0, kDefaultThresholdToFileCopyTime));
    // Handed over, as the statement record may be moved.
    StatementFiles moved(std::move(files));
    EXPECT_FALSE(files.open);
    EXPECT_TRUE(moved.files_copied);
  }
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_EQ(set_.File(kSalesDta)->path, "c:\\DATA\\SALES.DTA");
  EXPECT_EQ(set_.File(kSalesDta)->open_count, 0);
  EXPECT_TRUE(CompanySalesWritable());
}

// Two leading separators of either slash kind make a network path. The local temporary folder, a
// missing path under it, the root, an empty string and a relative path do not. The test is skipped
// when the temporary folder is itself on the network.
TEST(NetworkPathTest, UncFormsAreOnTheNetworkLocalFoldersAreNot) {
  const std::string local = std::filesystem::temp_directory_path().string();
  if (platform::IsNetworkPath(local)) GTEST_SKIP() << "the temporary folder is on the network";
  struct Case {
    std::string path;
    bool on_network;
  };
  const Case cases[] = {
      {"//server/share/DATA/SALES.DTA", true},
      {"\\\\server\\share\\DATA", true},
      {"\\/server/share", true},
      {local, false},
      {local + "/no/such/folder/SALES.DTA", false},
      {"/", false},
      {"", false},
      {"relative/SALES.DTA", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::IsNetworkPath(c.path), c.on_network) << c.path;
  }
}

}  // namespace
}  // namespace vl40::develop
