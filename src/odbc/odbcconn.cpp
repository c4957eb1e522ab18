// SQLConnect, SQLDriverConnect, InternalConnect and PlmLogon.
//
// Order of a connect: trace settings and record-file hooks, arguments, the data
// source's settings from "ODBC.INI" (through the installer: user data sources first,
// then system ones), the accounts program's settings from its VORN.INI files, the
// company file set (InitVornFiles), the data version (PlmVerCheck), the access file,
// the logon (PlmLogon), the table list.
#include "odbc/odbcconn.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "log/log.h"
#include "develop/bytes.h"
#include "develop/company_file_table.h"
#include "develop/password.h"
#include "odbc/installer.h"
#include "odbc/setup.h"
#include "odbc/trace.h"
#include "platform/log_file.h"
#include "platform/profile.h"

namespace vl40::odbc {

namespace {

constexpr std::string_view kConnectKeys[kConnectKeyCount] = {
    "Driver=", "DSN=", "UID=", "PWD=", "DIR=", "UFID=", "AGEDDATE=", "BFCFDATE=", "PYMTDATE=",
};

// Caps on what InternalConnect keeps. The DSN, user and password arguments are cut to these
// lengths with substr. The folders and ledger texts are read from settings at most this long. The
// DIR argument is never cut.
constexpr size_t kDsnMax = 131;
constexpr size_t kUserMax = 33;
constexpr size_t kPasswordMax = 31;
constexpr size_t kHostModuleMax = 131;
constexpr size_t kFolderMax = 260;
constexpr size_t kLedgerTextMax = 60;
// SeparatorFrom replaces any of these characters with '_'.
constexpr char kSeparatorClashes[] = "{}()?,;/+-&|^<>=!*\"'";

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Texts of different lengths never match. Each byte is compared after std::toupper, and the cast
  // to unsigned char keeps bytes above 127 valid for toupper.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

// A NUL-terminated text field of a record, at most `width` bytes.
std::string FieldText(std::span<const uint8_t> record, size_t offset, size_t width) {
  // An offset past the record gives an empty text. The width is clipped to the record's end, so a
  // short record is never read beyond its size.
  if (offset >= record.size()) return {};
  width = std::min(width, record.size() - offset);
  const char* start = reinterpret_cast<const char*>(record.data() + offset);
  // strnlen stops at the first NUL. A full field with no NUL yields all `width` bytes.
  return std::string(start, strnlen(start, width));
}

// Decimal text to an integer: leading blanks, an optional sign, then digits; no
// digits give 0. The connection keeps 16-bit values of it.
int32_t DecimalInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // For example, " -12x" skips the blank, takes the '-', then reads "12" to give -12; the 'x' ends
  // the digit loop.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Clamping at each step keeps the 64-bit sum from overflowing. "99999999999" gives 2147483647,
    // and its negative gives -2147483647.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  }
  return static_cast<int32_t>(negative ? -value : value);
}

uint16_t DecimalWord(std::string_view text) {
  // The cast keeps the low 16 bits, so "-1" gives 65535 and "70000" gives 4464.
  return static_cast<uint16_t>(DecimalInteger(text));
}

// An argument text: null gives empty; SQL_NTS runs to the NUL.
std::string ArgumentText(const SQLCHAR* text, SQLSMALLINT length) {
  if (text == nullptr) return {};
  const char* chars = reinterpret_cast<const char*>(text);
  // A length of 0 gives an empty text. Both callers reject other negative lengths with BadLength
  // before they get here.
  if (length == SQL_NTS) return std::string(chars);
  return std::string(chars, static_cast<size_t>(length));
}

bool BadLength(SQLSMALLINT length) {
  // SQL_NTS is the only negative length allowed.
  return length < 0 && length != SQL_NTS;
}

bool IsYes(std::string_view value) {
  return EqualNoCase(value, "Yes");
}

// The record files sit below the driver; their trace lines come out through these.
bool RecordTraceEnabled(develop::RecordFileTrace flag) {
  switch (flag) {
    case develop::RecordFileTrace::kFileHandle:
      return Trace().On(TraceFlag::kFileHandle);
    case develop::RecordFileTrace::kRead:
      return Trace().On(TraceFlag::kRead);
    case develop::RecordFileTrace::kWrite:
      return Trace().On(TraceFlag::kWrite);
    case develop::RecordFileTrace::kLock:
      return Trace().On(TraceFlag::kLock);
  }
  // Reached only for a flag value outside the four enumerators.
  return false;
}

void RecordTrace(develop::RecordFileTrace /*flag*/, const char* text) {
  // Writes the text whatever the flag; the choice of whether to trace is made by trace_enabled.
  Trace().Text(text);
}

// Called at the start of each InternalConnect, before any company file is opened.
void InstallRecordFileHooks() {
  develop::RecordFileHooks hooks;
  hooks.trace_enabled = &RecordTraceEnabled;
  hooks.trace = &RecordTrace;
  develop::SetRecordFileHooks(hooks);
}

// One of the driver's own objects: its address tells which module the driver is.
const char kModuleAnchor = 0;

std::string HostModuleName() {
  // This is the path of the module that holds kModuleAnchor, which is the driver's library and not
  // the host process.
  std::string path = platform::ModuleFileNameOf(&kModuleAnchor);
  const size_t slash = path.find_last_of("/\\");
  // Keeps only the file name, then upper-cases it: "/lib/drv.so" gives "DRV.SO".
  if (slash != std::string::npos) path.erase(0, slash + 1);
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return path.substr(0, kHostModuleMax);
}

// The data folder ends in a separator. The system's own folders come with '\'; a
// folder written the Linux way, with '/' only, gets '/' so that it stays one kind.
std::string WithTrailingSeparator(std::string folder) {
  // An empty folder stays empty, so a connection with no folder gets no separator.
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
  // "/data/co" gets '/'. "C:\co" and the mixed "C:/co\x" both get '\'.
  const bool slashes_only =
      folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
  folder += slashes_only ? '/' : '\\';
  return folder;
}

// A value that would not parse back as it is goes in braces.
bool NeedsBraces(std::string_view value) {
  // "a;b", "{x" and " a" need braces; "a b" does not.
  return value.find_first_of(";{}") != std::string_view::npos ||
         (!value.empty() && (value.front() == ' ' || value.back() == ' '));
}

void TraceConnect(std::string_view text) {
  // Nothing is written unless the connect flag is on.
  if (Trace().On(TraceFlag::kConnect)) Trace().Text(text);
}

}  // namespace

