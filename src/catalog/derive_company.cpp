// The company record, periods, tax codes, charts of accounts, departments, addresses,
// control accounts and the decoders of codes into texts.
//
// Rules that show a company setting read the setup record as read for the execution
// (DeriveSource::SetupRecord) at the setting's fixed offset; rules that start from a
// field of the row read the row's own record at the column's offset. Lookups in other
// files read into a buffer of their own, so a record that is missing or deleted gives
// NULL rather than what an earlier row left behind.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/derive_rules.h"
#include "develop/bytes.h"
#include "develop/dates.h"

namespace vl40::catalog {

namespace {

// ---------------------------------------------------------------------------
// Fixed places

// SETUP.DTA record 1.
constexpr size_t kEndOfReportOffset = 1052;    // 16-bit
constexpr size_t kStartMonthOffset = 3505;     // 8-bit, 0 = January
constexpr size_t kFinancialYearOffset = 3506;  // 16-bit, below 1900: counted from 1900
constexpr size_t kLayoutFlagOffset = 6542;     // 8-bit: show the company on layouts

// Address blocks: five lines of 61 bytes, one after the other.
constexpr size_t kAddressLineWidth = 61;
constexpr int kAddressLines = 5;

// ACCSTAT.DTA: the status text starts the record.
constexpr size_t kStatusTextOffset = 0;
constexpr size_t kStatusTextWidth = 75;

// Charts of accounts. A CATEGORY.DTA record is the chart's name followed by its ten
// category titles in slots of 80 bytes (61 + 10 x 80 + the 17 bytes of stamps = 878).
constexpr std::string_view kDeletedChartName = "@@DELETED-CHART@@";
constexpr size_t kChartNameWidth = 61;
constexpr size_t kCategoryTitleSlot = 80;
// A chart's file keeps 80 lines per category, category 1 first.
constexpr uint32_t kLinesPerCategory = 80;
constexpr uint32_t kCategories = 10;
constexpr size_t kCategoryLowOffset = 61;
constexpr size_t kCategoryHighOffset = 70;
constexpr size_t kCategoryCodeWidth = 9;

// Tax code table entry (kTaxTableOffset + kTaxEntrySize * code).
constexpr size_t kTaxRate = 0;
constexpr size_t kTaxIncluded = 8;
constexpr size_t kTaxEcSales = 9;
constexpr size_t kTaxEcPurchase = 10;
constexpr size_t kTaxRelatedCode = 11;
constexpr size_t kTaxDescription = 12;
constexpr size_t kTaxDescriptionWidth = 61;
constexpr size_t kTaxReverseCharge = 73;
constexpr uint16_t kNoTaxCode = 0xFFFF;

// PROJECT_ONLY_TRAN: the project transaction type.
constexpr size_t kProjectTranTypeOffset = 4;

// CIS employer reference: the tax office number, then the reference 4 bytes on.
constexpr size_t kTaxOfficeWidth = 4;
constexpr size_t kEmployerReferenceMax = 11;

// ---------------------------------------------------------------------------
// Enumeration texts

constexpr std::string_view kMonthNames[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
constexpr std::string_view kDepreciationMethods[] = {"", "Straight", "Reducing", "Write Off"};
constexpr std::string_view kCreditPositions[] = {"Good", "Reminder", "Warning", "Legal"};
constexpr std::string_view kCisCompanyTypes[] = {"Sole Trader", "Partnership", "Company", "Trust"};
constexpr std::string_view kCisVerificationStatuses[] = {"To Be Determined", "Verified",
                                                         "Not Required"};
constexpr std::string_view kCisPaymentFrequencies[] = {"Monthly", "Weekly"};
constexpr std::string_view kCisCardTypes[] = {
    "CIS 4 (Permanent) registration card", "CIS 4 (Temporary) registration card",
    "CIS 5 tax certificate", "CIS 5 (Partner) tax certificate", "CIS 6 tax certificate"};
constexpr std::string_view kCisSchemeTypes[] = {"CIS 4", "CIS 5", "CIS 6", "Exempt"};
constexpr std::string_view kCisTaxTreatments[] = {"Gross", "Standard Rate", "Higher Rate"};
constexpr std::string_view kAccountKinds[] = {"Customer", "Supplier", "Bank"};
constexpr std::string_view kAddressTypes[] = {"Delivery", "Contact", "Registered Address"};
// Price list kinds: customer price list, supplier price list, customer special price.
constexpr std::string_view kPriceKinds[] = {"P", "U", "S"};
constexpr std::string_view kUnknown = "Unknown";

std::string_view Decode(std::span<const std::string_view> texts, int64_t code,
                        std::string_view fallback = {}) {
  if (code >= 0 && code < static_cast<int64_t>(texts.size())) {
    return texts[static_cast<size_t>(code)];
  }
  return fallback;
}

// ---------------------------------------------------------------------------
// Reading

bool IsTextColumn(const CatalogColumn& column) {
  return column.sqlType == kSqlVarchar || column.sqlType == kSqlChar;
}

bool IsIntegerType(int16_t type) {
  return type == kSqlTinyint || type == kSqlSmallint || type == kSqlInteger;
}

// Text out. An empty view may carry no pointer at all (a lookup that found nothing), and
// the copy into the value must never be handed a null source.
void SetTextValue(DerivedValue& out, std::string_view text) {
  out.SetText(text.empty() ? std::string_view("") : text);
}

// A yes/no value: "Y" or "N" in a text column, 1 or 0 in a number column.
void SetFlag(DerivedValue& out, bool on) {
  if (out.SqlType() == kSqlVarchar || out.SqlType() == kSqlChar) {
    out.SetText(on ? "Y" : "N");
  } else {
    out.SetInteger(on ? 1 : 0);
  }
}

// The text of a field in a byte span: up to its first NUL within `width` (and within the
// span), trailing blanks removed.
std::string_view FieldIn(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  if (offset >= bytes.size()) return {};
  width = std::min(width, bytes.size() - offset);
  const auto* begin = reinterpret_cast<const char*>(bytes.data() + offset);
  const void* nul = std::memchr(begin, 0, width);
  const size_t n =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : width;
  return TrimRight(std::string_view(begin, n));
}

// The row's table's stored column of this name, or null.
const CatalogColumn* StoredField(const RuleContext& c, std::string_view name) {
  if (c.row.table == nullptr) return nullptr;
  for (const CatalogColumn& column : c.row.table->columns) {
    if (BelongsTo(column, *c.row.table) && column.derivation == 0 && column.name == name) {
      return &column;
    }
  }
  return nullptr;
}

// Width of the stored field a rule starts from: the catalog's width for the rule, else the
// width of the table's own stored integer column at the same offset (the code column a
// decoded text stands beside), else `fallback`.
size_t SourceWidth(const RuleContext& c, size_t fallback) {
  if (const uint16_t width = DerivedSourceWidth(c.column.derivation); width != 0) return width;
  if (c.row.table != nullptr) {
    for (const CatalogColumn& column : c.row.table->columns) {
      if (BelongsTo(column, *c.row.table) && column.derivation == 0 &&
          column.offset == c.column.offset && IsIntegerType(column.sqlType)) {
        return StoredWidth(column);
      }
    }
  }
  return fallback;
}

// An integer field of 1, 2 or 4 bytes (1 byte unsigned, the wider ones signed).
int64_t IntegerAt(const RuleContext& c, size_t offset, size_t width) {
  switch (width) {
    case 1:
      return c.Byte(offset);
    case 2:
      return c.I16(offset);
    default:
      return c.I32(offset);
  }
}

// The code a decoder reads at the column's offset. A byte is the default where nothing
// says how wide the code is: the codes are small, and one byte of a wider little-endian
// code holds the same value, while two bytes of a one-byte code would take in its
// neighbour.
int64_t CodeAt(const RuleContext& c, size_t fallback = 1) {
  return IntegerAt(c, c.Offset(), SourceWidth(c, fallback));
}

// Record `number` of `file` into `out`; false when it cannot be read or is deleted (all
// 0xFF bytes).
bool ReadLookupRecord(DeriveSource& source, int16_t file, uint32_t number,
                      std::vector<uint8_t>& out) {
  const int32_t length = source.RecordLength(file);
  if (number == 0 || length <= 0) return false;
  out.assign(static_cast<size_t>(length), 0);
  if (!source.ReadRecord(file, number, out)) return false;
  return !std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xFF; });
}

uint8_t SetupByte(DeriveSource& source, size_t offset) {
  const std::span<const uint8_t> setup = source.SetupRecord();
  return offset < setup.size() ? setup[offset] : uint8_t{0};
}

uint16_t SetupU16(DeriveSource& source, size_t offset) {
  const std::span<const uint8_t> setup = source.SetupRecord();
  return offset + 2 <= setup.size() ? develop::DecodeU16(setup.data() + offset) : uint16_t{0};
}

int FullYear(uint16_t stored) {
  return stored < 1900 ? stored + 1900 : stored;
}

// ---------------------------------------------------------------------------
// Record numbers and rows

void RecordNumber(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(c.row.recordNumber);
}

void RecordNumber16(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(static_cast<uint16_t>(c.row.recordNumber));
}

void RecordNumberLessOne(const RuleContext& c, DerivedValue& out) {
  if (c.row.recordNumber == 0) return;
  out.SetInteger(static_cast<uint16_t>(c.row.recordNumber - 1));
}

void RowCounterPlusOne(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(static_cast<int64_t>(c.row.rowCounter) + 1);
}

// ---------------------------------------------------------------------------
// Charts of accounts

// Where CHART_LIST keeps the chart's name: its catalog entry once the list is laid out,
// the start of the record until then.
struct FieldPlace {
  size_t offset;
  size_t width;
};

FieldPlace ChartNamePlace() {
  static const FieldPlace place = [] {
    const CatalogTable* table = FindTable(BaseTables(), "CHART_LIST", '_');
    if (table != nullptr && table->columnState == ColumnListState::kLaidOut) {
      const CatalogColumn* name = FindColumn(*table, "NAME", '_');
      if (name != nullptr && name->derivation == 0 && IsTextColumn(*name) && name->length > 0) {
        return FieldPlace{name->offset, static_cast<size_t>(name->length)};
      }
    }
    return FieldPlace{0, kChartNameWidth};
  }();
  return place;
}

std::string_view CategoryCode(std::span<const uint8_t> record, size_t offset) {
  return FieldIn(record, offset, kCategoryCodeWidth);
}

void ChartNumber(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(c.row.chart);
}

uint32_t CategoryOfLine(uint32_t recordNumber) {
  return (recordNumber - 1) / kLinesPerCategory + 1;
}

void CategoryNumber(const RuleContext& c, DerivedValue& out) {
  if (c.row.recordNumber == 0) return;
  out.SetInteger(CategoryOfLine(c.row.recordNumber));
}

void CategoryTitle(const RuleContext& c, DerivedValue& out) {
  if (c.row.rowCounter >= kCategories || c.column.length <= 0) return;
  const size_t width = std::min(static_cast<size_t>(c.column.length), kCategoryTitleSlot);
  SetTextValue(out, FieldIn(c.Record(), c.Offset() + kCategoryTitleSlot * c.row.rowCounter, width));
}

// A line that may be shown as an asset or as a liability: its code range is also a line
// of another category of the same chart (a bank account or the VAT liability is listed
// under both current assets and current liabilities, and its balance decides where it
// shows). The other lines are read from the chart's file, the table's own data file.
void AssetOrLiability(const RuleContext& c, DerivedValue& out) {
  const uint32_t self = c.row.recordNumber;
  if (self == 0) return;
  const std::string_view low = CategoryCode(c.Record(), kCategoryLowOffset);
  const std::string_view high = CategoryCode(c.Record(), kCategoryHighOffset);
  if (low.empty() || high.empty()) {
    SetFlag(out, false);
    return;
  }
  const int16_t file = files::kChartFile;
  const uint32_t lines = std::min(c.source.RecordCount(file), kLinesPerCategory * kCategories);
  const uint32_t category = CategoryOfLine(self);
  std::vector<uint8_t> line;
  bool linked = false;
  for (uint32_t n = 1; n <= lines && !linked; ++n) {
    if (CategoryOfLine(n) == category) continue;
    if (!ReadLookupRecord(c.source, file, n, line)) continue;
    linked = EqualNoCase(CategoryCode(line, kCategoryLowOffset), low) &&
             EqualNoCase(CategoryCode(line, kCategoryHighOffset), high);
  }
  SetFlag(out, linked);
}

// ---------------------------------------------------------------------------
// Account status, flags, departments

void StatusText(const RuleContext& c, DerivedValue& out) {
  const int16_t status = c.I16(c.Offset());
  if (status < 0) return;
  std::vector<uint8_t> record;
  if (!ReadLookupRecord(c.source, files::kAccountStatus, static_cast<uint32_t>(status) + 1,
                        record)) {
    return;
  }
  SetTextValue(out, FieldIn(record, kStatusTextOffset, kStatusTextWidth));
}

void YesNo(const RuleContext& c, DerivedValue& out) {
  out.SetText(c.Byte(c.Offset()) != 0 ? "Y" : "N");
}

void YesBlank(const RuleContext& c, DerivedValue& out) {
  out.SetText(c.Byte(c.Offset()) != 0 ? "Y" : " ");
}

void ZeroIsOne(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(c.Byte(c.Offset()) == 0 ? 1 : 0);
}

// The name of the department; a number that names no department (past the file, deleted,
// or -1 for none) is NULL, while a department without a name shows an empty text.
void DepartmentNameRule(const RuleContext& c, DerivedValue& out) {
  const uint16_t number = c.U16(c.Offset());
  if (number == 0xFFFF) return;
  const std::string name = DepartmentName(c.source, number);
  std::vector<uint8_t> record;
  if (name.empty() &&
      !ReadLookupRecord(c.source, files::kDepartment, uint32_t{number} + 1, record)) {
    return;
  }
  SetTextValue(out, name);
}

// ---------------------------------------------------------------------------
// Tax codes

// The entry of the TAX_CODE row's code in the row's record (ACCOUNT.DTA record 1); the
// accessors keep every read inside the record.
size_t TaxRowEntry(const RuleContext& c) {
  return kTaxTableOffset + kTaxEntrySize * c.row.rowCounter;
}

bool IsTaxRow(const RuleContext& c) {
  return c.row.rowCounter < static_cast<uint32_t>(kTaxCodes);
}

void TaxCodeText(const RuleContext& c, DerivedValue& out) {
  if (!IsTaxRow(c)) return;
  SetTextValue(out, "T" + std::to_string(c.row.rowCounter));
}

void TaxCodeNumber(const RuleContext& c, DerivedValue& out) {
  if (IsTaxRow(c)) out.SetInteger(c.row.rowCounter);
}

void TaxCodeRate(const RuleContext& c, DerivedValue& out) {
  if (IsTaxRow(c)) out.SetNumber(c.Double(TaxRowEntry(c) + kTaxRate));
}

template <size_t kFlag>
void TaxCodeFlag(const RuleContext& c, DerivedValue& out) {
  if (IsTaxRow(c)) SetFlag(out, c.Byte(TaxRowEntry(c) + kFlag) != 0);
}

// The EC flags are levels, not yes or no: 0 none, 1 goods, 2 services. A number column
// shows the level; a text column Y or N.
template <size_t kFlag>
void TaxCodeLevel(const RuleContext& c, DerivedValue& out) {
  if (!IsTaxRow(c)) return;
  const uint8_t level = c.Byte(TaxRowEntry(c) + kFlag);
  if (out.SqlType() == kSqlVarchar || out.SqlType() == kSqlChar) {
    SetFlag(out, level != 0);
  } else {
    out.SetInteger(level);
  }
}

int RelatedCode(const RuleContext& c) {
  return static_cast<int8_t>(c.Byte(TaxRowEntry(c) + kTaxRelatedCode));
}

void TaxRelatedCode(const RuleContext& c, DerivedValue& out) {
  if (IsTaxRow(c)) out.SetInteger(RelatedCode(c));
}

void TaxRelatedRate(const RuleContext& c, DerivedValue& out) {
  if (!IsTaxRow(c)) return;
  const int related = RelatedCode(c);
  if (related < 0 || related >= kTaxCodes) return;
  out.SetNumber(c.Double(kTaxTableOffset + kTaxEntrySize * static_cast<size_t>(related)));
}

void TaxDescription(const RuleContext& c, DerivedValue& out) {
  if (!IsTaxRow(c)) return;
  SetTextValue(out, FieldIn(c.Record(), TaxRowEntry(c) + kTaxDescription, kTaxDescriptionWidth));
}

void TaxReverseCharge(const RuleContext& c, DerivedValue& out) {
  if (IsTaxRow(c)) SetFlag(out, c.U32(TaxRowEntry(c) + kTaxReverseCharge) != 0);
}

void StoredTaxCode(const RuleContext& c, DerivedValue& out) {
  const uint16_t code = c.U16(c.Offset());
  SetTextValue(out, code == kNoTaxCode ? std::string() : "T" + std::to_string(code));
}

// ---------------------------------------------------------------------------
// Addresses

// Line `n` (0-based) of the compact form of the five address lines from `first`: the n-th
// line that is not empty once trimmed.
std::string_view CompactLine(const RuleContext& c, size_t first, int n) {
  int seen = 0;
  for (int line = 0; line < kAddressLines; ++line) {
    const std::string_view text = FieldIn(
        c.Record(), first + kAddressLineWidth * static_cast<size_t>(line), kAddressLineWidth);
    if (text.empty()) continue;
    if (seen++ == n) return text;
  }
  return {};
}

// A compact line column sits at the offset of the stored line of the same number, so the
// block starts `line` lines before it.
void CompactAddressLine(const RuleContext& c, DerivedValue& out, int line) {
  const size_t back = kAddressLineWidth * static_cast<size_t>(line);
  if (c.Offset() < back) return;
  SetTextValue(out, CompactLine(c, c.Offset() - back, line));
}

template <int kLine>
void CompactAddress(const RuleContext& c, DerivedValue& out) {
  CompactAddressLine(c, out, kLine);
}

// The column's own text field, trailing blanks removed.
void StoredText(const RuleContext& c, DerivedValue& out) {
  if (c.column.length <= 0) return;
  SetTextValue(out, FieldIn(c.Record(), c.Offset(), static_cast<size_t>(c.column.length)));
}

bool LayoutShowsCompany(const RuleContext& c) {
  return SetupByte(c.source, kLayoutFlagOffset) != 0;
}

void LayoutName(const RuleContext& c, DerivedValue& out) {
  if (!LayoutShowsCompany(c)) {
    out.SetText("");
    return;
  }
  StoredText(c, out);
}

template <int kLine>
void LayoutAddress(const RuleContext& c, DerivedValue& out) {
  if (!LayoutShowsCompany(c)) {
    out.SetText("");
    return;
  }
  CompactAddressLine(c, out, kLine);
}

// ---------------------------------------------------------------------------
// Periods and company settings

void PeriodNumber(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(static_cast<uint16_t>(c.row.rowCounter));
}

void PeriodDescription(const RuleContext& c, DerivedValue& out) {
  const uint32_t period = c.row.rowCounter;
  if (period == 0) {
    out.SetText("Brought forward");
    return;
  }
  if (period > 12) {
    out.SetText("Complete (all transactions)");
    return;
  }
  int month = static_cast<int>(period) + SetupByte(c.source, kStartMonthOffset);
  int year = FullYear(SetupU16(c.source, kFinancialYearOffset));
  if (month > 12) {
    const int years = (month - 13) / 12 + 1;
    month -= 12 * years;
    year += years;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Month %u, %s %d", static_cast<unsigned>(period),
                std::string(kMonthNames[month - 1]).c_str(), year);
  SetTextValue(out, text);
}

void EndOfReport(const RuleContext& c, DerivedValue& out) {
  SetTextValue(out, SetupU16(c.source, kEndOfReportOffset) != 0 ? "End of Report" : "");
}

template <int kWhich>
void LedgerTextRule(const RuleContext& c, DerivedValue& out) {
  SetTextValue(out, c.source.LedgerText(kWhich));
}

void StartMonth(const RuleContext& c, DerivedValue& out) {
  const uint8_t month = c.Byte(c.Offset());
  out.SetInteger(month < 12 ? month + 1 : 0);
}

void FinancialYear(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(FullYear(c.U16(c.Offset())));
}

// ---------------------------------------------------------------------------
// Fixed assets

void DepreciationMethod(const RuleContext& c, DerivedValue& out) {
  SetTextValue(out, Decode(kDepreciationMethods, CodeAt(c)));
}

// The depreciation the next month end posts, from the asset's method, its yearly rate (a
// percentage), its cost and its net book value: straight line takes a twelfth of the rate
// of the cost, reducing balance a twelfth of the rate of the net book value, write off the
// whole net book value; never more than the net book value, never below 0.
void NextDepreciation(const RuleContext& c, DerivedValue& out) {
  const CatalogColumn* method = StoredField(c, "DEP_METHOD_CODE");
  const CatalogColumn* rate = StoredField(c, "DEP_RATE");
  const CatalogColumn* cost = StoredField(c, "COST_PRICE");
  const CatalogColumn* netBook = StoredField(c, "NET_BOOK");
  if (method == nullptr || rate == nullptr || cost == nullptr || netBook == nullptr) return;
  const double nbv = c.Double(netBook->offset);
  const double percent = c.Double(rate->offset);
  if (!std::isfinite(nbv) || !std::isfinite(percent)) return;
  double amount = 0;
  switch (IntegerAt(c, method->offset, StoredWidth(*method))) {
    case 1:
      amount = Round2(c.Double(cost->offset) * percent / 100.0 / 12.0);
      break;
    case 2:
      amount = Round2(nbv * percent / 100.0 / 12.0);
      break;
    case 3:
      amount = nbv;
      break;
    default:
      break;
  }
  if (!std::isfinite(amount)) return;
  amount = std::clamp(amount, 0.0, std::max(nbv, 0.0));
  out.SetNumber(amount);
}

// ---------------------------------------------------------------------------
// Currencies

void CurrencyNumber(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(c.Byte(c.Offset()) + 1);
}

void EmuMember(const RuleContext& c, DerivedValue& out) {
  SetFlag(out, c.Byte(c.Offset()) != 0);
}

// The base currency is currency 1, the first record (a currency field holding 0 names
// it, see CurrencyNumber).
void BaseCurrency(const RuleContext& c, DerivedValue& out) {
  SetFlag(out, c.row.recordNumber == 1);
}

// ---------------------------------------------------------------------------
// References, prices, control accounts

// A stored kind code 0-2, or the kind letter itself.
void PriceKind(const RuleContext& c, DerivedValue& out) {
  const int64_t code = CodeAt(c);
  for (const std::string_view letter : kPriceKinds) {
    if (code == letter[0] || code == letter[0] + ('a' - 'A')) {
      SetTextValue(out, letter);
      return;
    }
  }
  SetTextValue(out, Decode(kPriceKinds, code));
}

template <ControlAccount kAccount>
void ControlAccountRule(const RuleContext& c, DerivedValue& out) {
  SetTextValue(out, c.source.ControlAccountCode(kAccount));
}

// ---------------------------------------------------------------------------
// Decoders and other stored fields

void CreditPosition(const RuleContext& c, DerivedValue& out) {
  SetTextValue(out, Decode(kCreditPositions, CodeAt(c, 2)));
}

// Project transaction types that take from the project (credit-side types).
bool NegatesProjectAmount(uint8_t type) {
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
    case 13:
    case 16:
    case 17:
    case 20:
      return true;
    default:
      return false;
  }
}

