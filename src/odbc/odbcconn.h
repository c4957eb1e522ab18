// Connecting a CConnection to one company: SQLConnect and SQLDriverConnect, both
// ending in InternalConnect, which reads the data source's settings, builds the
// company file set for the data folder, checks the data version, logs the user on
// (PlmLogon) and copies the catalog's table list. Also the connection string: its
// keys, how it is parsed, and the completed string handed back.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "odbc/handles.h"

namespace vl40::odbc {

// The connection-string keys, in table order (ConnectKeys).
enum ConnectKey : size_t {
  kKeyDriver,
  kKeyDsn,
  kKeyUid,
  kKeyPwd,
  kKeyDir,
  kKeyUfid,
  kKeyAgedDate,
  kKeyBfcfDate,
  kKeyPymtDate,
  kConnectKeyCount,
};
// "Driver=", "DSN=", "UID=", "PWD=", "DIR=", "UFID=", "AGEDDATE=", "BFCFDATE=", "PYMTDATE=".
std::string_view ConnectKeyText(size_t key);
// Most characters of one value.
constexpr size_t kConnectValueMax = 259;

// The SQLDriverConnect parameter block: the nine values, which keys were present, and
// which are fixed (shown disabled by the connect dialog: SQL_DRIVER_COMPLETE_REQUIRED).
struct DriverConnectParams {
  std::array<std::string, kConnectKeyCount> values;
  std::array<bool, kConnectKeyCount> present{};
  std::array<bool, kConnectKeyCount> fixed{};
  // "Driver=" without "DSN=": the connect dialog then asks for the data folder too.
  bool DriverWithoutDsn() const { return present[kKeyDriver] && !present[kKeyDsn]; }
};

// Parses a connection string. A key is recognised ignoring case at the start of an
// attribute (blanks before it skipped); its value runs to the next ';' or the end, or,
// when it starts with '{', to the matching '}' (where "}}" stands for one '}').
// Values are cut to kConnectValueMax characters. Unknown attributes are skipped.
DriverConnectParams ParseConnectString(std::string_view text);
// The completed string: "<key><value>;" for each key in table order whose value is
// not empty, and always for "UID=" and "PWD=". A value with ';', braces or blanks at
// either end is written in braces, '}' doubled, so that it parses back the same.
std::string BuildConnectString(const DriverConnectParams& params);
// The string with every "PWD=" value replaced by asterisks, for the trace.
std::string MaskPasswords(std::string_view text);

// Data source settings (the data source's entry in "ODBC.INI") and the separator rule.
// A SeparatorChar that would clash with SQL ("{}()?,;/+-&|^<>=!*" and quotes) is '_';
// SeparatorSpace "Yes" makes it a blank; empty gives '_'.
char SeparatorFrom(std::string_view separator_char, std::string_view separator_space);

// The accounts program's all-users settings file and the ledger-text keys.
inline constexpr char kVornAllUsersIni[] =
    "c:\\documents and settings\\all users\\application data\\vorn\\accounts\\vorn.ini";
inline constexpr char kVornIni[] = "VORN.INI";

// Logon facts of the company files.
inline constexpr char kBuiltInUser[] = "KESTREL";
inline constexpr size_t kSetupPasswordOffset = 397;
inline constexpr size_t kSetupAccessFlagOffset = 1056;
inline constexpr size_t kSetupPasswordField = 64;  // a NUL ends it sooner
inline constexpr int32_t kAccessRecordLength = 3989;
inline constexpr size_t kAccessNameOffset = 0;
inline constexpr size_t kAccessNameField = 57;
inline constexpr size_t kAccessRightsOffset = 57;
inline constexpr size_t kAccessPasswordOffset = 3844;

// The rights byte that guards a table id, when the table is guarded at all.
std::optional<size_t> AccessRightsByte(uint16_t table_id);
// Whether the rights allow the table: bit 2 (value 4) of its byte, or any unguarded table.
bool UserHasTableAccess(const AccessRights& rights, uint16_t table_id);

// SQLConnect: InternalConnect without a data folder.
SQLRETURN Connect(CConnection& dbc, const SQLCHAR* dsn, SQLSMALLINT dsn_length, const SQLCHAR* user,
                  SQLSMALLINT user_length, const SQLCHAR* password, SQLSMALLINT password_length);

// SQLDriverConnect. Prompting needs a window and someone to answer the dialog
// (platform/dialog_model.h); when the dialog cannot be shown or is cancelled the
// result is SQL_NO_DATA_FOUND with no error.
SQLRETURN DriverConnect(CConnection& dbc, void* window, const SQLCHAR* in, SQLSMALLINT in_length,
                        SQLCHAR* out, SQLSMALLINT out_max, SQLSMALLINT* out_length,
                        SQLUSMALLINT completion);

// SQL_SUCCESS, or SQL_ERROR with the connection error set. A null `dir` or an empty
// one takes the data source's DataPathname.
SQLRETURN InternalConnect(CConnection& dbc, const SQLCHAR* dsn, SQLSMALLINT dsn_length,
                          const SQLCHAR* user, SQLSMALLINT user_length, const SQLCHAR* password,
                          SQLSMALLINT password_length, const SQLCHAR* dir, SQLSMALLINT dir_length);

// Logs the user on against the setup record (company password, access-control flag)
// or the access file; sets the connection's access rights. True on success.
bool PlmLogon(CConnection& dbc, std::string_view user, std::string_view password);

}  // namespace vl40::odbc
