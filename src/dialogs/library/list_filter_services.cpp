// The lists' services over the host's filter library, and the column tables it sorts and
// searches by.
#include "dialogs/library/list_filter_services.h"

#include <span>
#include <string_view>

#include "dialogs/filter/list_filter.h"
#include "dialogs/host/globvar.h"
#include "dialogs/lists/list_columns.h"
#include "dialogs/lists/list_rows.h"

namespace vl40::dialogs {

namespace {

// The open company's context; null while none is open.
const host::CDContext* Context() {
  // The one static context is rebuilt from the global block on every call and handed out by
  // address. A pointer taken earlier therefore shows whatever the latest call found. With no
  // global block or no data context, null is returned and every service falls to its default.
  static host::CDContext context(nullptr);
  if (host::g_lpGlobVar == nullptr || !host::g_lpGlobVar->dataContext) return nullptr;
  context = host::CDContext(host::g_lpGlobVar->dataContext.get());
  return &context;
}

// A list type is known when the host has a file entry for it. Unknown types never reach the host's
// filter functions.
bool Known(int32_t listType) {
  return host::FindListTypeFiles(listType) != nullptr;
}

// Which stored field of a table a grid column shows. Columns not listed show texts looked
// up elsewhere, derived or made from codes, whose order is not the stored value's.
struct ColumnField {
  std::string_view table;
  ColumnId id;
  std::string_view field;
};

// Looked up linearly by the (table, column id) pair, and each pair appears once. For example,
// ("STOCK", kProductType) is absent, so the Products grid's Type column is not given to the filter
// library.
constexpr ColumnField kColumnFields[] = {
    {"SALES_LEDGER", ColumnId::kAccountRef, "ACCOUNT_REF"},
    {"SALES_LEDGER", ColumnId::kName, "NAME"},
    {"SALES_LEDGER", ColumnId::kBalance, "BALANCE"},
    {"SALES_LEDGER", ColumnId::kCreditLimit, "CREDIT_LIMIT"},
    {"SALES_LEDGER", ColumnId::kContact, "CONTACT_NAME"},
    {"SALES_LEDGER", ColumnId::kTelephone, "TELEPHONE"},
    {"SALES_LEDGER", ColumnId::kOnHold, "ACCOUNT_ON_HOLD"},
    {"PURCHASE_LEDGER", ColumnId::kAccountRef, "ACCOUNT_REF"},
    {"PURCHASE_LEDGER", ColumnId::kName, "NAME"},
    {"PURCHASE_LEDGER", ColumnId::kBalance, "BALANCE"},
    {"PURCHASE_LEDGER", ColumnId::kCreditLimit, "CREDIT_LIMIT"},
    {"PURCHASE_LEDGER", ColumnId::kContact, "CONTACT_NAME"},
    {"PURCHASE_LEDGER", ColumnId::kTelephone, "TELEPHONE"},
    {"PURCHASE_LEDGER", ColumnId::kOnHold, "ACCOUNT_ON_HOLD"},
    {"NOMINAL_LEDGER", ColumnId::kAccountRef, "ACCOUNT_REF"},
    {"NOMINAL_LEDGER", ColumnId::kName, "NAME"},
    {"STOCK", ColumnId::kProductCode, "STOCK_CODE"},
    {"STOCK", ColumnId::kDescription, "DESCRIPTION"},
    {"STOCK", ColumnId::kQuantityInStock, "QTY_IN_STOCK"},
    {"STOCK", ColumnId::kSalesPrice, "SALES_PRICE"},
    {"BANK", ColumnId::kAccountRef, "ACCOUNT_REF"},
    {"BANK", ColumnId::kName, "NAME"},
    {"INVOICE", ColumnId::kNumber, "INVOICE_NUMBER"},
    {"INVOICE", ColumnId::kDate, "INVOICE_DATE"},
    {"INVOICE", ColumnId::kAccountRef, "ACCOUNT_REF"},
    {"INVOICE", ColumnId::kName, "NAME"},
    {"SALES_ORDER", ColumnId::kNumber, "ORDER_NUMBER"},
    {"SALES_ORDER", ColumnId::kDate, "ORDER_DATE"},
    {"SALES_ORDER", ColumnId::kAccountRef, "ACCOUNT_REF"},
    {"SALES_ORDER", ColumnId::kName, "NAME"},
    {"PURCHASE_ORDER", ColumnId::kNumber, "ORDER_NUMBER"},
    {"PURCHASE_ORDER", ColumnId::kDate, "ORDER_DATE"},
    {"PURCHASE_ORDER", ColumnId::kAccountRef, "ACCOUNT_REF"},
    {"PURCHASE_ORDER", ColumnId::kName, "NAME"},
    {"FIXED_ASSET", ColumnId::kReference, "ASSET_REF"},
    {"FIXED_ASSET", ColumnId::kDescription, "DETAILS_1"},
    {"FIXED_ASSET", ColumnId::kPurchaseDate, "PURCHASE_DATE"},
    {"FIXED_ASSET", ColumnId::kCostPrice, "COST_PRICE"},
    {"FIXED_ASSET", ColumnId::kNetBookValue, "NET_BOOK"},
    {"AUDIT_HEADER", ColumnId::kDate, "DATE"},
    {"AUDIT_HEADER", ColumnId::kReference, "INV_REF"},
    {"AUDIT_HEADER", ColumnId::kDetails, "DETAILS"},
    {"PROJECT", ColumnId::kReference, "REFERENCE"},
    {"PROJECT", ColumnId::kName, "NAME"},
    {"PROJECT", ColumnId::kStartDate, "START_DATE"},
    {"PROJECT", ColumnId::kEndDate, "END_DATE"},
    {"PROJECT_RESOURCE", ColumnId::kReference, "REFERENCE"},
    {"PROJECT_RESOURCE", ColumnId::kName, "NAME"},
    {"PROJECT_RESOURCE", ColumnId::kUnit, "UNIT"},
    {"PROJECT_RESOURCE", ColumnId::kRate, "RATE"},
    {"DEPARTMENT", ColumnId::kReference, "REFERENCE"},
    {"DEPARTMENT", ColumnId::kName, "NAME"},
};

// An empty view means the column shows no stored field. InstallListColumns reads that as a column
// the filter library cannot sort or search by.
std::string_view FieldShown(std::string_view table, ColumnId id) {
  for (const ColumnField& c : kColumnFields) {
    if (c.table == table && c.id == id) return c.field;
  }
  return {};
}

}  // namespace

// Index and order come from the host's state for the list in the open company. Otherwise they come
// from the in-memory fallback, so a grid can still be sorted with no company open.
int HostListFilter::GetSortedColumnIndex(int32_t listType) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType)) return Fallback().GetSortedColumnIndex(listType);
  return host::GetSortedColumnIndex(*context, listType);
}

