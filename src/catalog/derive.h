// Decoded and derived columns: the rules that turn a stored record into the values the
// accounts program shows (texts of codes, signed and aged amounts, totals, journal lines,
// tax analysis, bills of materials...), and the row preparation that decides how many
// result rows a stored record gives.
//
// The engine drives it in this order for every table of a statement:
//   DerivedRow::Reset         at execution, with the table and the row kind
//   PrepareDerivedRecord      for every live record read: the record is prepared in place
//                             (credit notes negated, message lines blanked) and the count
//                             of rows it gives is returned (0 skips it)
//   DeriveColumnValue         for every derived column of the current row
//   NextDerivedRow            after each row: true when the record gives another
// SeekDerivedRow rebuilds a row from its record and sub-position (keyset cursors).
//
// Nothing here touches a file directly: what rules read beside the current record (the
// company settings, header records, lookups through indexes, memo files) comes through
// DeriveSource, which the engine implements over the statement's open files and tests
// implement over records held in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"

namespace vl40::catalog {

// Company file numbers the rules read.
namespace files {
inline constexpr int16_t kSetup = 0;
inline constexpr int16_t kInvoice = 1;
inline constexpr int16_t kInvoiceItem = 3;
inline constexpr int16_t kStock = 4;
inline constexpr int16_t kStockIndex = 5;
inline constexpr int16_t kStockTrans = 6;
inline constexpr int16_t kStockCat = 7;
inline constexpr int16_t kSales = 8;
inline constexpr int16_t kPurchase = 9;
inline constexpr int16_t kNominal = 10;
inline constexpr int16_t kBank = 11;
inline constexpr int16_t kHeader = 12;
inline constexpr int16_t kNominalIndex = 15;
inline constexpr int16_t kBankIndex = 16;
inline constexpr int16_t kCategory = 17;
inline constexpr int16_t kAccount = 18;
inline constexpr int16_t kDepartment = 19;
inline constexpr int16_t kCurrency = 20;
inline constexpr int16_t kSalesOrder = 25;
inline constexpr int16_t kSalesOrderItem = 27;
inline constexpr int16_t kPurchaseOrder = 28;
inline constexpr int16_t kPurchaseOrderItem = 30;
inline constexpr int16_t kAssetCat = 35;
inline constexpr int16_t kSplits = 36;
inline constexpr int16_t kUsage = 37;
inline constexpr int16_t kServiceText = 47;
inline constexpr int16_t kAccountStatus = 49;
inline constexpr int16_t kCourier = 50;
inline constexpr int16_t kProject = 83;
inline constexpr int16_t kProjectUniqueIndex = 85;
inline constexpr int16_t kCostCode = 92;
inline constexpr int16_t kCostCodeUniqueIndex = 94;
inline constexpr int16_t kSplitIndex = 108;
inline constexpr int16_t kHistoryHeader = 131;
inline constexpr int16_t kHistorySplits = 132;
inline constexpr int16_t kHistoryUsage = 134;
inline constexpr int16_t kCisSetup = 185;
inline constexpr int16_t kCisTrail = 188;
inline constexpr int16_t kCisTrailIndex = 189;
inline constexpr int16_t kVatReturnMemo = 200;
inline constexpr int16_t kChartFile = 249;
}  // namespace files

// How a table's records become rows, by table id.
enum class RowKind : uint8_t {
  kPlain,         // one row per record, nothing prepared
  kAuditHeader,   // AUDIT_HEADER, AUDIT_HISTORY_HEADER
  kAuditSplit,    // AUDIT_SPLIT, AUDIT_HISTORY_SPLIT
  kAuditJournal,  // AUDIT_JOURNAL, AUDIT_HISTORY_JOURNAL: 1-3 lines per split
  kAuditVat,      // AUDIT_VAT: the split's VAT lines
  kInvoice,       // INVOICE: credit notes negated
  kOrder,         // SALES_ORDER, PURCHASE_ORDER
  kItem,          // INVOICE_ITEM, SOP_ITEM, POP_ITEM
  kStock,         // STOCK
  kStockComp,     // STOCK_COMP: the bill-of-materials walk
  kChartList,     // CHART_LIST: deleted charts skipped
  kCatTitle,      // CAT_TITLE: 10 rows per chart
  kCategory,      // CATEGORY: rows without a code range skipped
  kTaxCode,       // TAX_CODE: 100 rows
  kPeriod,        // PERIOD: 14 rows
  kSkipDeleted,   // delivery addresses, prices, price lists, goods received notes
};
RowKind RowKindOfTable(uint16_t tableId);

// Table ids the rules tell apart.
namespace table_ids {
inline constexpr uint16_t kCompany = 1;
inline constexpr uint16_t kPeriod = 2;
inline constexpr uint16_t kSalesLedger = 11;
inline constexpr uint16_t kPurchaseLedger = 12;
inline constexpr uint16_t kAuditHeader = 21;
inline constexpr uint16_t kAuditSplit = 22;
inline constexpr uint16_t kAuditJournal = 23;
inline constexpr uint16_t kAuditVat = 24;
inline constexpr uint16_t kStock = 41;
inline constexpr uint16_t kStockComp = 44;
inline constexpr uint16_t kInvoice = 51;
inline constexpr uint16_t kSalesOrder = 52;
inline constexpr uint16_t kPurchaseOrder = 53;
inline constexpr uint16_t kInvoiceItem = 71;
inline constexpr uint16_t kSopItem = 72;
inline constexpr uint16_t kPopItem = 73;
inline constexpr uint16_t kChartList = 81;
inline constexpr uint16_t kCatTitle = 82;
inline constexpr uint16_t kCategory = 83;
inline constexpr uint16_t kTaxCode = 84;
inline constexpr uint16_t kAuditHistoryHeader = 134;
inline constexpr uint16_t kAuditHistorySplit = 135;
inline constexpr uint16_t kAuditHistoryJournal = 151;
}  // namespace table_ids

// The statement's report values (connection string keys AGEDDATE, BFCFDATE, PYMTDATE).
struct ReportDates {
  uint16_t aged = 0;     // aging reference date; 0: today
  uint16_t bfcf = 0;     // brought-forward / report start date
  uint16_t payment = 0;  // payment cut-off date; 0: none
};

// Control accounts named at the start of ACCOUNT.DTA record 1 (32-bit NOMINAL.DTA record
// numbers, in this order).
enum class ControlAccount : uint8_t {
  kDebtors = 0,
  kCreditors = 1,
  kDefaultBank = 2,
  kSalesTax = 3,
  kPurchaseTax = 4,
  kSalesDiscount = 5,
  kPurchaseDiscount = 6,
  kDefaultSales = 7,
  kRetainedEarnings = 8,
  kCreditCharges = 9,
  kBadDebts = 10,
  kAccruals = 11,
  kPrepayments = 12,
  kMispostings = 13,
  kSuspense = 14,
};
inline constexpr int kControlAccounts = 15;
inline constexpr size_t ControlAccountOffset(ControlAccount account) {
  return 4 * static_cast<size_t>(account);
}

// What the rules read beside the current record.
class DeriveSource {
 public:
  virtual ~DeriveSource() = default;

