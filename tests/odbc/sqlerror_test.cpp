// SQLError: which handle is examined, what it reports, repeat counts, truncation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "odbc/diagnostics.h"
#include "odbc_test_fixture.h"

namespace vl40::odbc::test {
namespace {

using SqlErrorTest = DriverTest;

// ReadError pre-fills the state with "XXXXX" and the text with "garbage". This test therefore
// shows that every output is written even when no error exists, for each handle examined.
TEST_F(SqlErrorTest, NoErrorGivesNoDataWithEmptyState) {
  SQLHSTMT stmt = NewStatement();
  struct Case {
    const char* name;
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
  };
  const Case cases[] = {
      {"statement", SQL_NULL_HENV, SQL_NULL_HDBC, stmt},
      {"connection", SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT},
      {"environment", env_, SQL_NULL_HDBC, SQL_NULL_HSTMT},
      {"all three", env_, dbc_, stmt},
  };
  for (const Case& c : cases) {
    const Diagnostic d = ReadError(c.env, c.dbc, c.stmt);
    EXPECT_EQ(d.rc, SQL_NO_DATA_FOUND) << c.name;
    EXPECT_EQ(d.sqlstate, "00000") << c.name;
    EXPECT_EQ(d.message, "") << c.name;
    EXPECT_EQ(d.length, 0) << c.name;
    EXPECT_EQ(d.native, 0) << c.name;
  }
}

// An empty detail drops the ": " suffix, a code that is not in the table reads as S1000 General
// error, and trailing blanks are trimmed from the detail. The second read returns
// SQL_NO_DATA_FOUND because each read clears the error.
TEST_F(SqlErrorTest, StatementErrorsReadBackWithStateAndMessage) {
  struct Case {
    uint16_t code;
    const char* detail;
    const char* sqlstate;
    const char* message;
  };
  const Case cases[] = {
      {kErrTableNotFound, "SALES_LEDGERS", "S0002", "Table not found: SALES_LEDGERS"},
      {kErrTableNotFound, "", "S0002", "Table not found"},
      {kErrSyntaxWhere, "", "37000", "Syntax error: Invalid WHERE condition"},
      {199, "", "S1000", "General error"},  // not in the table
      {kErrColumnNotFound, "X   ", "S0022", "Column not found: X"},
  };
  SQLHSTMT stmt = NewStatement();
  for (const Case& c : cases) {
    FindStatement(stmt)->SetError(c.code, c.detail);
    const Diagnostic d = ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt);
    EXPECT_EQ(d.rc, SQL_SUCCESS) << c.code;
    EXPECT_EQ(d.sqlstate, c.sqlstate) << c.code;
    EXPECT_EQ(d.message, c.message) << c.code;
    EXPECT_EQ(d.length, static_cast<SQLSMALLINT>(std::strlen(c.message))) << c.code;
    EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).rc, SQL_NO_DATA_FOUND) << c.code;
  }
}

// A detail names things of the statement, in the company's code page, or files, in
// the file system's UTF-8: it reaches the application in UTF-8 either way, unless the
// connection keeps the stored bytes.
TEST_F(SqlErrorTest, DetailsReachTheApplicationInItsCharset) {
  struct Case {
    TextCharset charset;
    const char* detail;
    const char* message;
  };
  const Case cases[] = {
      {TextCharset::kUtf8, "Caf\xE9 \xA3", "General error: Caf\xC3\xA9 \xC2\xA3"},
      {TextCharset::kUtf8, "Cannot read /home/j\xC3\xA9r\xC3\xB4me/SALES.DTA",
       "General error: Cannot read /home/j\xC3\xA9r\xC3\xB4me/SALES.DTA"},
      {TextCharset::kRaw, "Caf\xE9 \xA3", "General error: Caf\xE9 \xA3"},
  };
  SQLHSTMT stmt = NewStatement();
  for (const Case& c : cases) {
    FindConnection(dbc_)->charset = c.charset;
    FindStatement(stmt)->SetError(kErrGeneral, c.detail);
    const Diagnostic d = ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt);
    EXPECT_EQ(d.message, c.message) << c.detail;
    EXPECT_EQ(d.length, static_cast<SQLSMALLINT>(std::strlen(c.message))) << c.detail;
  }
}

// SQLFreeStmt does not know option 4, so it fails and leaves S1092 on the statement.
TEST_F(SqlErrorTest, FreeStmtWithUnknownOptionReportsOptionOutOfRange) {
  SQLHSTMT stmt = NewStatement();
  EXPECT_EQ(SQLFreeStmt(stmt, 4), SQL_ERROR);
  const Diagnostic d = ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt);
  EXPECT_EQ(d.rc, SQL_SUCCESS);
  EXPECT_EQ(d.sqlstate, "S1092");
  EXPECT_EQ(d.message, "Option out of range");
}

