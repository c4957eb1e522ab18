// The driver's exported ODBC 2 entry points: thin C shims with exactly the signatures
// of the driver manager's sql.h and sqlext.h. Each one resolves its handle and stops
// every C++ exception at the boundary (export_guard.h), and calls the internal
// function. The ODBC 3 entry points the driver manager also looks for are in
// odbc3_exports.cpp.
//
// There is no library entry point: on Windows it only recorded the module instance.
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/cancel.h"
#include "odbc/diagnostics.h"
#include "odbc/engine/catalog_results.h"
#include "odbc/engine/convert.h"
#include "odbc/engine/describe.h"
#include "odbc/engine/execution.h"
#include "odbc/engine/fetch.h"
#include "odbc/engine/parser.h"
#include "odbc/export_guard.h"
#include "odbc/handles.h"
#include "odbc/info.h"
#include "odbc/odbcconn.h"
#include "odbc/setup.h"
#include "odbc/trace.h"
#include "odbc/transact.h"

// The setup library's dialog procedures are declared in odbc/setup.h; this one is
// kept for the export table only.
extern "C" {
// Declared inside extern "C", the definition at the end of the file takes C linkage, so it leaves
// the library under its plain, unmangled name.
void LoadByOrdinal(void);
}

using namespace vl40::odbc;

// Only these functions leave the library (with exports.map as the final word).
#pragma GCC visibility push(default)

// ---- Handles --------------------------------------------------------------------

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* EnvironmentHandle) {
  // There is no input handle to resolve, so AllocEnv is called without OnEnvironment, and this try
  // block stands in for the guard's exception barrier.
  try {
    return AllocEnv(EnvironmentHandle);
  } catch (...) {
    return SQL_ERROR;  // no record exists to hold the error
  }
}

// AllocConnect writes the new handle through ConnectionHandle. The lambda captures by reference,
// which holds because OnEnvironment calls it before returning; the same is true of every capturing
// lambda below.
SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle) {
  return OnEnvironment(EnvironmentHandle,
                       [&](CEnvironment& env) { return AllocConnect(env, ConnectionHandle); });
}

// The statement is allocated on the connection record resolved from the handle; SQLAllocHandle
// with SQL_HANDLE_STMT reaches the same AllocStmt.
SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle) {
  return OnConnection(ConnectionHandle,
                      [&](CConnection& dbc) { return AllocStmt(dbc, StatementHandle); });
}

// Option is forwarded unchanged, so each of the SQLFreeStmt options reaches FreeStmt;
// SQLFreeHandle calls it only with SQL_DROP.
SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
  return OnStatement(StatementHandle, [&](CStatement& stmt) { return FreeStmt(stmt, Option); });
}

// FreeConnect is shared with SQLFreeHandle for SQL_HANDLE_DBC, so both entry points behave alike.
SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle) {
  return OnConnection(ConnectionHandle, [](CConnection& dbc) { return FreeConnect(dbc); });
}

// FreeEnv is likewise shared with SQLFreeHandle for SQL_HANDLE_ENV.
SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle) {
  return OnEnvironment(EnvironmentHandle, [](CEnvironment& env) { return FreeEnv(env); });
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle) {
  return OnConnection(ConnectionHandle, [](CConnection& dbc) { return Disconnect(dbc); });
}

// ---- Diagnostics ----------------------------------------------------------------

