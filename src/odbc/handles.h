// The three handle records (environment, connection, statement), the registry of
// live handles, and their allocation and release: SQLAllocEnv, SQLAllocConnect,
// SQLAllocStmt, SQLFreeStmt, SQLFreeConnect, SQLFreeEnv and SQLDisconnect.
//
// The registry owns every record. The pointer handed to the driver manager is the
// record's address; an incoming handle is used only after the registry has confirmed
// that it is live, so a stale or garbage handle gives SQL_INVALID_HANDLE instead of
// a crash.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "develop/company_file_set.h"
#include "develop/record_file.h"
#include "odbc/engine/fetch_convert.h"
#include "odbc/engine/query.h"
#include "odbc/errors.h"
#include "odbc/options.h"
#include "odbc/text_encoding.h"
#include "platform/files.h"

namespace vl40::odbc {

struct CEnvironment {
  uint16_t error = kErrNone;  // last DriverError
};

// The four 16-bit numbers of the connect string (UFID=, AGEDDATE=, BFCFDATE=,
// PYMTDATE=) that each statement copies when it is allocated.
struct ConnectValues {
  uint16_t ufid = 0;
  uint16_t aged_date = 0;
  uint16_t bfcf_date = 0;
  uint16_t pymt_date = 0;
};

// A user's access-rights block, as stored in the access file.
constexpr size_t kAccessRightsSize = 624;
using AccessRights = std::array<uint8_t, kAccessRightsSize>;

struct CConnection {
  CEnvironment* environment = nullptr;  // owner
  uint16_t error = kErrNone;            // last DriverError

  // Settings read when connecting.
  bool use_index = true;
  bool sql_file_table = false;
  bool bind_params_early = false;
  char separator_char = '_';
  // Charset: how text passes between the company's code page and the application.
  TextCharset charset = TextCharset::kUtf8;

  std::string data_source_name;  // up to 131 characters
  std::string host_module_name;  // upper case, up to 131 characters
  std::string temp_folder;       // statements' temporary files; empty = system folder
  std::string data_folder;       // always ending in a backslash once connected

  ConnectValues connect_values;
  uint32_t threshold_to_file_copy_time = 0;  // ThresholdToFileCopyTime, milliseconds

  // Filled by connecting (odbcconn.h). A second connect on the same handle simply
  // overwrites them.
  bool connected = false;
  std::vector<catalog::CatalogTable> tables;  // the catalog's table list
  develop::CompanyFileSet file_set;
  develop::RecordFile access_file;    // ACCESS.DTA
  std::vector<uint8_t> setup_record;  // SETUP.DTA record 1 as read at logon
  // The logged-on user's rights, all 0xFF for the built-in user or without access
  // control; the engine checks them for every table of a statement.
  AccessRights access_rights{};
  uint16_t data_version = 0;
  // InvText, CrdText, DiscText, PayText: the texts of the derived ledger columns.
  std::array<std::string, 4> ledger_texts;
  bool net_messages = false;  // VORN.INI [VFX3] NetMessages: pump messages while waiting

  ConnectionOptions options;  // SQLSetConnectOption (options.h)
};

// One of the statement's temporary files. The file exists on disk from SQLAllocStmt
// to SQL_DROP; the handle is open only while the engine works on it.
struct StatementFile {
  std::string path;
  platform::FileHandle handle = platform::kInvalidHandle;
};

// A work file of the sort, with the two counters it keeps while sorting.
struct WorkFile : StatementFile {
  std::array<uint32_t, 2> counters{};
};

// An application's column binding (SQLBindCol).
struct BoundColumn {
  SQLUSMALLINT column = 0;
  SQLSMALLINT c_type = 0;
  SQLPOINTER target = nullptr;
  SQLLEN buffer_length = 0;
  SQLLEN* length_indicator = nullptr;
  uint16_t status = 0;  // cleared by SQL_CLOSE
};

// An application's parameter binding (SQLBindParameter).
struct BoundParameter {
  SQLUSMALLINT number = 0;
  SQLSMALLINT param_type = 0;
  SQLSMALLINT c_type = 0;
  SQLSMALLINT sql_type = 0;
  SQLULEN column_size = 0;
  SQLSMALLINT scale = 0;
  SQLPOINTER value = nullptr;
  SQLLEN buffer_length = 0;
  SQLLEN* length_indicator = nullptr;
  // The length used at execution: the column size, or the application's length value
  // read at binding time when BindParamEarly is on.
  SQLLEN length = 0;
};

struct CStatement;
struct ExecutionState;

// What the execution leaves for fetching. `load_row` loads row k (0-based, in result
// order) so that the result columns' data and indicator pointers describe it; it
// returns false with the statement's error set. `find_bookmark` gives the row of a
// bookmark (false when no row has it).
struct ResultCursor {
  bool open = false;       // a result is there to fetch
  uint32_t row_count = 0;  // rows after grouping and truncation
  uint32_t first_row = 0;  // the current rowset's first row, 1-based; 0 before the first fetch
  uint32_t bookmark = 0;   // the current row's bookmark
  std::function<bool(CStatement&, uint32_t row)> load_row;
  std::function<bool(CStatement&, uint32_t bookmark, uint32_t& row)> find_bookmark;
  std::function<uint32_t(CStatement&, uint32_t row)> bookmark_of;
  // SQLGetData's place in each visible column of the current row.
  std::vector<ReadState> read_states;
};

// Size of the error detail field, terminator included.
constexpr size_t kErrorDetailSize = 100;

struct CStatement {
  CConnection* connection = nullptr;  // owner
  uint16_t error = kErrNone;          // last DriverError
  // How many further SQLError calls report the same error (0 and 1: once).
  uint16_t error_repeat = 0;
  std::string error_detail;  // appended to the message; at most kErrorDetailSize - 1 chars

