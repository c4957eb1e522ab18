// A C application through unixODBC's driver manager on the demo company: text in
// UTF-8 both ways (literals, LIKE, index searches, long text in pieces), the stored
// bytes with Charset=Raw, wide columns, parameters as clients bind them, and commit
// and rollback from ODBC 2 and ODBC 3 applications.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "client_company.h"

namespace vl40::clients {
namespace {

using integration::Text;

// unixODBC reads its configuration once per process: one configuration for all tests.
class ConfigEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    integration::Config().UseInThisProcess();
    MakeDemoCompany(integration::Config());
  }
};
[[maybe_unused]] ::testing::Environment* const kConfig =
    ::testing::AddGlobalTestEnvironment(new ConfigEnvironment);

struct Diag {
  std::string state;
  std::string message;
};

class Connection {
 public:
  explicit Connection(const char* dsn, SQLUINTEGER version = SQL_OV_ODBC3) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                  reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(version)), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    connected_ = SQL_SUCCEEDED(SQLConnect(dbc_, Text(dsn), SQL_NTS, nullptr, 0, nullptr, 0));
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
  }
  ~Connection() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return connected_; }
  SQLHENV env() const { return env_; }
  SQLHDBC dbc() const { return dbc_; }
  SQLHSTMT stmt() const { return stmt_; }

  Diag Diagnostic(SQLSMALLINT kind, SQLHANDLE handle) const {
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(kind, handle, 1, state, &native, message, sizeof message, &length);
    return {reinterpret_cast<char*>(state), reinterpret_cast<char*>(message)};
  }

  // Every row of the executed statement, columns joined by '|', NULL as "NULL".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt_, &columns);
    while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
      std::string row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char text[256] = {};
        SQLLEN length = 0;
        SQLGetData(stmt_, c, SQL_C_CHAR, text, sizeof text, &length);
        row += (c > 1 ? "|" : "") + (length == SQL_NULL_DATA ? std::string("NULL") : text);
      }
      rows.push_back(row);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return rows;
  }

  std::vector<std::string> Query(const std::string& sql) const {
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt_, Text(sql.c_str()), SQL_NTS))) {
      const Diag d = Diagnostic(SQL_HANDLE_STMT, stmt_);
      return {"error " + d.state + " " + d.message};
    }
    return Rows();
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
};

struct QueryCase {
  const char* sql;
  std::vector<std::string> rows;
};

TEST(TextThroughDriverManager, Utf8LiteralsMeetTheStoredText) {
  Connection c(kDataSource);
  ASSERT_TRUE(c.connected());
  const QueryCase cases[] = {
      {"SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER WHERE NAME = 'Café Étoile'",
       {"CAFE001|Café Étoile"}},
      {"SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER WHERE NAME LIKE '%£%'",
       {"MIXED01|mIxEd CaSe Holdings £ Ltd"}},
      {"SELECT CODE FROM CURRENCY WHERE SYMBOL LIKE '£%'", {"GBP"}},
      {"SELECT CODE, SYMBOL FROM CURRENCY WHERE SYMBOL = '€'", {"EUR|€"}},
      {"SELECT NAME FROM PURCHASE_LEDGER WHERE NAME LIKE '_nergie %'", {"Énergie Électrique SA"}},
      // Only A-Z fold: é and É stay different letters.
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = 'CAFé éTOILE'", {}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = 'CAFÉ ÉTOILE'", {}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = 'cAFé Étoile'", {"CAFE001"}},
      // Text that is not UTF-8 is taken as the stored bytes.
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = 'Caf\xE9 \xC9toile'", {"CAFE001"}},
      // A character the code page lacks matches nothing, yet is a value, not NULL.
      {"SELECT COUNT(*) FROM SALES_LEDGER WHERE NAME = 'Ω'", {"0"}},
      {"SELECT COUNT(*) FROM SALES_LEDGER WHERE NAME <> 'Ω'", {"6"}},
      {"SELECT COUNT(*) FROM SALES_LEDGER WHERE NAME LIKE '%?%'", {"0"}},
      // The index of the account reference sought with such keys.
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE ACCOUNT_REF = 'CAFÉ001'", {}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE ACCOUNT_REF IN ('Ω', 'CAFE001')", {"CAFE001"}},
      {"SELECT NAME FROM NOMINAL_LEDGER WHERE ACCOUNT_REF = '4002'", {"Sales - Café Bar"}},
      {"SELECT NAME, COUNT(*) FROM DEPARTMENT WHERE NAME LIKE 'Caf%' GROUP BY NAME",
       {"Café Operations|1"}},
  };
  for (const QueryCase& q : cases) {
    SCOPED_TRACE(q.sql);
    EXPECT_EQ(c.Query(q.sql), q.rows);
  }
}

