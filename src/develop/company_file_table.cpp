// The company file table, the file-open order, ledger types and report data file
// names (see company_file_table.h). The table and the order are generated data
// (company_file_table.inc), so that no row of them is typed by hand.
#include "develop/company_file_table.h"

#include <array>
#include <cstdio>

namespace vl40::develop {
namespace {

// First and last file number of a run of the file-open order.
struct OrderRange {
  // Both ends are inclusive: a range {3, 5} puts files 3, 4 and 5 into the order.
  int32_t first;
  int32_t last;
};

#include "develop/company_file_table.inc"

// Runs at compile time and lays the ranges out one after another in table order. If the ranges
// held more files than the array, the out-of-bounds write would make the constant evaluation fail.
constexpr std::array<int32_t, kFileOpenOrderCount> ExpandFileOpenOrder() {
  std::array<int32_t, kFileOpenOrderCount> order{};
  size_t n = 0;
  for (const OrderRange& range : kFileOpenOrderRanges) {
    for (int32_t file = range.first; file <= range.last; ++file) order[n++] = file;
  }
  return order;
}

constexpr std::array<int32_t, kFileOpenOrderCount> kFileOpenOrder = ExpandFileOpenOrder();

// Counts the same ranges independently. The assertion below then guarantees that the expanded
// order fills the array exactly, with no zero entries left at its end.
constexpr int CountRanges() {
  int count = 0;
  for (const OrderRange& range : kFileOpenOrderRanges) count += range.last - range.first + 1;
  return count;
}
static_assert(CountRanges() == kFileOpenOrderCount, "the file-open order ranges do not add up");

// Returned for numbers outside the table. Like a row without a file, it has a null name, so
// callers can test for a file with one check.
constexpr CompanyFileRow kEmptyRow{nullptr, 0, false, 0};

struct LedgerFiles {
  int32_t ledger_type;
  int32_t data_file;
  int32_t index_file;  // 0: none
};

// Searched linearly, first match wins. Types 264, 265 and 279 share the invoice files. Types 273,
// 275 and 278 have no index file (0), so anything that needs both files refuses them.
constexpr LedgerFiles kLedgerFiles[] = {
    {kLedgerCustomers, kSalesDta, kSalIndexDta},
    {kLedgerSuppliers, kPurchaseDta, kPurIndexDta},
    {kLedgerNominal, kNominalDta, kNomIndexDta},
    {kLedgerProducts, kStockDta, kStkIndexDta},
    {kLedgerBank, kBankDta, kBnkIndexDta},
    {kLedgerInvoices, kInvoiceDta, kInvIndexDta},
    {264, kInvoiceDta, kInvIndexDta},
    {265, kInvoiceDta, kInvIndexDta},
    {279, kInvoiceDta, kInvIndexDta},
    {kLedgerSalesOrders, kSaOrderDta, kSaoIndexDta},
    {kLedgerPurchaseOrders, kPuOrderDta, kPuoIndexDta},
    {273, kRecurDta, 0},
    {275, kAccountDta, 0},
    {278, kAssetsDta, 0},
    {285, kAstDataDta, kAstIndexDta},
    {303, kProjectDta, kPrjUnqIxDta},
    {304, kPcCostCdDta, kPcCUnqIxDta},
};

// Null for a ledger type that is not listed; the lookups below then give 0.
const LedgerFiles* FindLedger(int32_t ledger_type) {
  for (const LedgerFiles& ledger : kLedgerFiles) {
    if (ledger.ledger_type == ledger_type) return &ledger;
  }
  return nullptr;
}

// Name prefixes of the report data files by descriptor, from 247; 249 has none.
constexpr const char* kReportPrefixes[] = {
    "REMITT",          // 247 REMITTANCE
    "UPDATE",          // 248 UPDATE_LEDGER
    nullptr,           // 249
    "VATSUM",          // 250 VAT_SUMMARY
    "VATRET",          // 251 VAT_RETURN
    "ECSALES_HEADER",  // 252 ECSALES_HEADER
    "ECSALES_SPLIT",   // 253 ECSALES_SPLIT
    "ECSALES_FILL",    // 254 ECSALES_FILL
    "VATADJ",          // 255 VAT_ADJUSTMENT
    "VAT_RC_HEADER",   // 256 VAT_REV_CHARGE_HEADER
    "VAT_RC_RETURN",   // 257 VAT_REV_CHARGE_RETURN
    "VAT_RC_DETAIL",   // 258 VAT_REV_CHARGE_DETAIL
    "VATDET",          // 259 VAT_DETAILS
    "RTDSUM",          // 260 RTD_SUMMARY
};
// Keeps the prefix array covering 247-260 exactly, so the subtraction in ReportFilePrefix always
// indexes inside it.
static_assert(std::size(kReportPrefixes) == kLastReportDescriptor - kFirstReportDescriptor + 1);

}  // namespace

std::span<const CompanyFileRow, kCompanyFileRows> CompanyFileTable() {
  return std::span<const CompanyFileRow, kCompanyFileRows>(kCompanyFileTable);
}

// Any out-of-range number, negative or too large, gets the empty row rather than an out-of-bounds
// read.
const CompanyFileRow& CompanyFileTableRow(int file_number) {
  if (file_number < 0 || file_number >= kCompanyFileRows) return kEmptyRow;
  return kCompanyFileTable[file_number];
}

std::span<const int32_t> FileOpenOrder() {
  return kFileOpenOrder;
}

int32_t GetDataFileNumber(int32_t ledger_type) {
  const LedgerFiles* ledger = FindLedger(ledger_type);
  return ledger != nullptr ? ledger->data_file : 0;
}

int32_t GetIndexFileNumber(int32_t ledger_type) {
  const LedgerFiles* ledger = FindLedger(ledger_type);
  return ledger != nullptr ? ledger->index_file : 0;
}

// Descriptor 249 is inside the range but its prefix is null, so it is treated like a descriptor
// outside it.
const char* ReportFilePrefix(int32_t descriptor) {
  if (descriptor < kFirstReportDescriptor || descriptor > kLastReportDescriptor) return nullptr;
  return kReportPrefixes[descriptor - kFirstReportDescriptor];
}

// The folder is used as given, with no separator added. For example, folder "D:\ACC\", descriptor
// 250 and UFID 7 give "D:\ACC\VATSUM.007.V40", while UFID 1234 gives ".1234.V40", because %03u
// sets only a minimum width.
std::string ReportFileName(std::string_view data_folder, int32_t descriptor, uint16_t ufid) {
  const char* prefix = ReportFilePrefix(descriptor);
  if (prefix == nullptr) return std::string();
  // The longest suffix, ".65535.V40", is 10 characters plus its NUL, so 16 bytes always suffice.
  char number[16];
  std::snprintf(number, sizeof number, ".%03u.V40", static_cast<unsigned>(ufid));
  std::string name(data_folder);
  name += prefix;
  name += number;
  return name;
}

}  // namespace vl40::develop
