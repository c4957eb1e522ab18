// Describing a prepared statement's result: SQLNumResultCols, SQLDescribeCol (hidden
// sort and group keys included) and SQLColAttributes, with the type table shared with
// the driver information functions.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string_view>

#include "odbc/handles.h"

namespace vl40::odbc {

struct SqlTypeInfo {
  int16_t sql_type;
  std::string_view name;  // empty for a type without a name
  int32_t precision;      // -1: the column length
  int32_t display_size;   // -1: the column length
};
// The row of a type; precision and display size 0 and no name for a type missing
// from the table (SQL_TIMESTAMP).
SqlTypeInfo TypeInfo(int16_t sql_type);

SQLRETURN NumResultCols(CStatement& stmt, SQLSMALLINT* count);
SQLRETURN DescribeCol(CStatement& stmt, SQLUSMALLINT column, SQLCHAR* name,
                      SQLSMALLINT name_max, SQLSMALLINT* name_length, SQLSMALLINT* sql_type,
                      SQLULEN* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable);
SQLRETURN ColAttributes(CStatement& stmt, SQLUSMALLINT column, SQLUSMALLINT attribute,
                        SQLPOINTER text, SQLSMALLINT text_max, SQLSMALLINT* text_length,
                        SQLLEN* number);

}  // namespace vl40::odbc
