// Driver error codes, the table that turns them into SQLSTATEs and messages, and
// CopyOutString, the one routine through which the driver hands text to a caller's
// buffer. A failing call leaves one DriverError code on the handle it received;
// SQLError looks the code up here.
#pragma once

#include <sql.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace vl40::odbc {

// 16-bit error codes kept on the handles (0 = no error). Codes 172, 173 and 178 are
// not used; 191 and above are this driver's own.
enum DriverError : uint16_t {
  kErrNone = 0,
  kErrOutOfMemory = 100,
  kErrSyntax = 101,
  kErrTableNotFound = 102,
  kErrColumnNotFound = 103,
  kErrNotCapable = 104,
  kErrGeneral = 105,
  kErrSequence = 106,
  kErrBadColumnNumber = 107,
  kErrNullPointer = 108,
  kErrDataTruncated = 109,
  kErrCannotConvert = 110,
  kErrNumericRange = 111,
  kErrNotSupported = 112,
  kErrOptionRange = 113,
  kErrColumnAmbiguous = 114,
  kErrCannotConnect = 115,
  kErrOpenResultFile = 116,
  kErrDiskFull = 117,
  kErrStringLength = 118,
  kErrSqlType = 119,
  kErrTruncateNumeric = 120,
  kErrNonNumeric = 121,
  kErrNotDateTime = 122,
  kErrSyntaxCondition = 123,
  kErrSyntaxWhere = 124,
  kErrSyntaxHaving = 125,
  kErrLogon = 126,
  kErrNotInGroup = 127,
  kErrSumText = 128,
  kErrSumDateTime = 129,
  kErrSyntaxExpression = 130,
  kErrSyntaxNestedAggregate = 131,
  kErrSyntaxGroupColumn = 132,
  kErrSyntaxWhereAggregate = 133,
  kErrSyntaxHavingAggregate = 134,
  kErrSyntaxMixedAggregate = 135,
  kErrBadParameterNumber = 136,
  kErrIntegrity = 137,
  kErrCursorState = 138,
  kErrFewerParameters = 139,
  kErrOuterJoinOnePerTable = 140,
  kErrOuterJoinTwoTables = 141,
  kErrOuterJoinSameTable = 142,
  kErrOuterJoinFixedData = 143,
  kErrOuterJoinLeftOrRight = 144,
  kErrOuterJoinEquals = 145,
  kErrOptionChanged = 146,
  kErrInvalidArgument = 147,
  kErrRowRange = 148,
  kErrCursorPosition = 149,
  kErrMissingFiles = 150,
  kErrDataVersion = 151,
  kErrSyntaxDate = 152,
  kErrDuplicateAlias = 153,
  kErrNoTables = 154,
  kErrTableSpec = 155,
  kErrOrderSpec = 156,
  kErrGroupSpec = 157,
  kErrColumnSpec = 158,
  kErrUpdateColumnSpec = 159,
  kErrKeyWordSpec = 160,
  kErrOuterJoinSpec = 161,
  kErrWhereFilter = 162,
  kErrHavingFilter = 163,
  kErrOpenDataFile = 164,
  kErrCircularOuterJoin = 165,
  kErrAccessRights = 166,
  kErrDateFormat = 167,
  kErrTimeFormat = 168,
  kErrLogonPath = 169,
  kErrSchemaPath = 170,
  kErrDataPath = 171,
  kErrInvalidNow = 174,
  kErrProgramType = 175,
  kErrFetchType = 176,
  kErrBookmark = 177,
  kErrDeletedRecord = 179,
  kErrReadOnlyDatabase = 180,
  kErrReadOnlyQuery = 181,
  kErrUpdateField = 182,
  kErrLockedRecord = 183,
  kErrCancelled = 184,
  kErrInsertRecord = 185,
  kErrUpdateRecord = 186,
  kErrInsertDuplicate = 187,
  kErrUpdateDuplicate = 188,
  kErrSyntaxMemoAggregate = 189,
  kErrInternalException = 190,
  // SQLTransact with a completion type other than commit or rollback. Not a code of the
  // Windows driver, which had no SQLTransact; ODBC's own state for the case.
  kErrTransactionCode = 191,
  // The query timeout (SQL_QUERY_TIMEOUT) or the login timeout (SQL_LOGIN_TIMEOUT) passed
  // while the driver waited for a company file another workstation held. ODBC's own
  // state: ODBC 3 applications read it as HYT00.
  kErrTimeout = 192,
  // The connection timeout (SQL_ATTR_CONNECTION_TIMEOUT) passed while a request other
  // than an execution waited for a company file. ODBC 3 has no ODBC 2 form of it.
  kErrConnectionTimeout = 193,
};

// One row of the error table. Messages carry no vendor prefix: applications see them
// exactly as written here (the driver manager prefixes only its own messages).
struct ErrorRow {
  uint16_t code;
  const char* sqlstate;  // always 5 characters
  const char* message;
};

// Every row, in table order. Several codes share one SQLSTATE.
std::span<const ErrorRow> ErrorTable();

// The row of `code`; a code that is not in the table (0 included) gives the first
// row, 105 "S1000" "General error".
const ErrorRow& FindError(uint16_t code);

// Copies `text` to a caller's buffer: trailing blanks and NULs are dropped, at most
// buffer_length - 1 characters are copied and the text is always terminated. The
// full (trimmed, uncut) length is stored in *length when `length` is given; it is a
// 16-bit value and saturates at 32767 instead of wrapping negative. A null buffer or
// a buffer_length of 0 or less copies nothing. Returns true when the text was cut
// (never for a null buffer: the caller asked only for the length).
bool CopyOutString(std::string_view text, SQLCHAR* buffer, SQLLEN buffer_length,
                   SQLSMALLINT* length);

}  // namespace vl40::odbc
