// Connecting through unixODBC's driver manager to company folders: the data source's
// DataPathname, DIR= overriding it, a connection string without a data source, and
// the connect failures with their SQLSTATEs and texts as applications read them.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <functional>
#include <string>

#include "private_odbc.h"
#include "support/company_fixture.h"

namespace vl40::integration {
namespace {

using vl40::test::AccessUser;
using vl40::test::CompanyFolder;
using vl40::test::CompanyOptions;

// The environment is registered during static initialization, so gtest runs its SetUp once before
// any test in this file.
[[maybe_unused]] ::testing::Environment* const kConfig =
    ::testing::AddGlobalTestEnvironment(new ConfigEnvironment);

// The result of one SQLDriverConnect; state and message stay empty unless rc is something other
// than SQL_SUCCESS, because only then is a diagnostic read.
struct Outcome {
  SQLRETURN rc = 0;
  std::string out;
  std::string state;
  std::string message;
};

// One connection per call, as an ODBC 2 application (an ODBC 3 one gets the driver
// manager's own 01000 "Driver does not support the requested version" on success).
Outcome DriverConnect(const std::string& in) {
  Outcome o;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_OV_ODBC2)), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  // Zero-filled, so o.out is an empty string when the driver writes no output connection string;
  // sizeof out passes all 512 bytes as the buffer length.
  SQLCHAR out[512] = {};
  SQLSMALLINT length = 0;
  // With a null window handle and SQL_DRIVER_NOPROMPT no dialog can appear, so a connection string
  // that lacks something fails instead of asking.
  o.rc = SQLDriverConnect(dbc, nullptr, Text(in.c_str()), SQL_NTS, out, sizeof out, &length,
                          SQL_DRIVER_NOPROMPT);
  o.out = reinterpret_cast<char*>(out);
  // SQL_SUCCESS_WITH_INFO also takes this branch, so a warning's SQLSTATE and text are recorded
  // like an error's.
  if (o.rc != SQL_SUCCESS) {
    // Five SQLSTATE characters plus the terminator.
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    // Record 1 is the first diagnostic; length is reused here for the message's length.
    SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
    o.state = reinterpret_cast<char*>(state);
    o.message = reinterpret_cast<char*>(message);
  } else if (SQL_SUCCEEDED(o.rc)) {
    SQLDisconnect(dbc);
  }
  // The connection handle is freed before the environment that owns it.
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return o;
}

// The size check comes first so that text.size() - tail.size() cannot wrap around; for example,
// "[unixODBC]abc" ending with "abc" compares 3 characters from position 10.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ConnectThroughDriverManager, DataSourceOnACompanyFolder) {
  CompanyFolder company(Config().folder() + "/company");
  const Outcome o = DriverConnect(std::string("DSN=") + kDataSource + ";UID=;PWD=;");
  EXPECT_EQ(o.rc, SQL_SUCCESS) << o.state << " " << o.message;
  // The output string repeats the input unchanged: the data source and its empty UID and PWD.
  EXPECT_EQ(o.out, std::string("DSN=") + kDataSource + ";UID=;PWD=;");

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  // A second connect through ODBC 2's SQLConnect, with no user or password, shows the plain
  // connect reaches the same company.
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLConnect(dbc, Text(kDataSource), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
}

TEST(ConnectThroughDriverManager, DirOverridesTheDataSourcesFolder) {
  // The data source's own folder has no company; DIR= names one.
  CompanyFolder company(Config().folder() + "/other");
  const Outcome o =
      DriverConnect(std::string("DSN=") + kDataSource + ";DIR=" + company.folder() + ";");
  EXPECT_EQ(o.rc, SQL_SUCCESS) << o.message;
  // The driver puts the empty UID and PWD, which the input never gave, before DIR= in its output
  // string.
  EXPECT_EQ(o.out, std::string("DSN=") + kDataSource + ";UID=;PWD=;DIR=" + company.folder() + ";");
}

