// The static table and column catalog: which SQL tables exist, which company files they are
// read from, and where each column lives in the record. The entries themselves are data
// (catalog_data.cpp, generated); this header gives their shape, the name matching used by
// queries and catalog functions, and the catalog scan behind SQLTables and SQLColumns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl40::catalog {

// SQL type codes of ODBC 2.x. Kept here so that the catalog does not depend on the ODBC
// headers (whose macros would clash with these names if they were spelled the same).
inline constexpr int16_t kSqlChar = 1;
inline constexpr int16_t kSqlInteger = 4;
inline constexpr int16_t kSqlSmallint = 5;
inline constexpr int16_t kSqlDouble = 8;
inline constexpr int16_t kSqlDate = 9;
inline constexpr int16_t kSqlTime = 10;
inline constexpr int16_t kSqlTimestamp = 11;
inline constexpr int16_t kSqlVarchar = 12;
inline constexpr int16_t kSqlLongvarchar = -1;
inline constexpr int16_t kSqlBinary = -2;
inline constexpr int16_t kSqlTinyint = -6;

// Index number of a table keyed by record number (the key column is the record number).
inline constexpr int16_t kRecordNumberKey = -32767;
// Scale codes replaced at use by the company's decimal places.
inline constexpr uint16_t kScalePriceDecimals = 101;
inline constexpr uint16_t kScaleQuantityDecimals = 102;
// Reported length of a memo column whose text comes from the memo file (derivation 43).
inline constexpr int32_t kMemoReportedLength = 32767;
inline constexpr uint16_t kDerivationMemoText = 43;
// Names and patterns are compared over at most this many characters.
inline constexpr std::size_t kMaxNameCompare = 64;

// One column of a table. derivation 0: the value is the stored field at offset; otherwise
// the number of the rule that computes it, starting from the field at offset.
struct CatalogColumn {
  std::string_view name;
  int16_t sqlType;
  int16_t length;    // bytes in the record; text lengths include the terminating NUL
  uint16_t scale;    // 101 and 102: company price and quantity decimal places
  int16_t keyIndex;  // FileNumber of the index keyed by this column, 0 none, kRecordNumberKey
  uint16_t tableId;  // table-id filter: 0 every table of the list, else only that table
  uint16_t derivation;
  uint16_t offset;
  std::string_view description;  // REMARKS of SQLColumns
};

// Whether a table's column list is in the catalog yet. Tables whose layout has not been
// transcribed keep their entry (files, record length, id) with an empty, kPending list.
enum class ColumnListState : uint8_t { kLaidOut, kPending };

struct CatalogTable {
  std::string_view name;
  int16_t dataFile;   // FileNumber
  int16_t indexFile;  // FileNumber, 0 none, kRecordNumberKey
  std::span<const CatalogColumn> columns;
  uint16_t recordLength;
  uint16_t hidden;  // non-zero: skipped by lookups and scans
  uint16_t tableId;
  std::string_view columnList;  // name of the column list, shared by several tables
  ColumnListState columnState;
};

// A catalog entry quoted as an example of the catalog; laid-out lists must agree with it.
// When full is false only the key index is stated.
struct TellingRow {
  std::string_view table;
  std::string_view column;
  bool full;
  int16_t sqlType;
  int16_t length;
  uint16_t scale;
  int16_t keyIndex;
  uint16_t tableId;
  uint16_t derivation;
  uint16_t offset;
};

// A field of a table's record that is not a column of its own but that derivation rules,
// record chains or the record-file layer read (its width is fixed by that use).
struct RuleField {
  std::string_view table;
  uint16_t offset;
  uint16_t width;
  std::string_view what;
};

// A table whose columns lay out records of another length than its catalog record length:
// its rows are read from a data file whose records are longer or shorter, and the layout
// fills that file's records.
struct LaidOutLength {
  std::string_view table;
  uint16_t length;
};

// The data (catalog_data.cpp): the base list COMPANY .. PAYMENT_METHOD, and the list that
// data versions 6 and above append (REMITTANCE).
std::span<const CatalogTable> BaseTables();
std::span<const CatalogTable> RemittanceTables();
std::span<const LaidOutLength> LaidOutLengths();
std::span<const TellingRow> TellingRows();
std::span<const RuleField> RuleFields();
// The length of the record that the table's columns lay out.
uint16_t LaidOutRecordLength(const CatalogTable& table);

// The table list a connection works with, for the company's data version: the base list
// followed by the REMITTANCE list.
std::vector<CatalogTable> BuildConnectionTables(uint16_t dataVersion);