void ProjectAmount(const RuleContext& c, DerivedValue& out) {
  const double value = c.Double(c.Offset());
  out.SetNumber(NegatesProjectAmount(c.Byte(kProjectTranTypeOffset)) ? -value : value);
}

// The width of the text a numeric twin reads: the table's stored text column at the same
// offset, else up to the record's end.
size_t TextWidthAt(const RuleContext& c) {
  if (c.row.table != nullptr) {
    for (const CatalogColumn& column : c.row.table->columns) {
      if (BelongsTo(column, *c.row.table) && column.derivation == 0 &&
          column.offset == c.column.offset && IsTextColumn(column) && column.length > 0) {
        return static_cast<size_t>(column.length);
      }
    }
  }
  return c.Record().size();
}

// Leading blanks, an optional sign, then digits up to the first other character; 0 when
// there is no digit. A number past the 32-bit range stops at its limit.
void TextAsNumber(const RuleContext& c, DerivedValue& out) {
  const std::string_view text = c.Text(c.Offset(), TextWidthAt(c));
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) value = -value;
  value = std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max());
  out.SetInteger(value);
}

template <const std::string_view* kTexts, size_t kCount>
void CisDecoder(const RuleContext& c, DerivedValue& out) {
  SetTextValue(out, Decode(std::span<const std::string_view>(kTexts, kCount), CodeAt(c), kUnknown));
}

