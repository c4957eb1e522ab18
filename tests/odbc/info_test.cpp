// Driver information and options through the entry points: SQLGetInfo's table with its
// text and number forms, the type-information result set, connection and statement
// options (stored values, refused and changed values, how many bytes are written),
// SQLCancel on an idle and on an executing statement, and the query timeout.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "odbc/cancel.h"
#include "catalog/catalog.h"
#include "odbc/info.h"
#include "odbc_test_fixture.h"
#include "platform/clock.h"

namespace vl40::odbc::test {
namespace {

// Fixture for the driver tests in this document. Its SetUp writes the data source and host module
// names straight into the connection record behind dbc_, so the SQL_DATA_SOURCE_NAME and
// SQL_DRIVER_NAME answers are fixed at "DEMO" and "LIBVL40ODBC.SO" for every test.
class InfoTest : public DriverTest {
 protected:
  // Runs the base setup first, then looks up the connection record for dbc_ and stores the two
  // names on it.
  void SetUp() override {
    DriverTest::SetUp();
    CConnection& dbc = *FindConnection(dbc_);
    dbc.data_source_name = "DEMO";
    dbc.host_module_name = "LIBVL40ODBC.SO";
  }

  // Reads the connection's own diagnostic by passing null environment and statement handles, so
  // only the record queued on dbc_ comes back.
  Diagnostic ConnectionError() { return ReadError(SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT); }
  // Static because it needs no fixture state: the statement handle alone picks the diagnostic.
  static Diagnostic StatementError(SQLHSTMT stmt) {
    return ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt);
  }

  // Asks for a text answer in a zeroed 128-byte buffer. It checks that the call succeeded and that
  // the reported length equals strlen of what was written, so the count never includes the
  // terminator. Because length starts at -1, a call that never writes it fails the check even for
  // an empty answer.
  std::string InfoText(SQLUSMALLINT type) {
    SQLCHAR text[128] = {};
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetInfo(dbc_, type, text, sizeof text, &length), SQL_SUCCESS) << type;
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(reinterpret_cast<char*>(text))));
    return reinterpret_cast<char*>(text);
  }
};

// ---- SQLGetInfo -------------------------------------------------------------------

struct TextInfo {
  SQLUSMALLINT type;
  const char* answer;
};

