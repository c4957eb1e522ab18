// Stored forms of engine values and the text forms of numbers, dates and times (see
// stored_value.h).
#include "odbc/engine/stored_value.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "develop/bytes.h"

namespace vl40::odbc {

using develop::DecodeDouble;
using develop::DecodeU16;
using develop::DecodeU32;
using develop::DecodeU64;
using develop::EncodeDouble;
using develop::EncodeU16;
using develop::EncodeU32;
using develop::EncodeU64;

bool IsTextType(int16_t sql_type) {
  return sql_type == SQL_CHAR || sql_type == SQL_VARCHAR || sql_type == SQL_LONGVARCHAR;
}

bool IsIntegerType(int16_t sql_type) {
  return sql_type == SQL_TINYINT || sql_type == SQL_SMALLINT || sql_type == SQL_INTEGER ||
         sql_type == SQL_BIT;
}

bool IsFloatingType(int16_t sql_type) {
  return sql_type == SQL_FLOAT || sql_type == SQL_REAL || sql_type == SQL_DOUBLE ||
         sql_type == SQL_NUMERIC || sql_type == SQL_DECIMAL;
}

// DATE holds a 16-bit day number, TIME 32-bit seconds and TIMESTAMP a double of days. The 0
// returned for text and unknown types is what the decode and encode functions take as having no
// numeric form.
size_t FixedStoredSize(int16_t sql_type) {
  switch (sql_type) {
    case SQL_TINYINT:
    case SQL_BIT:
      return 1;
    case SQL_SMALLINT:
    case SQL_DATE:
      return 2;
    case SQL_INTEGER:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_TIME:
      return 4;
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_TIMESTAMP:
    case SQL_BIGINT:
      return 8;
    default:
      return 0;
  }
}

namespace {

// Whether the type is stored as a floating-point number (SQL_FLOAT is 32-bit here).
bool StoredAsFloat(int16_t sql_type) {
  // A 4-byte SQL_FLOAT is read and written through the bit pattern of a float, not a double.
  return sql_type == SQL_FLOAT || sql_type == SQL_REAL;
}
// TIMESTAMP is stored as a double of days, so it takes the same path as DOUBLE, NUMERIC and
// DECIMAL.
bool StoredAsDouble(int16_t sql_type) {
  return sql_type == SQL_DOUBLE || sql_type == SQL_NUMERIC || sql_type == SQL_DECIMAL ||
         sql_type == SQL_TIMESTAMP;
}

// Signed types are sign-extended through the casts, while BIT, DATE and TIME are read unsigned:
// the byte 0xFF gives -1 as TINYINT but 255 as BIT. Floating types pass the size check but reach
// the default case and return false.
bool DecodeStoredWhole(int16_t sql_type, std::span<const uint8_t> bytes, int64_t& out) {
  const size_t size = FixedStoredSize(sql_type);
  if (size == 0 || bytes.size() < size) return false;
  const uint8_t* p = bytes.data();
  switch (sql_type) {
    case SQL_TINYINT:
      out = static_cast<int8_t>(p[0]);
      return true;
    case SQL_BIT:
      out = p[0];
      return true;
    case SQL_SMALLINT:
      out = static_cast<int16_t>(DecodeU16(p));
      return true;
    case SQL_DATE:
      out = DecodeU16(p);
      return true;
    case SQL_INTEGER:
      out = static_cast<int32_t>(DecodeU32(p));
      return true;
    case SQL_TIME:
      out = DecodeU32(p);
      return true;
    case SQL_BIGINT:
      out = static_cast<int64_t>(DecodeU64(p));
      return true;
    default:
      return false;
  }
}

}  // namespace

// The float and double checks come before the whole-number path because DecodeStoredWhole returns
// false for those types. The size check guarantees that every branch has enough bytes to read.
bool DecodeStoredNumber(int16_t sql_type, std::span<const uint8_t> bytes, double& out) {
  const size_t size = FixedStoredSize(sql_type);
  if (size == 0 || bytes.size() < size) return false;
  if (StoredAsFloat(sql_type)) {
    out = std::bit_cast<float>(DecodeU32(bytes.data()));
    return true;
  }
  if (StoredAsDouble(sql_type)) {
    out = DecodeDouble(bytes.data());
    return true;
  }
  int64_t whole = 0;
  if (!DecodeStoredWhole(sql_type, bytes, whole)) return false;
  out = static_cast<double>(whole);
  return true;
}

// Floating forms are truncated toward zero and saturate, so -2.7 gives -2 and NaN gives 0.
bool DecodeStoredInteger(int16_t sql_type, std::span<const uint8_t> bytes, int64_t& out) {
  if (StoredAsFloat(sql_type) || StoredAsDouble(sql_type)) {
    double number = 0;
    if (!DecodeStoredNumber(sql_type, bytes, number)) return false;
    out = TruncateToInt64(number);
    return true;
  }
  return DecodeStoredWhole(sql_type, bytes, out);
}

// Integer types keep only the low bytes of the value: 300 (0x12C) stored as TINYINT becomes 0x2C,
// which reads back as 44. The default case writes the 8 bytes of BIGINT.
bool EncodeStoredInteger(int16_t sql_type, int64_t value, std::span<uint8_t> out) {
  const size_t size = FixedStoredSize(sql_type);
  if (size == 0 || out.size() < size) return false;
  uint8_t* p = out.data();
  if (StoredAsFloat(sql_type)) {
    EncodeU32(p, std::bit_cast<uint32_t>(static_cast<float>(value)));
    return true;
  }
  if (StoredAsDouble(sql_type)) {
    EncodeDouble(p, static_cast<double>(value));
    return true;
  }
  const auto bits = static_cast<uint64_t>(value);
  switch (size) {
    case 1:
      p[0] = static_cast<uint8_t>(bits);
      return true;
    case 2:
      EncodeU16(p, static_cast<uint16_t>(bits));
      return true;
    case 4:
      EncodeU32(p, static_cast<uint32_t>(bits));
      return true;
    default:
      EncodeU64(p, bits);
      return true;
  }
}

// For integer types the double is first truncated and saturated, then wrapped by
// EncodeStoredInteger: 3.9 stored as SMALLINT becomes 3.
bool EncodeStoredNumber(int16_t sql_type, double value, std::span<uint8_t> out) {
  const size_t size = FixedStoredSize(sql_type);
  if (size == 0 || out.size() < size) return false;
  if (StoredAsFloat(sql_type)) {
    EncodeU32(out.data(), std::bit_cast<uint32_t>(static_cast<float>(value)));
    return true;
  }
  if (StoredAsDouble(sql_type)) {
    EncodeDouble(out.data(), value);
    return true;
  }
  return EncodeStoredInteger(sql_type, TruncateToInt64(value), out);
}

int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  // Both bounds are tested before the cast because converting a double outside the int64 range is
  // undefined behaviour. -2^63 is itself the minimum, so the lower test only catches values that
  // are already at or beyond it.
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// ---------------------------------------------------------------------------
// Text forms

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads 1 to `most` digits from the front of `text`; false for none or too many.
bool TakeDigits(std::string_view& text, size_t most, int& out) {
  // Every leading digit is counted before the limit is checked, so "12345" with `most` 4 fails
  // instead of taking four digits. On failure `text` and `out` stay unchanged.
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  if (n == 0 || n > most) return false;
  int value = 0;
  for (size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
  out = value;
  text.remove_prefix(n);
  return true;
}

// Either of the two characters is accepted; passing the same one twice requires exactly that
// character.
bool TakeChar(std::string_view& text, char c1, char c2) {
  if (text.empty() || (text[0] != c1 && text[0] != c2)) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

bool ParseDigitText(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    const int digit = c - '0';
    // This keeps value * 10 + digit at or below INT64_MAX: "9223372036854775807" parses, and
    // "9223372036854775808" returns false.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

double ParseLeadingNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // from_chars takes no sign of its own here (a second sign would be wrong anyway) and
  // never depends on the locale's decimal point.
  if (at >= text.size() || text[at] == '+' || text[at] == '-') return 0;
  double value = 0;
  // Parsing stops at the first character that cannot continue a number, so "12abc" gives 12.
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value,
                                            std::chars_format::general);
  // Text without a number, such as "abc" or a lone sign, gives 0.
  if (error == std::errc::invalid_argument) return 0;
  if (error == std::errc::result_out_of_range) {
    // Like atof: overflow gives infinity, underflow 0 (from_chars leaves value alone).
    const std::string_view number(text.data() + at, static_cast<size_t>(end - (text.data() + at)));
    const size_t e = number.find_first_of("eE");
    // A negative exponent marks underflow: "1e-400" gives 0, while "1e400" gives infinity.
    const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

std::string_view SkipEscapePrefix(std::string_view text) {
  if (text.empty() || text[0] != '{') return text;
  text.remove_prefix(1);
  // "ts" is tested before the single letters so that "{ts" is not taken as "t" followed by a stray
  // "s". Without a leading brace the text comes back unchanged, and each later part is skipped
  // only if present.
  if (text.size() >= 2 && (text[0] == 't' || text[0] == 'T') &&
      (text[1] == 's' || text[1] == 'S')) {
    text.remove_prefix(2);
  } else if (!text.empty() &&
             (text[0] == 'd' || text[0] == 'D' || text[0] == 't' || text[0] == 'T')) {
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  if (!text.empty() && text[0] == '\'') text.remove_prefix(1);
  return text;
}

// An empty rest is true; blanks, quotes and braces may come in any order and number.
bool OnlyEscapeClosers(std::string_view rest) {
  for (char c : rest) {
    if (c != ' ' && c != '\'' && c != '}') return false;
  }
  return true;
}

bool ParseDateText(std::string_view text, DateParts& date, std::string_view& rest) {
  // Parsing works on a local copy, so `date` and `rest` are written only on success. Each
  // separator may be "-" or "/" independently of the other, and the year has no range check beyond
  // its four digits.
  DateParts parts;
  if (!TakeDigits(text, 4, parts.year) || !TakeChar(text, '-', '/')) return false;
  if (!TakeDigits(text, 2, parts.month) || !TakeChar(text, '-', '/')) return false;
  if (!TakeDigits(text, 2, parts.day)) return false;
  if (parts.month < 1 || parts.month > 12 || parts.day < 1 || parts.day > 31) return false;
  date = parts;
  rest = text;
  return true;
}

bool ParseTimeText(std::string_view text, TimeParts& time, std::string_view& rest) {
  TimeParts parts;
  if (!TakeDigits(text, 2, parts.hours) || !TakeChar(text, ':', ':')) return false;
  if (!TakeDigits(text, 2, parts.minutes) || !TakeChar(text, ':', ':')) return false;
  if (!TakeDigits(text, 2, parts.seconds)) return false;
  if (parts.hours > 23 || parts.minutes > 59 || parts.seconds > 59) return false;
  // The fraction adds each digit times a falling scale: ".25" gives 0.2 + 0.05 = 0.25. A point
  // with no digit after it fails.
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    double scale = 0.1;
    size_t n = 0;
    for (; n < text.size() && IsDigit(text[n]); ++n) {
      parts.fraction += (text[n] - '0') * scale;
      scale /= 10;
    }
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  time = parts;
  rest = text;
  return true;
}

int64_t UnwrappedDayNumber(const DateParts& date) {
  const int64_t d = date.day;
  const int64_t m = date.month;
  const int64_t y = date.year;
  // Integer division truncates toward zero, so t is -1 for months 1 and 2 and 0 for months 3 to
  // 12.
  const int64_t t = (m - 9) / 7;
  const int64_t raw = (275 * m) / 9 - (7 * (y + 1 + t)) / 4 + 367 * y + d + 1323;
  // The formula's value for 1970-01-01 is 11 * 65536 + 1; the 16-bit day number is
  // that value modulo 65536.
  return raw - 11 * 65536;
}

int64_t TimestampDayCount(const DateParts& date) {
  // Days from the civil date to 1970-01-01 (proleptic Gregorian), then moved to the
  // 1899-12-30 origin of timestamps.
  int64_t y = date.year;
  const int64_t m = date.month;
  // The year is counted from March, so a leap day falls at its end. The era division floors for
  // negative years, and one era is 146097 days of 400 years.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months are reindexed from March: March 1 gives (0 + 2) / 5 = 0, and February 1 gives (153 * 11
  // + 2) / 5 = 337.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

double DayNumberToTimestamp(int64_t day_number) {
  // Day number 1 becomes 25569.0.
  return day_number == 0 ? 0.0 : static_cast<double>(day_number) + kTimestampOfDayZero;
}

int64_t TimestampToDayNumber(double days) {
  // The floor drops the time of day: 25569.75 gives 25569 - 25568 = 1.
  return TruncateToInt64(std::floor(days) - kTimestampOfDayZero);
}

}  // namespace vl40::odbc
