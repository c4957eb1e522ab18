// Catalog result sets: the static definitions, the row layout, the builder and the four
// catalog functions. A row holds one 32-bit length per column (-1 for NULL) followed by
// the columns' bytes at fixed offsets; a new row is all 0xFF bytes, so every column
// starts NULL. Rows go into a RecordStore whose memory block spills into the statement's
// result file; fetching loads a row into a buffer on which the result columns' data and
// indicator pointers lie, as the execution does for query results.
#include "odbc/engine/catalog_results.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "catalog/catalog.h"
#include "develop/bytes.h"
#include "develop/company_file_table.h"
#include "develop/record_file.h"
#include "odbc/engine/describe.h"
#include "odbc/engine/result_store.h"
#include "odbc/errors.h"
#include "odbc/trace.h"

namespace vl40::odbc {

namespace {

constexpr ResultColumnDefinition kTables[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, true, 0, 0}, {"TABLE_OWNER", SQL_VARCHAR, true, 0, 0},
    {"TABLE_NAME", SQL_VARCHAR, false, 0, 64},    {"TABLE_TYPE", SQL_VARCHAR, false, 0, 64},
    {"REMARKS", SQL_VARCHAR, true, 0, 0},
};

constexpr ResultColumnDefinition kColumns[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, true, 0, 0}, {"TABLE_OWNER", SQL_VARCHAR, true, 0, 0},
    {"TABLE_NAME", SQL_VARCHAR, false, 0, 64},    {"COLUMN_NAME", SQL_VARCHAR, false, 0, 64},
    {"DATA_TYPE", SQL_SMALLINT, false, 0, 2},     {"TYPE_NAME", SQL_VARCHAR, false, 0, 64},
    {"PRECISION", SQL_INTEGER, false, 0, 4},      {"LENGTH", SQL_INTEGER, false, 0, 4},
    {"SCALE", SQL_SMALLINT, true, 0, 2},          {"RADIX", SQL_SMALLINT, true, 0, 2},
    {"NULLABLE", SQL_SMALLINT, false, 0, 2},      {"REMARKS", SQL_VARCHAR, true, 0, 128},
};

constexpr ResultColumnDefinition kStatistics[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, true, 0, 64}, {"TABLE_OWNER", SQL_VARCHAR, true, 0, 64},
    {"TABLE_NAME", SQL_VARCHAR, false, 0, 64},     {"NON_UNIQUE", SQL_SMALLINT, true, 0, 2},
    {"INDEX_QUALIFIER", SQL_VARCHAR, true, 0, 64}, {"INDEX_NAME", SQL_VARCHAR, true, 0, 64},
    {"TYPE", SQL_SMALLINT, false, 0, 2},           {"SEQ_IN_INDEX", SQL_SMALLINT, true, 0, 2},
    {"COLUMN_NAME", SQL_VARCHAR, true, 0, 64},     {"COLLATION", SQL_CHAR, true, 0, 1},
    {"CARDINALITY", SQL_INTEGER, true, 0, 4},      {"PAGES", SQL_INTEGER, true, 0, 4},
    {"FILTER_CONDITION", SQL_INTEGER, true, 0, 4},
};

constexpr ResultColumnDefinition kSpecialColumns[] = {
    {"SCOPE", SQL_VARCHAR, false, 0, 64},     {"COLUMN_NAME", SQL_VARCHAR, false, 0, 64},
    {"DATA_TYPE", SQL_VARCHAR, false, 0, 64}, {"TYPE_NAME", SQL_VARCHAR, false, 0, 64},
    {"PRECISION", SQL_VARCHAR, false, 0, 64}, {"LENGTH", SQL_VARCHAR, false, 0, 64},
    {"SCALE", SQL_VARCHAR, false, 0, 64},
};

