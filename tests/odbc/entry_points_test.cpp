// Every exported ODBC function: the unbuilt ones answer "Driver not capable" on the
// right handle and write none of their outputs; each one traces "\r\n{<name> ...}"
// (or its own form) under its own flag group and under no other; a null handle is
// SQL_INVALID_HANDLE; the built shims hand their arguments to the statement.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "odbc_test_fixture.h"

namespace vl40::odbc::test {
namespace {

// Output arguments of the calls, filled with a pattern that no driver write leaves.
struct Outputs {
  // Each field gives one kind of output argument a place inside the struct, so any driver write
  // through these pointers changes bytes that Untouched compares.
  SQLCHAR text[32];
  SQLSMALLINT small[2];
  SQLUSMALLINT row_status[4];
  SQLLEN len[2];
  SQLULEN ulen;
  SQLINTEGER native;
  SQLPOINTER handle;

  // Filling the whole object byte by byte also sets the padding, so two unwritten instances
  // compare equal with memcmp; every member is a plain C type, so a byte fill is well-formed.
  Outputs() { std::memset(this, 0x5A, sizeof *this); }
  // Compares against a freshly filled instance rather than field by field, so a changed byte in
  // any member, of any width, makes this false.
  bool Untouched() const {
    Outputs fresh;
    return std::memcmp(this, &fresh, sizeof *this) == 0;
  }
};

// The three handles one run works on: Fresh fills all of them, and NullHandlesAreInvalid passes
// them all null.
struct Handles {
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
};

// Which handle a refused call should leave its diagnostic on; the unbuilt-function test reads
// environment and connection entries back through the connection handle alike.
enum class On { kEnvironment, kConnection, kStatement };

// One row per exported function: flag is the trace group its trace should appear under, built says
// whether it is expected to work rather than answer S1C00, and call invokes it with fixed
// arguments on the given handles and outputs.
struct EntryPoint {
  const char* name;
  TraceFlag flag;
  On on;
  bool built;
  std::function<SQLRETURN(const Handles&, Outputs&)> call;
};

// The ODBC signatures take non-const SQLCHAR*, so literals are cast; the callee receives a pointer
// into a string literal, where a write would be undefined behaviour.
SQLCHAR* Text(const char* text) {
  return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text));
}

