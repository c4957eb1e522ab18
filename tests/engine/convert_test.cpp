// Statement parameters and the conversion into stored types: text, number and
// date/time sources into every target, the 16-bit date limit, SQLBindParameter's
// checks, BindParamEarly, unbound markers, NULL parameters, the bind trace and the
// conversion of every constant and marker of a statement.
#include "odbc/engine/convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/query_builder.h"
#include "develop/bytes.h"
#include "develop/dates.h"
#include "odbc/trace.h"
#include "platform/machine_root.h"
#include "support/temp_root.h"

namespace vl40::odbc {
namespace {

using test::QueryBuilder;

// Builds the components in day, month, year order and returns the 16-bit day number that
// develop::DateComponentsToNumber gives. The date expectations use it so they follow that
// numbering rather than hard-coding it.
uint16_t Day(int year, int month, int day) {
  const develop::DateComponents c{static_cast<int16_t>(day), static_cast<int16_t>(month),
                                  static_cast<int16_t>(year)};
  return develop::DateComponentsToNumber(&c);
}

// A target value of `type` (a marker slot with no bytes yet).
QueryValue Target(int16_t type, int32_t length = 0) {
  // A length of 0 means the target has no column length of its own. Tests that pass 10 or 300 let
  // the column length cut text, as in AtMost255CharactersAndTheColumnLength.
  QueryValue value;
  value.kind = VAL_FIXED;
  value.sql_type = type;
  value.length = length;
  return value;
}

// The `index` is a condition number for ConditionTrue. In FewerParametersBoundThanMarkers the test
// expects 0 and 1 to be the first and second comparisons added through the builder.
QueryValue Condition(int32_t index) {
  QueryValue value;
  value.kind = VAL_COND;
  value.index = index;
  return value;
}

// NULL is read only from the indicator, never from the data bytes. A value with no indicator
// address therefore counts as not NULL.
bool IsNull(const QueryValue& v) {
  return v.indicator != nullptr && *v.indicator == SQL_NULL_DATA;
}
// Decoding follows sql_type. TINYINT and SMALLINT are sign-extended, while DATE and TIME are read
// unsigned so that day numbers up to 65535 and seconds up to 86399 stay positive. Any other type
// is read as a signed 32-bit integer.
int64_t AsInt(const QueryValue& v) {
  switch (v.sql_type) {
    case SQL_TINYINT:
      return static_cast<int8_t>(v.data[0]);
    case SQL_SMALLINT:
      return static_cast<int16_t>(develop::DecodeU16(v.data));
    case SQL_DATE:
      return develop::DecodeU16(v.data);
    case SQL_TIME:
      return develop::DecodeU32(v.data);
    default:
      return develop::DecodeI32(v.data);
  }
}
// A SQL_FLOAT target holds the 4 bytes of a float, reinterpreted through std::bit_cast. Every
// other type is read as an 8-byte double.
double AsDouble(const QueryValue& v) {
  if (v.sql_type == SQL_FLOAT) return std::bit_cast<float>(develop::DecodeU32(v.data));
  return develop::DecodeDouble(v.data);
}
// The length comes from *indicator, so this must not be called on a value whose indicator is
// unset. The stored bytes need no terminator.
std::string AsText(const QueryValue& v) {
  return std::string(reinterpret_cast<const char*>(v.data), static_cast<size_t>(*v.indicator));
}

// Days since 1899-12-30 of a civil date.
double Days(int year, int month, int day) {
  using namespace std::chrono;
  // Subtracting two sys_days gives a whole day count. For example, Days(1970, 1, 1) is 25569,
  // which the first timestamp case expects. Callers add fractions of a day themselves: 12:00 is
  // 0.5 and 06:00 is 0.25.
  const sys_days d =
      year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  const sys_days origin = year_month_day{std::chrono::year{1899}, December, std::chrono::day{30}};
  return static_cast<double>((d - origin).count());
}

// ---------------------------------------------------------------------------
// Text sources

// What a conversion should give: an error code, NULL, a whole number, a double or a
// text.
struct Expect {
  // `kind` picks which of the other fields Check compares. The fields it does not use keep their
  // defaults.
  enum Kind { kError, kNull, kWhole, kNumber, kText } kind;
  int64_t whole = 0;
  double number = 0;
  std::string text;
  // Only kError cases set this. The factories below give kErrNone to every other kind.
  uint16_t error = kErrNone;
};
// Each factory fills the aggregate in declaration order: kind, whole, number, text, error.
Expect Error(uint16_t code) {
  return {Expect::kError, 0, 0, {}, code};
}
Expect Null() {
  return {Expect::kNull, 0, 0, {}, kErrNone};
}
Expect Whole(int64_t v) {
  return {Expect::kWhole, v, 0, {}, kErrNone};
}
Expect Number(double v) {
  return {Expect::kNumber, 0, v, {}, kErrNone};
}
Expect Text(std::string v) {
  return {Expect::kText, 0, 0, std::move(v), kErrNone};
}

// On an expected error, only the return code -1 and stmt.error are checked, and the value is left
// alone. In every other case the return code must be 0 before the value is read, and NULL is
// tested before any decoding, because a NULL value has no bytes worth reading.
void Check(const char* what, CStatement& stmt, const QueryValue& value, int rc, const Expect& e) {
  SCOPED_TRACE(what);
  if (e.kind == Expect::kError) {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(stmt.error, e.error);
    return;
  }
  // ASSERT ends this check on failure, so a failed conversion never reaches AsInt, AsDouble or
  // AsText on bytes that were not written.
  ASSERT_EQ(rc, 0) << "error " << stmt.error;
  if (e.kind == Expect::kNull) {
    EXPECT_TRUE(IsNull(value));
    return;
  }
  ASSERT_FALSE(IsNull(value));
  switch (e.kind) {
    case Expect::kWhole:
      EXPECT_EQ(AsInt(value), e.whole);
      break;
    case Expect::kNumber:
      EXPECT_DOUBLE_EQ(AsDouble(value), e.number);
      break;
    // The default branch covers kText, the only kind left once kError and kNull have returned.
    default:
      EXPECT_EQ(AsText(value), e.text);
      break;
  }
}

// Each case is a NUL-terminated text converted with SQL_NTS into the target type.
struct TextCase {
  const char* text;
  int16_t target;
  Expect expect;
};

// gtest uses this to name a failing parameter in its output. The target prints as its numeric SQL
// type.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << "'" << c.text << "' into " << c.target;
}

class TextConversion : public ::testing::TestWithParam<TextCase> {};

// A fresh CStatement per case keeps an error code from one case out of the next.
TEST_P(TextConversion, IntoTarget) {
  const TextCase& c = GetParam();
  CStatement stmt;
  QueryValue value = Target(c.target);
  const int rc = ConvertToStoredType(stmt, value, SQL_C_CHAR, c.text, SQL_NTS);
  Check(c.text, stmt, value, rc, c.expect);
}

// Integer text is accepted only as unsigned digits, with trailing blanks dropped. A sign, a point,
// a leading blank, an exponent or an empty string gives NULL, not an error. A value just past the
// target's maximum gives kErrTruncateNumeric, while the 23-digit text gives NULL; the same error
// holds at 65537 for SMALLINT and 257 for TINYINT.
INSTANTIATE_TEST_SUITE_P(
    Integers, TextConversion,
    ::testing::Values(TextCase{"12", SQL_INTEGER, Whole(12)},
                      TextCase{"12   ", SQL_INTEGER, Whole(12)},  // trailing blanks go first
                      TextCase{"007", SQL_INTEGER, Whole(7)},
                      TextCase{"-12", SQL_INTEGER, Null()},   // no sign
                      TextCase{"12.0", SQL_INTEGER, Null()},  // no point
                      TextCase{" 12", SQL_INTEGER, Null()},   // no blank
                      TextCase{"1e3", SQL_INTEGER, Null()}, TextCase{"", SQL_INTEGER, Null()},
                      TextCase{"2147483647", SQL_INTEGER, Whole(2147483647)},
                      // Digits beyond the target's range are refused rather than wrapped.
                      TextCase{"2147483648", SQL_INTEGER, Error(kErrTruncateNumeric)},
                      TextCase{"99999999999999999999999", SQL_INTEGER, Null()},
                      TextCase{"32767", SQL_SMALLINT, Whole(32767)},
                      TextCase{"65537", SQL_SMALLINT, Error(kErrTruncateNumeric)},
                      TextCase{"x", SQL_SMALLINT, Null()}, TextCase{"127", SQL_TINYINT, Whole(127)},
                      TextCase{"257", SQL_TINYINT, Error(kErrTruncateNumeric)}));

// The DOUBLE expectations show rounding: 1.23456789 is stored as 1.2345679, and -0.00000005 as 0.
// Junk gives a number rather than an error: "1,5" stops at the comma and gives 1, "abc" gives 0,
// and "1e999" gives HUGE_VAL.
INSTANTIATE_TEST_SUITE_P(
    Numbers, TextConversion,
    ::testing::Values(
        TextCase{"1.23456789", SQL_DOUBLE, Number(1.2345679)},
        TextCase{"-0.00000005", SQL_DOUBLE, Number(0)},
        TextCase{"-1.23456789", SQL_DOUBLE, Number(-1.2345679)},
        TextCase{"2.5e3", SQL_DOUBLE, Number(2500)}, TextCase{".5", SQL_DOUBLE, Number(0.5)},
        TextCase{"-.5e1", SQL_DOUBLE, Number(-5)}, TextCase{"1e999", SQL_DOUBLE, Number(HUGE_VAL)},
        TextCase{"  +4.25xyz", SQL_DOUBLE, Number(4.25)},  // read as atof reads it
        TextCase{"1,5", SQL_DOUBLE, Number(1)}, TextCase{"abc", SQL_DOUBLE, Number(0)},
        TextCase{"1.5", SQL_FLOAT, Number(1.5)}, TextCase{"-2", SQL_FLOAT, Number(-2)}));

// Dates accept '-' or '/' as separator, one-digit month and day, the {d '...'} escape, and a time
// part after the date, which is ignored. A date before 1970 becomes day number 1. The day is only
// checked against 31, not the month's length, so 2011-02-31 is 3 days past 2011-02-28 and lands on
// 2011-03-03. 1970-01-01 is 1 and 2149-06-04 is 65535, the largest uint16_t.
INSTANTIATE_TEST_SUITE_P(
    Dates, TextConversion,
    ::testing::Values(TextCase{"2011-01-31", SQL_DATE, Whole(Day(2011, 1, 31))},
                      TextCase{"2011/01/31", SQL_DATE, Whole(Day(2011, 1, 31))},
                      TextCase{"2011-1-5", SQL_DATE, Whole(Day(2011, 1, 5))},
                      TextCase{"{d '2011-01-31'}", SQL_DATE, Whole(Day(2011, 1, 31))},
                      TextCase{"{d '1965-06-01'}", SQL_DATE, Whole(1)},  // before 1970: 1970-01-01
                      TextCase{"1965-06-01", SQL_DATE, Whole(1)},
                      TextCase{"1970-01-01", SQL_DATE, Whole(1)},
                      TextCase{"2011-02-31", SQL_DATE,
                               Whole(Day(2011, 3, 3))},  // not checked by month
                      TextCase{"2011-01-31 10:20:30", SQL_DATE, Whole(Day(2011, 1, 31))},
                      TextCase{"2149-06-04", SQL_DATE, Whole(65535)},
                      // The 16-bit day number ends on 2149-06-04; later dates would wrap to 1970.
                      TextCase{"2149-06-05", SQL_DATE, Error(kErrDateFormat)},
                      TextCase{"9999-12-31", SQL_DATE, Error(kErrDateFormat)},
                      TextCase{"2011-13-01", SQL_DATE, Error(kErrDateFormat)},
                      TextCase{"2011-00-10", SQL_DATE, Error(kErrDateFormat)},
                      TextCase{"2011-01-32", SQL_DATE, Error(kErrDateFormat)},
                      TextCase{"20110-01-01", SQL_DATE, Error(kErrDateFormat)},
                      TextCase{"2011-001-01", SQL_DATE, Error(kErrDateFormat)},
                      TextCase{"2011-01-31x", SQL_DATE, Error(kErrDateFormat)},
                      TextCase{"31/01/2011", SQL_DATE, Error(kErrDateFormat)},
                      TextCase{"", SQL_DATE, Error(kErrDateFormat)}));

// Timestamp targets are doubles counting days since 1899-12-30, with the time as a fraction of a
// day. For example, 06:00:00.5 adds 0.25 + 0.5/86400. A bad hour or minute, a 'T' separator or
// junk gives kErrNonNumeric, not the kErrDateFormat that date targets give.
INSTANTIATE_TEST_SUITE_P(
    Timestamps, TextConversion,
    ::testing::Values(
        TextCase{"1970-01-01", SQL_TIMESTAMP, Number(25569)},
        TextCase{"2011-01-31 12:00:00", SQL_TIMESTAMP, Number(Days(2011, 1, 31) + 0.5)},
        TextCase{"{ts '2011-01-31 06:00:00'}", SQL_TIMESTAMP, Number(Days(2011, 1, 31) + 0.25)},
        TextCase{"2011-01-31 06:00:00.5", SQL_TIMESTAMP,
                 Number(Days(2011, 1, 31) + 0.25 + 0.5 / 86400)},
        // No 16-bit limit and no 1970 floor: the day count stays exact.
        TextCase{"2200-01-01", SQL_TIMESTAMP, Number(Days(2200, 1, 1))},
        TextCase{"1965-06-01", SQL_TIMESTAMP, Number(Days(1965, 6, 1))},
        TextCase{"2011-01-31 24:00:00", SQL_TIMESTAMP, Error(kErrNonNumeric)},
        TextCase{"2011-01-31 10:60:00", SQL_TIMESTAMP, Error(kErrNonNumeric)},
        TextCase{"2011-01-31T10:00:00", SQL_TIMESTAMP, Error(kErrNonNumeric)},
        TextCase{"junk", SQL_TIMESTAMP, Error(kErrNonNumeric)}));

// A TIME target holds seconds since midnight: 10:20:30 is 10*3600 + 20*60 + 30 = 37230, and
// 23:59:59 is 86399. Hour 24 or a missing seconds field gives kErrTimeFormat. VARCHAR drops
// trailing blanks while CHAR keeps leading ones, and a binary target refuses text.
INSTANTIATE_TEST_SUITE_P(TimesAndOthers, TextConversion,
                         ::testing::Values(TextCase{"10:20:30", SQL_TIME, Whole(37230)},
                                           TextCase{"{t '23:59:59'}", SQL_TIME, Whole(86399)},
                                           TextCase{"24:00:00", SQL_TIME, Error(kErrTimeFormat)},
                                           TextCase{"10:20", SQL_TIME, Error(kErrTimeFormat)},
                                           TextCase{"abc   ", SQL_VARCHAR, Text("abc")},
                                           TextCase{"  abc", SQL_CHAR, Text("  abc")},
                                           TextCase{"", SQL_LONGVARCHAR, Text("")},
                                           TextCase{"01", SQL_BINARY, Error(kErrNonNumeric)}));

// Without a column length the text is cut at 255 characters, and a column length of 300 does not
// raise that limit.
TEST(TextSource, AtMost255CharactersAndTheColumnLength) {
  const std::string long_text(300, 'x');
  CStatement stmt;
  QueryValue value = Target(SQL_VARCHAR);
  ASSERT_EQ(ConvertToStoredType(stmt, value, SQL_C_CHAR, long_text.c_str(), SQL_NTS), 0);
  EXPECT_EQ(AsText(value), std::string(255, 'x'));

  QueryValue column_length = Target(SQL_VARCHAR, 300);
  ASSERT_EQ(ConvertToStoredType(stmt, column_length, SQL_C_CHAR, long_text.c_str(), 300), 0);
  EXPECT_EQ(AsText(column_length), std::string(255, 'x'));

  // The column length cuts further, and trailing blanks go after the cut.
  QueryValue shorter = Target(SQL_VARCHAR, 10);
  // The cut to 10 gives "abcdefghi " (nine letters and a blank), and the trailing-blank step then
  // drops the blank, leaving nine characters.
  ASSERT_EQ(ConvertToStoredType(stmt, shorter, SQL_C_CHAR, "abcdefghi   xyz", SQL_NTS), 0);
  EXPECT_EQ(AsText(shorter), "abcdefghi");
}

TEST(TextSource, ExplicitLengthIsNotReadPast) {
  // Exactly sized heap buffers without a terminator: a read past them is an overflow.
  const std::vector<char> digits = {'1', '2', '3', '4'};
  // The vector copy gives a heap buffer of exactly four bytes with nothing after it, so a read
  // past the explicit length would go outside the allocation.
  std::vector<char> copy(digits);
  CStatement stmt;
  QueryValue value = Target(SQL_INTEGER);
  ASSERT_EQ(ConvertToStoredType(stmt, value, SQL_C_CHAR, copy.data(), 2), 0);
  EXPECT_EQ(AsInt(value), 12);
  ASSERT_EQ(ConvertToStoredType(stmt, value, SQL_C_CHAR, copy.data(), 4), 0);
  EXPECT_EQ(AsInt(value), 1234);

  // A NUL inside the length ends the text.
  const char with_nul[] = {'4', '2', '\0', '9'};
  // The explicit length is 4, yet only "42" is read, because the NUL at offset 2 ends the text
  // before the length does.
  ASSERT_EQ(ConvertToStoredType(stmt, value, SQL_C_CHAR, with_nul, 4), 0);
  EXPECT_EQ(AsInt(value), 42);

  std::vector<char> name = {'A', 'c', 'm', 'e', ' '};
  QueryValue text = Target(SQL_VARCHAR);
  // Trailing blanks are dropped from explicit-length text as well: 5 bytes give 4 characters.
  ASSERT_EQ(ConvertToStoredType(stmt, text, SQL_C_CHAR, name.data(), 5), 0);
  EXPECT_EQ(AsText(text), "Acme");
}

TEST(TextSource, LengthsAndNulls) {
  CStatement stmt;
  QueryValue value = Target(SQL_INTEGER);
  // SQL_NULL_DATA makes NULL even without data.
  ASSERT_EQ(ConvertToStoredType(stmt, value, SQL_C_CHAR, nullptr, SQL_NULL_DATA), 0);
  EXPECT_TRUE(IsNull(value));
  // The same null pointer with a real length of 3 is refused as kErrNullPointer.
  EXPECT_EQ(ConvertToStoredType(stmt, value, SQL_C_CHAR, nullptr, 3), -1);
  EXPECT_EQ(stmt.error, kErrNullPointer);
  // SQL_DEFAULT_PARAM is not accepted as a text length and gives kErrStringLength.
  EXPECT_EQ(ConvertToStoredType(stmt, value, SQL_C_CHAR, "12", SQL_DEFAULT_PARAM), -1);
  EXPECT_EQ(stmt.error, kErrStringLength);
  QueryValue text = Target(SQL_VARCHAR);
  // A length of 0 gives an empty text, not NULL. The call succeeds and AsText reads an indicator
  // of 0.
  ASSERT_EQ(ConvertToStoredType(stmt, text, SQL_C_CHAR, "abc", 0), 0);
  EXPECT_EQ(AsText(text), "");
}

TEST(TextSource, WideText) {
  CStatement stmt;
  const SQLWCHAR digits[] = {'4', '2', 0};
  QueryValue number = Target(SQL_INTEGER);
  // Wide digits convert to numbers just as narrow ones do, with SQL_NTS finding the 16-bit
  // terminator.
  ASSERT_EQ(ConvertToStoredType(stmt, number, SQL_C_WCHAR, digits, SQL_NTS), 0);
  EXPECT_EQ(AsInt(number), 42);

  // Wide text becomes the company's code page, where it is compared with stored text.
  const SQLWCHAR name[] = {'C', 0xE9, 'z', 'a', 'n', 'n', 'e'};  // no terminator
  QueryValue text = Target(SQL_VARCHAR);
  // For wide text the length is in bytes, not characters: 6 bytes are three 16-bit units. The unit
  // 0xE9 becomes the single byte 0xE9 in the stored text.
  ASSERT_EQ(ConvertToStoredType(stmt, text, SQL_C_WCHAR, name, 6), 0);  // 3 characters
  EXPECT_EQ(AsText(text), "C\xE9z");
}

// ---------------------------------------------------------------------------
// Number and date/time sources

struct SourceCase {
  // Used both as the trace label and as the printed name of the case.
  const char* what;
  SQLSMALLINT c_type;
  // The raw object bytes of a C value. The byte count becomes the length passed to the conversion.
  std::vector<uint8_t> bytes;  // the application's value
  int16_t target;
  Expect expect;
};

// Copies the object representation of `v`, including any struct padding, so the length passed in
// tests is always sizeof(T).
template <typename T>
std::vector<uint8_t> Bytes(T v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.what << " into " << c.target;
}

class SourceConversion : public ::testing::TestWithParam<SourceCase> {};

// Each case gets a fresh statement and an empty target, so no error or value carries over from an
// earlier case.
TEST_P(SourceConversion, IntoTarget) {
  const SourceCase& c = GetParam();
  CStatement stmt;
  QueryValue value = Target(c.target);
  const int rc = ConvertToStoredType(stmt, value, c.c_type, c.bytes.data(),
                                     static_cast<SQLLEN>(c.bytes.size()));
  Check(c.what, stmt, value, rc, c.expect);
}

// Signed C types are sign-extended, a nonzero BIT becomes 1, and SQL_C_DEFAULT reads a long for
// INTEGER. Every source is range-checked against the target rather than wrapped. Doubles and
// floats are truncated toward zero, so -2.9 gives -2 and 12.7f gives 12, and NaN is refused.
// 32767.9 into SMALLINT and -128.5 into TINYINT are refused even though truncation alone would
// fit. A UTINYINT of 200 is refused because TINYINT is signed.
INSTANTIATE_TEST_SUITE_P(
    Integers, SourceConversion,
    ::testing::Values(
        SourceCase{"long", SQL_C_LONG, Bytes<int32_t>(-70000), SQL_INTEGER, Whole(-70000)},
        SourceCase{"short sign-extended", SQL_C_SHORT, Bytes<int16_t>(-3), SQL_INTEGER, Whole(-3)},
        SourceCase{"tinyint sign-extended", SQL_C_TINYINT, Bytes<int8_t>(-1), SQL_INTEGER,
                   Whole(-1)},
        SourceCase{"bit", SQL_C_BIT, Bytes<uint8_t>(5), SQL_INTEGER, Whole(1)},
        SourceCase{"bit 0", SQL_C_BIT, Bytes<uint8_t>(0), SQL_SMALLINT, Whole(0)},
        SourceCase{"default is long", SQL_C_DEFAULT, Bytes<int32_t>(77), SQL_INTEGER, Whole(77)},
        SourceCase{"bigint", SQL_C_SBIGINT, Bytes<int64_t>(42), SQL_INTEGER, Whole(42)},
        SourceCase{"bigint too big", SQL_C_SBIGINT, Bytes<int64_t>(5000000000), SQL_INTEGER,
                   Error(kErrTruncateNumeric)},
        SourceCase{"ulong too big", SQL_C_ULONG, Bytes<uint32_t>(3000000000u), SQL_INTEGER,
                   Error(kErrTruncateNumeric)},
        SourceCase{"double 3e9", SQL_C_DOUBLE, Bytes(3e9), SQL_INTEGER, Error(kErrTruncateNumeric)},
        SourceCase{"float 3e9", SQL_C_FLOAT, Bytes(3e9f), SQL_INTEGER, Error(kErrTruncateNumeric)},
        SourceCase{"double NaN", SQL_C_DOUBLE, Bytes(std::nan("")), SQL_INTEGER,
                   Error(kErrTruncateNumeric)},
        SourceCase{"double low end", SQL_C_DOUBLE, Bytes(-2147483648.0), SQL_INTEGER,
                   Whole(-2147483648LL)},
        SourceCase{"double truncated", SQL_C_DOUBLE, Bytes(-2.9), SQL_INTEGER, Whole(-2)},
        // 32-bit sources into SMALLINT keep to the signed 16-bit range: 40000 would
        // wrap to -25536, and -5 fits.
        SourceCase{"long 40000", SQL_C_LONG, Bytes<int32_t>(40000), SQL_SMALLINT,
                   Error(kErrTruncateNumeric)},
        SourceCase{"long -5", SQL_C_LONG, Bytes<int32_t>(-5), SQL_SMALLINT, Whole(-5)},
        SourceCase{"short", SQL_C_SHORT, Bytes<int16_t>(-32768), SQL_SMALLINT, Whole(-32768)},
        SourceCase{"double 32767.9", SQL_C_DOUBLE, Bytes(32767.9), SQL_SMALLINT,
                   Error(kErrTruncateNumeric)},
        SourceCase{"float 12.7", SQL_C_FLOAT, Bytes(12.7f), SQL_SMALLINT, Whole(12)},
        SourceCase{"long 200", SQL_C_LONG, Bytes<int32_t>(200), SQL_TINYINT,
                   Error(kErrTruncateNumeric)},
        SourceCase{"short -128", SQL_C_SHORT, Bytes<int16_t>(-128), SQL_TINYINT, Whole(-128)},
        SourceCase{"utinyint 200", SQL_C_UTINYINT, Bytes<uint8_t>(200), SQL_TINYINT,
                   Error(kErrTruncateNumeric)},
        SourceCase{"double -128.5", SQL_C_DOUBLE, Bytes(-128.5), SQL_TINYINT,
                   Error(kErrTruncateNumeric)}));

// A double into DOUBLE is rounded the same way as text, 1.23456789 to 1.2345679, while 1e300 is
// kept unchanged. BIT cannot feed DOUBLE. A FLOAT target takes float and short sources but refuses
// a double.
INSTANTIATE_TEST_SUITE_P(
    Floating, SourceConversion,
    ::testing::Values(
        SourceCase{"double rounded", SQL_C_DOUBLE, Bytes(1.23456789), SQL_DOUBLE,
                   Number(1.2345679)},
        SourceCase{"tiny negative", SQL_C_DOUBLE, Bytes(-0.00000005), SQL_DOUBLE, Number(0)},
        SourceCase{"huge double kept", SQL_C_DOUBLE, Bytes(1e300), SQL_DOUBLE, Number(1e300)},
        SourceCase{"long", SQL_C_LONG, Bytes<int32_t>(-7), SQL_DOUBLE, Number(-7)},
        SourceCase{"float", SQL_C_FLOAT, Bytes(0.5f), SQL_DOUBLE, Number(0.5)},
        SourceCase{"bit", SQL_C_BIT, Bytes<uint8_t>(1), SQL_DOUBLE, Error(kErrNonNumeric)},
        SourceCase{"float into float", SQL_C_FLOAT, Bytes(2.25f), SQL_FLOAT, Number(2.25)},
        SourceCase{"short into float", SQL_C_SHORT, Bytes<int16_t>(-9), SQL_FLOAT, Number(-9)},
        SourceCase{"double into float", SQL_C_DOUBLE, Bytes(2.25), SQL_FLOAT,
                   Error(kErrNonNumeric)}));

// Both the ODBC 2 and ODBC 3 date C types are read. The 1970 floor and the 2149-06-04 limit apply
// as for text. A timestamp into a date keeps only the date, and a time into a date is refused.
// Into TIMESTAMP, a time alone is a fraction with no days (6 h = 0.25), and nanoseconds count:
// 500000000 is 0.5 s, or 0.5/86400 of a day. There is no upper date limit there, while hour 25 is
// refused. A long into DATE or text, and binary into INTEGER, are refused with kErrNonNumeric.
INSTANTIATE_TEST_SUITE_P(
    DatesAndTimes, SourceConversion,
    ::testing::Values(
        SourceCase{"date", SQL_C_DATE, Bytes(SQL_DATE_STRUCT{2011, 2, 28}), SQL_DATE,
                   Whole(Day(2011, 2, 28))},
        SourceCase{"ODBC 3 date", SQL_C_TYPE_DATE, Bytes(SQL_DATE_STRUCT{2011, 2, 28}), SQL_DATE,
                   Whole(Day(2011, 2, 28))},
        SourceCase{"date before 1970", SQL_C_DATE, Bytes(SQL_DATE_STRUCT{1969, 12, 30}), SQL_DATE,
                   Whole(1)},
        SourceCase{"date after 2149-06-04", SQL_C_DATE, Bytes(SQL_DATE_STRUCT{2150, 1, 1}),
                   SQL_DATE, Error(kErrDateFormat)},
        SourceCase{"month 13", SQL_C_DATE, Bytes(SQL_DATE_STRUCT{2011, 13, 1}), SQL_DATE,
                   Error(kErrDateFormat)},
        SourceCase{"timestamp into date", SQL_C_TIMESTAMP,
                   Bytes(SQL_TIMESTAMP_STRUCT{2011, 1, 31, 23, 59, 59, 0}), SQL_DATE,
                   Whole(Day(2011, 1, 31))},
        SourceCase{"time into date", SQL_C_TIME, Bytes(SQL_TIME_STRUCT{6, 0, 0}), SQL_DATE,
                   Error(kErrNonNumeric)},
        SourceCase{"date into timestamp", SQL_C_DATE, Bytes(SQL_DATE_STRUCT{2011, 1, 31}),
                   SQL_TIMESTAMP, Number(Days(2011, 1, 31))},
        SourceCase{"time into timestamp", SQL_C_TIME, Bytes(SQL_TIME_STRUCT{6, 0, 0}),
                   SQL_TIMESTAMP, Number(0.25)},
        SourceCase{"timestamp", SQL_C_TIMESTAMP,
                   Bytes(SQL_TIMESTAMP_STRUCT{2011, 1, 31, 12, 0, 0, 500000000}), SQL_TIMESTAMP,
                   Number(Days(2011, 1, 31) + 0.5 + 0.5 / 86400)},
        SourceCase{"timestamp after 2149", SQL_C_TIMESTAMP,
                   Bytes(SQL_TIMESTAMP_STRUCT{2200, 1, 1, 0, 0, 0, 0}), SQL_TIMESTAMP,
                   Number(Days(2200, 1, 1))},
        SourceCase{"bad hour", SQL_C_TIMESTAMP,
                   Bytes(SQL_TIMESTAMP_STRUCT{2011, 1, 31, 25, 0, 0, 0}), SQL_TIMESTAMP,
                   Error(kErrNonNumeric)},
        SourceCase{"time", SQL_C_TIME, Bytes(SQL_TIME_STRUCT{10, 20, 30}), SQL_TIME, Whole(37230)},
        SourceCase{"long into date", SQL_C_LONG, Bytes<int32_t>(100), SQL_DATE,
                   Error(kErrNonNumeric)},
        SourceCase{"long into text", SQL_C_LONG, Bytes<int32_t>(100), SQL_VARCHAR,
                   Error(kErrNonNumeric)},
        SourceCase{"binary", SQL_C_BINARY, Bytes<int32_t>(1), SQL_INTEGER, Error(kErrNonNumeric)}));

// NUMERIC and BIT have no C type of their own here and default to SQL_C_CHAR.
TEST(DefaultCType, BySqlType) {
  struct Case {
    SQLSMALLINT sql_type;
    SQLSMALLINT c_type;
  };
  const Case cases[] = {
      {SQL_INTEGER, SQL_C_LONG},        {SQL_SMALLINT, SQL_C_SHORT},  {SQL_FLOAT, SQL_C_FLOAT},
      {SQL_DOUBLE, SQL_C_DOUBLE},       {SQL_DATE, SQL_C_DATE},       {SQL_TIME, SQL_C_TIME},
      {SQL_TIMESTAMP, SQL_C_TIMESTAMP}, {SQL_TINYINT, SQL_C_TINYINT}, {SQL_VARCHAR, SQL_C_CHAR},
      {SQL_NUMERIC, SQL_C_CHAR},        {SQL_BIT, SQL_C_CHAR},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultCType(c.sql_type), c.c_type) << c.sql_type;
}

// ---------------------------------------------------------------------------
// Parameters

class Parameters : public ::testing::Test {
 protected:
  // The statement reaches its connection through this pointer, so tests that change dbc.charset or
  // dbc.bind_params_early later still affect binding and conversion. dbc is declared first and is
  // therefore constructed before stmt.
  Parameters() { stmt.connection = &dbc; }

