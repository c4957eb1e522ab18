// SQLTransact. The driver never changes company data, so there is nothing to commit or
// roll back; yet clients finish their work with a commit (pyodbc and Perl DBI turn
// autocommit off, and their commit reaches here), so both complete types succeed.
#pragma once

#include <sql.h>

#include "odbc/handles.h"

namespace vl40::odbc {

// Commit or roll back the connection's work (or, for a null connection, the work of
// every connection of the environment): SQL_SUCCESS for SQL_COMMIT and SQL_ROLLBACK;
// any other type stores "Invalid transaction operation code" (S1012) on the handle
// given (the connection when there is one) and returns SQL_ERROR.
SQLRETURN Transact(CEnvironment* env, CConnection* dbc, SQLUSMALLINT completion_type);

}  // namespace vl40::odbc
