// SQLError, and the answer of the entry points whose part of the driver is not built
// yet ("Driver not capable" stored on the handle they received).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "odbc/handles.h"
#include "odbc/trace.h"

namespace vl40::odbc {

// SQLError. Only the most specific record given is examined (statement, else
// connection, else environment); the driver manager passes just that one and nulls
// for the others. SQL_NO_DATA_FOUND when it holds no error, with "00000" and an
// empty message. A statement error stays for as many calls as its repeat count says.
SQLRETURN ReportError(CEnvironment* env, CConnection* dbc, CStatement* stmt, SQLCHAR* sqlstate,
                      SQLINTEGER* native_error, SQLCHAR* message, SQLSMALLINT message_max,
                      SQLSMALLINT* message_length);

// Traces "\r\n{<name> }" under `flag`, stores 104 (S1C00 "Driver not capable") on
// the record and returns SQL_ERROR. Output arguments are left untouched.
SQLRETURN NotCapable(CStatement& stmt, const char* name, TraceFlag flag);
SQLRETURN NotCapable(CConnection& dbc, const char* name, TraceFlag flag);

}  // namespace vl40::odbc