// The tax office number, "/", then the office's reference for the employer.
void EmployerReference(const RuleContext& c, DerivedValue& out) {
  std::string text(c.Text(c.Offset(), kTaxOfficeWidth));
  text += '/';
  text += c.Text(c.Offset() + kTaxOfficeWidth, kEmployerReferenceMax);
  SetTextValue(out, text);
}

void AccountKind(const RuleContext& c, DerivedValue& out) {
  SetTextValue(out, Decode(kAccountKinds, CodeAt(c, 2)));
}

void WithoutBraces(const RuleContext& c, DerivedValue& out) {
  if (c.column.length <= 0) return;
  std::string text(c.Text(c.Offset(), static_cast<size_t>(c.column.length)));
  std::erase_if(text, [](char ch) { return ch == '{' || ch == '}'; });
  SetTextValue(out, text);
}

void BankAccountType(const RuleContext& c, DerivedValue& out) {
  switch (CodeAt(c, 2)) {
    case 1:
      out.SetText("Cheque Account");
      break;
    case 2:
      out.SetText("Cash Account");
      break;
    case 4:
      out.SetText("Credit Card Account");
      break;
    default:
      SetTextValue(out, kUnknown);
      break;
  }
}

void OtherTransactionType(const RuleContext& c, DerivedValue& out) {
  SetTextValue(out, TransactionTypeText(c.Byte(c.Offset())));
}

