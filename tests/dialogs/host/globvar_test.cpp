// The global block over a generated company: opening it for a user, the control record read
// and written under its lock, the manager rule and the user's own options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "develop/bytes.h"
#include "develop/index_file.h"
#include "develop/record_file.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/host_faults.h"
#include "mkcompany/company_generator.h"
#include "support/company_fixture.h"

namespace vl40::host::test {
namespace {

namespace fs = std::filesystem;

// Creates a unique temporary directory and, on destruction, removes the whole tree, ignoring
// errors through the error_code overload. Copying is deleted so that no two objects remove the
// same directory.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vl40-host-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable string
    // passed through data().
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The ledger's record counter in the control record.
uint32_t Counter(int32_t ledgerType) {
  // Looks up the ledger's counter offset and decodes the 32-bit value at that offset in the
  // in-memory control record.
  const develop::LedgerRecordFacts* facts = develop::FindLedgerRecordFacts(ledgerType);
  EXPECT_NE(facts, nullptr);
  return develop::DecodeU32(
      &g_lpGlobVar->control[static_cast<size_t>(facts->record_counter_offset)]);
}

// The control record as it stands on disk.
std::vector<uint8_t> ControlOnDisk(const std::string& folder) {
  // Opens ACCOUNT.DTA with its own RecordFile and reads record 1, independent of the global block,
  // so it shows what is actually written on disk.
  develop::RecordFile file;
  develop::InitialiseFile(&file);
  develop::SetPathName(&file, folder + "/ACCOUNT.DTA");
  develop::SetLength(&file, develop::CompanyFileTableRow(develop::kAccountDta).record_length);
  std::vector<uint8_t> record(static_cast<size_t>(file.record_length));
  EXPECT_NE(develop::ReadRec(&file, 1, record), nullptr);
  return record;
}

class GlobVarTest : public ::testing::Test {
 protected:
  // Generates two companies once for the whole suite: a plain one, whose counts are kept in
  // summary_, and one with access control.
  static void SetUpTestSuite() {
    folders_ = new TempFolder;
    company::GeneratorOptions plain;
    summary_ = company::GenerateCompany(folders_->Sub("demo"), plain);
    company::GeneratorOptions access;
    access.access = true;
    company::GenerateCompany(folders_->Sub("access"), access);
  }
  static void TearDownTestSuite() {
    delete folders_;
    folders_ = nullptr;
  }
  void SetUp() override { ClearHostFaults(); }
  // Every test must leave the company closed, with the global block null, before faults are
  // checked.
  void TearDown() override {
    CloseCompany();
    EXPECT_EQ(g_lpGlobVar, nullptr);
    if (expectNoFaults) {
      EXPECT_TRUE(HostFaults().empty()) << DescribeHostFaults();
    }
    ClearHostFaults();
  }

  static std::string Demo() { return folders_->Sub("demo"); }
  static std::string Access() { return folders_->Sub("access"); }