// A repeat count of 0 acts like 1. A count of n reports the same error n times, then
// SQL_NO_DATA_FOUND, and by then the detail has been emptied. Each case uses a new statement.
TEST_F(SqlErrorTest, RepeatCountDecidesHowOftenAStatementErrorIsReported) {
  struct Case {
    uint16_t repeat;
    int reports;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{5, 5}}) {
    SQLHSTMT stmt = NewStatement();
    CStatement* record = FindStatement(stmt);
    record->SetError(kErrTableNotFound, "T");
    record->error_repeat = c.repeat;
    for (int i = 0; i < c.reports; ++i) {
      const Diagnostic d = ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt);
      EXPECT_EQ(d.rc, SQL_SUCCESS) << "repeat " << c.repeat << " call " << i;
      EXPECT_EQ(d.message, "Table not found: T") << "repeat " << c.repeat << " call " << i;
    }
    EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).rc, SQL_NO_DATA_FOUND)
        << "repeat " << c.repeat;
    EXPECT_TRUE(record->error_detail.empty());
  }
}

// With a buffer length of 10, SQLError writes 9 characters and a NUL and leaves text[10], still
// '#', untouched. The length still reports all 34 characters, and the return code stays
// SQL_SUCCESS.
TEST_F(SqlErrorTest, LongMessageIsCutButTheCallSucceeds) {
  SQLHSTMT stmt = NewStatement();
  FindStatement(stmt)->SetError(kErrTableNotFound, "CUSTOMER_ACCOUNTS");
  const std::string full = "Table not found: CUSTOMER_ACCOUNTS";
  SQLCHAR state[6];
  SQLCHAR text[11];
  std::memset(text, '#', sizeof text);
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, nullptr, text, 10, &length),
            SQL_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), full.substr(0, 9));
  EXPECT_EQ(text[10], '#');
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(full.size()));
  EXPECT_STREQ(reinterpret_cast<char*>(state), "S0002");
}

// Every output may be null, and the read still clears the error even though nothing was written.
TEST_F(SqlErrorTest, NullOutputArgumentsAreAllowed) {
  SQLHSTMT stmt = NewStatement();
  FindStatement(stmt)->SetError(kErrNullPointer);
  EXPECT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, nullptr, nullptr, nullptr, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(FindStatement(stmt)->error, kErrNone);  // read, hence cleared
}

// Only the most specific non-null handle is examined. A statement without an error gives
// SQL_NO_DATA_FOUND even though its connection and environment both hold errors. Each handle's
// error clears once it has been read.
TEST_F(SqlErrorTest, OnlyTheMostSpecificHandleIsExamined) {
  SQLHSTMT stmt = NewStatement();
  FindConnection(dbc_)->error = kErrCannotConnect;
  FindEnvironment(env_)->error = kErrOutOfMemory;

  // The statement has no error: the connection's is not reported in its place.
  EXPECT_EQ(ReadError(env_, dbc_, stmt).rc, SQL_NO_DATA_FOUND);

  Diagnostic d = ReadError(env_, dbc_, SQL_NULL_HSTMT);
  EXPECT_EQ(d.rc, SQL_SUCCESS);
  EXPECT_EQ(d.sqlstate, "08001");
  EXPECT_EQ(d.message, "Cannot connect to Data Source");
  EXPECT_EQ(ReadError(env_, dbc_, SQL_NULL_HSTMT).rc, SQL_NO_DATA_FOUND);  // cleared

  d = ReadError(env_, SQL_NULL_HDBC, SQL_NULL_HSTMT);
  EXPECT_EQ(d.sqlstate, "S1001");
  EXPECT_EQ(d.message, "Out of memory");
  EXPECT_EQ(ReadError(env_, SQL_NULL_HDBC, SQL_NULL_HSTMT).rc, SQL_NO_DATA_FOUND);
}

// The detail is cut to 99 characters, so 150 c's leave 99 after the prefix.
TEST_F(SqlErrorTest, DetailTextKeepsAtMost99Characters) {
  SQLHSTMT stmt = NewStatement();
  FindStatement(stmt)->SetError(kErrColumnNotFound, std::string(150, 'c'));
  const Diagnostic d = ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt);
  EXPECT_EQ(d.message, "Column not found: " + std::string(99, 'c'));
}

// An all-null call, a dropped or made-up handle, and a handle of the wrong kind each return
// SQL_INVALID_HANDLE. The state buffer keeps its "XXXXX" fill.
TEST_F(SqlErrorTest, InvalidHandlesAreRefused) {
  SQLHSTMT stale = NewStatement();
  ASSERT_EQ(SQLFreeStmt(stale, SQL_DROP), SQL_SUCCESS);
  int not_a_handle = 0;
  SQLCHAR state[6] = "XXXXX";
  struct Case {
    const char* name;
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
  };
  const Case cases[] = {
      {"all null", SQL_NULL_HENV, SQL_NULL_HDBC, SQL_NULL_HSTMT},
      {"dropped statement", SQL_NULL_HENV, SQL_NULL_HDBC, stale},
      {"garbage statement", SQL_NULL_HENV, SQL_NULL_HDBC, &not_a_handle},
      {"connection passed as statement", SQL_NULL_HENV, SQL_NULL_HDBC, dbc_},
      {"environment passed as connection", SQL_NULL_HENV, env_, SQL_NULL_HSTMT},
      {"garbage environment", &not_a_handle, SQL_NULL_HDBC, SQL_NULL_HSTMT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SQLError(c.env, c.dbc, c.stmt, state, nullptr, nullptr, 0, nullptr),
              SQL_INVALID_HANDLE)
        << c.name;
    EXPECT_STREQ(reinterpret_cast<char*>(state), "XXXXX") << c.name;
  }
}

}  // namespace
}  // namespace vl40::odbc::test
