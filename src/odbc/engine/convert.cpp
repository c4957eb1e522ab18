// Statement parameters and the conversion into stored types (see convert.h).
//
// SQLBindParameter only records where the application's value lives; every execution
// reads the value again (and, unless BindParamEarly is on, its length too) and converts
// it into the type of the marker's position. Constants written in the statement go
// through the same conversion from their text. A caller's buffer is never read past
// its length, its buffer length or its terminator, and never beyond the bytes that 255
// characters take. Text parameters reach the stored types in the company's code page
// (text_encoding.h), as the statement's own literals do.
#include "odbc/engine/convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/engine/evaluate.h"
#include "odbc/engine/stored_value.h"
#include "odbc/text_encoding.h"
#include "odbc/trace.h"

namespace vl40::odbc {

namespace {

// How a C type's bytes are read.
enum class Source {
  kText,
  kWideText,
  kInt8,
  kUInt8,
  kInt16,
  kUInt16,
  kInt32,
  kUInt32,
  kInt64,
  kUInt64,
  kBit,
  kFloat,
  kDouble,
  kDate,
  kTime,
  kTimestamp,
  kOther,
};

Source SourceOf(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_CHAR:
      return Source::kText;
    case SQL_C_WCHAR:
      return Source::kWideText;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      return Source::kInt8;
    case SQL_C_UTINYINT:
      return Source::kUInt8;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      return Source::kInt16;
    case SQL_C_USHORT:
      return Source::kUInt16;
    case SQL_C_LONG:
    case SQL_C_SLONG:
      return Source::kInt32;
    case SQL_C_ULONG:
      return Source::kUInt32;
    case SQL_C_SBIGINT:
      return Source::kInt64;
    case SQL_C_UBIGINT:
      return Source::kUInt64;
    case SQL_C_BIT:
      return Source::kBit;
    case SQL_C_FLOAT:
      return Source::kFloat;
    case SQL_C_DOUBLE:
      return Source::kDouble;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
      return Source::kDate;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
      return Source::kTime;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
      return Source::kTimestamp;
    default:
      return Source::kOther;
  }
}

bool IsTextSource(Source s) {
  return s == Source::kText || s == Source::kWideText;
}
bool IsIntegerSource(Source s) {
  switch (s) {
    case Source::kInt8:
    case Source::kUInt8:
    case Source::kInt16:
    case Source::kUInt16:
    case Source::kInt32:
    case Source::kUInt32:
    case Source::kInt64:
    case Source::kUInt64:
      return true;
    default:
      return false;
  }
}

// The application's memory is native, not a file layout: read it with memcpy so that
// an unaligned buffer is no fault.
template <typename T>
T Load(const void* source) {
  T value{};
  std::memcpy(&value, source, sizeof value);
  return value;
}

// An integer source as a 64-bit number; unsigned 64-bit values beyond it saturate
// (they are out of every target's range anyway).
int64_t LoadInteger(Source s, const void* source) {
  switch (s) {
    case Source::kInt8:
      return Load<int8_t>(source);
    case Source::kUInt8:
      return Load<uint8_t>(source);
    case Source::kInt16:
      return Load<int16_t>(source);
    case Source::kUInt16:
      return Load<uint16_t>(source);
    case Source::kInt32:
      return Load<int32_t>(source);
    case Source::kUInt32:
      return Load<uint32_t>(source);
    case Source::kInt64:
      return Load<int64_t>(source);
    case Source::kUInt64: {
      const auto v = Load<uint64_t>(source);
      return v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                 ? std::numeric_limits<int64_t>::max()
                 : static_cast<int64_t>(v);
    }
    default:
      return 0;
  }
}

// Rounds to 7 decimal places: times 10^7, 0.51 added when not negative or 0.49
// subtracted when negative, the fraction dropped, divided back. Values too large to
// carry 7 decimals are left alone (scaling them would only overflow).
double RoundSevenPlaces(double value) {
  const double scaled = value * 1e7;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 4503599627370496.0) return value;
  const double adjusted = scaled >= 0 ? scaled + 0.51 : scaled - 0.49;
  return std::trunc(adjusted) / 1e7 + 0.0;  // + 0.0 turns -0 into 0
}

