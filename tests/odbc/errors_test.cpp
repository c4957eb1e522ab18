// The error table looked up by code, and CopyOutString's edge cases.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "odbc/errors.h"

namespace vl40::odbc {
namespace {

// One expected row of the driver's error table: the numeric code, its SQLSTATE and the message
// text. The pointers hold string literals, so the whole table can be a constant array.
struct ExpectedRow {
  uint16_t code;
  const char* sqlstate;
  const char* message;
};

// The published table, typed out in its order (with the rows this driver adds).
const ExpectedRow kPublishedRows[] = {
    {105, "S1000", "General error"},
    {100, "S1001", "Out of memory"},
    {190, "S1001", "Internal Exception"},
    {107, "S1002", "Bad Column Number"},
    {175, "S1003", "Program type out of range"},
    {119, "S1004", "Invalid SQL data type"},
    {108, "S1009", "Null pointer"},
    {147, "S1009", "Invalid Argument Value"},
    {106, "S1010", "Function sequence error"},
    {174, "S1011", "Operation invalid at this time"},
    {118, "S1090", "Invalid string or buffer length"},
    {113, "S1092", "Option out of range"},
    {136, "S1093", "Bad Parameter Number"},
    {176, "S1106", "Fetch type out of range"},
    {148, "S1107", "Row value out of range"},
    {149, "S1109", "Invalid cursor position"},
    {179, "S1109", "Invalid cursor position - deleted record"},
    {177, "S1111", "Invalid bookmark"},
    // SQLTransact's answer to a completion type other than commit or rollback.
    {191, "S1012", "Invalid transaction operation code"},
    {104, "S1C00", "Driver not capable"},
    // A query or login timeout that passed while the driver waited for a busy file.
    {192, "S1T00", "Timeout expired"},
    {102, "S0002", "Table not found"},
    {103, "S0022", "Column not found"},
    {112, "IM001", "Function not supported"},
    {109, "01004", "Data truncated"},
    {146, "01S02", "Option value changed"},
    {139, "07001", "Fewer parameters bound than found in Statement"},
    {110, "07006", "Cannot convert data type"},
    {111, "22003", "Numeric value out of range"},
    {101, "37000", "Syntax error"},
    {131, "37000", "Syntax error: Cannot nest aggregate functions"},
    {130, "37000", "Syntax error: Invalid expression"},
    {152, "37000", "Syntax error: Invalid date expression"},
    {123, "37000", "Syntax error: Invalid condition"},
    {124, "37000", "Syntax error: Invalid WHERE condition"},
    {125, "37000", "Syntax error: Invalid HAVING condition"},
    {132, "37000", "Syntax error: Grouping column cannot be expression or aggregation"},
    {133, "37000", "Syntax error: WHERE condition cannot be derived from aggregation"},
    {134, "37000",
     "Syntax error: HAVING condition must be derived from aggregation or grouping column"},
    {135, "37000",
     "Syntax error: Expression cannot contain mixture of aggregate and non-aggregate values"},
    {189, "37000", "Syntax error: Query cannot contain mixture of aggregate and memo values"},
    {140, "37000", "Syntax error: Only one Outer Join allowed on each table"},
    {141, "37000", "Syntax error: Only two tables allowed with Outer Join"},
    {142, "37000", "Syntax error: Tables in Outer Join must be different"},
    {143, "37000", "Syntax error: Outer Join must not include fixed data"},
    {144, "37000", "Syntax error: Can define only Left or Right Outer Join"},
    {145, "37000", "Syntax error: Can define Outer Join only on equals condition"},
    {153, "37000", "Syntax error: Duplicate table name aliases"},
    {154, "37000", "Syntax error: No tables specified"},
    {155, "37000", "Syntax error: Invalid table specification"},
    {156, "37000", "Syntax error: Invalid order specification"},
    {157, "37000", "Syntax error: Invalid group specification"},
    {158, "37000", "Syntax error: Invalid column specification"},
    {159, "37000", "Syntax error: Invalid update column specification"},
    {160, "37000", "Syntax error: Invalid key word specification"},
    {161, "37000", "Syntax error: Invalid outer join specification"},
    {162, "37000", "Syntax error: Invalid filter in WHERE clause"},
    {163, "37000", "Syntax error: Invalid filter in HAVING clause"},
    {165, "37000", "Syntax error: Circular Outer Joins"},
    {166, "42000", "User does not have access rights"},
    {183, "42000", "Cannot read locked record"},
    {114, "S1000", "Column ambiguous"},
    {115, "08001", "Cannot connect to Data Source"},
    {150, "08001", "Cannot find all files in data path"},
    {151, "08001", "Data files are wrong version"},
    {116, "S1000", "Cannot open result file"},
    {117, "S1000", "Disk full, writing result file"},
    {164, "S1000", "Cannot open data file"},
    {120, "22003", "Cannot truncate numeric data"},
    {121, "22005", "Cannot convert non-numeric data"},
    {167, "22005", "Invalid date format; should be yyyy-mm-dd"},
    {168, "22005", "Invalid time format; should be hh:mm:ss"},
    {122, "22008", "Data does not refer to time/date"},
    {137, "23000", "Data Integrity Violation"},
    {180, "23000", "Database is read only"},
    {181, "23000", "This query is read only"},
    {185, "23000", "Cannot insert record in table"},
    {186, "23000", "Cannot update record in table"},
    {187, "23000", "Cannot insert record with duplicate key in table"},
    {188, "23000", "Cannot update record with duplicate key in table"},
    {138, "24000", "Invalid Cursor State"},
    {126, "28000", "User ID or Password invalid"},
    {169, "28000", "Invalid Logon Path"},
    {170, "28000", "Invalid Schema Path"},
    {171, "28000", "Invalid Data Path"},
    {182, "42000", "Cannot update field"},
    {184, "HY008", "SQLCancel was called for this statement"},
    // The connection timeout, for requests other than executions.
    {193, "HYT01", "Connection timeout expired"},
    {127, "S1000", "Column not part of aggregate function or group"},
    {128, "X9999", "Cannot Sum or Average a Text field"},
    {129, "X9999", "Cannot Sum or Average a Date/Time field"},
};

// Looks up every expected code through FindError and compares SQLSTATE and message by content
// (EXPECT_STREQ), not by pointer. Each failure message carries the code, so a mismatch names the
// row it belongs to.
TEST(ErrorTable, EveryRowIsFoundByItsCode) {
  for (const ExpectedRow& expected : kPublishedRows) {
    const ErrorRow& row = FindError(expected.code);
    EXPECT_EQ(row.code, expected.code);
    EXPECT_STREQ(row.sqlstate, expected.sqlstate) << expected.code;
    EXPECT_STREQ(row.message, expected.message) << expected.code;
  }
}

// FindError finding each code does not prove the table's order or size. This test pins both: a row
// that is inserted, dropped or moved fails here even though the lookups above still pass.
TEST(ErrorTable, HoldsExactlyThePublishedRowsInOrder) {
  const auto table = ErrorTable();
  // ASSERT rather than EXPECT: with a size mismatch the indexed loop below would read
  // kPublishedRows past its end.
  ASSERT_EQ(table.size(), std::size(kPublishedRows));
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].code, kPublishedRows[i].code) << "row " << i;
    // Every SQLSTATE must be exactly five characters, whatever its class ("S1000", "01004",
    // "HYT01" alike).
    EXPECT_EQ(std::strlen(table[i].sqlstate), 5u) << table[i].code;
  }
}

