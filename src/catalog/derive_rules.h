// Private to the derivation rules: the context a rule reads, the rule tables of each
// family (one file per family: derive_audit.cpp, derive_documents.cpp, derive_stock.cpp,
// derive_company.cpp, derive_vat.cpp), the row preparation steps they own, and the small
// helpers they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog/derive.h"

namespace vl40::catalog {

// What one rule application reads. Record accessors read inside the current record only:
// a field that lies (partly) outside it reads as zero, or as empty text.
struct RuleContext {
  const CatalogColumn& column;
  DerivedRow& row;
  DeriveSource& source;

  std::span<const uint8_t> Record() const { return row.record; }
  uint8_t Byte(size_t offset) const;
  uint16_t U16(size_t offset) const;
  int16_t I16(size_t offset) const { return static_cast<int16_t>(U16(offset)); }
  uint32_t U32(size_t offset) const;
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  double Double(size_t offset) const;
  // Text of at most `width` bytes at `offset`, up to its first NUL.
  std::string_view Text(size_t offset, size_t width) const;
  // The column's own field: offset, and its width in the record (the column length for
  // text, the stored size of other types).
  size_t Offset() const { return column.offset; }
};

using RuleFunction = void (*)(const RuleContext& context, DerivedValue& out);
struct RuleEntry {
  uint16_t rule;
  RuleFunction apply;
};

// Transaction types of the audit trail: the type byte of a header or a split.
enum TransactionType : int {
  SI = 1,
  SC,
  SR,
  SA,
  SD,
  PI,
  PC,
  PP,
  PA,
  PD,
  BP,
  BR,
  CP,
  CR,
  JD,
  JC,
  VP,
  VR,
  CC,
  CD,
  CAI,
  CAO,
  CO,
  SP,
  PR
};

// The rule tables of the families.
std::span<const RuleEntry> AuditRules();
std::span<const RuleEntry> DocumentRules();
std::span<const RuleEntry> StockRules();
std::span<const RuleEntry> CompanyRules();
std::span<const RuleEntry> VatRules();

// Row preparation steps owned by the families (see PrepareDerivedRecord).
// Journal lines of a split by its type (1, 2 or 3).
uint32_t JournalLineCount(uint8_t transactionType);
// INVOICE: negates a credit note's stored amounts in place.
void PrepareInvoiceRecord(DerivedRow& row);
// INVOICE_ITEM, SOP_ITEM, POP_ITEM: message lines blanked, a credit note's item negated.
void PrepareItemRecord(DerivedRow& row);
// STOCK_COMP: rows of the walk (0 for a record without components) and the walk's steps.
uint32_t PrepareStockCompRecord(DerivedRow& row, DeriveSource& source);
bool NextStockCompRow(DerivedRow& row, DeriveSource& source);
// STOCK: the average cost of a product from its chain of stock movements, read with the
// movement table's layout; nullopt when that layout lacks the columns it needs.
std::optional<double> AverageCostPrice(DeriveSource& source, uint32_t firstMovement,
                                       const CatalogTable& movements);
// CHART_LIST and CAT_TITLE: whether a CATEGORY.DTA record is a deleted chart.
bool IsDeletedChart(std::span<const uint8_t> record);
// CATEGORY: whether the row has its code range.
bool CategoryHasRange(std::span<const uint8_t> record);
// AUDIT_VAT: the split's VAT lines (0 skips it), and the values of line row.rowCounter.
uint32_t PrepareVatSplit(DerivedRow& row, DeriveSource& source);
void PrepareVatLine(DerivedRow& row, DeriveSource& source);

// ---------------------------------------------------------------------------
// Shared helpers

// Rounding of money to `places` the way the company figures are rounded.
double Round2(double value);
double Round4(double value);
// Text with trailing blanks removed.
std::string_view TrimRight(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);
// The split's header record (HEADER.DTA, or HEADERHI.DTH for the history tables) read
// once per record; null when it cannot be read.
const uint8_t* SplitHeader(const RuleContext& context);
bool IsHistoryTable(const DerivedRow& row);
// The tax code table entry of code k (ACCOUNT.DTA record 1), null for a code outside 0-99
// or a record too short.
inline constexpr size_t kTaxTableOffset = 92;
inline constexpr size_t kTaxEntrySize = 107;
inline constexpr int kTaxCodes = 100;
const uint8_t* TaxEntry(DeriveSource& source, int64_t code);
double TaxRate(DeriveSource& source, int64_t code);
// The name of department `number` (DEPARTM.DTA record number + 1), empty when missing.
std::string DepartmentName(DeriveSource& source, int64_t number);

// Transaction type codes: 1 "SI" ... 25 "PR", anything else "XX".
std::string_view TransactionTypeText(int64_t type);
// Stock transaction types: 1 "AI" ... 10 "WO", anything else "XX".
std::string_view StockTransactionTypeText(int64_t type);

}  // namespace vl40::catalog