void AddressType(const RuleContext& c, DerivedValue& out) {
  SetTextValue(out, Decode(kAddressTypes, CodeAt(c), kUnknown));
}

// The 32-bit identifier of the address the row names; -1 names none.
void AddressId(const RuleContext& c, DerivedValue& out) {
  const int32_t id = c.I32(c.Offset());
  if (id >= 0) out.SetInteger(id);
}

// A time of day stored as a fraction of a day: a TIME column gets the seconds since
// midnight, a text column "hh:mm:ss", a number column the fraction itself. A value outside
// a day is NULL.
void TimeOfDay(const RuleContext& c, DerivedValue& out) {
  const double day = c.Double(c.Offset());
  if (!(day >= 0.0 && day <= 1.0)) return;
  develop::TimeComponents time;
  develop::TimeNumberToComponents(day, &time);
  const int64_t seconds = time.hours * 3600 + time.minutes * 60 + time.seconds;
  switch (c.column.sqlType) {
    case kSqlVarchar:
    case kSqlChar: {
      char text[16];
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hours, time.minutes, time.seconds);
      SetTextValue(out, text);
      break;
    }
    case kSqlDouble:
    case kSqlTimestamp:
      out.SetNumber(day);
      break;
    default:
      out.SetInteger(seconds);
      break;
  }
}