std::string_view ConnectKeyText(size_t key) {
  // A key out of range gives an empty view instead of reading past the table.
  return key < kConnectKeyCount ? kConnectKeys[key] : std::string_view();
}

DriverConnectParams ParseConnectString(std::string_view text) {
  DriverConnectParams params;
  size_t at = 0;
  // Each pass takes one attribute: leading blanks, the key, the value, then the ';' after it.
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    // Left at kConnectKeyCount when no key matches.
    size_t key = kConnectKeyCount;
    for (size_t k = 0; k < kConnectKeyCount; ++k) {
      if (StartsWithNoCase(text.substr(at), kConnectKeys[k])) {
        key = k;
        break;
      }
    }
    if (key == kConnectKeyCount) {
      // Not a key of ours: skip the attribute.
      const size_t semicolon = text.find(';', at);
      // An unknown attribute with no ';' after it is the last one, so parsing stops.
      if (semicolon == std::string_view::npos) break;
      at = semicolon + 1;
      continue;
    }
    at += kConnectKeys[key].size();
    std::string value;
    // "UID={a;b}}c};X=1" gives UID "a;b}c". The ';' inside the braces is kept, "}}" becomes one
    // '}', and X=1 is then skipped as unknown.
    if (at < text.size() && text[at] == '{') {
      ++at;
      while (at < text.size()) {
        if (text[at] == '}') {
          if (at + 1 < text.size() && text[at + 1] == '}') {
            value += '}';
            at += 2;
            continue;
          }
          // A lone '}' closes the value. An unclosed brace takes the rest of the string.
          ++at;
          break;
        }
        value += text[at++];
      }
      // Any text between the closing '}' and the next ';' is dropped.
      const size_t semicolon = text.find(';', at);
      at = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
    } else {
      const size_t semicolon = text.find(';', at);
      const size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
      value.assign(text.substr(at, end - at));
      // Blanks before the ';' stay in the value; only blanks before a key are skipped.
      at = end == text.size() ? end : end + 1;
    }
    // The cut comes after unbracing, so a braced value is counted by its unescaped characters.
    if (value.size() > kConnectValueMax) value.resize(kConnectValueMax);
    // A repeated key overwrites the earlier value. An empty value such as "PWD=" still marks the
    // key present.
    params.values[key] = std::move(value);
    params.present[key] = true;
  }
  return params;
}