constexpr ResultColumnDefinition kTypeInfo[] = {
    {"TYPE_NAME", SQL_VARCHAR, false, 0, 64},      {"DATA_TYPE", SQL_SMALLINT, false, 0, 2},
    {"PRECISION", SQL_INTEGER, true, 0, 4},        {"LITERAL_PREFIX", SQL_VARCHAR, true, 0, 64},
    {"LITERAL_SUFFIX", SQL_VARCHAR, true, 0, 64},  {"CREATE_PARAMS", SQL_VARCHAR, true, 0, 64},
    {"NULLABLE", SQL_SMALLINT, false, 0, 2},       {"CASE_SENSITIVE", SQL_SMALLINT, false, 0, 2},
    {"SEARCHABLE", SQL_SMALLINT, false, 0, 2},     {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT, true, 0, 2},
    {"MONEY", SQL_SMALLINT, false, 0, 2},          {"AUTO_INCREMENT", SQL_SMALLINT, true, 0, 2},
    {"LOCAL_TYPE_NAME", SQL_VARCHAR, true, 0, 64},
};

bool IsText(int16_t sql_type) {
  return sql_type == SQL_CHAR || sql_type == SQL_VARCHAR || sql_type == SQL_LONGVARCHAR;
}

// Bytes a column takes in the row: text gets room for its terminator, since fetching
// reads text up to its NUL.
size_t StorageOf(const ResultColumnDefinition& column) {
  const auto length = static_cast<size_t>(std::max(column.length, 0));
  return IsText(column.sql_type) ? length + 1 : std::max<size_t>(length, 1);
}

// Column numbers of SQLColumns' and SQLTables' rows.
enum ColumnsColumn : size_t {
  kColTableName = 2,
  kColColumnName = 3,
  kColDataType = 4,
  kColTypeName = 5,
  kColPrecision = 6,
  kColLength = 7,
  kColScale = 8,
  kColRadix = 9,
  kColNullable = 10,
  kColRemarks = 11,
};
constexpr size_t kTablesTableName = 2;
constexpr size_t kTablesTableType = 3;

}  // namespace

// The rows of one catalog result and the buffer the current row is loaded into. Shared
// by the builder and the cursor's loading function: the cursor keeps it alive until the
// result is closed.
struct CatalogRows {
  std::vector<ResultColumnDefinition> definition;
  std::vector<size_t> offsets;  // of each column's bytes; its length lies at 4 * column
  size_t record_size = 0;
  RecordStore store;
  std::vector<uint8_t> current;  // the loaded row, where the result columns point

  bool Load(uint32_t row) { return row < store.Count() && store.Read(row, current); }
};

std::span<const ResultColumnDefinition> TablesDefinition() {
  return kTables;
}
std::span<const ResultColumnDefinition> ColumnsDefinition() {
  return kColumns;
}
std::span<const ResultColumnDefinition> StatisticsDefinition() {
  return kStatistics;
}
std::span<const ResultColumnDefinition> SpecialColumnsDefinition() {
  return kSpecialColumns;
}
std::span<const ResultColumnDefinition> TypeInfoDefinition() {
  return kTypeInfo;
}

int32_t CatalogPrecision(int16_t sql_type, int32_t reported_length) {
  if (IsText(sql_type)) return reported_length;
  if (sql_type == SQL_NUMERIC) return 15;
  return std::max(TypeInfo(sql_type).precision, 0);
}

