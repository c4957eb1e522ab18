// Catalog lookups, name matching, the layout check and the catalog scan. The catalog entries
// are in catalog_data.cpp; the fields that derivation rules read beside the columns, and the
// widths those rules read, are kept here because they are decisions about the layouts rather
// than transcriptions of them.
#include "odbc/catalog/catalog.h"

#include <algorithm>

namespace vl40::catalog {
namespace {

// Fields that derivation rules read in a table's record without being columns of it.
constexpr RuleField kRuleFields[] = {
    // The bank reconciled flag of a transaction looks at the bank account's 16-bit value at
    // 535. BANK's TYPE decodes the account type at 534: that is a single byte (the types 1,
    // 2 and 4 fit in it), so the two fields do not share byte 535.
    {"BANK", 535, 2, "bank flag read by the bank reconciled flag of transactions"},
    {"AUDIT_HEADER", 498, 2, "bank reconciled value read by BANK_FLAG"},
    {"AUDIT_HEADER", 637, 2, "deposit value read by DEPOSIT_FLAG"},
    {"INVOICE_ITEM", 311, 1, "service flag"},
    {"INVOICE_ITEM", 312, 4, "memo text position of a service line"},
    {"INVOICE_ITEM", 392, 2, "tax code number"},
    {"SOP_ITEM", 311, 1, "service flag"},
    {"SOP_ITEM", 312, 4, "memo text position of a service line"},
    {"SOP_ITEM", 392, 2, "tax code number"},
    {"POP_ITEM", 311, 1, "service flag"},
    {"POP_ITEM", 312, 4, "memo text position of a service line"},
    {"POP_ITEM", 392, 2, "tax code number"},
};

struct SourceWidth {
  uint16_t derivation;
  uint16_t width;
};
// Rules that read one field of the record at the column's offset, with that field's width.
constexpr SourceWidth kDerivedSourceWidths[] = {
    {15, 2},   // status text of the 16-bit status number
    {46, 1},   // Y/N of a stored byte
    {53, 1},   // Y/blank of a stored byte
    {110, 2},  // "T%d" of a 16-bit tax code
    {119, 2},  // department name of the 16-bit department number
    {168, 2},  // report-criteria flag of the split's date number
    {183, 1},  // currency byte + 1
    {373, 2},  // credit position text of the 16-bit code
    {399, 1},  // bank account type: one byte, see the bank flag above
};

bool IsText(int16_t sqlType) {
  return sqlType == kSqlVarchar || sqlType == kSqlChar || sqlType == kSqlLongvarchar;
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int16_t DecodeLe16(std::span<const uint8_t> bytes, std::size_t offset) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[offset]) |
                              static_cast<uint16_t>(bytes[offset + 1] << 8));
}

}  // namespace

std::span<const RuleField> RuleFields() {
  return kRuleFields;
}

std::vector<CatalogTable> BuildConnectionTables(uint16_t dataVersion) {
  std::vector<CatalogTable> tables(BaseTables().begin(), BaseTables().end());
  // Versions before 6 carried older REMITTANCE layouts; connect accepts only version 18, so
  // every connection that gets this far uses the current one.
  static_cast<void>(dataVersion);
  tables.insert(tables.end(), RemittanceTables().begin(), RemittanceTables().end());
  return tables;
}

CompanyDecimals DecimalsFromSetupRecord(std::span<const uint8_t> record) {
  CompanyDecimals decimals;
  if (record.size() >= kSetupQuantityDecimalsOffset + 2) {
    decimals.price = DecodeLe16(record, kSetupPriceDecimalsOffset);
    decimals.quantity = DecodeLe16(record, kSetupQuantityDecimalsOffset);
  }
  return decimals;
}

uint16_t ResolveScale(const CatalogColumn& column, const CompanyDecimals& decimals) {
  if (column.scale == kScalePriceDecimals) return static_cast<uint16_t>(decimals.price);
  if (column.scale == kScaleQuantityDecimals) return static_cast<uint16_t>(decimals.quantity);
  return column.scale;
}

int32_t ReportedLength(const CatalogColumn& column) {
  if (column.sqlType == kSqlLongvarchar && column.derivation == kDerivationMemoText) {
    return kMemoReportedLength;
  }
  if (IsText(column.sqlType)) return column.length - 1;
  if (column.sqlType == kSqlSmallint) return 2;
  return column.length;
}

uint16_t StoredWidth(const CatalogColumn& column) {
  if (column.sqlType == kSqlTimestamp) return 8;
  return static_cast<uint16_t>(column.length);
}

uint16_t DerivedSourceWidth(uint16_t derivation) {
  for (const SourceWidth& entry : kDerivedSourceWidths) {
    if (entry.derivation == derivation) return entry.width;
  }
  return 0;
}

bool BelongsTo(const CatalogColumn& column, const CatalogTable& table) {
  return column.tableId == 0 || column.tableId == table.tableId;
}

std::vector<const CatalogColumn*> TableColumns(const CatalogTable& table) {
  std::vector<const CatalogColumn*> columns;
  for (const CatalogColumn& column : table.columns) {
    if (BelongsTo(column, table)) columns.push_back(&column);
  }
  return columns;
}

