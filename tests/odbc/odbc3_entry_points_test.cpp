// The ODBC 3 entry points that make the driver manager take the driver for an ODBC 3
// one: handles through SQLAllocHandle and SQLFreeHandle, and the statement attributes
// it no longer serves itself. (SQLFetchScroll and SQLFetch over a row array are in
// fetch_entry_points_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "odbc_test_fixture.h"

namespace vl40::odbc::test {
namespace {

class Odbc3EntryPointTest : public DriverTest {};

TEST_F(Odbc3EntryPointTest, HandlesComeAndGoThroughAllocHandleAndFreeHandle) {
  SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE, stmt = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_NE(FindEnvironment(env), nullptr);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  ASSERT_NE(FindConnection(dbc), nullptr);
  EXPECT_EQ(FindConnection(dbc)->environment, FindEnvironment(env));
  FindConnection(dbc)->temp_folder = temp_folder_;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  ASSERT_NE(FindStatement(stmt), nullptr);
  EXPECT_EQ(FindStatement(stmt)->connection, FindConnection(dbc));
  EXPECT_EQ(FilesIn(temp_folder_).size(), 4u);  // the result file and three work files

  // No descriptors: refused on the connection.
  SQLHANDLE desc = SQL_NULL_HANDLE;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_ERROR);
  EXPECT_EQ(desc, nullptr);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, dbc, SQL_NULL_HSTMT).sqlstate, "S1C00");
  // A handle of the wrong kind, or none, is invalid.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, env, &desc), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, SQL_NULL_HANDLE, &desc), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, stmt), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, dbc), SQL_INVALID_HANDLE);

  // A null output address is the parent's error.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, nullptr), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, dbc, SQL_NULL_HSTMT).sqlstate, "S1009");

  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  EXPECT_EQ(FindStatement(stmt), nullptr);
  EXPECT_TRUE(FilesIn(temp_folder_).empty());  // dropped with its files
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(FindConnection(dbc), nullptr);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
  EXPECT_EQ(FindEnvironment(env), nullptr);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_INVALID_HANDLE);
}

// What SQLGetStmtAttr reads into a SQLULEN pre-filled with 0xFF bytes.
struct Read {
  SQLRETURN rc;
  SQLULEN value;
};
Read GetAttr(SQLHSTMT stmt, SQLINTEGER attribute) {
  Read r{};
  std::memset(&r.value, 0xFF, sizeof r.value);
  r.rc = SQLGetStmtAttr(stmt, attribute, &r.value, 0, nullptr);
  return r;
}

TEST_F(Odbc3EntryPointTest, RowArraySizeIsItsOwnValueBesideTheRowsetSize) {
  const SQLHSTMT stmt = NewStatement();
  EXPECT_EQ(GetAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE).value, 1u);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(100), 0),
            SQL_SUCCESS);
  const Read r = GetAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.value, 100u);  // the whole SQLULEN written
  // SQLExtendedFetch's rowset size stays as it was, set both ways.
  EXPECT_EQ(GetAttr(stmt, SQL_ROWSET_SIZE).value, 1u);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(7), 0), SQL_SUCCESS);
  EXPECT_EQ(FindStatement(stmt)->rowset_size, 7u);
  EXPECT_EQ(FindStatement(stmt)->row_array_size, 100u);
}

TEST_F(Odbc3EntryPointTest, FetchPointersAreKeptAndReadBack) {
  const SQLHSTMT stmt = NewStatement();
  SQLULEN fetched = 0;
  SQLUSMALLINT status[4] = {};
  SQLUINTEGER bookmark = 0;
  const struct {
    SQLINTEGER attribute;
    SQLPOINTER address;
  } cases[] = {{SQL_ATTR_ROWS_FETCHED_PTR, &fetched},
               {SQL_ATTR_ROW_STATUS_PTR, status},
               {SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    const Read before = GetAttr(stmt, c.attribute);
    EXPECT_EQ(before.rc, SQL_SUCCESS);
    EXPECT_EQ(before.value, 0u);  // none yet
    ASSERT_EQ(SQLSetStmtAttr(stmt, c.attribute, c.address, SQL_IS_POINTER), SQL_SUCCESS);
    const Read after = GetAttr(stmt, c.attribute);
    EXPECT_EQ(after.rc, SQL_SUCCESS);
    EXPECT_EQ(after.value, reinterpret_cast<SQLULEN>(c.address));
  }
  const CStatement& s = *FindStatement(stmt);
  EXPECT_EQ(s.rows_fetched_ptr, &fetched);
  EXPECT_EQ(s.row_status_ptr, status);
  EXPECT_EQ(s.fetch_bookmark_ptr, &bookmark);
}

// The ODBC 2 statement options go through; the other ODBC 3 attributes and the
// driver's private options are out of range, as the driver manager answered them
// before; there are no descriptors.
TEST_F(Odbc3EntryPointTest, OtherAttributesAsTheStatementOptionsAnswerThem) {
  const SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(9), 0),
            SQL_SUCCESS);
  EXPECT_EQ(FindStatement(stmt)->max_rows, 9u);
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE,
                           reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, "01S02");
  EXPECT_EQ(GetAttr(stmt, SQL_ATTR_CURSOR_TYPE).value, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});

  const struct {
    SQLINTEGER attribute;
    const char* state;
  } refused[] = {
      {SQL_ATTR_CURSOR_SCROLLABLE, "S1092"},
      {SQL_ATTR_PARAMSET_SIZE, "S1092"},
      {SQL_ATTR_ROW_BIND_OFFSET_PTR, "S1092"},
      {SQL_ATTR_METADATA_ID, "S1092"},
      {3156, "S1092"},  // the progress callback: SQLSetStmtOption's only
      {70000, "S1092"},
      {SQL_ATTR_APP_ROW_DESC, "S1C00"},
      {SQL_ATTR_IMP_PARAM_DESC, "S1C00"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.attribute);
    EXPECT_EQ(SQLSetStmtAttr(stmt, r.attribute, reinterpret_cast<SQLPOINTER>(1), 0), SQL_ERROR);
    EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, r.state);
    const Read got = GetAttr(stmt, r.attribute);
    EXPECT_EQ(got.rc, SQL_ERROR);
    EXPECT_EQ(got.value, ~SQLULEN{0});  // nothing written
    EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).sqlstate, r.state);
  }
  EXPECT_EQ(FindStatement(stmt)->options.progress_callback, nullptr);

  // A refused attribute's error is cleared by the next attribute call.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0),
            SQL_ERROR);
  EXPECT_EQ(GetAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR).rc, SQL_SUCCESS);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt).rc, SQL_NO_DATA_FOUND);
}

}  // namespace
}  // namespace vl40::odbc::test