// The lambdas pass the handle their on field names, so all-null handles reach each function's
// handle check.
const EntryPoint kEntryPoints[] = {
    {"SQLAllocEnv", TraceFlag::kConnect, On::kEnvironment, true,
     [](const Handles&, Outputs&) {
       // Allocates and frees an environment of its own instead of using h, so the call leaves
       // nothing behind; the return code is the allocation's, not the free's.
       SQLHENV env = SQL_NULL_HENV;
       const SQLRETURN rc = SQLAllocEnv(&env);
       SQLFreeEnv(env);
       return rc;
     }},
    {"SQLAllocConnect", TraceFlag::kConnect, On::kEnvironment, true,
     [](const Handles& h, Outputs& o) { return SQLAllocConnect(h.env, &o.handle); }},
    {"SQLAllocStmt", TraceFlag::kConnect, On::kConnection, true,
     [](const Handles& h, Outputs& o) { return SQLAllocStmt(h.dbc, &o.handle); }},
    {"SQLFreeStmt", TraceFlag::kConnect, On::kStatement, true,
     [](const Handles& h, Outputs&) { return SQLFreeStmt(h.stmt, SQL_DROP); }},
    {"SQLFreeConnect", TraceFlag::kConnect, On::kConnection, true,
     [](const Handles& h, Outputs&) { return SQLFreeConnect(h.dbc); }},
    {"SQLFreeEnv", TraceFlag::kConnect, On::kEnvironment, true,
     [](const Handles& h, Outputs&) { return SQLFreeEnv(h.env); }},
    {"SQLDisconnect", TraceFlag::kConnect, On::kConnection, true,
     [](const Handles& h, Outputs&) { return SQLDisconnect(h.dbc); }},
    {"SQLError", TraceFlag::kAPI, On::kStatement, true,
     [](const Handles& h, Outputs& o) {
       return SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, h.stmt, o.text, &o.native, o.text,
                       sizeof o.text, o.small);
     }},
    {"SQLConnect", TraceFlag::kConnect, On::kConnection, true,
     [](const Handles& h, Outputs&) {
       // The empty password goes as an empty literal with SQL_NTS, so its length works out to
       // zero.
       return SQLConnect(h.dbc, Text("DEMO"), SQL_NTS, Text("KESTREL"), SQL_NTS, Text(""), SQL_NTS);
     }},
    {"SQLDriverConnect", TraceFlag::kConnect, On::kConnection, true,
     [](const Handles& h, Outputs& o) {
       // A null window handle together with SQL_DRIVER_NOPROMPT keeps the call from asking for
       // input.
       return SQLDriverConnect(h.dbc, nullptr, Text("DSN=DEMO;UID=;PWD=;"), SQL_NTS, o.text,
                               sizeof o.text, o.small, SQL_DRIVER_NOPROMPT);
     }},
    {"SQLGetInfo", TraceFlag::kAPI, On::kConnection, true,
     [](const Handles& h, Outputs& o) {
       return SQLGetInfo(h.dbc, SQL_DRIVER_NAME, o.text, sizeof o.text, o.small);
     }},
    {"SQLGetConnectOption", TraceFlag::kGetOption, On::kConnection, true,
     [](const Handles& h, Outputs& o) {
       return SQLGetConnectOption(h.dbc, SQL_AUTOCOMMIT, &o.ulen);
     }},
    {"SQLSetConnectOption", TraceFlag::kSetOption, On::kConnection, true,
     [](const Handles& h, Outputs&) { return SQLSetConnectOption(h.dbc, SQL_AUTOCOMMIT, 0); }},
    {"SQLGetStmtOption", TraceFlag::kGetOption, On::kStatement, true,
     [](const Handles& h, Outputs& o) { return SQLGetStmtOption(h.stmt, SQL_MAX_ROWS, &o.ulen); }},
    {"SQLSetStmtOption", TraceFlag::kSetOption, On::kStatement, true,
     [](const Handles& h, Outputs&) { return SQLSetStmtOption(h.stmt, SQL_MAX_ROWS, 10); }},
    {"SQLTransact", TraceFlag::kAPI, On::kConnection, true,
     [](const Handles& h, Outputs&) { return SQLTransact(h.env, h.dbc, SQL_COMMIT); }},
    {"SQLCancel", TraceFlag::kCancel, On::kStatement, true,
     [](const Handles& h, Outputs&) { return SQLCancel(h.stmt); }},
    {"SQLTables", TraceFlag::kCatalog, On::kStatement, true,
     [](const Handles& h, Outputs&) {
       // Only the table-name pattern is set; the other name arguments are null with length 0.
       return SQLTables(h.stmt, nullptr, 0, nullptr, 0, Text("%"), SQL_NTS, nullptr, 0);
     }},
    {"SQLColumns", TraceFlag::kCatalog, On::kStatement, true,
     [](const Handles& h, Outputs&) {
       return SQLColumns(h.stmt, nullptr, 0, nullptr, 0, Text("STOCK"), SQL_NTS, nullptr, 0);
     }},
    {"SQLStatistics", TraceFlag::kCatalog, On::kStatement, true,
     [](const Handles& h, Outputs&) {
       return SQLStatistics(h.stmt, nullptr, 0, nullptr, 0, Text("STOCK"), SQL_NTS, SQL_INDEX_ALL,
                            SQL_QUICK);
     }},
    {"SQLSpecialColumns", TraceFlag::kCatalog, On::kStatement, true,
     [](const Handles& h, Outputs&) {
       return SQLSpecialColumns(h.stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, Text("STOCK"),
                                SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE);
     }},
    {"SQLGetTypeInfo", TraceFlag::kAPI, On::kStatement, true,
     [](const Handles& h, Outputs&) { return SQLGetTypeInfo(h.stmt, SQL_ALL_TYPES); }},
    {"SQLPrepare", TraceFlag::kPrepare, On::kStatement, true,
     [](const Handles& h, Outputs&) { return SQLPrepare(h.stmt, Text("SELECT 1"), SQL_NTS); }},
    {"SQLExecute", TraceFlag::kExecute, On::kStatement, true,
     [](const Handles& h, Outputs&) { return SQLExecute(h.stmt); }},
    {"SQLExecDirect", TraceFlag::kPrepare, On::kStatement, true,
     [](const Handles& h, Outputs&) { return SQLExecDirect(h.stmt, Text("SELECT 1"), SQL_NTS); }},
    {"SQLNumParams", TraceFlag::kBindParam, On::kStatement, true,
     [](const Handles& h, Outputs& o) { return SQLNumParams(h.stmt, o.small); }},
    {"SQLBindParameter", TraceFlag::kBindParam, On::kStatement, true,
     [](const Handles& h, Outputs& o) {
       return SQLBindParameter(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, o.text,
                               sizeof o.text, o.len);
     }},
    {"SQLNumResultCols", TraceFlag::kAPI, On::kStatement, true,
     [](const Handles& h, Outputs& o) { return SQLNumResultCols(h.stmt, o.small); }},
    {"SQLRowCount", TraceFlag::kAPI, On::kStatement, true,
     [](const Handles& h, Outputs& o) { return SQLRowCount(h.stmt, o.len); }},
    {"SQLMoreResults", TraceFlag::kAPI, On::kStatement, true,
     [](const Handles& h, Outputs&) { return SQLMoreResults(h.stmt); }},
    {"SQLDescribeCol", TraceFlag::kAPI, On::kStatement, true,
     [](const Handles& h, Outputs& o) {
       return SQLDescribeCol(h.stmt, 1, o.text, sizeof o.text, &o.small[0], &o.small[1], &o.ulen,
                             &o.small[0], &o.small[1]);
     }},
    {"SQLColAttributes", TraceFlag::kAPI, On::kStatement, true,
     [](const Handles& h, Outputs& o) {
       return SQLColAttributes(h.stmt, 1, SQL_COLUMN_LABEL, o.text, sizeof o.text, o.small, o.len);
     }},
    {"SQLBindCol", TraceFlag::kResult, On::kStatement, true,
     [](const Handles& h, Outputs& o) {
       return SQLBindCol(h.stmt, 1, SQL_C_CHAR, o.text, sizeof o.text, o.len);
     }},
    {"SQLFetch", TraceFlag::kResult, On::kStatement, true,
     [](const Handles& h, Outputs&) { return SQLFetch(h.stmt); }},
    {"SQLExtendedFetch", TraceFlag::kResult, On::kStatement, true,
     [](const Handles& h, Outputs& o) {
       return SQLExtendedFetch(h.stmt, SQL_FETCH_NEXT, 0, &o.ulen, o.row_status);
     }},
    {"SQLGetData", TraceFlag::kGetData, On::kStatement, true,
     [](const Handles& h, Outputs& o) {
       return SQLGetData(h.stmt, 1, SQL_C_CHAR, o.text, sizeof o.text, o.len);
     }},
    // The ODBC 3 ones, over the functions above.
    {"SQLAllocHandle", TraceFlag::kConnect, On::kConnection, true,
     [](const Handles& h, Outputs& o) {
       // The ODBC 3 way to allocate a statement on the connection, which is why kOwnTraces expects
       // an SQLAllocStmt trace for it.
       return SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &o.handle);
     }},
    {"SQLFreeHandle", TraceFlag::kConnect, On::kStatement, true,
     [](const Handles& h, Outputs&) { return SQLFreeHandle(SQL_HANDLE_STMT, h.stmt); }},
    {"SQLSetStmtAttr", TraceFlag::kSetOption, On::kStatement, true,
     [](const Handles& h, Outputs& o) {
       return SQLSetStmtAttr(h.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &o.ulen, 0);
     }},
    {"SQLGetStmtAttr", TraceFlag::kGetOption, On::kStatement, true,
     [](const Handles& h, Outputs& o) {
       return SQLGetStmtAttr(h.stmt, SQL_ATTR_ROW_ARRAY_SIZE, &o.ulen, 0, nullptr);
     }},
    {"SQLFetchScroll", TraceFlag::kResult, On::kStatement, true,
     [](const Handles& h, Outputs&) { return SQLFetchScroll(h.stmt, SQL_FETCH_NEXT, 0); }},
    {"SQLSetConnectAttr", TraceFlag::kSetOption, On::kConnection, true,
     [](const Handles& h, Outputs&) {
       // The timeout travels as an integer inside the pointer argument, as SQL_IS_UINTEGER
       // declares.
       return SQLSetConnectAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(5),
                                SQL_IS_UINTEGER);
     }},
    {"SQLGetConnectAttr", TraceFlag::kGetOption, On::kConnection, true,
     [](const Handles& h, Outputs& o) {
       return SQLGetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, &o.native, 0, nullptr);
     }},
};

