// The driver loaded and called by unixODBC's driver manager, as ODBC 2 and ODBC 3
// applications reach it. The data source's folder holds no company, so every
// connection attempt must come back as the driver's own "Cannot find all files in
// data path", read through the driver manager's diagnostics (SQLError for ODBC 2,
// SQLGetDiagRec for ODBC 3; 08001 is the same in both).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

#include "private_odbc.h"

namespace vl40::integration {
namespace {

[[maybe_unused]] ::testing::Environment* const kConfig =
    ::testing::AddGlobalTestEnvironment(new ConfigEnvironment);

struct Diag {
  SQLRETURN rc = 0;
  std::string state;
  std::string message;
};

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class Odbc3App : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_OV_ODBC3)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  Diag FirstDiagnostic() {
    Diag d;
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    d.rc = SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, state, &native, message, sizeof message, &length);
    d.state = reinterpret_cast<char*>(state);
    d.message = reinterpret_cast<char*>(message);
    return d;
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

constexpr char kMissingFiles[] = "]Cannot find all files in data path";

TEST_F(Odbc3App, ConnectToAFolderWithoutCompanyReportsMissingFiles) {
  EXPECT_EQ(SQLConnect(dbc_, Text(kDataSource), SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  const Diag d = FirstDiagnostic();
  ASSERT_EQ(d.rc, SQL_SUCCESS);
  EXPECT_EQ(d.state, "08001");
  // The driver manager puts its own "[unixODBC]" in front of a driver's message; the
  // driver itself adds no prefix.
  EXPECT_TRUE(EndsWith(d.message, kMissingFiles)) << d.message;
  EXPECT_EQ(d.message.find("Driver Manager"), std::string::npos) << d.message;
}

TEST_F(Odbc3App, DriverConnectWithoutDataSourceReportsMissingFiles) {
  const std::string in = std::string("DRIVER={") + kDriverName + "};DIR=/nowhere;";
  SQLCHAR out[256] = {};
  SQLSMALLINT out_length = 0;
  EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, Text(in.c_str()), SQL_NTS, out, sizeof out, &out_length,
                             SQL_DRIVER_NOPROMPT),
            SQL_ERROR);
  const Diag d = FirstDiagnostic();
  EXPECT_EQ(d.state, "08001");
  // No driver manager prefix here: it adds one to the messages of SQLConnect only.
  EXPECT_TRUE(EndsWith(d.message, "Cannot find all files in data path")) << d.message;
}

TEST(Odbc2App, ConnectReports08001ThroughSqlError) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  EXPECT_EQ(
      SQLConnect(dbc, Text(kDataSource), SQL_NTS, Text("KESTREL"), SQL_NTS, Text(""), SQL_NTS),
      SQL_ERROR);
  SQLCHAR state[6] = {};
  SQLCHAR message[512] = {};
  SQLINTEGER native = -1;
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLError(env, dbc, SQL_NULL_HSTMT, state, &native, message, sizeof message, &length),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "08001");
  EXPECT_TRUE(EndsWith(reinterpret_cast<char*>(message), kMissingFiles)) << message;
  EXPECT_EQ(native, 0);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
}

TEST_F(Odbc3App, TheDriverTracesTheCallsItReceived) {
  const size_t before = ReadWholeFile(Config().TraceFile()).size();
  EXPECT_EQ(SQLConnect(dbc_, Text(kDataSource), SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  FirstDiagnostic();
  const std::string traced = ReadWholeFile(Config().TraceFile()).substr(before);
  // The driver manager allocates the driver's own handles at connect, asks for the
  // error with only the connection handle, and releases the handles again.
  size_t at = 0;
  for (const char* line : {"\r\n{SQLAllocEnv ", "\r\n{SQLAllocConnect ", "\r\n{SQLConnect }",
                           "\r\n{InternalConnect, DSN=VL40TestDSN, UID=, PWD=, DIR=.",
                           "\r\nInternalConnect: InitVornFiles failed}",
                           "\r\n{SQLError  lpDbc Cannot find all files in data path }",
                           "\r\n{SQLFreeConnect ", "\r\n{SQLFreeEnv "}) {
    const size_t found = traced.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << traced;
    at = found;
  }
}

}  // namespace
}  // namespace vl40::integration