CatalogResultBuilder::CatalogResultBuilder(CStatement& stmt,
                                           std::span<const ResultColumnDefinition> definition,
                                           size_t row_block)
    : stmt_(stmt), rows_(std::make_shared<CatalogRows>()) {
  // The previous result goes, as SQL_CLOSE does it, and with it the parse state.
  FreeStmt(stmt_, SQL_CLOSE);
  stmt_.query = QueryDescription{};

  CatalogRows& rows = *rows_;
  rows.definition.assign(definition.begin(), definition.end());
  size_t place = definition.size() * sizeof(int32_t);
  for (const ResultColumnDefinition& column : definition) {
    rows.offsets.push_back(place);
    place += StorageOf(column);
  }
  rows.record_size = place;
  rows.store.Reset(rows.record_size, stmt_.result_file.path, row_block);
  rows.current.assign(rows.record_size, 0xFF);
  row_.assign(rows.record_size, 0xFF);

  // The columns are declared now, so that the result can be described even when
  // filling it fails; their values lie in the loaded row.
  QueryDescription& query = stmt_.query;
  for (size_t i = 0; i < definition.size(); ++i) {
    const ResultColumnDefinition& column = definition[i];
    QueryValue value;
    value.kind = VAL_COLAGG;
    value.index = static_cast<int32_t>(i);
    value.name = std::string(column.name);
    value.sql_type = column.sql_type;
    value.length = column.length;
    value.max_length = column.length;
    value.scale = column.scale;
    value.nullable = column.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
    value.place = static_cast<int32_t>(rows.offsets[i]);
    value.data = rows.current.data() + rows.offsets[i];
    // Lengths lie at multiples of 4 from the start of an allocated block: aligned.
    value.indicator = reinterpret_cast<int32_t*>(rows.current.data() + i * sizeof(int32_t));
    query.result_columns.push_back(std::move(value));
  }
  query.visible_columns = static_cast<int16_t>(definition.size());
  query.result_record_size = rows.record_size;
  query.prepared = true;
}

CatalogResultBuilder::~CatalogResultBuilder() = default;

void CatalogResultBuilder::NewRow() {
  std::fill(row_.begin(), row_.end(), uint8_t{0xFF});
}

void CatalogResultBuilder::SetText(size_t column, std::string_view text) {
  // At most the column's length, with room left for the terminator in any column.
  const size_t length = std::min(text.size(), StorageOf(rows_->definition.at(column)) - 1);
  uint8_t* data = row_.data() + rows_->offsets[column];
  std::memcpy(data, text.data(), length);
  data[length] = 0;
  develop::EncodeU32(row_.data() + column * sizeof(int32_t), static_cast<uint32_t>(length));
}

void CatalogResultBuilder::SetSmallint(size_t column, int16_t value) {
  develop::EncodeU16(row_.data() + rows_->offsets.at(column), static_cast<uint16_t>(value));
  develop::EncodeU32(row_.data() + column * sizeof(int32_t), 2);
}

void CatalogResultBuilder::SetInteger(size_t column, int32_t value) {
  develop::EncodeU32(row_.data() + rows_->offsets.at(column), static_cast<uint32_t>(value));
  develop::EncodeU32(row_.data() + column * sizeof(int32_t), 4);
}

bool CatalogResultBuilder::AddRow() {
  if (rows_->store.Append(row_)) return true;
  stmt_.SetError(rows_->store.OpenFailed() ? kErrOpenResultFile : kErrDiskFull);
  return false;
}

uint64_t CatalogResultBuilder::RowCount() const {
  return rows_->store.Count();
}

SQLRETURN CatalogResultBuilder::Finish() {
  // Rows past the memory block went to the result file in whole blocks as they were
  // added (a failure there was reported by AddRow); the last, partial block stays in
  // memory and is read from there.
  const uint64_t count = rows_->store.Count();
  ResultCursor cursor;
  cursor.open = true;
  cursor.row_count = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
  std::shared_ptr<CatalogRows> shared = rows_;
  cursor.load_row = [shared](CStatement&, uint32_t row) { return shared->Load(row); };
  // A row's bookmark is its position.
  cursor.find_bookmark = [shared](CStatement&, uint32_t bookmark, uint32_t& row) {
    if (bookmark >= shared->store.Count()) return false;
    row = bookmark;
    return true;
  };
  stmt_.cursor = std::move(cursor);
  stmt_.result_rows = stmt_.cursor.row_count;
  stmt_.rows_selected = stmt_.cursor.row_count;
  return SQL_SUCCESS;
}

