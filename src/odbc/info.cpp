// SQLGetInfo's answers, the type-information result set and the connection and
// statement options. Every answer comes from a fixed table; the only computed ones are
// the connection's own texts and flags and SQL_MAX_COLUMN_NAME_LEN.
#include "odbc/info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "catalog/catalog.h"
#include "odbc/engine/catalog_results.h"
#include "odbc/engine/convert.h"
#include "odbc/engine/query.h"
#include "odbc/errors.h"
#include "odbc/trace.h"

namespace vl40::odbc {

namespace {

// ---- SQLGetInfo -------------------------------------------------------------------

enum class AnswerKind { kUnsupported, kText, kWord, kDword };

struct InfoAnswer {
  AnswerKind kind = AnswerKind::kUnsupported;
  std::string text;
  uint32_t number = 0;
};

// Where a row's answer comes from: the row itself, or the connection.
enum class Source : uint8_t {
  kUnsupported,
  kText,
  kWord,
  kDword,
  kDataSourceName,
  kHostModuleName,
  kDriverVersion,
  kDriverOdbcVersion,
  kFileUsage,
  kMaxColumnName,
};

struct InfoRow {
  std::span<const SQLUSMALLINT> types;
  Source source;
  uint32_t number;
  std::string_view text;
};

// The info types of each row of the table below.
constexpr SQLUSMALLINT kZeroWords[] = {0, 1, 33, 34, 85, 97, 98, 99, 100, 101, 106};
constexpr SQLUSMALLINT kUnsupported[] = {3, 4, 5, 76};
constexpr SQLUSMALLINT kOneWords[] = {SQL_ODBC_API_CONFORMANCE, 10, 22, 23, 24, 28, 75, 93, 114};
constexpr SQLUSMALLINT kYes[] = {11, 19, 20, 25, 37, 38, 103};
constexpr SQLUSMALLINT kEmpty[] = {14, 89, 94, 39, 40, 47, 73};
constexpr SQLUSMALLINT kNo[] = {21, 27, 36, 87, 90, 111, 113};
constexpr SQLUSMALLINT kIsolation[] = {SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_ISOLATION_OPTION};
constexpr SQLUSMALLINT kTwoWords[] = {46, 74, 88};
constexpr SQLUSMALLINT kOneDwords[] = {48, 92};
constexpr SQLUSMALLINT kConversions[] = {56, 58, 59, 60, 61, 63, 65, 68, 70};
constexpr SQLUSMALLINT kDatabaseNames[] = {SQL_DATABASE_NAME, SQL_DBMS_NAME};
constexpr SQLUSMALLINT kDataSourceName[] = {SQL_DATA_SOURCE_NAME};
constexpr SQLUSMALLINT kDriverName[] = {SQL_DRIVER_NAME};
constexpr SQLUSMALLINT kDriverVer[] = {SQL_DRIVER_VER};
constexpr SQLUSMALLINT kFetchDirection[] = {SQL_FETCH_DIRECTION};
constexpr SQLUSMALLINT kSagConformance[] = {SQL_ODBC_SAG_CLI_CONFORMANCE};
constexpr SQLUSMALLINT kServerName[] = {SQL_SERVER_NAME};
constexpr SQLUSMALLINT kSqlConformance[] = {SQL_ODBC_SQL_CONFORMANCE};
constexpr SQLUSMALLINT kDbmsVer[] = {SQL_DBMS_VER};
constexpr SQLUSMALLINT kQuoteChar[] = {SQL_IDENTIFIER_QUOTE_CHAR};
constexpr SQLUSMALLINT kMaxColumnName[] = {SQL_MAX_COLUMN_NAME_LEN};
constexpr SQLUSMALLINT kMaxOwnerName[] = {SQL_MAX_OWNER_NAME_LEN};
constexpr SQLUSMALLINT kMaxCursorName[] = {SQL_MAX_CURSOR_NAME_LEN};
constexpr SQLUSMALLINT kMaxTableName[] = {SQL_MAX_TABLE_NAME_LEN};
constexpr SQLUSMALLINT kQualifierSeparator[] = {SQL_QUALIFIER_NAME_SEPARATOR};
constexpr SQLUSMALLINT kQualifierTerm[] = {SQL_QUALIFIER_TERM};
constexpr SQLUSMALLINT kScrollOptions[] = {SQL_SCROLL_OPTIONS};
constexpr SQLUSMALLINT kTableTerm[] = {SQL_TABLE_TERM};
constexpr SQLUSMALLINT kDriverOdbcVer[] = {SQL_DRIVER_ODBC_VER};
constexpr SQLUSMALLINT kGetDataExtensions[] = {SQL_GETDATA_EXTENSIONS};
constexpr SQLUSMALLINT kFileUsage[] = {SQL_FILE_USAGE};
constexpr SQLUSMALLINT kMaxUserName[] = {SQL_MAX_USER_NAME_LEN};
constexpr SQLUSMALLINT kConstant25[] = {kInfoConstant25};
// What static cursors fetch, in the ODBC 3 form of SQL_FETCH_DIRECTION: next, absolute,
// relative and bookmark rowsets. unixODBC asks for it of a driver it takes for an
// ODBC 3 one, to decide whether an application that wants the cursor library only if
// needed gets it (without SQL_CA1_ABSOLUTE it would, and that library then scrolls
// the driver's rows wrongly and refuses wide text).
constexpr SQLUSMALLINT kStaticCursorAttributes1[] = {SQL_STATIC_CURSOR_ATTRIBUTES1};
constexpr uint32_t kStaticCursorFetches =
    SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK;

// SQLGetInfo's table. Any other type up to kLastInfoType answers a 32-bit 0; types
// above it are not supported.
constexpr InfoRow kInfoTable[] = {
    {kZeroWords, Source::kWord, 0, {}},
    {kDataSourceName, Source::kDataSourceName, 0, {}},
    {kUnsupported, Source::kUnsupported, 0, {}},
    {kDriverName, Source::kHostModuleName, 0, {}},
    {kDriverVer, Source::kDriverVersion, 0, {}},
    {kFetchDirection, Source::kDword, 191, {}},
    {kOneWords, Source::kWord, 1, {}},
    {kYes, Source::kText, 0, "Y"},
    {kSagConformance, Source::kWord, 0, {}},
    {kServerName, Source::kText, 0, "\\."},
    {kEmpty, Source::kText, 0, ""},
    {kSqlConformance, Source::kWord, 1, {}},
    {kDatabaseNames, Source::kText, 0, "Pelmaron"},
    {kDbmsVer, Source::kText, 0, "01.00.0000 Vorn Pelmaron"},
    {kNo, Source::kText, 0, "N"},
    {kIsolation, Source::kDword, 2, {}},
    // Names are quoted with the double quote, as SQL quotes them. The SQL reader takes a
    // name in either quote, but a client that builds its own statements (a report
    // designer, an office suite's database front end) quotes names with this character
    // and reads a single-quoted name back as a text literal.
    {kQuoteChar, Source::kText, 0, "\""},
    // Computed: a fixed 26 would be shorter than many column names.
    {kMaxColumnName, Source::kMaxColumnName, 0, {}},
    {kMaxOwnerName, Source::kWord, 26, {}},
    {kMaxCursorName, Source::kWord, 64, {}},
    {kMaxTableName, Source::kWord, 58, {}},
    {kQualifierSeparator, Source::kText, 0, "\\"},
    {kQualifierTerm, Source::kText, 0, "directory"},
    {kScrollOptions, Source::kDword, 19, {}},
    {kTableTerm, Source::kText, 0, "file"},
    {kTwoWords, Source::kWord, 2, {}},
    {kOneDwords, Source::kDword, 1, {}},
    {kConversions, Source::kDword, 8639, {}},
    {kDriverOdbcVer, Source::kDriverOdbcVersion, 0, {}},
    {kGetDataExtensions, Source::kDword, 11, {}},
    {kFileUsage, Source::kFileUsage, 0, {}},
    {kMaxUserName, Source::kWord, 32, {}},
    {kConstant25, Source::kDword, 25, {}},
    {kStaticCursorAttributes1, Source::kDword, kStaticCursorFetches, {}},
};

// Info types above this one are not supported (65003 and 167 excepted).
constexpr SQLUSMALLINT kLastInfoType = 114;

// The ODBC version of the driver: its version text cut before the second '.'.
std::string DriverOdbcVersion() {
  const size_t first = kDriverVersion.find('.');
  const size_t second =
      first == std::string_view::npos ? first : kDriverVersion.find('.', first + 1);
  return std::string(kDriverVersion.substr(0, second));
}

InfoAnswer AnswerFor(const CConnection& dbc, SQLUSMALLINT type) {
  const InfoRow* found = nullptr;
  for (const InfoRow& row : kInfoTable) {
    if (std::find(row.types.begin(), row.types.end(), type) != row.types.end()) {
      found = &row;
      break;
    }
  }
  if (found == nullptr) {
    return type <= kLastInfoType ? InfoAnswer{AnswerKind::kDword, {}, 0} : InfoAnswer{};
  }
  switch (found->source) {
    case Source::kUnsupported:
      return {};
    case Source::kText:
      return {AnswerKind::kText, std::string(found->text), 0};
    case Source::kWord:
      return {AnswerKind::kWord, {}, found->number};
    case Source::kDword:
      return {AnswerKind::kDword, {}, found->number};
    case Source::kDataSourceName:
      return {AnswerKind::kText, dbc.data_source_name, 0};
    case Source::kHostModuleName:
      return {AnswerKind::kText, dbc.host_module_name, 0};
    case Source::kDriverVersion:
      return {AnswerKind::kText,
              std::string(kDriverVersion) + " " + std::string(kDriverDescription), 0};
    case Source::kDriverOdbcVersion:
      return {AnswerKind::kText, DriverOdbcVersion(), 0};
    case Source::kFileUsage:
      return {AnswerKind::kDword, {}, dbc.sql_file_table ? 1u : 0u};
    case Source::kMaxColumnName:
      return {AnswerKind::kWord, {}, MaxColumnNameLength()};
  }
  return {};
}

size_t LongestNameIn(std::span<const catalog::CatalogTable> tables) {
  size_t longest = 0;
  for (const catalog::CatalogTable& table : tables) {
    for (const catalog::CatalogColumn& column : table.columns) {
      longest = std::max(longest, column.name.size());
    }
  }
  return longest;
}

size_t LongestNameIn(std::span<const ResultColumnDefinition> definition) {
  size_t longest = 0;
  for (const ResultColumnDefinition& column : definition) {
    longest = std::max(longest, column.name.size());
  }
  return longest;
}

// ---- SQLGetTypeInfo ---------------------------------------------------------------

struct TypeRow {
  int16_t sql_type;
  std::string_view name;
  int32_t precision;
};

// The type table in its order. The text and decimal types carry no precision of
// their own: a column's precision is its length.
constexpr std::array<TypeRow, 13> kTypeRows{{
    {SQL_CHAR, "CHAR", 0},
    {SQL_VARCHAR, "VARCHAR", 0},
    {SQL_LONGVARCHAR, "LONG VARCHAR", 0},
    {SQL_DECIMAL, "DECIMAL", 0},
    {SQL_NUMERIC, "NUMERIC", 0},
    {SQL_TINYINT, "TINYINT", 3},
    {SQL_SMALLINT, "SMALLINT", 5},
    {SQL_INTEGER, "INTEGER", 10},
    {SQL_REAL, "REAL", 7},
    {SQL_FLOAT, "FLOAT", 15},
    {SQL_DOUBLE, "DOUBLE", 15},
    {SQL_DATE, "DATE", 10},
    {SQL_TIME, "TIME", 8},
}};

enum TypeInfoColumn : size_t {
  kTiTypeName,
  kTiDataType,
  kTiPrecision,
  kTiLiteralPrefix,
  kTiLiteralSuffix,
  kTiCreateParams,
  kTiNullable,
  kTiCaseSensitive,
  kTiSearchable,
  kTiUnsigned,
  kTiMoney,
  kTiAutoIncrement,
};

bool IsTextType(int16_t sql_type) {
  return sql_type == SQL_CHAR || sql_type == SQL_VARCHAR || sql_type == SQL_LONGVARCHAR;
}

// ---- Options ----------------------------------------------------------------------

uint32_t Clamp32(SQLULEN value) {
  return static_cast<uint32_t>(std::min<SQLULEN>(value, std::numeric_limits<uint32_t>::max()));
}

void TraceValue(SQLULEN value) {
  const auto low = static_cast<uint32_t>(value);
  Trace().Format("%04x:%04x", low >> 16, low & 0xFFFFu);
}

void WriteConnectValue(SQLPOINTER target, uint32_t value) {
  if (target != nullptr) std::memcpy(target, &value, sizeof value);
}

void WriteStmtValue(SQLPOINTER target, SQLULEN value) {
  if (target != nullptr) std::memcpy(target, &value, sizeof value);
}

// ---- Statement attributes -----------------------------------------------------------

bool IsDescriptorAttribute(SQLINTEGER attribute) {
  return attribute == SQL_ATTR_APP_ROW_DESC || attribute == SQL_ATTR_APP_PARAM_DESC ||
         attribute == SQL_ATTR_IMP_ROW_DESC || attribute == SQL_ATTR_IMP_PARAM_DESC;
}

// The statement's field for one of the pointer attributes, or null.
SQLPOINTER* PointerAttribute(CStatement& stmt, SQLINTEGER attribute) {
  switch (attribute) {
    case SQL_ATTR_ROWS_FETCHED_PTR:
      return reinterpret_cast<SQLPOINTER*>(&stmt.rows_fetched_ptr);
    case SQL_ATTR_ROW_STATUS_PTR:
      return reinterpret_cast<SQLPOINTER*>(&stmt.row_status_ptr);
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
      return &stmt.fetch_bookmark_ptr;
    default:
      return nullptr;
  }
}

// The ODBC 2 statement options, SQL_QUERY_TIMEOUT (0) to SQL_ROW_NUMBER (14).
bool IsStatementOption(SQLINTEGER attribute) {
  return attribute >= SQL_QUERY_TIMEOUT && attribute <= SQL_ROW_NUMBER;
}

// The trace line of an attribute answered here rather than by the option functions.
void TraceAttribute(TraceFlag flag, const char* name, SQLINTEGER attribute) {
  if (Trace().On(flag)) {
    Trace().Format("\r\n{%s %04x }", name, static_cast<unsigned>(attribute) & 0xFFFFu);
  }
}

// Stores one statement option, without trace and without touching the statement's
// error: kErrNone or the error the option gets. `changed`: stored, but not as asked.
uint16_t StoreStmtOption(CStatement& stmt, SQLUSMALLINT option, SQLULEN value, bool* changed) {
  StatementOptionBlock& options = stmt.options;
  switch (option) {
    case SQL_QUERY_TIMEOUT:
      // The execution and its waits for busy files stop once it has passed (cancel.h).
      stmt.query_timeout = Clamp32(value);
      break;
    case SQL_MAX_ROWS:
      stmt.max_rows = Clamp32(value);
      break;
    case SQL_BIND_TYPE:
      stmt.bind_type = value;
      break;
    case SQL_CURSOR_TYPE:
      // Dynamic cursors are served as keyset-driven ones.
      if (value == SQL_CURSOR_DYNAMIC) {
        stmt.cursor_type = SQL_CURSOR_KEYSET_DRIVEN;
        *changed = true;
      } else if (value == SQL_CURSOR_FORWARD_ONLY || value == SQL_CURSOR_KEYSET_DRIVEN ||
                 value == SQL_CURSOR_STATIC) {
        stmt.cursor_type = static_cast<uint32_t>(value);
      } else {
        return kErrInvalidArgument;
      }
      break;
    case SQL_CONCURRENCY:
      if (value > 4) return kErrInvalidArgument;
      // Without update permission every cursor stays read-only.
      if (stmt.connection != nullptr && stmt.connection->options.update_permission) {
        options.concurrency = static_cast<uint32_t>(value);
      }
      *changed = options.concurrency != value;
      break;
    case SQL_KEYSET_SIZE:
      options.keyset_size = Clamp32(value);
      break;
    case SQL_ROWSET_SIZE:
      stmt.rowset_size = Clamp32(value);
      break;
    case SQL_SIMULATE_CURSOR:
      if (value > 2) return kErrInvalidArgument;
      options.simulate_cursor = static_cast<uint32_t>(value);
      break;
    case SQL_RETRIEVE_DATA:
      if (value > 1) return kErrInvalidArgument;
      options.retrieve_data = static_cast<uint32_t>(value);
      break;
    case SQL_USE_BOOKMARKS:
      stmt.use_bookmarks = value != SQL_UB_OFF;
      break;
    case kOptionProgressCallback:
      // The application hands over the address of its function as the value.
      options.progress_callback = reinterpret_cast<ProgressCallback>(value);
      break;
    case kOptionProgressUserValue:
      options.progress_user_value = value;
      break;
    case kOptionBfcfDate:
      stmt.connect_values.bfcf_date = static_cast<uint16_t>(value);
      break;
    case kOptionAgedDate:
      stmt.connect_values.aged_date = static_cast<uint16_t>(value);
      break;
    case kOptionPymtDate:
      stmt.connect_values.pymt_date = static_cast<uint16_t>(value);
      break;
    case kOptionUfid:
      stmt.connect_values.ufid = static_cast<uint16_t>(value);
      break;
    default:
      return kErrOptionRange;
  }
  return kErrNone;
}

// The statement options a connection carries for its statements: ODBC 2's, from
// SQL_QUERY_TIMEOUT (0) to SQL_USE_BOOKMARKS (12).
bool IsStatementDefault(SQLUSMALLINT option) {
  return option <= SQL_USE_BOOKMARKS;
}

// A statement option set on the connection: checked and answered as a statement would
// answer it, then kept for the statements allocated afterwards.
SQLRETURN SetStatementDefault(CConnection& dbc, SQLUSMALLINT option, SQLULEN value) {
  CStatement probe;
  probe.connection = &dbc;
  bool changed = false;
  const uint16_t error = StoreStmtOption(probe, option, value, &changed);
  if (error != kErrNone) {
    dbc.error = error;
    return SQL_ERROR;
  }
  auto& defaults = dbc.options.statement_defaults;
  const auto kept = std::find_if(defaults.begin(), defaults.end(),
                                 [option](const auto& entry) { return entry.first == option; });
  if (kept != defaults.end()) {
    kept->second = value;
  } else {
    defaults.emplace_back(option, value);
  }
  if (!changed) return SQL_SUCCESS;
  dbc.error = kErrOptionChanged;
  return SQL_SUCCESS_WITH_INFO;
}

// ODBC 3's connection attributes that the driver does not keep, read back through
// SQLGetConnectAttr: valid attributes, so "not capable" rather than out of range.
bool IsUnkeptConnectionAttribute(SQLINTEGER attribute) {
  constexpr SQLINTEGER kOthers[] = {SQL_ATTR_ASYNC_ENABLE, SQL_ATTR_ENLIST_IN_DTC,
                                    SQL_ATTR_ENLIST_IN_XA, SQL_ATTR_CONNECTION_DEAD,
                                    SQL_ATTR_AUTO_IPD,     SQL_ATTR_METADATA_ID};
  return (attribute >= SQL_ATTR_ACCESS_MODE && attribute <= SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE) ||
         std::find(std::begin(kOthers), std::end(kOthers), attribute) != std::end(kOthers);
}

}  // namespace

SQLUSMALLINT MaxColumnNameLength() {
  static const SQLUSMALLINT answer = [] {
    size_t longest =
        std::max(LongestNameIn(catalog::BaseTables()), LongestNameIn(catalog::RemittanceTables()));
    for (auto definition : {TablesDefinition(), ColumnsDefinition(), StatisticsDefinition(),
                            SpecialColumnsDefinition(), TypeInfoDefinition()}) {
      longest = std::max(longest, LongestNameIn(definition));
    }
    // Clients size their name buffers from the answer, terminator included (Perl's
    // DBD::ODBC cuts a name of exactly that length by one), and names reach them as
    // UTF-8: room for the longest alias the parser keeps, at three bytes a character
    // (every character of the code page lies below U+10000), and its terminator.
    constexpr size_t kUtf8BytesPerCharacter = 3;
    longest = std::max(longest, kMaxNameLength * kUtf8BytesPerCharacter) + 1;
    return static_cast<SQLUSMALLINT>(longest);
  }();
  return answer;
}

SQLRETURN GetInfo(CConnection& dbc, SQLUSMALLINT info_type, SQLPOINTER value,
                  SQLSMALLINT buffer_length, SQLSMALLINT* length) {
  dbc.error = kErrNone;
  const bool traced = Trace().On(TraceFlag::kAPI);
  if (traced) Trace().Format("\r\n{SQLGetInfo %04x, ", static_cast<unsigned>(info_type));
  auto close = [&] {
    if (traced) Trace().Text(" }");
  };

  const InfoAnswer answer = AnswerFor(dbc, info_type);
  switch (answer.kind) {
    case AnswerKind::kUnsupported:
      if (traced) Trace().Text(" type not supported ");
      close();
      dbc.error = kErrNotSupported;
      return SQL_ERROR;
    case AnswerKind::kText: {
      const bool truncated =
          CopyOutString(answer.text, static_cast<SQLCHAR*>(value), buffer_length, length);
      if (traced) Trace().Text(answer.text);
      close();
      if (truncated) {
        dbc.error = kErrDataTruncated;
        return SQL_SUCCESS_WITH_INFO;
      }
      return SQL_SUCCESS;
    }
    case AnswerKind::kWord:
    case AnswerKind::kDword: {
      const size_t size = answer.kind == AnswerKind::kWord ? 2 : 4;
      uint8_t bytes[4];
      if (size == 2) {
        const auto word = static_cast<uint16_t>(answer.number);
        std::memcpy(bytes, &word, sizeof word);
      } else {
        std::memcpy(bytes, &answer.number, sizeof answer.number);
      }
      // A non-zero buffer length smaller than the number limits what is written.
      size_t copied = size;
      if (buffer_length != 0 && buffer_length < static_cast<SQLSMALLINT>(size)) {
        copied = static_cast<size_t>(std::max<SQLSMALLINT>(buffer_length, 0));
      }
      if (value != nullptr) std::memcpy(value, bytes, copied);
      if (length != nullptr) *length = static_cast<SQLSMALLINT>(size);
      if (traced) Trace().Format("%u", answer.number);
      close();
      return SQL_SUCCESS;
    }
  }
  return SQL_ERROR;
}

SQLRETURN GetTypeInfo(CStatement& stmt, SQLSMALLINT sql_type) {
  const bool traced = Trace().On(TraceFlag::kAPI);
  if (traced) {
    Trace().Format("\r\n{SQLGetTypeInfo %04x, ",
                   static_cast<unsigned>(static_cast<uint16_t>(sql_type)));
  }
  stmt.ClearError();
  const int16_t wanted = Odbc2DateTimeCode(sql_type);
  CatalogResultBuilder builder(stmt, TypeInfoDefinition());
  SQLRETURN rc = SQL_SUCCESS;
  for (const TypeRow& type : kTypeRows) {
    if (wanted != SQL_ALL_TYPES && wanted != type.sql_type) continue;
    const bool text = IsTextType(type.sql_type);
    builder.NewRow();
    builder.SetText(kTiTypeName, type.name);
    builder.SetSmallint(kTiDataType, type.sql_type);
    builder.SetInteger(kTiPrecision, type.precision);
    if (text) {
      builder.SetText(kTiLiteralPrefix, "\"");
      builder.SetText(kTiLiteralSuffix, "\"");
    }
    if (type.sql_type == SQL_DECIMAL || type.sql_type == SQL_NUMERIC) {
      builder.SetText(kTiCreateParams, "precision, scale");
    }
    builder.SetSmallint(kTiNullable, SQL_NULLABLE);
    builder.SetSmallint(kTiCaseSensitive, text ? 1 : 0);
    builder.SetSmallint(kTiSearchable, text ? SQL_SEARCHABLE : SQL_ALL_EXCEPT_LIKE);
    builder.SetSmallint(kTiUnsigned, text ? 1 : 0);
    builder.SetSmallint(kTiMoney, 0);
    builder.SetSmallint(kTiAutoIncrement, 0);
    if (!builder.AddRow()) {
      rc = SQL_ERROR;
      break;
    }
  }
  if (rc == SQL_SUCCESS) rc = builder.Finish();
  if (traced) Trace().Text(" }");
  return rc;
}

SQLRETURN SetConnectOption(CConnection& dbc, SQLUSMALLINT option, SQLULEN value) {
  const bool traced = Trace().On(TraceFlag::kSetOption);
  if (traced) {
    Trace().Format("\r\n{SQLSetConnectOption %04x, ", static_cast<unsigned>(option));
    TraceValue(value);
  }
  dbc.error = kErrNone;
  SQLRETURN rc = SQL_SUCCESS;
  switch (option) {
    case SQL_AUTOCOMMIT:
      dbc.options.manual_commit = value == SQL_AUTOCOMMIT_OFF;
      break;
    case SQL_TXN_ISOLATION:
      dbc.options.txn_isolation = Clamp32(value);
      break;
    case SQL_ACCESS_MODE:
      // Every connection only reads.
      break;
    case SQL_LOGIN_TIMEOUT:
      dbc.options.login_timeout = Clamp32(value);
      break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
      dbc.options.connection_timeout = Clamp32(value);
      break;
    default:
      if (IsStatementDefault(option)) {
        rc = SetStatementDefault(dbc, option, value);
      } else {
        dbc.error = kErrNotCapable;
        rc = SQL_ERROR;
      }
      break;
  }
  if (traced) Trace().Text(" }");
  return rc;
}

SQLRETURN GetConnectOption(CConnection& dbc, SQLUSMALLINT option, SQLPOINTER value) {
  const bool traced = Trace().On(TraceFlag::kGetOption);
  if (traced) Trace().Format("\r\n{SQLGetConnectOption %04x", static_cast<unsigned>(option));
  dbc.error = kErrNone;
  SQLRETURN rc = SQL_SUCCESS;
  switch (option) {
    case SQL_AUTOCOMMIT:
      WriteConnectValue(value, dbc.options.manual_commit ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON);
      break;
    case SQL_TXN_ISOLATION:
      WriteConnectValue(value, dbc.options.txn_isolation);
      break;
    case SQL_LOGIN_TIMEOUT:
      WriteConnectValue(value, dbc.options.login_timeout);
      break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
      WriteConnectValue(value, dbc.options.connection_timeout);
      break;
    case kOptionConstant32:
      WriteConnectValue(value, 32);
      break;
    default:
      dbc.error = kErrOptionRange;
      rc = SQL_ERROR;
      break;
  }
  if (traced) Trace().Text(" }");
  return rc;
}

SQLRETURN SetStmtOption(CStatement& stmt, SQLUSMALLINT option, SQLULEN value) {
  const bool traced = Trace().On(TraceFlag::kSetOption);
  if (traced) {
    Trace().Format("\r\n{SQLSetStmtOption %04x, ", static_cast<unsigned>(option));
    TraceValue(value);
  }
  stmt.ClearError();
  bool changed = false;
  const uint16_t error = StoreStmtOption(stmt, option, value, &changed);
  if (error != kErrNone) {
    stmt.SetError(error);
    if (traced) Trace().Text(" }");
    return SQL_ERROR;
  }
  if (changed) {
    stmt.SetError(kErrOptionChanged);
    if (traced) Trace().Text(" }");
    return SQL_SUCCESS_WITH_INFO;
  }
  if (traced) Trace().Text(" returns SQL_SUCCESS  }");
  return SQL_SUCCESS;
}

SQLRETURN GetStmtOption(CStatement& stmt, SQLUSMALLINT option, SQLPOINTER value) {
  const bool traced = Trace().On(TraceFlag::kGetOption);
  if (traced) Trace().Format("\r\n{SQLGetStmtOption %04x", static_cast<unsigned>(option));
  stmt.ClearError();
  auto give = [&](SQLULEN answer) {
    WriteStmtValue(value, answer);
    if (traced) Trace().Text(" }");
    return SQL_SUCCESS;
  };
  const StatementOptionBlock& options = stmt.options;
  const ResultCursor& cursor = stmt.cursor;
  switch (option) {
    case SQL_QUERY_TIMEOUT:
      return give(stmt.query_timeout);
    case SQL_BIND_TYPE:
      return give(stmt.bind_type);
    case SQL_CURSOR_TYPE:
      return give(stmt.cursor_type);
    case SQL_CONCURRENCY:
      return give(options.concurrency);
    case SQL_KEYSET_SIZE:
      return give(options.keyset_size);
    case SQL_ROWSET_SIZE:
      return give(stmt.rowset_size);
    case SQL_SIMULATE_CURSOR:
      return give(options.simulate_cursor);
    case SQL_RETRIEVE_DATA:
      return give(options.retrieve_data);
    case SQL_USE_BOOKMARKS:
      return give(stmt.use_bookmarks ? SQL_UB_ON : SQL_UB_OFF);
    case SQL_GET_BOOKMARK:
      if (!stmt.use_bookmarks) break;
      return give(cursor.bookmark);
    case SQL_ROW_NUMBER:
      // The row the cursor stands on; 0 before the first row and after the last.
      return give(cursor.open && cursor.first_row >= 1 && cursor.first_row <= cursor.row_count
                      ? cursor.first_row
                      : 0);
    case kOptionOptionBlock:
      return give(reinterpret_cast<SQLULEN>(&stmt.options));
    case kOptionConstant32:
      return give(32);
    default:
      stmt.SetError(kErrOptionRange);
      if (traced) Trace().Text(" }");
      return SQL_ERROR;
  }
  // SQL_GET_BOOKMARK without bookmarks.
  stmt.SetError(kErrInvalidNow);
  if (traced) Trace().Text(" }");
  return SQL_ERROR;
}

SQLRETURN SetStmtAttr(CStatement& stmt, SQLINTEGER attribute, SQLPOINTER value,
                      SQLINTEGER /*length*/) {
  if (IsStatementOption(attribute)) {
    return SetStmtOption(stmt, static_cast<SQLUSMALLINT>(attribute),
                         reinterpret_cast<SQLULEN>(value));
  }
  TraceAttribute(TraceFlag::kSetOption, "SQLSetStmtAttr", attribute);
  stmt.ClearError();
  if (attribute == SQL_ATTR_ROW_ARRAY_SIZE) {
    stmt.row_array_size = Clamp32(reinterpret_cast<SQLULEN>(value));
    return SQL_SUCCESS;
  }
  if (SQLPOINTER* field = PointerAttribute(stmt, attribute)) {
    *field = value;
    return SQL_SUCCESS;
  }
  stmt.SetError(IsDescriptorAttribute(attribute) ? kErrNotCapable : kErrOptionRange);
  return SQL_ERROR;
}

SQLRETURN GetStmtAttr(CStatement& stmt, SQLINTEGER attribute, SQLPOINTER value,
                      SQLINTEGER /*buffer_length*/, SQLINTEGER* /*length*/) {
  if (IsStatementOption(attribute)) {
    return GetStmtOption(stmt, static_cast<SQLUSMALLINT>(attribute), value);
  }
  TraceAttribute(TraceFlag::kGetOption, "SQLGetStmtAttr", attribute);
  stmt.ClearError();
  if (attribute == SQL_ATTR_ROW_ARRAY_SIZE) {
    WriteStmtValue(value, stmt.row_array_size);
    return SQL_SUCCESS;
  }
  if (SQLPOINTER* field = PointerAttribute(stmt, attribute)) {
    if (value != nullptr) std::memcpy(value, field, sizeof *field);
    return SQL_SUCCESS;
  }
  stmt.SetError(IsDescriptorAttribute(attribute) ? kErrNotCapable : kErrOptionRange);
  return SQL_ERROR;
}

void ApplyStatementDefaults(CStatement& stmt) {
  if (stmt.connection == nullptr) return;
  for (const auto& [option, value] : stmt.connection->options.statement_defaults) {
    bool changed = false;
    StoreStmtOption(stmt, option, value, &changed);
  }
}

SQLRETURN SetConnectAttr(CConnection& dbc, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER /*length*/) {
  if (attribute >= 0 && attribute <= 0xFFFF) {
    return SetConnectOption(dbc, static_cast<SQLUSMALLINT>(attribute),
                            reinterpret_cast<SQLULEN>(value));
  }
  TraceAttribute(TraceFlag::kSetOption, "SQLSetConnectAttr", attribute);
  dbc.error = kErrNotCapable;
  return SQL_ERROR;
}

SQLRETURN GetConnectAttr(CConnection& dbc, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER /*buffer_length*/, SQLINTEGER* length) {
  switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
    case SQL_ATTR_TXN_ISOLATION:
    case SQL_ATTR_LOGIN_TIMEOUT:
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case kOptionConstant32: {
      const SQLRETURN rc = GetConnectOption(dbc, static_cast<SQLUSMALLINT>(attribute), value);
      if (rc == SQL_SUCCESS && length != nullptr) *length = sizeof(SQLUINTEGER);
      return rc;
    }
    default:
      break;
  }
  TraceAttribute(TraceFlag::kGetOption, "SQLGetConnectAttr", attribute);
  dbc.error = IsUnkeptConnectionAttribute(attribute) ? kErrNotCapable : kErrOptionRange;
  return SQL_ERROR;
}

}  // namespace vl40::odbc