// Functions whose trace has a form of its own instead of "\r\n{<name> ... }": the
// text their trace starts with, and whether it ends with "}".
struct OwnTrace {
  // opening is searched for anywhere in the trace file, not only at its start; closed asks that
  // the file's last character be '}'.
  const char* name;
  const char* opening;
  bool closed;
};
// Names not listed here get the default form from TraceFormOf. Single-character openings such as
// "*" make the flag-off run demand that the character appears nowhere in the trace.
const OwnTrace kOwnTraces[] = {
    {"SQLBindCol", "\\", false},
    {"SQLFetch", "*", false},
    {"SQLExtendedFetch", "*", false},
    {"SQLGetData", "\r\n{SQLGetData, wCol=", true},
    {"SQLRowCount", "\r\n{SQLNumRowCount ", true},
    // A failing preparation stops its trace at the stage that failed.
    {"SQLPrepare", "\r\n{SQLPrepare: ", false},
    // Preparation first, which fails here.
    {"SQLExecDirect", "\r\n{SQLPrepare: ", false},
    {"SQLExecute", "\r\n{SQLExecute, lpStmt=", true},
    {"SQLBindParameter", "\r\n{SQLBindParam, ", true},
    {"SQLColAttributes", "\r\n{SQLColAttributes, Col=", true},
    {"SQLTables", "\r\n{SQLTables: ", true},
    {"SQLColumns", "\r\n{SQLColumns: ", true},
    {"SQLStatistics", "\r\n{SQLStatistics: ", true},
    {"SQLSpecialColumns", "\r\n{SQLSpecialColumns: ", true},
    // Traced as the functions they call.
    {"SQLAllocHandle", "\r\n{SQLAllocStmt ", true},
    {"SQLFreeHandle", "\r\n{SQLFreeStmt ", true},
    {"SQLFetchScroll", "*", false},
    {"SQLSetConnectAttr", "\r\n{SQLSetConnectOption ", true},
    {"SQLGetConnectAttr", "\r\n{SQLGetConnectOption ", true},
};

