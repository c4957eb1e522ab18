/*
 * Holds constant column tables for each kind of list and one layout table that maps a list type to
 * a name and a column table. The lookups scan these arrays linearly. Several list types share a
 * column table (both "Customers" entries use kAccounts), so editing a table changes every list
 * that points at it. The order within a table is the grid's display order and the index
 * ColumnIndex returns. Everything is constexpr with static storage, so the spans handed out stay
 * valid for the life of the process.
 */
#include "dialogs/lists/list_columns.h"

namespace vl40::dialogs {
namespace {

using C = ColumnId;
using T = CellType;

// Customers and suppliers (and their second views).
constexpr GridColumn kAccounts[] = {
    {C::kAccountRef, 40, "A/C", T::kText},    {C::kName, 120, "Name", T::kText},
    {C::kBalance, 50, "Balance", T::kAmount}, {C::kCreditLimit, 50, "Credit Limit", T::kAmount},
    {C::kContact, 70, "Contact", T::kText},   {C::kTelephone, 60, "Telephone", T::kText},
    {C::kOnHold, 20, "On Hold", T::kFlag},
};
// Debit, Credit and Type have no stored field in the NOMINAL_LEDGER column table, so only A/C and
// Name reach the filter library as sortable.
constexpr GridColumn kNominal[] = {
    {C::kAccountRef, 40, "N/C", T::kText},   {C::kName, 140, "Name", T::kText},
    {C::kDebit, 50, "Debit", T::kAmount},    {C::kCredit, 50, "Credit", T::kAmount},
    {C::kAccountType, 60, "Type", T::kText},
};
// Type is the only Products column with no STOCK field, and the In Stock and Sales Price cells are
// written with the company's quantity and price decimal places.
constexpr GridColumn kProducts[] = {
    {C::kProductCode, 60, "Product Code", T::kText},
    {C::kDescription, 140, "Description", T::kText},
    {C::kProductType, 50, "Type", T::kText},
    {C::kQuantityInStock, 45, "In Stock", T::kQuantity},
    {C::kSalesPrice, 45, "Sales Price", T::kPrice},
};
constexpr GridColumn kBanks[] = {
    {C::kAccountRef, 40, "A/C", T::kText},
    {C::kName, 140, "Name", T::kText},
    {C::kBankType, 50, "Type", T::kText},
    {C::kBalance, 50, "Balance", T::kAmount},
};
// Both invoice list types share this table. Only No., Date, A/C and Name match INVOICE fields, so
// Type, Amount, Printed and Posted are not sortable.
constexpr GridColumn kInvoices[] = {
    {C::kNumber, 35, "No.", T::kNumber},    {C::kDocumentType, 25, "Type", T::kText},
    {C::kDate, 45, "Date", T::kDate},       {C::kAccountRef, 40, "A/C", T::kText},
    {C::kName, 120, "Name", T::kText},      {C::kAmount, 50, "Amount", T::kAmount},
    {C::kPrinted, 20, "Printed", T::kFlag}, {C::kPosted, 20, "Posted", T::kFlag},
};
// The two status ids show here as Allocated and Despatched. The purchase order table gives the
// same ids the titles Status and Delivered, so a title belongs to its list while the id keeps one
// meaning.
constexpr GridColumn kSalesOrders[] = {
    {C::kNumber, 35, "No.", T::kNumber},
    {C::kDocumentType, 25, "Type", T::kText},
    {C::kDate, 45, "Date", T::kDate},
    {C::kAccountRef, 40, "A/C", T::kText},
    {C::kName, 120, "Name", T::kText},
    {C::kAmount, 50, "Amount", T::kAmount},
    {C::kFirstStatus, 40, "Allocated", T::kText},
    {C::kSecondStatus, 40, "Despatched", T::kText},
};
// With no document type column, every later position shifts: kDate is at 1 here but at 2 in
// kSalesOrders, and ColumnIndex for kDocumentType returns -1.
constexpr GridColumn kPurchaseOrders[] = {
    {C::kNumber, 35, "No.", T::kNumber},           {C::kDate, 45, "Date", T::kDate},
    {C::kAccountRef, 40, "A/C", T::kText},         {C::kName, 120, "Name", T::kText},
    {C::kAmount, 50, "Amount", T::kAmount},        {C::kFirstStatus, 40, "Status", T::kText},
    {C::kSecondStatus, 40, "Delivered", T::kText},
};
// Description maps to the DETAILS_1 field of FIXED_ASSET. The depreciation method column has no
// stored field and stays unsortable.
constexpr GridColumn kFixedAssets[] = {
    {C::kReference, 40, "Asset Ref", T::kText},
    {C::kDescription, 140, "Description", T::kText},
    {C::kPurchaseDate, 45, "Purchase Date", T::kDate},
    {C::kCostPrice, 50, "Cost Price", T::kAmount},
    {C::kNetBookValue, 50, "Net Book Value", T::kAmount},
    {C::kDepreciationMethod, 50, "Method", T::kText},
};
constexpr GridColumn kTransactions[] = {
    {C::kNumber, 35, "No.", T::kNumber},       {C::kTransactionType, 20, "Type", T::kText},
    {C::kAccountRef, 40, "Account", T::kText}, {C::kDate, 45, "Date", T::kDate},
    {C::kReference, 40, "Ref", T::kText},      {C::kDetails, 120, "Details", T::kText},
    {C::kNet, 50, "Net", T::kAmount},          {C::kTax, 45, "Tax", T::kAmount},
    {C::kPaid, 20, "Paid", T::kFlag},
};
// Customer, supplier and bank activity: one row per transaction header of the account.
constexpr GridColumn kActivity[] = {
    {C::kNumber, 35, "No.", T::kNumber},      {C::kTransactionType, 20, "Type", T::kText},
    {C::kDate, 45, "Date", T::kDate},         {C::kReference, 40, "Ref", T::kText},
    {C::kDetails, 120, "Details", T::kText},  {C::kAmount, 50, "Amount", T::kAmount},
    {C::kOutstanding, 50, "O/S", T::kAmount}, {C::kDebit, 50, "Debit", T::kAmount},
    {C::kCredit, 50, "Credit", T::kAmount},
};
// Status and Customer have no PROJECT field in the column-field table. Only reference, name and
// the two dates are sortable.
constexpr GridColumn kProjects[] = {
    {C::kReference, 50, "Reference", T::kText},  {C::kName, 120, "Name", T::kText},
    {C::kStatus, 70, "Status", T::kText},        {C::kCustomer, 100, "Customer", T::kText},
    {C::kStartDate, 45, "Start Date", T::kDate}, {C::kEndDate, 45, "End Date", T::kDate},
};
constexpr GridColumn kProjectResources[] = {
    {C::kReference, 40, "Reference", T::kText},
    {C::kName, 120, "Name", T::kText},
    {C::kUnit, 50, "Unit", T::kText},
    {C::kRate, 50, "Rate", T::kAmount},
};
// Number comes first, but the DEPARTMENT entries list only reference and name, so the number
// column is not sortable.
constexpr GridColumn kDepartments[] = {
    {C::kNumber, 30, "Number", T::kNumber},
    {C::kReference, 40, "Reference", T::kText},
    {C::kName, 140, "Name", T::kText},
};
// The fund row: id "%03d", description, fund type, nominal code, opening balance and
// balance, contact, held by.
constexpr GridColumn kFunds[] = {
    {C::kNumber, 30, "Fund ID", T::kText},
    {C::kDescription, 120, "Description", T::kText},
    {C::kFundType, 100, "Fund Type", T::kText},
    {C::kNominalCode, 40, "N/C", T::kText},
    {C::kOpeningBalance, 50, "Opening Balance", T::kAmount},
    {C::kBalance, 50, "Balance", T::kAmount},
    {C::kContact, 70, "Contact", T::kText},
    {C::kHeldBy, 100, "Held By", T::kText},
};
// The title "UTR" is shown for the tax reference id. None of these columns has an entry in the
// column-field table.
constexpr GridColumn kSubcontractors[] = {
    {C::kAccountRef, 40, "A/C", T::kText},   {C::kName, 120, "Name", T::kText},
    {C::kCompanyType, 50, "Type", T::kText}, {C::kVerificationStatus, 70, "Verification", T::kText},
    {C::kTaxReference, 50, "UTR", T::kText},
};
// The VAT ledger row: unique id, return type, period, amount, status, paid flag.
constexpr GridColumn kVatLedger[] = {
    {C::kUniqueId, 30, "ID", T::kNumber}, {C::kReturnType, 80, "Type", T::kText},
    {C::kPeriod, 90, "Period", T::kText}, {C::kAmount, 50, "Amount", T::kText},
    {C::kStatus, 40, "Status", T::kText}, {C::kPaid, 20, "Paid", T::kFlag},
};

// This order is the order ListGridLayouts yields and InstallListColumns walks. Each list type
// appears once, so FindListGridLayout's first match is the only one.
constexpr ListGridLayout kLayouts[] = {
    {60, "VAT ledger", kVatLedger},
    {256, "Customers", kAccounts},
    {257, "Suppliers", kAccounts},
    {258, "Nominal accounts", kNominal},
    {259, "Products", kProducts},
    {260, "Bank accounts", kBanks},
    {261, "Invoices", kInvoices},
    {267, "Sales orders", kSalesOrders},
    {268, "Purchase orders", kPurchaseOrders},
    {285, "Fixed assets", kFixedAssets},
    {288, "Transactions", kTransactions},
    {306, "Projects", kProjects},
    {311, "Project resources", kProjectResources},
    {329, "Departments", kDepartments},
    {334, "Sales orders", kSalesOrders},
    {335, "Funds", kFunds},
    {338, "Invoices", kInvoices},
    {339, "Purchase orders", kPurchaseOrders},
    {344, "CIS subcontractors", kSubcontractors},
    {362, "Customers", kAccounts},
    {363, "Suppliers", kAccounts},
    {365, "Transactions", kTransactions},
    {366, "Bank activity", kActivity},
    {370, "Customer activity", kActivity},
    {371, "Supplier activity", kActivity},
};

}  // namespace

// The span covers the whole static array, so callers may keep it.
std::span<const ListGridLayout> ListGridLayouts() {
  return kLayouts;
}

// A list type not in the table, such as 262, gives null after a scan of all 25 entries.
const ListGridLayout* FindListGridLayout(int32_t listType) {
  for (const ListGridLayout& layout : kLayouts)
    if (layout.listType == listType) return &layout;
  return nullptr;
}

// The result is the zero-based display position. For example, kAmount in kPurchaseOrders is 4, and
// a missing id gives -1.
int ColumnIndex(const ListGridLayout& layout, ColumnId id) {
  for (size_t i = 0; i < layout.columns.size(); ++i)
    if (layout.columns[i].id == id) return static_cast<int>(i);
  return -1;
}

}  // namespace vl40::dialogs