bool InsideStore(const QueryValue& value) {
  if (value.data == nullptr || value.store.empty()) return false;
  const auto begin = reinterpret_cast<uintptr_t>(value.store.data());
  const auto at = reinterpret_cast<uintptr_t>(value.data);
  return at >= begin && at < begin + value.store.size();
}

// The bytes a conversion may write: the value's own store (grown to `need`) when it
// has no bytes elsewhere, otherwise the bytes the execution pointed it at, which hold
// its stored size.
std::span<uint8_t> Destination(QueryValue& value, size_t need) {
  if (value.data == nullptr || InsideStore(value)) {
    if (value.store.size() < need) value.store.resize(need, 0);
    value.data = value.store.data();
    value.indicator = &value.store_indicator;
    return {value.store.data(), value.store.size()};
  }
  if (value.indicator == nullptr) value.indicator = &value.store_indicator;
  return {value.data, StoredValueSize(value)};
}

void SetIndicator(QueryValue& value, int32_t indicator) {
  if (value.indicator == nullptr) value.indicator = &value.store_indicator;
  *value.indicator = indicator;
}

int SetNull(QueryValue& value) {
  Destination(value, std::max<size_t>(StoredValueSize(value), 1));
  SetIndicator(value, SQL_NULL_DATA);
  return 0;
}

int Failed(CStatement& stmt, uint16_t code) {
  stmt.SetError(code);
  return -1;
}

int StoreWhole(CStatement& stmt, QueryValue& value, int64_t number) {
  const size_t size = FixedStoredSize(value.sql_type);
  const std::span<uint8_t> out = Destination(value, size);
  if (!EncodeStoredInteger(value.sql_type, number, out)) return Failed(stmt, kErrNonNumeric);
  SetIndicator(value, static_cast<int32_t>(size));
  return 0;
}

int StoreNumber(CStatement& stmt, QueryValue& value, double number) {
  const size_t size = FixedStoredSize(value.sql_type);
  const std::span<uint8_t> out = Destination(value, size);
  if (!EncodeStoredNumber(value.sql_type, number, out)) return Failed(stmt, kErrNonNumeric);
  SetIndicator(value, static_cast<int32_t>(size));
  return 0;
}

int StoreText(QueryValue& value, std::string_view text) {
  const std::span<uint8_t> out = Destination(value, std::max(text.size() + 1, kTextValueStore));
  if (out.empty()) return SetNull(value);
  text = text.substr(0, out.size() - 1);
  std::memcpy(out.data(), text.data(), text.size());
  out[text.size()] = 0;
  SetIndicator(value, static_cast<int32_t>(text.size()));
  return 0;
}

