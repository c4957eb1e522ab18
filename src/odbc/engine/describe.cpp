// Describing a prepared statement's result to the application: the visible column
// count, each result column's name, type, precision, scale and nullability, and the
// attributes of SQLColAttributes. The type table here also serves the driver
// information functions.
//
// Before a successful SQLPrepare a statement has no result columns: the count is 0
// and every column number is a bad one.
#include "odbc/engine/describe.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "odbc/errors.h"
#include "odbc/text_encoding.h"
#include "odbc/trace.h"

namespace vl40::odbc {

namespace {

// SQL type, name, precision, display size; -1 stands for the column length.
constexpr std::array<SqlTypeInfo, 13> kTypeTable{{
    {SQL_CHAR, "CHAR", -1, -1},
    {SQL_VARCHAR, "VARCHAR", -1, -1},
    {SQL_LONGVARCHAR, "LONG VARCHAR", 32767, 32767},
    {SQL_DECIMAL, "DECIMAL", 0, 0},
    {SQL_NUMERIC, "NUMERIC", 15, 16},
    {SQL_TINYINT, "TINYINT", 3, 4},
    {SQL_SMALLINT, "SMALLINT", 5, 6},
    {SQL_INTEGER, "INTEGER", 10, 11},
    {SQL_REAL, "REAL", 7, 13},
    {SQL_FLOAT, "FLOAT", 15, 22},
    {SQL_DOUBLE, "DOUBLE", 15, 22},
    {SQL_DATE, "DATE", 10, 10},
    {SQL_TIME, "TIME", 8, 8},
}};

// The length every client is told for a memo column, whatever its stored field.
constexpr int32_t kLongVarcharLength = 32767;

// Result columns a describe call may name: none until the statement is prepared.
size_t TotalColumns(const CStatement& stmt) {
  return stmt.query.prepared ? stmt.query.result_columns.size() : 0;
}

SQLSMALLINT VisibleColumns(const CStatement& stmt) {
  if (!stmt.query.prepared) return 0;
  const auto total = static_cast<int64_t>(stmt.query.result_columns.size());
  return static_cast<SQLSMALLINT>(
      std::clamp<int64_t>(stmt.query.visible_columns, 0, std::min<int64_t>(total, 32767)));
}

// The result column behind a 1-based column number, or null for a bad number.
const QueryValue* ResultColumn(const CStatement& stmt, SQLUSMALLINT column) {
  if (column < 1 || column > TotalColumns(stmt)) return nullptr;
  return &stmt.query.result_columns[column - 1u];
}

int32_t NonNegative(int32_t value) {
  return std::max(value, 0);
}

// The application's timestamp structure, which a TIMESTAMP column fills.
constexpr int32_t kTimestampLength = 16;

int32_t ColumnLength(const QueryValue& value) {
  if (value.sql_type == SQL_LONGVARCHAR) return kLongVarcharLength;
  if (value.sql_type == SQL_TIMESTAMP) return kTimestampLength;
  return NonNegative(value.length);
}

int32_t Precision(const QueryValue& value) {
  const SqlTypeInfo info = TypeInfo(value.sql_type);
  return info.precision < 0 ? NonNegative(value.length) : info.precision;
}

int32_t DisplaySize(const QueryValue& value) {
  const SqlTypeInfo info = TypeInfo(value.sql_type);
  return info.display_size < 0 ? NonNegative(value.length) : info.display_size;
}

void TraceClose() {
  if (Trace().On(TraceFlag::kAPI)) Trace().Text(" }");
}

// A result column's name as the application reads it: names written in the statement
// (aliases) are in the company's code page like the rest of its text.
std::string NameForClient(const CStatement& stmt, const QueryValue& value) {
  const TextCharset charset =
      stmt.connection != nullptr ? stmt.connection->charset : TextCharset::kUtf8;
  return StoredToClient(value.name, charset);
}

SQLRETURN Fail(CStatement& stmt, uint16_t code) {
  stmt.SetError(code);
  TraceClose();
  return SQL_ERROR;
}

}  // namespace

SqlTypeInfo TypeInfo(int16_t sql_type) {
  for (const SqlTypeInfo& row : kTypeTable) {
    if (row.sql_type == sql_type) return row;
  }
  return SqlTypeInfo{sql_type, {}, 0, 0};
}

SQLRETURN NumResultCols(CStatement& stmt, SQLSMALLINT* count) {
  stmt.ClearError();
  const SQLSMALLINT visible = VisibleColumns(stmt);
  if (Trace().On(TraceFlag::kAPI)) {
    Trace().Format("\r\n{SQLNumResultCols %04x", static_cast<unsigned>(visible));
  }
  if (count == nullptr) return Fail(stmt, kErrNullPointer);
  *count = visible;
  TraceClose();
  return SQL_SUCCESS;
}

// Every output may be null: the application asks only for what it needs.
SQLRETURN DescribeCol(CStatement& stmt, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT name_max,
                      SQLSMALLINT* name_length, SQLSMALLINT* sql_type, SQLULEN* precision,
                      SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  stmt.ClearError();
  const bool traced = Trace().On(TraceFlag::kAPI);
  if (traced) Trace().Format("\r\n{SQLDescribeCol %04x, ", static_cast<unsigned>(column));
  const QueryValue* value = ResultColumn(stmt, column);
  if (value == nullptr) return Fail(stmt, kErrBadColumnNumber);

  const bool truncated = CopyOutString(NameForClient(stmt, *value), name, name_max, name_length);
  if (sql_type != nullptr) *sql_type = value->sql_type;
  if (precision != nullptr) *precision = static_cast<SQLULEN>(Precision(*value));
  if (scale != nullptr) *scale = value->scale;
  if (nullable != nullptr) *nullable = value->nullable;
  if (traced) Trace().Text(value->name);
  TraceClose();
  if (truncated) {
    stmt.SetError(kErrDataTruncated);
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

SQLRETURN ColAttributes(CStatement& stmt, SQLUSMALLINT column, SQLUSMALLINT attribute,
                        SQLPOINTER text, SQLSMALLINT text_max, SQLSMALLINT* text_length,
                        SQLLEN* number) {
  stmt.ClearError();
  if (Trace().On(TraceFlag::kAPI)) {
    Trace().Format("\r\n{SQLColAttributes, Col=%04x, Attr=%04x", static_cast<unsigned>(column),
                   static_cast<unsigned>(attribute));
  }
  // The count needs no column: any column number will do.
  if (attribute == SQL_COLUMN_COUNT) {
    if (number == nullptr) return Fail(stmt, kErrNullPointer);
    *number = VisibleColumns(stmt);
    TraceClose();
    return SQL_SUCCESS;
  }
  const QueryValue* value = ResultColumn(stmt, column);
  if (value == nullptr) return Fail(stmt, kErrBadColumnNumber);

  auto give_text = [&](std::string_view out) -> SQLRETURN {
    const bool truncated = CopyOutString(out, static_cast<SQLCHAR*>(text), text_max, text_length);
    TraceClose();
    if (truncated) {
      stmt.SetError(kErrDataTruncated);
      return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
  };
  auto give_number = [&](SQLLEN out) -> SQLRETURN {
    if (number == nullptr) return Fail(stmt, kErrNullPointer);
    *number = out;
    TraceClose();
    return SQL_SUCCESS;
  };

  switch (attribute) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
      return give_text(NameForClient(stmt, *value));
    case SQL_COLUMN_TYPE:
      return give_number(value->sql_type);
    case SQL_COLUMN_LENGTH:
      return give_number(ColumnLength(*value));
    case SQL_COLUMN_PRECISION:
      return give_number(Precision(*value));
    case SQL_COLUMN_SCALE:
      return give_number(value->scale);
    case SQL_COLUMN_DISPLAY_SIZE:
      return give_number(DisplaySize(*value));
    case SQL_COLUMN_NULLABLE:
      return give_number(value->nullable);
    case SQL_COLUMN_UNSIGNED:
      return give_number(value->sql_type == SQL_CHAR || value->sql_type == SQL_VARCHAR ? 1 : 0);
    case SQL_COLUMN_MONEY:
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_CASE_SENSITIVE:
      return give_number(0);
    case SQL_COLUMN_UPDATABLE:
      return give_number(1);
    case SQL_COLUMN_SEARCHABLE:
      return give_number(3);
    case SQL_COLUMN_TYPE_NAME:
      return give_text(TypeInfo(value->sql_type).name);
    case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_OWNER_NAME:
    case SQL_COLUMN_QUALIFIER_NAME:
      return give_text("");
    default:
      return Fail(stmt, kErrNotCapable);
  }
}

}  // namespace vl40::odbc
