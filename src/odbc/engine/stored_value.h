// Stored forms of engine values: how many bytes each SQL type occupies, reading and
// writing them little-endian, and the text forms of numbers, dates and times that both
// the evaluation of expressions (evaluate.h) and the conversion of constants and
// parameters (convert.h) accept. Private to the engine.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vl40::odbc {

// The longest text a constant or parameter keeps, and the store that holds it.
inline constexpr size_t kMaxValueText = 255;
inline constexpr size_t kTextValueStore = kMaxValueText + 1;

// Days from 1899-12-30 (day 0 of a timestamp) to day number 0 (1969-12-31).
inline constexpr double kTimestampOfDayZero = 25568.0;
inline constexpr double kSecondsPerDay = 86400.0;
// Day numbers are 16-bit: 65535 is 2149-06-04, the last day they can hold.
inline constexpr int64_t kLastDayNumber = 65535;

bool IsTextType(int16_t sql_type);      // SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR
bool IsIntegerType(int16_t sql_type);   // SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER, SQL_BIT
bool IsFloatingType(int16_t sql_type);  // SQL_FLOAT, SQL_REAL, SQL_DOUBLE, SQL_NUMERIC
// Bytes of a fixed-size stored form; 0 for text and unknown types.
size_t FixedStoredSize(int16_t sql_type);

// Reads a stored number of `sql_type` (integers, floats, DATE as its day number, TIME
// as seconds, TIMESTAMP as days). False when the type has no numeric form or the
// bytes are too few.
bool DecodeStoredNumber(int16_t sql_type, std::span<const uint8_t> bytes, double& out);
bool DecodeStoredInteger(int16_t sql_type, std::span<const uint8_t> bytes, int64_t& out);
// Writes a number in the stored form of `sql_type`, wrapping integers to the type's
// width and truncating doubles toward zero for integer types. False when the type has
// no numeric form or the bytes are too few.
bool EncodeStoredInteger(int16_t sql_type, int64_t value, std::span<uint8_t> out);
bool EncodeStoredNumber(int16_t sql_type, double value, std::span<uint8_t> out);

// A double truncated toward zero into 64 bits, saturating; NaN gives 0.
int64_t TruncateToInt64(double value);

// ---------------------------------------------------------------------------
// Text forms

// Text of digits only (no sign, point or blank, at least one digit). False for any
// other text or one too long for 64 bits.
bool ParseDigitText(std::string_view text, int64_t& out);
// The number at the start of the text, as atof reads it (leading blanks, sign,
// fraction, exponent), independent of the locale; 0 when there is none.
double ParseLeadingNumber(std::string_view text);

struct DateParts {
  int year = 0;
  int month = 0;
  int day = 0;
};
struct TimeParts {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  double fraction = 0;  // of a second
};

// Skips an escape prefix: "{", then "d", "t" or "ts", an optional blank and an optional
// single quote.
std::string_view SkipEscapePrefix(std::string_view text);
// Whether what is left after a date or time holds only blanks and the closing quote
// and brace of an escape.
bool OnlyEscapeClosers(std::string_view rest);
// "yyyy-mm-dd" or with "/": at most 4 year digits, month 1-12 in at most 2 digits, day
// 1-31 in at most 2 digits (not checked against the month's length). `rest` is what
// follows the day.
bool ParseDateText(std::string_view text, DateParts& date, std::string_view& rest);
// "hh:mm:ss", each part at most 2 digits, hours 0-23, minutes and seconds 0-59, an
// optional fraction of a second after ".". `rest` is what follows.
bool ParseTimeText(std::string_view text, TimeParts& time, std::string_view& rest);

// The day number of a date by the system's formula, not wrapped to 16 bits: 1 for
// 1970-01-01, 0 or less before it, above 65535 after 2149-06-04.
int64_t UnwrappedDayNumber(const DateParts& date);
// Days since 1899-12-30 of a date in the Gregorian calendar (a day beyond the month's
// length runs on into the next month).
int64_t TimestampDayCount(const DateParts& date);
// A day number as timestamp days (0, no date, stays 0), and back (whole days).
double DayNumberToTimestamp(int64_t day_number);
int64_t TimestampToDayNumber(double days);

}  // namespace vl40::odbc