// Any code with no row of its own falls back to row 105, "S1000" "General error", rather than to
// an empty or missing row.
TEST(ErrorTable, UnknownCodesAreGeneralError) {
  // The codes 0, 1 and 99 lie below the table's lowest code (100). 172, 173 and 178 are gaps
  // inside its range. 194 and 0xFFFF lie past its highest code (193). The braced list is of int,
  // and each value converts to uint16_t; 0xFFFF is the largest code possible.
  for (uint16_t code : {0, 1, 99, 172, 173, 178, 194, 0xFFFF}) {
    const ErrorRow& row = FindError(code);
    EXPECT_EQ(row.code, 105) << code;
    EXPECT_STREQ(row.sqlstate, "S1000") << code;
    EXPECT_STREQ(row.message, "General error") << code;
  }
}

// ---- CopyOutString ----------------------------------------------------------------

struct CopyCase {
  // Printed by PrintTo in failure output, and turned into the test's name by the generator in
  // INSTANTIATE_TEST_SUITE_P.
  const char* name;
  std::string text;
  // The buffer's size in bytes, terminator included, as the application passes it. Zero and
  // negative sizes are cases of their own below.
  SQLLEN buffer_length;
  // When set, CopyOutString gets nullptr instead of the buffer, but still gets buffer_length.
  bool null_buffer;
  std::string expected_buffer;  // what the buffer holds; "untouched" keeps the filler
  // The length reported is that of the trimmed text, not of what was copied. For example, "abcdef"
  // into 4 bytes copies "abc" yet reports 6.
  SQLSMALLINT expected_length;
  // CopyOutString's return value. Per the cases, it is true when the trimmed text does not fit
  // with its terminator. It is true even for a size of 0 or less with non-empty text, but false
  // for empty text into no room, since nothing needed to be cut.
  bool expected_cut;
};