// The resolved form for one entry, holding its own string so the default case can build one.
struct TraceForm {
  std::string opening;
  bool closed;
};

// A function whose trace is also written under a second flag: SQLExecute's opening
// line is written under Prepare as well as Execute.
struct SharedFlag {
  // also is the extra flag under which the named function's trace appears.
  const char* name;
  TraceFlag also;
};
// The trace test keeps each listed extra flag off in both of its runs for that function.
const SharedFlag kSharedFlags[] = {
    {"SQLExecute", TraceFlag::kPrepare},
};

// Only a matching name and flag pair returns true: SQLExecute with kPrepare does, SQLExecute with
// kExecute does not.
bool SharesFlag(const EntryPoint& e, TraceFlag flag) {
  for (const SharedFlag& shared : kSharedFlags) {
    if (std::string(shared.name) == e.name && shared.also == flag) return true;
  }
  return false;
}

// Example: SQLGetInfo has no row of its own, so its form is "\r\n{SQLGetInfo " and closed;
// SQLFetch finds its row and gets "*" with no closing check.
TraceForm TraceFormOf(const EntryPoint& e) {
  for (const OwnTrace& own : kOwnTraces) {
    if (std::string(own.name) == e.name) return {own.opening, own.closed};
  }
  return {std::string("\r\n{") + e.name + " ", true};
}

// Counting the rows of kEntryPoints gives 43, so adding or removing a row without changing this
// number fails here.
TEST(EntryPoints, TheTableCoversEveryOdbcExport) {
  EXPECT_EQ(std::size(kEntryPoints), 43u);
}

class EntryPointTest : public DriverTest {
 protected:
  // Environment, connection and statement are allocated in that order, each needing the one
  // before; the tests release them by calling SQLFreeEnv on h.env alone.
  Handles Fresh() {
    Handles h{};
    EXPECT_EQ(SQLAllocEnv(&h.env), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(h.env, &h.dbc), SQL_SUCCESS);
    // The connection gets the fixture's temp folder before the statement is allocated on it.
    FindConnection(h.dbc)->temp_folder = temp_folder_;
    EXPECT_EQ(SQLAllocStmt(h.dbc, &h.stmt), SQL_SUCCESS);
    return h;
  }
};

