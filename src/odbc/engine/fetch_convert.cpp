// ConvertToCType. Numbers keep their sign whatever their stored width: a SMALLINT or
// TINYINT of -1 reads as -1 in every wider integer type (clients read every small
// integer, catalog DATA_TYPE columns included, as a 32-bit integer). Text goes out as
// UTF-8 or as the stored bytes (the connection's Charset), or as UTF-16 for
// SQL_C_WCHAR; pieces of a long text never split a character.
#include "odbc/engine/fetch_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "develop/bytes.h"
#include "develop/dates.h"
#include "odbc/engine/convert.h"
#include "odbc/engine/stored_value.h"
#include "odbc/errors.h"
#include "odbc/text_encoding.h"

namespace vl40::odbc {

namespace {

using develop::DecodeDouble;
using develop::DecodeI32;
using develop::DecodeU16;
using develop::DecodeU32;

enum class Source { kInteger, kFloating, kDate, kTime, kTimestamp, kText, kOther };

Source SourceOf(int16_t sql_type) {
  switch (sql_type) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
      return Source::kInteger;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      return Source::kFloating;
    case SQL_DATE:
      return Source::kDate;
    case SQL_TIME:
      return Source::kTime;
    case SQL_TIMESTAMP:
      return Source::kTimestamp;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      return Source::kText;
    default:
      return Source::kOther;
  }
}

// Bytes an integer source occupies.
int IntegerWidth(int16_t sql_type) {
  switch (sql_type) {
    case SQL_INTEGER:
      return 4;
    case SQL_SMALLINT:
      return 2;
    default:
      return 1;  // TINYINT, BIT
  }
}

int64_t IntegerValue(const StoredValue& v) {
  switch (IntegerWidth(v.sql_type)) {
    case 4:
      return DecodeI32(v.data);
    case 2:
      return static_cast<int16_t>(DecodeU16(v.data));
    default:
      return v.sql_type == SQL_BIT ? v.data[0] : static_cast<int8_t>(v.data[0]);
  }
}

double FloatingValue(const StoredValue& v) {
  if (v.sql_type == SQL_DOUBLE) return DecodeDouble(v.data);
  float f;
  const uint32_t bits = DecodeU32(v.data);
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

double NumberValue(const StoredValue& v) {
  return SourceOf(v.sql_type) == Source::kInteger ? static_cast<double>(IntegerValue(v))
                                                  : FloatingValue(v);
}

bool IsNull(const StoredValue& v) {
  if (v.indicator == SQL_NULL_DATA || v.data == nullptr) return true;
  if (v.sql_type == SQL_DATE) return DecodeU16(v.data) == 0;
  if (v.sql_type == SQL_TIMESTAMP) {
    bool all_ff = true;
    for (int i = 0; i < 8; ++i) all_ff = all_ff && v.data[i] == 0xFF;
    return all_ff || DecodeDouble(v.data) == 0.0;
  }
  return false;
}

struct Parts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

Parts DatePartsOf(const StoredValue& v) {
  develop::DateComponents c;
  develop::DateNumberToComponents(DecodeU16(v.data), &c);
  return Parts{c.year + 1900, c.month, c.day, 0, 0, 0};
}

Parts TimePartsOf(const StoredValue& v) {
  const int32_t seconds = DecodeI32(v.data);
  return Parts{0, 0, 0, seconds / 3600, (seconds / 60) % 60, seconds % 60};
}

Parts TimestampPartsOf(const StoredValue& v) {
  const double serial = DecodeDouble(v.data);
  const double whole = std::floor(serial);
  Parts p;
  DaySerialToDate(static_cast<int64_t>(whole), &p.year, &p.month, &p.day);
  int64_t seconds = std::llround((serial - whole) * 86400.0);
  if (seconds >= 86400) seconds = 86399;
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>((seconds / 60) % 60);
  p.second = static_cast<int>(seconds % 60);
  return p;
}

// Size of the C type, the out length set before converting.
SQLLEN CTypeSize(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_DOUBLE:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
      return 8;
    case SQL_C_DATE:
    case SQL_C_TIME:
      return 6;
    case SQL_C_TIMESTAMP:
      return 16;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
      return 1;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
      return 4;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
      return 2;
    default:
      return 0;
  }
}

ConvertOutcome Fail(uint16_t error) {
  return {SQL_ERROR, error};
}

template <typename T>
void Put(SQLPOINTER target, T value) {
  if (target != nullptr) std::memcpy(target, &value, sizeof value);
}

// Room for the text form of a number, a date or a time.
using NumberText = std::array<char, 64>;

// The text of a formatted number of `n` characters (snprintf's return) in `buffer`.
std::string_view Formatted(const NumberText& buffer, int n) {
  return std::string_view(buffer.data(),
                          n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), buffer.size() - 1));
}

