// SQLCancel from a second thread while SQLExecDirect runs a long scan, through
// unixODBC's driver manager: the execution ends with HY008 within a second of the
// cancel and the statement runs the next statement normally.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "mkcompany/company_generator.h"
#include "private_odbc.h"

namespace vl40::integration {
namespace {

[[maybe_unused]] ::testing::Environment* const kConfig =
    ::testing::AddGlobalTestEnvironment(new ConfigEnvironment);

using Clock = std::chrono::steady_clock;

std::string State(SQLHSTMT stmt, std::string* message) {
  SQLCHAR state[6] = {};
  SQLCHAR text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &length);
  if (message != nullptr) *message = reinterpret_cast<char*>(text);
  return reinterpret_cast<char*>(state);
}

TEST(Cancel, ASecondThreadStopsALongScan) {
  company::GeneratorOptions options;
  options.scale = 20000;
  company::GenerateCompany(Config().folder() + "/company", options);

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, Text(kDataSource), SQL_NTS, nullptr, 0, nullptr, 0)));
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);

  // Every pair of splits: hundreds of millions of combinations, far longer than the
  // test waits.
  const char* sql = "SELECT COUNT(*) FROM AUDIT_SPLIT A, AUDIT_SPLIT B WHERE A.AMOUNT_PAID < B.AMOUNT_PAID";
  Clock::time_point cancelled_at;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancelled_at = Clock::now();
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(stmt)));
  });
  const Clock::time_point started = Clock::now();
  const SQLRETURN rc = SQLExecDirect(stmt, Text(sql), SQL_NTS);
  const Clock::time_point ended = Clock::now();
  canceller.join();

  ASSERT_EQ(rc, SQL_ERROR);
  std::string message;
  EXPECT_EQ(State(stmt, &message), "HY008");
  EXPECT_EQ(message, "SQLCancel was called for this statement");
  EXPECT_GE(ended - started, std::chrono::milliseconds(400));
  EXPECT_LT(ended - cancelled_at, std::chrono::seconds(1));

  // The statement is usable again.
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text("SELECT COUNT(*) FROM CURRENCY"), SQL_NTS)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  SQLINTEGER count = 0;
  SQLLEN indicator = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &count, 0, &indicator)));
  EXPECT_EQ(count, 3);

  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace
}  // namespace vl40::integration