TEST_F(EntryPointTest, UnbuiltFunctionsAreNotCapableOnTheirOwnHandle) {
  for (const EntryPoint& e : kEntryPoints) {
    // Only rows with built false are exercised; each gets fresh handles so one refusal's
    // diagnostic cannot carry into the next row's checks.
    if (e.built) continue;
    const Handles h = Fresh();
    Outputs out;
    EXPECT_EQ(e.call(h, out), SQL_ERROR) << e.name;
    // The call must refuse before touching any output argument.
    EXPECT_TRUE(out.Untouched()) << e.name << " wrote an output argument";
    // Statement rows are read back from the statement; environment and connection rows from the
    // connection.
    const Diagnostic d = e.on == On::kStatement ? ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, h.stmt)
                                                : ReadError(SQL_NULL_HENV, h.dbc, SQL_NULL_HSTMT);
    EXPECT_EQ(d.rc, SQL_SUCCESS) << e.name;
    EXPECT_EQ(d.sqlstate, "S1C00") << e.name;
    EXPECT_EQ(d.message, "Driver not capable") << e.name;
    // Nothing landed on the other handles.
    if (e.on == On::kStatement) {
      // SQL_NO_DATA_FOUND from ReadError means that handle holds no diagnostic.
      EXPECT_EQ(ReadError(SQL_NULL_HENV, h.dbc, SQL_NULL_HSTMT).rc, SQL_NO_DATA_FOUND) << e.name;
    } else {
      EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, h.stmt).rc, SQL_NO_DATA_FOUND) << e.name;
    }
    EXPECT_EQ(ReadError(h.env, SQL_NULL_HDBC, SQL_NULL_HSTMT).rc, SQL_NO_DATA_FOUND) << e.name;
    SQLFreeEnv(h.env);
  }
}

TEST_F(EntryPointTest, NullHandlesAreInvalid) {
  const Handles none{SQL_NULL_HENV, SQL_NULL_HDBC, SQL_NULL_HSTMT};
  for (const EntryPoint& e : kEntryPoints) {
    // SQLAllocEnv builds its own environment, so there is no handle to make null.
    if (std::string(e.name) == "SQLAllocEnv") continue;  // takes no handle
    Outputs out;
    // Any write to an output before the handle check would show up in Untouched.
    EXPECT_EQ(e.call(none, out), SQL_INVALID_HANDLE) << e.name;
    EXPECT_TRUE(out.Untouched()) << e.name;
  }
}

// Each function is run twice: once with only its own flag on, where its opening must appear, and
// once with every other flag on, where it must not.
TEST_F(EntryPointTest, EachFunctionTracesUnderItsOwnFlagOnly) {
  const std::string trace_file = root_.path() + "/trace.txt";
  for (const EntryPoint& e : kEntryPoints) {
    const TraceForm form = TraceFormOf(e);
    const std::string& opening = form.opening;
    for (const bool flag_on : {true, false}) {
      // Either only this flag, or every flag but this one.
      std::string ini = "[Debug]\nOutputTo=" + trace_file + "\n";
      for (size_t i = 0; i < kTraceFlagCount; ++i) {
        const auto flag = static_cast<TraceFlag>(i);
        // kBrief gets no line in either run.
        if (flag == TraceFlag::kBrief) continue;
        // A shared flag is off in both runs: on alone, it would trace too.
        const bool on = !SharesFlag(e, flag) && (flag == e.flag) == flag_on;
        ini += std::string(TraceFlagName(flag)) + "=" + (on ? "1" : "0") + "\n";
      }
      UseTraceSettings(ini);
      const Handles h = Fresh();
      // Gives the statement a pending error before the call, so diagnostic reads have a message to
      // return.
      FindStatement(h.stmt)->SetError(kErrTableNotFound, "T");
      // Emptied after Fresh, so traces written by the allocation calls inside Fresh are not
      // counted.
      WriteWholeFile(trace_file, "");
      Outputs out;
      // The return code is ignored; only the trace text is checked.
      e.call(h, out);
      const std::string traced = ReadWholeFile(trace_file);
      if (flag_on) {
        const size_t at = traced.find(opening);
        ASSERT_NE(at, std::string::npos) << e.name << " traced: " << traced;
        if (form.closed) {
          // back() is called only after find succeeded, so the file is not empty here.
          EXPECT_EQ(traced.back(), '}') << e.name << " traced: " << traced;
        }
      } else {
        EXPECT_EQ(traced.find(opening), std::string::npos) << e.name << " traced: " << traced;
      }
      // The SQLFreeEnv row has already freed h.env, so it is freed again only while the driver
      // still knows it.
      if (FindEnvironment(h.env) != nullptr) SQLFreeEnv(h.env);
    }
  }
}