constexpr RuleEntry kCompanyRules[] = {
    {2, RecordNumber},
    {3, RecordNumber16},
    {4, RecordNumberLessOne},
    {15, StatusText},
    {21, ChartNumber},
    {22, CategoryNumber},
    {23, RowCounterPlusOne},
    {24, CategoryTitle},
    {25, AssetOrLiability},
    {46, YesNo},
    {53, YesBlank},
    {101, TaxCodeText},
    {102, TaxCodeNumber},
    {103, TaxCodeRate},
    {104, TaxCodeFlag<kTaxIncluded>},
    {105, TaxCodeLevel<kTaxEcSales>},
    {106, TaxCodeLevel<kTaxEcPurchase>},
    {107, TaxRelatedCode},
    {108, TaxRelatedRate},
    {109, TaxDescription},
    {110, StoredTaxCode},
    {119, DepartmentNameRule},
    {121, CompactAddress<0>},
    {122, CompactAddress<1>},
    {123, CompactAddress<2>},
    {124, CompactAddress<3>},
    {125, CompactAddress<4>},
    {161, PeriodNumber},
    {162, PeriodDescription},
    {171, EndOfReport},
    {172, LedgerTextRule<0>},
    {173, LedgerTextRule<1>},
    {174, LedgerTextRule<2>},
    {175, LedgerTextRule<3>},
    {176, StartMonth},
    {177, FinancialYear},
    {181, DepreciationMethod},
    {182, NextDepreciation},
    {183, CurrencyNumber},
    {251, LayoutName},
    {252, LayoutAddress<0>},
    {253, LayoutAddress<1>},
    {254, LayoutAddress<2>},
    {255, LayoutAddress<3>},
    {256, LayoutAddress<4>},
    {306, StoredText},
    {307, PriceKind},
    {310, ControlAccountRule<ControlAccount::kDebtors>},
    {311, ControlAccountRule<ControlAccount::kCreditors>},
    {312, ControlAccountRule<ControlAccount::kSalesTax>},
    {313, ControlAccountRule<ControlAccount::kPurchaseTax>},
    {314, ControlAccountRule<ControlAccount::kSalesDiscount>},
    {315, ControlAccountRule<ControlAccount::kPurchaseDiscount>},
    {316, ControlAccountRule<ControlAccount::kDefaultBank>},
    {317, ControlAccountRule<ControlAccount::kDefaultSales>},
    {318, ControlAccountRule<ControlAccount::kRetainedEarnings>},
    {319, ControlAccountRule<ControlAccount::kCreditCharges>},
    {320, ControlAccountRule<ControlAccount::kBadDebts>},
    {321, ControlAccountRule<ControlAccount::kAccruals>},
    {322, ControlAccountRule<ControlAccount::kPrepayments>},
    {323, ControlAccountRule<ControlAccount::kMispostings>},
    {324, ControlAccountRule<ControlAccount::kSuspense>},
    {350, EmuMember},
    {351, BaseCurrency},
    {373, CreditPosition},
    {375, ProjectAmount},
    {381, TextAsNumber},
    {383, CisDecoder<kCisCompanyTypes, std::size(kCisCompanyTypes)>},
    {384, CisDecoder<kCisVerificationStatuses, std::size(kCisVerificationStatuses)>},
    {385, CisDecoder<kCisPaymentFrequencies, std::size(kCisPaymentFrequencies)>},
    {386, CisDecoder<kCisCardTypes, std::size(kCisCardTypes)>},
    {387, CisDecoder<kCisSchemeTypes, std::size(kCisSchemeTypes)>},
    {388, CisDecoder<kCisTaxTreatments, std::size(kCisTaxTreatments)>},
    {389, ZeroIsOne},
    {390, EmployerReference},
    {391, AccountKind},
    {392, TaxReverseCharge},
    {398, WithoutBraces},
    {399, BankAccountType},
    {400, OtherTransactionType},
    {401, AddressType},
    {402, AddressId},
    {403, TimeOfDay},
};

}  // namespace

std::span<const RuleEntry> CompanyRules() {
  return kCompanyRules;
}

bool IsDeletedChart(std::span<const uint8_t> record) {
  const FieldPlace place = ChartNamePlace();
  return EqualNoCase(FieldIn(record, place.offset, place.width), kDeletedChartName);
}

bool CategoryHasRange(std::span<const uint8_t> record) {
  return !CategoryCode(record, kCategoryLowOffset).empty() &&
         !CategoryCode(record, kCategoryHighOffset).empty();
}

}  // namespace vl40::catalog