  // Wraps BindParameter as an input parameter with 0 decimal digits. Column size and buffer length
  // default to 0 for tests that do not care about them.
  SQLRETURN Bind(SQLUSMALLINT number, SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLPOINTER value,
                 SQLLEN* length, SQLULEN column_size = 0, SQLLEN buffer_length = 0) {
    return BindParameter(stmt, number, SQL_PARAM_INPUT, c_type, sql_type, column_size, 0, value,
                         buffer_length, length);
  }

  CConnection dbc;
  CStatement stmt;
};

// A parameter number of 0, a null value together with a null length, and a buffer length of -2
// each fail with their own error. None of them adds an entry, so the list stays empty.
TEST_F(Parameters, BindingChecks) {
  SQLINTEGER v = 1;
  SQLLEN len = 0;
  EXPECT_EQ(Bind(0, SQL_C_LONG, SQL_INTEGER, &v, &len), SQL_ERROR);
  EXPECT_EQ(stmt.error, kErrBadParameterNumber);
  EXPECT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(stmt.error, kErrNullPointer);
  EXPECT_EQ(Bind(1, SQL_C_CHAR, SQL_VARCHAR, &v, &len, 0, -2), SQL_ERROR);
  EXPECT_EQ(stmt.error, kErrStringLength);
  EXPECT_TRUE(stmt.parameters.empty());

  // Resets the error code left by the failing calls before the successful ones.
  stmt.ClearError();
  // A buffer length of -1 is accepted. Binding number 3 first grows the list to three entries, so
  // an entry's position is its number minus one.
  EXPECT_EQ(Bind(3, SQL_C_CHAR, SQL_VARCHAR, &v, &len, 0, -1), SQL_SUCCESS);
  ASSERT_EQ(stmt.parameters.size(), 3u);
  EXPECT_EQ(stmt.parameters[0].number, 0);  // entries below stay unbound
  EXPECT_EQ(stmt.parameters[2].number, 3);
  EXPECT_EQ(stmt.parameters[2].value, &v);
  // A later binding of a lower number does not shrink the list; rebinding replaces.
  EXPECT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, &v, &len), SQL_SUCCESS);
  EXPECT_EQ(Bind(3, SQL_C_LONG, SQL_SMALLINT, &v, &len), SQL_SUCCESS);
  ASSERT_EQ(stmt.parameters.size(), 3u);
  EXPECT_EQ(stmt.parameters[2].sql_type, SQL_SMALLINT);
}

