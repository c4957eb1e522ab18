/*
 * Turns one raw ledger record into the text cells of one row of a list's grid. BuildListRow looks
 * the list type up in kListKinds to get a row kind and a catalog table, finds the grid layout,
 * wraps the record in RecordFields and hands it to that kind's builder. Each builder writes
 * through Cells, which places a text by column id and drops ids the layout lacks. Some builders
 * read other records through the context's DeriveSource, such as a bank's nominal account, a
 * subcontractor's supplier or a fund's type. The company decimals are read once, when the context
 * is built, and brought-forward rows are built separately from a layout, a details text and an
 * amount.
 */
#include "dialogs/lists/list_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "develop/dates.h"
#include "dialogs/lists/record_fields.h"
#include "dialogs/lists/row_texts.h"

namespace vl40::dialogs {
namespace {

using C = ColumnId;

// Company files the builders look records up in.
constexpr int16_t kPurchaseFile = 9;
// The index FindByText searches by supplier reference; the record number it gives is read from
// kPurchaseFile.
constexpr int16_t kPurchaseIndex = 14;
constexpr int16_t kNominalFile = 10;
constexpr int16_t kNominalIndex = 15;
// Used by FillFundRow to look a fund type up by its id before it falls back to scanning the fund
// type file.
constexpr int16_t kFundTypeIndex = 161;

// Bits of the nominal account's type flags.
constexpr uint8_t kNominalBankFlag = 2;
constexpr uint8_t kNominalControlFlag = 4;

// The kinds of row, each with its builder.
enum class RowKind {
  kCustomer,
  kSupplier,
  kNominal,
  kProduct,
  kBank,
  kInvoice,
  kSalesOrder,
  kPurchaseOrder,
  kFixedAsset,
  kTransaction,
  kActivity,
  kProject,
  kProjectResource,
  kDepartment,
  kFund,
  kSubcontractor,
};

// Maps a list type to its builder and to the catalog table its records are laid out by; several
// list types share one kind and table.
struct ListKind {
  int32_t listType;
  RowKind kind;
  std::string_view table;
};
// Searched linearly by FindListKind and the first match wins, so a list type entered twice would
// only ever use its first entry.
constexpr ListKind kListKinds[] = {
    {256, RowKind::kCustomer, "SALES_LEDGER"},
    {362, RowKind::kCustomer, "SALES_LEDGER"},
    {257, RowKind::kSupplier, "PURCHASE_LEDGER"},
    {363, RowKind::kSupplier, "PURCHASE_LEDGER"},
    {258, RowKind::kNominal, "NOMINAL_LEDGER"},
    {259, RowKind::kProduct, "STOCK"},
    {260, RowKind::kBank, "BANK"},
    {261, RowKind::kInvoice, "INVOICE"},
    {338, RowKind::kInvoice, "INVOICE"},
    {267, RowKind::kSalesOrder, "SALES_ORDER"},
    {334, RowKind::kSalesOrder, "SALES_ORDER"},
    {268, RowKind::kPurchaseOrder, "PURCHASE_ORDER"},
    {339, RowKind::kPurchaseOrder, "PURCHASE_ORDER"},
    {285, RowKind::kFixedAsset, "FIXED_ASSET"},
    {288, RowKind::kTransaction, "AUDIT_HEADER"},
    {365, RowKind::kTransaction, "AUDIT_HEADER"},
    {366, RowKind::kActivity, "AUDIT_HEADER"},
    {370, RowKind::kActivity, "AUDIT_HEADER"},
    {371, RowKind::kActivity, "AUDIT_HEADER"},
    {306, RowKind::kProject, "PROJECT"},
    {311, RowKind::kProjectResource, "PROJECT_RESOURCE"},
    {329, RowKind::kDepartment, "DEPARTMENT"},
    {335, RowKind::kFund, "FUND"},
    {344, RowKind::kSubcontractor, "CIS_SUBCONTRACTOR"},
};

// Null for a list type with no entry, which BuildListRow and ListRecordTable both treat as a type
// without a builder.
const ListKind* FindListKind(int32_t listType) {
  for (const ListKind& kind : kListKinds)
    if (kind.listType == listType) return &kind;
  return nullptr;
}

// Sets a row's cells by column id; ids the list's grid does not show are dropped.
class Cells {
 public:
  // Sizes the row to one empty cell per grid column up front, so cells a builder never sets stay
  // empty and each cell sits at its column's position. It holds references, so it must not outlive
  // the layout or the row.
  Cells(const ListGridLayout& layout, ListRow& row) : layout_(layout), row_(row) {
    row_.cells.assign(layout.columns.size(), std::string());
  }
  void Set(ColumnId id, std::string text) {
    // A negative index means the grid has no such column, and the text is discarded.
    const int index = ColumnIndex(layout_, id);
    if (index >= 0) row_.cells[static_cast<size_t>(index)] = std::move(text);
  }
  void Set(ColumnId id, std::string_view text) { Set(id, std::string(text)); }
  // A string literal converts equally well to std::string and std::string_view, so without this
  // overload a call such as Set(id, "Ord") would be ambiguous.
  void Set(ColumnId id, const char* text) { Set(id, std::string(text)); }