SQLRETURN SQL_API SQLError(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                           SQLHSTMT StatementHandle, SQLCHAR* Sqlstate, SQLINTEGER* NativeError,
                           SQLCHAR* MessageText, SQLSMALLINT BufferLength,
                           SQLSMALLINT* TextLength) {
  // The lambda fixes every output argument once, so the branches below differ only in which of the
  // three record pointers is non-null.
  auto report = [&](CEnvironment* env, CConnection* dbc, CStatement* stmt) {
    return ReportError(env, dbc, stmt, Sqlstate, NativeError, MessageText, BufferLength,
                       TextLength);
  };
  // Only the most specific handle given is examined (and validated).
  if (StatementHandle != SQL_NULL_HSTMT) {
    // A statement handle wins even when a connection or environment is passed with it; those are
    // then neither validated nor read.
    return OnStatement(StatementHandle,
                       [&](CStatement& stmt) { return report(nullptr, nullptr, &stmt); });
  }
  if (ConnectionHandle != SQL_NULL_HDBC) {
    // For example, SQLError(env, dbc, SQL_NULL_HSTMT, ...) reports the connection's error and
    // leaves the environment's untouched.
    return OnConnection(ConnectionHandle,
                        [&](CConnection& dbc) { return report(nullptr, &dbc, nullptr); });
  }
  if (EnvironmentHandle != SQL_NULL_HENV) {
    return OnEnvironment(EnvironmentHandle,
                         [&](CEnvironment& env) { return report(&env, nullptr, nullptr); });
  }
  // With all three handles null there is nothing to validate, so the answer is SQL_INVALID_HANDLE
  // without going through any guard.
  return SQL_INVALID_HANDLE;
}

// ---- Connecting -----------------------------------------------------------------

SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1,
                             SQLCHAR* UserName, SQLSMALLINT NameLength2, SQLCHAR* Authentication,
                             SQLSMALLINT NameLength3) {
  // Both connect paths run inside UnderLoginTimeout, which is handed the connection and the
  // connect as a callable; its result is returned as the connect's.
  return OnConnection(ConnectionHandle, [&](CConnection& dbc) {
    return UnderLoginTimeout(dbc, [&] {
      return Connect(dbc, ServerName, NameLength1, UserName, NameLength2, Authentication,
                     NameLength3);
    });
  });
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn,
                                   SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                                   SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                   SQLUSMALLINT fDriverCompletion) {
  // hwnd and fDriverCompletion are passed through untouched, so what a completion mode means is
  // decided in DriverConnect.
  return OnConnection(hdbc, [&](CConnection& dbc) {
    return UnderLoginTimeout(dbc, [&] {
      return DriverConnect(dbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                           pcbConnStrOut, fDriverCompletion);
    });
  });
}

// ---- Driver information and options ---------------------------------------------

SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                             SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
  return OnConnection(ConnectionHandle, [&](CConnection& dbc) {
    // Answers come from GetInfo's fixed tables; besides the standard codes, the driver's own
    // kInfoConstant25 is an info type it answers.
    return GetInfo(dbc, InfoType, InfoValue, BufferLength, StringLength);
  });
}

// Option is the 16-bit ODBC 2 number. ODBC 3 applications' attributes arrive through
// SQLGetConnectAttr (odbc3_exports.cpp) and are answered from the values this function reads.
SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,
                                      SQLPOINTER Value) {
  return OnConnection(ConnectionHandle,
                      [&](CConnection& dbc) { return GetConnectOption(dbc, Option, Value); });
}

SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,
                                      SQLULEN Value) {
  // SetConnectOption also does the setting for SQLSetConnectAttr, so both routes store option
  // values in the same connection record.
  return OnConnection(ConnectionHandle,
                      [&](CConnection& dbc) { return SetConnectOption(dbc, Option, Value); });
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option,
                                   SQLPOINTER Value) {
  // GetStmtOption writes a whole SQLULEN, so Value must point to that much storage even for
  // options with small values.
  return OnStatement(StatementHandle,
                     [&](CStatement& stmt) { return GetStmtOption(stmt, Option, Value); });
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value) {
  // Options 0-12 set here apply to this statement alone; the same numbers set on the connection
  // become defaults for statements allocated afterwards.
  return OnStatement(StatementHandle,
                     [&](CStatement& stmt) { return SetStmtOption(stmt, Option, Value); });
}