namespace {

// An argument of a catalog function: absent (null pointer), or its text. False for a
// negative length other than SQL_NTS.
bool ReadArgument(const SQLCHAR* text, SQLSMALLINT length, std::optional<std::string_view>& out) {
  out.reset();
  if (text == nullptr) return true;
  const char* chars = reinterpret_cast<const char*>(text);
  if (length == SQL_NTS) {
    out = std::string_view(chars);
  } else if (length >= 0) {
    out = std::string_view(chars, static_cast<size_t>(length));
  } else {
    return false;
  }
  return true;
}

bool AbsentOrEmpty(const std::optional<std::string_view>& argument) {
  return !argument || argument->empty();
}

bool StartsWithPercent(const std::optional<std::string_view>& argument) {
  return argument && !argument->empty() && argument->front() == '%';
}

// The company's decimal places, from SETUP.DTA record 1 read again now (the accounts
// program may have changed them since the connection was made). When the record
// cannot be read the copy taken at logon stands.
catalog::CompanyDecimals RefreshCompanyDecimals(CConnection& dbc) {
  if (dbc.connected) {
    develop::RecordFile* setup = dbc.file_set.File(develop::kSetupDta);
    std::vector<uint8_t> record(static_cast<size_t>(std::max(develop::GetLength(setup), 0)));
    if (!record.empty() && develop::FileOpen(setup, develop::kFileRead, platform::kShareDenyNone)) {
      const bool read = develop::ReadRec(setup, 1, record) != nullptr;
      develop::FileClose(setup);
      if (read) dbc.setup_record = std::move(record);
    }
  }
  return catalog::DecimalsFromSetupRecord(dbc.setup_record);
}

// Rows of a catalog scan, added to the result being built.
class ResultSink final : public catalog::CatalogScanSink {
 public:
  explicit ResultSink(CatalogResultBuilder& builder) : builder_(builder) {}

  bool AddCatalogTable(const catalog::CatalogTableRow& row) override {
    builder_.NewRow();
    builder_.SetText(kTablesTableName, row.tableName);
    builder_.SetText(kTablesTableType, "TABLE");
    return builder_.AddRow();
  }

  bool AddCatalogColumn(const catalog::CatalogColumnRow& row) override {
    const int16_t type = row.column.sqlType;
    builder_.NewRow();
    builder_.SetText(kColTableName, row.tableName);
    builder_.SetText(kColColumnName, row.columnName);
    builder_.SetSmallint(kColDataType, type);
    // A type without a name (TIMESTAMP, BINARY) leaves TYPE_NAME NULL.
    const std::string_view type_name = TypeInfo(type).name;
    if (!type_name.empty()) builder_.SetText(kColTypeName, type_name);
    builder_.SetInteger(kColPrecision, CatalogPrecision(type, row.length));
    builder_.SetInteger(kColLength, row.length);
    builder_.SetSmallint(kColScale, static_cast<int16_t>(row.scale));
    builder_.SetSmallint(kColRadix, 10);
    builder_.SetSmallint(kColNullable, SQL_NO_NULLS);
    builder_.SetText(kColRemarks, row.column.description);
    return builder_.AddRow();
  }

 private:
  CatalogResultBuilder& builder_;
};

void TraceCatalog(std::string_view text) {
  if (Trace().On(TraceFlag::kCatalog)) Trace().Text(text);
}

SQLRETURN Failed(CStatement& stmt, uint16_t code) {
  if (code != kErrNone) stmt.SetError(code);
  TraceCatalog(" }");
  return SQL_ERROR;
}

// Runs the catalog scan into the builder and finishes the result.
SQLRETURN ScanInto(CStatement& stmt, CatalogResultBuilder& builder, catalog::ScanKind kind,
                   std::optional<std::string_view> table_pattern,
                   std::optional<std::string_view> column_pattern) {
  catalog::CatalogScanContext context;
  if (stmt.connection != nullptr) {
    CConnection& dbc = *stmt.connection;
    context.tables = dbc.tables;
    context.separator = dbc.separator_char;
    context.decimals = RefreshCompanyDecimals(dbc);
  }
  if (Trace().On(TraceFlag::kCatalog)) {
    context.trace = [](std::string_view text) { Trace().Text(text); };
  }
  ResultSink sink(builder);
  const catalog::ScanResult scanned =
      catalog::ScanCatalog(context, kind, table_pattern, column_pattern, sink);
  if (scanned.rc != 0) {
    // A row the result file refused has its own error already.
    return Failed(stmt, stmt.error != kErrNone ? uint16_t{kErrNone} : scanned.driverError);
  }
  const SQLRETURN rc = builder.Finish();
  TraceCatalog(" }");
  return rc;
}

// The common start of the four functions: trace, error cleared.
void Start(CStatement& stmt, const char* opening) {
  TraceCatalog(opening);
  stmt.ClearError();
}

}  // namespace