  // SETUP.DTA record 1 and ACCOUNT.DTA record 1 as read for this execution (empty when
  // they could not be read; rules then use their stated defaults).
  virtual std::span<const uint8_t> SetupRecord() = 0;
  virtual std::span<const uint8_t> AccountRecord() = 0;
  virtual ReportDates Dates() = 0;
  // Today's date number (the aging reference when AGEDDATE is 0).
  virtual uint16_t Today() = 0;
  // The connection's ledger texts: 0 InvText, 1 CrdText, 2 DiscText, 3 PayText.
  virtual std::string_view LedgerText(int which) = 0;
  // The account code of a control account (first 9 characters of its NOMINAL.DTA record,
  // trailing blanks removed); empty when the record cannot be read.
  virtual std::string_view ControlAccountCode(ControlAccount account) = 0;
  // The VAT calculation mode (0-3) set up for this execution.
  virtual int VatMode() = 0;
  // An integer of the accounts program's settings file (VORN.INI).
  virtual int ProgramSetting(std::string_view section, std::string_view key, int fallback) = 0;

  // Record `record` (1-based) of company file `file` into `out` (at most the file's record
  // length). False when the file or the record cannot be read.
  virtual bool ReadRecord(int16_t file, uint32_t record, std::span<uint8_t> out) = 0;
  virtual uint32_t RecordCount(int16_t file) = 0;
  virtual int32_t RecordLength(int16_t file) = 0;
  // The data record number of the entry of index file `index` whose key is the text
  // (padded to the index's key form) or the number; 0 when there is none.
  virtual uint32_t FindText(int16_t index, std::string_view text) = 0;
  virtual uint32_t FindNumber(int16_t index, uint32_t value) = 0;
  // Bytes at a byte position of a file (memo files); the count read.
  virtual size_t ReadBytes(int16_t file, uint64_t position, std::span<uint8_t> out) = 0;
};

// ---------------------------------------------------------------------------
// Blocks a record's rows share

// Aged balances of one currency (base or foreign).
struct AgedAmounts {
  double balance = 0;
  double future = 0;
  double current = 0;
  double period1 = 0;
  double period2 = 0;
  double period3 = 0;
  double older = 0;
  double cumCurrent = 0;
  double cum30 = 0;
  double cum60 = 0;
  double cum90 = 0;
};
struct AgingBlock {
  AgedAmounts base;
  AgedAmounts foreign;
};

// The five tax-rate slots of an invoice or order.
struct TaxAnalysis {
  std::array<double, 5> rate{};
  std::array<double, 5> net{};
  std::array<double, 5> tax{};
  int used = 0;
};

// The VAT values of a split and of its current line.
struct VatBlock {
  int boxIndex = 0;
  double amount = 0;
  std::array<double, 4> groupAmounts{};  // invoice, credit, bank, journal
  int group = 0;
  bool negate = false;
  int inclusion = 0;
  double net = 0;
  double tax = 0;
  bool mark = false;
  std::string name;
  uint32_t lines = 0;
};

// A saved position of the bill-of-materials walk.
struct BomState {
  uint32_t recordNumber = 0;
  uint32_t rowCounter = 0;
  uint32_t rowCount = 0;
  double multiplier = 1.0;
};

// ---------------------------------------------------------------------------
// The row state of one table of a statement

struct DerivedRow {
  const CatalogTable* table = nullptr;
  RowKind kind = RowKind::kPlain;
  // The current record, as prepared: the table's record buffer (at least as long as the
  // catalog record and the data file's records).
  std::span<uint8_t> record;
  uint32_t recordNumber = 0;
  // The row within the record (journal line, period, tax code, component entry...).
  uint32_t rowCounter = 0;
  uint32_t rowCount = 1;
  // The row's place among the rows of its stored record: what a keyset keeps.
  uint32_t subPosition = 0;

