// The driver's error table and CopyOutString.
#include "odbc/errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace vl40::odbc {

namespace {

// Keyed by code, never by position: lookup searches the code, so rows may be added
// or moved freely. The first row is also the answer for an unknown code.
constexpr std::array kErrorRows = std::to_array<ErrorRow>({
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
    {191, "S1012", "Invalid transaction operation code"},
    {104, "S1C00", "Driver not capable"},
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
    {193, "HYT01", "Connection timeout expired"},
    {127, "S1000", "Column not part of aggregate function or group"},
    {128, "X9999", "Cannot Sum or Average a Text field"},
    {129, "X9999", "Cannot Sum or Average a Date/Time field"},
});

}  // namespace

// Returns a view of the constant table itself, valid for the whole run of the program, with the
// rows in the order they are written above.
std::span<const ErrorRow> ErrorTable() {
  return kErrorRows;
}

// Finds the row by a linear search on the code, not by position; if a code were listed twice, its
// first row would win.
const ErrorRow& FindError(uint16_t code) {
  const auto* row = std::find_if(kErrorRows.begin(), kErrorRows.end(),
                                 [code](const ErrorRow& r) { return r.code == code; });
  // An unknown code, 0 among them, falls back to the first row: FindError(0) gives 105, S1000,
  // General error.
  return row != kErrorRows.end() ? *row : kErrorRows.front();
}

// Trailing blanks and NULs are trimmed in any mix, so padded fixed-width text such as "ABC \0 " is
// reported and copied as ABC.
bool CopyOutString(std::string_view text, SQLCHAR* buffer, SQLLEN buffer_length,
                   SQLSMALLINT* length) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  // The length is stored before any buffer check, so a caller passing only `length` still learns
  // the size; text of 40000 characters stores 32767.
  if (length != nullptr) {
    constexpr size_t kMax = std::numeric_limits<SQLSMALLINT>::max();
    *length = static_cast<SQLSMALLINT>(std::min(text.size(), kMax));
  }
  // A null buffer copies nothing and returns false, however long the text is.
  if (buffer == nullptr) return false;
  // With no room even for a terminator nothing is written, and any non-empty text counts as cut.
  if (buffer_length <= 0) return !text.empty();
  // One byte is kept for the terminator. For example, HELLO with buffer_length 4 gives room 3: it
  // copies HEL, writes the NUL at buffer[3], stores 5 and returns true. With buffer_length 6 all
  // five bytes fit and it returns false.
  const size_t room = static_cast<size_t>(buffer_length) - 1;
  const size_t count = std::min(text.size(), room);
  // The copy is skipped for zero bytes, as when the trimmed text is empty or buffer_length is 1,
  // so memcpy is never handed an empty view's possibly null data pointer.
  if (count > 0) std::memcpy(buffer, text.data(), count);
  // The terminator lands at buffer[count], which is at most buffer_length - 1, so it stays inside
  // the caller's buffer.
  buffer[count] = 0;
  // Returns true exactly when characters were left out; the comparison uses the trimmed length, so
  // padding removed by the trim never counts as cut.
  return count < text.size();
}

}  // namespace vl40::odbc