std::string BuildConnectString(const DriverConnectParams& params) {
  std::string out;
  for (size_t k = 0; k < kConnectKeyCount; ++k) {
    const std::string& value = params.values[k];
    // "UID=" and "PWD=" appear even when empty, as in "UID=;PWD=;". Every other empty key is left
    // out.
    if (value.empty() && k != kKeyUid && k != kKeyPwd) continue;
    out += kConnectKeys[k];
    if (NeedsBraces(value)) {
      out += '{';
      for (char c : value) {
        out += c;
        // Doubling '}' undoes the "}}" rule of ParseConnectString. A '{' inside the value needs no
        // escape.
        if (c == '}') out += '}';
      }
      out += '}';
    } else {
      out += value;
    }
    // Every attribute ends with ';', the last one too.
    out += ';';
  }
  return out;
}

std::string MaskPasswords(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    // `start` skips blanks so that " pwd=" is found, as ParseConnectString would find it. `at`
    // keeps the blanks for the copy.
    size_t start = at;
    while (start < text.size() && text[start] == ' ') ++start;
    const size_t semicolon = text.find(';', at);
    size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
    if (StartsWithNoCase(text.substr(start), "PWD=")) {
      size_t value = start + 4;
      if (value < text.size() && text[value] == '{') {
        // A braced value may hold ';': skip to its closing brace.
        size_t close = value + 1;
        while (close < text.size()) {
          // A "}}" pair is an escaped brace, so the scan steps over both characters.
          if (text[close] == '}' && !(close + 1 < text.size() && text[close + 1] == '}')) break;
          close += text[close] == '}' ? 2 : 1;
        }
        // Any text after the closing brace, up to the next ';', is masked together with the value.
        const size_t next = text.find(';', std::min(close, text.size()));
        end = next == std::string_view::npos ? text.size() : next;
      }
      // Copies the blanks and the key as written: "DSN=a;PWD=x" gives "DSN=a;PWD=********".
      out.append(text.substr(at, value - at));
      // An empty password stays empty, so the trace still shows that none was given. Any other
      // password gets the same eight asterisks whatever its length.
      if (end > value) out += "********";
    } else {
      out.append(text.substr(at, end - at));
    }
    // A ';' is written back only where the input had one.
    if (end < text.size()) out += ';';
    at = end + 1;
  }
  return out;
}

char SeparatorFrom(std::string_view separator_char, std::string_view separator_space) {
  // Only the first character counts.
  char separator = separator_char.empty() ? '_' : separator_char.front();
  // A NUL character also becomes '_', because strchr matches the string's terminator.
  if (std::strchr(kSeparatorClashes, separator) != nullptr) separator = '_';
  // "Yes", in any case, wins over any SeparatorChar.
  if (IsYes(separator_space)) separator = ' ';
  return separator;
}

