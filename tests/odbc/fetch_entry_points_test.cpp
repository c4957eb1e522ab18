// The fetching entry points as the driver manager calls them: each argument reaches
// its place, errors land on the statement for SQLError, and SQL_CLOSE ends the result;
// ODBC 3 applications' SQLFetch and SQLFetchScroll over a row array.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "develop/bytes.h"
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
    // Row k's bookmark is 100 + k.
    stmt.cursor.bookmark_of = [](CStatement&, uint32_t row) { return 100 + row; };
    stmt.cursor.find_bookmark = [rows](CStatement&, uint32_t bookmark, uint32_t& row) {
      if (bookmark < 100 || bookmark - 100 >= rows) return false;
      row = bookmark - 100;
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

// An ODBC 3 application's rowsets: SQL_ATTR_ROW_ARRAY_SIZE rows at a time through
// SQLFetch and SQLFetchScroll, the count and statuses through its pointers (as R's
// RODBC reads a result). SQL_ROWSET_SIZE is SQLExtendedFetch's alone.
TEST_F(FetchEntryPointTest, RowArraysThroughFetchAndFetchScroll) {
  const SQLHSTMT stmt = NewStatement();
  FakeResult(stmt, 5);
  std::array<SQLINTEGER, 3> bound{};
  std::array<SQLLEN, 3> bound_length{};
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, bound.data(), sizeof(SQLINTEGER), bound_length.data()),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 3), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0),
            SQL_SUCCESS);
  SQLULEN fetched = 99;
  std::array<SQLUSMALLINT, 3> status{};
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
  constexpr SQLUSMALLINT kOk = SQL_ROW_SUCCESS;
  constexpr SQLUSMALLINT kNoRow = SQL_ROW_NOROW;
  constexpr SQLUSMALLINT kUntouched = 0xEEEE;

  struct Step {
    const char* what;
    std::function<SQLRETURN()> fetch;
    SQLRETURN rc;
    SQLULEN fetched;
    std::array<SQLINTEGER, 2> values;  // the first two entries of the bound array
    std::array<SQLUSMALLINT, 3> status;
  };
  const Step steps[] = {
      {"SQLFetch",
       [&] { return SQLFetch(stmt); },
       SQL_SUCCESS,
       2,
       {10, 20},
       {kOk, kOk, kUntouched}},
      {"SQLFetchScroll NEXT",
       [&] { return SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0); },
       SQL_SUCCESS,
       2,
       {30, 40},
       {kOk, kOk, kUntouched}},
      {"SQLFetch to the short last rowset",
       [&] { return SQLFetch(stmt); },
       SQL_SUCCESS,
       1,
       {50, 0},
       {kOk, kNoRow, kUntouched}},
      {"SQLFetch past the end",
       [&] { return SQLFetch(stmt); },
       SQL_NO_DATA_FOUND,
       0,
       {0, 0},
       {kUntouched, kUntouched, kUntouched}},
      {"SQLFetchScroll PRIOR",
       [&] { return SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0); },
       SQL_SUCCESS,
       2,
       {40, 50},
       {kOk, kOk, kUntouched}},
      {"SQLFetchScroll ABSOLUTE 2",
       [&] { return SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 2); },
       SQL_SUCCESS,
       2,
       {20, 30},
       {kOk, kOk, kUntouched}},
      // SQLExtendedFetch keeps its own rowset size and pointers.
      {"SQLExtendedFetch FIRST",
       [&] { return SQLExtendedFetch(stmt, SQL_FETCH_FIRST, 0, nullptr, nullptr); },
       SQL_SUCCESS,
       99,
       {10, 20},
       {kUntouched, kUntouched, kUntouched}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    bound.fill(0);
    status.fill(kUntouched);
    fetched = 99;
    EXPECT_EQ(step.fetch(), step.rc);
    EXPECT_EQ(fetched, step.fetched);
    EXPECT_EQ(bound[0], step.values[0]);
    EXPECT_EQ(bound[1], step.values[1]);
    EXPECT_EQ(status, step.status);
  }
  EXPECT_EQ(bound[2], 30);  // the rowset of three

  // Without a row array size SQLFetch reads one row, whatever the rowset size.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0),
            SQL_SUCCESS);
  bound.fill(0);
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(bound, (std::array<SQLINTEGER, 3>{20, 0, 0}));
}

// SQL_FETCH_BOOKMARK reads the 32-bit bookmark the application's pointer addresses
// and, as the driver manager's mapping did, ignores the offset.
TEST_F(FetchEntryPointTest, FetchScrollToABookmark) {
  const SQLHSTMT stmt = NewStatement();
  FakeResult(stmt, 5);
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_USE_BOOKMARKS, SQL_UB_ON), SQL_SUCCESS);
  SQLINTEGER value = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &value, 0, nullptr), SQL_SUCCESS);
  SQLUINTEGER bookmark = 103;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS);
  EXPECT_EQ(value, 40);
  bookmark = 101;
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 2), SQL_SUCCESS);
  EXPECT_EQ(value, 20);
  SQLUINTEGER current = 0;
  EXPECT_EQ(SQLGetData(stmt, 0, SQL_C_ULONG, &current, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(current, 101u);

  bookmark = 7;
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, "S1111");
  // Without the pointer the bookmark is 0, which no row has here.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 103), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, "S1111");
}

// The driver manager hands ODBC 3's date, time and timestamp codes to the driver for
// ODBC 2 applications too: they read as the ODBC 2 types.
TEST_F(FetchEntryPointTest, Odbc3DateCodesReadAsTheOdbc2Types) {
  const SQLHSTMT stmt = NewStatement();
  FakeResult(stmt, 2);
  SQL_DATE_STRUCT bound{};
  SQLLEN bound_length = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_TYPE_DATE, &bound, sizeof bound, &bound_length), SQL_SUCCESS);
  EXPECT_EQ(FindStatement(stmt)->bound_columns[0].c_type, SQL_C_DATE);
  // An INTEGER is no date: both codes fail alike, the same error as SQL_C_DATE's.
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  const std::string state = ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate;
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQL_TIMESTAMP_STRUCT stamp{};
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp, nullptr), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, state);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_TIMESTAMP, &stamp, sizeof stamp, nullptr), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, state);
}

}  // namespace
}  // namespace vl40::odbc::test
