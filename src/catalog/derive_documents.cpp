// Invoices, orders and their items: type texts, status codes, totals, tax analysis,
// discounts, memo text, credit notes negated, message lines blanked.
//
// INVOICE.DTA, SAORDER.DTA and PUORDER.DTA share one 1985-byte header layout; INVITEM.DTA,
// SAOITEM.DTA and PUOITEM.DTA one 593-byte item layout. A document's items hang off its
// header as a chain: the first item number in the header, the next one in each item.
// Service lines keep their text in SRVTEXT.DTA, at a byte position held in the item.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/derive_rules.h"
#include "develop/bytes.h"
#include "develop/dates.h"

namespace vl40::catalog {

namespace {

using develop::DecodeDouble;
using develop::DecodeU16;
using develop::DecodeU32;

// Invoice and order headers.
constexpr size_t kTypeCode = 1250;
constexpr size_t kForeignItemsNet = 1253;
constexpr size_t kForeignItemsTax = 1261;
constexpr size_t kSettlementRate = 1269;
constexpr size_t kForeignCarriageNet = 1285;
constexpr size_t kForeignCarriageTax = 1293;
constexpr size_t kItemsNet = 1309;
constexpr size_t kItemsTax = 1317;
constexpr size_t kCarriageNet = 1341;
constexpr size_t kCarriageTax = 1349;
constexpr size_t kFirstItem = 1383;
// A credit note's stored amounts: items net and tax, carriage net and tax, the value
// after them, base items net and tax, base carriage net and tax.
constexpr size_t kInvoiceNegated[] = {1253, 1261, 1285, 1293, 1301, 1309, 1317, 1341, 1349};

// Items.
constexpr size_t kStockCode = 0;
constexpr size_t kStockCodeWidth = 31;
constexpr size_t kDescription = 31;
constexpr size_t kDescriptionWidth = 61;
constexpr size_t kMessageBlank = 223;
constexpr size_t kMessageBlankBytes = 56;
constexpr size_t kServiceFlag = 311;
constexpr size_t kTextPosition = 312;
constexpr size_t kMessageLongs = 316;
constexpr size_t kMessageLongCount = 10;
constexpr size_t kForeignFullNet = 324;
constexpr size_t kForeignNet = 332;
constexpr size_t kForeignTax = 340;
constexpr size_t kFullNet = 356;
constexpr size_t kNet = 364;
constexpr size_t kTax = 372;
constexpr size_t kTaxCode = 392;
constexpr size_t kNextItem = 398;
constexpr size_t kProjectId = 506;
constexpr size_t kQtyAllocatedToProject = 518;
constexpr size_t kQtyIssuedToProject = 526;
constexpr size_t kNegotiationDiscountBase = 556;
// An invoice item under a credit note: quantity, the foreign and base amounts and the
// two negotiation discounts.
constexpr size_t kItemNegated[] = {223, 324, 332, 340, 356, 364, 372, 544, 556};

// The reverse-charge value of a tax code table entry.
constexpr size_t kTaxEntryReverseCharge = 73;

constexpr uint32_t kNoMemo = 0xFFFFFFFFu;
constexpr uint32_t kMarkedNoMemo = 0xFFFFFFFEu;
constexpr uint32_t kMemoMark = 0x80000000u;
constexpr size_t kMemoHeaderBytes = 4;
constexpr size_t kMaxMemoText = 32767;
constexpr uint32_t kMemoLengthFlag = 0x8000u;

constexpr double kTiny = 5e-9;
constexpr int kTaxSlots = 5;

constexpr std::string_view kInvoiceTypeDescriptions[] = {
    "Product Invoice",       "Product Invoice (from SOP)", "Service Invoice",
    "Product Credit Note",   "Service Credit Note",        "Product Proforma",
    "Product Quotation",     "Service Proforma",           "Service Quotation",
    "Sales Order Quotation", "Purchase Order Quotation",   "Unknown type"};
// Sales order allocation and purchase order status (the low part of the status byte), and
// "Held" for orders put on hold.
constexpr std::string_view kOrderStatusTexts[] = {"", "Part", "Full", "Cancelled", "Held"};
// Sales order despatch and purchase order delivery (the high part of the status byte).
constexpr std::string_view kDeliveryStatusTexts[] = {"", "Part", "Complete"};
constexpr std::string_view kQuoteStatusTexts[] = {"", "Open", "Won", "Lost", "Expired"};

uint16_t TableIdOf(const DerivedRow& row) {
  return row.table != nullptr ? row.table->tableId : 0;
}

bool IsCreditNoteType(uint8_t type) {
  return type == 3 || type == 4;
}

bool AllBytes(std::span<const uint8_t> bytes, uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

// A stored double that is missing (outside the record) or null (all bytes 0xFF).
bool IsNullDouble(std::span<const uint8_t> record, size_t offset) {
  return offset + 8 > record.size() || AllBytes(record.subspan(offset, 8), 0xFF);
}

bool ReadStored(const RuleContext& c, size_t offset, double& value) {
  if (IsNullDouble(c.Record(), offset)) return false;
  value = c.Double(offset);
  return true;
}

// Negates a stored double in place. A null field stays null and a zero stays +0, so that
// neither turns into a value that reads as something else ("-0.00").
void NegateDouble(std::span<uint8_t> record, size_t offset) {
  if (IsNullDouble(record, offset)) return;
  const double value = DecodeDouble(record.data() + offset);
  if (value != 0) develop::EncodeDouble(record.data() + offset, -value);
}

// Text of a field of another record: up to its first NUL, trailing blanks removed.
std::string FieldOf(std::span<const uint8_t> record, size_t offset, size_t width) {
  if (offset >= record.size()) return {};
  width = std::min(width, record.size() - offset);
  const auto* text = reinterpret_cast<const char*>(record.data() + offset);
  return std::string(develop::FieldText(std::string_view(text, width)));
}

// A text field of another file: its place in that file's catalog entry when the entry is
// laid out, else the place the record layout is known to have.
struct FieldPlace {
  size_t offset;
  size_t width;
};

FieldPlace CatalogTextField(std::string_view table, std::string_view column, FieldPlace fallback) {
  const CatalogTable* entry = FindTable(BaseTables(), table, '_');
  if (entry == nullptr || entry->columnState != ColumnListState::kLaidOut) return fallback;
  const CatalogColumn* field = FindColumn(*entry, column, '_');
  if (field == nullptr || field->derivation != 0 ||
      (field->sqlType != kSqlVarchar && field->sqlType != kSqlChar) || field->length <= 0) {
    return fallback;
  }
  return {field->offset, static_cast<size_t>(field->length)};
}

// Record `number` of `file`; empty when it cannot be read or is deleted.
std::vector<uint8_t> ReadLiveRecord(DeriveSource& source, int16_t file, uint32_t number) {
  if (number == 0) return {};
  const int32_t length = source.RecordLength(file);
  if (length <= 0) return {};
  std::vector<uint8_t> record(static_cast<size_t>(length), 0);
  if (!source.ReadRecord(file, number, record) || AllBytes(record, 0xFF)) return {};
  return record;
}

// The reverse-charge value of a tax code: 0 for a code outside the table.
bool IsReverseChargeCode(DeriveSource& source, int64_t code) {
  const uint8_t* entry = TaxEntry(source, code);
  return entry != nullptr && DecodeU32(entry + kTaxEntryReverseCharge) != 0;
}

// Text of a field; an empty field is given as "" so that no null pointer is copied from.
void SetFieldText(DerivedValue& out, std::string_view text) {
  out.SetText(text.empty() ? std::string_view("") : text);
}

// The service flag of an item: values above 2 count as 0 (a product line).
uint8_t ServiceFlagOf(uint8_t stored) {
  return stored > 2 ? 0 : stored;
}

bool IsServiceLine(const RuleContext& c) {
  return ServiceFlagOf(c.Byte(kServiceFlag)) != 0;
}

// The reverse-charge mark of a memo value: the top bit, with -1 (no text) marked as -2.
uint32_t MarkMemo(uint32_t value, bool mark) {
  if (value == kNoMemo || value == kMarkedNoMemo) return mark ? kMarkedNoMemo : kNoMemo;
  return mark ? (value | kMemoMark) : (value & ~kMemoMark);
}

// --- Type texts (11-14) ---

std::string_view InvoiceTypeDescription(uint8_t code) {
  const size_t last = std::size(kInvoiceTypeDescriptions) - 1;
  return kInvoiceTypeDescriptions[std::min<size_t>(code, last)];
}

std::string_view InvoiceLabel(uint8_t code) {
  if (code <= 2) return "Invoice";
  if (code <= 4) return "Credit Note";
  if (code == 5 || code == 7) return "Proforma";
  if (code == 6 || (code >= 8 && code <= 10)) return "Quotation";
  return "";
}

std::string_view OrderLabel(uint8_t code, std::string_view order) {
  if (code == 6 || (code >= 8 && code <= 10)) return "Quotation";
  if (code >= 5 && code <= 12) return "Proforma";
  return order;
}

void InvoiceType(const RuleContext& c, DerivedValue& out) {
  out.SetText(InvoiceTypeDescription(c.Byte(c.Offset())));
}
void InvoiceOrCredit(const RuleContext& c, DerivedValue& out) {
  out.SetText(InvoiceLabel(c.Byte(c.Offset())));
}
void SalesOrderOrQuote(const RuleContext& c, DerivedValue& out) {
  out.SetText(OrderLabel(c.Byte(c.Offset()), "Sales Order"));
}
void PurchaseOrderOrQuote(const RuleContext& c, DerivedValue& out) {
  out.SetText(OrderLabel(c.Byte(c.Offset()), "Purchase Order"));
}

// --- Order status (131-138) and quote status (374) ---
// The status byte holds both halves: allocation (or on-order state) + 4 x despatch (or
// delivery) for codes 0-8; 9 and 10 are held orders, 9 with part of it delivered.

uint8_t OrderStatusCode(uint8_t status) {
  if (status <= 8) return status % 4;
  if (status <= 10) return 4;  // "Held"
  return 0;
}

uint8_t DeliveryStatusCode(uint8_t status) {
  if (status <= 8) return status / 4;
  return status == 9 ? 1 : 0;
}

void OrderStatusCodeRule(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(OrderStatusCode(c.Byte(c.Offset())));
}
void OrderStatusText(const RuleContext& c, DerivedValue& out) {
  out.SetText(kOrderStatusTexts[OrderStatusCode(c.Byte(c.Offset()))]);
}
void DeliveryStatusCodeRule(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(DeliveryStatusCode(c.Byte(c.Offset())));
}
void DeliveryStatusText(const RuleContext& c, DerivedValue& out) {
  out.SetText(kDeliveryStatusTexts[DeliveryStatusCode(c.Byte(c.Offset()))]);
}

void QuoteStatus(const RuleContext& c, DerivedValue& out) {
  const uint8_t code = c.Byte(c.Offset());
  out.SetText(code < std::size(kQuoteStatusTexts) ? kQuoteStatusTexts[code] : "");
}

// --- Items: service flag (8), description (9), prepared fields (41), text (43) ---

void ServiceFlag(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(ServiceFlagOf(c.Byte(kServiceFlag)));
}

void ItemDescription(const RuleContext& c, DerivedValue& out) {
  const std::string_view description = TrimRight(c.Text(kDescription, kDescriptionWidth));
  const uint16_t table = TableIdOf(c.row);
  const bool markable = table == table_ids::kInvoiceItem || table == table_ids::kSopItem;
  if (markable && !IsServiceLine(c) && IsReverseChargeCode(c.source, c.I16(kTaxCode))) {
    out.SetText("* " + std::string(description));
    return;
  }
  SetFieldText(out, description);
}

// The field as the row preparation left it, in the column's type; NULL where it was
// blanked.
void PreparedField(const RuleContext& c, DerivedValue& out) {
  const CatalogColumn& column = c.column;
  const size_t offset = c.Offset();
  const size_t width = StoredWidth(column);
  const std::span<const uint8_t> record = c.Record();
  if (width == 0 || offset + width > record.size()) return;
  const std::span<const uint8_t> field = record.subspan(offset, width);
  switch (column.sqlType) {
    case kSqlVarchar:
    case kSqlChar:
      SetFieldText(out, TrimRight(c.Text(offset, width)));
      return;
    case kSqlInteger:
      out.SetInteger(c.I32(offset));
      return;
    case kSqlSmallint:
      out.SetInteger(width == 1 ? c.Byte(offset) : c.I16(offset));
      return;
    case kSqlTinyint:
      out.SetInteger(c.Byte(offset));
      return;
    default:
      break;
  }
  if (AllBytes(field, 0xFF)) return;  // NULL
  if (column.sqlType == kSqlDate) {
    out.SetDate(c.U16(offset));
  } else if (column.sqlType == kSqlDouble || column.sqlType == kSqlTimestamp) {
    out.SetNumber(c.Double(offset));
  }
}

void ItemText(const RuleContext& c, DerivedValue& out) {
  if (!IsServiceLine(c)) return;  // NULL for product lines
  const bool reverseCharge = IsReverseChargeCode(c.source, c.I16(kTaxCode));
  const uint32_t value = MarkMemo(c.U32(kTextPosition), reverseCharge);
  out.SetInteger(static_cast<int32_t>(value));
}

// --- Totals (141-156) ---
// Each total is NULL when a stored amount it is made of is null; the others stand.

using Amount = std::optional<double>;

Amount Stored(const RuleContext& c, size_t offset) {
  double value = 0;
  if (!ReadStored(c, offset, value)) return std::nullopt;
  return value;
}

Amount Plus(Amount a, Amount b) {
  if (!a || !b) return std::nullopt;
  return Round2(*a + *b);
}

void SetAmount(Amount value, DerivedValue& out) {
  if (value) out.SetNumber(*value);
}

// round2(net + tax) of an item.
void SumOf(const RuleContext& c, size_t a, size_t b, DerivedValue& out) {
  SetAmount(Plus(Stored(c, a), Stored(c, b)), out);
}

struct HeaderPlaces {
  size_t itemsNet;
  size_t itemsTax;
  size_t carriageNet;
  size_t carriageTax;
};
constexpr HeaderPlaces kForeignPlaces{kForeignItemsNet, kForeignItemsTax, kForeignCarriageNet,
                                      kForeignCarriageTax};
constexpr HeaderPlaces kBasePlaces{kItemsNet, kItemsTax, kCarriageNet, kCarriageTax};

enum class TotalKind {
  kItemsGrossTotal,
  kCarriageGrossTotal,
  kNetTotal,
  kTaxTotal,
  kGrossTotal,
  kSettlementDiscountTotal,
  kSettlementTotalAfterDiscount
};

Amount DocumentTotal(const RuleContext& c, const HeaderPlaces& at, TotalKind kind) {
  switch (kind) {
    case TotalKind::kItemsGrossTotal:
      return Plus(Stored(c, at.itemsNet), Stored(c, at.itemsTax));
    case TotalKind::kCarriageGrossTotal:
      return Plus(Stored(c, at.carriageNet), Stored(c, at.carriageTax));
    case TotalKind::kNetTotal:
      return Plus(Stored(c, at.carriageNet), Stored(c, at.itemsNet));
    case TotalKind::kTaxTotal:
      return Plus(Stored(c, at.carriageTax), Stored(c, at.itemsTax));
    case TotalKind::kGrossTotal:
      return Plus(DocumentTotal(c, at, TotalKind::kTaxTotal),
                  DocumentTotal(c, at, TotalKind::kNetTotal));
    case TotalKind::kSettlementDiscountTotal: {
      const Amount itemsNet = Stored(c, at.itemsNet);
      const Amount rate = Stored(c, kSettlementRate);
      if (!itemsNet || !rate) return std::nullopt;
      return Round2(*itemsNet * *rate / 100);
    }
    case TotalKind::kSettlementTotalAfterDiscount: {
      const Amount gross = DocumentTotal(c, at, TotalKind::kGrossTotal);
      const Amount discount = DocumentTotal(c, at, TotalKind::kSettlementDiscountTotal);
      if (!gross || !discount) return std::nullopt;
      return Round2(*gross - *discount);
    }
  }
  return std::nullopt;
}

template <const HeaderPlaces& At, TotalKind Kind>
void Total(const RuleContext& c, DerivedValue& out) {
  SetAmount(DocumentTotal(c, At, Kind), out);
}

void ItemForeignGross(const RuleContext& c, DerivedValue& out) {
  SumOf(c, kForeignNet, kForeignTax, out);
}
void ItemGross(const RuleContext& c, DerivedValue& out) {
  SumOf(c, kNet, kTax, out);
}

// --- Discounts (261-263) ---

void DiscountAmount(const RuleContext& c, size_t fullNetAt, size_t netAt, DerivedValue& out) {
  double fullNet = 0;
  double net = 0;
  if (!ReadStored(c, fullNetAt, fullNet) || !ReadStored(c, netAt, net)) return;
  out.SetNumber(Round2(fullNet - net));
}
void ForeignDiscountAmount(const RuleContext& c, DerivedValue& out) {
  DiscountAmount(c, kForeignFullNet, kForeignNet, out);
}
void BaseDiscountAmount(const RuleContext& c, DerivedValue& out) {
  DiscountAmount(c, kFullNet, kNet, out);
}

void DiscountRate(const RuleContext& c, DerivedValue& out) {
  double rate = 0;
  double fullNet = 0;
  double net = 0;
  if (!ReadStored(c, c.Offset(), rate) || !ReadStored(c, kFullNet, fullNet) ||
      !ReadStored(c, kNet, net)) {
    return;
  }
  if (rate != 0) {
    out.SetNumber(rate);
  } else if (net == 0) {
    out.SetNumber(0);
  } else if (std::fabs(fullNet - net) > 0.01 && std::fabs(fullNet) > 0.01) {
    out.SetNumber(Round2((fullNet - net) * 100 / fullNet));
  } else {
    out.SetNumber(0);
  }
}

// --- Tax analysis (281-305) ---

int16_t ItemFileOf(uint16_t tableId) {
  switch (tableId) {
    case table_ids::kInvoice:
      return files::kInvoiceItem;
    case table_ids::kSalesOrder:
      return files::kSalesOrderItem;
    case table_ids::kPurchaseOrder:
      return files::kPurchaseOrderItem;
    default:
      return -1;
  }
}

double ItemAmount(std::span<const uint8_t> item, size_t offset) {
  if (IsNullDouble(item, offset)) return 0;
  const double value = DecodeDouble(item.data() + offset);
  return std::isfinite(value) ? value : 0;
}

// Adds an item to the slot of its rate, or inserts a slot at its place in the descending
// order of rates (the lowest of six is dropped; a rate below five higher ones is left out).
void AddToAnalysis(TaxAnalysis& analysis, double rate, double net, double tax) {
  int at = 0;
  while (at < analysis.used && analysis.rate[static_cast<size_t>(at)] > rate + kTiny) ++at;
  if (at < analysis.used && std::fabs(analysis.rate[static_cast<size_t>(at)] - rate) < kTiny) {
    const auto slot = static_cast<size_t>(at);
    analysis.net[slot] = Round2(analysis.net[slot] + net);
    analysis.tax[slot] = Round2(analysis.tax[slot] + tax);
    return;
  }
  if (at >= kTaxSlots) return;
  for (int k = std::min(analysis.used, kTaxSlots - 1); k > at; --k) {
    const auto to = static_cast<size_t>(k);
    analysis.rate[to] = analysis.rate[to - 1];
    analysis.net[to] = analysis.net[to - 1];
    analysis.tax[to] = analysis.tax[to - 1];
  }
  const auto slot = static_cast<size_t>(at);
  analysis.rate[slot] = rate;
  analysis.net[slot] = Round2(net);
  analysis.tax[slot] = Round2(tax);
  analysis.used = std::min(analysis.used + 1, kTaxSlots);
}

TaxAnalysis ComputeTaxAnalysis(const RuleContext& c) {
  TaxAnalysis analysis;
  const uint16_t table = TableIdOf(c.row);
  const int16_t file = ItemFileOf(table);
  if (file < 0) return analysis;
  const int32_t length = c.source.RecordLength(file);
  const uint32_t count = c.source.RecordCount(file);
  if (length <= 0 || count == 0) return analysis;
  const double sign =
      table == table_ids::kInvoice && IsCreditNoteType(c.Byte(kTypeCode)) ? -1.0 : 1.0;

  std::vector<uint8_t> item(static_cast<size_t>(length), 0);
  // Each item is taken once: a chain that comes back to an item already taken, or that
  // points past the file, ends there.
  std::vector<bool> taken(static_cast<size_t>(count) + 1, false);
  uint32_t next = c.U32(kFirstItem);
  while (next != 0 && next <= count && !taken[next]) {
    taken[next] = true;
    std::fill(item.begin(), item.end(), uint8_t{0});
    if (!c.source.ReadRecord(file, next, item)) break;
    const std::span<const uint8_t> bytes(item);
    next = kNextItem + 4 <= bytes.size() ? DecodeU32(bytes.data() + kNextItem) : 0;
    if (kTaxCode + 2 > bytes.size()) continue;
    const auto code = static_cast<int16_t>(DecodeU16(bytes.data() + kTaxCode));
    if (TaxEntry(c.source, code) == nullptr) continue;  // no code: no rate to group by
    const double net = ItemAmount(bytes, kNet) - ItemAmount(bytes, kNegotiationDiscountBase);
    const double tax = ItemAmount(bytes, kTax);
    AddToAnalysis(analysis, TaxRate(c.source, code), sign * net, sign * tax);
  }
  return analysis;
}

const TaxAnalysis& Analysis(const RuleContext& c) {
  DerivedRow& row = c.row;
  if (!row.taxAnalysisDone) {
    row.taxAnalysis = ComputeTaxAnalysis(c);
    row.taxAnalysisDone = true;
  }
  return row.taxAnalysis;
}

template <size_t Slot>
void AnalysisRate(const RuleContext& c, DerivedValue& out) {
  out.SetNumber(Analysis(c).rate[Slot]);
}
template <size_t Slot>
void AnalysisNet(const RuleContext& c, DerivedValue& out) {
  out.SetNumber(Analysis(c).net[Slot]);
}
template <size_t Slot>
void AnalysisTax(const RuleContext& c, DerivedValue& out) {
  out.SetNumber(Analysis(c).tax[Slot]);
}

// --- Courier (330) ---

// COURWWW.DTA has the layout of CREDWWW.DTA (the CREDIT_BUREAU table): the name first.
void CourierName(const RuleContext& c, DerivedValue& out) {
  static const FieldPlace name = CatalogTextField("CREDIT_BUREAU", "NAME", {0, 61});
  const int16_t number = c.I16(c.Offset());
  if (number <= 0) {
    out.SetText("");
    return;
  }
  const std::vector<uint8_t> record =
      ReadLiveRecord(c.source, files::kCourier, static_cast<uint32_t>(number));
  out.SetText(FieldOf(record, name.offset, name.width));
}

// --- Projects (377-380) ---

// What of the item's project quantity is ordered for the project but not yet issued to it:
// the part that still counts as a committed cost. 0 for an item without a project.
void QtyCommittedToProject(const RuleContext& c, DerivedValue& out) {
  double allocated = 0;
  double issued = 0;
  if (!ReadStored(c, kQtyAllocatedToProject, allocated) ||
      !ReadStored(c, kQtyIssuedToProject, issued)) {
    return;
  }
  if (c.U32(kProjectId) == 0) {
    out.SetNumber(0);
    return;
  }
  out.SetNumber(std::max(0.0, allocated - issued));
}

// The text of a record found by its unique id; empty for id 0 or when not found.
void TextByUniqueId(const RuleContext& c, int16_t index, int16_t file, FieldPlace field,
                    DerivedValue& out) {
  const uint32_t id = c.U32(c.Offset());
  if (id == 0) {
    out.SetText("");
    return;
  }
  const std::vector<uint8_t> record =
      ReadLiveRecord(c.source, file, c.source.FindNumber(index, id));
  out.SetText(FieldOf(record, field.offset, field.width));
}

void ProjectReference(const RuleContext& c, DerivedValue& out) {
  static const FieldPlace reference = CatalogTextField("PROJECT", "REFERENCE", {4, 13});
  TextByUniqueId(c, files::kProjectUniqueIndex, files::kProject, reference, out);
}
void ProjectName(const RuleContext& c, DerivedValue& out) {
  static const FieldPlace name = CatalogTextField("PROJECT", "NAME", {17, 61});
  TextByUniqueId(c, files::kProjectUniqueIndex, files::kProject, name, out);
}
void CostCodeReference(const RuleContext& c, DerivedValue& out) {
  static const FieldPlace reference = CatalogTextField("PROJECT_COST_CODE", "REFERENCE", {4, 9});
  TextByUniqueId(c, files::kCostCodeUniqueIndex, files::kCostCode, reference, out);
}

constexpr RuleEntry kRules[] = {
    {8, ServiceFlag},
    {9, ItemDescription},
    {11, InvoiceType},
    {12, InvoiceOrCredit},
    {13, SalesOrderOrQuote},
    {14, PurchaseOrderOrQuote},
    {41, PreparedField},
    {43, ItemText},
    {131, OrderStatusCodeRule},
    {132, OrderStatusText},
    {133, DeliveryStatusCodeRule},
    {134, DeliveryStatusText},
    {135, OrderStatusCodeRule},
    {136, OrderStatusText},
    {137, DeliveryStatusCodeRule},
    {138, DeliveryStatusText},
    {141, ItemForeignGross},
    {142, Total<kForeignPlaces, TotalKind::kItemsGrossTotal>},
    {143, Total<kForeignPlaces, TotalKind::kCarriageGrossTotal>},
    {144, Total<kForeignPlaces, TotalKind::kSettlementDiscountTotal>},
    {145, Total<kForeignPlaces, TotalKind::kSettlementTotalAfterDiscount>},
    {146, Total<kForeignPlaces, TotalKind::kNetTotal>},
    {147, Total<kForeignPlaces, TotalKind::kTaxTotal>},
    {148, Total<kForeignPlaces, TotalKind::kGrossTotal>},
    {149, ItemGross},
    {150, Total<kBasePlaces, TotalKind::kItemsGrossTotal>},
    {151, Total<kBasePlaces, TotalKind::kCarriageGrossTotal>},
    {152, Total<kBasePlaces, TotalKind::kNetTotal>},
    {153, Total<kBasePlaces, TotalKind::kTaxTotal>},
    {154, Total<kBasePlaces, TotalKind::kGrossTotal>},
    {155, Total<kBasePlaces, TotalKind::kSettlementDiscountTotal>},
    {156, Total<kBasePlaces, TotalKind::kSettlementTotalAfterDiscount>},
    {261, ForeignDiscountAmount},
    {262, DiscountRate},
    {263, BaseDiscountAmount},
    {281, AnalysisRate<0>},
    {282, AnalysisRate<1>},
    {283, AnalysisRate<2>},
    {284, AnalysisRate<3>},
    {285, AnalysisRate<4>},
    {291, AnalysisNet<0>},
    {292, AnalysisNet<1>},
    {293, AnalysisNet<2>},
    {294, AnalysisNet<3>},
    {295, AnalysisNet<4>},
    {301, AnalysisTax<0>},
    {302, AnalysisTax<1>},
    {303, AnalysisTax<2>},
    {304, AnalysisTax<3>},
    {305, AnalysisTax<4>},
    {330, CourierName},
    {374, QuoteStatus},
    {377, QtyCommittedToProject},
    {378, ProjectReference},
    {379, ProjectName},
    {380, CostCodeReference},
};

}  // namespace

std::span<const RuleEntry> DocumentRules() {
  return kRules;
}

void PrepareInvoiceRecord(DerivedRow& row) {
  if (kTypeCode >= row.record.size() || !IsCreditNoteType(row.record[kTypeCode])) return;
  for (size_t offset : kInvoiceNegated) NegateDouble(row.record, offset);
}

void PrepareItemRecord(DerivedRow& row) {
  const std::span<uint8_t> record = row.record;
  if (kServiceFlag >= record.size()) return;
  if (TableIdOf(row) == table_ids::kInvoiceItem && row.creditNoteHeader) {
    for (size_t offset : kItemNegated) NegateDouble(record, offset);
  }
  record[kServiceFlag] = ServiceFlagOf(record[kServiceFlag]);
  if (record[kServiceFlag] != 0) return;  // service line: its text position stays

  auto code = std::span<char>(reinterpret_cast<char*>(record.data() + kStockCode), kStockCodeWidth);
  develop::TrimTrailingBlanks(code);
  if (!EqualNoCase(develop::FieldText(std::string_view(code.data(), code.size())), "M")) return;
  // A message line carries text only: its quantities, prices and amounts are null.
  if (kMessageLongs + 4 * kMessageLongCount > record.size()) return;
  std::memset(record.data() + kMessageBlank, 0xFF, kMessageBlankBytes);
  for (size_t i = 0; i < kMessageLongCount; ++i) {
    develop::EncodeI32(record.data() + kMessageLongs + 4 * i, -1);
  }
}

std::string MemoText(DeriveSource& source, int16_t memoFile, uint32_t value, bool itemMemo) {
  std::string text;
  if (itemMemo && value != kNoMemo && (value & kMemoMark) != 0) {
    text = "* ";
    value = MarkMemo(value, false);
  }
  if (value == kNoMemo) return text;

  std::array<uint8_t, kMemoHeaderBytes> header{};
  if (source.ReadBytes(memoFile, value, header) < header.size()) return text;
  size_t length = DecodeU16(header.data() + 2);
  // A service text whose length carries the top bit holds 0x7FFF bytes at most; the flag
  // is no part of the length, and reading beyond the text would take in the next one.
  if (memoFile == files::kServiceText && (length & kMemoLengthFlag) != 0) {
    length &= ~static_cast<size_t>(kMemoLengthFlag);
  }
  length = std::min(length, kMaxMemoText);
  std::vector<uint8_t> bytes(length, 0);
  const size_t read = source.ReadBytes(memoFile, uint64_t{value} + kMemoHeaderBytes, bytes);
  // The text is delivered as a NUL-ended string: it stops at its first NUL.
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const void* nul = std::memchr(begin, 0, read);
  const size_t n =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : read;
  text.append(begin, n);
  return text;
}

}  // namespace vl40::catalog