// Each row's answer must match exactly, empty strings included. The trailing numbers are the info
// type codes; the bare 37 row is asked by number.
TEST_F(InfoTest, TextAnswers) {
  const TextInfo cases[] = {
      {SQL_DATA_SOURCE_NAME, "DEMO"},
      {SQL_DRIVER_NAME, "LIBVL40ODBC.SO"},
      {SQL_DRIVER_VER, "18.1.0.14 Vorn 40 Accounts ODBC Driver"},
      {SQL_DRIVER_ODBC_VER, "18.1"},
      {SQL_SERVER_NAME, "\\."},
      {SQL_DATABASE_NAME, "Pelmaron"},
      {SQL_DBMS_NAME, "Pelmaron"},
      {SQL_DBMS_VER, "01.00.0000 Vorn Pelmaron"},
      {SQL_IDENTIFIER_QUOTE_CHAR, "\""},
      {SQL_QUALIFIER_NAME_SEPARATOR, "\\"},
      {SQL_QUALIFIER_TERM, "directory"},
      {SQL_TABLE_TERM, "file"},
      {SQL_ROW_UPDATES, "Y"},            // 11
      {SQL_ACCESSIBLE_TABLES, "Y"},      // 19
      {SQL_ACCESSIBLE_PROCEDURES, "Y"},  // 20
      {SQL_DATA_SOURCE_READ_ONLY, "Y"},  // 25
      {37, "Y"},
      {SQL_PROCEDURES, "N"},                  // 21
      {SQL_EXPRESSIONS_IN_ORDERBY, "N"},      // 27
      {SQL_MULT_RESULT_SETS, "N"},            // 36
      {SQL_NEED_LONG_DATA_LEN, "N"},          // 111
      {SQL_LIKE_ESCAPE_CLAUSE, "N"},          // 113
      {SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"},  // 90
      {SQL_SEARCH_PATTERN_ESCAPE, ""},        // 14
      {SQL_KEYWORDS, ""},                     // 89
      {SQL_SPECIAL_CHARACTERS, ""},           // 94
      {SQL_OWNER_TERM, ""},                   // 39
      {SQL_PROCEDURE_TERM, ""},               // 40
      {SQL_USER_NAME, ""},                    // 47
      {SQL_OUTER_JOINS, "Y"},                 // 38
      {SQL_MAX_ROW_SIZE_INCLUDES_LONG, "Y"},  // 103
  };
  // The failure message names the info type, so one bad row does not hide the others.
  for (const TextInfo& c : cases) {
    EXPECT_EQ(InfoText(c.type), c.answer) << "info type " << c.type;
  }
}

// The width the driver must report and write for each answer: 2 for the short answers and 4 for
// the 32-bit ones.
struct NumberInfo {
  SQLUSMALLINT type;
  SQLSMALLINT size;  // 2 or 4
  uint32_t answer;
};

// The 8-byte buffer is larger than any answer, so the width that comes back is the type's own and
// is not cut to the buffer. The 0xEE fill shows how many bytes were written.
TEST_F(InfoTest, NumberAnswersHaveTheirOwnWidth) {
  const NumberInfo cases[] = {
      {SQL_ACTIVE_CONNECTIONS, 2, 0},        // 0
      {SQL_ACTIVE_STATEMENTS, 2, 0},         // 1
      {SQL_FETCH_DIRECTION, 4, 191},         // 8
      {SQL_ODBC_API_CONFORMANCE, 2, 1},      // 9
      {SQL_ODBC_SAG_CLI_CONFORMANCE, 2, 0},  // 12
      {SQL_ODBC_SQL_CONFORMANCE, 2, 1},      // 15
      {SQL_CONCAT_NULL_BEHAVIOR, 2, 1},      // 22
      {SQL_DEFAULT_TXN_ISOLATION, 4, 2},     // 26
      {SQL_TXN_ISOLATION_OPTION, 4, 2},      // 72
      {SQL_MAX_OWNER_NAME_LEN, 2, 26},       // 32
      {SQL_MAX_CURSOR_NAME_LEN, 2, 64},      // 31
      {SQL_MAX_TABLE_NAME_LEN, 2, 58},       // 35
      {SQL_SCROLL_CONCURRENCY, 4, 0},        // 43
      {SQL_SCROLL_OPTIONS, 4, 19},           // 44
      {SQL_TXN_CAPABLE, 2, 2},               // 46
      {SQL_CONVERT_FUNCTIONS, 4, 1},         // 48
      {SQL_CONVERT_BIGINT, 4, 0},            // 53: not one of the 8639 rows
      {SQL_MAX_QUALIFIER_NAME_LEN, 2, 0},    // 34
      {SQL_CONVERT_CHAR, 4, 8639},           // 56
      {SQL_CONVERT_DOUBLE, 4, 8639},         // 58
      {SQL_CONVERT_VARCHAR, 4, 8639},        // 70
      {SQL_GETDATA_EXTENSIONS, 4, 11},       // 81
      {SQL_FILE_USAGE, 4, 0},                // 84
      {SQL_MAX_USER_NAME_LEN, 2, 32},        // 107
      {114, 2, 1},
      {SQL_CORRELATION_NAME, 2, 2},        // 74
      {SQL_NON_NULLABLE_COLUMNS, 2, 1},    // 75
      {SQL_TIMEDATE_ADD_INTERVALS, 4, 0},  // 109: any other type up to 114
      {kInfoConstant25, 4, 25},
      // ODBC 3's form of SQL_FETCH_DIRECTION for static cursors: next, absolute,
      // relative, bookmark (the driver manager's test for the cursor library).
      {SQL_STATIC_CURSOR_ATTRIBUTES1, 4, 15},
  };
  for (const NumberInfo& c : cases) {
    // Refilled on each pass, so a byte left over from the previous type cannot pass for a correct
    // answer.
    std::array<uint8_t, 8> value;
    value.fill(0xEE);
    SQLSMALLINT length = -1;
    ASSERT_EQ(SQLGetInfo(dbc_, c.type, value.data(), sizeof value, &length), SQL_SUCCESS) << c.type;
    EXPECT_EQ(length, c.size) << c.type;
    uint32_t got = 0;
    // Copies only the reported width into a zeroed 32-bit value. A 2-byte answer such as 26 is
    // then compared without the fill bytes that follow it.
    std::memcpy(&got, value.data(), static_cast<size_t>(c.size));
    EXPECT_EQ(got, c.answer) << c.type;
    // The first byte past the width must still be fill. For SQL_ACTIVE_CONNECTIONS, with a width
    // of 2, value[2] must stay 0xEE even though 8 bytes were offered.
    EXPECT_EQ(value[static_cast<size_t>(c.size)], 0xEE) << c.type << " wrote past its width";
  }
}

// Each type here, whether a bare number or a named ODBC 3 type, fails with IM001 and "Function not
// supported". The caller's buffer keeps its text, so nothing was written before the refusal. A
// null length pointer is accepted on this path.
TEST_F(InfoTest, UnsupportedTypesFailWithIm001) {
  for (const SQLUSMALLINT type : {3, 4, 5, 76, 115, 200, 65002, 65004, SQL_XOPEN_CLI_YEAR,
                                  SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_STATIC_CURSOR_ATTRIBUTES2}) {
    SQLCHAR text[32] = "untouched";
    EXPECT_EQ(SQLGetInfo(dbc_, type, text, sizeof text, nullptr), SQL_ERROR) << type;
    const Diagnostic d = ConnectionError();
    EXPECT_EQ(d.sqlstate, "IM001") << type;
    EXPECT_EQ(d.message, "Function not supported") << type;
    EXPECT_STREQ(reinterpret_cast<char*>(text), "untouched") << type;
  }
}

// SQL_FILE_USAGE is read from the connection's sql_file_table flag on each call: 1 when the flag
// is set, 0 when it is clear. The 99 start value shows if no answer was written, and both settings
// run on the same connection.
TEST_F(InfoTest, FileUsageFollowsTheDataSourcesSqlFileTable) {
  for (const bool sql_file_table : {false, true}) {
    FindConnection(dbc_)->sql_file_table = sql_file_table;
    SQLUINTEGER usage = 99;
    ASSERT_EQ(SQLGetInfo(dbc_, SQL_FILE_USAGE, &usage, sizeof usage, nullptr), SQL_SUCCESS);
    EXPECT_EQ(usage, sql_file_table ? 1u : 0u);
  }
}

// Client code may size its column-name buffers from this answer, so the answer must be at least 32
// and no column name in either catalog table list may exceed it.
TEST_F(InfoTest, MaxColumnNameLengthHoldsEveryColumnName) {
  SQLUSMALLINT answer = 0;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_MAX_COLUMN_NAME_LEN, &answer, sizeof answer, nullptr),
            SQL_SUCCESS);
  EXPECT_GE(answer, 32);
  // A client that sizes its buffers from the answer must get every name whole.
  size_t longer_than_26 = 0;
  // The braced list holds the results of the two catalog calls, and each list is walked table by
  // table and column by column.
  for (const auto& list : {catalog::BaseTables(), catalog::RemittanceTables()}) {
    for (const catalog::CatalogTable& table : list) {
      for (const catalog::CatalogColumn& column : table.columns) {
        EXPECT_LE(column.name.size(), answer) << table.name << "." << column.name;
        if (column.name.size() > 26) ++longer_than_26;
      }
    }
  }
  // This keeps the test meaningful: if no catalog name ran past 26 characters, the bound above
  // would no longer be tested by any real name.
  EXPECT_GT(longer_than_26, 0u) << "the catalog no longer needs more than 26";
}

// A buffer length of 1 limits the bytes written but not the reported width: length still says 4
// and the call still returns plain SQL_SUCCESS, with no truncation warning for a number.
TEST_F(InfoTest, NumbersRespectASmallerBufferLength) {
  std::array<uint8_t, 4> value;
  value.fill(0xEE);
  SQLSMALLINT length = -1;
  // 8639 = 0x21BF: only its first byte fits.
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_CONVERT_CHAR, value.data(), 1, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 4);
  // Only the first buffer byte changes to 0xBF. The other three keep the fill, so the driver did
  // not write past the length it was given.
  EXPECT_EQ(value, (std::array<uint8_t, 4>{0xBF, 0xEE, 0xEE, 0xEE}));
  // A null buffer still reports the width.
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_CONVERT_CHAR, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 4);
}