// The value as text, the way SQL_C_CHAR shows it: numbers, dates and times in ASCII,
// formatted into `buffer`; text as stored (in the company's code page), without a copy.
std::string_view TextOf(const StoredValue& v, NumberText& buffer, bool* ok) {
  *ok = true;
  char* b = buffer.data();
  const size_t size = buffer.size();
  switch (SourceOf(v.sql_type)) {
    case Source::kInteger:
      return Formatted(buffer,
                       std::snprintf(b, size, "%lld", static_cast<long long>(IntegerValue(v))));
    case Source::kFloating: {
      // A value that shows as zero is zero: a sum of amounts that cancel out leaves a
      // residue of either sign far below a penny, which would read "-0.00".
      double d = FloatingValue(v);
      if (d > -0.005 && d < 0.005) d = 0.0;
      return Formatted(buffer, std::snprintf(b, size, "%.2f", d));
    }
    case Source::kDate: {
      const Parts p = DatePartsOf(v);
      return Formatted(buffer, std::snprintf(b, size, "%04d-%02d-%02d", p.year, p.month, p.day));
    }
    case Source::kTime: {
      const Parts p = TimePartsOf(v);
      return Formatted(buffer,
                       std::snprintf(b, size, "%02d:%02d:%02d", p.hour, p.minute, p.second));
    }
    case Source::kTimestamp: {
      const Parts p = TimestampPartsOf(v);
      return Formatted(buffer, std::snprintf(b, size, "%04d-%02d-%02d %02d:%02d:%02d", p.year,
                                             p.month, p.day, p.hour, p.minute, p.second));
    }
    case Source::kText: {
      const char* text = reinterpret_cast<const char*>(v.data);
      std::string_view s(text, std::strlen(text));
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      return s;
    }
    case Source::kOther:
      break;
  }
  *ok = false;
  return {};
}

// Hands out `text` (bytes of the delivered form, `unit` bytes per code unit) from the
// read offset on, in pieces when the buffer is too small: each call copies what fits,
// terminated with one zero unit, and reports as out length the bytes left from the
// offset. `boundary` gives the last place at or before a position where the text may
// be cut without splitting a character.
template <typename Boundary>
ConvertOutcome HandOut(std::string_view text, size_t unit, SQLPOINTER target, SQLLEN buffer_length,
                       SQLLEN* out_length, ReadState* state, Boundary boundary) {
  const size_t from = state != nullptr ? std::min(state->offset, text.size()) : 0;
  const size_t remaining = text.size() - from;
  if (out_length != nullptr) *out_length = static_cast<SQLLEN>(remaining);
  if (buffer_length < static_cast<SQLLEN>(unit) || target == nullptr) {
    // Nothing copied: the caller asked for the length only.
    if (remaining == 0) return {};
    return {SQL_SUCCESS_WITH_INFO, kErrDataTruncated};
  }
  const size_t room = (static_cast<size_t>(buffer_length) / unit - 1) * unit;
  size_t n = std::min(room, remaining);
  if (n < remaining) n = boundary(from + n) - from;
  std::memcpy(target, text.data() + from, n);
  std::memset(static_cast<char*>(target) + n, 0, unit);
  if (state != nullptr) {
    state->offset = from + n;
    state->finished = n == remaining;
  }
  if (n < remaining) return {SQL_SUCCESS_WITH_INFO, kErrDataTruncated};
  return {};
}