// NumParams reports the query's parameter_count, not the number of parameters bound, and needs a
// non-null output pointer.
TEST_F(Parameters, NumParams) {
  stmt.query.parameter_count = 3;
  SQLSMALLINT count = -1;
  EXPECT_EQ(NumParams(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(NumParams(stmt, nullptr), SQL_ERROR);
  EXPECT_EQ(stmt.error, kErrNullPointer);
}

TEST_F(Parameters, NoneIsANullDataPointerWithSqlNullData) {
  // The way pyodbc passes None: SQL_C_DEFAULT, no data, the indicator SQL_NULL_DATA.
  QueryBuilder q(stmt);
  const QueryValue col = q.Column(q.Table(9), 0, SQL_VARCHAR, 8);
  const QueryValue marker = QueryBuilder::Marker(0, SQL_VARCHAR);
  const QueryValue eq = q.Add(col, OP_EQ, marker, SQL_VARCHAR);
  const QueryValue ne = q.Add(col, OP_NE, marker, SQL_VARCHAR);
  SQLLEN indicator = SQL_NULL_DATA;
  // A null value pointer is accepted when the indicator says SQL_NULL_DATA. The indicator is kept
  // by address and read again when values are converted.
  ASSERT_EQ(Bind(1, SQL_C_DEFAULT, SQL_VARCHAR, nullptr, &indicator), SQL_SUCCESS);
  ASSERT_TRUE(q.Finish());
  // Per these expectations, after Finish the marker on the right of the first comparison is NULL.
  // Against it, "=" does not hold and "<>" does.
  EXPECT_TRUE(IsNullValue(stmt, stmt.query.expressions[0].right));
  q.SetText(col, "abc");
  ASSERT_TRUE(q.Evaluate());
  EXPECT_FALSE(q.Holds(eq));
  EXPECT_TRUE(q.Holds(ne));

  // Bound without data but no longer NULL: nothing to read.
  indicator = 3;
  EXPECT_FALSE(ConvertStatementValues(stmt));
  EXPECT_EQ(stmt.error, kErrFewerParameters);
}

// Text parameters as clients bind them reach the comparison in the company's code
// page: UTF-8 text (when valid) and UTF-16 text are converted, other bytes are taken
// as they are, and Charset=Raw leaves narrow text alone. At most 255 characters are
// taken, however many bytes they needed.
TEST_F(Parameters, TextParametersReachTheCodePage) {
  std::string utf8_300;
  // 300 two-byte sequences: 600 bytes but 300 characters, which the last case expects to be cut at
  // 255 characters, not 255 bytes.
  for (int i = 0; i < 300; ++i) utf8_300 += "\xC3\xA9";
  struct Case {
    const char* what;
    TextCharset charset;
    SQLSMALLINT c_type;
    std::string bytes;  // the application's buffer, terminated
    std::string stored;
  };
  const std::u16string pound_ten = u"\u00A310 caf\u00E9";
  // The UTF-16 buffer is the char16_t bytes of the string with its zero unit included, hence size
  // + 1 units of 2 bytes each.
  const std::string wide(reinterpret_cast<const char*>(pound_ten.c_str()),
                         (pound_ten.size() + 1) * sizeof(char16_t));
  // Invalid UTF-8 bytes are kept as they are. Raw leaves narrow bytes alone, but wide text is
  // converted under either charset. A character with no code-page form becomes the single byte the
  // case expects.
  const Case cases[] = {
      {"UTF-8", TextCharset::kUtf8, SQL_C_CHAR, "Caf\xC3\xA9 \xC3\x89toile", "Caf\xE9 \xC9toile"},
      {"Windows-1252 bytes", TextCharset::kUtf8, SQL_C_CHAR, "Caf\xE9", "Caf\xE9"},
      {"raw", TextCharset::kRaw, SQL_C_CHAR, "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"no code-page form", TextCharset::kUtf8, SQL_C_CHAR, "\xCE\xA9", "\x1A"},
      {"UTF-16", TextCharset::kUtf8, SQL_C_WCHAR, wide, "\xA3" "10 caf\xE9"},
      {"UTF-16 raw", TextCharset::kRaw, SQL_C_WCHAR, wide, "\xA3" "10 caf\xE9"},
      {"255 characters", TextCharset::kUtf8, SQL_C_CHAR, utf8_300, std::string(255, '\xE9')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before binding in each pass, so conversion reads the charset the case names.
    dbc.charset = c.charset;
    // Resetting the query and the parameters keeps markers and bindings from the previous case out
    // of this one.
    stmt.query = QueryDescription{};
    stmt.parameters.clear();
    QueryBuilder q(stmt);
    const QueryValue col = q.Column(q.Table(9), 0, SQL_VARCHAR, 255);
    q.Add(col, OP_EQ, QueryBuilder::Marker(0, SQL_VARCHAR), SQL_VARCHAR);
    std::string buffer = c.bytes;
    // Two extra NULs make sure the buffer ends in a zero byte for narrow text and a whole zero
    // unit for wide text. The buffer length passed includes them.
    buffer.append(2, '\0');
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(Bind(1, c.c_type, SQL_VARCHAR, buffer.data(), &length, 0,
                   static_cast<SQLLEN>(buffer.size())),
              SQL_SUCCESS);
    ASSERT_TRUE(q.Finish()) << stmt.error;
    // The converted marker is the right operand of the only comparison added.
    EXPECT_EQ(AsText(stmt.query.expressions[0].right), c.stored);
  }

  // A constant comes from the statement text, already in the code page: bytes that
  // happen to form UTF-8 are not converted a second time.
  dbc.charset = TextCharset::kUtf8;
  QueryValue constant = QueryBuilder::Constant("\xC3\xA9", SQL_VARCHAR);
  // ConvertConstant can be called on a lone value without a builder; the text stays byte for byte
  // as written.
  ASSERT_TRUE(ConvertConstant(stmt, constant));
  EXPECT_EQ(AsText(constant), "\xC3\xA9");
}

// Perl's DBI binds every number as text; 64-bit integers come as SQL_C_SBIGINT.
TEST_F(Parameters, NumbersAsTextAndBigIntegers) {
  struct Case {
    SQLSMALLINT c_type;
    std::string text;  // for SQL_C_CHAR
    int64_t number;    // for SQL_C_SBIGINT
    int16_t target;
    bool null;
    double expected;
    uint16_t error;
  };
  // 2000000000 fits a 32-bit INTEGER, whose maximum is 2147483647. 2^40 = 1099511627776 is exact
  // as a double but is refused for INTEGER.
  const Case cases[] = {
      {SQL_C_CHAR, "12", 0, SQL_INTEGER, false, 12, 0},
      {SQL_C_CHAR, "1800.36", 0, SQL_DOUBLE, false, 1800.36, 0},
      {SQL_C_CHAR, "-561.93", 0, SQL_DOUBLE, false, -561.93, 0},
      // A sign or a point makes integer text NULL, as for constants.
      {SQL_C_CHAR, "-12", 0, SQL_INTEGER, true, 0, 0},
      {SQL_C_SBIGINT, "", 2000000000, SQL_INTEGER, false, 2000000000, 0},
      {SQL_C_SBIGINT, "", int64_t{1} << 40, SQL_DOUBLE, false, 1099511627776.0, 0},
      {SQL_C_SBIGINT, "", int64_t{1} << 40, SQL_INTEGER, false, 0, kErrTruncateNumeric},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + "/" + std::to_string(c.number));
    stmt.query = QueryDescription{};
    stmt.parameters.clear();
    stmt.ClearError();
    QueryBuilder q(stmt);
    const QueryValue col = q.Column(q.Table(4), 0, c.target);
    q.Add(col, OP_EQ, QueryBuilder::Marker(0, c.target), c.target);
    std::string text = c.text;
    int64_t number = c.number;
    // 8 is sizeof(int64_t), the size of an SQL_C_SBIGINT value.
    SQLLEN length = c.c_type == SQL_C_CHAR ? SQL_NTS : 8;
    // The SQL type given to the bind is VARCHAR or BIGINT, while the stored type comes from the
    // marker's c.target. The expectations rely on the marker deciding.
    ASSERT_EQ(Bind(1, c.c_type, c.c_type == SQL_C_CHAR ? SQL_VARCHAR : SQL_BIGINT,
                   c.c_type == SQL_C_CHAR ? static_cast<SQLPOINTER>(text.data()) : &number,
                   &length),
              SQL_SUCCESS);
    // An error case fails at Finish, where the bound values are converted, and leaves the code in
    // stmt.error.
    if (c.error != 0) {
      EXPECT_FALSE(q.Finish());
      EXPECT_EQ(stmt.error, c.error);
      continue;
    }
    ASSERT_TRUE(q.Finish()) << stmt.error;
    const QueryValue& v = stmt.query.expressions[0].right;
    EXPECT_EQ(IsNull(v), c.null);
    if (!c.null) {
      EXPECT_DOUBLE_EQ(c.target == SQL_DOUBLE ? AsDouble(v) : static_cast<double>(AsInt(v)),
                       c.expected);
    }
  }
}

TEST_F(Parameters, FewerParametersBoundThanMarkers) {
  QueryBuilder q(stmt);
  const QueryValue col = q.Column(q.Table(4), 0, SQL_INTEGER);
  for (int32_t i = 0; i < 3; ++i)
    q.Add(col, OP_EQ, QueryBuilder::Marker(i, SQL_INTEGER), SQL_INTEGER);
  // With three markers declared and only numbers 1 and 2 bound, Finish fails with
  // kErrFewerParameters.
  stmt.query.parameter_count = 3;
  SQLINTEGER values[3] = {1, 2, 3};
  SQLLEN lengths[3] = {4, 4, 4};
  ASSERT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, &values[0], &lengths[0]), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_LONG, SQL_INTEGER, &values[1], &lengths[1]), SQL_SUCCESS);
  EXPECT_FALSE(q.Finish());
  EXPECT_EQ(stmt.error, kErrFewerParameters);

  // A gap counts as well: 1 and 3 bound, 2 not.
  stmt.parameters.clear();
  stmt.ClearError();
  ASSERT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, &values[0], &lengths[0]), SQL_SUCCESS);
  ASSERT_EQ(Bind(3, SQL_C_LONG, SQL_INTEGER, &values[2], &lengths[2]), SQL_SUCCESS);
  EXPECT_FALSE(ConvertStatementValues(stmt));
  EXPECT_EQ(stmt.error, kErrFewerParameters);

  stmt.ClearError();
  // Filling the gap makes the conversion succeed. Of the comparisons with 1, 2 and 3, only the
  // second matches a column value of 2.
  ASSERT_EQ(Bind(2, SQL_C_LONG, SQL_INTEGER, &values[1], &lengths[1]), SQL_SUCCESS);
  EXPECT_TRUE(ConvertStatementValues(stmt));
  q.SetInt(col, 2);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_FALSE(ConditionTrue(stmt, Condition(0)));
  EXPECT_TRUE(ConditionTrue(stmt, Condition(1)));
}