// A 5-byte buffer holds four characters and the terminator, so "18.1" comes back. The length
// reports the full 38 characters of the version text, and SQL_SUCCESS_WITH_INFO is returned with
// 01004 queued on the connection.
TEST_F(InfoTest, TextCutToTheBufferIsReportedAsTruncated) {
  SQLCHAR text[5] = {};
  SQLSMALLINT length = -1;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DRIVER_VER, text, sizeof text, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "18.1");
  EXPECT_EQ(length, 38);
  EXPECT_EQ(ConnectionError().sqlstate, "01004");
}

// With API=1, each SQLGetInfo call writes one trace line that begins with CRLF and holds the type
// as four hex digits. SQL_DRIVER_ODBC_VER (77) becomes 004d. The unsupported type 200 becomes 00c8
// and carries "type not supported".
TEST_F(InfoTest, TracesTheTypeAndUnsupportedOnes) {
  const std::string trace_file = root_.path() + "/trace.txt";
  UseTraceSettings("[Debug]\nAPI=1\nOutputTo=" + trace_file + "\n");
  SQLCHAR text[16];
  SQLGetInfo(dbc_, SQL_DRIVER_ODBC_VER, text, sizeof text, nullptr);
  SQLGetInfo(dbc_, 200, text, sizeof text, nullptr);
  const std::string traced = ReadWholeFile(trace_file);
  EXPECT_NE(traced.find("\r\n{SQLGetInfo 004d, "), std::string::npos) << traced;
  EXPECT_NE(traced.find("\r\n{SQLGetInfo 00c8,  type not supported  }"), std::string::npos)
      << traced;
}

// ---- SQLGetTypeInfo ---------------------------------------------------------------

struct TypeRow {
  // The text columns hold the string "NULL" when the column was NULL, and the number columns hold
  // -99 when they were NULL.
  std::string name;
  SQLINTEGER data_type = 0;
  SQLINTEGER precision = 0;
  std::string prefix, suffix, create_params;  // "NULL" for a NULL column
  // Result columns 7 to 12 in order: NULLABLE, CASE_SENSITIVE, SEARCHABLE, UNSIGNED_ATTRIBUTE,
  // MONEY, AUTO_INCREMENT.
  std::array<SQLINTEGER, 6> flags{};          // NULLABLE .. AUTO_INCREMENT
  bool local_name_null = false;
};

// Reads a column as SQL_C_CHAR into an 80-byte buffer and accepts SQL_SUCCESS_WITH_INFO too.
// SQL_NULL_DATA becomes the text "NULL", so a real "NULL" value would read the same.
std::string TextColumn(SQLHSTMT stmt, SQLUSMALLINT column) {
  char text[80] = {};
  SQLLEN length = 0;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_CHAR, text, sizeof text, &length)));
  return length == SQL_NULL_DATA ? "NULL" : text;
}

// The buffer length of 0 goes with the fixed-size SQL_C_LONG target. Only plain SQL_SUCCESS is
// accepted, and a NULL becomes -99.
SQLINTEGER NumberColumn(SQLHSTMT stmt, SQLUSMALLINT column) {
  SQLINTEGER value = -99;
  SQLLEN length = 0;
  EXPECT_EQ(SQLGetData(stmt, column, SQL_C_LONG, &value, 0, &length), SQL_SUCCESS);
  return length == SQL_NULL_DATA ? -99 : value;
}

// Reads rows until SQLFetch returns anything other than SQL_SUCCESS, whether end of data, an error
// or a warning. Columns 1 to 13 are read in order for each row.
std::vector<TypeRow> FetchTypeRows(SQLHSTMT stmt) {
  std::vector<TypeRow> rows;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    TypeRow row;
    row.name = TextColumn(stmt, 1);
    row.data_type = NumberColumn(stmt, 2);
    row.precision = NumberColumn(stmt, 3);
    row.prefix = TextColumn(stmt, 4);
    row.suffix = TextColumn(stmt, 5);
    row.create_params = TextColumn(stmt, 6);
    for (size_t i = 0; i < row.flags.size(); ++i) {
      row.flags[i] = NumberColumn(stmt, static_cast<SQLUSMALLINT>(7 + i));
    }
    row.local_name_null = TextColumn(stmt, 13) == "NULL";
    rows.push_back(row);
  }
  return rows;
}

// A full listing has 13 columns and 13 rows in table order, with ODBC 2 codes such as DATE 9 and
// TIME 10. LOCAL_TYPE_NAME is NULL in every row.
TEST_F(InfoTest, TypeInfoForAllTypesListsTheTypeTable) {
  const SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  SQLSMALLINT columns = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
  EXPECT_EQ(columns, 13);
  const std::vector<TypeRow> rows = FetchTypeRows(stmt);
  ASSERT_EQ(rows.size(), 13u);
  const std::pair<const char*, SQLINTEGER> expected[] = {
      {"CHAR", 1},     {"VARCHAR", 12}, {"LONG VARCHAR", -1}, {"DECIMAL", 3}, {"NUMERIC", 2},
      {"TINYINT", -6}, {"SMALLINT", 5}, {"INTEGER", 4},       {"REAL", 7},    {"FLOAT", 6},
      {"DOUBLE", 8},   {"DATE", 9},     {"TIME", 10},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].first) << i;
    EXPECT_EQ(rows[i].data_type, expected[i].second) << i;
    EXPECT_TRUE(rows[i].local_name_null) << i;
  }

  // A text type: quoted literals, case-sensitive, fully searchable.
  const TypeRow& varchar = rows[1];
  EXPECT_EQ(varchar.precision, 0);
  EXPECT_EQ(varchar.prefix, "\"");
  EXPECT_EQ(varchar.suffix, "\"");
  EXPECT_EQ(varchar.create_params, "NULL");
  // VARCHAR is nullable, case-sensitive, searchable 3 and unsigned 1, with no money or
  // auto-increment flag.
  EXPECT_EQ(varchar.flags, (std::array<SQLINTEGER, 6>{1, 1, 3, 1, 0, 0}));
  // A decimal type takes precision and scale.
  const TypeRow& decimal = rows[3];
  EXPECT_EQ(decimal.prefix, "NULL");
  EXPECT_EQ(decimal.create_params, "precision, scale");
  // DECIMAL has searchable 2, is neither case-sensitive nor unsigned, and has no literal prefix.
  EXPECT_EQ(decimal.flags, (std::array<SQLINTEGER, 6>{1, 0, 2, 0, 0, 0}));
  // The others carry their precision.
  EXPECT_EQ(rows[7].precision, 10);   // INTEGER
  EXPECT_EQ(rows[10].precision, 15);  // DOUBLE
  EXPECT_EQ(rows[12].precision, 8);   // TIME
  EXPECT_EQ(rows[12].create_params, "NULL");
}

