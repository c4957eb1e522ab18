// Driver information and options: SQLGetInfo, SQLGetTypeInfo, SQLSetConnectOption,
// SQLGetConnectOption, SQLSetStmtOption and SQLGetStmtOption, and the statement
// attributes of ODBC 3 applications (SQLSetStmtAttr, SQLGetStmtAttr). They answer from
// fixed tables and store option values in the connection and statement records, where
// the engine reads them.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string_view>

#include "odbc/handles.h"

namespace vl40::odbc {

// The driver's version text and its name, as SQL_DRIVER_VER joins them.
inline constexpr std::string_view kDriverVersion = "18.1.0.14";
inline constexpr std::string_view kDriverDescription = "Vorn 40 Accounts ODBC Driver";

// Private option numbers: the option block's address, the connection's constant 32,
// the progress callback with its user value, and the statement's connect values.
inline constexpr SQLUSMALLINT kOptionOptionBlock = 3155;
inline constexpr SQLUSMALLINT kOptionProgressCallback = 3156;
inline constexpr SQLUSMALLINT kOptionProgressUserValue = 3157;
inline constexpr SQLUSMALLINT kOptionBfcfDate = 3158;
inline constexpr SQLUSMALLINT kOptionAgedDate = 3159;
inline constexpr SQLUSMALLINT kOptionPymtDate = 3160;
inline constexpr SQLUSMALLINT kOptionConstant32 = 3161;
inline constexpr SQLUSMALLINT kOptionUfid = 3162;
inline constexpr SQLUSMALLINT kInfoConstant25 = 65003;

// SQL_MAX_COLUMN_NAME_LEN: the bytes of a buffer that holds every column name the
// driver returns (the catalog's, the result sets' of the catalog functions, and
// aliases, which the parser keeps up to 64 characters, in UTF-8) with its terminator.
// Clients size their name buffers from it and would cut longer names (Perl's
// DBD::ODBC does).
SQLUSMALLINT MaxColumnNameLength();

// `length` may be null; numeric answers are 2 or 4 bytes.
SQLRETURN GetInfo(CConnection& dbc, SQLUSMALLINT info_type, SQLPOINTER value,
                  SQLSMALLINT buffer_length, SQLSMALLINT* length);

// The ODBC 3 date, time and timestamp codes (91-93), which the driver manager hands
// on (Odbc2DateTimeCode, engine/convert.h), are answered as the ODBC 2 types 9-11.
SQLRETURN GetTypeInfo(CStatement& stmt, SQLSMALLINT sql_type);

// Connection option values are 32-bit (SQLUINTEGER) as in ODBC 3; statement option
// values are written as a whole SQLULEN, since the driver manager hands ODBC 3
// applications' SQLULEN attribute pointers through unchanged. A null value pointer
// drops the answer.
//
// Beyond SQL_AUTOCOMMIT, SQL_TXN_ISOLATION and SQL_ACCESS_MODE (accepted, and ignored:
// every connection only reads), a connection keeps the login timeout and ODBC 3's
// connection timeout (SQL_ATTR_CONNECTION_TIMEOUT, 113), both readable again, and the
// statement options 0-12 as defaults for the statements allocated afterwards: each is
// checked and answered as SQLSetStmtOption answers it, and cannot be read back from the
// connection (S1092), as ODBC says. Any other option is not capable (S1C00).
SQLRETURN SetConnectOption(CConnection& dbc, SQLUSMALLINT option, SQLULEN value);
SQLRETURN GetConnectOption(CConnection& dbc, SQLUSMALLINT option, SQLPOINTER value);
SQLRETURN SetStmtOption(CStatement& stmt, SQLUSMALLINT option, SQLULEN value);
SQLRETURN GetStmtOption(CStatement& stmt, SQLUSMALLINT option, SQLPOINTER value);

// Gives a newly allocated statement the statement options set on its connection.
void ApplyStatementDefaults(CStatement& stmt);

// SQLSetConnectAttr and SQLGetConnectAttr. Exported, they make the driver manager hand
// the driver every connection attribute an ODBC 3 application sets, where without them
// it refused most outside 101-112 itself (HY092), among them the statement options a
// connection carries and pyodbc's SQL_ATTR_CONNECTION_TIMEOUT. Setting is
// SQLSetConnectOption's; reading answers the attributes the connection keeps as
// SQLGetConnectOption does (32 bits, `length` 4), the other ODBC connection attributes
// as not capable (S1C00, HYC00 for ODBC 3), statement attributes and unknown numbers
// as out of range (S1092, HY092).
SQLRETURN SetConnectAttr(CConnection& dbc, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER length);
SQLRETURN GetConnectAttr(CConnection& dbc, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER buffer_length, SQLINTEGER* length);

// SQLSetStmtAttr and SQLGetStmtAttr, which the driver manager served itself or mapped
// onto the statement options while it took the driver for an ODBC 2 one. The row
// array size (a whole SQLULEN, 0 taken as 1) and the rows-fetched, row-status and
// fetch-bookmark pointers are kept on the statement for SQLFetch and SQLFetchScroll;
// the descriptor handles are not capable (S1C00), there being none; the ODBC 2
// statement options (0-14) go to SQLSetStmtOption and SQLGetStmtOption; any other
// attribute is out of range (S1092, which ODBC 3 applications read as HY092).
// `length` and `buffer_length` are not used: no statement attribute is text.
SQLRETURN SetStmtAttr(CStatement& stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN GetStmtAttr(CStatement& stmt, SQLINTEGER attribute, SQLPOINTER value,
                      SQLINTEGER buffer_length, SQLINTEGER* length);

}  // namespace vl40::odbc