TEST_F(EntryPointTest, SqlErrorTraceNamesTheHandleAndTheMessage) {
  const std::string trace_file = root_.path() + "/trace.txt";
  // Only the API group is on, so the allocations in Fresh write nothing to the file.
  UseTraceSettings("[Debug]\nAPI=Yes\nOutputTo=" + trace_file + "\n");
  const Handles h = Fresh();
  FindStatement(h.stmt)->SetError(kErrTableNotFound, "T");
  ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, h.stmt);
  FindConnection(h.dbc)->error = kErrLogon;
  ReadError(SQL_NULL_HENV, h.dbc, SQL_NULL_HSTMT);
  // Each SQLError line names the handle kind it read from and the message text, with two spaces
  // after the function name.
  EXPECT_EQ(ReadWholeFile(trace_file),
            "\r\n{SQLError  lpStmt Table not found: T }"
            "\r\n{SQLError  lpDbc User ID or Password invalid }");
  SQLFreeEnv(h.env);
}

// Nothing is ever changed, so commit and rollback succeed on a connection or on a
// whole environment; any other completion type is refused on the handle given.
TEST_F(EntryPointTest, TransactCommitsAndRollsBackNothing) {
  const Handles h = Fresh();
  for (const SQLUSMALLINT type : {SQL_COMMIT, SQL_ROLLBACK}) {
    // Commit and rollback are tried on a connection alone and on an environment alone.
    EXPECT_EQ(SQLTransact(SQL_NULL_HENV, h.dbc, type), SQL_SUCCESS) << type;
    EXPECT_EQ(SQLTransact(h.env, SQL_NULL_HDBC, type), SQL_SUCCESS) << type;
  }
  EXPECT_EQ(ReadError(SQL_NULL_HENV, h.dbc, SQL_NULL_HSTMT).rc, SQL_NO_DATA_FOUND);

  // Both handles are given here; the checks below show the connection receives the error.
  EXPECT_EQ(SQLTransact(h.env, h.dbc, 2), SQL_ERROR);
  Diagnostic d = ReadError(SQL_NULL_HENV, h.dbc, SQL_NULL_HSTMT);
  EXPECT_EQ(d.sqlstate, "S1012");
  EXPECT_EQ(d.message, "Invalid transaction operation code");
  // The connection took the error; the environment has none.
  EXPECT_EQ(ReadError(h.env, SQL_NULL_HDBC, SQL_NULL_HSTMT).rc, SQL_NO_DATA_FOUND);

  // With only the environment given, the refusal lands on the environment.
  EXPECT_EQ(SQLTransact(h.env, SQL_NULL_HDBC, 7), SQL_ERROR);
  d = ReadError(h.env, SQL_NULL_HDBC, SQL_NULL_HSTMT);
  EXPECT_EQ(d.sqlstate, "S1012");
  // A later commit clears the error it left.
  EXPECT_EQ(SQLTransact(h.env, SQL_NULL_HDBC, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(ReadError(h.env, SQL_NULL_HDBC, SQL_NULL_HSTMT).rc, SQL_NO_DATA_FOUND);
  SQLFreeEnv(h.env);
}

// A result as the parser leaves it: two select-list columns and a hidden sort key.
void DescribeByHand(CStatement& stmt) {
  // Builds one described column as the parser would, with nullable fixed at 0.
  auto column = [](const char* name, int16_t type, int32_t length, int16_t scale) {
    QueryValue v;
    v.kind = VAL_COLAGG;
    v.name = name;
    v.sql_type = type;
    v.length = length;
    v.scale = scale;
    v.nullable = 0;
    return v;
  };
  stmt.query.result_columns = {column("ACCOUNT_REF", SQL_VARCHAR, 8, 0),
                               column("BALANCE", SQL_DOUBLE, 8, 2),
                               column("ACCOUNT_REF", SQL_VARCHAR, 8, 0)};
  // Only the first two columns are select-list columns; the third is the hidden sort key.
  stmt.query.visible_columns = 2;
  stmt.query.prepared = true;
}

TEST_F(EntryPointTest, DescribingShimsHandEveryArgumentOver) {
  const Handles h = Fresh();
  // The statement is described by hand, so no SQL is prepared.
  DescribeByHand(*FindStatement(h.stmt));

  SQLSMALLINT count = -1;
  // Counts only the visible columns, 2 of the 3 described.
  EXPECT_EQ(SQLNumResultCols(h.stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 2);

  SQLCHAR name[5] = {};
  SQLSMALLINT name_length = -1, type = -1, scale = -1, nullable = -1;
  SQLULEN precision = 0;
  // The 5-byte buffer holds "BALA" plus the terminator, while name_length reports the full 7 of
  // "BALANCE"; the truncation gives SQL_SUCCESS_WITH_INFO with state 01004.
  EXPECT_EQ(SQLDescribeCol(h.stmt, 2, name, sizeof name, &name_length, &type, &precision, &scale,
                           &nullable),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "BALA");
  EXPECT_EQ(name_length, 7);
  EXPECT_EQ(type, SQL_DOUBLE);
  EXPECT_EQ(precision, 15u);
  EXPECT_EQ(scale, 2);
  EXPECT_EQ(nullable, 0);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, h.stmt).sqlstate, "01004");

  // The hidden sort key is a column of its own.
  EXPECT_EQ(SQLDescribeCol(h.stmt, 3, nullptr, 0, nullptr, &type, &precision, nullptr, nullptr),
            SQL_SUCCESS);
  // Null name and length pointers are accepted and the other outputs are still filled.
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(precision, 8u);

  SQLLEN number = -1;
  EXPECT_EQ(SQLColAttributes(h.stmt, 2, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &number),
            SQL_SUCCESS);
  // The number attribute comes back through the last argument, with no text buffer given.
  EXPECT_EQ(number, 22);
  SQLCHAR label[32] = {};
  SQLSMALLINT label_length = -1;
  EXPECT_EQ(
      SQLColAttributes(h.stmt, 1, SQL_COLUMN_LABEL, label, sizeof label, &label_length, nullptr),
      SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(label), "ACCOUNT_REF");
  // The label fits in 32 bytes, so the call succeeds and reports its 11 characters.
  EXPECT_EQ(label_length, 11);
  // Column 4 lies past the three described columns and is refused with S1002.
  EXPECT_EQ(SQLColAttributes(h.stmt, 4, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &number), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, h.stmt).sqlstate, "S1002");
  SQLFreeEnv(h.env);
}