// The same statement is reused for each code. A code missing from the type table still succeeds,
// with zero rows. SQL_TYPE_DATE (91) and SQL_TYPE_TIME (92) find the DATE and TIME rows, while
// SQL_TYPE_TIMESTAMP finds nothing.
TEST_F(InfoTest, TypeInfoForOneType) {
  struct Case {
    SQLSMALLINT asked;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {SQL_DOUBLE, {"DOUBLE"}},
      {SQL_VARCHAR, {"VARCHAR"}},
      {SQL_TIMESTAMP, {}},  // not in the type table: an empty result
      {SQL_BINARY, {}},
      {SQL_WVARCHAR, {}},
      {200, {}},
      // The ODBC 3 codes reach the driver unmapped.
      {SQL_TYPE_DATE, {"DATE"}},
      {SQL_TYPE_TIME, {"TIME"}},
      {SQL_TYPE_TIMESTAMP, {}},
  };
  const SQLHSTMT stmt = NewStatement();
  for (const Case& c : cases) {
    ASSERT_EQ(SQLGetTypeInfo(stmt, c.asked), SQL_SUCCESS) << c.asked;
    std::vector<std::string> names;
    for (const TypeRow& row : FetchTypeRows(stmt)) names.push_back(row.name);
    EXPECT_EQ(names, c.names) << c.asked;
  }
  // The DATE row says DATE (9) whatever code asked for it.
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_TYPE_DATE), SQL_SUCCESS);
  const std::vector<TypeRow> rows = FetchTypeRows(stmt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].data_type, SQL_DATE);
  EXPECT_EQ(rows[0].precision, 10);
}

// ---- Connection options -----------------------------------------------------------

TEST_F(InfoTest, ConnectionOptions) {
  // One set followed by one read. The set's return code and state, and then the read's return code
  // with either the 32-bit value or the error state, are all checked.
  struct Case {
    SQLUSMALLINT set;
    SQLULEN value;
    SQLRETURN set_rc;
    const char* set_state;  // "" when none
    SQLUSMALLINT get;
    SQLRETURN get_rc;
    uint32_t got;  // when get_rc is SQL_SUCCESS
    const char* get_state;
  };
  // Rows run in order on one connection, so each row sees what earlier rows left behind. The last
  // two read SQL_AUTOCOMMIT as 1 because the third row turned it on. The read-only access mode
  // shows through kOptionConstant32 as 32, while SQL_ACCESS_MODE itself cannot be read back
  // (S1092).
  const Case cases[] = {
      {SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_SUCCESS, "", SQL_AUTOCOMMIT, SQL_SUCCESS, 0, ""},
      {SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, SQL_SUCCESS, "", SQL_AUTOCOMMIT, SQL_SUCCESS, 1, ""},
      // Any value but 0 switches autocommit on.
      {SQL_AUTOCOMMIT, 7, SQL_SUCCESS, "", SQL_AUTOCOMMIT, SQL_SUCCESS, 1, ""},
      {SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, SQL_SUCCESS, "", SQL_TXN_ISOLATION, SQL_SUCCESS,
       SQL_TXN_SERIALIZABLE, ""},
      {SQL_ACCESS_MODE, SQL_MODE_READ_ONLY, SQL_SUCCESS, "", kOptionConstant32, SQL_SUCCESS, 32,
       ""},
      {SQL_ACCESS_MODE, SQL_MODE_READ_WRITE, SQL_SUCCESS, "", SQL_ACCESS_MODE, SQL_ERROR, 0,
       "S1092"},
      {SQL_LOGIN_TIMEOUT, 5, SQL_SUCCESS, "", SQL_LOGIN_TIMEOUT, SQL_SUCCESS, 5, ""},
      {SQL_ATTR_CONNECTION_TIMEOUT, 9, SQL_SUCCESS, "", SQL_ATTR_CONNECTION_TIMEOUT, SQL_SUCCESS, 9,
       ""},
      {SQL_CURRENT_QUALIFIER, 0, SQL_ERROR, "S1C00", SQL_CURRENT_QUALIFIER, SQL_ERROR, 0, "S1092"},
      {SQL_PACKET_SIZE, 4096, SQL_ERROR, "S1C00", SQL_PACKET_SIZE, SQL_ERROR, 0, "S1092"},
      // Statement options: answered as the statement answers them, kept for later
      // statements, and not readable from the connection.
      {SQL_QUERY_TIMEOUT, 5, SQL_SUCCESS, "", SQL_QUERY_TIMEOUT, SQL_ERROR, 0, "S1092"},
      {SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CURSOR_TYPE,
       SQL_ERROR, 0, "S1092"},
      {SQL_CURSOR_TYPE, 9, SQL_ERROR, "S1009", SQL_AUTOCOMMIT, SQL_SUCCESS, 1, ""},
      {SQL_MAX_LENGTH, 100, SQL_ERROR, "S1092", SQL_AUTOCOMMIT, SQL_SUCCESS, 1, ""},
  };
  // Each refused set must also leave the earlier value alone. The last two rows show this through
  // the autocommit reading.
  for (const Case& c : cases) {
    EXPECT_EQ(SQLSetConnectOption(dbc_, c.set, c.value), c.set_rc) << c.set;
    const Diagnostic set_error = ConnectionError();
    // Diagnostic::rc is the status of the diagnostic read itself, as the idle-cancel test checks
    // with SQL_NO_DATA_FOUND. The state is compared only when a record was queued, and an empty
    // expected state means none was queued.
    EXPECT_EQ(set_error.rc == SQL_SUCCESS ? set_error.sqlstate : "", c.set_state) << c.set;

    // The value is written as 32 bits; the rest of the caller's variable is not touched.
    std::array<uint8_t, 8> value;
    value.fill(0xFF);
    // SQLGetConnectOption takes no length. Byte 4 staying 0xFF proves exactly 32 bits were
    // written, and on failure byte 0 staying 0xFF proves nothing was written.
    EXPECT_EQ(SQLGetConnectOption(dbc_, c.get, value.data()), c.get_rc) << c.get;
    if (c.get_rc == SQL_SUCCESS) {
      uint32_t got = 0;
      std::memcpy(&got, value.data(), sizeof got);
      EXPECT_EQ(got, c.got) << c.get;
      EXPECT_EQ(value[4], 0xFF) << c.get;
    } else {
      EXPECT_EQ(ConnectionError().sqlstate, c.get_state) << c.get;
      EXPECT_EQ(value[0], 0xFF) << c.get;
    }
  }
  // The answer may be dropped.
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_AUTOCOMMIT, nullptr), SQL_SUCCESS);
}

