// The ODBC 3 entry points: thin shims over the driver's ODBC 2 functions, with the
// same boundary as the others (export_guard.h).
//
// unixODBC's driver manager takes a driver that exports SQLAllocHandle for an ODBC 3
// driver, and only then hands an application's SQL_C_WCHAR requests in SQLGetData to
// the driver. For a driver it takes for an ODBC 2 one it asks for SQL_C_CHAR instead,
// converts the UTF-8 it gets to UTF-16 correctly, but reports the length as the UTF-8
// byte count doubled: every "é" or "£" would leave a stray character behind (pyodbc
// reads all text that way). Taken for an ODBC 3 driver, the driver manager also stops
// doing the rest of what it did for an ODBC 2 driver, which the driver therefore does:
// the statement attributes of ODBC 3 applications (row array size, rows-fetched,
// row-status and fetch-bookmark pointers; info.h), SQLFetch over a row array and
// SQLFetchScroll (engine/fetch.h), ODBC 3's date and time type codes, which it hands
// on from applications of both versions (engine/convert.h), the static cursors'
// SQL_STATIC_CURSOR_ATTRIBUTES1, from which it decides on its cursor library
// (info.cpp), and the connection attributes: without SQLSetConnectAttr it passes on
// only 101-112 and drivers' own numbers (to SQLSetConnectOption) and answers any other
// attribute an ODBC 3 application sets with its own HY092, the statement options a
// connection carries and pyodbc's connection timeout among them.
//
// Not exported, because the driver manager's own handling of their absence is the
// same for an ODBC 2 and an ODBC 3 driver: SQLSetEnvAttr and SQLGetEnvAttr (without
// them the driver manager keeps treating the driver's environment as ODBC 2; it maps
// SQLSTATEs for the application's version either way, and still tells an ODBC 3
// application 01000 "Driver does not support the requested version" when it
// connects), SQLGetDiagRec and SQLGetDiagField (SQLError serves), SQLColAttribute (the
// driver manager maps it onto SQLColAttributes), SQLEndTran (onto SQLTransact) and
// SQLCloseCursor (onto SQLFreeStmt).
#include <sql.h>
#include <sqlext.h>

#include "odbc/engine/fetch.h"
#include "odbc/errors.h"
#include "odbc/export_guard.h"
#include "odbc/handles.h"
#include "odbc/info.h"

using namespace vl40::odbc;

// Only these functions leave the library (with exports.map as the final word).
#pragma GCC visibility push(default)

// Environments, connections and statements. A descriptor cannot be allocated: the
// driver has none.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle,
                                 SQLHANDLE* OutputHandle) {
  switch (HandleType) {
    case SQL_HANDLE_ENV:
      try {
        return AllocEnv(OutputHandle);
      } catch (...) {
        return SQL_ERROR;  // no record exists to hold the error
      }
    case SQL_HANDLE_DBC:
      return OnEnvironment(InputHandle,
                           [&](CEnvironment& env) { return AllocConnect(env, OutputHandle); });
    case SQL_HANDLE_STMT:
      return OnConnection(InputHandle,
                          [&](CConnection& dbc) { return AllocStmt(dbc, OutputHandle); });
    case SQL_HANDLE_DESC:
      return OnConnection(InputHandle, [](CConnection& dbc) {
        dbc.error = kErrNotCapable;
        return SQL_ERROR;
      });
    default:
      return SQL_ERROR;
  }
}

// A descriptor handle is never the driver's.
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
  switch (HandleType) {
    case SQL_HANDLE_ENV:
      return OnEnvironment(Handle, [](CEnvironment& env) { return FreeEnv(env); });
    case SQL_HANDLE_DBC:
      return OnConnection(Handle, [](CConnection& dbc) { return FreeConnect(dbc); });
    case SQL_HANDLE_STMT:
      return OnStatement(Handle, [](CStatement& stmt) { return FreeStmt(stmt, SQL_DROP); });
    default:
      return SQL_INVALID_HANDLE;
  }
}

// ODBC 2 applications' SQLSetConnectOption and SQLGetConnectOption still reach the
// driver's own (odbc_exports.cpp): the driver manager prefers them.
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                    SQLPOINTER Value, SQLINTEGER StringLength) {
  return OnConnection(ConnectionHandle, [&](CConnection& dbc) {
    return SetConnectAttr(dbc, Attribute, Value, StringLength);
  });
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                    SQLPOINTER Value, SQLINTEGER BufferLength,
                                    SQLINTEGER* StringLength) {
  return OnConnection(ConnectionHandle, [&](CConnection& dbc) {
    return GetConnectAttr(dbc, Attribute, Value, BufferLength, StringLength);
  });
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER StringLength) {
  return OnStatement(StatementHandle, [&](CStatement& stmt) {
    return SetStmtAttr(stmt, Attribute, Value, StringLength);
  });
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return OnStatement(StatementHandle, [&](CStatement& stmt) {
    return GetStmtAttr(stmt, Attribute, Value, BufferLength, StringLength);
  });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation,
                                 SQLLEN FetchOffset) {
  return OnStatement(StatementHandle, [&](CStatement& stmt) {
    return FetchScroll(stmt, FetchOrientation, FetchOffset);
  });
}

#pragma GCC visibility pop