  ConnectValues connect_values;  // copied from the connection at allocation

  StatementFile result_file;
  std::array<WorkFile, 3> work_files;
  // Flags and counters the engine keeps for remapped tables; cleared at allocation.
  std::array<uint32_t, 3> remap_state{};

  // Row counters and positions, cleared by SQL_CLOSE.
  uint32_t rows_selected = 0;
  uint32_t result_rows = 0;
  uint32_t result_position = 0;
  uint32_t temp_record_position = 0;

  std::vector<BoundColumn> bound_columns;  // SQL_UNBIND frees it
  std::vector<BoundParameter> parameters;  // SQL_RESET_PARAMS frees it
  bool dropping = false;                   // set while SQL_DROP runs

  // Statement options (SQLSetStmtOption).
  uint32_t max_rows = 0;  // SQL_MAX_ROWS, 0 no limit
  uint32_t cursor_type = SQL_CURSOR_FORWARD_ONLY;
  bool use_bookmarks = false;
  uint32_t rowset_size = 1;      // SQL_ROWSET_SIZE
  SQLULEN bind_type = 0;         // SQL_BIND_TYPE: 0 column-wise, else the row size
  StatementOptionBlock options;  // the other statement options (options.h)
  // ODBC 3 applications' fetch attributes (SQLSetStmtAttr): the rows SQLFetch and
  // SQLFetchScroll fetch at once (SQL_ROWSET_SIZE is SQLExtendedFetch's), where they
  // store the rows fetched and the row statuses, and where a SQL_FETCH_BOOKMARK fetch
  // reads its bookmark. The pointers are null when not set.
  uint32_t row_array_size = 1;  // SQL_ATTR_ROW_ARRAY_SIZE
  SQLULEN* rows_fetched_ptr = nullptr;
  SQLUSMALLINT* row_status_ptr = nullptr;
  SQLPOINTER fetch_bookmark_ptr = nullptr;

  // The prepared statement (engine/query.h).
  QueryDescription query;

  // The executed result and the application's position in it (engine/fetch.h).
  ResultCursor cursor;
  // The execution's state (engine/execution.h); created by the first SQLExecute.
  std::unique_ptr<ExecutionState> exec;

  // Cancel status of the running execution: 0 none, 1 pending, 2 seen. SQLCancel
  // sets it from another thread; the scan, the sort and waits for busy files poll it.
  std::atomic<int> cancel_state{0};
  // True while SQLExecute runs: SQLCancel waits for an execution only when it is set.
  std::atomic<bool> executing{false};
  // SQL_QUERY_TIMEOUT in seconds, 0 none: the execution stops with "Timeout expired"
  // once this much time has passed (cancel.h, ExecutionMustStop).
  uint32_t query_timeout = 0;

  CStatement();
  CStatement(const CStatement&) = delete;
  CStatement& operator=(const CStatement&) = delete;
  // Deletes the temporary files if the statement still has them.
  ~CStatement();

  void SetError(uint16_t code, std::string_view detail = {});
  void ClearError();
};

// The live record behind a handle, or null when the handle is null, stale or not a
// handle of that kind.
CEnvironment* FindEnvironment(const void* handle);
CConnection* FindConnection(const void* handle);
CStatement* FindStatement(const void* handle);

// The work file names that go with a result file: its extension (from the last '.'
// of the file name) replaced by ".000", ".001" and ".002".
std::array<std::string, 3> WorkFileNames(const std::string& result_path);

SQLRETURN AllocEnv(SQLHENV* env_out);
SQLRETURN AllocConnect(CEnvironment& env, SQLHDBC* dbc_out);
SQLRETURN AllocStmt(CConnection& dbc, SQLHSTMT* stmt_out);
SQLRETURN FreeStmt(CStatement& stmt, SQLUSMALLINT option);
// Also drops the connection's statements that are still allocated.
SQLRETURN FreeConnect(CConnection& dbc);
// Also frees the environment's connections that are still allocated.
SQLRETURN FreeEnv(CEnvironment& env);
SQLRETURN Disconnect(CConnection& dbc);

// Stores `code` on the record behind `handle` if it is still live (used where the
// record may have gone meanwhile, as after an exception).
void StoreEnvironmentError(const void* handle, uint16_t code);
void StoreConnectionError(const void* handle, uint16_t code);
void StoreStatementError(const void* handle, uint16_t code);

}  // namespace vl40::odbc