// A fresh connection reads autocommit on and isolation 1. The ODBC 3 attribute test later reads
// the same default isolation through SQL_ATTR_TXN_ISOLATION.
TEST_F(InfoTest, ConnectionStartsWithAutocommitAndIsolationOne) {
  SQLUINTEGER value = 0;
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_AUTOCOMMIT, &value), SQL_SUCCESS);
  EXPECT_EQ(value, SQL_AUTOCOMMIT_ON);
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_TXN_ISOLATION, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 1u);
}

// ---- Statement options ------------------------------------------------------------

// Reads a statement option into a variable pre-filled with 0xFF bytes: a write of
// fewer than 8 bytes shows in the result.
SQLRETURN GetOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN& value) {
  // All bytes of SQLULEN are set to 0xFF first. Where SQLULEN is 8 bytes, a 32-bit write of 5
  // leaves the upper half all ones and fails an equality check, and a refused read leaves
  // ~SQLULEN{0}.
  std::memset(&value, 0xFF, sizeof value);
  return SQLGetStmtOption(stmt, option, &value);
}

// Statement options set on the connection do not reach statements that already exist, only later
// ones. before is allocated first and after last, so each row compares the two.
TEST_F(InfoTest, StatementOptionsOnTheConnectionAreDefaultsForLaterStatements) {
  const SQLHSTMT before = NewStatement();
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_MAX_ROWS, 5), SQL_SUCCESS);
  // Set to 7 here, then overwritten to 9 through the ODBC 3 call, so after reads 9.
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_QUERY_TIMEOUT, 7), SQL_SUCCESS);
  // The last value counts, whichever entry point set it.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(9), 0),
            SQL_SUCCESS);
  // The dynamic request is accepted with a warning and stored as keyset-driven, which is what
  // after reads back.
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC), SQL_SUCCESS_WITH_INFO);
  // Refused, so not kept.
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_RETRIEVE_DATA, 5), SQL_ERROR);
  EXPECT_EQ(ConnectionError().sqlstate, "S1009");
  // Allocated only after every setting above, so it picks up the kept values.
  const SQLHSTMT after = NewStatement();

  struct Case {
    SQLUSMALLINT option;
    SQLULEN before;
    SQLULEN after;
  };
  const Case cases[] = {
      {SQL_QUERY_TIMEOUT, 0, 9},
      {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_KEYSET_DRIVEN},
      {SQL_RETRIEVE_DATA, SQL_RD_ON, SQL_RD_ON},
  };
  for (const Case& c : cases) {
    SQLULEN value = 0;
    ASSERT_EQ(GetOption(before, c.option, value), SQL_SUCCESS) << c.option;
    EXPECT_EQ(value, c.before) << c.option;
    ASSERT_EQ(GetOption(after, c.option, value), SQL_SUCCESS) << c.option;
    EXPECT_EQ(value, c.after) << c.option;
  }
  // SQL_MAX_ROWS cannot be read back through SQLGetStmtOption.
  EXPECT_EQ(FindStatement(before)->max_rows, 0u);
  EXPECT_EQ(FindStatement(after)->max_rows, 5u);
  // A statement allocated the ODBC 3 way gets them too.
  SQLHSTMT third = SQL_NULL_HSTMT;
  // SQLAllocHandle must copy the connection's stored values too, shown here by the query timeout
  // of 9.
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &third), SQL_SUCCESS);
  EXPECT_EQ(FindStatement(third)->query_timeout, 9u);
}