std::optional<size_t> AccessRightsByte(uint16_t table_id) {
  // Each guarded id maps to an index into AccessRights; the comments name the tables. Ids 81, 82
  // and 83 share one byte.
  switch (table_id) {
    case 11:
      return 17;  // SALES_LEDGER
    case 51:
      return 31;  // INVOICE
    case 52:
      return 58;  // SALES_ORDER
    case 12:
      return 91;  // PURCHASE_LEDGER
    case 53:
      return 111;  // PURCHASE_ORDER
    case 81:
    case 82:
    case 83:
      return 138;  // CHART_LIST, CAT_TITLE, CATEGORY
    case 13:
      return 139;  // NOMINAL_LEDGER
    case 32:
      return 169;  // BANK
    case 41:
      return 195;  // STOCK
    case 62:
      return 290;  // FIXED_ASSET
    // Any other id is unguarded.
    default:
      return std::nullopt;
  }
}

bool UserHasTableAccess(const AccessRights& rights, uint16_t table_id) {
  const std::optional<size_t> byte = AccessRightsByte(table_id);
  // For example, id 41 is allowed only when byte 195 has bit value 4 set. Id 99 is always allowed.
  return !byte || (rights[*byte] & 0x04) != 0;
}

bool PlmLogon(CConnection& dbc, std::string_view user, std::string_view password) {
  // Every right starts granted. Only a match in the access file overwrites the rights, so the
  // built-in user and a logon with access control off keep full rights.
  dbc.access_rights.fill(0xFF);
  develop::RecordFile* setup = dbc.file_set.File(develop::kSetupDta);
  // The buffer is sized to the setup file's record length before the read. A negative length gives
  // an empty buffer, which then fails the size check below.
  dbc.setup_record.assign(static_cast<size_t>(std::max(develop::GetLength(setup), 0)), 0);
  if (!develop::FileOpen(setup, develop::kFileRead, platform::kShareDenyWrite)) return false;
  const bool read = develop::ReadRec(setup, 1, dbc.setup_record) != nullptr;
  // The file is closed after its one record. The copy stays in dbc.setup_record.
  develop::FileClose(setup);
  // This check keeps the two-byte read of the access flag inside the record.
  if (!read || dbc.setup_record.size() < kSetupAccessFlagOffset + 2) return false;

  const std::string company_password =
      FieldText(dbc.setup_record, kSetupPasswordOffset, kSetupPasswordField);
  const uint16_t access_control = develop::DecodeU16(&dbc.setup_record[kSetupAccessFlagOffset]);
  // The built-in user, in any case, always checks the company password. An empty user name does so
  // only when access control is off.
  if (EqualNoCase(user, kBuiltInUser) || (user.empty() && access_control == 0)) {
    return develop::PasswordMatch(password, company_password);
  }
  // With access control off, any other named user is refused.
  if (access_control == 0) return false;

  develop::RecordFile* access = &dbc.access_file;
  // With access control on, a missing access file refuses every named user.
  if (!platform::Files().FileExists(access->path)) return false;
  if (!develop::FileOpen(access, develop::kFileRead, platform::kShareDenyWrite)) return false;
  uint64_t size = 0;
  const bool sized = platform::Files().Size(access->handle, &size) == 0;
  // The size must be a nonzero whole number of records, else the logon fails. A 3990-byte file
  // fails, for example.
  if (!sized || size == 0 || size % kAccessRecordLength != 0) {
    develop::FileClose(access);
    develop::SetLength(access, 0);
    return false;
  }
  // Read the whole file in one go: its records are small and few.
  const uint32_t count = develop::RecCount(access);
  // One buffer for every record. Only the `got` records actually read are scanned below.
  std::vector<uint8_t> records(static_cast<size_t>(count) * kAccessRecordLength);
  const uint32_t got = develop::ReadRecs(access, 1, count, records);
  develop::FileClose(access);
  for (uint32_t i = 0; i < got; ++i) {
    const std::span<const uint8_t> record(
        records.data() + static_cast<size_t>(i) * kAccessRecordLength, kAccessRecordLength);
    const std::string name = FieldText(record, kAccessNameOffset, kAccessNameField);
    // Stored names are padded to their field, so trailing blanks and NULs are trimmed before a
    // case-blind compare. The user name is not trimmed, so "ANN " never matches.
    if (!EqualNoCase(TrimRight(name), user)) continue;
    const std::string stored =
        FieldText(record, kAccessPasswordOffset, kAccessRecordLength - kAccessPasswordOffset);
    // A wrong password skips only this record, so the scan goes on to later records with the same
    // name.
    if (!develop::PasswordMatch(password, stored)) continue;  // a namesake may follow
    // The rights bytes start right after the name field.
    std::copy_n(record.begin() + kAccessRightsOffset, kAccessRightsSize, dbc.access_rights.begin());
    return true;
  }
  return false;
}