TEST_F(Parameters, ValuesAreReadAgainAtEveryExecution) {
  QueryBuilder q(stmt);
  const QueryValue col = q.Column(q.Table(8), 0, SQL_DOUBLE);
  const QueryValue eq = q.Add(col, OP_EQ, QueryBuilder::Marker(0, SQL_DOUBLE), SQL_DOUBLE);
  double param = 1.23456789;
  SQLLEN length = 8;
  ASSERT_EQ(Bind(1, SQL_C_DOUBLE, SQL_DOUBLE, &param, &length), SQL_SUCCESS);
  ASSERT_TRUE(q.Finish());
  // Exact equality holds because the rounded result is the same double as the literal 1.2345679.
  EXPECT_EQ(develop::DecodeDouble(stmt.query.expressions[0].right.data), 1.2345679);
  q.SetDouble(col, 1.2345679);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(eq));

  // The value is read through the bound address at each conversion: the new value rounds to 0 and
  // matches a column of 0.
  param = -0.00000005;
  ASSERT_TRUE(ConvertStatementValues(stmt));
  q.SetDouble(col, 0);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(eq));

  // Switching the indicator to SQL_NULL_DATA between executions makes the marker NULL, and "="
  // stops holding.
  length = SQL_NULL_DATA;
  ASSERT_TRUE(ConvertStatementValues(stmt));
  ASSERT_TRUE(q.Evaluate());
  EXPECT_FALSE(q.Holds(eq));
}

