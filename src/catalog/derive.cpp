// The dispatcher of the derivation rules, the row preparation that decides how many rows a
// record gives, derived values in their stored forms, and the helpers the rule families
// share. The rules themselves live in one file per family (derive_rules.h).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "catalog/derive.h"
#include "catalog/derive_rules.h"
#include "develop/bytes.h"
#include "develop/dates.h"

namespace vl40::catalog {

namespace {

// TransactionTypeText counts these codes from 1, so type 1 reads "SI" and type 25 reads "PR"; 0
// and 26 or above read "XX".
constexpr std::string_view kTransactionTypes[] = {
    "SI", "SC", "SR", "SA", "SD", "PI", "PC", "PP",  "PA",  "PD", "BP", "BR", "CP",
    "CR", "JD", "JC", "VP", "VR", "CC", "CD", "CAI", "CAO", "CO", "SP", "PR"};
// StockTransactionTypeText counts these codes from 0, so code 0 gives "XX", the same text as an
// out-of-range code.
constexpr std::string_view kStockTransactionTypes[] = {"XX", "AI", "AO", "GI", "GO", "MI",
                                                       "MO", "GR", "DI", "DO", "WO"};

// Highest rule number the catalog uses.
constexpr uint16_t kHighestRule = 403;

// Maps each rule number to its function. The families are applied in the listed order, so if two
// families claim the same number the later one wins. Entries above kHighestRule are dropped.
// Numbers no family fills stay null, and IsKnownDerivation reports them as unknown.
struct RuleTable {
  std::array<RuleFunction, kHighestRule + 1> apply{};
  RuleTable() {
    for (auto family : {AuditRules, DocumentRules, StockRules, CompanyRules, VatRules}) {
      for (const RuleEntry& entry : family()) {
        if (entry.rule <= kHighestRule) apply[entry.rule] = entry.apply;
      }
    }
  }
};

// Built once, on the first call, as a function-local static; later calls share the same table.
const RuleTable& Rules() {
  static const RuleTable table;
  return table;
}

bool IsTextType(int16_t type) {
  return type == kSqlVarchar || type == kSqlChar;
}

// Bytes of a numeric stored form; 0 for text.
size_t NumericSize(int16_t type) {
  // SetNumber and SetInteger use this size to decide how many low-order bytes to write; a result
  // of 0 makes them store NULL instead.
  switch (type) {
    case kSqlDouble:
    case kSqlTimestamp:
      return 8;
    case kSqlInteger:
    case kSqlLongvarchar:
    case kSqlTime:
      return 4;
    case kSqlSmallint:
    case kSqlDate:
      return 2;
    case kSqlTinyint:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Table kinds

RowKind RowKindOfTable(uint16_t tableId) {
  // History tables get the same row kind as their live tables. Any id not listed is kPlain: one
  // row per record.
  switch (tableId) {
    case table_ids::kAuditHeader:
    case table_ids::kAuditHistoryHeader:
      return RowKind::kAuditHeader;
    case table_ids::kAuditSplit:
    case table_ids::kAuditHistorySplit:
      return RowKind::kAuditSplit;
    case table_ids::kAuditJournal:
    case table_ids::kAuditHistoryJournal:
      return RowKind::kAuditJournal;
    case table_ids::kAuditVat:
      return RowKind::kAuditVat;
    case table_ids::kInvoice:
      return RowKind::kInvoice;
    case table_ids::kSalesOrder:
    case table_ids::kPurchaseOrder:
      return RowKind::kOrder;
    case table_ids::kInvoiceItem:
    case table_ids::kSopItem:
    case table_ids::kPopItem:
      return RowKind::kItem;
    case table_ids::kStock:
      return RowKind::kStock;
    case table_ids::kStockComp:
      return RowKind::kStockComp;
    case table_ids::kChartList:
      return RowKind::kChartList;
    case table_ids::kCatTitle:
      return RowKind::kCatTitle;
    case table_ids::kCategory:
      return RowKind::kCategory;
    case table_ids::kTaxCode:
      return RowKind::kTaxCode;
    case table_ids::kPeriod:
      return RowKind::kPeriod;
    default:
      return RowKind::kPlain;
  }
}

// Binds the row to a table and a record buffer and clears every cached and per-record field.
// rowCount starts at 1, so a plain table gives one row per record. A null owner gives kPlain.
void DerivedRow::Reset(const CatalogTable* owner, std::span<uint8_t> buffer) {
  table = owner;
  kind = owner != nullptr ? RowKindOfTable(owner->tableId) : RowKind::kPlain;
  record = buffer;
  recordNumber = 0;
  rowCounter = 0;
  rowCount = 1;
  subPosition = 0;
  chart = 0;
  creditNoteHeader = false;
  headerRead = headerFound = false;
  headerNumber = 0;
  agingDone = false;
  taxAnalysisDone = false;
  vat = VatBlock{};
  topRecord.clear();
  topRecordNumber = 0;
  level = 0;
  multiplier = 1.0;
  stack.clear();
  assemblyCode.clear();
}

// ---------------------------------------------------------------------------
// Row preparation

uint32_t PrepareDerivedRecord(DerivedRow& row, DeriveSource& source) {
  // Clears the per-record flags so SplitHeader, aging and tax analysis run again for this record.
  // headerNumber is kept, so a following split that names the same header reuses the cached header
  // instead of reading it again.
  row.rowCounter = 0;
  row.subPosition = 0;
  row.headerRead = false;
  row.headerFound = false;
  row.agingDone = false;
  row.taxAnalysisDone = false;
  uint32_t rows = 1;
  switch (row.kind) {
    case RowKind::kAuditJournal:
      // An empty record gives no rows; otherwise the journal's line count comes from the record's
      // first byte.
      rows = row.record.empty() ? 0 : JournalLineCount(row.record[0]);
      break;
    case RowKind::kAuditVat:
      rows = PrepareVatSplit(row, source);
      break;
    case RowKind::kInvoice:
      PrepareInvoiceRecord(row);
      break;
    case RowKind::kItem:
      PrepareItemRecord(row);
      break;
    case RowKind::kStockComp:
      rows = PrepareStockCompRecord(row, source);
      break;
    case RowKind::kChartList:
      // A deleted chart gives no row; a category title record that is not deleted gives 10 rows.
      rows = IsDeletedChart(row.record) ? 0 : 1;
      break;
    case RowKind::kCatTitle:
      rows = IsDeletedChart(row.record) ? 0 : 10;
      break;
    case RowKind::kCategory:
      rows = CategoryHasRange(row.record) ? 1 : 0;
      break;
    case RowKind::kTaxCode:
      // One row per tax code; a period record always gives 14 rows.
      rows = kTaxCodes;
      break;
    case RowKind::kPeriod:
      rows = 14;
      break;
    default:
      break;
  }
  // NextDerivedRow counts against this value; a return of 0 tells the caller the record gives no
  // row at all.
  row.rowCount = rows;
  return rows;
}

// Steps to the next sub-row of the same record. With rowCount 14, rowCounter goes 1, 2, ... 13;
// the call made at 13 resets it to 0 and returns false. Stock component rows are walked by
// NextStockCompRow, and subPosition then counts the steps taken.
bool NextDerivedRow(DerivedRow& row, DeriveSource& source) {
  if (row.kind == RowKind::kStockComp) {
    if (!NextStockCompRow(row, source)) return false;
    ++row.subPosition;
    return true;
  }
  if (row.rowCounter + 1 >= row.rowCount) {
    row.rowCounter = 0;
    return false;
  }
  ++row.rowCounter;
  row.subPosition = row.rowCounter;
  // For VAT splits, each further row has its own line loaded here.
  if (row.kind == RowKind::kAuditVat) PrepareVatLine(row, source);
  return true;
}

// Returns to a saved sub-row after the record is read again. Counted kinds jump straight to the
// sub-row: period sub-row 3 sets rowCounter 3. Stock component and VAT rows are walked forward
// from the first row. Returns false when the record gives no rows or the sub-row no longer exists.
bool SeekDerivedRow(DerivedRow& row, DeriveSource& source, uint32_t subPosition) {
  // Rebuilt later, when other programs may have written since: nothing read before holds.
  row.headerNumber = 0;
  if (PrepareDerivedRecord(row, source) == 0) return false;
  if (row.kind != RowKind::kStockComp && row.kind != RowKind::kAuditVat) {
    if (subPosition >= row.rowCount) return false;
    row.rowCounter = row.subPosition = subPosition;
    return true;
  }
  while (row.subPosition < subPosition) {
    if (!NextDerivedRow(row, source)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Values

void DerivedValue::SetText(std::string_view text) {
  // Text is cut to one byte less than the buffer, and the rest is zero-filled, so the value always
  // ends in NUL: "ABCDEFG" in 5 bytes becomes "ABCD". An empty buffer is left unchanged but is no
  // longer NULL. Number columns take strtod's leading number, which is 0 for text that has none.
  null_ = false;
  if (IsTextType(type_)) {
    if (bytes_.empty()) return;
    const size_t n = std::min(text.size(), bytes_.size() - 1);
    if (n > 0) std::memcpy(bytes_.data(), text.data(), n);
    std::memset(bytes_.data() + n, 0, bytes_.size() - n);
    return;
  }
  // A number column given text: its leading number.
  SetNumber(std::strtod(std::string(text).c_str(), nullptr));
}

// Text columns get two decimals, so 3.5 becomes "3.50". DOUBLE and TIMESTAMP take the 8-byte
// double. Integer types are truncated toward zero, and a non-finite value becomes 0.
void DerivedValue::SetNumber(double value) {
  null_ = false;
  // A negated zero is zero: -0 would read as "-0.00".
  if (value == 0) value = 0;
  if (IsTextType(type_)) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    SetText(text);
    return;
  }
  const size_t size = NumericSize(type_);
  if (size == 0 || bytes_.size() < size) {
    SetNull();
    return;
  }
  if (type_ == kSqlDouble || type_ == kSqlTimestamp) {
    develop::EncodeDouble(bytes_.data(), value);
    return;
  }
  double truncated = std::trunc(value);
  if (!std::isfinite(truncated)) truncated = 0;
  // Keeps the value inside int64 range so the cast below stays defined.
  truncated = std::clamp(truncated, -9.2e18, 9.2e18);
  const auto whole = static_cast<int64_t>(truncated);
  const auto bits = static_cast<uint64_t>(whole);
  // Writes the low-order bytes first. A value too wide for the field wraps: 70000 (0x11170) in a
  // SMALLINT keeps 0x1170, which is 4464, and -1 gives FF FF.
  for (size_t i = 0; i < size; ++i) bytes_[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Text gets plain decimal digits, and double types go through SetNumber. Integer types keep the
// low-order bytes of the value, as SetNumber does.
void DerivedValue::SetInteger(int64_t value) {
  null_ = false;
  if (IsTextType(type_)) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    SetText(text);
    return;
  }
  if (type_ == kSqlDouble || type_ == kSqlTimestamp) {
    SetNumber(static_cast<double>(value));
    return;
  }
  const size_t size = NumericSize(type_);
  if (size == 0 || bytes_.size() < size) {
    SetNull();
    return;
  }
  const auto bits = static_cast<uint64_t>(value);
  for (size_t i = 0; i < size; ++i) bytes_[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// A DATE column stores the day number; day 0 marks the value NULL while still writing zero bytes.
// A text column gets YYYY-MM-DD, with 1900 added to the components' year. Any other type takes the
// day number as an integer.
void DerivedValue::SetDate(uint16_t dayNumber) {
  if (type_ == kSqlDate) {
    null_ = dayNumber == 0;
    if (bytes_.size() >= 2) develop::EncodeU16(bytes_.data(), dayNumber);
    return;
  }
  if (IsTextType(type_)) {
    if (dayNumber == 0) {
      SetNull();
      return;
    }
    develop::DateComponents parts{};
    develop::DateNumberToComponents(dayNumber, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.year + 1900, parts.month, parts.day);
    SetText(text);
    return;
  }
  SetInteger(dayNumber);
}

// A NULL value reads as all 0xFF bytes.
void DerivedValue::SetNull() {
  null_ = true;
  std::fill(bytes_.begin(), bytes_.end(), uint8_t{0xFF});
}

// Only LONGVARCHAR columns have a memo file: derivation 43 reads the service text file, and any
// memo of the table whose data file is 198 reads the VAT return memo. Anything else gives -1.
int16_t MemoFileOf(const CatalogTable& table, const CatalogColumn& column) {
  if (column.sqlType != kSqlLongvarchar) return -1;
  if (column.derivation == kDerivationMemoText) return files::kServiceText;
  constexpr int16_t kVatReturnReceiptFile = 198;
  if (table.dataFile == kVatReturnReceiptFile) return files::kVatReturnMemo;
  return -1;
}

// ---------------------------------------------------------------------------
// The dispatcher

bool IsKnownDerivation(uint16_t derivation) {
  return derivation <= kHighestRule && Rules().apply[derivation] != nullptr;
}

// The output is set to NULL before the rule runs, so an unknown rule, or a rule that writes
// nothing, leaves NULL.
void DeriveColumnValue(const CatalogColumn& column, DerivedRow& row, DeriveSource& source,
                       DerivedValue& out) {
  const uint16_t rule = column.derivation;
  if (!IsKnownDerivation(rule)) {
    out.SetNull();
    return;
  }
  // Text is cut to the buffer and always terminated; rules that write nothing leave NULL.
  out.SetNull();
  const RuleContext context{column, row, source};
  Rules().apply[rule](context, out);
}

// ---------------------------------------------------------------------------
// Record access

uint8_t RuleContext::Byte(size_t offset) const {
  // These readers return 0 past the end of the record, so a short record reads as zeros instead of
  // reading beyond the buffer.
  return offset < row.record.size() ? row.record[offset] : 0;
}

uint16_t RuleContext::U16(size_t offset) const {
  return offset + 2 <= row.record.size() ? develop::DecodeU16(row.record.data() + offset) : 0;
}

uint32_t RuleContext::U32(size_t offset) const {
  return offset + 4 <= row.record.size() ? develop::DecodeU32(row.record.data() + offset) : 0;
}

double RuleContext::Double(size_t offset) const {
  return offset + 8 <= row.record.size() ? develop::DecodeDouble(row.record.data() + offset) : 0;
}

// Clips to the record and stops at the first NUL within the width; an offset past the end gives an
// empty view. The view points into row.record, so it is valid only until that buffer changes.
std::string_view RuleContext::Text(size_t offset, size_t width) const {
  if (offset >= row.record.size()) return {};
  width = std::min(width, row.record.size() - offset);
  const auto* begin = reinterpret_cast<const char*>(row.record.data() + offset);
  const void* nul = std::memchr(begin, 0, width);
  return {begin,
          nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : width};
}

// ---------------------------------------------------------------------------
// Shared helpers

double Round2(double value) {
  return develop::Round(value, 2);
}

double Round4(double value) {
  return develop::Round(value, 4);
}

// Strips trailing spaces and NULs together, so padded fixed-width fields compare equal to their
// plain text.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

// Case folding covers ASCII letters only; bytes above 127 must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    const auto lx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
    const auto ly = (y >= 'A' && y <= 'Z') ? y + 32 : y;
    if (lx != ly) return false;
  }
  return true;
}

bool IsHistoryTable(const DerivedRow& row) {
  if (row.table == nullptr) return false;
  const uint16_t id = row.table->tableId;
  return id == table_ids::kAuditHistoryHeader || id == table_ids::kAuditHistorySplit ||
         id == table_ids::kAuditHistoryJournal;
}

// Reads the header whose number is stored at offset 175 of the split, from the history file for
// history tables. Within one record the lookup runs once, because headerRead is set. A number
// equal to the last header found reuses row.header without a read. A number of 0, a file length
// that is not positive, or a failed read gives nullptr and clears headerNumber.
const uint8_t* SplitHeader(const RuleContext& context) {
  DerivedRow& row = context.row;
  if (!row.headerRead) {
    row.headerRead = true;
    row.headerFound = false;
    constexpr size_t kHeaderNumberOffset = 175;
    const uint32_t number = context.U32(kHeaderNumberOffset);
    const int16_t file = IsHistoryTable(row) ? files::kHistoryHeader : files::kHeader;
    if (number != 0 && number == row.headerNumber) {
      row.headerFound = true;
    } else {
      row.headerNumber = 0;
      const int32_t length = context.source.RecordLength(file);
      if (number != 0 && length > 0) {
        row.header.assign(static_cast<size_t>(length), 0);
        row.headerFound = context.source.ReadRecord(file, number, row.header);
        if (row.headerFound) row.headerNumber = number;
      }
    }
  }
  return row.headerFound ? row.header.data() : nullptr;
}

// Tax codes run from 0 to kTaxCodes - 1. The entry for code c starts at kTaxTableOffset + c *
// kTaxEntrySize in the account record, and nullptr means the record is too short to hold it.
const uint8_t* TaxEntry(DeriveSource& source, int64_t code) {
  if (code < 0 || code >= kTaxCodes) return nullptr;
  const std::span<const uint8_t> account = source.AccountRecord();
  const size_t at = kTaxTableOffset + kTaxEntrySize * static_cast<size_t>(code);
  if (at + kTaxEntrySize > account.size()) return nullptr;
  return account.data() + at;
}

// The rate is the double at the start of the entry; a missing entry gives 0.
double TaxRate(DeriveSource& source, int64_t code) {
  const uint8_t* entry = TaxEntry(source, code);
  return entry != nullptr ? develop::DecodeDouble(entry) : 0.0;
}

// Department n is record n + 1, so department 0 is record 1. Numbers of 0xFFFF and above give an
// empty name. A record that is all 0xFF counts as no department. Without a NUL within its 61
// bytes, the name is cut to 60 characters, and trailing blanks are trimmed.
std::string DepartmentName(DeriveSource& source, int64_t number) {
  constexpr size_t kNameOffset = 4;
  constexpr size_t kNameWidth = 61;
  if (number < 0 || number >= 0xFFFF) return {};
  const int32_t length = source.RecordLength(files::kDepartment);
  if (length < static_cast<int32_t>(kNameOffset + kNameWidth)) return {};
  std::vector<uint8_t> record(static_cast<size_t>(length), 0);
  if (!source.ReadRecord(files::kDepartment, static_cast<uint32_t>(number) + 1, record)) return {};
  if (std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; })) return {};
  const auto* text = reinterpret_cast<const char*>(record.data() + kNameOffset);
  const void* nul = std::memchr(text, 0, kNameWidth);
  const size_t n =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : kNameWidth - 1;
  return std::string(TrimRight(std::string_view(text, n)));
}

std::string_view TransactionTypeText(int64_t type) {
  if (type >= 1 && type <= static_cast<int64_t>(std::size(kTransactionTypes))) {
    return kTransactionTypes[type - 1];
  }
  return "XX";
}

std::string_view StockTransactionTypeText(int64_t type) {
  if (type >= 0 && type < static_cast<int64_t>(std::size(kStockTransactionTypes))) {
    return kStockTransactionTypes[type];
  }
  return "XX";
}

}  // namespace vl40::catalog
