// libFuzzer target for statement preparation: every input is the text of one
// SQLPrepare on a statement of a connection that holds the catalog's table list and
// every access right (no company files are needed to prepare). After a successful
// preparation the result is described column by column and the markers counted.
//
// Besides the sanitizers' own findings, a broken promise of the driver aborts:
// a failure without an error code, a failed preparation left marked as prepared,
// describe calls that disagree with the description, or a parameter count that is
// not the marker count.
#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "odbc/engine/convert.h"
#include "odbc/engine/describe.h"
#include "odbc/engine/parser.h"
#include "odbc/handles.h"
#include "platform/machine_root.h"

namespace {

using namespace vl40::odbc;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "prepare_fuzz: %s\n", what);
  std::abort();
}

// One environment, connection and statement for the whole run, in a private
// temporary folder (machine root and the statement's four files) removed at exit.
class Session {
 public:
  Session() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl40-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Broken("cannot make a temporary folder");
    folder_ = pattern;
    vl40::platform::SetMachineRoot(folder_ + "/root");
    vl40::platform::EnsureMachineRoot();

    if (AllocEnv(&env_) != SQL_SUCCESS) Broken("SQLAllocEnv failed");
    if (AllocConnect(*FindEnvironment(env_), &dbc_) != SQL_SUCCESS) {
      Broken("SQLAllocConnect failed");
    }
    CConnection& dbc = *FindConnection(dbc_);
    dbc.temp_folder = folder_ + "/";
    // What connecting leaves behind, without the company files.
    dbc.connected = true;
    dbc.tables = vl40::catalog::BuildConnectionTables(18);
    dbc.access_rights.fill(0xFF);
    dbc.data_version = 18;
    if (AllocStmt(dbc, &stmt_) != SQL_SUCCESS) Broken("SQLAllocStmt failed");
  }
  ~Session() {
    if (CEnvironment* env = FindEnvironment(env_)) FreeEnv(*env);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  CStatement& Statement() { return *FindStatement(stmt_); }

 private:
  std::string folder_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

Session& TheSession() {
  static Session session;
  return session;
}

void DescribeEverything(CStatement& stmt) {
  const QueryDescription& query = stmt.query;
  const size_t total = query.result_columns.size();
  if (query.visible_columns < 0 || static_cast<size_t>(query.visible_columns) > total) {
    Broken("more visible columns than result columns");
  }
  SQLSMALLINT count = -1;
  if (NumResultCols(stmt, &count) != SQL_SUCCESS || count != query.visible_columns) {
    Broken("SQLNumResultCols disagrees with the description");
  }
  // A short name buffer on odd columns exercises the truncation path too.
  for (size_t column = 1; column <= total + 1 && column <= 0xFFFF; ++column) {
    SQLCHAR name[80];
    SQLSMALLINT name_length = -1, type = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    const SQLSMALLINT room = column % 2 == 1 ? 4 : static_cast<SQLSMALLINT>(sizeof name);
    const SQLRETURN rc = DescribeCol(stmt, static_cast<SQLUSMALLINT>(column), name, room,
                                     &name_length, &type, &precision, &scale, &nullable);
    if (column <= total) {
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) Broken("a result column failed");
      if (type != query.result_columns[column - 1].sql_type) Broken("described the wrong type");
      SQLLEN number = -1;
      if (ColAttributes(stmt, static_cast<SQLUSMALLINT>(column), SQL_COLUMN_DISPLAY_SIZE, nullptr,
                        0, nullptr, &number) != SQL_SUCCESS ||
          number < 0) {
        Broken("SQLColAttributes failed on a result column");
      }
    } else if (rc != SQL_ERROR || stmt.error != kErrBadColumnNumber) {
      Broken("a column past the end was described");
    }
  }
  SQLSMALLINT parameters = -1;
  if (NumParams(stmt, &parameters) != SQL_SUCCESS || parameters != query.parameter_count) {
    Broken("SQLNumParams disagrees with the marker count");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  CStatement& stmt = TheSession().Statement();
  // Exactly the input's bytes, without a terminator: a read past the given length is
  // a finding.
  const std::vector<SQLCHAR> text(data, data + size);
  static const SQLCHAR kEmpty[1] = {0};
  const SQLCHAR* sql = size == 0 ? kEmpty : text.data();
  SQLRETURN rc = SQL_ERROR;
  try {
    rc = Prepare(stmt, sql, static_cast<SQLINTEGER>(size));
  } catch (const std::bad_alloc&) {
    return 0;  // the entry point reports this as "Out of memory"
  }
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    if (!stmt.query.prepared) Broken("a successful preparation left the statement unprepared");
    DescribeEverything(stmt);
  } else {
    if (rc != SQL_ERROR) Broken("SQLPrepare returned neither success nor SQL_ERROR");
    if (stmt.error == kErrNone) Broken("a failed preparation set no error");
    if (stmt.query.prepared) Broken("a failed preparation left the statement prepared");
    SQLSMALLINT count = -1;
    if (NumResultCols(stmt, &count) != SQL_SUCCESS || count != 0) {
      Broken("a failed preparation left result columns to describe");
    }
  }
  return 0;
}