// The connection's work when a connection is given, else the environment's.
SQLRETURN SQL_API SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                              SQLUSMALLINT CompletionType) {
  // A non-null connection takes precedence; the environment handle is then ignored and not
  // validated.
  if (ConnectionHandle != SQL_NULL_HDBC) {
    return OnConnection(ConnectionHandle,
                        [&](CConnection& dbc) { return Transact(nullptr, &dbc, CompletionType); });
  }
  // Otherwise the environment handle is resolved, and Transact gets only the environment record,
  // with a null connection.
  return OnEnvironment(EnvironmentHandle,
                       [&](CEnvironment& env) { return Transact(&env, nullptr, CompletionType); });
}

// Called from a second thread while SQLExecute runs on the first (cancel.h).
SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle) {
  // No ExecutionWaitWatch here: the watch belongs to the executing call, and Cancel acts on the
  // statement record that call also holds.
  return OnStatement(StatementHandle, [](CStatement& stmt) { return Cancel(stmt); });
}

// ---- Catalog --------------------------------------------------------------------

SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                            SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
                            SQLSMALLINT NameLength3, SQLCHAR* TableType, SQLSMALLINT NameLength4) {
  return OnStatement(StatementHandle, [&](CStatement& stmt) {
    return Tables(stmt, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3,
                  TableType, NameLength4);
  });
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName,
                             SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2,
                             SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName,
                             SQLSMALLINT NameLength4) {
  return OnStatement(StatementHandle, [&](CStatement& stmt) {
    return Columns(stmt, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3,
                   ColumnName, NameLength4);
  });
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR* CatalogName,
                                SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                                SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                SQLSMALLINT NameLength3, SQLUSMALLINT Unique,
                                SQLUSMALLINT Reserved) {
  return OnStatement(StatementHandle, [&](CStatement& stmt) {
    return Statistics(stmt, CatalogName, NameLength1, SchemaName, NameLength2, TableName,
                      NameLength3, Unique, Reserved);
  });
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                    SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                                    SQLCHAR* SchemaName, SQLSMALLINT NameLength2,
                                    SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Scope,
                                    SQLUSMALLINT Nullable) {
  return OnStatement(StatementHandle, [&](CStatement& stmt) {
    return SpecialColumns(stmt, IdentifierType, CatalogName, NameLength1, SchemaName, NameLength2,
                          TableName, NameLength3, Scope, Nullable);
  });
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
  // DataType is forwarded as given; translating ODBC 3's date and time codes to the ODBC 2 ones
  // happens inside GetTypeInfo.
  return OnStatement(StatementHandle,
                     [&](CStatement& stmt) { return GetTypeInfo(stmt, DataType); });
}

// ---- Preparation and parameters -----------------------------------------------

SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                             SQLINTEGER TextLength) {
  return OnStatement(StatementHandle,
                     [&](CStatement& stmt) { return Prepare(stmt, StatementText, TextLength); });
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
  return OnStatement(hstmt, [&](CStatement& stmt) { return NumParams(stmt, pcpar); });
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                   SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                   SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                   SQLLEN* pcbValue) {
  return OnStatement(hstmt, [&](CStatement& stmt) {
    // cbColDef and cbValueMax keep sqlext.h's SQLULEN and SQLLEN widths all the way to
    // BindParameter, with no narrowing cast.
    return BindParameter(stmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue,
                         cbValueMax, pcbValue);
  });
}

// ---- Execution ------------------------------------------------------------------

// A cancel and the query timeout end the execution's waits for busy company files too
// (cancel.h).
SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle) {
  return OnStatement(StatementHandle, [](CStatement& stmt) {
    // The watch is built before Execute and destroyed when the lambda returns or throws, so it
    // spans exactly the execution.
    ExecutionWaitWatch watch(stmt);
    return Execute(stmt);
  });
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                                SQLINTEGER TextLength) {
  return OnStatement(StatementHandle, [&](CStatement& stmt) {
    // ExecDirect gets the same watch as SQLExecute, scoped the same way around the call.
    ExecutionWaitWatch watch(stmt);
    return ExecDirect(stmt, StatementText, TextLength);
  });
}