bool NameMatch(std::string_view requested, std::string_view catalogName, std::size_t n,
               char separator) {
  for (std::size_t i = 0; i < n; ++i) {
    const char r = i < requested.size() ? requested[i] : '\0';
    const char c = i < catalogName.size() ? catalogName[i] : '\0';
    if (r == separator && c == '_') continue;
    if (Lower(r) != Lower(c)) return false;
    if (r == '\0') return true;  // both names ended together
  }
  return true;
}

std::string ShownName(std::string_view name, char separator) {
  std::string shown(name);
  std::replace(shown.begin(), shown.end(), '_', separator);
  return shown;
}

NamePattern PreparePattern(std::optional<std::string_view> pattern) {
  NamePattern prepared;
  if (!pattern || pattern->empty()) return prepared;
  prepared.text = std::string(pattern->substr(0, kMaxNameCompare));
  prepared.matchesAll = false;
  if (prepared.text.back() == '%') {
    prepared.compareLength = prepared.text.size() - 1;
    prepared.text.pop_back();
  } else {
    prepared.compareLength = prepared.text.size() + 1;
  }
  return prepared;
}

bool PatternMatches(const NamePattern& pattern, std::string_view name, char separator) {
  return pattern.matchesAll || NameMatch(pattern.text, name, pattern.compareLength, separator);
}

const CatalogTable* FindTable(std::span<const CatalogTable> tables, std::string_view name,
                              char separator) {
  const std::size_t n = std::min(name.size() + 1, kMaxNameCompare);
  for (const CatalogTable& table : tables) {
    if (table.hidden != 0) continue;
    if (NameMatch(name, table.name, n, separator)) return &table;
  }
  return nullptr;
}

const CatalogColumn* FindColumn(const CatalogTable& table, std::string_view name, char separator) {
  const std::size_t n = std::min(name.size() + 1, kMaxNameCompare);
  for (const CatalogColumn& column : table.columns) {
    if (!BelongsTo(column, table)) continue;
    if (NameMatch(name, column.name, n, separator)) return &column;
  }
  return nullptr;
}

std::vector<std::string> CheckRecordLayout(const CatalogTable& table) {
  struct Claim {
    uint32_t begin;
    uint32_t end;
    bool stored;
    std::string what;
  };
  std::vector<Claim> claims;
  for (const CatalogColumn* column : TableColumns(table)) {
    const uint16_t width =
        column->derivation == 0 ? StoredWidth(*column) : DerivedSourceWidth(column->derivation);
    if (width == 0) continue;
    claims.push_back({column->offset, static_cast<uint32_t>(column->offset + width),
                      column->derivation == 0, std::string(column->name)});
  }
  for (const RuleField& field : RuleFields()) {
    if (field.table != table.name) continue;
    claims.push_back({field.offset, static_cast<uint32_t>(field.offset + field.width), false,
                      std::string(field.what)});
  }

  std::vector<std::string> faults;
  const std::string where = std::string(table.name) + ": ";
  for (const Claim& claim : claims) {
    if (claim.end > table.recordLength) {
      faults.push_back(where + claim.what + " ends at " + std::to_string(claim.end) +
                       ", past the record length " + std::to_string(table.recordLength));
    }
  }
  for (std::size_t i = 0; i < claims.size(); ++i) {
    for (std::size_t j = i + 1; j < claims.size(); ++j) {
      const Claim& a = claims[i];
      const Claim& b = claims[j];
      if (a.begin >= b.end || b.begin >= a.end) continue;
      // A rule may read exactly the field a stored column shows (STATUS_TEXT of STATUS_NUMBER);
      // two stored columns never share bytes.
      const bool sameField = a.begin == b.begin && a.end == b.end;
      if (sameField && !(a.stored && b.stored)) continue;
      faults.push_back(where + a.what + " [" + std::to_string(a.begin) + "," +
                       std::to_string(a.end) + ") overlaps " + b.what + " [" +
                       std::to_string(b.begin) + "," + std::to_string(b.end) + ")");
    }
  }
  return faults;
}

ScanResult ScanCatalog(const CatalogScanContext& context, ScanKind kind,
                       std::optional<std::string_view> tablePattern,
                       std::optional<std::string_view> columnPattern, CatalogScanSink& sink) {
  if (context.trace) {
    context.trace("{ScanCatalog ");
    context.trace(kind == SCAN_DATAFILE ? " SCAN_DATAFILE " : " SCAN_COLUMN ");
  }
  const NamePattern tables = PreparePattern(tablePattern);
  const NamePattern columns = PreparePattern(columnPattern);
  const char separator = context.separator;

  for (const CatalogTable& table : context.tables) {
    if (table.hidden != 0 || !PatternMatches(tables, table.name, separator)) continue;
    if (kind == SCAN_DATAFILE) {
      if (!sink.AddCatalogTable({table, ShownName(table.name, separator)})) {
        return {-1, kScanErrorOutOfMemory};
      }
    } else if (kind == SCAN_COLUMN) {
      for (const CatalogColumn& column : table.columns) {
        if (!BelongsTo(column, table) || !PatternMatches(columns, column.name, separator)) {
          continue;
        }
        const CatalogColumnRow row{table,
                                   column,
                                   ShownName(table.name, separator),
                                   ShownName(column.name, separator),
                                   ResolveScale(column, context.decimals),
                                   ReportedLength(column)};
        if (!sink.AddCatalogColumn(row)) return {-1, kScanErrorOutOfMemory};
      }
    }
  }
  if (context.trace) context.trace("ScanCatalog}\r\n");
  return {0, 0};
}

}  // namespace vl40::catalog
