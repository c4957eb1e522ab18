// A report on a company somebody is working in, through unixODBC's driver manager:
// another process holds SALES.DTA open exclusively (as the accounts program does during
// some operations) for longer than any test would wait, and a SELECT on SALES_LEDGER
// waits for it. A cancel from a second thread ends the wait within half a second, a
// query timeout of 2 s within 2.5 s (set on the statement, or on the connection as ODBC
// 2 lets it), for ODBC 2 and ODBC 3 applications alike; with neither the statement
// completes with the right rows once the holder lets go; afterwards the same statement
// runs normally. The connection timeout bounds a fetch's wait. The diagnostic log says
// what was waited for, how long, and what ended the wait.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/log_control.h"
#include "log/log_format.h"
#include "mkcompany/company_generator.h"
#include "develop/record_file.h"
#include "platform/machine_root.h"
#include "private_odbc.h"
#include "support/file_holder.h"

namespace vl40::integration {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Whole milliseconds, for the test report (--gtest_output=xml).
int64_t MillisecondsOf(SteadyClock::duration d) {
  return std::chrono::duration_cast<milliseconds>(d).count();
}

std::string LogFolder() {
  return Config().folder() + "/logs";
}
std::string CompanyFolder() {
  return Config().folder() + "/company";
}
std::string SalesFile() {
  return CompanyFolder() + "/SALES.DTA";
}

// The private configuration, the demo company, and the diagnostic log at level Normal,
// made before the driver first looks for the log (it looks once per process).
class BusyFileEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Config().UseInThisProcess();
    platform::SetMachineRoot(Config().MachineRoot());
    company::GenerateCompany(CompanyFolder(), company::GeneratorOptions{});
    std::filesystem::create_directories(LogFolder());
    log::LogBlock block;
    block.level = log::kLogNormal;
    block.max_size_kb = 4096;
    block.folder = LogFolder();
    block.base_name = "busy";
    ASSERT_EQ(log::CreateLogBlock(block), 0u);
  }
  void TearDown() override { log::RemoveLogBlock(); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new BusyFileEnvironment);

using Holder = vl40::test::FileHolder;

enum class Version { kOdbc2, kOdbc3 };

// One application's connection and statement, allocated the way an application of
// that ODBC version does.
class Application {
 public:
  explicit Application(Version version) : version_(version) {
    if (version == Version::kOdbc3) {
      SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
      SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
      SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    } else {
      SQLAllocEnv(&env_);
      SQLAllocConnect(env_, &dbc_);
    }
    connected_ =
        SQL_SUCCEEDED(SQLConnect(dbc_, Text(kDataSource), SQL_NTS, nullptr, 0, nullptr, 0));
  }
  ~Application() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeStmt(stmt_, SQL_DROP);
    SQLDisconnect(dbc_);
    SQLFreeConnect(dbc_);
    SQLFreeEnv(env_);
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  bool connected() const { return connected_; }
  SQLHDBC dbc() const { return dbc_; }

  // The statement, allocated at the first use (after any connection-level option).
  SQLHSTMT stmt() {
    if (stmt_ == SQL_NULL_HSTMT) {
      if (version_ == Version::kOdbc3) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
      } else {
        SQLAllocStmt(dbc_, &stmt_);
      }
    }
    return stmt_;
  }

  // The query timeout on the statement, as an application of the version sets it.
  bool SetQueryTimeout(SQLULEN seconds) {
    return SQL_SUCCEEDED(version_ == Version::kOdbc3
                             ? SQLSetStmtAttr(stmt(), SQL_ATTR_QUERY_TIMEOUT,
                                              reinterpret_cast<SQLPOINTER>(seconds), 0)
                             : SQLSetStmtOption(stmt(), SQL_QUERY_TIMEOUT, seconds));
  }
  // The same on the connection, for the statements allocated afterwards.
  bool SetConnectionQueryTimeout(SQLULEN seconds) {
    return SQL_SUCCEEDED(version_ == Version::kOdbc3
                             ? SQLSetConnectAttr(dbc_, SQL_ATTR_QUERY_TIMEOUT,
                                                 reinterpret_cast<SQLPOINTER>(seconds), 0)
                             : SQLSetConnectOption(dbc_, SQL_QUERY_TIMEOUT, seconds));
  }

  // The statement's SQLSTATE and message, read as an application of the version reads
  // them (SQLError for ODBC 2, SQLGetDiagRec for ODBC 3).
  std::string Error() {
    SQLCHAR state[6] = "";
    SQLCHAR text[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (version_ == Version::kOdbc3) {
      SQLGetDiagRec(SQL_HANDLE_STMT, stmt(), 1, state, &native, text, sizeof text, &length);
    } else {
      SQLError(env_, dbc_, stmt(), state, &native, text, sizeof text, &length);
    }
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
  }

  // Every row of the executed statement, columns joined by '|'; the cursor is closed.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt(), &columns);
    while (SQL_SUCCEEDED(SQLFetch(stmt()))) {
      std::string row;
      for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        char value[256] = "";
        SQLLEN indicator = 0;
        SQLGetData(stmt(), c, SQL_C_CHAR, value, sizeof value, &indicator);
        row += (c > 1 ? "|" : "") + std::string(indicator == SQL_NULL_DATA ? "NULL" : value);
      }
      rows.push_back(row);
    }
    SQLFreeStmt(stmt(), SQL_CLOSE);
    return rows;
  }

 private:
  Version version_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
};

