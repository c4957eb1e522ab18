// The boundary every exported entry point goes through: the incoming handle is
// resolved through the registry (SQL_INVALID_HANDLE for a null, stale or foreign
// handle) and no C++ exception leaves the library. bad_alloc is stored as 100 "Out of
// memory", anything else as 190 "Internal Exception", on the handle the call received.
// A statement's calls run under its connection's connection timeout (cancel.h): one
// that failed because the timeout ended a wait for a busy file fails with 193
// "Connection timeout expired". For the export files only (odbc_exports.cpp,
// odbc3_exports.cpp).
#pragma once

#include <sql.h>

#include <cstdint>
#include <new>

#include "odbc/cancel.h"
#include "odbc/errors.h"
#include "odbc/handles.h"

namespace vl40::odbc {

template <class Fn>
SQLRETURN OnEnvironment(SQLHENV handle, Fn&& fn) {
  CEnvironment* env = FindEnvironment(handle);
  if (env == nullptr) return SQL_INVALID_HANDLE;
  try {
    return fn(*env);
  } catch (const std::bad_alloc&) {
    StoreEnvironmentError(handle, kErrOutOfMemory);
  } catch (...) {
    StoreEnvironmentError(handle, kErrInternalException);
  }
  return SQL_ERROR;
}

template <class Fn>
SQLRETURN OnConnection(SQLHDBC handle, Fn&& fn) {
  CConnection* dbc = FindConnection(handle);
  if (dbc == nullptr) return SQL_INVALID_HANDLE;
  try {
    return fn(*dbc);
  } catch (const std::bad_alloc&) {
    StoreConnectionError(handle, kErrOutOfMemory);
  } catch (...) {
    StoreConnectionError(handle, kErrInternalException);
  }
  return SQL_ERROR;
}

template <class Fn>
SQLRETURN OnStatement(SQLHSTMT handle, Fn&& fn) {
  CStatement* stmt = FindStatement(handle);
  if (stmt == nullptr) return SQL_INVALID_HANDLE;
  try {
    const uint32_t timeout =
        stmt->connection != nullptr ? stmt->connection->options.connection_timeout : 0;
    // Nothing to watch in the usual case: a fetch loop comes here for every value.
    if (timeout == 0) return fn(*stmt);
    TimeoutWaitWatch watch(timeout, "connection timeout");
    const SQLRETURN rc = fn(*stmt);
    // Looked up again: a call may have freed the statement.
    if (rc == SQL_ERROR && watch.Expired()) StoreStatementError(handle, kErrConnectionTimeout);
    return rc;
  } catch (const std::bad_alloc&) {
    StoreStatementError(handle, kErrOutOfMemory);
  } catch (...) {
    StoreStatementError(handle, kErrInternalException);
  }
  return SQL_ERROR;
}

}  // namespace vl40::odbc