int HostListFilter::GetSortedColumnOrder(int32_t listType) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType)) return Fallback().GetSortedColumnOrder(listType);
  return host::GetSortedColumnOrder(*context, listType);
}

void HostListFilter::SetSortedColumnIndex(host::HWND dialog, int32_t listType, int column) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType)) {
    // A list without a criteria index keeps its own index's order.
    Fallback().SetSortedColumnIndex(dialog, listType, 0);
    return;
  }
  host::SetSortedColumnIndex(*context, listType, column);
}

// The result is whatever the store that took the order reports, the host or the fallback.
bool HostListFilter::SetSortedColumnOrder(host::HWND dialog, int32_t listType, int order) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType))
    return Fallback().SetSortedColumnOrder(dialog, listType, order);
  return host::SetSortedColumnOrder(*context, listType, order);
}

// Filter state, status text, the applied flag and the criteria count have no fallback. An unknown
// list or no open company reads as no filter, empty text, false and 0, and SetFilterState then
// drops the change.
bool HostListFilter::GetFilterState(int32_t listType) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType)) return false;
  return host::GetFilterState(*context, listType);
}

void HostListFilter::SetFilterState(host::HWND, int32_t listType, bool applied) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType)) return;
  host::SetFilterState(*context, listType, applied);
}

std::string HostListFilter::GetFilterStatusText(int32_t listType) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType)) return {};
  return host::GetFilterStatusText(*context, listType);
}

// Unknown lists, or any list with no company open, get the fallback's editor instead of the
// host's.
bool HostListFilter::ModifyFilter(host::HWND dialog, int32_t listType) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType)) return Fallback().ModifyFilter(dialog, listType);
  return host::ModifyFilter(dialog, *context, listType);
}

bool HostListFilter::IsSortOrFilterApplied(int32_t listType) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType)) return false;
  return host::IsSortOrFilterApplied(*context, listType);
}

uint32_t HostListFilter::GetNoOfCriteriaAccounts(int32_t listType) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType)) return 0;
  return host::GetNoOfCriteriaAccounts(*context, listType);
}

// The descriptor is pointed at this user's file first, so that the list reads the file
// whose presence was checked.
bool HostListFilter::CriteriaIndexExists(int32_t listType) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType)) return false;
  // The descriptor call comes first and short-circuits, so a list without a descriptor reports no
  // index without checking for the file.
  return host::CriteriaIndexDescriptor(*context, listType) != nullptr &&
         host::CriteriaIndexExists(*context, listType);
}

// The host's reset clears the state stored for the company. The fallback clears only the in-memory
// state for the list.
void HostListFilter::ResetListFilter(int32_t listType) {
  const host::CDContext* context = Context();
  if (context == nullptr || !Known(listType)) {
    Fallback().ResetListFilter(listType);
    return;
  }
  host::ResetListFilter(*context, listType);
}

// k is the column's position in the grid, not in the vector being built, so the numbers the filter
// library gets match the grid's display positions when columns are skipped. For Products, code 0,
// description 1, type 2 (skipped), in stock 3 and price 4 give the entries 0, 1, 3 and 4.
std::vector<int32_t> InstallListColumns() {
  std::vector<int32_t> refused;
  for (const ListGridLayout& layout : ListGridLayouts()) {
    if (!Known(layout.listType)) continue;
    const std::string_view table = ListRecordTable(layout.listType);
    std::vector<host::ListColumnField> columns;
    for (size_t k = 0; k < layout.columns.size(); ++k) {
      const std::string_view field = FieldShown(table, layout.columns[k].id);
      if (!field.empty())
        columns.push_back({static_cast<int32_t>(k), field, layout.columns[k].title});
    }
    // A layout with no stored-field columns still sends an empty table. Layouts of unknown list
    // types are skipped and never appear among the refused.
    if (!host::SetListColumns(layout.listType, columns)) refused.push_back(layout.listType);
  }
  return refused;
}

// The services object is function-static, so repeated calls install the same object. The column
// tables go in before the services are set, and the refused list is dropped here.
void InstallHostListFilter() {
  static HostListFilter services;
  InstallListColumns();
  SetListFilterServices(&services);
}

}  // namespace vl40::dialogs