// The range an integer target holds.
bool IntegerRange(int16_t sql_type, int64_t& low, int64_t& high) {
  switch (sql_type) {
    case SQL_INTEGER:
      low = std::numeric_limits<int32_t>::min();
      high = std::numeric_limits<int32_t>::max();
      return true;
    case SQL_SMALLINT:
      low = std::numeric_limits<int16_t>::min();
      high = std::numeric_limits<int16_t>::max();
      return true;
    case SQL_TINYINT:
      low = std::numeric_limits<int8_t>::min();
      high = std::numeric_limits<int8_t>::max();
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Text sources

// The text of a character source: `length` bytes or up to the terminator (SQL_NTS),
// never more than `readable` bytes (0: not known); it also ends at a NUL inside the
// length. The result is stored text of at most 255 characters. Wide text (UTF-16, as
// the driver manager passes it through for Unicode applications) is converted to the
// company's code page. So is narrow text from an application (`from_client`) when the
// connection speaks UTF-8 and the text is valid UTF-8; up to four bytes per character
// are read for it. Constants come from the statement text, already converted. False
// for a length that is neither SQL_NTS nor 0 or more.
bool TakeText(Source s, const void* source, SQLLEN length, SQLLEN readable, std::string& text,
              TextCharset charset, bool from_client) {
  if (length < 0 && length != SQL_NTS) return false;
  const bool utf8 = from_client && charset == TextCharset::kUtf8;
  // Bytes that can hold 255 characters: UTF-8 needs up to 4 per character, UTF-16 up
  // to 4 (a surrogate pair).
  size_t limit = kMaxValueText;
  if (s == Source::kWideText || utf8) limit *= 4;
  const size_t most = limit;
  if (length >= 0) limit = std::min(limit, static_cast<size_t>(length));
  if (readable > 0) limit = std::min(limit, static_cast<size_t>(readable));
  const auto* bytes = static_cast<const char*>(source);
  text.clear();
  if (s == Source::kText) {
    const std::string_view raw(bytes, strnlen(bytes, limit));
    text = utf8 ? ClientToStored(raw, charset, raw.size() == most) : std::string(raw);
  } else {
    std::vector<uint16_t> units;
    units.reserve(limit / 2);
    for (size_t i = 0; i < limit / 2; ++i) {
      const auto unit = Load<uint16_t>(bytes + 2 * i);
      if (unit == 0) break;
      units.push_back(unit);
    }
    text = Utf16ToStored(units.data(), units.size());
  }
  if (text.size() > kMaxValueText) text.resize(kMaxValueText);
  return true;
}

void TrimBlanks(std::string_view& text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
}

// "yyyy-mm-dd" with an optional escape prefix, optionally followed by a blank and a
// time; `time` is set when one follows. False when the text does not parse.
bool ParseDateTimeText(std::string_view text, DateParts& date, TimeParts& time, bool& has_time) {
  std::string_view rest;
  has_time = false;
  if (!ParseDateText(SkipEscapePrefix(text), date, rest)) return false;
  if (OnlyEscapeClosers(rest)) return true;
  if (rest[0] != ' ' || !ParseTimeText(rest.substr(1), time, rest) || !OnlyEscapeClosers(rest)) {
    return false;
  }
  has_time = true;
  return true;
}

bool ParseTimeOnly(std::string_view text, TimeParts& time) {
  std::string_view rest;
  if (ParseTimeText(SkipEscapePrefix(text), time, rest)) return OnlyEscapeClosers(rest);
  DateParts date;
  bool has_time = false;
  return ParseDateTimeText(text, date, time, has_time) && has_time;
}

double TimeFraction(const TimeParts& time) {
  return (time.hours * 3600 + time.minutes * 60 + time.seconds + time.fraction) / kSecondsPerDay;
}

// The day number of a date for a DATE target: before 1970 it is 1970-01-01; after
// 2149-06-04 the 16-bit number would wrap to an early date, so the date is refused.
bool DayNumberOf(const DateParts& date, uint16_t& number) {
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return false;
  if (date.year < 1970) {
    number = 1;
    return true;
  }
  const int64_t n = UnwrappedDayNumber(date);
  if (n < 1 || n > kLastDayNumber) return false;
  number = static_cast<uint16_t>(n);
  return true;
}

bool ValidTime(const TimeParts& time) {
  return time.hours >= 0 && time.hours <= 23 && time.minutes >= 0 && time.minutes <= 59 &&
         time.seconds >= 0 && time.seconds <= 59;
}

int ConvertText(CStatement& stmt, QueryValue& value, std::string_view text) {
  const int16_t target = value.sql_type;
  if (IsTextType(target)) {
    // A column length, when set and smaller, cuts further.
    if (value.length > 0 && static_cast<size_t>(value.length) < text.size()) {
      text = text.substr(0, static_cast<size_t>(value.length));
    }
    TrimBlanks(text);
    return StoreText(value, text);
  }
  TrimBlanks(text);
  int64_t low = 0;
  int64_t high = 0;
  if (IntegerRange(target, low, high)) {
    // Only digits make a number; any other text is NULL, so that the comparison
    // follows the NULL rules instead of failing.
    int64_t number = 0;
    if (!ParseDigitText(text, number)) return SetNull(value);
    // Digits beyond the target's range would wrap to another number.
    if (number > high) return Failed(stmt, kErrTruncateNumeric);
    return StoreWhole(stmt, value, number);
  }
  switch (target) {
    case SQL_FLOAT:
    case SQL_REAL:
      return StoreNumber(stmt, value, ParseLeadingNumber(text));
    case SQL_DOUBLE:
      return StoreNumber(stmt, value, RoundSevenPlaces(ParseLeadingNumber(text)));
    case SQL_DATE: {
      DateParts date;
      TimeParts time;
      bool has_time = false;
      uint16_t number = 0;
      if (!ParseDateTimeText(text, date, time, has_time) || !DayNumberOf(date, number)) {
        return Failed(stmt, kErrDateFormat);
      }
      return StoreWhole(stmt, value, number);
    }
    case SQL_TIMESTAMP: {
      DateParts date;
      TimeParts time;
      bool has_time = false;
      if (!ParseDateTimeText(text, date, time, has_time)) return Failed(stmt, kErrNonNumeric);
      double days = static_cast<double>(TimestampDayCount(date));
      if (has_time) days += TimeFraction(time);
      return StoreNumber(stmt, value, days);
    }
    case SQL_TIME: {
      TimeParts time;
      if (!ParseTimeOnly(text, time)) return Failed(stmt, kErrTimeFormat);
      return StoreWhole(stmt, value, time.hours * 3600 + time.minutes * 60 + time.seconds);
    }
    default:
      return Failed(stmt, kErrNonNumeric);
  }
}

// ---------------------------------------------------------------------------
// Number sources

int ConvertWhole(CStatement& stmt, QueryValue& value, Source s, int64_t number) {
  const int16_t target = value.sql_type;
  int64_t low = 0;
  int64_t high = 0;
  if (IntegerRange(target, low, high)) {
    if (s == Source::kBit) return StoreWhole(stmt, value, number != 0 ? 1 : 0);
    if (number < low || number > high) return Failed(stmt, kErrTruncateNumeric);
    return StoreWhole(stmt, value, number);
  }
  if (s == Source::kBit) return Failed(stmt, kErrNonNumeric);
  switch (target) {
    case SQL_FLOAT:
    case SQL_REAL:
      return StoreNumber(stmt, value, static_cast<double>(number));
    case SQL_DOUBLE:
      return StoreNumber(stmt, value, RoundSevenPlaces(static_cast<double>(number)));
    default:
      return Failed(stmt, kErrNonNumeric);
  }
}

int ConvertFloating(CStatement& stmt, QueryValue& value, Source s, double number) {
  const int16_t target = value.sql_type;
  int64_t low = 0;
  int64_t high = 0;
  if (IntegerRange(target, low, high)) {
    // NaN fails the range test as well.
    if (!(number >= static_cast<double>(low) && number <= static_cast<double>(high))) {
      return Failed(stmt, kErrTruncateNumeric);
    }
    return StoreWhole(stmt, value, static_cast<int64_t>(number));
  }
  switch (target) {
    case SQL_FLOAT:
    case SQL_REAL:
      // A double does not go into a float.
      if (s == Source::kDouble) return Failed(stmt, kErrNonNumeric);
      return StoreNumber(stmt, value, number);
    case SQL_DOUBLE:
      return StoreNumber(stmt, value, RoundSevenPlaces(number));
    default:
      return Failed(stmt, kErrNonNumeric);
  }
}

// ---------------------------------------------------------------------------
// Date and time structures

int ConvertDateTime(CStatement& stmt, QueryValue& value, Source s, const void* source) {
  DateParts date;
  TimeParts time;
  bool has_date = false;
  bool has_time = false;
  double fraction = 0;
  if (s == Source::kDate) {
    const auto d = Load<SQL_DATE_STRUCT>(source);
    date = {d.year, d.month, d.day};
    has_date = true;
  } else if (s == Source::kTime) {
    const auto t = Load<SQL_TIME_STRUCT>(source);
    time = {t.hour, t.minute, t.second, 0};
    has_time = true;
  } else {
    const auto ts = Load<SQL_TIMESTAMP_STRUCT>(source);
    date = {ts.year, ts.month, ts.day};
    time = {ts.hour, ts.minute, ts.second, 0};
    fraction = ts.fraction < 1000000000u ? ts.fraction / 1e9 : 0;
    has_date = has_time = true;
  }
  const bool date_ok = date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31;
  switch (value.sql_type) {
    case SQL_DATE: {
      uint16_t number = 0;
      if (!has_date) return Failed(stmt, kErrNonNumeric);
      if (!DayNumberOf(date, number)) return Failed(stmt, kErrDateFormat);
      return StoreWhole(stmt, value, number);
    }
    case SQL_TIMESTAMP: {
      if ((has_date && !date_ok) || (has_time && !ValidTime(time))) {
        return Failed(stmt, kErrNonNumeric);
      }
      double days = has_date ? static_cast<double>(TimestampDayCount(date)) : 0;
      if (has_time) {
        time.fraction = fraction;
        days += TimeFraction(time);
      }
      return StoreNumber(stmt, value, days);
    }
    case SQL_TIME:
      if (!has_time) return Failed(stmt, kErrNonNumeric);
      if (!ValidTime(time)) return Failed(stmt, kErrTimeFormat);
      return StoreWhole(stmt, value, time.hours * 3600 + time.minutes * 60 + time.seconds);
    default:
      return Failed(stmt, kErrNonNumeric);
  }
}

// `from_client`: the value is an application's (a parameter), not a constant of the
// statement text.
int Convert(CStatement& stmt, QueryValue& value, SQLSMALLINT c_type, const void* source,
            SQLLEN length, SQLLEN readable, bool from_client) {
  try {
    if (length == SQL_NULL_DATA) return SetNull(value);
    if (source == nullptr) return Failed(stmt, kErrNullPointer);
    if (c_type == SQL_C_DEFAULT) c_type = DefaultCType(value.sql_type);
    const Source s = SourceOf(c_type);
    if (IsTextSource(s)) {
      std::string text;
      const TextCharset charset =
          stmt.connection != nullptr ? stmt.connection->charset : TextCharset::kUtf8;
      if (!TakeText(s, source, length, readable, text, charset, from_client)) {
        return Failed(stmt, kErrStringLength);
      }
      return ConvertText(stmt, value, text);
    }
    if (IsTextType(value.sql_type)) return Failed(stmt, kErrNonNumeric);
    if (IsIntegerSource(s)) return ConvertWhole(stmt, value, s, LoadInteger(s, source));
    if (s == Source::kBit) return ConvertWhole(stmt, value, s, Load<uint8_t>(source));
    if (s == Source::kFloat) return ConvertFloating(stmt, value, s, Load<float>(source));
    if (s == Source::kDouble) return ConvertFloating(stmt, value, s, Load<double>(source));
    if (s == Source::kDate || s == Source::kTime || s == Source::kTimestamp) {
      return ConvertDateTime(stmt, value, s, source);
    }
    return Failed(stmt, kErrNonNumeric);
  } catch (const std::bad_alloc&) {
    return Failed(stmt, kErrOutOfMemory);
  }
}

// ---------------------------------------------------------------------------
// Parameters

bool BindEarly(const CStatement& stmt) {
  return stmt.connection != nullptr && stmt.connection->bind_params_early;
}

std::string_view CTypeName(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_CHAR:
      return " SQL_C_CHAR ";
    case SQL_C_LONG:
      return " SQL_C_LONG ";
    case SQL_C_SHORT:
      return " SQL_C_SHORT ";
    case SQL_C_FLOAT:
      return " SQL_C_FLOAT ";
    case SQL_C_DOUBLE:
      return " SQL_C_DOUBLE ";
    case SQL_C_DATE:
      return " SQL_C_DATE ";
    case SQL_C_TIME:
      return " SQL_C_TIME ";
    case SQL_C_TIMESTAMP:
      return " SQL_C_TIMESTAMP ";
    case SQL_C_DEFAULT:
      return " SQL_C_DEFAULT ";
    case SQL_C_BIT:
      return " SQL_C_BIT ";
    case SQL_C_TINYINT:
      return " SQL_C_TINYINT ";
    default:
      return {};
  }
}

std::string_view SqlTypeName(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_NUMERIC:
      return " SQL_NUMERIC ";
    case SQL_DECIMAL:
      return " SQL_DECIMAL ";
    case SQL_INTEGER:
      return " SQL_INTEGER ";
    case SQL_FLOAT:
      return " SQL_FLOAT ";
    case SQL_DOUBLE:
      return " SQL_DOUBLE ";
    case SQL_DATE:
      return " SQL_DATE ";
    case SQL_TIME:
      return " SQL_TIME ";
    case SQL_TIMESTAMP:
      return " SQL_TIMESTAMP ";
    case SQL_VARCHAR:
      return " SQL_VARCHAR ";
    case SQL_BIT:
      return " SQL_BIT ";
    case SQL_TINYINT:
      return " SQL_TINYINT ";
    case SQL_BIGINT:
      return " SQL_BIGINT ";
    case SQL_LONGVARBINARY:
      return " SQL_LONGBINARY ";
    case SQL_BINARY:
      return " SQL_BINARY ";
    case SQL_LONGVARCHAR:
      return " SQL_LONGVARCHAR ";
    default:
      return {};
  }
}

