// Fetching an executed statement's result: SQLBindCol, SQLFetch, SQLExtendedFetch
// with every fetch type, SQLFetchScroll, SQLGetData in pieces, SQLRowCount and
// SQLMoreResults. The execution leaves a ResultCursor on the statement; a row is loaded
// through it so that the result columns' values (QueryValue::data and indicator)
// describe that row, and the values are handed out with ConvertToCType
// (fetch_convert.h).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/handles.h"

namespace vl40::odbc {

SQLRETURN BindCol(CStatement& stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                  SQLLEN buffer_length, SQLLEN* length_indicator);
// SQLFetch: the next rowset of SQL_ATTR_ROW_ARRAY_SIZE rows (one unless an ODBC 3
// application set it; SQL_ROWSET_SIZE does not count), positioned as by
// SQLExtendedFetch(SQL_FETCH_NEXT), with the row count and row statuses stored through
// the statement's rows-fetched and row-status pointers when set.
SQLRETURN Fetch(CStatement& stmt);
// `row_count` and `row_status` may be null.
SQLRETURN ExtendedFetch(CStatement& stmt, SQLUSMALLINT fetch_type, SQLLEN offset,
                        SQLULEN* row_count, SQLUSMALLINT* row_status);
// SQLFetchScroll: SQLExtendedFetch over a rowset of SQL_ATTR_ROW_ARRAY_SIZE rows,
// with the statement's rows-fetched and row-status pointers. SQL_FETCH_BOOKMARK
// fetches the row whose 32-bit bookmark the statement's fetch-bookmark pointer
// addresses (none: bookmark 0) and ignores `offset`, as the driver manager's own
// mapping onto SQLExtendedFetch did.
SQLRETURN FetchScroll(CStatement& stmt, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN GetData(CStatement& stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                  SQLLEN buffer_length, SQLLEN* out_length);
SQLRETURN RowCount(CStatement& stmt, SQLLEN* count);
SQLRETURN MoreResults(CStatement& stmt);

}  // namespace vl40::odbc