// The decimal places behind scale codes 101 and 102, from the company setup record.
struct CompanyDecimals {
  int16_t price = 2;
  int16_t quantity = 2;
};
inline constexpr std::size_t kSetupPriceDecimalsOffset = 1094;
inline constexpr std::size_t kSetupQuantityDecimalsOffset = 1096;
// Reads the two 16-bit values of SETUP.DTA record 1; a record too short keeps the defaults.
CompanyDecimals DecimalsFromSetupRecord(std::span<const uint8_t> record);

uint16_t ResolveScale(const CatalogColumn& column, const CompanyDecimals& decimals);
// LENGTH as SQLColumns reports it: text without its NUL, a memo 32767, a SMALLINT 2 (also
// when it is read from one byte), other types their catalog length.
int32_t ReportedLength(const CatalogColumn& column);
// Bytes a stored field occupies in the record (a timestamp is an 8-byte double whose
// catalog length is the 16-byte timestamp structure). An integer field narrower than its
// type (a 1-byte SMALLINT) is read unsigned and widened.
uint16_t StoredWidth(const CatalogColumn& column);
// Width of the field that a derivation rule reads at the column's offset; 0 when the rule
// reads more than one field, another record, or nothing of the record.
uint16_t DerivedSourceWidth(uint16_t derivation);
bool BelongsTo(const CatalogColumn& column, const CatalogTable& table);
// The table's columns in catalog order after the table-id filter.
std::vector<const CatalogColumn*> TableColumns(const CatalogTable& table);

// Name matching over n characters: a requested separator character matches '_' in the
// catalog name; other characters match ignoring case; past its end a name reads as NUL, so
// n = length + 1 makes the match exact.
bool NameMatch(std::string_view requested, std::string_view catalogName, std::size_t n,
               char separator);
// The name as the caller sees it: every '_' replaced by the separator character.
std::string ShownName(std::string_view name, char separator);

// A prepared catalog pattern. Absent or empty matches every name; a trailing '%' makes a
// prefix match ("%" alone matches every name); otherwise the match is exact. No other
// character is a wildcard: '_' (or the separator) matches only '_'.
struct NamePattern {
  std::string text;
  std::size_t compareLength = 0;
  bool matchesAll = true;
};
NamePattern PreparePattern(std::optional<std::string_view> pattern);
bool PatternMatches(const NamePattern& pattern, std::string_view name, char separator);

// Lookups; nullptr when nothing matches (for a table the caller reports "Table not found").
const CatalogTable* FindTable(std::span<const CatalogTable> tables, std::string_view name,
                              char separator);
const CatalogColumn* FindColumn(const CatalogTable& table, std::string_view name, char separator);

// Faults in a table's record layout: stored fields that overlap or pass the end of the
// laid-out record, fields read by derivation rules that cut across another field, and
// stamps that are not the record's last 17 bytes (creation and modification timestamps,
// then the deletion byte). Empty when sound.
std::vector<std::string> CheckRecordLayout(const CatalogTable& table);

// The catalog scan behind SQLTables (SCAN_DATAFILE) and SQLColumns (SCAN_COLUMN).
enum ScanKind : int16_t { SCAN_DATAFILE = 2, SCAN_COLUMN = 3 };

struct CatalogTableRow {
  const CatalogTable& table;
  std::string tableName;  // separator applied
};
struct CatalogColumnRow {
  const CatalogTable& table;
  const CatalogColumn& column;
  std::string tableName;   // separator applied
  std::string columnName;  // separator applied
  uint16_t scale;          // 101 and 102 resolved
  int32_t length;          // reported length
};

// Receives the rows of a scan; returning false means the row could not be added (out of
// memory) and ends the scan.
class CatalogScanSink {
 public:
  virtual ~CatalogScanSink() = default;
  virtual bool AddCatalogTable(const CatalogTableRow& row) = 0;
  virtual bool AddCatalogColumn(const CatalogColumnRow& row) = 0;
};

struct CatalogScanContext {
  std::span<const CatalogTable> tables;  // the connection's table list
  char separator = '_';
  CompanyDecimals decimals;                     // from the setup record read for this scan
  std::function<void(std::string_view)> trace;  // set when the Catalog trace flag is on
};

// Driver error left when a row could not be added.
inline constexpr uint16_t kScanErrorOutOfMemory = 100;

struct ScanResult {
  int rc = 0;                // 0, or -1 when a row could not be added
  uint16_t driverError = 0;  // kScanErrorOutOfMemory with rc -1
};

ScanResult ScanCatalog(const CatalogScanContext& context, ScanKind kind,
                       std::optional<std::string_view> tablePattern,
                       std::optional<std::string_view> columnPattern, CatalogScanSink& sink);

}  // namespace vl40::catalog
