// The chart of accounts export file over small companies: the whole file compared byte for
// byte with the file written out here, the header alone for a company without nominal
// accounts, the code length taken from the leading letters and digits, the meter, and the
// export folder of the global block.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/export/glcoat_export.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/meter.h"
#include "dialogs/host/resources.h"
#include "support/company_fixture.h"
#include "support/file_contents.h"

namespace vl40::dialogs {
namespace {

namespace fs = std::filesystem;

struct Account {
  std::string code;
  std::string name;
};

// 13 December 2026, mid-day local time.
std::time_t FixedDay() {
  std::tm day{};
  day.tm_year = 126;
  day.tm_mon = 11;
  day.tm_mday = 13;
  day.tm_hour = 12;
  day.tm_isdst = -1;
  return std::mktime(&day);
}

const host::DEStringResource kStrings[] = {{kStringBuildingGlcoat, kTextBuildingGlcoat}};

class GlcoatTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vl40-glcoat-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    company_ = std::make_unique<test::CompanyFolder>(root_ + "/company");
    WriteControlRecord();
    host::DEResetFramework();
    host::ClearHostFaults();
    host::RegisterStringTable(7, kStrings);
    previousClock_ = SetGlcoatClock([] { return FixedDay(); });
    ASSERT_EQ(host::OpenCompany(company_->folder(), "", "", 45000),
              host::OpenCompanyResult::kOpened);
  }
  void TearDown() override {
    SetGlcoatClock(previousClock_);
    host::CloseCompany();
    host::DEResetFramework();
    EXPECT_TRUE(host::HostFaults().empty()) << host::DescribeHostFaults();
    host::ClearHostFaults();
    company_.reset();
    fs::remove_all(root_);
  }

  void WriteControlRecord() {
    develop::RecordFile file;
    develop::InitialiseFile(&file);
    develop::SetPathName(&file, company_->Path("ACCOUNT.DTA"));
    develop::SetLength(&file, 11383);
    ASSERT_EQ(develop::FileTruncate(&file), 1);
    std::vector<uint8_t> control(11383, 0);
    ASSERT_NE(develop::WriteRec(&file, 1, control), nullptr);
  }

  // Adds nominal accounts through the record layer: record, index entry and counter.
  void AddAccounts(const std::vector<Account>& accounts) {
    for (const Account& account : accounts) {
      std::vector<uint8_t> record(1064, 0);
      std::copy(account.code.begin(), account.code.end(), record.begin());
      std::copy(account.name.begin(), account.name.end(), record.begin() + 9);
      std::vector<uint8_t> key = develop::TextKey(account.code, 13);
      std::vector<uint8_t> counter(11383, 0);
      ASSERT_NE(develop::SaveRecord(&host::g_lpGlobVar->files, counter, 258, false, key, record,
                                    nullptr, true, false),
                0u)
          << account.code;
    }
  }

  std::string OutPath() const { return root_ + "/GLCOAT.DAT"; }

  std::string root_;
  std::unique_ptr<test::CompanyFolder> company_;
  GlcoatClock previousClock_;
};

// The expected file spelled out field by field.
std::string Record(const std::string& text) {
  std::string record = text;
  record.resize(kGlcoatRecordLength, '\0');
  return record;
}

TEST_F(GlcoatTest, ThreeAccountsInIndexOrderByteForByte) {
  // Added out of order: the file follows the index. The long name is cut to 34 characters.
  AddAccounts({{"4000", "Sales Type A"},
               {"0010", "Freehold Property"},
               {"1200", "Bank Current Account with a very long name indeed"}});
  ASSERT_EQ(WriteGLCOATFile(OutPath()), 1);
  std::string expected;
  expected += Record("GLCOAT.DAT  12/13/26     3Vorn Lumo 40 4  ???         \r\n");
  expected += Record(std::string("0010           ") + "Freehold Property                  " +
                     "            \r\n");
  expected += Record(std::string("1200           ") + "Bank Current Account with a very l " +
                     "            \r\n");
  expected += Record(std::string("4000           ") + "Sales Type A                       " +
                     "            \r\n");
  const std::string written = test::FileContents(OutPath());
  EXPECT_EQ(written.size(), 4 * kGlcoatRecordLength);
  EXPECT_EQ(written, expected);
}

TEST_F(GlcoatTest, NoNominalAccountsGivesTheHeaderAlone) {
  ASSERT_EQ(WriteGLCOATFile(OutPath()), 1);
  // A count of 0 and a code length of 0 print as blanks ("%6.0d", "%2.0d").
  EXPECT_EQ(test::FileContents(OutPath()),
            Record("GLCOAT.DAT  12/13/26      Vorn Lumo 40    ???         \r\n"));
}