// Names the trace has no word for are written as their codes.
void TraceTypeName(std::string_view name, int code) {
  if (name.empty()) {
    Trace().Format(" %d ", code);
  } else {
    Trace().Text(name);
  }
}

// The trace of SQLBindParameter, with the value as it stands at binding.
void TraceBinding(const BoundParameter& p) {
  DriverTrace& trace = Trace();
  trace.Format("\r\n{SQLBindParam, wParam=%04x, cType=", static_cast<unsigned>(p.number));
  TraceTypeName(CTypeName(p.c_type), p.c_type);
  trace.Text(", SQLType=");
  TraceTypeName(SqlTypeName(p.sql_type), p.sql_type);
  const SQLSMALLINT c_type = p.c_type == SQL_C_DEFAULT ? DefaultCType(p.sql_type) : p.c_type;
  const Source s = SourceOf(c_type);
  SQLLEN length = p.length_indicator != nullptr ? *p.length_indicator : p.length;
  if (p.length_indicator == nullptr && length == 0) length = SQL_NTS;
  const bool null = p.value == nullptr || length == SQL_NULL_DATA;
  if (IsTextSource(s)) {
    trace.Format(", length=%d, ", static_cast<int>(p.length));
    if (null) {
      trace.Text("NULL data");
    } else {
      std::string text;
      const SQLLEN shown = length >= 0 ? std::min<SQLLEN>(length, 30) : 30;
      // The application's own bytes (wide text in the company's code page).
      if (TakeText(s, p.value, s == Source::kWideText ? shown * 2 : shown, p.buffer_length, text,
                   TextCharset::kRaw, false)) {
        trace.Text(std::string_view(text).substr(0, 30));
      }
    }
  } else if (null) {
    trace.Text(" NULL data");
  } else if (IsIntegerSource(s) || s == Source::kBit) {
    const int64_t number = s == Source::kBit ? Load<uint8_t>(p.value) : LoadInteger(s, p.value);
    trace.Format(" %ld", static_cast<long>(number));
  } else if (s == Source::kFloat) {
    trace.Text(" ");
    trace.Double(Load<float>(p.value));
  } else if (s == Source::kDouble) {
    trace.Text(" ");
    trace.Double(Load<double>(p.value));
  } else if (s == Source::kDate) {
    const auto d = Load<SQL_DATE_STRUCT>(p.value);
    trace.Format(" %04ld-%02ld-%02ld", static_cast<long>(d.year), static_cast<long>(d.month),
                 static_cast<long>(d.day));
  } else if (s == Source::kTimestamp) {
    const auto ts = Load<SQL_TIMESTAMP_STRUCT>(p.value);
    trace.Format(" %04ld-%02ld-%02ld", static_cast<long>(ts.year), static_cast<long>(ts.month),
                 static_cast<long>(ts.day));
  }
  trace.Text("}");
}