TEST_F(Parameters, BindParamEarlyFixesTheLengthAtBinding) {
  // Each pass uses a fresh statement on the same connection, with the flag set before
  // BindParameter so binding sees it.
  for (const bool early : {false, true}) {
    CStatement s;
    s.connection = &dbc;
    dbc.bind_params_early = early;
    QueryBuilder q(s);
    QueryValue marker = QueryBuilder::Marker(0, SQL_VARCHAR);
    const QueryValue col = q.Column(q.Table(21), 0, SQL_VARCHAR, 20);
    q.Add(col, OP_EQ, marker, SQL_VARCHAR);
    // The array is 9 bytes including its terminator, and sizeof text is passed as the buffer
    // length.
    char text[] = "abcdefgh";
    SQLLEN length = 3;
    ASSERT_EQ(BindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text,
                            sizeof text, &length),
              SQL_SUCCESS);
    length = 5;  // changed between binding and execution
    ASSERT_TRUE(q.Finish());
    // With the flag on, the length 3 read at binding is kept. With it off, the length 5 read at
    // execution is used.
    EXPECT_EQ(AsText(s.query.expressions[0].right), early ? "abc" : "abcde") << early;
  }
}

TEST_F(Parameters, WithoutALengthAddressTextIsTerminated) {
  char text[] = "Acme";
  QueryBuilder q(stmt);
  q.Add(q.Column(q.Table(9), 0, SQL_VARCHAR, 8), OP_EQ, QueryBuilder::Marker(0, SQL_VARCHAR),
        SQL_VARCHAR);
  // Column size 0: up to the terminator.
  ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_VARCHAR, text, nullptr, 0), SQL_SUCCESS);
  ASSERT_TRUE(q.Finish());
  EXPECT_EQ(AsText(stmt.query.expressions[0].right), "Acme");
  // A column size, when given, still limits the text.
  ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_VARCHAR, text, nullptr, 2), SQL_SUCCESS);
  ASSERT_TRUE(ConvertStatementValues(stmt));
  EXPECT_EQ(AsText(stmt.query.expressions[0].right), "Ac");
}

