// The cancel and the timeouts over waits for company files another workstation holds,
// through the driver's entry points on a minimal company, on a fake clock with files
// made busy by the fault-injecting file layer: the query timeout and a pending cancel
// end an execution's wait, the login timeout a connect's, the connection timeout those
// of the other requests; each ends within one poll step with its own error, and the
// statement runs again once the file is free. Without a timeout the waits last as long
// as the file is busy.
#include <gtest/gtest.h>

#include <string>

#include "fake_installer.h"
#include "develop/record_file.h"
#include "odbc_test_fixture.h"
#include "platform/clock.h"
#include "platform/fault_files.h"
#include "platform/files.h"
#include "support/company_fixture.h"

namespace vl40::odbc::test {
namespace {

SQLCHAR* Text(const char* text) {
  return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text));
}

class TimeoutTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    company_ = std::make_unique<vl40::test::CompanyFolder>(root_.path() + "/company");
    TestInstaller().Set("Co", "Driver", "VL40");
    TestInstaller().Set("Co", "DataPathname", company_->folder());
  }

  SQLRETURN Connect() { return SQLConnect(dbc_, Text("Co"), SQL_NTS, nullptr, 0, nullptr, 0); }

  // Every open of the company file `name` is refused as busy from now on.
  void HoldElsewhere(const char* name) {
    faults_.FailOpens(platform::kErrorSharingViolation, platform::FaultFiles::kAlways,
                      company_->Path(name));
  }

  uint64_t Now() { return clock_.TickMs(); }

  platform::FakeClock clock_;
  platform::ScopedClock clock_in_force_{&clock_};
  platform::FaultFiles faults_{platform::SystemFiles()};
  platform::ScopedFiles files_in_force_{&faults_};
  std::unique_ptr<vl40::test::CompanyFolder> company_;
};

constexpr char kSalesQuery[] = "SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER";

TEST_F(TimeoutTest, TheQueryTimeoutEndsAnExecutionWaitingForABusyFile) {
  ASSERT_EQ(Connect(), SQL_SUCCESS);
  const SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 2), SQL_SUCCESS);
  HoldElsewhere("SALES.DTA");
  const uint64_t start = Now();
  EXPECT_EQ(SQLExecDirect(stmt, Text(kSalesQuery), SQL_NTS), SQL_ERROR);
  EXPECT_GE(Now() - start, 2000u);
  EXPECT_LE(Now() - start, 2000u + develop::kWaitPollMs);
  const Diagnostic d = ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt);
  EXPECT_EQ(d.sqlstate, "S1T00");
  EXPECT_EQ(d.message, "Timeout expired");
  // Free again: the same statement runs, on the same handle.
  faults_.ClearFaults();
  ASSERT_EQ(SQLExecDirect(stmt, Text(kSalesQuery), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);  // the minimal company has no customers
}

TEST_F(TimeoutTest, APendingCancelEndsTheExecutionsWaitAtOnce) {
  ASSERT_EQ(Connect(), SQL_SUCCESS);
  const SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLPrepare(stmt, Text(kSalesQuery), SQL_NTS), SQL_SUCCESS);
  HoldElsewhere("SALES.DTA");
  // A cancel whose SQLCancel gave up waiting stays pending for the next execution.
  FindStatement(stmt)->cancel_state.store(1);
  const uint64_t start = Now();
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(Now() - start, 0u);
  const Diagnostic d = ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt);
  EXPECT_EQ(d.sqlstate, "HY008");
  EXPECT_EQ(d.message, "SQLCancel was called for this statement");
  faults_.ClearFaults();
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
}