constexpr char kQuery[] = "SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER";

// The rows of kQuery with nobody holding the file, on a connection of their own: a
// connection that has read a file may later read it from memory without opening it.
const std::vector<std::string>& ExpectedRows() {
  static const std::vector<std::string> rows = [] {
    Application app(Version::kOdbc3);
    EXPECT_TRUE(app.connected());
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(app.stmt(), Text(kQuery), SQL_NTS)));
    return app.Rows();
  }();
  return rows;
}

// Runs kQuery again once the holder has let go: it completes with the right rows.
void ExpectRunsNormallyAfterwards(Application& app, Holder& holder) {
  EXPECT_EQ(holder.LetGo(), 0);
  SQLFreeStmt(app.stmt(), SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(app.stmt(), Text(kQuery), SQL_NTS))) << app.Error();
  EXPECT_EQ(app.Rows(), ExpectedRows());
}

std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator(LogFolder())) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string line;
    while (std::getline(text, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  return lines;
}

// Whether a log line contains every one of `parts`.
bool Logged(const std::vector<std::string>& parts) {
  for (const std::string& line : LogLines()) {
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

// The cancel's SQLSTATE as each application reads it: the driver's HY008, which the
// driver manager turns into S1008 for ODBC 2 applications.
std::string CancelError(Version v) {
  return std::string(v == Version::kOdbc3 ? "HY008" : "S1008") +
         " SQLCancel was called for this statement";
}

class BusyFile : public ::testing::TestWithParam<Version> {};

TEST_P(BusyFile, ACancelFromASecondThreadEndsTheWaitWithinHalfASecond) {
  ASSERT_FALSE(ExpectedRows().empty());
  Holder holder(SalesFile());
  ASSERT_TRUE(holder.held());
  Application app(GetParam());
  ASSERT_TRUE(app.connected());
  const SQLHSTMT stmt = app.stmt();

  SteadyClock::time_point cancelled_at;
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(1000));
    cancelled_at = SteadyClock::now();
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(stmt)));
  });
  const SteadyClock::time_point started = SteadyClock::now();
  const SQLRETURN rc = SQLExecDirect(stmt, Text(kQuery), SQL_NTS);
  const SteadyClock::time_point ended = SteadyClock::now();
  canceller.join();

  ASSERT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(app.Error(), CancelError(GetParam()));
  EXPECT_GE(ended - started, milliseconds(900));  // it did wait
  EXPECT_LT(ended - cancelled_at, milliseconds(500));
  RecordProperty("cancel_to_end_ms", static_cast<int>(MillisecondsOf(ended - cancelled_at)));
  ExpectRunsNormallyAfterwards(app, holder);
  EXPECT_TRUE(Logged({"FileOpen waiting for " + SalesFile() + " (Error: 32)"}));
  EXPECT_TRUE(Logged({"FileOpen wait for " + SalesFile() + " ended after ",
                      " ms: SQLCancel was called for this statement"}));
}

// The timeout's SQLSTATE as each application reads it: the driver's S1T00, which the
// driver manager turns into HYT00 for ODBC 3 applications.
std::string TimeoutError(Version v) {
  return std::string(v == Version::kOdbc3 ? "HYT00" : "S1T00") + " Timeout expired";
}