TEST_F(Parameters, BufferLengthBoundsTheRead) {
  // A buffer of 4 bytes, no terminator, SQL_NTS: the buffer length keeps the read inside.
  std::vector<char> buffer = {'1', '2', '3', '4'};
  SQLLEN length = SQL_NTS;
  QueryBuilder q(stmt);
  q.Add(q.Column(q.Table(4), 0, SQL_INTEGER), OP_EQ, QueryBuilder::Marker(0, SQL_INTEGER),
        SQL_INTEGER);
  // SQL_NTS finds no terminator in these four bytes, so the buffer length of 4 ends the read and
  // "1234" is converted.
  ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_INTEGER, buffer.data(), &length, 0, 4), SQL_SUCCESS);
  ASSERT_TRUE(q.Finish());
  EXPECT_EQ(AsInt(stmt.query.expressions[0].right), 1234);
}

TEST_F(Parameters, LongTextParameterIsCutToTheColumnLength) {
  const std::string long_text(300, 'k');
  SQLLEN length = SQL_NTS;
  // The stored text is min(column length, 255) characters. The expectations show the compared
  // column's length cutting it, even though both binds give a column size of 300.
  for (const int32_t column_length : {20, 300}) {
    CStatement s;
    s.connection = &dbc;
    QueryBuilder q(s);
    const QueryValue col =
        q.Column(q.Table(static_cast<size_t>(column_length) + 1), 0, SQL_VARCHAR, column_length);
    const QueryValue eq = q.Add(col, OP_EQ, QueryBuilder::Marker(0, SQL_VARCHAR), SQL_VARCHAR);
    const QueryValue like = q.Add(col, OP_LIKE, QueryBuilder::Marker(1, SQL_VARCHAR), SQL_VARCHAR);
    char pattern[] = "kkk%";
    // Both binds share the one SQL_NTS length. The buffer length of 301 covers the 300 characters
    // and their terminator.
    ASSERT_EQ(BindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 300, 0,
                            const_cast<char*>(long_text.c_str()), 301, &length),
              SQL_SUCCESS);
    ASSERT_EQ(BindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 300, 0, pattern,
                            sizeof pattern, &length),
              SQL_SUCCESS);
    ASSERT_TRUE(q.Finish());
    const size_t used = std::min<size_t>(static_cast<size_t>(column_length), 255);
    EXPECT_EQ(AsText(s.query.expressions[0].right), std::string(used, 'k')) << column_length;

    // The column holding as much of the text as fits compares equal.
    q.SetText(col, std::string(used, 'k'));
    ASSERT_TRUE(q.Evaluate());
    EXPECT_TRUE(q.Holds(eq)) << column_length;
    EXPECT_TRUE(q.Holds(like)) << column_length;
  }
}