TEST_F(GlcoatTest, CodeLengthCountsTheLeadingLettersAndDigits) {
  struct Case {
    std::string code;
    int32_t length;
  };
  for (const Case& c : {Case{"4000-A", 4}, Case{"AB12", 4}, Case{"-1", 0}, Case{"", 0},
                        Case{"12345678", 8}, Case{"7 9", 1}}) {
    EXPECT_EQ(GlcoatCodeLength(c.code), c.length) << c.code;
  }
  // The longest counted length goes to the header, not the longest code.
  AddAccounts({{"4000-A", "Sales"}, {"123", "Other"}});
  ASSERT_EQ(WriteGLCOATFile(OutPath()), 1);
  const std::string written = test::FileContents(OutPath());
  ASSERT_GE(written.size(), kGlcoatRecordLength);
  EXPECT_EQ(written.substr(20, 6), "     2");
  EXPECT_EQ(written.substr(38, 2), " 4");
  EXPECT_EQ(written.substr(kGlcoatRecordLength, 15), "123            ");
  EXPECT_EQ(written.substr(2 * kGlcoatRecordLength, 15), "4000-A         ");
}

TEST_F(GlcoatTest, MeterRangeTextAndSteps) {
  AddAccounts({{"0010", "A"}, {"0020", "B"}, {"0030", "C"}});
  const host::HWND meter = host::DECreateMeterDialog(host::DEFrameWindow(), "Export", 100);
  ASSERT_EQ(WriteGLCOATFile(OutPath(), meter), 1);
  const host::MeterRecord& record = host::DEMeters().back();
  EXPECT_EQ(record.handle, meter);
  EXPECT_EQ(record.ranges, 1);
  EXPECT_EQ(record.low, 0);
  EXPECT_EQ(record.total, 3);
  EXPECT_EQ(record.texts, std::vector<std::string>{"Building Horalog chart of accounts file"});
  EXPECT_EQ(record.positions, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(GlcoatTest, ACountAboveTheIndexWritesOnlyTheAccountsRead) {
  AddAccounts({{"0010", "A"}, {"0020", "B"}});
  // The control record claims five accounts: the three missing ones are not written as
  // lines of stale or empty records, and the header counts the lines that are there.
  develop::RecordFile* account = host::g_lpGlobVar->files.File(develop::kAccountDta);
  std::vector<uint8_t> control(11383);
  ASSERT_NE(develop::ReadRec(account, 1, control), nullptr);
  const uint32_t five = 5;
  std::memcpy(control.data() + 10800, &five, 4);
  ASSERT_NE(develop::WriteRec(account, 1, control), nullptr);
  ASSERT_EQ(WriteGLCOATFile(OutPath()), 1);
  const std::string written = test::FileContents(OutPath());
  ASSERT_EQ(written.size(), 3 * kGlcoatRecordLength);
  EXPECT_EQ(written.substr(20, 6), "     2");
}

TEST_F(GlcoatTest, CreateGLCOATfileWritesIntoTheExportFolder) {
  AddAccounts({{"0010", "A"}});
  // Relative to the data folder.
  fs::create_directories(company_->folder() + "/exports");
  host::g_lpGlobVar->exportFolder = "exports";
  EXPECT_EQ(CreateGLCOATfile(0), 1);
  EXPECT_EQ(test::FileContents(company_->folder() + "/exports/GLCOAT.DAT").size(),
            2 * kGlcoatRecordLength);
  // Absolute.
  host::g_lpGlobVar->exportFolder = root_;
  EXPECT_EQ(CreateGLCOATfile(0), 1);
  EXPECT_EQ(test::FileContents(OutPath()).substr(kGlcoatRecordLength, 4), "0010");
  // A folder that does not exist: failure, nothing claimed.
  host::g_lpGlobVar->exportFolder = root_ + "/missing";
  EXPECT_EQ(CreateGLCOATfile(0), 0);
  EXPECT_FALSE(fs::exists(root_ + "/missing/GLCOAT.DAT"));
}

TEST_F(GlcoatTest, ThePlayersEntryPointWritesTheSameFile) {
  AddAccounts({{"0010", "Freehold Property"}});
  ASSERT_EQ(WriteGLCOATFile(OutPath()), 1);
  const std::string expected = test::FileContents(OutPath());
  const std::string other = root_ + "/other.DAT";
  EXPECT_EQ(CreateGLCOATfileAt(other.c_str()), 1);
  EXPECT_EQ(test::FileContents(other), expected);
  EXPECT_EQ(CreateGLCOATfileAt(nullptr), 0);
}

TEST(GlcoatNoCompany, NothingIsWrittenWithoutAnOpenCompany) {
  host::CloseCompany();
  const std::string path = (fs::temp_directory_path() / "vl40-glcoat-none.DAT").string();
  fs::remove(path);
  EXPECT_EQ(WriteGLCOATFile(path), 0);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace vl40::dialogs
