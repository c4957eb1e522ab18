// Report data files named by UFID: the descriptor prepared for a statement, reading the
// prepared file, and UFID 0 reading as empty without touching the company folder.
#include "develop/report_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "develop/network_copy.h"
#include "platform/clock.h"
#include "platform/machine_root.h"
#include "platform/network_path.h"
#include "support/temp_root.h"

namespace vl40::develop {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Descriptor of the remittance report file; the naming cases below show 247 takes the REMITT
// prefix, and kRemittanceLength is the record length the read tests write and prepare with.
constexpr int32_t kRemittance = 247;
constexpr int32_t kRemittanceLength = 100;

// Company folder "c:\DATA" with the essential files, a private system temporary folder.
class ReportFilesTest : public ::testing::Test {
 protected:
  // tmp_ is built from root_.path(), which works only because root_ is declared before tmp_ and so
  // is constructed first; both folders are made before any test step runs.
  ReportFilesTest() : tmp_(root_.path() + "/tmp"), company_(platform::DriveFolder('c') + "/DATA") {
    fs::create_directories(tmp_);
    fs::create_directories(company_);
    // Any earlier TMPDIR is kept so the destructor can put it back; pointing TMPDIR at tmp_ puts
    // the system temporary folder where the tests can list it and check it is empty.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  // Restores TMPDIR, or removes it if there was none, so later tests do not inherit this fixture's
  // private folder.
  ~ReportFilesTest() override {
    if (old_tmpdir_)
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  void SetUp() override {
    // Every essential company file except the access and queue files is written empty, which is
    // enough for InitVornFiles to succeed on "c:\DATA".
    for (int k = 0; k <= kLastEssentialFile; ++k) {
      if (k != kAccessDta && k != kQueueDta) PutFile(CompanyFileTableRow(k).name, {});
    }
    ASSERT_EQ(InitVornFiles(&set_, "c:\\DATA"), 1);
  }

  void PutFile(const std::string& name, const Bytes& bytes) const {
    // Opened with trunc, so writing an existing name replaces its contents instead of appending.
    std::ofstream out(company_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  // Every entry of a folder with its size and modification time.
  static std::vector<std::tuple<std::string, uintmax_t, fs::file_time_type>> Listing(
      const std::string& folder) {
    std::vector<std::tuple<std::string, uintmax_t, fs::file_time_type>> entries;
    // Each entry carries its size and write time, so a file rewritten in place still shows as a
    // change even if its name and size stay the same.
    for (const auto& entry : fs::directory_iterator(folder)) {
      entries.emplace_back(entry.path().filename().string(), entry.file_size(),
                           entry.last_write_time());
    }
    // Tuples sort by name first, so two listings compare equal whatever order the directory
    // iterator returned the entries in.
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  vl40::test::TempMachineRoot root_;
  std::string tmp_;
  std::string company_;
  std::optional<std::string> old_tmpdir_;
  platform::FakeClock clock_;
  platform::ScopedClock clock_in_force_{&clock_};
  CompanyFileSet set_;
  // files_ keeps a pointer to set_, so it must be declared after set_ so that set_ already exists
  // when files_ is constructed.
  StatementFiles files_{&set_};
};

TEST_F(ReportFilesTest, NamesTheDescriptorByPrefixAndUfid) {
  struct Case {
    int32_t descriptor;
    const char* folder;
    uint16_t ufid;
    int32_t length;
    const char* path;
  };
  // The path is prefix, dot, UFID padded to three digits, then ".V40": 5 becomes 005 and 1234
  // keeps all four digits; a folder with a trailing backslash gets no second one, and a "/" folder
  // is joined with "/".
  const Case cases[] = {
      {247, "c:\\DATA", 5, 100, "c:\\DATA\\REMITT.005.V40"},
      {248, "c:\\DATA\\", 1, 64, "c:\\DATA\\UPDATE.001.V40"},
      {252, "c:\\DATA", 12, 300, "c:\\DATA\\ECSALES_HEADER.012.V40"},
      {256, "/srv/company", 42, 90, "/srv/company/VAT_RC_HEADER.042.V40"},
      {260, "c:\\DATA", 999, 50, "c:\\DATA\\RTDSUM.999.V40"},
      {259, "c:\\DATA", 1234, 50, "c:\\DATA\\VATDET.1234.V40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RecordFile* file = set_.File(c.descriptor);
    // Stale values left on purpose, so the test can show that preparing resets the cursor to 0 and
    // reserved to -1.
    file->cursor = 7;  // left over from an earlier statement
    file->reserved = 3;
    ASSERT_EQ(PrepareReportFile(&files_, c.descriptor, c.length, c.folder, c.ufid), 1);
    EXPECT_EQ(file->path, c.path);
    EXPECT_EQ(file->record_length, c.length);
    EXPECT_EQ(file->cursor, 0);
    EXPECT_EQ(file->reserved, -1);
    EXPECT_EQ(file->handle, platform::kInvalidHandle);
    EXPECT_EQ(file->open_count, 0);
    EXPECT_FALSE(IsStandInFile(files_, c.descriptor));
  }
  EXPECT_TRUE(files_.list.empty());
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ReportFilesTest, RefusesDescriptorsThatAreNotReportFiles) {
  // The list mixes out-of-range values with numbers right next to accepted ones (246, 249, 261);
  // set_.File can return null for some of them, so the path is compared only when a descriptor
  // exists.
  for (const int32_t descriptor : {-1, 0, 8, 246, 249, 261, 296, 297}) {
    SCOPED_TRACE(descriptor);
    const std::string before = set_.File(descriptor) ? set_.File(descriptor)->path : "";
    EXPECT_EQ(PrepareReportFile(&files_, descriptor, 100, "c:\\DATA", 5), 0);
    if (set_.File(descriptor) != nullptr) {
      EXPECT_EQ(set_.File(descriptor)->path, before);
    }
  }
  EXPECT_EQ(PrepareReportFile(nullptr, kRemittance, 100, "c:\\DATA", 5), 0);
}

TEST_F(ReportFilesTest, StatementReadsThePreparedFile) {
  // Two 100-byte records; the first byte of record 2 is 's', so reading record 2 (numbered from 1)
  // can be told apart from record 1.
  Bytes records(2 * kRemittanceLength, 'r');
  records[kRemittanceLength] = 's';
  PutFile("REMITT.007.V40", records);
  ASSERT_EQ(PrepareReportFile(&files_, kRemittance, kRemittanceLength, "c:\\DATA", 7), 1);
  ASSERT_EQ(AddStatementFile(&files_, kRemittance), 1);
  ASSERT_EQ(OpenStatementFiles(&files_), 1);
  RecordFile* file = set_.File(kRemittance);
  EXPECT_EQ(RecCount(file), 2u);
  Bytes buffer(kRemittanceLength);
  ASSERT_NE(ReadRec(file, 2, buffer), nullptr);
  EXPECT_EQ(buffer[0], 's');

  // While the group is open (the next execution) the descriptor stays as it is.
  EXPECT_EQ(PrepareReportFile(&files_, kRemittance, kRemittanceLength, "c:\\DATA", 8), 1);
  EXPECT_EQ(file->path, "c:\\DATA\\REMITT.007.V40");
  EXPECT_NE(file->handle, platform::kInvalidHandle);

  // Another statement of the connection may join the same file, not reset it.
  StatementFiles other(&set_);
  // A second statement joins only when the UFID and length match what is prepared; a different
  // UFID, a different length or UFID 0 returns 0 and changes nothing.
  EXPECT_EQ(PrepareReportFile(&other, kRemittance, kRemittanceLength, "c:\\DATA", 7), 1);
  EXPECT_EQ(PrepareReportFile(&other, kRemittance, kRemittanceLength, "c:\\DATA", 9), 0);
  EXPECT_EQ(PrepareReportFile(&other, kRemittance, 50, "c:\\DATA", 7), 0);
  EXPECT_EQ(PrepareReportFile(&other, kRemittance, kRemittanceLength, "c:\\DATA", 0), 0);
  EXPECT_EQ(file->path, "c:\\DATA\\REMITT.007.V40");
  EXPECT_NE(file->handle, platform::kInvalidHandle);
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ReportFilesTest, MissingPreparedFileFailsTheOpen) {
  // REMITT.003.V40 is never written, so opening the group must fail, and SALES.DTA, added before
  // it, must not be left open.
  ASSERT_EQ(PrepareReportFile(&files_, kRemittance, kRemittanceLength, "c:\\DATA", 3), 1);
  ASSERT_EQ(AddStatementFile(&files_, kSalesDta), 1);
  ASSERT_EQ(AddStatementFile(&files_, kRemittance), 1);
  EXPECT_EQ(OpenStatementFiles(&files_), 0);
  EXPECT_FALSE(files_.open);
  EXPECT_EQ(set_.File(kSalesDta)->open_count, 0);
}

TEST_F(ReportFilesTest, UfidZeroReadsEmptyAndLeavesTheCompanyFolderUntouched) {
  // A real file with UFID 1 is present to show that UFID 0 never reads or changes a company file.
  PutFile("REMITT.001.V40", Bytes(kRemittanceLength, 'x'));  // another run's file
  const auto before = Listing(company_);

  ASSERT_EQ(PrepareReportFile(&files_, kRemittance, kRemittanceLength, "c:\\DATA", 0), 1);
  ASSERT_EQ(AddStatementFile(&files_, kRemittance), 1);
  ASSERT_EQ(AddStatementFile(&files_, kSalesDta), 1);
  ASSERT_EQ(OpenStatementFiles(&files_), 1);
  RecordFile* file = set_.File(kRemittance);
  EXPECT_TRUE(IsStandInFile(files_, kRemittance));
  EXPECT_EQ(file->record_length, kRemittanceLength);
  EXPECT_NE(file->handle, platform::kInvalidHandle);
  EXPECT_EQ(fs::path(platform::NativePath(file->path)).parent_path(), fs::path(tmp_));
  EXPECT_EQ(RecCount(file), 0u);
  Bytes buffer(kRemittanceLength);
  EXPECT_EQ(ReadRec(file, 1, buffer), nullptr);
  EXPECT_EQ(ReadRecs(file, 1, 1, buffer), 0u);
  EXPECT_EQ(Listing(company_), before);

  // Executing again reads the same empty file; closing the group deletes it.
  EXPECT_EQ(PrepareReportFile(&files_, kRemittance, kRemittanceLength, "c:\\DATA", 0), 1);
  EXPECT_EQ(fs::directory_iterator(tmp_)->path().filename(), fs::path(file->path).filename());
  ASSERT_EQ(CloseAllSourceTable(&files_, true), 1);
  EXPECT_TRUE(fs::is_empty(tmp_));
  EXPECT_TRUE(file->path.empty());
  EXPECT_FALSE(IsStandInFile(files_, kRemittance));
  EXPECT_EQ(Listing(company_), before);
}

TEST_F(ReportFilesTest, StandInIsNotTheFileThatDecidesTheNetwork) {
  if (std::getenv(platform::kNetworkOverrideVariable) != nullptr)
    GTEST_SKIP() << "the network answer is forced";
  // The override is cleared so the real path check decides; the previous value is kept and put
  // back at the end.
  const std::optional<bool> previous = platform::SetNetworkPathOverride(std::nullopt);
  ASSERT_EQ(PrepareReportFile(&files_, kRemittance, kRemittanceLength, "c:\\DATA", 0), 1);
  ASSERT_EQ(AddStatementFile(&files_, kRemittance), 1);
  ASSERT_EQ(AddStatementFile(&files_, kSalesDta), 1);
  set_.File(kSalesDta)->path = "\\\\server\\share\\DATA\\SALES.DTA";
  EXPECT_TRUE(DetermineNetworkFilePaths(&files_));
  platform::SetNetworkPathOverride(previous);
}

}  // namespace
}  // namespace vl40::develop