TEST(TextThroughDriverManager, LongTextInPiecesOfWholeCharacters) {
  Connection c(kDataSource, SQL_OV_ODBC2);
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
      c.stmt(), Text("SELECT NAME FROM PURCHASE_LEDGER WHERE ACCOUNT_REF = 'ENERGIE1'"), SQL_NTS)));
  ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS);
  const std::string whole = "Énergie Électrique SA";
  std::string joined;
  std::vector<SQLLEN> lengths;
  SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
  while (rc == SQL_SUCCESS_WITH_INFO) {
    char piece[6];
    SQLLEN length = 0;
    rc = SQLGetData(c.stmt(), 1, SQL_C_CHAR, piece, sizeof piece, &length);
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    joined += piece;
    // Whole characters only: the text so far ends where a character of the whole ends.
    ASSERT_EQ(joined, whole.substr(0, joined.size()));
    if (joined.size() < whole.size()) {
      EXPECT_NE(static_cast<unsigned char>(whole[joined.size()]) & 0xC0, 0x80) << piece;
    }
    if (rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(c.Diagnostic(SQL_HANDLE_STMT, c.stmt()).state, "01004");
    }
    lengths.push_back(length);
  }
  EXPECT_EQ(joined, whole);
  // Each length is the UTF-8 bytes left: the first one the whole text.
  ASSERT_FALSE(lengths.empty());
  EXPECT_EQ(lengths.front(), static_cast<SQLLEN>(whole.size()));
  char rest[8];
  SQLLEN length = 0;
  EXPECT_EQ(SQLGetData(c.stmt(), 1, SQL_C_CHAR, rest, sizeof rest, &length), SQL_NO_DATA);

  // The column size stays in characters.
  SQLSMALLINT type = 0, scale = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeCol(c.stmt(), 1, nullptr, 0, nullptr, &type, &size, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(size, 60u);
}

// A wide column bound with SQLBindCol reaches the driver as SQL_C_WCHAR and comes back
// as UTF-16, its length in bytes.
TEST(TextThroughDriverManager, BoundWideColumns) {
  Connection c(kDataSource);
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLExecDirect(c.stmt(), Text("SELECT SYMBOL, NAME FROM CURRENCY ORDER BY NUMBER"), SQL_NTS)));
  SQLWCHAR symbol[8];
  SQLWCHAR name[40];
  SQLLEN symbol_length = 0, name_length = 0;
  ASSERT_EQ(SQLBindCol(c.stmt(), 1, SQL_C_WCHAR, symbol, sizeof symbol, &symbol_length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(c.stmt(), 2, SQL_C_WCHAR, name, sizeof name, &name_length), SQL_SUCCESS);
  std::vector<std::u16string> symbols;
  while (SQL_SUCCEEDED(SQLFetch(c.stmt()))) {
    symbols.emplace_back(reinterpret_cast<const char16_t*>(symbol));
    EXPECT_EQ(symbol_length, static_cast<SQLLEN>(2 * symbols.back().size()));
  }
  EXPECT_EQ(symbols, (std::vector<std::u16string>{u"\u00A3", u"$", u"\u20AC"}));
}

// ---- Wide text as pyodbc reads every text column: SQL_C_WCHAR -------------------------
//
// The driver manager hands SQL_C_WCHAR to SQLGetData only of a driver it takes for an
// ODBC 3 one. Of an ODBC 2 driver it asks for SQL_C_CHAR instead, converts the UTF-8 it
// gets, and reports the UTF-8 byte count doubled (the 13 bytes of "Café Étoile" as 26
// where 22 are right): every "é" or "£" would leave a stray character behind in pyodbc.

struct WideQuery {
  const char* sql;  // one text column
  std::vector<std::u16string> rows;
};

const WideQuery kWideQueries[] = {
    {"SELECT NAME FROM SALES_LEDGER WHERE ACCOUNT_REF IN ('CAFE001', 'MIXED01') "
     "ORDER BY ACCOUNT_REF",
     {u"Caf\u00E9 \u00C9toile", u"mIxEd CaSe Holdings \u00A3 Ltd"}},
    // Three bytes of UTF-8 for one UTF-16 unit.
    {"SELECT SYMBOL FROM CURRENCY ORDER BY NUMBER", {u"\u00A3", u"$", u"\u20AC"}},
};

SQLLEN WideBytes(const std::u16string& text) {
  return static_cast<SQLLEN>(text.size() * sizeof(char16_t));
}

