// Catalog lookups, name matching, the layout check and the catalog scan. The catalog entries
// are in catalog_data.cpp; the fields that rules, record chains and counters use beside the
// columns, and the widths those rules read, are kept here because they are decisions about
// the layouts rather than transcriptions of them.
#include "catalog/catalog.h"

#include <algorithm>

namespace vl40::catalog {
namespace {

// Fields of the records that are not columns of their own: what derivation rules read
// beside the columns, the record chains that relations follow (first child in the parent,
// next child in the child), update counters, and fields the record files keep for other
// programs. The layout check keeps the columns clear of them.
constexpr RuleField kRuleFields[] = {
    // SETUP.DTA record 1.
    {"COMPANY", 0, 2, "data version"},
    {"COMPANY", 397, 33, "company password"},
    {"COMPANY", 1056, 2, "access-control flag"},
    {"COMPANY", 6542, 1, "layout flag read by L_NAME and L_ADDRESS_n"},
    {"PERIOD", 3505, 1, "start month read by DESCRIPTION"},
    {"PERIOD", 3506, 2, "financial year read by DESCRIPTION"},
    {"SALES_LEDGER", 3532, 4, "first transaction header of the account"},
    {"PURCHASE_LEDGER", 3532, 4, "first transaction header of the account"},
    {"NOMINAL_LEDGER", 1023, 4, "last split of the account"},
    {"NOMINAL_LEDGER", 1027, 4, "first split of the account"},
    // The bank reconciled flag of a transaction looks at the bank account's 16-bit value at
    // 535. BANK's TYPE decodes the account type at 534: that is a single byte (the types 1,
    // 2 and 4 fit in it), so the two fields do not share byte 535.
    {"BANK", 535, 2, "bank flag read by the bank reconciled flag of transactions"},
    {"AUDIT_HEADER", 204, 4, "first split of the transaction"},
    {"AUDIT_HEADER", 216, 4, "next transaction header of the account"},
    {"AUDIT_HEADER", 224, 4, "next transaction header of a group"},
    {"AUDIT_HEADER", 498, 2, "bank reconciled value read by BANK_FLAG"},
    {"AUDIT_HEADER", 637, 2, "deposit value read by DEPOSIT_FLAG"},
    {"AUDIT_SPLIT", 179, 4, "next split of the transaction"},
    {"AUDIT_SPLIT", 187, 4, "first allocation of the split"},
    {"AUDIT_SPLIT", 195, 4, "next split of the nominal account"},
    {"AUDIT_JOURNAL", 179, 4, "next split of the transaction"},
    {"AUDIT_VAT", 179, 4, "next split of the transaction"},
    {"AUDIT_HISTORY_HEADER", 204, 4, "first split of the transaction"},
    {"AUDIT_HISTORY_HEADER", 498, 2, "bank reconciled value read by BANK_FLAG"},
    {"AUDIT_HISTORY_SPLIT", 179, 4, "next split of the transaction"},
    {"AUDIT_HISTORY_SPLIT", 187, 4, "first allocation of the split"},
    {"AUDIT_HISTORY_JOURNAL", 179, 4, "next split of the transaction"},
    {"AUDIT_HISTORY_USAGE", 168, 4, "next allocation of the split"},
    {"AUDIT_USAGE", 168, 4, "next allocation of the split"},
    {"STOCK", 5363, 4, "last stock transaction of the product"},
    {"STOCK", 5367, 4, "first stock transaction, read by AVERAGE_COST_PRICE"},
    {"STOCK", 5375, 4, "update counter"},
    {"STOCK_COMP", 153, 1550, "50 component codes of 31 bytes"},
    {"STOCK_COMP", 2550, 400, "50 component quantities"},
    {"STOCK_TRAN", 167, 4, "next stock transaction of the product"},
    {"FIXED_ASSET", 354, 4, "update counter"},
    {"INVOICE", 1383, 4, "first item"},
    {"SALES_ORDER", 1383, 4, "first item"},
    {"PURCHASE_ORDER", 1383, 4, "first item"},
    {"INVOICE_ITEM", 311, 1, "service flag"},
    {"INVOICE_ITEM", 312, 4, "memo text position of a service line"},
    {"INVOICE_ITEM", 392, 2, "tax code number"},
    {"INVOICE_ITEM", 398, 4, "next item"},
    {"SOP_ITEM", 311, 1, "service flag"},
    {"SOP_ITEM", 312, 4, "memo text position of a service line"},
    {"SOP_ITEM", 392, 2, "tax code number"},
    {"SOP_ITEM", 398, 4, "next item"},
    {"POP_ITEM", 311, 1, "service flag"},
    {"POP_ITEM", 312, 4, "memo text position of a service line"},
    {"POP_ITEM", 392, 2, "tax code number"},
    {"POP_ITEM", 398, 4, "next item"},
    {"GDN_ITEM", 158, 8, "quantity outstanding before the despatch"},
    {"GDN_ITEM", 166, 8, "quantity despatched again"},
    {"GDN_ITEM", 174, 8, "quantity outstanding after the despatch"},
    {"GDN_ITEM", 182, 4, "next line of the note"},
    {"GDN_ITEM", 186, 4, "previous line of the note"},
    {"BANK_STATEMENT_LINE", 17, 2, "group flag read by AMOUNT"},
    // CATEGORY.DTA: the chart's name, then ten category titles of 80 bytes.
    {"CHART_LIST", 61, 800, "ten category titles of 80 bytes"},
    {"CAT_TITLE", 0, 61, "chart name, read to skip deleted charts"},
    {"CAT_TITLE", 61, 800, "ten category titles of 80 bytes, read by TITLE"},
    // ACCOUNT.DTA record 1. The TAX_CODE columns sit on the entry of code 0 (row k reads
    // entry k): the further 32-bit value of that entry, and the entries of codes 1-99.
    {"TAX_CODE", 0, 92, "NOMINAL.DTA record numbers of the control accounts"},
    {"TAX_CODE", 169, 4, "further 32-bit value of the tax code entry (+77)"},
    {"TAX_CODE", 199, 10593, "tax code entries 1 to 99 (107 bytes each)"},
    {"TAX_CODE", 10792, 36, "record counters of the ledgers"},
    {"ESUBMISSION_SETTINGS", 61, 4, "tax office number, read by EMPLOYER_REFERENCE"},
    {"ESUBMISSION_SETTINGS", 65, 12, "employer's reference, read by EMPLOYER_REFERENCE"},
    {"VAT_DETAILS", 137, 1, "VAT reconciled byte read by VAT_FLAG_CODE"},
    {"VAT_DETAILS", 138, 2, "transaction group read by VAT_TRAN_NAME"},
};

struct SourceWidth {
  uint16_t derivation;
  uint16_t width;
};
// Rules that read one field of the record at the column's offset, with that field's width.
// Decoders of a code that has a stored column of its own at the same offset (a CIS type,
// a depreciation method, an address type, a VAT box) are not listed: they read the code
// as wide as that column stores it.
constexpr SourceWidth kDerivedSourceWidths[] = {
    {1, 1},     // transaction type text of the type byte
    {5, 1},     // stock transaction type text of the type byte
    {15, 2},    // status text of the 16-bit status number
    {46, 1},    // Y/N of a stored byte
    {53, 1},    // Y/blank of a stored byte
    {103, 8},   // tax code rate (the double at the start of an entry)
    {104, 1},   // tax code flags: included in the VAT return,
    {105, 1},   //   EC sales code,
    {106, 1},   //   EC purchase code,
    {107, 1},   //   and the related code number
    {108, 1},   // rate of the related code, found by the related code number
    {109, 61},  // tax code description
    {110, 2},   // "T%d" of a 16-bit tax code
    {111, 31},  // assembly's stock code
    {119, 2},   // department name of the 16-bit department number
    {166, 2},   // category name of the 16-bit STKCAT.DTA record number
    {168, 2},   // report-criteria flag of the split's date number
    {171, 2},   // end-of-report banner of the 16-bit flag
    {176, 1},   // start month byte
    {177, 2},   // 16-bit financial year
    {183, 1},   // currency byte + 1
    {217, 2},   // the return's 16-bit box value
    {218, 2},   // its box code
    {271, 8},   // stock movement quantity signed by the movement type
    {307, 1},   // price list kind of the kind byte
    {373, 2},   // credit position text of the 16-bit code
    {375, 8},   // project transaction amount signed by the transaction type
    {389, 1},   // declaration: 1 when the stored byte is 0
    {391, 2},   // account kind of the 16-bit value
    {392, 4},   // reverse-charge value of a tax code entry
    {397, 1},   // R/N of the VAT reconciled byte
    {399, 1},   // bank account type: one byte, see the bank flag above
    {400, 1},   // project transaction type byte
    {402, 4},   // the 32-bit address id
    {403, 8},   // time of day of a time number
};

// Rules that read a text field as wide as the column itself: a stored text shown trimmed,
// or with braces removed.
constexpr uint16_t kRulesReadingTheirOwnWidth[] = {306, 398};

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

uint16_t LaidOutRecordLength(const CatalogTable& table) {
  for (const LaidOutLength& entry : LaidOutLengths()) {
    if (entry.table == table.name) return entry.length;
  }
  return table.recordLength;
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

namespace {

// Bytes of the record a column claims: its stored field, or the field its rule reads at
// the column's offset (0 when the rule reads several fields or none of the record).
uint16_t FieldWidth(const CatalogColumn& column) {
  if (column.derivation == 0) return StoredWidth(column);
  for (const uint16_t rule : kRulesReadingTheirOwnWidth) {
    if (rule == column.derivation) return StoredWidth(column);
  }
  return DerivedSourceWidth(column.derivation);
}

}  // namespace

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
    const uint16_t width = FieldWidth(*column);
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
  const uint16_t length = LaidOutRecordLength(table);
  for (const Claim& claim : claims) {
    if (claim.end > length) {
      faults.push_back(where + claim.what + " ends at " + std::to_string(claim.end) +
                       ", past the record length " + std::to_string(length));
    }
  }
  // Every record ends with its stamps: the creation and modification timestamps (8-byte
  // doubles) and the deletion byte, read as a SMALLINT.
  struct Stamp {
    std::string_view name;
    uint32_t fromEnd;
    uint16_t width;
  };
  constexpr Stamp kStamps[] = {
      {"RECORD_CREATE_DATE", 17, 8}, {"RECORD_MODIFY_DATE", 9, 8}, {"RECORD_DELETED", 1, 1}};
  for (const Stamp& stamp : kStamps) {
    const CatalogColumn* column = FindColumn(table, stamp.name, '_');
    if (column == nullptr) continue;
    const bool typed =
        stamp.width == 1 ? column->sqlType == kSqlSmallint : column->sqlType == kSqlTimestamp;
    if (column->derivation != 0 || !typed || StoredWidth(*column) != stamp.width ||
        column->offset + stamp.fromEnd != length) {
      faults.push_back(where + std::string(stamp.name) + " at " + std::to_string(column->offset) +
                       " is not the " + std::to_string(stamp.width) + "-byte stamp " +
                       std::to_string(stamp.fromEnd) + " bytes before the end of the record " +
                       std::to_string(length));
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