SQLRETURN InternalConnect(CConnection& dbc, const SQLCHAR* dsn_text, SQLSMALLINT dsn_length,
                          const SQLCHAR* user_text, SQLSMALLINT user_length,
                          const SQLCHAR* password_text, SQLSMALLINT password_length,
                          const SQLCHAR* dir_text, SQLSMALLINT dir_length) {
  VL40_LOG_SCOPE(log::kLogNormal, "InternalConnect");
  // These are cleared first, so a failed attempt leaves the connection unconnected and without a
  // folder, even after an earlier success.
  dbc.connected = false;
  dbc.data_folder.clear();
  dbc.error = kErrNone;
  // Trace settings are read again on each connect.
  Trace().ReadSettings();
  Trace().ForceFileCloseOnExecute();
  InstallRecordFileHooks();
  TraceConnect("\r\n{InternalConnect, ");

  // Every failure sets dbc.error and returns SQL_ERROR. The trace text, when given, closes the
  // "{InternalConnect" group.
  auto fail = [&](uint16_t code, const char* trace) {
    if (trace != nullptr) TraceConnect(trace);
    dbc.error = code;
    return SQL_ERROR;
  };
  // Only the DSN may be null; a null user, password or folder reads as empty.
  if (dsn_text == nullptr) return fail(kErrNullPointer, nullptr);
  if (BadLength(dsn_length) || BadLength(user_length) || BadLength(password_length) ||
      BadLength(dir_length)) {
    return fail(kErrStringLength, nullptr);
  }
  const std::string dsn = ArgumentText(dsn_text, dsn_length).substr(0, kDsnMax);
  const std::string user = ArgumentText(user_text, user_length).substr(0, kUserMax);
  const std::string password = ArgumentText(password_text, password_length).substr(0, kPasswordMax);
  const std::string dir = ArgumentText(dir_text, dir_length);
  if (Trace().On(TraceFlag::kConnect)) {
    // The password is never written out: the trace file is readable by others.
    Trace().Text("\r\n{InternalConnect, DSN=" + dsn + ", UID=" + user +
                 ", PWD=" + (password.empty() ? "" : "********") + ", DIR=" + dir + ".");
  }
  dbc.data_source_name = dsn;
  dbc.host_module_name = HostModuleName();

  // The data source's entry; without a name (a connection string with only a driver
  // and a folder) every setting keeps its default.
  auto setting = [&](const char* key, const char* def, size_t max_chars = kConnectValueMax) {
    // An empty DSN, as from "Driver=x;DIR=/co", reads no settings at all.
    if (dsn.empty()) return std::string(def);
    return Installer().GetPrivateProfileString(dsn, key, def, kOdbcIni, max_chars);
  };
  std::string folder = dir;
  // A DIR argument takes precedence over DataPathname.
  if (folder.empty()) folder = setting("DataPathname", "", kFolderMax);
  dbc.temp_folder = setting("TempPathname", "", kFolderMax);
  const bool use_data_path = IsYes(setting("UseDataPath", ""));
  // The separator is added before UseDataPath copies the folder, so the temp folder ends in one as
  // well.
  folder = WithTrailingSeparator(folder);
  dbc.data_folder = folder;
  if (use_data_path) dbc.temp_folder = folder;

  // Index use stays on unless the setting is "No" in some case; empty or other text keeps it on.
  dbc.use_index = !EqualNoCase(setting("UseIndex", ""), "No");
  dbc.separator_char = SeparatorFrom(setting("SeparatorChar", "_"), setting("SeparatorSpace", ""));
  dbc.sql_file_table = IsYes(setting("SqlFileTable", ""));
  dbc.bind_params_early = IsYes(setting("BindParamEarly", ""));
  // Not a setting of the Windows driver: its applications spoke the code page itself.
  dbc.charset = CharsetFromSetting(setting(kCharsetKey, "UTF-8"));
  const std::string threshold = setting("ThresholdToFileCopyTime", "5000");
  dbc.threshold_to_file_copy_time =
      threshold.empty() ? 5000u : static_cast<uint32_t>(std::max(DecimalInteger(threshold), 0));

  static const char* const kLedgerKeys[4][2] = {{"InvText", "Goods/Services"},
                                                {"CrdText", "Credit"},
                                                {"DiscText", "Discount"},
                                                {"PayText", "Payment"}};
  // Read from the all-users file whatever the DSN. Each ledger text falls back to the default
  // paired with its key.
  for (size_t i = 0; i < dbc.ledger_texts.size(); ++i) {
    dbc.ledger_texts[i] = platform::GetProfileString(kVornAllUsersIni, "VL40", kLedgerKeys[i][0],
                                                     kLedgerKeys[i][1], kLedgerTextMax);
  }
  // Any nonzero NetMessages turns messages on.
  dbc.net_messages = platform::GetProfileInt(kVornIni, "VFX3", "NetMessages", 0) != 0;

  // The order matters. The file set must exist before PlmVerCheck, and the data version is needed
  // for the table list. The access file's path and record length must be set before PlmLogon.
  if (!develop::InitVornFiles(&dbc.file_set, dbc.data_folder)) {
    return fail(kErrMissingFiles, "\r\nInternalConnect: InitVornFiles failed}");
  }
  if (!develop::PlmVerCheck(&dbc.file_set, &dbc.data_version)) {
    return fail(kErrDataVersion, "\r\nInternalConnect: PlmVerCheck failed}");
  }
  if (!develop::InitialiseFile(&dbc.access_file) ||
      !develop::SetPathName(&dbc.access_file, dbc.data_folder + "ACCESS.DTA")) {
    return fail(kErrMissingFiles, "\r\nInternalConnect: InitialiseFile failed}");
  }
  // PlmLogon checks the access file's size against this record length.
  develop::SetLength(&dbc.access_file, kAccessRecordLength);
  // User names and passwords are kept in the company's code page, as the accounts
  // program's users typed them.
  if (!PlmLogon(dbc, ClientToStored(user, dbc.charset), ClientToStored(password, dbc.charset))) {
    return fail(kErrLogon, "\r\nInternalConnect: PlmLogon failed}");
  }
  // The table list is built only after a logon, from the version found above.
  dbc.tables = catalog::BuildConnectionTables(dbc.data_version);
  // The connection is marked connected only once every step has passed.
  dbc.connected = true;
  TraceConnect(" InternalConnect}\r\n");
  return SQL_SUCCESS;
}