TEST_F(Parameters, ConvertsEveryConstantAndMarker) {
  QueryBuilder q(stmt);
  const QueryValue col = q.Column(q.Table(4), 0, SQL_INTEGER);
  // The IN list mixes a constant with a marker. Finish converts both, together with the row values
  // and the result columns added below.
  const QueryValue in =
      q.In(col, {QueryBuilder::Constant("4", SQL_INTEGER), QueryBuilder::Marker(0, SQL_INTEGER)},
           OP_IN, SQL_INTEGER);
  stmt.query.row_values.push_back(QueryBuilder::Constant("7", SQL_INTEGER));
  stmt.query.result_columns.push_back(QueryBuilder::Constant("2011-01-31", SQL_DATE));
  SQLSMALLINT param = 9;
  SQLLEN length = 2;
  // A short bound for an INTEGER marker is widened: 9 arrives as 9.
  ASSERT_EQ(Bind(1, SQL_C_SHORT, SQL_INTEGER, &param, &length), SQL_SUCCESS);
  ASSERT_TRUE(q.Finish());
  EXPECT_EQ(AsInt(stmt.query.in_lists[0].elements[0]), 4);
  EXPECT_EQ(AsInt(stmt.query.in_lists[0].elements[1]), 9);
  EXPECT_EQ(AsInt(stmt.query.row_values[0]), 7);
  EXPECT_EQ(AsInt(stmt.query.result_columns[0]), Day(2011, 1, 31));
  q.SetInt(col, 9);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(in));

  // A constant that does not convert stops the execution with its error.
  stmt.query.result_columns.push_back(QueryBuilder::Constant("2011-13-01", SQL_DATE));
  EXPECT_FALSE(ConvertStatementValues(stmt));
  EXPECT_EQ(stmt.error, kErrDateFormat);
}