// A length value read from the application: clamped so that a huge column size cannot
// turn into a negative length (SQL_NULL_DATA and the like).
SQLLEN LengthFromColumnSize(SQLULEN column_size) {
  constexpr auto kMost = static_cast<SQLULEN>(std::numeric_limits<int32_t>::max());
  return static_cast<SQLLEN>(std::min(column_size, kMost));
}

// Gives a text marker compared with a text column the column's length, so that a
// longer parameter is cut to it (not for LIKE: a pattern may be longer than the text
// it matches).
void TakeColumnLength(const CStatement& stmt, QueryValue& marker, const QueryValue& partner,
                      int16_t op) {
  if (marker.kind != VAL_PARAM || !IsTextType(marker.sql_type)) return;
  if (op == OP_LIKE || op == OP_NOT_LIKE) return;
  if (partner.kind != VAL_FIELD && partner.kind != VAL_COLAGG) return;
  const QueryValue& column = CanonicalValue(stmt, partner);
  if (!IsTextType(column.sql_type) || column.length <= 0) return;
  if (marker.length <= 0 || marker.length > column.length) marker.length = column.length;
}

bool ConvertValue(CStatement& stmt, QueryValue& value) {
  if (value.kind == VAL_FIXED) return ConvertConstant(stmt, value);
  if (value.kind == VAL_PARAM) return BindParameterValue(stmt, value);
  return true;
}

}  // namespace