SQLRETURN Connect(CConnection& dbc, const SQLCHAR* dsn, SQLSMALLINT dsn_length, const SQLCHAR* user,
                  SQLSMALLINT user_length, const SQLCHAR* password, SQLSMALLINT password_length) {
  // Reading the settings here lets the "{SQLConnect }" line follow them; InternalConnect reads
  // them again.
  Trace().ReadSettings();
  TraceConnect("\r\n{SQLConnect }");
  // With no folder argument, the data source's DataPathname gives the folder.
  return InternalConnect(dbc, dsn, dsn_length, user, user_length, password, password_length,
                         nullptr, 0);
}

SQLRETURN DriverConnect(CConnection& dbc, void* window, const SQLCHAR* in, SQLSMALLINT in_length,
                        SQLCHAR* out, SQLSMALLINT out_max, SQLSMALLINT* out_length,
                        SQLUSMALLINT completion) {
  Trace().ReadSettings();
  // A bad length gives empty text, so the trace never reads the buffer. A null `in` also gives
  // empty text. Both are rejected just below, after the trace line.
  const std::string input = BadLength(in_length) ? std::string() : ArgumentText(in, in_length);
  if (Trace().On(TraceFlag::kConnect)) {
    Trace().Text("\r\n{SQLDriverConnect ");
    Trace().Text(MaskPasswords(input));
  }
  dbc.error = kErrNone;
  if (in == nullptr) {
    dbc.error = kErrNullPointer;
    return SQL_ERROR;
  }
  if (BadLength(in_length)) {
    dbc.error = kErrStringLength;
    return SQL_ERROR;
  }
  DriverConnectParams params = ParseConnectString(input);

  auto connect = [&]() {
    auto arg = [&](size_t key) {
      // The pointers stay valid while InternalConnect runs. A key not given is "", not null, so a
      // missing DSN is no null-pointer error.
      return reinterpret_cast<const SQLCHAR*>(params.values[key].c_str());
    };
    const SQLRETURN rc = InternalConnect(dbc, arg(kKeyDsn), SQL_NTS, arg(kKeyUid), SQL_NTS,
                                         arg(kKeyPwd), SQL_NTS, arg(kKeyDir), SQL_NTS);
    if (rc != SQL_SUCCESS) return rc;
    // These are parsed only after a successful connect; text with no digits gives 0.
    dbc.connect_values.ufid = DecimalWord(params.values[kKeyUfid]);
    dbc.connect_values.aged_date = DecimalWord(params.values[kKeyAgedDate]);
    dbc.connect_values.bfcf_date = DecimalWord(params.values[kKeyBfcfDate]);
    dbc.connect_values.pymt_date = DecimalWord(params.values[kKeyPymtDate]);
    return rc;
  };
  auto prompt = [&]() {
    // Clears the error of a failed try, so a cancelled dialog returns SQL_NO_DATA_FOUND without an
    // error set.
    dbc.error = kErrNone;  // an attempt before the dialog leaves nothing behind
    return ShowConnectDialog(window, params);
  };

  SQLRETURN rc = SQL_ERROR;
  switch (completion) {
    case SQL_DRIVER_NOPROMPT:
      rc = connect();
      break;
    case SQL_DRIVER_COMPLETE:
    case SQL_DRIVER_COMPLETE_REQUIRED:
      // The keys fixed are exactly those the caller supplied.
      if (completion == SQL_DRIVER_COMPLETE_REQUIRED) params.fixed = params.present;
      // With DSN and UID given, a given password means one attempt whose result is final. Without
      // a password, the dialog follows only a failed attempt. Lacking DSN or UID, the dialog comes
      // straight away.
      if (params.present[kKeyDsn] && params.present[kKeyUid]) {
        if (params.present[kKeyPwd]) {
          rc = connect();
          break;
        }
        rc = connect();
        if (rc == SQL_SUCCESS) break;
      }
      if (!prompt()) return SQL_NO_DATA_FOUND;
      // The second attempt is made from params after the dialog.
      rc = connect();
      break;
    case SQL_DRIVER_PROMPT:
      if (!prompt()) return SQL_NO_DATA_FOUND;
      rc = connect();
      break;
    default:
      // Any other completion value is rejected before a connect.
      dbc.error = kErrInvalidArgument;
      return SQL_ERROR;
  }
  // A failed connect returns no output string.
  if (rc != SQL_SUCCESS) return rc;

  // A cut string is reported, not passed off as complete.
  if (CopyOutString(BuildConnectString(params), out, out_max, out_length)) {
    // The connection stays open; only the returned string was cut.
    dbc.error = kErrDataTruncated;
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

}  // namespace vl40::odbc