SQLRETURN Tables(CStatement& stmt, const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                 const SQLCHAR* owner, SQLSMALLINT owner_length, const SQLCHAR* table,
                 SQLSMALLINT table_length, const SQLCHAR* table_type,
                 SQLSMALLINT table_type_length) {
  Start(stmt, "\r\n{SQLTables: ");
  std::optional<std::string_view> qualifier_text, owner_text, table_text, type_text;
  if (!ReadArgument(qualifier, qualifier_length, qualifier_text) ||
      !ReadArgument(owner, owner_length, owner_text) ||
      !ReadArgument(table, table_length, table_text) ||
      !ReadArgument(table_type, table_type_length, type_text)) {
    return Failed(stmt, kErrStringLength);
  }
  CatalogResultBuilder builder(stmt, TablesDefinition());
  // Qualifiers and owners cannot be enumerated: the company has neither.
  if (AbsentOrEmpty(table_text) &&
      ((AbsentOrEmpty(owner_text) && StartsWithPercent(qualifier_text)) ||
       (AbsentOrEmpty(qualifier_text) && StartsWithPercent(owner_text)))) {
    return Failed(stmt, kErrNotCapable);
  }
  return ScanInto(stmt, builder, catalog::SCAN_DATAFILE, table_text, std::nullopt);
}

SQLRETURN Columns(CStatement& stmt, const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                  const SQLCHAR* owner, SQLSMALLINT owner_length, const SQLCHAR* table,
                  SQLSMALLINT table_length, const SQLCHAR* column, SQLSMALLINT column_length) {
  Start(stmt, "\r\n{SQLColumns: ");
  std::optional<std::string_view> ignored, table_text, column_text;
  if (!ReadArgument(qualifier, qualifier_length, ignored) ||
      !ReadArgument(owner, owner_length, ignored) ||
      !ReadArgument(table, table_length, table_text) ||
      !ReadArgument(column, column_length, column_text)) {
    return Failed(stmt, kErrStringLength);
  }
  CatalogResultBuilder builder(stmt, ColumnsDefinition());
  return ScanInto(stmt, builder, catalog::SCAN_COLUMN, table_text, column_text);
}

// Neither indexes nor row identifiers are described: both answer an empty result with
// the declared columns.
SQLRETURN Statistics(CStatement& stmt, const SQLCHAR* /*qualifier*/,
                     SQLSMALLINT /*qualifier_length*/, const SQLCHAR* /*owner*/,
                     SQLSMALLINT /*owner_length*/, const SQLCHAR* /*table*/,
                     SQLSMALLINT /*table_length*/, SQLUSMALLINT /*unique*/,
                     SQLUSMALLINT /*accuracy*/) {
  Start(stmt, "\r\n{SQLStatistics: ");
  CatalogResultBuilder builder(stmt, StatisticsDefinition());
  const SQLRETURN rc = builder.Finish();
  TraceCatalog(" }");
  return rc;
}

SQLRETURN SpecialColumns(CStatement& stmt, SQLUSMALLINT /*identifier_type*/,
                         const SQLCHAR* /*qualifier*/, SQLSMALLINT /*qualifier_length*/,
                         const SQLCHAR* /*owner*/, SQLSMALLINT /*owner_length*/,
                         const SQLCHAR* /*table*/, SQLSMALLINT /*table_length*/,
                         SQLUSMALLINT /*scope*/, SQLUSMALLINT /*nullable*/) {
  Start(stmt, "\r\n{SQLSpecialColumns: ");
  CatalogResultBuilder builder(stmt, SpecialColumnsDefinition());
  const SQLRETURN rc = builder.Finish();
  TraceCatalog(" }");
  return rc;
}

}  // namespace vl40::odbc
