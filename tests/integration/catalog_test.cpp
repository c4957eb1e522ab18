// The catalog functions, driver information and options through unixODBC's driver
// manager on the demo company, as ODBC 2 and ODBC 3 applications reach them; and the
// clients that read the catalog: isql's help command and pyodbc's cursor.tables() and
// cursor.columns(); and what the driver manager hands on to a driver it takes for an
// ODBC 3 one (row arrays, date codes, the question that decides on its cursor library).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "mkcompany/company_generator.h"
#include "catalog/catalog.h"
#include "private_odbc.h"

namespace vl40::integration {
namespace {

// Registered at static initialisation so ConfigEnvironment's set-up runs before any test here;
// gtest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const kConfig =
    ::testing::AddGlobalTestEnvironment(new ConfigEnvironment);

// The return code of SQLGetDiagRec together with the first diagnostic record's SQLSTATE and
// message, so a test can tell an absent record from a real one.
struct Diag {
  SQLRETURN rc = 0;
  std::string state;
  std::string message;
};

// One connection to the demo company as an ODBC 2 or an ODBC 3 application.
class Connection {
 public:
  // Every handle is allocated even when SQLConnect fails; callers check connected() before using
  // the statement.
  explicit Connection(SQLUINTEGER version) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // The version travels in the pointer argument, hence the cast through uintptr_t.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                  reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(version)), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    connected_ =
        SQL_SUCCEEDED(SQLConnect(dbc_, Text(kDataSource), SQL_NTS, nullptr, 0, nullptr, 0));
    // A single statement is shared by every call a test makes, so each result has to be closed (as
    // Rows does) before the next catalog call on it.
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
  }
  // Frees in the reverse of the allocation order: statement, then disconnect, connection and
  // environment.
  ~Connection() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return connected_; }
  SQLHDBC dbc() const { return dbc_; }
  SQLHSTMT stmt() const { return stmt_; }

  // Reads only record 1; the state buffer holds five characters and the terminator, and a message
  // longer than 511 bytes is cut short.
  Diag Diagnostic(SQLSMALLINT kind, SQLHANDLE handle) const {
    Diag d;
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // If there is no record the state and message stay empty and rc carries SQL_NO_DATA.
    d.rc = SQLGetDiagRec(kind, handle, 1, state, &native, message, sizeof message, &length);
    d.state = reinterpret_cast<char*>(state);
    d.message = reinterpret_cast<char*>(message);
    return d;
  }
  Diag StatementDiagnostic() const { return Diagnostic(SQL_HANDLE_STMT, stmt_); }
  Diag ConnectionDiagnostic() const { return Diagnostic(SQL_HANDLE_DBC, dbc_); }

  // Every row of the statement's result, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> Rows() const {
    std::vector<std::vector<std::string>> rows;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt_, &columns);
    while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
      std::vector<std::string> row;
      // ODBC columns are numbered from 1, so the loop runs 1 through the count the driver
      // reported.
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char text[256] = {};
        SQLLEN length = 0;
        // Each value is read as text into 256 bytes; a longer value would be truncated, which none
        // of these catalog columns needs.
        SQLGetData(stmt_, c, SQL_C_CHAR, text, sizeof text, &length);
        row.push_back(length == SQL_NULL_DATA ? "NULL" : text);
      }
      rows.push_back(row);
    }
    // Closing the cursor leaves the statement ready for the next call; without it a second catalog
    // function on the same statement would fail with an open cursor.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return rows;
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
};

class CatalogThroughDriverManager : public ::testing::Test {
 protected:
  // Runs once for the suite: the private configuration is put in place, then the demo company
  // every test reads is generated.
  static void SetUpTestSuite() {
    Config().UseInThisProcess();
    company::GenerateCompany(Config().folder() + "/company", company::GeneratorOptions{});
  }
  static const std::vector<catalog::CatalogTable>& Tables() {
    // Built once and kept; its order is the order the driver is expected to return tables and
    // columns in.
    static const std::vector<catalog::CatalogTable> tables = catalog::BuildConnectionTables(18);
    return tables;
  }
};

