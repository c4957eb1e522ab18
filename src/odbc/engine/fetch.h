// Fetching an executed statement's result: SQLBindCol, SQLFetch, SQLExtendedFetch
// with every fetch type, SQLGetData in pieces, SQLRowCount and SQLMoreResults. The
// execution leaves a ResultCursor on the statement; a row is loaded through it so that
// the result columns' values (QueryValue::data and indicator) describe that row, and
// the values are handed out with ConvertToCType (fetch_convert.h).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/handles.h"

namespace vl40::odbc {

SQLRETURN BindCol(CStatement& stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                  SQLLEN buffer_length, SQLLEN* length_indicator);
SQLRETURN Fetch(CStatement& stmt);
// `row_count` and `row_status` may be null.
SQLRETURN ExtendedFetch(CStatement& stmt, SQLUSMALLINT fetch_type, SQLLEN offset,
                        SQLULEN* row_count, SQLUSMALLINT* row_status);
SQLRETURN GetData(CStatement& stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                  SQLLEN buffer_length, SQLLEN* out_length);
SQLRETURN RowCount(CStatement& stmt, SQLLEN* count);
SQLRETURN MoreResults(CStatement& stmt);

}  // namespace vl40::odbc