 private:
  const ListGridLayout& layout_;
  ListRow& row_;
};

// Record 0 is what a failed search gives. Record 0, a file of no known length, a failed read and a
// deleted record all give an empty vector, which callers take as not found.
std::vector<uint8_t> ReadLookedUp(catalog::DeriveSource& source, int16_t file, uint32_t record) {
  if (record == 0) return {};
  const int32_t length = source.RecordLength(file);
  if (length <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!source.ReadRecord(file, record, bytes) || IsDeletedRecord(bytes)) return {};
  return bytes;
}

// The field of a record found by a text key in a ledger: what the list shows beside its
// own record (a bank's balance is its nominal account's, a subcontractor's name its
// supplier's). Empty when there is no such record.
std::vector<uint8_t> FindByText(catalog::DeriveSource& source, int16_t index, int16_t file,
                                std::string_view key) {
  // An empty reference is never searched for, so a record without one shows no looked-up field.
  if (key.empty()) return {};
  return ReadLookedUp(source, file, source.FindText(index, key));
}

// Shared by customer and supplier rows; it takes the row as well because the colour flag is not a
// cell and Cells cannot set it.
void BuildAccount(RecordFields& f, Cells& cells, ListRow& row) {
  const double balance = f.Double("BALANCE");
  const double limit = f.Double("CREDIT_LIMIT");
  const bool onHold = f.Integer("ACCOUNT_ON_HOLD") != 0;
  cells.Set(C::kAccountRef, f.Text("ACCOUNT_REF"));
  cells.Set(C::kName, f.Text("NAME"));
  cells.Set(C::kBalance, AmountText(balance));
  cells.Set(C::kCreditLimit, AmountText(limit));
  cells.Set(C::kContact, f.Text("CONTACT_NAME"));
  cells.Set(C::kTelephone, f.Text("TELEPHONE"));
  // Both sides are rounded to 2 places before they are compared, so a balance of 100.004 against a
  // limit of 100 is not over. A limit of 0 or below never counts as exceeded.
  cells.Set(C::kOnHold, YesNo(onHold));
  // Accounts on hold and accounts over their credit limit stand out.
  row.coloured = onHold || (limit > 0 && develop::Round(balance, 2) > develop::Round(limit, 2));
}

void BuildNominal(RecordFields& f, Cells& cells) {
  const double balance = f.Double("BALANCE");
  cells.Set(C::kAccountRef, f.Text("ACCOUNT_REF"));
  cells.Set(C::kName, f.Text("NAME"));
  // The balance shows in one column only: zero or positive under debit, negative as its absolute
  // value under credit. For example, -12.5 gives "12.50" under credit and 0 gives "0.00" under
  // debit.
  const std::string amount = AmountText(std::fabs(balance));
  cells.Set(balance >= 0 ? C::kDebit : C::kCredit, amount);
  cells.Set(C::kAccountType, NominalTypeText(static_cast<uint8_t>(f.Integer("ACCOUNT_TYPE"))));
}

void BuildProduct(RecordFields& f, Cells& cells, const catalog::CompanyDecimals& decimals) {
  cells.Set(C::kProductCode, f.Text("STOCK_CODE"));
  cells.Set(C::kDescription, f.Text("DESCRIPTION"));
  // The product's stock kind is the byte that also tells the stock level checks to
  // ignore it (0 for an ordinary stock item).
  cells.Set(C::kProductType,
            ProductTypeText(static_cast<int32_t>(f.Integer("IGNORE_STK_LVL_FLAG"))));
  // Quantity and price use the company's own decimal places from the context rather than the
  // default of 2.
  cells.Set(C::kQuantityInStock, AmountText(f.Double("QTY_IN_STOCK"), decimals.quantity));
  cells.Set(C::kSalesPrice, AmountText(f.Double("SALES_PRICE"), decimals.price));
}

void BuildBank(RecordFields& f, Cells& cells, catalog::DeriveSource& source) {
  const std::string ref = f.Text("ACCOUNT_REF");
  cells.Set(C::kAccountRef, ref);
  cells.Set(C::kName, f.Text("NAME"));
  // TYPE is a derived column, computed by its catalog rule through the source that BuildListRow
  // passed to RecordFields.
  cells.Set(C::kBankType, f.DerivedText("TYPE"));
  // A bank account's balance is that of the nominal account with its reference.
  const std::vector<uint8_t> nominal = FindByText(source, kNominalIndex, kNominalFile, ref);
  // When no live nominal record has the reference, the balance cell stays empty rather than
  // showing 0.
  if (!nominal.empty()) {
    // Only stored fields are read from the looked-up record, so neither a record number nor a
    // source is passed.
    const RecordFields account("NOMINAL_LEDGER", nominal, 0, nullptr);
    cells.Set(C::kBalance, AmountText(account.Double("BALANCE")));
  }
}

// Invoice, sales-order and purchase-order rows share the number, date, account and amount cells;
// the field names switch between the invoice and order layouts by `kind`.
void BuildDocument(RecordFields& f, Cells& cells, RowKind kind) {
  const bool invoice = kind == RowKind::kInvoice;
  cells.Set(C::kNumber, std::to_string(f.Integer(invoice ? "INVOICE_NUMBER" : "ORDER_NUMBER")));
  cells.Set(C::kDate, DateText(f.Date(invoice ? "INVOICE_DATE" : "ORDER_DATE")));
  cells.Set(C::kAccountRef, f.Text("ACCOUNT_REF"));
  cells.Set(C::kName, f.Text("NAME"));
  // The gross as the driver derives it, from the record as stored: a credit note's
  // amount shows as stored, its type saying what it is.
  cells.Set(C::kAmount, AmountText(f.DerivedNumber("INVOICE_GROSS")));
  // Invoices stop here after their type, printed and posted cells; orders go on to fill the two
  // status cells.
  if (invoice) {
    cells.Set(C::kDocumentType,
              InvoiceRowTypeText(static_cast<int32_t>(f.Integer("INVOICE_TYPE_CODE"))));
    cells.Set(C::kPrinted, YesNo(f.Integer("PRINTED_CODE") != 0));
    cells.Set(C::kPosted, YesNo(f.Integer("POSTED_CODE") != 0));
    return;
  }
  // Both strings start empty and are written by FillSopPopStatus, then copied into the status
  // cells whatever it left in them.
  std::string first, second;
  // Sales orders read the allocation status and show the fixed type "Ord"; purchase orders read
  // their order status and set no type cell.
  if (kind == RowKind::kSalesOrder) {
    cells.Set(C::kDocumentType, "Ord");
    FillSopPopStatus(static_cast<int32_t>(f.Integer("ALLOCATED_STATUS_CODE")), first, second,
                     kListSalesOrders);
  } else {
    FillSopPopStatus(static_cast<int32_t>(f.Integer("ORDER_STATUS_CODE")), first, second, 268);
  }
  cells.Set(C::kFirstStatus, first);
  cells.Set(C::kSecondStatus, second);
}

void BuildFixedAsset(RecordFields& f, Cells& cells) {
  cells.Set(C::kReference, f.Text("ASSET_REF"));
  cells.Set(C::kDescription, f.Text("DETAILS_1"));
  cells.Set(C::kPurchaseDate, DateText(f.Date("PURCHASE_DATE")));
  cells.Set(C::kCostPrice, AmountText(f.Double("COST_PRICE")));
  cells.Set(C::kNetBookValue, AmountText(f.Double("NET_BOOK")));
  // The depreciation method text comes from the column's catalog rule, not from the stored byte.
  cells.Set(C::kDepreciationMethod, f.DerivedText("DEP_METHOD"));
}

void BuildTransaction(RecordFields& f, Cells& cells) {
  // The header number is derived and comes back as a double; the cast drops any fraction before it
  // is printed.
  cells.Set(C::kNumber, std::to_string(static_cast<long long>(f.DerivedNumber("HEADER_NUMBER"))));
  cells.Set(C::kTransactionType, f.DerivedText("TYPE"));
  cells.Set(C::kAccountRef, f.DerivedText("ACCOUNT_REF"));
  cells.Set(C::kDate, DateText(f.Date("DATE")));
  cells.Set(C::kReference, f.Text("INV_REF"));
  cells.Set(C::kDetails, f.Text("DETAILS"));
  cells.Set(C::kNet, AmountText(f.DerivedNumber("NET_AMOUNT")));
  cells.Set(C::kTax, AmountText(f.DerivedNumber("TAX_AMOUNT")));
  cells.Set(C::kPaid, f.DerivedText("PAID_FLAG"));
}

void BuildActivity(RecordFields& f, Cells& cells, std::span<const uint8_t> record) {
  cells.Set(C::kNumber, std::to_string(static_cast<long long>(f.DerivedNumber("HEADER_NUMBER"))));
  cells.Set(C::kTransactionType, f.DerivedText("TYPE"));
  cells.Set(C::kDate, DateText(f.Date("DATE")));
  cells.Set(C::kReference, f.Text("INV_REF"));
  cells.Set(C::kDetails, f.Text("DETAILS"));
  // The header's gross as stored (net + tax), the outstanding part as the driver derives
  // it, and the gross placed in the debit or credit column by the transaction type.
  cells.Set(C::kAmount, AmountText(f.Double("NET_AMOUNT") + f.Double("TAX_AMOUNT")));
  // The outstanding amount is computed by its catalog rule, unlike the gross above, which adds two
  // stored fields.
  cells.Set(C::kOutstanding, AmountText(f.DerivedNumber("OUTSTANDING")));
  // Both start as NaN, so a side the helper leaves untouched is recognised and its cell stays
  // empty.
  double debit = NAN, credit = NAN;
  // The helper is given the raw record bytes, not the padded copy that RecordFields holds.
  GetItem_Control_GetDebitAndCreditForHeader(0, record, &debit, &credit);
  if (!std::isnan(debit)) cells.Set(C::kDebit, AmountText(debit));
  if (!std::isnan(credit)) cells.Set(C::kCredit, AmountText(credit));
}

void BuildProject(RecordFields& f, Cells& cells, catalog::DeriveSource& source) {
  cells.Set(C::kReference, f.Text("REFERENCE"));
  cells.Set(C::kName, f.Text("NAME"));
  std::string status, customer;
  // Status and customer come from other records through the source; both strings start empty, and
  // the cells take whatever the helpers leave in them.
  FillProjectStatus(static_cast<uint32_t>(f.Integer("STATUS_ID")), status, source);
  GetProjectCustomerName(f.Text("CUSTOMER_REF"), customer, source);
  cells.Set(C::kStatus, status);
  cells.Set(C::kCustomer, customer);
  cells.Set(C::kStartDate, DateText(f.Date("START_DATE")));
  cells.Set(C::kEndDate, DateText(f.Date("END_DATE")));
}

void BuildProjectResource(RecordFields& f, Cells& cells) {
  cells.Set(C::kReference, f.Text("REFERENCE"));
  cells.Set(C::kName, f.Text("NAME"));
  cells.Set(C::kUnit, f.Text("UNIT"));
  cells.Set(C::kRate, AmountText(f.Double("RATE")));
}

void BuildDepartment(RecordFields& f, Cells& cells) {
  // The department number is derived like the header numbers and is printed without decimals.
  cells.Set(C::kNumber, std::to_string(static_cast<long long>(f.DerivedNumber("NUMBER"))));
  cells.Set(C::kReference, f.Text("REFERENCE"));
  cells.Set(C::kName, f.Text("NAME"));
}

template <size_t N>
std::string ArrayText(const std::array<char, N>& text) {
  // strnlen stops at N, so an array filled to its end with no NUL still gives at most N
  // characters.
  return std::string(text.data(), strnlen(text.data(), N));
}

// Fund rows reuse FillFundRow and turn its fixed-size text fields back into strings. Its false
// result for a deleted record is ignored here because BuildListRow has already returned for those.
void BuildFund(std::span<const uint8_t> record, Cells& cells, catalog::DeriveSource& source) {
  FundListRow fund;
  FillFundRow(record, source, fund);
  cells.Set(C::kNumber, ArrayText(fund.fundId));
  cells.Set(C::kDescription, ArrayText(fund.description));
  cells.Set(C::kFundType, ArrayText(fund.fundType));
  cells.Set(C::kNominalCode, ArrayText(fund.nominalCode));
  cells.Set(C::kOpeningBalance, AmountText(fund.openingBalance));
  cells.Set(C::kBalance, AmountText(fund.balance));
  cells.Set(C::kContact, ArrayText(fund.contact));
  cells.Set(C::kHeldBy, ArrayText(fund.heldBy));
}

void BuildSubcontractor(RecordFields& f, Cells& cells, catalog::DeriveSource& source) {
  const std::string ref = f.Text("SUPPLIER_REFN");
  cells.Set(C::kAccountRef, ref);
  // The subcontractor's name is that of the supplier with its reference; a subcontractor
  // whose supplier is gone shows its trading name.
  const std::vector<uint8_t> supplier = FindByText(source, kPurchaseIndex, kPurchaseFile, ref);
  // An empty supplier reference also falls back to the trading name, because FindByText never
  // searches for an empty key.
  cells.Set(C::kName, supplier.empty()
                          ? f.Text("TRADING_NAME")
                          : RecordFields("PURCHASE_LEDGER", supplier, 0, nullptr).Text("NAME"));
  cells.Set(C::kCompanyType, f.DerivedText("COMPANY_TYPE"));
  cells.Set(C::kVerificationStatus, f.DerivedText("VERIFICATION_STATUS"));
  cells.Set(C::kTaxReference, f.Text("UNIQUE_TAX_REFERENCE"));
}

template <size_t N>
void CopyText(std::array<char, N>& out, std::string_view text) {
  // At most N - 1 characters are copied and the rest is zero-filled, so the array always ends in a
  // NUL. For example, with N of 9, "ABCDEFGHIJ" is stored as "ABCDEFGH".
  const size_t n = std::min(text.size(), N - 1);
  // memcpy is skipped when there is nothing to copy, so an empty view's data pointer is never
  // used.
  if (n > 0) std::memcpy(out.data(), text.data(), n);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), '\0');
}