// ODBC 3 attributes take their value inside the pointer argument. Autocommit, login timeout and
// connection timeout are kept and read back. SQL_ATTR_ANSI_APP and SQL_ATTR_CURRENT_CATALOG are
// refused with S1C00.
TEST_F(InfoTest, ConnectionAttributesOfOdbc3Applications) {
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(4), 0),
            SQL_SUCCESS);
  ASSERT_EQ(
      SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(6), 0),
      SQL_SUCCESS);
  // A driver that treats ANSI and Unicode applications alike refuses SQL_ATTR_ANSI_APP.
  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_ANSI_APP, reinterpret_cast<SQLPOINTER>(SQL_AA_TRUE),
                              SQL_IS_INTEGER),
            SQL_ERROR);
  EXPECT_EQ(ConnectionError().sqlstate, "S1C00");
  SQLCHAR catalog[] = "c:\\other";
  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, catalog, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(ConnectionError().sqlstate, "S1C00");

  struct Case {
    SQLINTEGER attribute;
    SQLRETURN rc;
    uint32_t value;     // when SQL_SUCCESS
    const char* state;  // when SQL_ERROR
  };
  // TXN_ISOLATION is never set here, so it reads the connection's default of 1.
  const Case cases[] = {
      {SQL_ATTR_AUTOCOMMIT, SQL_SUCCESS, SQL_AUTOCOMMIT_OFF, ""},
      {SQL_ATTR_TXN_ISOLATION, SQL_SUCCESS, 1, ""},
      {SQL_ATTR_LOGIN_TIMEOUT, SQL_SUCCESS, 4, ""},
      {SQL_ATTR_CONNECTION_TIMEOUT, SQL_SUCCESS, 6, ""},
      // Connection attributes the driver does not keep.
      {SQL_ATTR_ACCESS_MODE, SQL_ERROR, 0, "S1C00"},
      {SQL_ATTR_CURRENT_CATALOG, SQL_ERROR, 0, "S1C00"},
      {SQL_ATTR_AUTO_IPD, SQL_ERROR, 0, "S1C00"},
      {SQL_ATTR_CONNECTION_DEAD, SQL_ERROR, 0, "S1C00"},
      // Statement attributes cannot be read from the connection; nor can unknown ones.
      {SQL_ATTR_QUERY_TIMEOUT, SQL_ERROR, 0, "S1092"},
      {5000, SQL_ERROR, 0, "S1092"},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 8> value;
    value.fill(0xFF);
    SQLINTEGER length = -1;
    // The buffer length is 0, yet each kept attribute writes 4 bytes and reports a length of 4, so
    // this length is ignored for 32-bit answers.
    EXPECT_EQ(SQLGetConnectAttr(dbc_, c.attribute, value.data(), 0, &length), c.rc) << c.attribute;
    if (c.rc == SQL_SUCCESS) {
      uint32_t got = 0;
      std::memcpy(&got, value.data(), sizeof got);
      EXPECT_EQ(got, c.value) << c.attribute;
      EXPECT_EQ(value[4], 0xFF) << c.attribute;
      EXPECT_EQ(length, 4) << c.attribute;
    } else {
      EXPECT_EQ(ConnectionError().sqlstate, c.state) << c.attribute;
      EXPECT_EQ(value[0], 0xFF) << c.attribute;
    }
  }
}