// The application's version: ODBC 3 (pyodbc, Perl DBI, R) or ODBC 2.
class WideText : public ::testing::TestWithParam<SQLUINTEGER> {
 protected:
  void Execute(const Connection& c, const char* sql) {
    ASSERT_TRUE(c.connected());
    ASSERT_EQ(SQLExecDirect(c.stmt(), Text(sql), SQL_NTS), SQL_SUCCESS) << sql;
  }
};

TEST_P(WideText, GetDataGivesUtf16WithItsLengthInBytes) {
  for (const WideQuery& q : kWideQueries) {
    SCOPED_TRACE(q.sql);
    Connection c(kDataSource, GetParam());
    Execute(c, q.sql);
    for (const std::u16string& expected : q.rows) {
      ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS);
      SQLWCHAR text[64];
      std::fill(std::begin(text), std::end(text), SQLWCHAR{0xFFFF});
      SQLLEN length = 0;
      ASSERT_EQ(SQLGetData(c.stmt(), 1, SQL_C_WCHAR, text, sizeof text, &length), SQL_SUCCESS);
      ASSERT_EQ(length, WideBytes(expected));
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text), expected.size()), expected);
      EXPECT_EQ(text[expected.size()], 0);  // terminated right after the text
    }
    EXPECT_EQ(SQLFetch(c.stmt()), SQL_NO_DATA);
  }
}

// Pieces of three characters (a buffer of four, terminator included): each call
// reports the bytes left from where it starts, and the last full piece SQL_SUCCESS.
TEST_P(WideText, GetDataInPiecesOfThreeCharacters) {
  const WideQuery& q = kWideQueries[0];
  Connection c(kDataSource, GetParam());
  Execute(c, q.sql);
  for (size_t row = 0; row < q.rows.size(); ++row) {
    SCOPED_TRACE(row);
    const std::u16string& expected = q.rows[row];
    ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS);
    std::u16string joined;
    for (size_t from = 0; from < expected.size(); from += 3) {
      SQLWCHAR piece[4];
      SQLLEN length = 0;
      const SQLRETURN rc = SQLGetData(c.stmt(), 1, SQL_C_WCHAR, piece, sizeof piece, &length);
      const size_t left = expected.size() - from;
      ASSERT_EQ(rc, left > 3 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << "at " << from;
      if (rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(c.Diagnostic(SQL_HANDLE_STMT, c.stmt()).state, "01004");
      }
      EXPECT_EQ(length, static_cast<SQLLEN>(left * sizeof(char16_t))) << "at " << from;
      const size_t got = std::min<size_t>(left, 3);
      EXPECT_EQ(piece[got], 0) << "at " << from;
      joined.append(reinterpret_cast<const char16_t*>(piece), got);
    }
    EXPECT_EQ(joined, expected);
    SQLWCHAR rest[4];
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(c.stmt(), 1, SQL_C_WCHAR, rest, sizeof rest, &length), SQL_NO_DATA);
  }
}

TEST_P(WideText, BoundColumnsGiveUtf16WithItsLengthInBytes) {
  for (const WideQuery& q : kWideQueries) {
    SCOPED_TRACE(q.sql);
    Connection c(kDataSource, GetParam());
    Execute(c, q.sql);
    SQLWCHAR text[64];
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(c.stmt(), 1, SQL_C_WCHAR, text, sizeof text, &length), SQL_SUCCESS);
    for (const std::u16string& expected : q.rows) {
      std::fill(std::begin(text), std::end(text), SQLWCHAR{0xFFFF});
      ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS);
      ASSERT_EQ(length, WideBytes(expected));
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), expected);
    }
    EXPECT_EQ(SQLFetch(c.stmt()), SQL_NO_DATA);
  }
}

// A bound buffer too small for the text: what fits, terminated, and the whole length.
TEST_P(WideText, BoundColumnTooSmallIsCutWithTheWholeLength) {
  const WideQuery& q = kWideQueries[0];
  Connection c(kDataSource, GetParam());
  Execute(c, q.sql);
  SQLWCHAR text[6];
  SQLLEN length = 0;
  ASSERT_EQ(SQLBindCol(c.stmt(), 1, SQL_C_WCHAR, text, sizeof text, &length), SQL_SUCCESS);
  const std::u16string& expected = q.rows[0];
  ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.Diagnostic(SQL_HANDLE_STMT, c.stmt()).state, "01004");
  EXPECT_EQ(length, WideBytes(expected));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), expected.substr(0, 5));
}

