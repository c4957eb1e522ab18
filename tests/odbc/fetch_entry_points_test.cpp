// The fetching entry points as the driver manager calls them: each argument reaches
// its place, errors land on the statement for SQLError, and SQL_CLOSE ends the result.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "odbc/develop/bytes.h"
#include "odbc_test_fixture.h"

namespace vl40::odbc::test {
namespace {

class FetchEntryPointTest : public DriverTest {
 protected:
  // A result of `rows` rows of one INTEGER column holding 10 × the row number, laid on
  // the statement as the execution leaves it.
  void FakeResult(SQLHSTMT handle, uint32_t rows) {
    CStatement& stmt = *FindStatement(handle);
    QueryValue column;
    column.name = "N";
    column.sql_type = SQL_INTEGER;
    column.length = 4;
    column.data = value_.data();
    column.indicator = &indicator_;
    stmt.query.result_columns = {column};
    stmt.query.visible_columns = 1;
    stmt.cursor.open = true;
    stmt.cursor.row_count = rows;
    stmt.cursor.load_row = [this](CStatement&, uint32_t row) {
      develop::EncodeU32(value_.data(), 10 * (row + 1));
      indicator_ = 4;
      return true;
    };
  }

  std::array<uint8_t, 4> value_{};
  int32_t indicator_ = 0;
};

TEST_F(FetchEntryPointTest, WithoutAResult) {
  const SQLHSTMT stmt = NewStatement();
  SQLLEN count = 0;
  EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA_FOUND);

  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  Diagnostic d = ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt);
  EXPECT_EQ(d.sqlstate, "S1010");
  EXPECT_EQ(d.message, "Function sequence error");
  EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, "S1010");
  SQLINTEGER n = 0;
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &n, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, "S1010");

  // Binding needs no result; a negative length is refused.
  EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &n, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &n, -4, nullptr), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, "S1090");
}

TEST_F(FetchEntryPointTest, FetchingThroughTheEntryPoints) {
  const SQLHSTMT stmt = NewStatement();
  FakeResult(stmt, 3);
  SQLLEN count = 0;
  EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);

  std::array<SQLINTEGER, 2> bound{};
  std::array<SQLLEN, 2> bound_length{};
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, bound.data(), sizeof(SQLINTEGER), bound_length.data()),
            SQL_SUCCESS);
  FindStatement(stmt)->rowset_size = 2;
  FindStatement(stmt)->cursor_type = SQL_CURSOR_STATIC;
  SQLULEN fetched = 0;
  std::array<SQLUSMALLINT, 2> status{};
  ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_ABSOLUTE, 2, &fetched, status.data()), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(bound, (std::array<SQLINTEGER, 2>{20, 30}));
  EXPECT_EQ(bound_length, (std::array<SQLLEN, 2>{4, 4}));
  EXPECT_EQ(status, (std::array<SQLUSMALLINT, 2>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}));

  char text[2];
  SQLLEN length = 0;
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(text, "2");
  EXPECT_EQ(length, 2);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, "01004");

  FindStatement(stmt)->rowset_size = 1;
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(bound[0], 30);
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);

  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, "S1010");
  EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, -1);
}

}  // namespace
}  // namespace vl40::odbc::test