  static TempFolder* folders_;
  static company::GeneratorSummary summary_;
  bool expectNoFaults = true;
};

TempFolder* GlobVarTest::folders_ = nullptr;
company::GeneratorSummary GlobVarTest::summary_;

TEST_F(GlobVarTest, OpeningAGeneratedCompanyReadsSetupAndControlRecords) {
  // The arguments are folder, user, password and program date. An empty user on a company without
  // access control opens as the built-in user, who counts as a manager.
  ASSERT_EQ(OpenCompany(Demo(), "", "", 45000), OpenCompanyResult::kOpened);
  ASSERT_NE(g_lpGlobVar, nullptr);
  EXPECT_EQ(g_lpGlobVar->dataPath, Demo());
  EXPECT_EQ(g_lpGlobVar->dataVersion & 0xFF, 18);
  EXPECT_EQ(g_lpGlobVar->userName, kBuiltInUser);
  EXPECT_FALSE(g_lpGlobVar->accessControl);
  EXPECT_TRUE(IsUserManager());
  EXPECT_EQ(Counter(develop::kLedgerCustomers), summary_.customers);
  EXPECT_EQ(Counter(develop::kLedgerSuppliers), summary_.suppliers);
  EXPECT_EQ(Counter(develop::kLedgerNominal), summary_.nominals);
  EXPECT_EQ(Counter(develop::kLedgerBank), summary_.banks);
  EXPECT_EQ(Counter(develop::kLedgerProducts), summary_.products);
  // The data context the block owns names the same company.
  ASSERT_NE(g_lpGlobVar->dataContext, nullptr);
  EXPECT_EQ(g_lpGlobVar->dataContext->GetDataPath(), Demo());
  EXPECT_EQ(g_lpGlobVar->dataContext->GetProgramDate(), 45000);
  EXPECT_EQ(g_lpGlobVar->dataContext->FileTable(), &g_lpGlobVar->files);
  EXPECT_EQ(UserOptions().size(), 0u) << "the built-in user has no options";
  EXPECT_EQ(SaveUserOptions(), 0);
}

TEST_F(GlobVarTest, ControlRecordWrittenUnderItsLockReachesTheFile) {
  ASSERT_EQ(OpenCompany(Demo(), "", "", 45000), OpenCompanyResult::kOpened);
  ASSERT_EQ(ReadControlForUpdate(), 1);
  const uint32_t customers = Counter(develop::kLedgerCustomers);
  const size_t offset = static_cast<size_t>(
      develop::FindLedgerRecordFacts(develop::kLedgerCustomers)->record_counter_offset);
  // Changing the counter in memory while the update is held leaves the file unchanged until
  // WriteControl.
  develop::EncodeU32(&g_lpGlobVar->control[offset], customers + 5);
  // Another reader of the record sees the old value until it is written.
  EXPECT_EQ(develop::DecodeU32(&ControlOnDisk(Demo())[offset]), customers);
  ASSERT_EQ(WriteControl(), 1);
  EXPECT_EQ(develop::DecodeU32(&ControlOnDisk(Demo())[offset]), customers + 5);
  // Read again, and put back for the other tests.
  develop::EncodeU32(&g_lpGlobVar->control[offset], 0);
  ASSERT_EQ(ReadControl(), 1);
  EXPECT_EQ(Counter(develop::kLedgerCustomers), customers + 5);
  develop::EncodeU32(&g_lpGlobVar->control[offset], customers);
  ASSERT_EQ(WriteControl(), 1);  // without a held update: locks around the write itself
  EXPECT_EQ(develop::DecodeU32(&ControlOnDisk(Demo())[offset]), customers);
}

TEST_F(GlobVarTest, ControlRecordHeldTwiceIsATrapAndAbandonFreesIt) {
  expectNoFaults = false;
  ASSERT_EQ(OpenCompany(Demo(), "", "", 45000), OpenCompanyResult::kOpened);
  ASSERT_EQ(ReadControlForUpdate(), 1);
  // A second hold while one is held returns 0 and records a kTrap fault. AbandonControlUpdate
  // releases the hold so that the next one succeeds, and the final abandon leaves nothing held for
  // teardown.
  EXPECT_EQ(ReadControlForUpdate(), 0);
  ASSERT_EQ(HostFaults().size(), 1u);
  EXPECT_EQ(HostFaults()[0].kind, HostFaultKind::kTrap);
  AbandonControlUpdate();
  EXPECT_EQ(ReadControlForUpdate(), 1);
  AbandonControlUpdate();
}

struct LogonCase {
  const char* user;
  const char* password;
  OpenCompanyResult result;
  bool manager;
};

TEST_F(GlobVarTest, LogonToACompanyWithAccessControl) {
  const LogonCase cases[] = {
      {"MANAGER", "manager", OpenCompanyResult::kOpened, true},
      {"manager", "manager", OpenCompanyResult::kOpened, true},        // names ignore case
      {"MANAGER", "MANAGER", OpenCompanyResult::kLogonFailed, false},  // passwords do not
      {"Clerk", "clerk1", OpenCompanyResult::kOpened, false},
      {"VIEWER", "", OpenCompanyResult::kOpened, false},
      {"KESTREL", "", OpenCompanyResult::kOpened, true},
      {"Clerk", "wrong", OpenCompanyResult::kLogonFailed, false},
      {"NOBODY", "", OpenCompanyResult::kLogonFailed, false},
      {"", "", OpenCompanyResult::kLogonFailed, false},
  };
  for (const LogonCase& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    EXPECT_EQ(OpenCompany(Access(), c.user, c.password, 45000), c.result);
    EXPECT_EQ(g_lpGlobVar != nullptr, c.result == OpenCompanyResult::kOpened);
    // A failed logon leaves no global block. A successful one is closed before the next case, so
    // each case opens from scratch.
    if (g_lpGlobVar == nullptr) continue;
    EXPECT_TRUE(g_lpGlobVar->accessControl);
    EXPECT_EQ(IsUserManager(), c.manager);
    CloseCompany();
  }
}

TEST_F(GlobVarTest, UserOptionsAreSavedInTheUsersOwnRecord) {
  ASSERT_EQ(OpenCompany(Access(), "Clerk", "clerk1", 45000), OpenCompanyResult::kOpened);
  // The check on size guarantees room for the 4-byte value written next.
  ASSERT_GE(UserOptions().size(), 8u);
  develop::EncodeU32(UserOptions().data(), 1234);
  ASSERT_EQ(SaveUserOptions(), 1);
  CloseCompany();
  // Another user's options are untouched; the clerk gets theirs back.
  ASSERT_EQ(OpenCompany(Access(), "VIEWER", "", 45000), OpenCompanyResult::kOpened);
  // The viewer's first four option bytes do not hold the clerk's 1234.
  EXPECT_NE(develop::DecodeU32(UserOptions().data()), 1234u);
  ASSERT_EQ(OpenCompany(Access(), "Clerk", "clerk1", 45000), OpenCompanyResult::kOpened);
  EXPECT_EQ(develop::DecodeU32(UserOptions().data()), 1234u);
  EXPECT_EQ(g_lpGlobVar->userName, "Clerk");
}

TEST_F(GlobVarTest, FoldersThatAreNoUsableCompany) {
  TempFolder scratch;
  vl40::test::CompanyOptions oldVersion;
  oldVersion.version = 17;
  vl40::test::CompanyFolder old(scratch.Sub("old"), oldVersion);
  vl40::test::CompanyFolder empty(scratch.Sub("empty"));  // ACCOUNT.DTA has no record
  vl40::test::CompanyOptions locked;
  locked.company_password = "secret";
  vl40::test::CompanyFolder withPassword(scratch.Sub("password"), locked);
  // Each folder fails in its own way: a missing folder gives kMissingFiles, version 17 gives
  // kBadVersion, a file with no record gives kNoControl, and a wrong company password gives
  // kLogonFailed.
  EXPECT_EQ(OpenCompany(scratch.Sub("none"), "", "", 1), OpenCompanyResult::kMissingFiles);
  EXPECT_EQ(OpenCompany(old.folder(), "", "", 1), OpenCompanyResult::kBadVersion);
  EXPECT_EQ(OpenCompany(empty.folder(), "", "", 1), OpenCompanyResult::kNoControl);
  EXPECT_EQ(OpenCompany(withPassword.folder(), "", "wrong", 1), OpenCompanyResult::kLogonFailed);
  EXPECT_EQ(g_lpGlobVar, nullptr);
  // With no company open, control reads and writes return 0 and no user is a manager.
  EXPECT_EQ(ReadControl(), 0);
  EXPECT_EQ(WriteControl(), 0);
  EXPECT_FALSE(IsUserManager());
}

TEST(HostServices, RoundAndAppBar) {
  // Rounds to the given number of decimals: 12.3456 becomes 12.35, and -7.891 becomes -7.9.
  EXPECT_DOUBLE_EQ(Round(12.3456, 2), 12.35);
  EXPECT_DOUBLE_EQ(Round(-7.891, 1), -7.9);
  EXPECT_DOUBLE_EQ(Round(1234.4, 0), 1234.0);
  ResetAppBar();
  InitAppBar();
  // After ResetAppBar, a single InitAppBar makes the count 1.
  EXPECT_EQ(AppBarInitCount(), 1);
}

}  // namespace
}  // namespace vl40::host::test