// SQL_C_CHAR: UTF-8 never cut inside a character; raw bytes anywhere.
ConvertOutcome ToChar(const StoredValue& v, SQLPOINTER target, SQLLEN buffer_length,
                      SQLLEN* out_length, ReadState* state, TextCharset charset) {
  bool ok = false;
  NumberText buffer;
  const std::string_view text = TextOf(v, buffer, &ok);
  if (!ok) return Fail(kErrNonNumeric);
  if (charset == TextCharset::kUtf8 && !IsAscii(text)) {
    const std::string utf8 = StoredToUtf8(text);
    return HandOut(utf8, 1, target, buffer_length, out_length, state,
                   [&](size_t at) { return Utf8Boundary(utf8, at); });
  }
  return HandOut(text, 1, target, buffer_length, out_length, state, [](size_t at) { return at; });
}

// SQL_C_WCHAR: UTF-16 in the platform's order, the length in bytes. The company's
// code page lies within the first plane, so every character is one code unit.
ConvertOutcome ToWideChar(const StoredValue& v, SQLPOINTER target, SQLLEN buffer_length,
                          SQLLEN* out_length, ReadState* state) {
  bool ok = false;
  NumberText buffer;
  const std::string_view text = TextOf(v, buffer, &ok);
  if (!ok) return Fail(kErrNonNumeric);
  const std::u16string wide = StoredToUtf16(text);
  const std::string_view bytes(reinterpret_cast<const char*>(wide.data()),
                               wide.size() * sizeof(char16_t));
  return HandOut(bytes, sizeof(char16_t), target, buffer_length, out_length, state,
                 [](size_t at) { return at; });
}

}  // namespace