  // CATEGORY: the chart whose file the record was read from.
  uint32_t chart = 0;
  // INVOICE_ITEM: whether the invoice header read before it in the statement is a credit
  // note (its items are negated); set by the engine for every item record.
  bool creditNoteHeader = false;

  // Lazily computed per record (cleared by PrepareDerivedRecord).
  std::vector<uint8_t> header;  // a split's header record
  bool headerRead = false;
  bool headerFound = false;
  // The number of the header `header` holds: the splits of one transaction follow each
  // other, so the next split's header is usually the one already read.
  uint32_t headerNumber = 0;
  AgingBlock aging;
  bool agingDone = false;
  TaxAnalysis taxAnalysis;
  bool taxAnalysisDone = false;
  VatBlock vat;

  // STOCK_COMP: level-0 record, the level, the multiplier and the saved states.
  std::vector<uint8_t> topRecord;
  uint32_t topRecordNumber = 0;
  uint32_t level = 0;
  double multiplier = 1.0;
  std::vector<BomState> stack;
  std::string assemblyCode;

  // Sets the state up for a table at the start of an execution.
  void Reset(const CatalogTable* owner, std::span<uint8_t> buffer);
};

// Prepares a live record just read into row.record; returns the rows it gives (0 skips
// it). The row counter starts at 0.
uint32_t PrepareDerivedRecord(DerivedRow& row, DeriveSource& source);
// Moves to the next row of the current record; false when the record is finished.
bool NextDerivedRow(DerivedRow& row, DeriveSource& source);
// Rebuilds row `subPosition` of the record in row.record (read again by the caller):
// PrepareDerivedRecord, then forward to that row. False when the record no longer gives
// it.
bool SeekDerivedRow(DerivedRow& row, DeriveSource& source, uint32_t subPosition);

// ---------------------------------------------------------------------------
// Values

// Where a derived value goes: a buffer of the column's stored form (text: NUL-terminated
// within the column length; DOUBLE 8 bytes; INTEGER 4; SMALLINT 2; TINYINT 1; DATE a
// 16-bit day number; TIMESTAMP a double of days since 1899-12-30; LONGVARCHAR memo
// columns: the 32-bit memo position).
class DerivedValue {
 public:
  DerivedValue(int16_t sqlType, std::span<uint8_t> bytes) : type_(sqlType), bytes_(bytes) {}

  void SetText(std::string_view text);
  // Numbers are stored in the column's type (integers wrapped to its width, doubles
  // truncated toward zero for integer types; a text column gets "%d" or "%.2f").
  void SetNumber(double value);
  void SetInteger(int64_t value);
  void SetDate(uint16_t dayNumber);
  void SetNull();

  bool IsNull() const { return null_; }
  int16_t SqlType() const { return type_; }
  std::span<uint8_t> Bytes() const { return bytes_; }

 private:
  int16_t type_;
  std::span<uint8_t> bytes_;
  bool null_ = false;
};

// The VAT calculation mode (0-3) from the company's VAT scheme byte (setup offset 3512),
// the VATCashCalculation setting and whether the user's locale is English (Ireland).
int VatCalculationMode(std::span<const uint8_t> setup, int vatCashCalculation, bool englishIreland);

// Computes derived column `column` of the current row of `row`. A rule that does not apply
// to the row leaves the value NULL.
void DeriveColumnValue(const CatalogColumn& column, DerivedRow& row, DeriveSource& source,
                       DerivedValue& out);
// Whether the dispatcher knows the rule.
bool IsKnownDerivation(uint16_t derivation);

// The file that holds the texts of a memo column (SQL_LONGVARCHAR): SRVTEXT.DTA for the
// item tables' TEXT, VATRTNMEMO.DTA for VAT_RETURN_RECEIPT; -1 for another column.
int16_t MemoFileOf(const CatalogTable& table, const CatalogColumn& column);

// The memo text of a memo value (a 32-bit position with the reverse-charge mark in its top
// bit for the item tables): "* " when marked, then the text stored at the position in
// `memoFile`, at most 32767 characters and never past what the file holds.
std::string MemoText(DeriveSource& source, int16_t memoFile, uint32_t value, bool itemMemo);

}  // namespace vl40::catalog