TEST_F(CatalogThroughDriverManager, TablesWithoutArgumentsGivesEveryTableInCatalogOrder) {
  Connection odbc2(SQL_OV_ODBC2);
  ASSERT_TRUE(odbc2.connected());
  // All arguments null asks for every table; an ODBC 2 application gets the five ODBC 2 result
  // columns.
  ASSERT_EQ(SQLTables(odbc2.stmt(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  const auto rows = odbc2.Rows();
  ASSERT_EQ(rows.size(), 103u);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Row i must match catalog entry i, so both the set of 103 tables and their order are checked;
    // catalog and owner come back NULL, as do remarks.
    EXPECT_EQ(rows[i], (std::vector<std::string>{"NULL", "NULL", std::string(Tables()[i].name),
                                                 "TABLE", "NULL"}))
        << i;
  }
}

TEST_F(CatalogThroughDriverManager, QualifierEnumerationIsRefused) {
  for (const SQLUINTEGER version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
    Connection c(version);
    ASSERT_TRUE(c.connected());
    // A catalog of "%" with empty schema and table names is the ODBC form for listing catalogs,
    // which the driver refuses.
    EXPECT_EQ(SQLTables(c.stmt(), Text("%"), SQL_NTS, Text(""), 0, Text(""), 0, nullptr, 0),
              SQL_ERROR);
    const Diag d = c.StatementDiagnostic();
    // The driver manager gives each application its own version's SQLSTATE for the same refusal.
    EXPECT_EQ(d.state, version == SQL_OV_ODBC2 ? "S1C00" : "HYC00");
    EXPECT_EQ(d.message, "Driver not capable");
  }
}

TEST_F(CatalogThroughDriverManager, ColumnsOfTheLedgers) {
  Connection c(SQL_OV_ODBC2);
  ASSERT_TRUE(c.connected());
  for (const auto& [table, count] :
       {std::pair<const char*, size_t>{"SALES_LEDGER", 141}, {"PURCHASE_LEDGER", 138}}) {
    ASSERT_EQ(
        SQLColumns(c.stmt(), nullptr, 0, nullptr, 0, Text(table), SQL_NTS, Text("%"), SQL_NTS),
        SQL_SUCCESS);
    const auto rows = c.Rows();
    ASSERT_EQ(rows.size(), count) << table;
    const catalog::CatalogTable* entry = catalog::FindTable(Tables(), table, '_');
    ASSERT_NE(entry, nullptr);
    const auto columns = catalog::TableColumns(*entry);
    ASSERT_EQ(columns.size(), count);
    for (size_t i = 0; i < rows.size(); ++i) {
      const catalog::CatalogColumn& column = *columns[i];
      // In ODBC 2 result order, index 2 is the table name, 3 the column name and 4 the SQL type
      // code.
      EXPECT_EQ(rows[i][2], table);
      EXPECT_EQ(rows[i][3], column.name);
      EXPECT_EQ(rows[i][4], std::to_string(column.sqlType)) << column.name;
      if (column.sqlType == catalog::kSqlVarchar) {
        // Index 7 is the length column: one less than the catalog's length, so a length of 9 is
        // reported as 8.
        EXPECT_EQ(rows[i][7], std::to_string(column.length - 1)) << column.name;
      }
      // Index 9 is the radix (10 for every column), index 10 the nullability (0, no nulls) and
      // index 11 the remarks, taken from the catalog's description.
      EXPECT_EQ(rows[i][9], "10") << column.name;
      EXPECT_EQ(rows[i][10], "0") << column.name;
      EXPECT_EQ(rows[i][11], column.description) << column.name;
    }
  }
}

TEST_F(CatalogThroughDriverManager, ColumnsOfEveryTableReadBackWithBoundColumns) {
  // The expected list walks every table and its columns in catalog order, as "TABLE.COLUMN".
  std::vector<std::string> expected;
  for (const catalog::CatalogTable& table : Tables()) {
    for (const catalog::CatalogColumn* column : catalog::TableColumns(table)) {
      expected.push_back(std::string(table.name) + "." + std::string(column->name));
    }
  }
  Connection c(SQL_OV_ODBC3);
  ASSERT_TRUE(c.connected());
  // Null arguments throughout ask for every column of every table in one result.
  ASSERT_EQ(SQLColumns(c.stmt(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  // Bound buffers of 65 bytes; the loop stops on anything but SQL_SUCCESS, so a truncated name
  // (SQL_SUCCESS_WITH_INFO) would end the read early and the comparison below would fail.
  SQLCHAR table[65] = {}, column[65] = {};
  SQLINTEGER length = 0;
  SQLLEN table_ind = 0, column_ind = 0, length_ind = 0;
  ASSERT_EQ(SQLBindCol(c.stmt(), 3, SQL_C_CHAR, table, sizeof table, &table_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(c.stmt(), 4, SQL_C_CHAR, column, sizeof column, &column_ind), SQL_SUCCESS);
  // Column 8, the length, is bound as a signed 32-bit integer rather than text.
  ASSERT_EQ(SQLBindCol(c.stmt(), 8, SQL_C_SLONG, &length, 0, &length_ind), SQL_SUCCESS);
  std::vector<std::string> read;
  while (SQLFetch(c.stmt()) == SQL_SUCCESS) {
    read.push_back(std::string(reinterpret_cast<char*>(table)) + "." +
                   reinterpret_cast<char*>(column));
    EXPECT_GE(length, 0) << read.back();
  }
  EXPECT_EQ(read, expected);
  // More rows than the driver keeps in memory: the rest were read from its result file.
  EXPECT_GT(read.size(), 1000u);
}

TEST_F(CatalogThroughDriverManager, StatisticsDeclaresItsColumnsWithoutRows) {
  Connection c(SQL_OV_ODBC2);
  ASSERT_TRUE(c.connected());
  // SQL_INDEX_ALL with SQL_QUICK on one ledger: the result must still describe its columns even
  // though it returns no rows.
  ASSERT_EQ(SQLStatistics(c.stmt(), nullptr, 0, nullptr, 0, Text("SALES_LEDGER"), SQL_NTS,
                          SQL_INDEX_ALL, SQL_QUICK),
            SQL_SUCCESS);
  SQLSMALLINT columns = 0;
  ASSERT_EQ(SQLNumResultCols(c.stmt(), &columns), SQL_SUCCESS);
  // Thirteen columns with FILTER_CONDITION last, the ODBC 3 shape, even for this ODBC 2
  // application.
  EXPECT_EQ(columns, 13);
  SQLCHAR name[32] = {};
  ASSERT_EQ(
      SQLDescribeCol(c.stmt(), 13, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr),
      SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "FILTER_CONDITION");
  EXPECT_TRUE(c.Rows().empty());
}

TEST_F(CatalogThroughDriverManager, DriverInformation) {
  Connection c(SQL_OV_ODBC2);
  ASSERT_TRUE(c.connected());
  SQLCHAR text[64] = {};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfo(c.dbc(), SQL_DRIVER_ODBC_VER, text, sizeof text, &length), SQL_SUCCESS);
  // The version text the driver reports, passed unchanged to the application.
  EXPECT_STREQ(reinterpret_cast<char*>(text), "18.1");
  SQLUSMALLINT name_length = 0;
  ASSERT_EQ(SQLGetInfo(c.dbc(), SQL_MAX_COLUMN_NAME_LEN, &name_length, 0, nullptr), SQL_SUCCESS);
  // SQL_MAX_COLUMN_NAME_LEN is read as a 16-bit value; at least 32 so every catalog column name
  // fits.
  EXPECT_GE(name_length, 32);
  // The driver manager passes an unknown type on; the driver refuses it with its own text.
  EXPECT_EQ(SQLGetInfo(c.dbc(), 200, text, sizeof text, &length), SQL_ERROR);
  const Diag d = c.ConnectionDiagnostic();
  // The SQLSTATE is the driver manager's IM001 while the message is the driver's text.
  EXPECT_EQ(d.state, "IM001");
  EXPECT_EQ(d.message, "Function not supported");
}

TEST_F(CatalogThroughDriverManager, TypeInformation) {
  Connection odbc2(SQL_OV_ODBC2);
  ASSERT_TRUE(odbc2.connected());
  ASSERT_EQ(SQLGetTypeInfo(odbc2.stmt(), SQL_ALL_TYPES), SQL_SUCCESS);
  // SQL_ALL_TYPES returns one row for each type the driver knows: 13.
  EXPECT_EQ(odbc2.Rows().size(), 13u);
  // An unknown type reaches the driver, which has no row for it.
  ASSERT_EQ(SQLGetTypeInfo(odbc2.stmt(), 200), SQL_SUCCESS);
  EXPECT_TRUE(odbc2.Rows().empty());

  // The driver manager hands an ODBC 3 application's date code on unmapped.
  Connection odbc3(SQL_OV_ODBC3);
  ASSERT_TRUE(odbc3.connected());
  ASSERT_EQ(SQLGetTypeInfo(odbc3.stmt(), SQL_TYPE_DATE), SQL_SUCCESS);
  const auto rows = odbc3.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "DATE");
  // DATA_TYPE reads 9, not the 91 of SQL_TYPE_DATE the application asked with.
  EXPECT_EQ(rows[0][1], "9");
}

// A statement option read into a variable pre-filled with 0xFF bytes.
SQLULEN ReadOption(SQLHSTMT stmt, SQLUSMALLINT option) {
  // Filled with 0xFF so a driver writing fewer bytes than a full SQLULEN leaves ones in the high
  // bytes and the comparison fails.
  SQLULEN value;
  std::memset(&value, 0xFF, sizeof value);
  EXPECT_EQ(SQLGetStmtOption(stmt, option, &value), SQL_SUCCESS) << option;
  return value;
}

TEST_F(CatalogThroughDriverManager, StatementOptionsAsOdbc2Sees) {
  Connection c(SQL_OV_ODBC2);
  ASSERT_TRUE(c.connected());
  // Dynamic cursors are not kept: the driver substitutes keyset-driven and says so with 01S02.
  EXPECT_EQ(SQLSetStmtOption(c.stmt(), SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.StatementDiagnostic().state, "01S02");
  EXPECT_EQ(ReadOption(c.stmt(), SQL_CURSOR_TYPE), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});

  // Lock concurrency is likewise replaced, here by read-only.
  EXPECT_EQ(SQLSetStmtOption(c.stmt(), SQL_CONCURRENCY, SQL_CONCUR_LOCK), SQL_SUCCESS_WITH_INFO);
  const Diag d = c.StatementDiagnostic();
  EXPECT_EQ(d.state, "01S02");
  EXPECT_EQ(d.message, "Option value changed");
  EXPECT_EQ(ReadOption(c.stmt(), SQL_CONCURRENCY), SQLULEN{SQL_CONCUR_READ_ONLY});
}

TEST_F(CatalogThroughDriverManager, StatementAttributesAsOdbc3Sees) {
  Connection c(SQL_OV_ODBC3);
  ASSERT_TRUE(c.connected());
  // Refilled with 0xFF before every read below for the same reason as in ReadOption.
  SQLULEN value;
  ASSERT_EQ(SQLSetStmtAttr(c.stmt(), SQL_ATTR_CURSOR_TYPE,
                           reinterpret_cast<SQLPOINTER>(uintptr_t{SQL_CURSOR_DYNAMIC}), 0),
            SQL_SUCCESS_WITH_INFO);
  std::memset(&value, 0xFF, sizeof value);
  ASSERT_EQ(SQLGetStmtAttr(c.stmt(), SQL_ATTR_CURSOR_TYPE, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});

  // The query timeout is kept and read back.
  ASSERT_EQ(SQLSetStmtAttr(c.stmt(), SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(uintptr_t{5}), 0),
            SQL_SUCCESS);
  std::memset(&value, 0xFF, sizeof value);
  ASSERT_EQ(SQLGetStmtAttr(c.stmt(), SQL_ATTR_QUERY_TIMEOUT, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, 5u);

  // The row limit can be set but not read.
  EXPECT_EQ(
      SQLSetStmtAttr(c.stmt(), SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(uintptr_t{9}), 0),
      SQL_SUCCESS);
  // The row limit is accepted on set, but reading it back fails with HY092.
  EXPECT_EQ(SQLGetStmtAttr(c.stmt(), SQL_ATTR_MAX_ROWS, &value, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(c.StatementDiagnostic().state, "HY092");

  // SQLCancel on an idle statement closes its cursor.
  ASSERT_EQ(SQLTables(c.stmt(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLCancel(c.stmt()), SQL_SUCCESS);
}

// The driver manager takes the driver for an ODBC 3 one and leaves row arrays to it:
// R's RODBC reads every result this way, SQLFetchScroll after SQL_ATTR_ROW_ARRAY_SIZE
// and SQL_ATTR_ROWS_FETCHED_PTR.
TEST_F(CatalogThroughDriverManager, RowArraysAsOdbc3ApplicationsFetchThem) {
  Connection c(SQL_OV_ODBC3);
  ASSERT_TRUE(c.connected());
  // A rowset of four rows, with the number actually fetched written to `fetched` after each fetch.
  ASSERT_EQ(SQLSetStmtAttr(c.stmt(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(4), 0),
            SQL_SUCCESS);
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(c.stmt(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  SQLULEN size = 0;
  ASSERT_EQ(SQLGetStmtAttr(c.stmt(), SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(
      SQLExecDirect(c.stmt(), Text("SELECT ACCOUNT_REF FROM SALES_LEDGER ORDER BY ACCOUNT_REF"),
                    SQL_NTS),
      SQL_SUCCESS);
  // Column-wise binding: four 9-byte buffers and four lengths, so row r of each rowset lands in
  // refs[r].
  char refs[4][9];
  SQLLEN lengths[4];
  ASSERT_EQ(SQLBindCol(c.stmt(), 1, SQL_C_CHAR, refs, sizeof refs[0], lengths), SQL_SUCCESS);
  auto rowset = [&] {
    std::vector<std::string> rows;
    // Reads at most four entries and no more than were fetched, so stale buffers from a full
    // earlier rowset are not reported.
    for (SQLULEN r = 0; r < fetched && r < 4; ++r) rows.emplace_back(refs[r]);
    return rows;
  };
  // With six ledger rows the first fetch fills 4, the next 2, and the third returns SQL_NO_DATA
  // with fetched set to 0.
  ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS);
  EXPECT_EQ(fetched, 4u);
  EXPECT_EQ(rowset(), (std::vector<std::string>{"ACME001", "BLANK01", "CAFE001", "LONGNAME"}));
  ASSERT_EQ(SQLFetchScroll(c.stmt(), SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(rowset(), (std::vector<std::string>{"MIXED01", "ZULU001"}));
  EXPECT_EQ(SQLFetchScroll(c.stmt(), SQL_FETCH_NEXT, 0), SQL_NO_DATA);
  EXPECT_EQ(fetched, 0u);
}

// An application that wants the cursor library only if needed scrolls the driver's own
// static cursor: the driver manager, asking ODBC 3's question of the driver, learns
// that it fetches absolute rowsets. (The cursor library would give ZULU001 for the
// row before the last, and refuse SQL_C_WCHAR.)
TEST_F(CatalogThroughDriverManager, ScrollingWithTheCursorLibraryOnlyIfNeeded) {
  // Handles are allocated by hand because SQL_ATTR_ODBC_CURSORS must be set before SQLConnect, and
  // Connection connects in its constructor.
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_EQ(
      SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
      SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ODBC_CURSORS,
                              reinterpret_cast<SQLPOINTER>(SQL_CUR_USE_IF_NEEDED), SQL_IS_UINTEGER),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, Text(kDataSource), SQL_NTS, nullptr, 0, nullptr, 0)));
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE,
                           reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
            SQL_SUCCESS);
  ASSERT_EQ(
      SQLExecDirect(stmt, Text("SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER ORDER BY ACCOUNT_REF"),
                    SQL_NTS),
      SQL_SUCCESS);
  char ref[16];
  SQLLEN ref_length = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, ref, sizeof ref, &ref_length), SQL_SUCCESS);
  // Traced over the six sorted refs: last gives ZULU001, prior MIXED01, absolute 2 BLANK01,
  // relative 1 from there CAFE001, first ACME001, next BLANK01.
  const struct {
    SQLSMALLINT orientation;
    SQLLEN offset;
    const char* ref;
  } steps[] = {{SQL_FETCH_LAST, 0, "ZULU001"},     {SQL_FETCH_PRIOR, 0, "MIXED01"},
               {SQL_FETCH_ABSOLUTE, 2, "BLANK01"}, {SQL_FETCH_RELATIVE, 1, "CAFE001"},
               {SQL_FETCH_FIRST, 0, "ACME001"},    {SQL_FETCH_NEXT, 0, "BLANK01"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.ref);
    ASSERT_EQ(SQLFetchScroll(stmt, step.orientation, step.offset), SQL_SUCCESS);
    EXPECT_STREQ(ref, step.ref);
  }
  // Moves on to the third row, CAFE001, whose name is then read as wide characters.
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);  // CAFE001
  SQLWCHAR name[32] = {};
  SQLLEN name_length = 0;
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_WCHAR, name, sizeof name, &name_length), SQL_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Caf\u00E9 \u00C9toile");
  // Eleven UTF-16 units of two bytes each: 22 bytes, not counting the terminator.
  EXPECT_EQ(name_length, 22);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The driver manager gives the driver ODBC 3's date codes from applications of either
// version, and turns the driver's answers back into each one's own codes.
TEST_F(CatalogThroughDriverManager, DatesAsEachVersionNamesThem) {
  for (const SQLUINTEGER version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
    SCOPED_TRACE(version);
    // ODBC 2 applications use SQL_DATE and SQL_C_DATE, ODBC 3 ones SQL_TYPE_DATE and
    // SQL_C_TYPE_DATE; each must get its own codes back.
    const SQLSMALLINT date_type = version == SQL_OV_ODBC2 ? SQL_DATE : SQL_TYPE_DATE;
    const SQLSMALLINT c_date = version == SQL_OV_ODBC2 ? SQL_C_DATE : SQL_C_TYPE_DATE;
    Connection c(version);
    ASSERT_TRUE(c.connected());
    // The same column is selected twice so one copy can be bound and the other read with
    // SQLGetData from the same row.
    ASSERT_EQ(
        SQLExecDirect(c.stmt(),
                      Text("SELECT DATE_ACCOUNT_OPENED, DATE_ACCOUNT_OPENED FROM SALES_LEDGER "
                           "WHERE ACCOUNT_REF = 'CAFE001'"),
                      SQL_NTS),
        SQL_SUCCESS);
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(c.stmt(), 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(type, date_type);
    SQLLEN number = 0;
    // The concise type from SQLColAttribute must agree with SQLDescribeCol for each version.
    ASSERT_EQ(SQLColAttribute(c.stmt(), 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &number),
              SQL_SUCCESS);
    EXPECT_EQ(number, date_type);

    SQL_DATE_STRUCT bound{}, read{};
    SQLLEN bound_length = 0, read_length = 0;
    ASSERT_EQ(SQLBindCol(c.stmt(), 2, c_date, &bound, sizeof bound, &bound_length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(c.stmt(), 1, c_date, &read, sizeof read, &read_length), SQL_SUCCESS);
    for (const SQL_DATE_STRUCT& d : {bound, read}) {
      EXPECT_EQ(d.year, 2024);
      EXPECT_EQ(d.month, 4);
      EXPECT_EQ(d.day, 1);
    }
    // Both ways return the full size of a date structure as the length.
    EXPECT_EQ(bound_length, static_cast<SQLLEN>(sizeof(SQL_DATE_STRUCT)));
    EXPECT_EQ(read_length, static_cast<SQLLEN>(sizeof(SQL_DATE_STRUCT)));
    // The cursor is closed and the binding to `bound` dropped before the statement is reused for
    // the count, whose column 1 is not a date.
    SQLFreeStmt(c.stmt(), SQL_CLOSE);
    SQLFreeStmt(c.stmt(), SQL_UNBIND);

    // The parameter is 2 April 2024, with column size 10 for the yyyy-mm-dd form; five accounts
    // were opened before it.
    SQL_DATE_STRUCT limit{2024, 4, 2};
    SQLLEN limit_length = sizeof limit;
    ASSERT_EQ(SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, c_date, date_type, 10, 0, &limit,
                               sizeof limit, &limit_length),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(c.stmt(),
                            Text("SELECT COUNT(*) FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED < ?"),
                            SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(c.Rows(), (std::vector<std::vector<std::string>>{{"5"}}));
  }
}

// Without SQLSetEnvAttr the driver manager keeps the driver's environment at ODBC 2,
// and so still tells an ODBC 3 application so when it connects; an ODBC 2 one hears
// nothing.
TEST_F(CatalogThroughDriverManager, ConnectingTellsOdbc3ApplicationsTheDriversVersion) {
  for (const SQLUINTEGER version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
    SCOPED_TRACE(version);
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // The version is set explicitly here; only the driver's own environment is left at ODBC 2 by
    // the driver manager.
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(version)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    const SQLRETURN rc = SQLConnect(dbc, Text(kDataSource), SQL_NTS, nullptr, 0, nullptr, 0);
    if (version == SQL_OV_ODBC2) {
      EXPECT_EQ(rc, SQL_SUCCESS);
    } else {
      // An ODBC 3 application connects with a warning, 01000, whose message says the driver lacks
      // the requested version.
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
      SQLCHAR state[6] = {};
      SQLCHAR message[256] = {};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      ASSERT_EQ(
          SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length),
          SQL_SUCCESS);
      EXPECT_STREQ(reinterpret_cast<char*>(state), "01000");
      EXPECT_NE(std::string(reinterpret_cast<char*>(message))
                    .find("Driver does not support the requested version"),
                std::string::npos)
          << message;
    }
    // Handles are freed here because this test allocates them itself rather than through
    // Connection.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

TEST_F(CatalogThroughDriverManager, AutocommitThroughConnectionAttributes) {
  Connection c(SQL_OV_ODBC3);
  ASSERT_TRUE(c.connected());
  ASSERT_EQ(SQLSetConnectAttr(c.dbc(), SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(uintptr_t{SQL_AUTOCOMMIT_OFF}), 0),
            SQL_SUCCESS);
  // Starts at 99 so the check proves the driver wrote the value.
  SQLUINTEGER autocommit = 99;
  ASSERT_EQ(SQLGetConnectAttr(c.dbc(), SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(autocommit, SQLUINTEGER{SQL_AUTOCOMMIT_OFF});
}

// isql's output lines that hold `cell` between separators.
size_t LinesWith(const std::string& output, const std::string& cell) {
  // Counts lines holding `cell` anywhere; a line counts once even if the cell appears in it twice.
  std::istringstream lines(output);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(cell) != std::string::npos) ++count;
  }
  return count;
}

TEST_F(CatalogThroughDriverManager, IsqlHelpListsTablesAndColumns) {
  // isql is run in batch mode (-b) with '|' between fields, under the environment that points it
  // at the private configuration.
  const std::string isql =
      Config().EnvironmentForCommand() + " /usr/bin/isql -b -d'|' " + kDataSource;
  // "help" with no argument lists the tables: 103 lines carry the TABLE type, exactly one of them
  // SALES_LEDGER.
  const CommandResult tables = RunCommand("echo help | " + isql);
  EXPECT_EQ(tables.status, 0) << tables.output;
  EXPECT_EQ(LinesWith(tables.output, "|TABLE|"), 103u) << tables.output;
  EXPECT_EQ(LinesWith(tables.output, "|SALES_LEDGER|TABLE|"), 1u) << tables.output;

  // "help TABLE" lists that table's columns, one line each, so 141 lines name SALES_LEDGER.
  const CommandResult columns = RunCommand("echo help SALES_LEDGER | " + isql);
  EXPECT_EQ(columns.status, 0) << columns.output;
  EXPECT_EQ(LinesWith(columns.output, "|SALES_LEDGER|"), 141u) << columns.output;
  // The fields after the column name are type code 12, type name VARCHAR, size 8, length 8, scale
  // 0, radix 10 and nullability 0.
  EXPECT_EQ(LinesWith(columns.output, "|SALES_LEDGER|ACCOUNT_REF|12|VARCHAR|8|8|0|10|0|"), 1u)
      << columns.output;
}

TEST_F(CatalogThroughDriverManager, PyodbcReadsTablesAndColumns) {
  // The script path comes from the build; success is judged by the exit status and the line the
  // script prints when it finishes.
  const CommandResult python = RunCommand(Config().EnvironmentForCommand() + " /usr/bin/python3 " +
                                          VL40_CATALOG_PYODBC_SCRIPT + " " + kDataSource);
  EXPECT_EQ(python.status, 0) << python.output;
  EXPECT_NE(python.output.find("catalog read through pyodbc"), std::string::npos) << python.output;
}

}  // namespace
}  // namespace vl40::integration