TEST_F(TimeoutTest, WithoutATimeoutAnExecutionWaitsAsLongAsTheFileIsBusy) {
  ASSERT_EQ(Connect(), SQL_SUCCESS);
  const SQLHSTMT stmt = NewStatement();
  faults_.FailOpens(platform::kErrorSharingViolation, 4, company_->Path("SALES.DTA"));
  const uint64_t start = Now();
  EXPECT_EQ(SQLExecDirect(stmt, Text(kSalesQuery), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Now() - start, 4 * develop::kRetryWaitMs);
}

TEST_F(TimeoutTest, StatementOptionsSetOnTheConnectionBoundTheStatementsAllocatedAfter) {
  ASSERT_EQ(Connect(), SQL_SUCCESS);
  // Through either entry point, as ODBC 2 and ODBC 3 applications set it.
  for (const bool attribute : {false, true}) {
    const SQLRETURN set = attribute
                              ? SQLSetConnectAttr(dbc_, SQL_ATTR_QUERY_TIMEOUT,
                                                  reinterpret_cast<SQLPOINTER>(3), SQL_IS_UINTEGER)
                              : SQLSetConnectOption(dbc_, SQL_QUERY_TIMEOUT, 3);
    ASSERT_EQ(set, SQL_SUCCESS);
    const SQLHSTMT stmt = NewStatement();
    HoldElsewhere("SALES.DTA");
    const uint64_t start = Now();
    EXPECT_EQ(SQLExecDirect(stmt, Text(kSalesQuery), SQL_NTS), SQL_ERROR);
    EXPECT_GE(Now() - start, 3000u) << attribute;
    EXPECT_LE(Now() - start, 3000u + develop::kWaitPollMs) << attribute;
    EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, "S1T00") << attribute;
    faults_.ClearFaults();
    SQLFreeStmt(stmt, SQL_DROP);
    ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_QUERY_TIMEOUT, 0), SQL_SUCCESS);
  }
}

TEST_F(TimeoutTest, TheLoginTimeoutEndsAConnectWaitingForABusyFile) {
  // pyodbc's connect(timeout=...) and LibreOffice set it before connecting.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(2),
                              SQL_IS_UINTEGER),
            SQL_SUCCESS);
  HoldElsewhere("SETUP.DTA");
  const uint64_t start = Now();
  EXPECT_EQ(Connect(), SQL_ERROR);
  EXPECT_GE(Now() - start, 2000u);
  EXPECT_LE(Now() - start, 2000u + develop::kWaitPollMs);
  const Diagnostic d = ReadError(SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT);
  EXPECT_EQ(d.sqlstate, "S1T00");
  EXPECT_EQ(d.message, "Timeout expired");
  faults_.ClearFaults();
  EXPECT_EQ(Connect(), SQL_SUCCESS);
}

TEST_F(TimeoutTest, WithoutALoginTimeoutAConnectWaitsForTheBusyFile) {
  faults_.FailOpens(platform::kErrorSharingViolation, 2, company_->Path("SETUP.DTA"));
  const uint64_t start = Now();
  EXPECT_EQ(Connect(), SQL_SUCCESS);
  EXPECT_EQ(Now() - start, 2 * develop::kRetryWaitMs);
}

TEST_F(TimeoutTest, TheConnectionTimeoutBoundsTheWaitsOfOtherRequests) {
  ASSERT_EQ(Connect(), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(1),
                              SQL_IS_UINTEGER),
            SQL_SUCCESS);
  const SQLHSTMT stmt = NewStatement();
  // SQLColumns reads the company's decimal places again; held elsewhere, the copy taken
  // at logon stands once the connection timeout has ended the wait.
  HoldElsewhere("SETUP.DTA");
  const uint64_t start = Now();
  EXPECT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, Text("CURRENCY"), SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_GE(Now() - start, 1000u);
  EXPECT_LE(Now() - start, 1000u + develop::kWaitPollMs);
  // An execution is not bounded by it: its own query timeout is.
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 4), SQL_SUCCESS);
  HoldElsewhere("SALES.DTA");
  const uint64_t again = Now();
  EXPECT_EQ(SQLExecDirect(stmt, Text(kSalesQuery), SQL_NTS), SQL_ERROR);
  EXPECT_GE(Now() - again, 4000u);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, "S1T00");
}

}  // namespace
}  // namespace vl40::odbc::test
