// ConvertToCType: one stored result value into the C type an application asks for,
// as SQLGetData and the filling of bound columns do it, with the truncation and error
// rules. Text longer than the buffer is handed out in pieces through a read offset
// that the caller keeps per column.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

#include "odbc/text_encoding.h"

namespace vl40::odbc {

// A value as it lies in a result record: its SQL type, its bytes (stored forms as
// in evaluate.h) and its indicator (-1 NULL, else the length).
struct StoredValue {
  int16_t sql_type = 0;
  const uint8_t* data = nullptr;
  int32_t indicator = 0;
};

// Where SQLGetData stands in one column of the current row. Fetching a new row
// resets it.
struct ReadState {
  size_t offset = 0;      // bytes of the delivered text already handed out
  bool finished = false;  // the whole value was handed out: the next call has no data
};

// The outcome: SQL_SUCCESS, SQL_SUCCESS_WITH_INFO with kErrDataTruncated,
// SQL_NO_DATA_FOUND (the value was already read whole), or SQL_ERROR with `error`.
struct ConvertOutcome {
  SQLRETURN rc = SQL_SUCCESS;
  uint16_t error = 0;
};

// Converts `value` into `c_type` at `target`. `out_length` (may be null) receives
// the C type's size, the text length in bytes from the read offset on, or
// SQL_NULL_DATA. `state` may be null for a conversion that is not part of a piecewise
// read (the filling of bound columns): text is then always copied from its start.
// `charset` decides the form of SQL_C_CHAR text (text_encoding.h): the stored bytes,
// or UTF-8, whose length counts bytes and whose pieces end between characters.
ConvertOutcome ConvertToCType(const StoredValue& value, SQLSMALLINT c_type, SQLPOINTER target,
                              SQLLEN buffer_length, SQLLEN* out_length, ReadState* state,
                              TextCharset charset = TextCharset::kRaw);

// Days since 1899-12-30 (a timestamp's whole part) to a calendar date, and back.
void DaySerialToDate(int64_t serial, int* year, int* month, int* day);
int64_t DateToDaySerial(int year, int month, int day);

}  // namespace vl40::odbc