SQLRETURN NumParams(CStatement& stmt, SQLSMALLINT* count) {
  if (Trace().On(TraceFlag::kBindParam)) {
    Trace().Format("\r\n{SQLNumParams %04x }", static_cast<unsigned>(stmt.query.parameter_count));
  }
  if (count == nullptr) {
    stmt.SetError(kErrNullPointer);
    return SQL_ERROR;
  }
  *count = static_cast<SQLSMALLINT>(stmt.query.parameter_count);
  return SQL_SUCCESS;
}

SQLRETURN BindParameter(CStatement& stmt, SQLUSMALLINT number, SQLSMALLINT param_type,
                        SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN column_size,
                        SQLSMALLINT scale, SQLPOINTER value, SQLLEN buffer_length,
                        SQLLEN* length_indicator) {
  BoundParameter entry;
  entry.number = number;
  entry.param_type = param_type;
  entry.c_type = Odbc2DateTimeCode(c_type);
  entry.sql_type = Odbc2DateTimeCode(sql_type);
  entry.column_size = column_size;
  entry.scale = scale;
  entry.value = value;
  entry.buffer_length = buffer_length;
  entry.length_indicator = length_indicator;
  entry.length = BindEarly(stmt) && length_indicator != nullptr ? *length_indicator
                                                                : LengthFromColumnSize(column_size);
  if (Trace().On(TraceFlag::kBindParam)) TraceBinding(entry);

  if (number == 0) {
    stmt.SetError(kErrBadParameterNumber);
    return SQL_ERROR;
  }
  // A null data address is allowed with a length/indicator address: applications pass
  // NULL values that way (with SQL_NULL_DATA in the indicator).
  if (value == nullptr && length_indicator == nullptr) {
    stmt.SetError(kErrNullPointer);
    return SQL_ERROR;
  }
  if (buffer_length < 0 && buffer_length != -1) {
    stmt.SetError(kErrStringLength);
    return SQL_ERROR;
  }
  try {
    if (stmt.parameters.size() < number) stmt.parameters.resize(number);
  } catch (const std::bad_alloc&) {
    stmt.SetError(kErrOutOfMemory);
    return SQL_ERROR;
  }
  stmt.parameters[number - 1u] = entry;
  return SQL_SUCCESS;
}