catalog::CompanyDecimals DecimalsOf(catalog::DeriveSource& source) {
  return catalog::DecimalsFromSetupRecord(source.SetupRecord());
}

}  // namespace

// The decimals are fixed when the context is made; a later change to the setup record is not seen
// by rows built with this context.
ListRowContext::ListRowContext(catalog::DeriveSource& records)
    : source(records), decimals(DecimalsOf(records)) {}

bool IsDeletedRecord(std::span<const uint8_t> record) {
  // The emptiness check matters because all_of is true for an empty range; without it an empty
  // record would count as deleted.
  return !record.empty() &&
         std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; });
}

std::string_view ListRecordTable(int32_t listType) {
  const ListKind* kind = FindListKind(listType);
  // An unknown list type gives an empty view.
  return kind != nullptr ? kind->table : std::string_view();
}

std::string_view InvoiceRowTypeText(int32_t invoiceType) {
  static constexpr std::string_view kTexts[] = {"Inv", "Inv", "Srv", "Crd", "Scr",
                                                "Pro", "Qte", "Prs", "Sqt"};
  // Codes 0 and 1 share "Inv". Anything outside 0 to 8 gives an empty view instead of indexing
  // past the table.
  if (invoiceType < 0 || invoiceType > 8) return {};
  return kTexts[invoiceType];
}