TEST_F(EntryPointTest, PreparationShimsHandEveryArgumentOver) {
  const Handles h = Fresh();
  // A null statement text is refused with S1009 whatever length is given.
  EXPECT_EQ(SQLPrepare(h.stmt, nullptr, SQL_NTS), SQL_ERROR);
  Diagnostic d = ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, h.stmt);
  EXPECT_EQ(d.sqlstate, "S1009");
  EXPECT_EQ(d.message, "Null pointer");

  EXPECT_EQ(SQLNumParams(h.stmt, nullptr), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, h.stmt).sqlstate, "S1009");

  SQLINTEGER value = 7;
  SQLLEN indicator = 4;
  // Binding parameter 2 makes the list at least two long; the checks below read its fields back as
  // stored.
  EXPECT_EQ(SQLBindParameter(h.stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 3, &value, 4,
                             &indicator),
            SQL_SUCCESS);
  const CStatement& stmt = *FindStatement(h.stmt);
  ASSERT_GE(stmt.parameters.size(), 2u);
  // Parameter numbers start at 1, so parameter 2 sits at index 1.
  const BoundParameter& p = stmt.parameters[1];
  EXPECT_EQ(p.c_type, SQL_C_LONG);
  EXPECT_EQ(p.sql_type, SQL_INTEGER);
  EXPECT_EQ(p.column_size, 10u);
  EXPECT_EQ(p.scale, 3);
  // The value and indicator pointers are stored as given, not copied, so the caller's variables
  // must outlive the binding.
  EXPECT_EQ(p.value, &value);
  EXPECT_EQ(p.length_indicator, &indicator);

  // Parameter number 0 is out of range and gives S1093.
  EXPECT_EQ(SQLBindParameter(h.stmt, 0, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &value, 4,
                             &indicator),
            SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, SQL_NULL_HDBC, h.stmt).sqlstate, "S1093");
  SQLFreeEnv(h.env);
}

}  // namespace
}  // namespace vl40::odbc::test