int ConvertToStoredType(CStatement& stmt, QueryValue& value, SQLSMALLINT c_type, const void* source,
                        SQLLEN length) {
  return Convert(stmt, value, c_type, source, length, 0, false);
}

bool BindParameterValue(CStatement& stmt, QueryValue& value) {
  if (value.kind != VAL_PARAM || value.index < 0 ||
      static_cast<size_t>(value.index) >= stmt.parameters.size() ||
      stmt.parameters[static_cast<size_t>(value.index)].number == 0) {
    stmt.SetError(kErrFewerParameters);
    return false;
  }
  const BoundParameter& p = stmt.parameters[static_cast<size_t>(value.index)];
  const SQLSMALLINT c_type = p.c_type == SQL_C_DEFAULT ? DefaultCType(p.sql_type) : p.c_type;
  SQLLEN length = p.length;
  if (!BindEarly(stmt) && p.length_indicator != nullptr) length = *p.length_indicator;
  if (length == SQL_NULL_DATA) return SetNull(value) == 0;
  if (p.value == nullptr) {
    stmt.SetError(kErrFewerParameters);
    return false;
  }
  // Without a length address text is NUL-terminated; the column size, when given,
  // still limits it.
  if (p.length_indicator == nullptr && length == 0 && IsTextSource(SourceOf(c_type))) {
    length = SQL_NTS;
  }
  return Convert(stmt, value, c_type, p.value, length, p.buffer_length > 0 ? p.buffer_length : 0,
                 true) == 0;
}