// ---- Describing results ---------------------------------------------------------

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount) {
  return OnStatement(StatementHandle,
                     [&](CStatement& stmt) { return NumResultCols(stmt, ColumnCount); });
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                 SQLCHAR* ColumnName, SQLSMALLINT BufferLength,
                                 SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                 SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits,
                                 SQLSMALLINT* Nullable) {
  // Applications size ColumnName from SQL_MAX_COLUMN_NAME_LEN, which MaxColumnNameLength answers
  // (info.h), so names fit without being cut.
  return OnStatement(StatementHandle, [&](CStatement& stmt) {
    return DescribeCol(stmt, ColumnNumber, ColumnName, BufferLength, NameLength, DataType,
                       ColumnSize, DecimalDigits, Nullable);
  });
}

// ODBC 3 applications' SQLColAttribute reaches here with its field codes already
// turned into these by the driver manager (or passed unchanged when it has none).
SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                   SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                   SQLLEN* pfDesc) {
  // ODBC 3 field codes that the driver manager passes on unchanged arrive here as they are, so
  // ColAttributes sees both kinds of numbers.
  return OnStatement(hstmt, [&](CStatement& stmt) {
    return ColAttributes(stmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc);
  });
}

// ---- Fetching -------------------------------------------------------------------

SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount) {
  return OnStatement(StatementHandle,
                     [&](CStatement& stmt) { return vl40::odbc::RowCount(stmt, RowCount); });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
  return OnStatement(hstmt, [](CStatement& stmt) { return MoreResults(stmt); });
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                             SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength,
                             SQLLEN* StrLen_or_Ind) {
  return OnStatement(StatementHandle, [&](CStatement& stmt) {
    return BindCol(stmt, ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
  });
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle) {
  // Named with its namespace, like RowCount. SQLFetchScroll in odbc3_exports.cpp reaches
  // FetchScroll instead, and both use the row-array pointers that SQLSetStmtAttr keeps on the
  // statement.
  return OnStatement(StatementHandle, [](CStatement& stmt) { return vl40::odbc::Fetch(stmt); });
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow,
                                   SQLULEN* pcrow, SQLUSMALLINT* rgfRowStatus) {
  // pcrow and rgfRowStatus are this call's own output arguments, unlike the rows-fetched and
  // row-status pointers stored on the statement for SQLFetch.
  return OnStatement(hstmt, [&](CStatement& stmt) {
    return ExtendedFetch(stmt, fFetchType, irow, pcrow, rgfRowStatus);
  });
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                             SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength,
                             SQLLEN* StrLen_or_Ind) {
  // TargetType may be SQL_C_WCHAR: the driver manager passes it on only because SQLAllocHandle is
  // exported (odbc3_exports.cpp).
  return OnStatement(StatementHandle, [&](CStatement& stmt) {
    return GetData(stmt, ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
  });
}

// ---- Setup ----------------------------------------------------------------------

// The installer's SQLConfigDataSource calls this, from the library named by the
// driver entry's Setup key. No exception may reach the installer: any is FALSE.
BOOL INSTAPI ConfigDSN(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes) {
  try {
    // ConfigDsn's bool becomes the installer's BOOL as 1 or 0.
    return ConfigDsn(hwndParent, fRequest, lpszDriver, lpszAttributes) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The window is the dialog model's window being run (platform/dialog_model.h).
intptr_t ConfigDlgProc(void* hwnd, unsigned int message, uintptr_t wparam, intptr_t lparam) {
  try {
    // ConfigDialogProcedure's result is returned as it is; an exception becomes 0, the same value
    // as a zero answer.
    return ConfigDialogProcedure(hwnd, message, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

intptr_t FDriverConnectProc(void* hwnd, unsigned int message, uintptr_t wparam, intptr_t lparam) {
  // The connect dialog's procedure is guarded like ConfigDlgProc, so no exception crosses into the
  // dialog model's window code.
  try {
    return DriverConnectProcedure(hwnd, message, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

// Kept for the export table; it has never done anything.
void LoadByOrdinal(void) {}

#pragma GCC visibility pop