std::string_view NominalTypeText(uint8_t flags) {
  if (flags & kNominalBankFlag) return "Bank Account";
  // This is reached only when the bank bit is clear, so flags with both bits set read as a bank
  // account.
  if (flags & kNominalControlFlag) return "Control Account";
  return "Nominal Account";
}

std::string_view ProductTypeText(int32_t kind) {
  // Only 0 and 3 have their own texts; every other value, negative ones included, shows as
  // "Non-Stock".
  switch (kind) {
    case 0:
      return "Stock Item";
    case 3:
      return "Service Item";
    default:
      return "Non-Stock";
  }
}

bool FillFundRow(std::span<const uint8_t> record, catalog::DeriveSource& reader, FundListRow& row) {
  if (IsDeletedRecord(record)) return false;
  // Only stored fields are read from the fund, so no source is given here; the reader is used only
  // for the fund type lookup.
  const RecordFields f("FUND", record, 0, nullptr);
  // %03d pads to three digits, so fund 7 shows as "007", and snprintf never writes past the 9-byte
  // array.
  std::snprintf(row.fundId.data(), row.fundId.size(), "%03d",
                static_cast<int>(f.Integer("FUND_ID")));
  CopyText(row.description, f.Text("DESCRIPTION"));
  std::string fundType;
  // A fund type id of 0 is not looked up and leaves the type empty; otherwise the unique index is
  // tried before the fund type file is scanned.
  const std::vector<uint8_t> type =
      FindRecordById(reader, "FUND_TYPE", "FUND_TYPE_ID", kFundTypeIndex,
                     static_cast<uint32_t>(f.Integer("FUND_TYPE_ID")));
  if (!type.empty()) fundType = RecordFields("FUND_TYPE", type, 0, nullptr).Text("DESCRIPTION");
  CopyText(row.fundType, fundType);
  CopyText(row.nominalCode, f.Text("ACCOUNT_REF"));
  row.openingBalance = f.Double("OPENING_BALANCE");
  row.balance = f.Double("BALANCE");
  CopyText(row.contact, f.Text("CONTACT_NAME"));
  CopyText(row.heldBy, f.Text("HELD_BY"));
  return true;
}