bool ConvertConstant(CStatement& stmt, QueryValue& value) {
  return ConvertToStoredType(stmt, value, SQL_C_CHAR, value.text.c_str(), SQL_NTS) == 0;
}

bool ConvertStatementValues(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  for (Expression& expr : q.expressions) {
    TakeColumnLength(stmt, expr.left, expr.right, expr.op);
    TakeColumnLength(stmt, expr.right, expr.left, expr.op);
    if (!ConvertValue(stmt, expr.left) || !ConvertValue(stmt, expr.right)) return false;
  }
  for (InClause& in : q.in_lists) {
    if (!ConvertValue(stmt, in.tested)) return false;
    for (QueryValue& element : in.elements) {
      TakeColumnLength(stmt, element, in.tested, OP_EQ);
      if (!ConvertValue(stmt, element)) return false;
    }
  }
  for (QueryValue& value : q.row_values) {
    if (!ConvertValue(stmt, value)) return false;
  }
  for (QueryValue& value : q.result_columns) {
    if (!ConvertValue(stmt, value)) return false;
  }
  return ConvertValue(stmt, q.where) && ConvertValue(stmt, q.having);
}

SQLSMALLINT Odbc2DateTimeCode(SQLSMALLINT code) {
  switch (code) {
    case SQL_TYPE_DATE:
      return SQL_DATE;
    case SQL_TYPE_TIME:
      return SQL_TIME;
    case SQL_TYPE_TIMESTAMP:
      return SQL_TIMESTAMP;
    default:
      return code;
  }
}

SQLSMALLINT DefaultCType(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_INTEGER:
      return SQL_C_LONG;
    case SQL_SMALLINT:
      return SQL_C_SHORT;
    case SQL_FLOAT:
      return SQL_C_FLOAT;
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_DATE:
    case SQL_TYPE_DATE:
      return SQL_C_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME:
      return SQL_C_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      return SQL_C_TIMESTAMP;
    case SQL_TINYINT:
      return SQL_C_TINYINT;
    default:
      return SQL_C_CHAR;
  }
}

}  // namespace vl40::odbc