// Names the case in test output instead of its bytes.
void PrintTo(const CopyCase& c, std::ostream* os) {
  *os << c.name;
}

// The filler preloaded into the test buffer. sizeof counts its terminator (10 bytes), so a buffer
// CopyOutString never wrote still reads back as exactly "untouched".
constexpr char kUntouched[] = "untouched";

// Trimming comes before the fit check. "abc   " into 4 bytes trims to "abc", which needs 3 + 1 = 4
// bytes, so it is copied whole and not cut. Trailing NULs are trimmed like blanks, while inner
// blanks stay. A 1-byte buffer gets only the terminator, so it reads as "".
const CopyCase kCopyCases[] = {
    {"fits", "abc", 10, false, "abc", 3, false},
    {"fills the buffer exactly", "abcd", 5, false, "abcd", 4, false},
    {"cut to length minus one", "abcdef", 4, false, "abc", 6, true},
    {"trailing blanks dropped", "ab   ", 10, false, "ab", 2, false},
    {"trailing NULs and blanks dropped", std::string("ab \0 \0", 6), 10, false, "ab", 2, false},
    {"blanks dropped before the cut", "abc   ", 4, false, "abc", 3, false},
    {"inner blanks kept", "a b", 10, false, "a b", 3, false},
    {"room for the terminator only", "abc", 1, false, "", 3, true},
    {"length 0 copies nothing", "abc", 0, false, kUntouched, 3, true},
    {"negative length copies nothing", "abc", -5, false, kUntouched, 3, true},
    {"null buffer gives the length", "abc", 10, true, kUntouched, 3, false},
    {"empty text", "", 10, false, "", 0, false},
    {"only blanks", "   ", 10, false, "", 0, false},
    {"empty text into no room", "", 0, false, kUntouched, 0, false},
};

// Runs the body below once per entry of kCopyCases.
class CopyOutStringCase : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyOutStringCase, CopiesTrimsAndReports) {
  const CopyCase& c = GetParam();
  // 32 bytes covers every case's buffer_length (at most 10). Zeroing it first means the copied
  // filler is followed by zeros, so any bytes CopyOutString leaves behind read as part of a
  // terminated string.
  SQLCHAR buffer[32];
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, kUntouched, sizeof kUntouched);
  // -1 is never an expected length, so a call that fails to store the length cannot pass.
  SQLSMALLINT length = -1;
  const bool cut =
      CopyOutString(c.text, c.null_buffer ? nullptr : buffer, c.buffer_length, &length);
  EXPECT_EQ(cut, c.expected_cut);
  EXPECT_EQ(length, c.expected_length);
  // Reads the buffer as a C string: either the terminated text CopyOutString wrote, or the
  // untouched filler.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), c.expected_buffer);
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyOutStringCase, ::testing::ValuesIn(kCopyCases),
                         [](const auto& param_info) {
                           // gtest accepts only letters, digits and '_' in parameter names. Every
                           // other character becomes '_', so "cut to length minus one" names its
                           // test "cut_to_length_minus_one". The cast to unsigned char keeps
                           // std::isalnum defined for bytes above 127.
                           std::string name = param_info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Filling with '#' leaves no zero byte anywhere in the buffer. The string read below therefore
// ends only at a terminator CopyOutString wrote: "0123456789" into 4 bytes must give "012" with
// its NUL in buffer[3], while buffer[4] keeps its '#'. A null length pointer is accepted here.
TEST(CopyOutString, WritesNothingPastTheBuffer) {
  SQLCHAR buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_TRUE(CopyOutString("0123456789", buffer, 4, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "012");
  EXPECT_EQ(buffer[4], '#');
}

// 40000 does not fit in SQLSMALLINT. Wrapped to 16 bits it would read 40000 - 65536 = -25536, so
// the reported length must be clamped to 32767 instead.
TEST(CopyOutString, LengthSaturatesAtThe16BitMaximum) {
  const std::string text(40000, 'x');
  SQLCHAR buffer[4];
  SQLSMALLINT length = 0;
  EXPECT_TRUE(CopyOutString(text, buffer, sizeof buffer, &length));
  EXPECT_EQ(length, 32767);
}

}  // namespace
}  // namespace vl40::odbc