void DaySerialToDate(int64_t serial, int* year, int* month, int* day) {
  // Days since 1899-12-30 to days since 1970-01-01, then the civil calendar.
  int64_t z = serial - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

int64_t DateToDaySerial(int year, int month, int day) {
  return TimestampDayCount(DateParts{year, month, day});
}

namespace {

ConvertOutcome ConvertValue(const StoredValue& value, SQLSMALLINT c_type, SQLPOINTER target,
                            SQLLEN buffer_length, SQLLEN* out_length, ReadState* state,
                            TextCharset charset) {
  if (c_type == SQL_C_DEFAULT) c_type = DefaultCType(value.sql_type);
  if (out_length != nullptr) *out_length = CTypeSize(c_type);

  if (IsNull(value)) {
    if (out_length != nullptr) *out_length = SQL_NULL_DATA;
    if (c_type == SQL_C_CHAR && target != nullptr && buffer_length > 0) {
      static_cast<char*>(target)[0] = '\0';
    }
    if (c_type == SQL_C_WCHAR && target != nullptr &&
        buffer_length >= static_cast<SQLLEN>(sizeof(char16_t))) {
      std::memset(target, 0, sizeof(char16_t));
    }
    if (state != nullptr) state->finished = true;
    return {};
  }

  const Source source = SourceOf(value.sql_type);
  const bool numeric = source == Source::kInteger || source == Source::kFloating;

  switch (c_type) {
    case SQL_C_CHAR:
      return ToChar(value, target, buffer_length, out_length, state, charset);

    case SQL_C_WCHAR:
      return ToWideChar(value, target, buffer_length, out_length, state);

    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
      // Not an ODBC 2 type: clients of ODBC 3 bind it, and the driver manager passes it on.
      if (source == Source::kInteger) {
        Put(target, static_cast<int64_t>(IntegerValue(value)));
        return {};
      }
      if (source != Source::kFloating) return Fail(kErrNonNumeric);
      const double d = NumberValue(value);
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        return Fail(kErrTruncateNumeric);
      }
      Put(target, static_cast<int64_t>(std::trunc(d)));
      return {};
    }

    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
      if (!numeric) return Fail(kErrNonNumeric);
      const double d = NumberValue(value);
      if (c_type == SQL_C_FLOAT)
        Put(target, static_cast<float>(d));
      else
        Put(target, d);
      return {};
    }

    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG: {
      if (source == Source::kInteger) {
        Put(target, static_cast<int32_t>(IntegerValue(value)));
        return {};
      }
      if (source != Source::kFloating) return Fail(kErrNonNumeric);
      const double d = NumberValue(value);
      if (!(d >= -2147483648.0 && d <= 2147483647.0)) return Fail(kErrTruncateNumeric);
      Put(target, static_cast<int32_t>(std::trunc(d)));
      return {};
    }

    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT: {
      if (source == Source::kInteger) {
        const int64_t n = IntegerValue(value);
        if (IntegerWidth(value.sql_type) == 4 && (static_cast<uint32_t>(n) >> 16) != 0) {
          return Fail(kErrTruncateNumeric);
        }
        Put(target, static_cast<int16_t>(n));
        return {};
      }
      if (source != Source::kFloating) return Fail(kErrNonNumeric);
      const double d = NumberValue(value);
      if (!(d >= -32768.0 && d <= 32767.0)) return Fail(kErrTruncateNumeric);
      Put(target, static_cast<int16_t>(std::trunc(d)));
      return {};
    }

    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT: {
      if (source == Source::kInteger) {
        const int64_t n = IntegerValue(value);
        const int width = IntegerWidth(value.sql_type);
        if (width == 4 && (n < 0 || n > 255)) return Fail(kErrTruncateNumeric);
        if (width == 2 && static_cast<uint16_t>(n) >= 256) return Fail(kErrTruncateNumeric);
        Put(target, static_cast<int8_t>(n));
        return {};
      }
      if (source != Source::kFloating) return Fail(kErrNonNumeric);
      const double d = NumberValue(value);
      if (!(d >= -128.0 && d <= 127.0)) return Fail(kErrTruncateNumeric);
      Put(target, static_cast<int8_t>(std::lround(d)));
      return {};
    }

    case SQL_C_BIT:
      if (!numeric) return Fail(kErrNonNumeric);
      Put(target, static_cast<uint8_t>(NumberValue(value) != 0.0 ? 1 : 0));
      return {};

    case SQL_C_DATE: {
      Parts p;
      if (source == Source::kDate)
        p = DatePartsOf(value);
      else if (source == Source::kTimestamp)
        p = TimestampPartsOf(value);
      else
        return Fail(kErrCannotConvert);
      Put(target, DATE_STRUCT{static_cast<SQLSMALLINT>(p.year), static_cast<SQLUSMALLINT>(p.month),
                              static_cast<SQLUSMALLINT>(p.day)});
      return {};
    }

    case SQL_C_TIME: {
      Parts p;
      if (source == Source::kTime)
        p = TimePartsOf(value);
      else if (source == Source::kTimestamp)
        p = TimestampPartsOf(value);
      else
        return Fail(kErrCannotConvert);
      Put(target,
          TIME_STRUCT{static_cast<SQLUSMALLINT>(p.hour), static_cast<SQLUSMALLINT>(p.minute),
                      static_cast<SQLUSMALLINT>(p.second)});
      return {};
    }

    case SQL_C_TIMESTAMP: {
      Parts p;
      if (source == Source::kDate)
        p = DatePartsOf(value);
      else if (source == Source::kTime)
        p = TimePartsOf(value);
      else if (source == Source::kTimestamp)
        p = TimestampPartsOf(value);
      else
        return Fail(kErrCannotConvert);
      TIMESTAMP_STRUCT ts{};
      ts.year = static_cast<SQLSMALLINT>(p.year);
      ts.month = static_cast<SQLUSMALLINT>(p.month);
      ts.day = static_cast<SQLUSMALLINT>(p.day);
      ts.hour = static_cast<SQLUSMALLINT>(p.hour);
      ts.minute = static_cast<SQLUSMALLINT>(p.minute);
      ts.second = static_cast<SQLUSMALLINT>(p.second);
      ts.fraction = 0;
      Put(target, ts);
      return {};
    }

    default:
      return Fail(kErrNonNumeric);
  }
}

}  // namespace

ConvertOutcome ConvertToCType(const StoredValue& value, SQLSMALLINT c_type, SQLPOINTER target,
                              SQLLEN buffer_length, SQLLEN* out_length, ReadState* state,
                              TextCharset charset) {
  if (state != nullptr && state->finished) return {SQL_NO_DATA_FOUND, 0};
  const ConvertOutcome outcome =
      ConvertValue(value, c_type, target, buffer_length, out_length, state, charset);
  // A number, date or time is handed out whole by one call: the next call on the same
  // column has no more data, as for text read to its end.
  const SQLSMALLINT resolved = c_type == SQL_C_DEFAULT ? DefaultCType(value.sql_type) : c_type;
  if (state != nullptr && outcome.rc == SQL_SUCCESS && resolved != SQL_C_CHAR &&
      resolved != SQL_C_WCHAR && resolved != SQL_C_BINARY) {
    state->finished = true;
  }
  return outcome;
}

}  // namespace vl40::odbc