INSTANTIATE_TEST_SUITE_P(Versions, WideText, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<SQLUINTEGER>& version) {
                           return version.param == SQL_OV_ODBC2 ? std::string("Odbc2")
                                                                : std::string("Odbc3");
                         });

TEST(TextThroughDriverManager, ParametersAsClientsBindThem) {
  Connection c(kDataSource);
  ASSERT_TRUE(c.connected());
  SQLHSTMT stmt = c.stmt();
  auto run = [&](const char* sql, auto bind) {
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(SQLPrepare(stmt, Text(sql), SQL_NTS), SQL_SUCCESS);
    bind();
    if (!SQL_SUCCEEDED(SQLExecute(stmt))) {
      const Diag d = c.Diagnostic(SQL_HANDLE_STMT, stmt);
      return std::vector<std::string>{"error " + d.state + " " + d.message};
    }
    return c.Rows();
  };

  // UTF-8 text (SQL_C_CHAR), as a narrow client in a UTF-8 locale sends it.
  char narrow[] = "Café Étoile";
  SQLLEN narrow_length = SQL_NTS;
  EXPECT_EQ(run("SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = ?",
                [&] {
                  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, narrow,
                                   sizeof narrow, &narrow_length);
                }),
            std::vector<std::string>{"CAFE001"});

  // UTF-16 text (SQL_C_WCHAR, SQL_WVARCHAR), as pyodbc sends every str.
  std::u16string wide = u"%\u00A3%";
  SQLLEN wide_length = static_cast<SQLLEN>(wide.size() * 2);
  EXPECT_EQ(run("SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME LIKE ?",
                [&] {
                  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, wide.size(),
                                   0, wide.data(), wide_length, &wide_length);
                }),
            std::vector<std::string>{"MIXED01"});

  // A 64-bit integer and a number as text (Perl's DBI binds every value as text).
  SQLBIGINT big = 1000;
  char thousand[] = "1000";
  SQLLEN big_length = sizeof big, text_length = SQL_NTS;
  EXPECT_EQ(run("SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE > ? AND BALANCE > ? "
                "ORDER BY ACCOUNT_REF",
                [&] {
                  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &big,
                                   0, &big_length);
                  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0,
                                   thousand, sizeof thousand, &text_length);
                }),
            (std::vector<std::string>{"ACME001", "CAFE001"}));

  // NULL as pyodbc passes None: no data at all, SQL_C_DEFAULT, SQL_NULL_DATA.
  SQLLEN null_indicator = SQL_NULL_DATA;
  EXPECT_EQ(run("SELECT COUNT(*) FROM SALES_LEDGER WHERE ACCOUNT_REF = ?",
                [&] {
                  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_VARCHAR, 1, 0,
                                   nullptr, 0, &null_indicator);
                }),
            std::vector<std::string>{"0"});
}

TEST(TextThroughDriverManager, RawDataSourceKeepsTheStoredBytes) {
  Connection c(kRawDataSource);
  ASSERT_TRUE(c.connected());
  const QueryCase cases[] = {
      {"SELECT CODE, SYMBOL FROM CURRENCY ORDER BY NUMBER", {"GBP|\xA3", "USD|$", "EUR|\x80"}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = 'Caf\xE9 \xC9toile'", {"CAFE001"}},
      // UTF-8 bytes are bytes here: they match nothing.
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = 'Café Étoile'", {}},
  };
  for (const QueryCase& q : cases) {
    SCOPED_TRACE(q.sql);
    EXPECT_EQ(c.Query(q.sql), q.rows);
  }
}

// Clients commit although nothing changes: the driver manager passes commit and
// rollback on to SQLTransact.
TEST(TextThroughDriverManager, CommitAndRollback) {
  Connection odbc3(kDataSource);
  ASSERT_TRUE(odbc3.connected());
  ASSERT_EQ(SQLSetConnectAttr(odbc3.dbc(), SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc3.dbc(), SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc3.dbc(), SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, odbc3.env(), SQL_COMMIT), SQL_SUCCESS);
  // The connection still answers afterwards.
  EXPECT_EQ(odbc3.Query("SELECT COUNT(*) FROM SALES_LEDGER"), std::vector<std::string>{"6"});

  Connection odbc2(kDataSource, SQL_OV_ODBC2);
  ASSERT_TRUE(odbc2.connected());
  EXPECT_EQ(SQLTransact(SQL_NULL_HENV, odbc2.dbc(), SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(odbc2.env(), SQL_NULL_HDBC, SQL_ROLLBACK), SQL_SUCCESS);
}

}  // namespace
}  // namespace vl40::clients