// Each default is read through GetOption, so it must be written at full SQLULEN width. A 32-bit
// write would leave the upper fill and fail the comparison.
TEST_F(InfoTest, StatementOptionsAfterAllocation) {
  const SQLHSTMT stmt = NewStatement();
  const std::pair<SQLUSMALLINT, SQLULEN> defaults[] = {
      {SQL_BIND_TYPE, 0},     {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
      {SQL_CONCURRENCY, 1},   {SQL_KEYSET_SIZE, 0},
      {SQL_ROWSET_SIZE, 1},   {SQL_SIMULATE_CURSOR, 0},
      {SQL_RETRIEVE_DATA, 1}, {SQL_USE_BOOKMARKS, 0},
      {SQL_ROW_NUMBER, 0},    {kOptionConstant32, 32},
      {SQL_QUERY_TIMEOUT, 0},
  };
  for (const auto& [option, expected] : defaults) {
    SQLULEN value = 0;
    ASSERT_EQ(GetOption(stmt, option, value), SQL_SUCCESS) << option;
    EXPECT_EQ(value, expected) << option;
  }
}

// Rows run in order on one statement, and read_back is what the option holds after the set. A
// refused set keeps the earlier value: cursor type 4 fails with S1009 and the option still reads
// keyset-driven from the row before.
TEST_F(InfoTest, StatementOptions) {
  struct Case {
    SQLUSMALLINT option;
    SQLULEN value;
    SQLRETURN rc;
    const char* state;  // "" for none
    SQLULEN read_back;  // when the option can be read back
  };
  const Case cases[] = {
      {SQL_BIND_TYPE, 24, SQL_SUCCESS, "", 24},
      {SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, "", SQL_CURSOR_STATIC},
      {SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS, "", SQL_CURSOR_KEYSET_DRIVEN},
      // Dynamic cursors are keyset-driven ones.
      {SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, "01S02",
       SQL_CURSOR_KEYSET_DRIVEN},
      {SQL_CURSOR_TYPE, 4, SQL_ERROR, "S1009", SQL_CURSOR_KEYSET_DRIVEN},
      {SQL_CURSOR_TYPE, (SQLULEN{1} << 32) | 1, SQL_ERROR, "S1009", SQL_CURSOR_KEYSET_DRIVEN},
      {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "", SQL_CURSOR_FORWARD_ONLY},
      // Every cursor stays read-only.
      {SQL_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CONCUR_READ_ONLY},
      {SQL_CONCURRENCY, SQL_CONCUR_VALUES, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CONCUR_READ_ONLY},
      {SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_SUCCESS, "", SQL_CONCUR_READ_ONLY},
      {SQL_CONCURRENCY, 5, SQL_ERROR, "S1009", SQL_CONCUR_READ_ONLY},
      {SQL_KEYSET_SIZE, 100, SQL_SUCCESS, "", 100},
      {SQL_ROWSET_SIZE, 20, SQL_SUCCESS, "", 20},
      {SQL_SIMULATE_CURSOR, 2, SQL_SUCCESS, "", 2},
      {SQL_SIMULATE_CURSOR, 3, SQL_ERROR, "S1009", 2},
      {SQL_RETRIEVE_DATA, 0, SQL_SUCCESS, "", 0},
      {SQL_RETRIEVE_DATA, 2, SQL_ERROR, "S1009", 0},
      {SQL_USE_BOOKMARKS, SQL_UB_ON, SQL_SUCCESS, "", SQL_UB_ON},
      {SQL_QUERY_TIMEOUT, 30, SQL_SUCCESS, "", 30},
  };
  const SQLHSTMT stmt = NewStatement();
  for (const Case& c : cases) {
    // The message carries the option and its value, because several rows set the same option.
    EXPECT_EQ(SQLSetStmtOption(stmt, c.option, c.value), c.rc) << c.option << "=" << c.value;
    const Diagnostic d = StatementError(stmt);
    EXPECT_EQ(d.rc == SQL_SUCCESS ? d.sqlstate : "", c.state) << c.option << "=" << c.value;
    SQLULEN value = 0;
    ASSERT_EQ(GetOption(stmt, c.option, value), SQL_SUCCESS) << c.option;
    EXPECT_EQ(value, c.read_back) << c.option << "=" << c.value;
  }
}

// SQL_MAX_ROWS is stored on the statement record yet refused on read. The other options listed are
// refused on set with S1092. Each refused read must leave the all-ones fill untouched.
TEST_F(InfoTest, OptionsThatCannotBeSetOrRead) {
  const SQLHSTMT stmt = NewStatement();
  // Set and accepted, yet not readable: the row limit is the engine's alone.
  EXPECT_EQ(SQLSetStmtOption(stmt, SQL_MAX_ROWS, 10), SQL_SUCCESS);
  EXPECT_EQ(FindStatement(stmt)->max_rows, 10u);
  for (const SQLUSMALLINT option : {SQL_NOSCAN, SQL_MAX_LENGTH, SQL_ASYNC_ENABLE, 13, 999}) {
    EXPECT_EQ(SQLSetStmtOption(stmt, option, 1), SQL_ERROR) << option;
    EXPECT_EQ(StatementError(stmt).sqlstate, "S1092") << option;
  }
  for (const SQLUSMALLINT option :
       {SQL_MAX_ROWS, SQL_NOSCAN, SQL_MAX_LENGTH, SQL_ASYNC_ENABLE, 3162, 999}) {
    SQLULEN value = 0;
    EXPECT_EQ(GetOption(stmt, option, value), SQL_ERROR) << option;
    EXPECT_EQ(StatementError(stmt).sqlstate, "S1092") << option;
    EXPECT_EQ(value, ~SQLULEN{0}) << option << " wrote its output";
  }
}

// Four private options store their values in the statement's connect_values. The progress callback
// and its user value go into the statement's options block, whose address the option-block read
// returns.
TEST_F(InfoTest, PrivateStatementOptions) {
  const SQLHSTMT stmt = NewStatement();
  CStatement& record = *FindStatement(stmt);
  ASSERT_EQ(SQLSetStmtOption(stmt, kOptionBfcfDate, 101), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtOption(stmt, kOptionAgedDate, 102), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtOption(stmt, kOptionPymtDate, 103), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtOption(stmt, kOptionUfid, 104), SQL_SUCCESS);
  EXPECT_EQ(record.connect_values.bfcf_date, 101);
  EXPECT_EQ(record.connect_values.aged_date, 102);
  EXPECT_EQ(record.connect_values.pymt_date, 103);
  EXPECT_EQ(record.connect_values.ufid, 104);

  // Static so that the lambda captures nothing and can convert to the ProgressCallback function
  // pointer.
  static int calls = 0;
  const ProgressCallback callback = [](void*, SQLULEN user) { calls += static_cast<int>(user); };
  ASSERT_EQ(SQLSetStmtOption(stmt, kOptionProgressCallback, reinterpret_cast<SQLULEN>(callback)),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtOption(stmt, kOptionProgressUserValue, 3), SQL_SUCCESS);
  ASSERT_NE(record.options.progress_callback, nullptr);
  // Called by hand with the stored user value of 3, so calls goes from 0 to 3.
  record.options.progress_callback(nullptr, record.options.progress_user_value);
  EXPECT_EQ(calls, 3);

  SQLULEN block = 0;
  ASSERT_EQ(GetOption(stmt, kOptionOptionBlock, block), SQL_SUCCESS);
  EXPECT_EQ(block, reinterpret_cast<SQLULEN>(&record.options));
}

// Before a result exists, SQL_GET_BOOKMARK fails with S1011. Once SQLGetTypeInfo has opened a
// cursor, the test writes the cursor fields directly: the bookmark read returns the cursor's
// bookmark and the row number returns first_row.
TEST_F(InfoTest, BookmarkAndRowNumberFollowTheCursor) {
  const SQLHSTMT stmt = NewStatement();
  CStatement& record = *FindStatement(stmt);
  SQLULEN value = 0;
  EXPECT_EQ(GetOption(stmt, SQL_GET_BOOKMARK, value), SQL_ERROR);
  const Diagnostic d = StatementError(stmt);
  EXPECT_EQ(d.sqlstate, "S1011");
  EXPECT_EQ(d.message, "Operation invalid at this time");

  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_USE_BOOKMARKS, SQL_UB_ON), SQL_SUCCESS);
  // A result of 5 rows with the cursor on row 3, whose bookmark is 7.
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  record.cursor.row_count = 5;
  record.cursor.first_row = 3;
  record.cursor.bookmark = 7;
  ASSERT_EQ(GetOption(stmt, SQL_GET_BOOKMARK, value), SQL_SUCCESS);
  EXPECT_EQ(value, 7u);
  ASSERT_EQ(GetOption(stmt, SQL_ROW_NUMBER, value), SQL_SUCCESS);
  EXPECT_EQ(value, 3u);
  // Past the end there is no current row.
  record.cursor.first_row = 6;
  ASSERT_EQ(GetOption(stmt, SQL_ROW_NUMBER, value), SQL_SUCCESS);
  EXPECT_EQ(value, 0u);
}

// With SetOption=1, each call writes one line: the option as four hex digits (999 becomes 03e7)
// and the value as two four-digit halves, so 0x12345 becomes 0001:2345. Only a successful call
// adds "returns SQL_SUCCESS". The whole file must equal exactly these two lines.
TEST_F(InfoTest, SetStmtOptionTracesItsSuccess) {
  const std::string trace_file = root_.path() + "/trace.txt";
  UseTraceSettings("[Debug]\nSetOption=1\nOutputTo=" + trace_file + "\n");
  const SQLHSTMT stmt = NewStatement();
  SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 0x12345);
  SQLSetStmtOption(stmt, 999, 1);
  EXPECT_EQ(ReadWholeFile(trace_file),
            "\r\n{SQLSetStmtOption 0009, 0001:2345 returns SQL_SUCCESS  }"
            "\r\n{SQLSetStmtOption 03e7, 0000:0001 }");
}

// ---- SQLCancel and the query timeout -------------------------------------------------