TEST(ConnectThroughDriverManager, DriverAndFolderWithoutADataSource) {
  CompanyFolder company(Config().folder() + "/dsnless");
  // Both forms of DRIVER=: the driver file's path and the driver's name in braces.
  for (const std::string& driver :
       {std::string(VL40_DRIVER_FILE), std::string("{") + kDriverName + "}"}) {
    const Outcome o = DriverConnect("DRIVER=" + driver + ";DIR=" + company.folder());
    EXPECT_EQ(o.rc, SQL_SUCCESS) << driver << ": " << o.message;
    // The input has no trailing semicolon, so a match on ";DIR=<folder>;" shows the driver ends
    // the attribute with one in its output.
    EXPECT_NE(o.out.find(";DIR=" + company.folder() + ";"), std::string::npos) << o.out;
  }
}

TEST(ConnectThroughDriverManager, FailuresReachTheApplication) {
  struct Case {
    const char* what;
    std::function<void(CompanyFolder&)> arrange;
    std::string credentials;
    std::string state;
    std::string message;
  };
  // Each case damages a fresh company folder in one way and expects SQL_ERROR, with 08001 when the
  // data files are rejected and 28000 when the login is.
  const Case cases[] = {
      {"missing essential file", [](CompanyFolder& c) { c.Remove("NOMINAL.DTA"); }, "", "08001",
       "Cannot find all files in data path"},
      {"data version 17",
       [](CompanyFolder& c) {
         c.WriteSetup(CompanyOptions{17, 0, "", 0});
       },
       "", "08001", "Data files are wrong version"},
      {"sub-version 2",
       [](CompanyFolder& c) {
         c.WriteSetup(CompanyOptions{18, 2, "", 0});
       },
       "", "08001", "Data files are wrong version"},
      {"wrong password",
       [](CompanyFolder& c) {
         c.WriteSetup(CompanyOptions{18, 0, "pw", 0});
       },
       "UID=KESTREL;PWD=nope;", "28000", "User ID or Password invalid"},
      {"access file of a wrong size",
       [](CompanyFolder& c) {
         c.WriteSetup(CompanyOptions{18, 0, "pw", 1});
         c.WriteAccess({AccessUser{"ANN", "a", {}}});
         c.AppendToAccess(5);
       },
       "UID=ann;PWD=a;", "28000", "User ID or Password invalid"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A counter gives every case its own folder (failing0 to failing4), so one case's damage
    // cannot reach the next.
    CompanyFolder company(Config().folder() + "/failing" + std::to_string(n++));
    c.arrange(company);
    const Outcome o = DriverConnect("DRIVER={" + std::string(kDriverName) +
                                    "};DIR=" + company.folder() + ";" + c.credentials);
    EXPECT_EQ(o.rc, SQL_ERROR) << c.what;
    EXPECT_EQ(o.state, c.state) << c.what;
    // The driver manager prefixes the messages of SQLConnect, not of SQLDriverConnect.
    EXPECT_TRUE(EndsWith(o.message, c.message)) << c.what << ": " << o.message;
  }
}

TEST(ConnectThroughDriverManager, WrongSizeAccessFileStillAdmitsTheBuiltInUser) {
  CompanyFolder company(Config().folder() + "/builtin", CompanyOptions{18, 0, "pw", 1});
  company.WriteAccess({AccessUser{"ANN", "a", {}}});
  company.AppendToAccess(1);
  const std::string base = "DRIVER={" + std::string(kDriverName) + "};DIR=" + company.folder();
  // The lower-case UID kestrel with the setup's password still connects, while ANN, who is listed
  // only in the wrong-size access file, gets 28000.
  EXPECT_EQ(DriverConnect(base + ";UID=kestrel;PWD=pw").rc, SQL_SUCCESS);
  EXPECT_EQ(DriverConnect(base + ";UID=ANN;PWD=a").state, "28000");
}

}  // namespace
}  // namespace vl40::integration
