// SQLError: the error stored on a handle, read back as SQLSTATE and message.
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

}  // namespace vl40::odbc
