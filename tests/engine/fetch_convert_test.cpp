// ConvertToCType: every stored type read as every C type, with truncation, errors,
// NULLs and the piecewise reading of text.
#include "odbc/engine/fetch_convert.h"
#include "odbc/engine/convert.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "develop/bytes.h"
#include "develop/dates.h"
#include "odbc/errors.h"

namespace vl40::odbc {
namespace {

// A stored value with its own bytes.
struct Stored {
  // Type code that ConvertToCType dispatches on; tests set it through the helper functions below
  // and change it directly only where the same bytes are reused, as Timestamp does.
  int16_t sql_type;
  // Owns the encoded value, so a test can keep a Stored in an array or copy it while View hands
  // out only a borrowed pointer.
  std::vector<uint8_t> bytes;
  // Zero means a present value; setting SQL_NULL_DATA marks the value NULL whatever its bytes
  // hold.
  int32_t indicator = 0;
  // The returned view points into bytes, so it stays valid only while this Stored lives and bytes
  // is not resized.
  StoredValue View() const { return {sql_type, bytes.data(), indicator}; }
};

Stored Int(int32_t v) {
  // A negative value is stored as its two's-complement bit pattern through the unsigned cast, so
  // -42 becomes 0xFFFFFFD6.
  Stored s{SQL_INTEGER, std::vector<uint8_t>(4)};
  develop::EncodeU32(s.bytes.data(), static_cast<uint32_t>(v));
  return s;
}
Stored Small(int16_t v) {
  Stored s{SQL_SMALLINT, std::vector<uint8_t>(2)};
  develop::EncodeU16(s.bytes.data(), static_cast<uint16_t>(v));
  return s;
}
Stored Tiny(int8_t v) {
  return Stored{SQL_TINYINT, {static_cast<uint8_t>(v)}};
}
Stored Double(double v) {
  Stored s{SQL_DOUBLE, std::vector<uint8_t>(8)};
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // Writes the lowest byte first whatever the host order, so the 8 stored bytes are the double's
  // bit pattern in little-endian order.
  for (int i = 0; i < 8; ++i) s.bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return s;
}
Stored Float(float v) {
  Stored s{SQL_FLOAT, std::vector<uint8_t>(4)};
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  develop::EncodeU32(s.bytes.data(), bits);
  return s;
}
Stored Date(int year, int month, int day) {
  // DateComponents takes day, month, year in that order, the reverse of this helper's parameters.
  develop::DateComponents c{static_cast<int16_t>(day), static_cast<int16_t>(month),
                            static_cast<int16_t>(year)};
  Stored s{SQL_DATE, std::vector<uint8_t>(2)};
  // The date is kept as a 2-byte day number; the NULL test below relies on number 0 meaning no
  // date and 1970-01-01 being number 1.
  develop::EncodeU16(s.bytes.data(), develop::DateComponentsToNumber(&c));
  return s;
}
Stored Time(int h, int m, int sec) {
  Stored s{SQL_TIME, std::vector<uint8_t>(4)};
  // Stored as seconds since midnight, so Time(9, 5, 7) gives 9*3600 + 5*60 + 7 = 32707.
  develop::EncodeU32(s.bytes.data(), static_cast<uint32_t>(h * 3600 + m * 60 + sec));
  return s;
}
Stored Timestamp(double serial) {
  // A timestamp shares the double layout: whole days in the integer part and the time of day as
  // the fraction, only the type code differs.
  Stored s = Double(serial);
  s.sql_type = SQL_TIMESTAMP;
  return s;
}
Stored Text(const std::string& t) {
  Stored s{SQL_VARCHAR, std::vector<uint8_t>(t.begin(), t.end())};
  // The terminator is appended to the stored bytes, so text lengths reported by the conversion
  // never count it ("ABC   " reads back with length 3 after its blanks are dropped).
  s.bytes.push_back(0);
  return s;
}

// The outcome of one conversion, with the target shown as text.
struct Read {
  // Return code of ConvertToCType as it came back.
  SQLRETURN rc;
  std::string state;  // SQLSTATE of the error, "" when none
  std::string shown;  // the target's value
  // What ConvertToCType wrote to the length pointer, or the 12345 sentinel if it wrote nothing.
  SQLLEN length;
};

// Converts into a 64-byte scratch target and turns the result into text, so a single table row can
// describe a whole conversion; buffer_length may be smaller than 64 to force truncation.
Read Convert(const Stored& s, SQLSMALLINT c_type, SQLLEN buffer_length = 64) {
  std::array<uint8_t, 64> target{};
  // Filling with 0xAB lets an error case tell whether the conversion wrote to the target at all.
  target.fill(0xAB);
  // A sentinel no expected length uses, so a test fails if the conversion leaves the length unset.
  SQLLEN length = 12345;
  const ConvertOutcome out =
      ConvertToCType(s.View(), c_type, target.data(), buffer_length, &length, nullptr);
  Read r{out.rc, out.error != 0 ? FindError(out.error).sqlstate : "", "", length};
  if (out.rc == SQL_ERROR) {
    // Only the first byte is checked, which is enough to catch a conversion that began writing
    // before failing.
    r.shown = target[0] == 0xAB ? "untouched" : "changed";
    return r;
  }
  char buffer[96];
  // For SQL_C_DEFAULT the target is decoded as the type DefaultCType picks for the stored SQL
  // type, so "default date" is shown through DATE_STRUCT.
  switch (c_type == SQL_C_DEFAULT ? DefaultCType(s.sql_type) : c_type) {
    case SQL_C_CHAR:
      // Relies on the conversion writing a terminator; without it the 0xAB filler would run into
      // the shown text.
      r.shown = reinterpret_cast<char*>(target.data());
      break;
    case SQL_C_DOUBLE: {
      double d;
      std::memcpy(&d, target.data(), 8);
      std::snprintf(buffer, sizeof buffer, "%g", d);
      r.shown = buffer;
      break;
    }
    case SQL_C_FLOAT: {
      float f;
      std::memcpy(&f, target.data(), 4);
      std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(f));
      r.shown = buffer;
      break;
    }
    case SQL_C_LONG:
    case SQL_C_SLONG:
    // All three widths are decoded as signed 32-bit, so an unsigned target with the top bit set
    // would show as negative.
    case SQL_C_ULONG: {
      int32_t v;
      std::memcpy(&v, target.data(), 4);
      r.shown = std::to_string(v);
      break;
    }
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    // Decoded as int16_t, which is why integer 40000 in the matrix shows as 40000 - 65536 =
    // -25536.
    case SQL_C_USHORT: {
      int16_t v;
      std::memcpy(&v, target.data(), 2);
      r.shown = std::to_string(v);
      break;
    }
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
      // The signed cast makes integer 255 show as -1.
      r.shown = std::to_string(static_cast<int8_t>(target[0]));
      break;
    case SQL_C_BIT:
      // Printed as an unsigned number, so a bit target shows 0 or 1.
      r.shown = std::to_string(target[0]);
      break;
    case SQL_C_DATE: {
      DATE_STRUCT d;
      std::memcpy(&d, target.data(), sizeof d);
      std::snprintf(buffer, sizeof buffer, "%d-%d-%d", d.year, d.month, d.day);
      r.shown = buffer;
      break;
    }
    case SQL_C_TIME: {
      TIME_STRUCT t;
      std::memcpy(&t, target.data(), sizeof t);
      std::snprintf(buffer, sizeof buffer, "%d:%d:%d", t.hour, t.minute, t.second);
      r.shown = buffer;
      break;
    }
    case SQL_C_TIMESTAMP: {
      TIMESTAMP_STRUCT t;
      std::memcpy(&t, target.data(), sizeof t);
      // fraction is unsigned, hence %u; every matrix case expects it to be 0.
      std::snprintf(buffer, sizeof buffer, "%d-%d-%d %d:%d:%d.%u", t.year, t.month, t.day, t.hour,
                    t.minute, t.second, t.fraction);
      r.shown = buffer;
      break;
    }
    default:
      r.shown = "?";
  }
  return r;
}

// One row of the matrix: a stored value, the C type asked for, and the expected return code,
// SQLSTATE, shown text and reported length.
struct MatrixCase {
  const char* what;
  Stored value;
  SQLSMALLINT c_type;
  SQLRETURN rc;
  const char* state;
  const char* shown;
  SQLLEN length;
};

TEST(ConvertToCType, Matrix) {
  // 2012-02-29 is serial 40968; 0.75 of a day is 18:00:00.
  const MatrixCase cases[] = {
      // Text targets.
      {"double 2.5 as text", Double(2.5), SQL_C_CHAR, SQL_SUCCESS, "", "2.50", 4},
      {"double 7 as text", Double(7), SQL_C_CHAR, SQL_SUCCESS, "", "7.00", 4},
      // A residue of cancelling amounts shows as zero, never "-0.00".
      {"double -1e-14 as text", Double(-1e-14), SQL_C_CHAR, SQL_SUCCESS, "", "0.00", 4},
      {"double -0.0 as text", Double(-0.0), SQL_C_CHAR, SQL_SUCCESS, "", "0.00", 4},
      {"double -0.005 as text", Double(-0.005), SQL_C_CHAR, SQL_SUCCESS, "", "-0.01", 5},
      {"float as text", Float(1.25f), SQL_C_CHAR, SQL_SUCCESS, "", "1.25", 4},
      {"integer as text", Int(-42), SQL_C_CHAR, SQL_SUCCESS, "", "-42", 3},
      {"smallint as text", Small(-7), SQL_C_CHAR, SQL_SUCCESS, "", "-7", 2},
      {"tinyint as text", Tiny(9), SQL_C_CHAR, SQL_SUCCESS, "", "9", 1},
      {"date as text", Date(2011, 1, 31), SQL_C_CHAR, SQL_SUCCESS, "", "2011-01-31", 10},
      {"time as text", Time(9, 5, 7), SQL_C_CHAR, SQL_SUCCESS, "", "09:05:07", 8},
      {"timestamp as text", Timestamp(40968.75), SQL_C_CHAR, SQL_SUCCESS, "", "2012-02-29 18:00:00",
       19},
      {"text trailing blanks dropped", Text("ABC   "), SQL_C_CHAR, SQL_SUCCESS, "", "ABC", 3},
      {"text truncated", Text("ABCDEFGH"), SQL_C_CHAR, SQL_SUCCESS_WITH_INFO, "01004", "ABC", 8},
      // Default types.
      {"default integer", Int(5), SQL_C_DEFAULT, SQL_SUCCESS, "", "5", 4},
      {"default smallint", Small(-5), SQL_C_DEFAULT, SQL_SUCCESS, "", "-5", 2},
      {"default double", Double(1.5), SQL_C_DEFAULT, SQL_SUCCESS, "", "1.5", 8},
      {"default date", Date(2020, 5, 6), SQL_C_DEFAULT, SQL_SUCCESS, "", "2020-5-6", 6},
      {"default text", Text("x"), SQL_C_DEFAULT, SQL_SUCCESS, "", "x", 1},
      // Floating targets.
      {"integer as double", Int(-3), SQL_C_DOUBLE, SQL_SUCCESS, "", "-3", 8},
      {"tinyint as float", Tiny(-2), SQL_C_FLOAT, SQL_SUCCESS, "", "-2", 4},
      {"text as double", Text("1"), SQL_C_DOUBLE, SQL_ERROR, "22005", "untouched", 8},
      {"date as double", Date(2020, 1, 1), SQL_C_DOUBLE, SQL_ERROR, "22005", "untouched", 8},
      // 32-bit targets keep the sign of every integer width.
      {"smallint -1 as long", Small(-1), SQL_C_LONG, SQL_SUCCESS, "", "-1", 4},
      {"tinyint -1 as long", Tiny(-1), SQL_C_SLONG, SQL_SUCCESS, "", "-1", 4},
      {"double 2.5 as long", Double(2.5), SQL_C_LONG, SQL_SUCCESS, "", "2", 4},
      {"double -2.5 as long", Double(-2.5), SQL_C_LONG, SQL_SUCCESS, "", "-2", 4},
      {"double 3e9 as long", Double(3e9), SQL_C_LONG, SQL_ERROR, "22003", "untouched", 4},
      {"text as long", Text("12"), SQL_C_LONG, SQL_ERROR, "22005", "untouched", 4},
      // 16-bit targets.
      {"integer 40000 as short", Int(40000), SQL_C_SHORT, SQL_SUCCESS, "", "-25536", 2},
      {"negative integer as short", Int(-5), SQL_C_SHORT, SQL_ERROR, "22003", "untouched", 2},
      {"integer 65536 as short", Int(65536), SQL_C_SSHORT, SQL_ERROR, "22003", "untouched", 2},
      {"tinyint -3 as short", Tiny(-3), SQL_C_SHORT, SQL_SUCCESS, "", "-3", 2},
      {"double -32767.9 as short", Double(-32767.9), SQL_C_SHORT, SQL_SUCCESS, "", "-32767", 2},
      {"double 32767.5 as short", Double(32767.5), SQL_C_SHORT, SQL_ERROR, "22003", "untouched", 2},
      {"double -32769 as short", Double(-32769), SQL_C_SHORT, SQL_ERROR, "22003", "untouched", 2},
      // 8-bit targets.
      {"integer 255 as tinyint", Int(255), SQL_C_TINYINT, SQL_SUCCESS, "", "-1", 1},
      {"integer 256 as tinyint", Int(256), SQL_C_TINYINT, SQL_ERROR, "22003", "untouched", 1},
      {"smallint 300 as tinyint", Small(300), SQL_C_UTINYINT, SQL_ERROR, "22003", "untouched", 1},
      {"double 126.6 rounds", Double(126.6), SQL_C_STINYINT, SQL_SUCCESS, "", "127", 1},
      {"double 128 as tinyint", Double(128), SQL_C_TINYINT, SQL_ERROR, "22003", "untouched", 1},
      // Bits.
      {"double as bit", Double(0.5), SQL_C_BIT, SQL_SUCCESS, "", "1", 0},
      {"zero as bit", Int(0), SQL_C_BIT, SQL_SUCCESS, "", "0", 0},
      {"text as bit", Text("1"), SQL_C_BIT, SQL_ERROR, "22005", "untouched", 0},
      // Dates and times.
      {"timestamp as date", Timestamp(40968.75), SQL_C_DATE, SQL_SUCCESS, "", "2012-2-29", 6},
      {"timestamp as time", Timestamp(40968.75), SQL_C_TIME, SQL_SUCCESS, "", "18:0:0", 6},
      {"date as timestamp", Date(2012, 2, 29), SQL_C_TIMESTAMP, SQL_SUCCESS, "",
       "2012-2-29 0:0:0.0", 16},
      {"time as timestamp", Time(1, 2, 3), SQL_C_TIMESTAMP, SQL_SUCCESS, "", "0-0-0 1:2:3.0", 16},
      {"time as date", Time(1, 2, 3), SQL_C_DATE, SQL_ERROR, "07006", "untouched", 6},
      {"integer as date", Int(1), SQL_C_DATE, SQL_ERROR, "07006", "untouched", 6},
      {"text as timestamp", Text("2012-01-01"), SQL_C_TIMESTAMP, SQL_ERROR, "07006", "untouched",
       16},
      // A C type the driver does not convert to.
      {"double as binary", Double(1), SQL_C_BINARY, SQL_ERROR, "22005", "untouched", 0},
  };
  for (const MatrixCase& c : cases) {
    // Text targets get 64 bytes when success is expected and only 4 otherwise (SQL_SUCCESS is 0,
    // so 4 + 60*0 = 4), which is what makes "ABCDEFGH" come back as "ABC" plus terminator with
    // length 8; other targets always get 64.
    const Read r = Convert(c.value, c.c_type, c.c_type == SQL_C_CHAR ? 4 + 60 * (c.rc == 0) : 64);
    // Streaming c.what names the failing row, since every row runs inside one test.
    EXPECT_EQ(r.rc, c.rc) << c.what;
    EXPECT_EQ(r.state, c.state) << c.what;
    EXPECT_EQ(r.shown, c.shown) << c.what;
    EXPECT_EQ(r.length, c.length) << c.what;
  }
}

// Checks the ways a value counts as NULL: an explicit SQL_NULL_DATA indicator, date number 0,
// timestamp serial 0.0, and a timestamp whose 8 bytes are all 0xFF.
TEST(ConvertToCType, NullsReadAsNullData) {
  Stored null_int = Int(7);
  null_int.indicator = SQL_NULL_DATA;
  // nulls[1] is a real date used as the control at the end; the loop below puts no_date in its
  // place.
  const Stored nulls[] = {null_int, Date(1970, 1, 1), Timestamp(0.0),
                          Stored{SQL_TIMESTAMP, std::vector<uint8_t>(8, 0xFF)}};
  // Day number 0 is "no date": build it directly.
  Stored no_date{SQL_DATE, {0, 0}};
  // Four stored values times four C types gives 16 conversions, each expected to succeed with
  // length SQL_NULL_DATA.
  for (const Stored& s : {nulls[0], no_date, nulls[2], nulls[3]}) {
    for (SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_LONG, SQL_C_DOUBLE, SQL_C_TIMESTAMP}) {
      const Read r = Convert(s, c_type);
      EXPECT_EQ(r.rc, SQL_SUCCESS) << s.sql_type << "/" << c_type;
      EXPECT_EQ(r.length, SQL_NULL_DATA) << s.sql_type << "/" << c_type;
      // For text targets the first byte must become a terminator; the target starts as 0xAB, so ""
      // proves the conversion wrote it.
      if (c_type == SQL_C_CHAR) {
        EXPECT_EQ(r.shown, "");
      }
    }
  }
  // 1970-01-01 is day number 1, a real date.
  EXPECT_EQ(Convert(nulls[1], SQL_C_CHAR).shown, "1970-01-01");
}