TEST_F(Parameters, DateLimitAppliesToDateComparisons) {
  // A date beyond 2149-06-04 would wrap to a 1970 day number and match those rows.
  QueryBuilder q(stmt);
  const QueryValue col = q.Column(q.Table(2), 0, SQL_DATE);
  // One day past 2149-06-04 no longer fits the 16-bit day number, so the comparison fails at
  // Finish and does not run with a wrapped day.
  q.Add(col, OP_EQ, QueryBuilder::Constant("2149-06-05", SQL_DATE), SQL_DATE);
  EXPECT_FALSE(q.Finish());
  EXPECT_EQ(stmt.error, kErrDateFormat);
}

// ---------------------------------------------------------------------------
// Trace

class BindTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's root_ exists before SetUp runs, since gtest constructs the fixture first. The
    // INI written where platform::WindowsFolder() points turns on BindParam tracing to
    // TraceFile().
    std::ofstream(platform::WindowsFolder() + "/VFXODBC.INI")
        << "[Debug]\nBindParam=1\nOutputTo=" << TraceFile() << "\n";
    // Resetting before ReadSettings discards any settings an earlier test left, so the file just
    // written is what takes effect.
    Trace().ResetForTesting();
    Trace().ReadSettings();
  }
  // Resetting again keeps later tests from writing to this test's trace file.
  void TearDown() override { Trace().ResetForTesting(); }
  std::string TraceFile() const { return root_.path() + "/trace.txt"; }
  std::string Traced() const {
    // The file is opened in binary mode, so the "\r\n" line starts reach the comparison unchanged.
    std::ifstream in(TraceFile(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  vl40::test::TempMachineRoot root_;
  CStatement stmt;
};

TEST_F(BindTrace, WritesTypesAndValue) {
  SQLINTEGER number = 42;
  SQLLEN len = 4;
  char text[] = "Acme Trading Company Limited of London";
  SQLLEN text_len = SQL_NTS;
  SQLLEN null_len = SQL_NULL_DATA;
  SQL_DATE_STRUCT date{2011, 1, 31};
  double real = 1.5;
  ASSERT_EQ(
      BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, 0, &len),
      SQL_SUCCESS);
  ASSERT_EQ(BindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text,
                          sizeof text, &text_len),
            SQL_SUCCESS);
  ASSERT_EQ(BindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, nullptr, 0,
                          &null_len),
            SQL_SUCCESS);
  ASSERT_EQ(BindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_DATE, SQL_DATE, 0, 0, &date, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(
      BindParameter(stmt, 0x1A, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real, 0, nullptr),
      SQL_SUCCESS);
  // Each bind adds a line starting with "\r\n", with the parameter number as four lowercase hex
  // digits (0x1A prints as 001a). Character types show the column size as length=. The
  // 38-character text is cut to its first 30 characters, NULL shows as "NULL data", a date prints
  // as yyyy-mm-dd, and a double prints with six decimals.
  EXPECT_EQ(Traced(),
            "\r\n{SQLBindParam, wParam=0001, cType= SQL_C_LONG , SQLType= SQL_INTEGER  42}"
            "\r\n{SQLBindParam, wParam=0002, cType= SQL_C_CHAR , SQLType= SQL_VARCHAR , "
            "length=40, Acme Trading Company Limited o}"
            "\r\n{SQLBindParam, wParam=0003, cType= SQL_C_CHAR , SQLType= SQL_VARCHAR , "
            "length=10, NULL data}"
            "\r\n{SQLBindParam, wParam=0004, cType= SQL_C_DATE , SQLType= SQL_DATE  2011-01-31}"
            "\r\n{SQLBindParam, wParam=001a, cType= SQL_C_DOUBLE , SQLType= SQL_DOUBLE  "
            "1.500000}");
}

}  // namespace
}  // namespace vl40::odbc