TEST_F(InfoTest, CancelOnAnIdleStatementClosesTheCursor) {
  // Cancelling a statement that is not executing closes its cursor, clears the queued
  // kErrTableNotFound (the diagnostic read then finds no record) and leaves cancel_state at 0. A
  // fetch afterwards fails with S1010.
  const SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  FindStatement(stmt)->SetError(kErrTableNotFound);
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  EXPECT_EQ(StatementError(stmt).rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(FindStatement(stmt)->cancel_state.load(), 0);
  // The result is gone, as after SQL_CLOSE.
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_EQ(StatementError(stmt).sqlstate, "S1010");
}

// An execution on another thread that polls as the scan does and ends as SQLExecute does.
class FakeExecution {
 public:
  // cancel_state is reset and executing is raised before the thread starts, so SQLCancel sees a
  // running execution at once. The thread polls ExecutionMustStop about once per millisecond,
  // counting each poll as a record. It stores 2 before clearing executing, so by the time
  // executing reads false the state already shows the end.
  explicit FakeExecution(CStatement& stmt) : stmt_(stmt) {
    stmt_.cancel_state.store(0);
    stmt_.executing.store(true);
    thread_ = std::thread([this] {
      const uint64_t started = platform::GetClock().TickMs();
      while (!ExecutionMustStop(stmt_, started)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++records_;
      }
      stmt_.cancel_state.store(2);
      stmt_.executing.store(false);
    });
  }
  // The thread leaves its loop only when ExecutionMustStop returns true, so each use must cancel
  // the statement or let it time out before the object goes out of scope.
  ~FakeExecution() { thread_.join(); }
  uint64_t Records() const { return records_.load(); }

 private:
  CStatement& stmt_;
  // Atomic because the worker thread increments it while the test thread reads it through
  // Records().
  std::atomic<uint64_t> records_{0};
  std::thread thread_;
};

// Waiting for three polls makes sure the worker is inside its loop. SQLCancel must then return
// within 2 seconds, with executing already false. After the join, the state is 2, the cursor is
// closed and HY008 stays queued.
TEST_F(InfoTest, CancelStopsARunningExecutionAndKeepsItsError) {
  const SQLHSTMT stmt = NewStatement();
  CStatement& record = *FindStatement(stmt);
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  {
    FakeExecution execution(record);
    while (execution.Records() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_FALSE(record.executing.load());
  }
  EXPECT_EQ(record.cancel_state.load(), 2);
  // The cursor was closed once the execution had ended; why it failed is still there.
  EXPECT_FALSE(record.cursor.open);
  const Diagnostic d = StatementError(stmt);
  EXPECT_EQ(d.sqlstate, "HY008");
  EXPECT_EQ(d.message, "SQLCancel was called for this statement");
}

TEST_F(InfoTest, CancelGivesUpWaitingWithoutPullingTheResultAway) {
  // Installs the fake clock for this scope, so both the test and SQLCancel's wait read the same
  // time.
  platform::FakeClock clock;
  platform::ScopedClock use(&clock);
  const SQLHSTMT stmt = NewStatement();
  CStatement& record = *FindStatement(stmt);
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  // An execution that never looks at the request.
  record.executing.store(true);
  const uint64_t start = clock.TickMs();
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  // No one else advances the clock here, so the time passed is the wait itself: at least
  // kCancelWaitLimitMs and at most one poll interval more.
  EXPECT_GE(clock.TickMs() - start, kCancelWaitLimitMs);
  EXPECT_LE(clock.TickMs() - start, kCancelWaitLimitMs + kCancelPollMs);
  EXPECT_EQ(record.cancel_state.load(), 1);  // still pending for its next record
  EXPECT_TRUE(record.cursor.open);
  // Cleared by hand, since no execution will ever clear it.
  record.executing.store(false);
}

// The trace must start with the SQLCancel line (rfind at position 0 tests the start), show the
// pending line before the line that sees the change, and end with the 12 characters "
// SQLCancel}".
TEST_F(InfoTest, CancelTracesTheWait) {
  const std::string trace_file = root_.path() + "/trace.txt";
  UseTraceSettings("[Debug]\nCancel=1\nOutputTo=" + trace_file + "\n");
  const SQLHSTMT stmt = NewStatement();
  {
    FakeExecution execution(*FindStatement(stmt));
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  }
  const std::string traced = ReadWholeFile(trace_file);
  EXPECT_EQ(traced.rfind("\r\n{SQLCancel ", 0), 0u) << traced;
  const size_t pending = traced.find("\r\n setting cancel status to pending....");
  const size_t seen = traced.find("\r\n ...found cancel status changed from pending");
  ASSERT_NE(pending, std::string::npos) << traced;
  ASSERT_NE(seen, std::string::npos) << traced;
  EXPECT_LT(pending, seen);
  EXPECT_EQ(traced.substr(traced.size() - 12), "  SQLCancel}") << traced;
}

// Times are read on the fake clock. A query timeout of 0 never stops execution, even after
// 10,000,000 ms. With a 2-second timeout, 1999 ms is not enough and 2000 ms is. The expiring poll
// sets cancel_state to 1 and queues S1T00 with "Timeout expired".
TEST_F(InfoTest, QueryTimeoutStopsTheExecutionLikeACancel) {
  platform::FakeClock clock;
  platform::ScopedClock use(&clock);
  const SQLHSTMT stmt = NewStatement();
  CStatement& record = *FindStatement(stmt);
  const uint64_t started = clock.TickMs();

  // No timeout: it never stops by itself.
  clock.Advance(10'000'000);
  EXPECT_FALSE(QueryTimedOut(record, started));
  EXPECT_FALSE(ExecutionMustStop(record, started));

  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 2), SQL_SUCCESS);
  // The start is taken again after the timeout is set, so the 10,000,000 ms already on the clock
  // does not count.
  const uint64_t again = clock.TickMs();
  clock.Advance(1999);
  EXPECT_FALSE(ExecutionMustStop(record, again));
  // A poll before expiry queues no error.
  EXPECT_EQ(record.error, kErrNone);
  clock.Advance(1);
  EXPECT_TRUE(QueryTimedOut(record, again));
  EXPECT_TRUE(ExecutionMustStop(record, again));
  EXPECT_EQ(record.cancel_state.load(), 1);  // the sort's own test stops too
  // A later poll (the sort's) stops too, and keeps the timeout's error.
  EXPECT_TRUE(ExecutionMustStop(record, again));
  const Diagnostic d = StatementError(stmt);
  EXPECT_EQ(d.sqlstate, "S1T00");
  EXPECT_EQ(d.message, "Timeout expired");
}

}  // namespace
}  // namespace vl40::odbc::test