// Reads 30 characters in pieces through one ReadState; each length is the bytes left from the
// start of that piece, not the size of the piece.
TEST(ConvertToCType, TextInPiecesThenNoData) {
  const Stored s = Text("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");  // 30 characters
  // Carries the read position between calls, so the same StoredValue yields successive pieces.
  ReadState state;
  struct Step {
    SQLRETURN rc;
    const char* text;
    SQLLEN length;
  };
  // An 11-byte buffer holds 10 characters plus terminator: 30, 20 and 10 bytes remain before the
  // three calls, and only the last piece reaches the end, so only it returns SQL_SUCCESS.
  const Step steps[] = {{SQL_SUCCESS_WITH_INFO, "ABCDEFGHIJ", 30},
                        {SQL_SUCCESS_WITH_INFO, "KLMNOPQRST", 20},
                        {SQL_SUCCESS, "UVWXYZ0123", 10}};
  for (const Step& step : steps) {
    char buffer[11];
    SQLLEN length = 0;
    const ConvertOutcome out =
        ConvertToCType(s.View(), SQL_C_CHAR, buffer, sizeof buffer, &length, &state);
    EXPECT_EQ(out.rc, step.rc);
    EXPECT_STREQ(buffer, step.text);
    EXPECT_EQ(length, step.length);
  }
  char buffer[64] = "unchanged";
  SQLLEN length = 0;
  // Once everything has been handed out, a further call returns SQL_NO_DATA_FOUND and writes
  // nothing to the buffer.
  EXPECT_EQ(ConvertToCType(s.View(), SQL_C_CHAR, buffer, sizeof buffer, &length, &state).rc,
            SQL_NO_DATA_FOUND);
  EXPECT_STREQ(buffer, "unchanged");

  // A whole read, then no data; an empty text likewise.
  for (const char* text : {"short", ""}) {
    // A fresh state for each text, so "short" and the empty text each start at the beginning; even
    // the empty text gives one SQL_SUCCESS before SQL_NO_DATA_FOUND.
    ReadState whole;
    const Stored t = Text(text);
    EXPECT_EQ(ConvertToCType(t.View(), SQL_C_CHAR, buffer, sizeof buffer, &length, &whole).rc,
              SQL_SUCCESS);
    EXPECT_STREQ(buffer, text);
    EXPECT_EQ(ConvertToCType(t.View(), SQL_C_CHAR, buffer, sizeof buffer, &length, &whole).rc,
              SQL_NO_DATA_FOUND);
  }
}