bool BuildListRow(int32_t listType, std::span<const uint8_t> record, uint32_t recordNumber,
                  ListRowContext& context, ListRow& row) {
  // The row is reset first so nothing from a previous record survives, on the failure paths too.
  row = ListRow{};
  const ListKind* kind = FindListKind(listType);
  const ListGridLayout* layout = FindListGridLayout(listType);
  // An unknown list type, or one without a grid layout, gets the single placeholder cell instead
  // of one cell per column.
  if (kind == nullptr || layout == nullptr) {
    row.cells.assign(1, std::string(kNotImplementedText));
    return false;
  }
  // Checked after the type, so a deleted record leaves the row fully reset: no cells and record
  // number 0.
  if (IsDeletedRecord(record)) return false;
  row.recordNumber = recordNumber;
  Cells cells(*layout, row);
  // The source is passed so builders can read derived columns; the record is copied and padded to
  // its table's laid-out length.
  RecordFields f(kind->table, record, recordNumber, &context.source);
  // Every RowKind has a case here, and kinds that share a builder fall through to it together.
  switch (kind->kind) {
    case RowKind::kCustomer:
    case RowKind::kSupplier:
      BuildAccount(f, cells, row);
      break;
    case RowKind::kNominal:
      BuildNominal(f, cells);
      break;
    case RowKind::kProduct:
      BuildProduct(f, cells, context.decimals);
      break;
    case RowKind::kBank:
      BuildBank(f, cells, context.source);
      break;
    case RowKind::kInvoice:
    case RowKind::kSalesOrder:
    case RowKind::kPurchaseOrder:
      BuildDocument(f, cells, kind->kind);
      break;
    case RowKind::kFixedAsset:
      BuildFixedAsset(f, cells);
      break;
    case RowKind::kTransaction:
      BuildTransaction(f, cells);
      break;
    case RowKind::kActivity:
      BuildActivity(f, cells, record);
      break;
    case RowKind::kProject:
      BuildProject(f, cells, context.source);
      break;
    case RowKind::kProjectResource:
      BuildProjectResource(f, cells);
      break;
    case RowKind::kDepartment:
      BuildDepartment(f, cells);
      break;
    case RowKind::kFund:
      BuildFund(record, cells, context.source);
      break;
    case RowKind::kSubcontractor:
      BuildSubcontractor(f, cells, context.source);
      break;
  }
  return true;
}

bool BuildBroughtForwardRow(const ListGridLayout& layout, std::string_view details, double amount,
                            ListRow& row) {
  // All three columns must exist; otherwise the row is left as it was and false is returned.
  if (ColumnIndex(layout, C::kDetails) < 0 || ColumnIndex(layout, C::kDebit) < 0 ||
      ColumnIndex(layout, C::kCredit) < 0) {
    return false;
  }
  row = ListRow{};
  Cells cells(layout, row);
  cells.Set(C::kDetails, details);
  // The amount is rounded before the side is chosen. So 0.004 becomes 0 and shows as "0.00" under
  // credit, and -3.456 shows as "3.46" under credit; only an amount above zero after rounding goes
  // to debit.
  const double rounded = develop::Round(amount, 2);
  if (rounded > 0) {
    cells.Set(C::kDebit, AmountText(rounded));
  } else {
    cells.Set(C::kCredit, AmountText(std::fabs(rounded)));
  }
  return true;
}

std::string_view BroughtForwardDetails(int32_t listType) {
  // These are the same list types that kListKinds maps to the activity kind.
  switch (listType) {
    case 366:
    case 370:
    case 371:
      return kBroughtForwardBalance;
    default:
      return {};
  }
}

}  // namespace vl40::dialogs
