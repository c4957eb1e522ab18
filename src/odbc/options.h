// The option blocks of connections and statements: the values SQLSetConnectOption and
// SQLSetStmtOption store beyond those the fetch code reads directly from the statement
// (row limit, cursor type, bookmarks, rowset size, bind type). The engine reads them
// from here; option 3155 hands the statement's block out as a driver-private value.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace vl40::odbc {

struct ConnectionOptions {
  bool manual_commit = false;  // SQL_AUTOCOMMIT off
  uint32_t txn_isolation = 1;  // SQL_TXN_ISOLATION (read uncommitted)
  // Whether SQL_CONCURRENCY may leave read-only; connecting clears it and nothing
  // sets it: the driver never changes company data.
  bool update_permission = false;
  // Seconds, 0 for no limit. SQL_LOGIN_TIMEOUT bounds a connect's waits for company files
  // that another workstation holds; SQL_ATTR_CONNECTION_TIMEOUT those of every other
  // request on the connection's statements but their executions, which the query
  // timeout bounds (cancel.h).
  uint32_t login_timeout = 0;
  uint32_t connection_timeout = 0;
  // Statement options set on the connection, as ODBC 2 lets a connection carry them as
  // defaults: each option's last value, in the order first set, applied to every
  // statement allocated afterwards. Statements that exist already keep their own
  // values (ODBC leaves that to the driver; changing them could race an execution).
  std::vector<std::pair<SQLUSMALLINT, SQLULEN>> statement_defaults;
};

// The progress callback of option 3156: called by the scan with the address of the
// statement's 24-byte progress block and the user value of option 3157.
using ProgressCallback = void (*)(void* progress_block, SQLULEN user_value);

struct StatementOptionBlock {
  uint32_t concurrency = SQL_CONCUR_READ_ONLY;
  uint32_t keyset_size = 0;
  uint32_t simulate_cursor = 0;
  uint32_t retrieve_data = SQL_RD_ON;
  ProgressCallback progress_callback = nullptr;
  SQLULEN progress_user_value = 0;
};

}  // namespace vl40::odbc