TEST(ConvertToCType, ZeroLengthBufferReportsLengthOnly) {
  const Stored s = Text("ABCDEF");
  char buffer[4] = "xyz";
  SQLLEN length = 0;
  ReadState state;
  // A zero buffer length still reports the full length, 6, and returns SQL_SUCCESS_WITH_INFO,
  // leaving the buffer untouched.
  const ConvertOutcome out = ConvertToCType(s.View(), SQL_C_CHAR, buffer, 0, &length, &state);
  EXPECT_EQ(out.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 6);
  EXPECT_STREQ(buffer, "xyz");
  // Nothing was handed out: the next call starts at the beginning.
  char big[16];
  EXPECT_EQ(ConvertToCType(s.View(), SQL_C_CHAR, big, sizeof big, &length, &state).rc, SQL_SUCCESS);
  EXPECT_STREQ(big, "ABCDEF");
}

// Text read as UTF-8: lengths count bytes, and a piece never ends inside a character.
TEST(ConvertToCType, Utf8TextInPieces) {
  const Stored s = Text("Caf\xE9 \xC9toile \x80");  // "Café Étoile €": 17 UTF-8 bytes
  const std::string whole = "Caf\xC3\xA9 \xC3\x89toile \xE2\x82\xAC";
  char buffer[64];
  SQLLEN length = 0;
  ASSERT_EQ(ConvertToCType(s.View(), SQL_C_CHAR, buffer, sizeof buffer, &length, nullptr,
                           TextCharset::kUtf8)
                .rc,
            SQL_SUCCESS);
  // With kUtf8 the stored single-byte characters are re-encoded, so the 13 stored bytes become the
  // 17-byte whole.
  EXPECT_EQ(std::string(buffer), whole);
  EXPECT_EQ(length, static_cast<SQLLEN>(whole.size()));

  // Every buffer that holds a character puts the pieces back together exactly; each
  // piece is whole characters and reports the bytes left from its start.
  for (SQLLEN size = 4; size <= 20; ++size) {
    ReadState state;
    std::string joined;
    size_t left = whole.size();
    // The cap of 20 calls keeps a conversion that never reports the end from looping forever.
    for (int call = 0; call < 20; ++call) {
      std::vector<char> piece(static_cast<size_t>(size), '#');
      const ConvertOutcome out = ConvertToCType(s.View(), SQL_C_CHAR, piece.data(), size, &length,
                                                &state, TextCharset::kUtf8);
      if (out.rc == SQL_NO_DATA_FOUND) break;
      ASSERT_NE(out.rc, SQL_ERROR);
      EXPECT_EQ(length, static_cast<SQLLEN>(left)) << size;
      const std::string text(piece.data());
      // A piece fills at most size - 1 bytes, keeping one for the terminator.
      EXPECT_LE(text.size(), static_cast<size_t>(size - 1));
      EXPECT_TRUE(IsUtf8(text)) << size << ": " << text;
      // SQL_SUCCESS must come exactly when the piece holds every remaining byte.
      EXPECT_EQ(out.rc == SQL_SUCCESS, text.size() == left) << size;
      joined += text;
      left -= text.size();
    }
    EXPECT_EQ(joined, whole) << size;
  }

  // "é" does not fit in one free byte: nothing is copied, the cut is reported and
  // the character is still there for a larger buffer.
  const Stored e = Text("\xE9");
  ReadState state;
  char two[2] = {'#', '#'};
  EXPECT_EQ(
      ConvertToCType(e.View(), SQL_C_CHAR, two, sizeof two, &length, &state, TextCharset::kUtf8).rc,
      SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(two[0], '\0');
  // The length is the full 2 bytes even though none were copied, and the state is not advanced, so
  // the next call returns the whole character.
  EXPECT_EQ(length, 2);
  EXPECT_EQ(ConvertToCType(e.View(), SQL_C_CHAR, buffer, sizeof buffer, &length, &state,
                           TextCharset::kUtf8)
                .rc,
            SQL_SUCCESS);
  EXPECT_STREQ(buffer, "\xC3\xA9");

  // Bound columns (no read state) cut at a character too.
  char bound[5];
  // Five bytes leave 4 free; "Caf" is 3 and the next character needs 2 more, so the cut falls
  // after "Caf" while the length still reports all 17 bytes.
  EXPECT_EQ(ConvertToCType(s.View(), SQL_C_CHAR, bound, sizeof bound, &length, nullptr,
                           TextCharset::kUtf8)
                .rc,
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(bound, "Caf");
  EXPECT_EQ(length, static_cast<SQLLEN>(whole.size()));
}

TEST(ConvertToCType, RawTextKeepsTheStoredBytes) {
  // kRaw copies the stored bytes unchanged, so the length counts them: 6 here.
  const Stored s = Text("Caf\xE9 \xA3");
  char buffer[64];
  SQLLEN length = 0;
  ASSERT_EQ(ConvertToCType(s.View(), SQL_C_CHAR, buffer, sizeof buffer, &length, nullptr,
                           TextCharset::kRaw)
                .rc,
            SQL_SUCCESS);
  EXPECT_STREQ(buffer, "Caf\xE9 \xA3");
  EXPECT_EQ(length, 6);
}

// SQL_C_WCHAR: UTF-16 whatever the charset, lengths in bytes, pieces of whole units.
TEST(ConvertToCType, WideText) {
  const Stored s = Text(
      "\xA3"
      "10 \x80");  // "£10 €"
  // Five UTF-16 units, so a whole read reports 10 bytes.
  const std::u16string whole = u"\u00A310 \u20AC";
  for (const TextCharset charset : {TextCharset::kUtf8, TextCharset::kRaw}) {
    char16_t buffer[16];
    SQLLEN length = 0;
    ASSERT_EQ(
        ConvertToCType(s.View(), SQL_C_WCHAR, buffer, sizeof buffer, &length, nullptr, charset).rc,
        SQL_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), whole);
    EXPECT_EQ(length, static_cast<SQLLEN>(2 * whole.size()));
  }
  ReadState state;
  std::u16string joined;
  SQLLEN length = 0;
  // Each 7-byte call takes two units (4 bytes); the bytes left before the calls are 10, 6 and 2,
  // the last call getting just the final unit.
  const SQLLEN expected_lengths[] = {10, 6, 2};
  for (const SQLLEN expected : expected_lengths) {
    char16_t piece[4];  // 7 bytes offered: two units and the terminator; the odd byte unused
    ASSERT_NE(ConvertToCType(s.View(), SQL_C_WCHAR, piece, 7, &length, &state).rc, SQL_ERROR);
    EXPECT_EQ(length, expected);
    joined += piece;
  }
  EXPECT_EQ(joined, whole);
  char16_t piece[3];
  // After the last unit has been read, the same state gives SQL_NO_DATA_FOUND.
  EXPECT_EQ(ConvertToCType(s.View(), SQL_C_WCHAR, piece, sizeof piece, &length, &state).rc,
            SQL_NO_DATA_FOUND);

  // Numbers and dates read as wide text too; NULL gives an empty wide text.
  char16_t buffer[16];
  ASSERT_EQ(
      ConvertToCType(Int(-42).View(), SQL_C_WCHAR, buffer, sizeof buffer, &length, nullptr).rc,
      SQL_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"-42");
  // Three units of 2 bytes each.
  EXPECT_EQ(length, 6);
  Stored null_text = Text("x");
  null_text.indicator = SQL_NULL_DATA;
  // Set so the assertion below proves a NULL writes the wide terminator.
  buffer[0] = u'#';
  ASSERT_EQ(
      ConvertToCType(null_text.View(), SQL_C_WCHAR, buffer, sizeof buffer, &length, nullptr).rc,
      SQL_SUCCESS);
  EXPECT_EQ(length, SQL_NULL_DATA);
  EXPECT_EQ(buffer[0], u'\0');
}

// Reads each value as both 64-bit C types; on success 8 bytes are reported, and on failure the
// target must keep its prior value 99.
TEST(ConvertToCType, BigIntegers) {
  struct Case {
    Stored value;
    SQLRETURN rc;
    int64_t expected;
  };
  // Doubles are truncated toward zero (-2.9 gives -2); 1e19 is beyond the signed 64-bit maximum of
  // about 9.22e18 and fails, as does text.
  const Case cases[] = {
      {Int(-2147483647 - 1), SQL_SUCCESS, -2147483648LL},
      {Small(-1), SQL_SUCCESS, -1},
      {Tiny(-7), SQL_SUCCESS, -7},
      {Double(2.5e12), SQL_SUCCESS, 2500000000000LL},
      {Double(-2.9), SQL_SUCCESS, -2},
      {Double(1e19), SQL_ERROR, 0},
      {Text("12"), SQL_ERROR, 0},
  };
  for (const Case& c : cases) {
    for (const SQLSMALLINT c_type : {SQL_C_SBIGINT, SQL_C_UBIGINT}) {
      int64_t target = 99;
      SQLLEN length = 0;
      const ConvertOutcome out =
          ConvertToCType(c.value.View(), c_type, &target, sizeof target, &length, nullptr);
      EXPECT_EQ(out.rc, c.rc) << c.expected;
      if (c.rc == SQL_SUCCESS) {
        EXPECT_EQ(target, c.expected);
        EXPECT_EQ(length, 8);
      } else {
        EXPECT_EQ(target, 99);
      }
    }
  }
}

// Day serials count from 1899-12-30 as day 0, so 1970-01-01 is 25569, unlike the 2-byte date
// number used by Date, where 1970-01-01 is 1.
TEST(DaySerial, RoundTripsAndKnownDays) {
  struct Day {
    int64_t serial;
    int y, m, d;
  };
  const Day days[] = {{1, 1899, 12, 31},    {2, 1900, 1, 1},     {25569, 1970, 1, 1},
                      {40968, 2012, 2, 29}, {73051, 2100, 1, 1}, {0, 1899, 12, 30}};
  for (const Day& day : days) {
    int y = 0, m = 0, d = 0;
    DaySerialToDate(day.serial, &y, &m, &d);
    // Packing the date as one number, such as 20120229, lets a single comparison check all three
    // parts.
    EXPECT_EQ(y * 10000 + m * 100 + d, day.y * 10000 + day.m * 100 + day.d) << day.serial;
    // Checks the reverse direction, so each serial must map to its date and back.
    EXPECT_EQ(DateToDaySerial(day.y, day.m, day.d), day.serial);
  }
}

}  // namespace
}  // namespace vl40::odbc