TEST_P(BusyFile, AQueryTimeoutOfTwoSecondsEndsTheWaitWithinTwoAndAHalf) {
  ASSERT_FALSE(ExpectedRows().empty());
  for (const bool on_connection : {false, true}) {
    SCOPED_TRACE(on_connection ? "set on the connection" : "set on the statement");
    Holder holder(SalesFile());
    ASSERT_TRUE(holder.held());
    Application app(GetParam());
    ASSERT_TRUE(app.connected());
    ASSERT_TRUE(on_connection ? app.SetConnectionQueryTimeout(2) : app.SetQueryTimeout(2));

    const SteadyClock::time_point started = SteadyClock::now();
    const SQLRETURN rc = SQLExecDirect(app.stmt(), Text(kQuery), SQL_NTS);
    const SteadyClock::duration took = SteadyClock::now() - started;

    ASSERT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(app.Error(), TimeoutError(GetParam()));
    EXPECT_GE(took, milliseconds(2000));
    EXPECT_LT(took, milliseconds(2500));
    RecordProperty(on_connection ? "timeout_on_connection_ms" : "timeout_on_statement_ms",
                   static_cast<int>(MillisecondsOf(took)));
    ExpectRunsNormallyAfterwards(app, holder);
  }
  EXPECT_TRUE(Logged(
      {"FileOpen wait for " + SalesFile() + " ended after ", " ms: query timeout of 2 s expired"}));
}

TEST_P(BusyFile, WithoutACancelOrATimeoutTheStatementCompletesOnceTheHolderLetsGo) {
  ASSERT_FALSE(ExpectedRows().empty());
  Holder holder(SalesFile());
  ASSERT_TRUE(holder.held());
  Application app(GetParam());
  ASSERT_TRUE(app.connected());

  std::thread letting_go([&] {
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(holder.LetGo(), 0);
  });
  const SteadyClock::time_point started = SteadyClock::now();
  const SQLRETURN rc = SQLExecDirect(app.stmt(), Text(kQuery), SQL_NTS);
  const SteadyClock::duration took = SteadyClock::now() - started;
  letting_go.join();

  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << app.Error();
  EXPECT_EQ(app.Rows(), ExpectedRows());
  // The file is tried every 3 s: the try after the holder let go succeeded.
  EXPECT_GE(took, milliseconds(1500));
  EXPECT_LT(took, milliseconds(3500));
  RecordProperty("completed_after_ms", static_cast<int>(MillisecondsOf(took)));
  EXPECT_TRUE(Logged({"FileOpen waited ", " ms for " + SalesFile()}));
  // And again, now that nobody holds it.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(app.stmt(), Text(kQuery), SQL_NTS))) << app.Error();
  EXPECT_EQ(app.Rows(), ExpectedRows());
}

std::string VersionName(const ::testing::TestParamInfo<Version>& param) {
  return param.param == Version::kOdbc2 ? "Odbc2" : "Odbc3";
}

INSTANTIATE_TEST_SUITE_P(Applications, BusyFile,
                         ::testing::Values(Version::kOdbc2, Version::kOdbc3), VersionName);

// pyodbc's cnxn.timeout sets SQL_ATTR_CONNECTION_TIMEOUT: besides each cursor's query
// timeout, it bounds the waits of requests other than executions, such as a keyset
// cursor's fetch, which reads the rows' records again.
TEST(BusyFileConnectionTimeout, BoundsTheWaitOfAFetch) {
  ASSERT_FALSE(ExpectedRows().empty());
  Application app(Version::kOdbc3);
  ASSERT_TRUE(app.connected());
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(app.dbc(), SQL_ATTR_CONNECTION_TIMEOUT,
                                              reinterpret_cast<SQLPOINTER>(1), SQL_IS_UINTEGER)));
  SQLUINTEGER timeout = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLGetConnectAttr(app.dbc(), SQL_ATTR_CONNECTION_TIMEOUT, &timeout, 0, nullptr)));
  EXPECT_EQ(timeout, 1u);
  ASSERT_TRUE(
      SQL_SUCCEEDED(SQLSetStmtAttr(app.stmt(), SQL_ATTR_CURSOR_TYPE,
                                   reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(app.stmt(), Text(kQuery), SQL_NTS))) << app.Error();

  Holder holder(SalesFile());
  ASSERT_TRUE(holder.held());
  const SteadyClock::time_point started = SteadyClock::now();
  const SQLRETURN rc = SQLFetch(app.stmt());
  const SteadyClock::duration took = SteadyClock::now() - started;
  ASSERT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(app.Error(), "HYT01 Connection timeout expired");
  EXPECT_GE(took, milliseconds(1000));
  EXPECT_LT(took, milliseconds(1500));
  RecordProperty("fetch_timeout_ms", static_cast<int>(MillisecondsOf(took)));
  EXPECT_EQ(holder.LetGo(), 0);
  // The rows are there once the file is free.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(app.stmt(), SQL_FETCH_FIRST, 0))) << app.Error();
}

}  // namespace
}  // namespace vl40::integration
