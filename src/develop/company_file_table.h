// The fixed set of files of a company's data folder: the company file table (name,
// record length, duplicate keys, key type of each file number), the order in which
// groups of files are opened, the data and index files of each ledger type, and the
// names of the data files the accounts program prepares for reports.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vl40::develop {

// One row of CompanyFileTable. Rows without a file have a null name.
struct CompanyFileRow {
  const char* name;
  int32_t record_length;
  bool duplicate_keys;  // an index that allows duplicate keys
  uint8_t key_type;     // 1: unsigned 32-bit key, 0: text key
};

constexpr int kCompanyFileRows = 247;     // file numbers 0-246; 242-246 are empty
constexpr int kCompanyFileSetSize = 297;  // descriptors of a CompanyFileSet

// The whole table, indexed by file number.
std::span<const CompanyFileRow, kCompanyFileRows> CompanyFileTable();
// Row `file_number`; the empty row for a number outside 0-246.
const CompanyFileRow& CompanyFileTableRow(int file_number);

// The order in which OpenFiles opens the files of a group (CloseFiles closes them in
// reverse), so that every workstation takes its exclusive opens and locks in the same
// order: SETUP.DTA first, ACCOUNT.DTA second. 275 file numbers; 239-246 are not in it.
std::span<const int32_t> FileOpenOrder();

// File numbers used by name elsewhere.
constexpr int32_t kSetupDta = 0;
constexpr int32_t kInvoiceDta = 1;
constexpr int32_t kInvIndexDta = 2;
constexpr int32_t kInvItemDta = 3;
constexpr int32_t kStockDta = 4;
constexpr int32_t kStkIndexDta = 5;
constexpr int32_t kStkTransDta = 6;
constexpr int32_t kSalesDta = 8;
constexpr int32_t kPurchaseDta = 9;
constexpr int32_t kNominalDta = 10;
constexpr int32_t kBankDta = 11;
constexpr int32_t kHeaderDta = 12;
constexpr int32_t kSalIndexDta = 13;
constexpr int32_t kPurIndexDta = 14;
constexpr int32_t kNomIndexDta = 15;
constexpr int32_t kBnkIndexDta = 16;
constexpr int32_t kCategoryDta = 17;
constexpr int32_t kAccountDta = 18;  // the counter file: record 1 holds the record counters
constexpr int32_t kDepartmDta = 19;
constexpr int32_t kRecurDta = 21;
constexpr int32_t kAssetsDta = 24;
constexpr int32_t kSaOrderDta = 25;
constexpr int32_t kSaoIndexDta = 26;
constexpr int32_t kSaoItemDta = 27;
constexpr int32_t kPuOrderDta = 28;
constexpr int32_t kPuoIndexDta = 29;
constexpr int32_t kPuoItemDta = 30;
constexpr int32_t kAccessDta = 31;
constexpr int32_t kQueueDta = 32;
constexpr int32_t kAstIndexDta = 33;
constexpr int32_t kAstDataDta = 34;
constexpr int32_t kSplitsDta = 36;
constexpr int32_t kProjectDta = 83;
constexpr int32_t kPrjUnqIxDta = 85;
constexpr int32_t kPcCostCdDta = 92;
constexpr int32_t kPcCUnqIxDta = 94;

// Files 0-53 must exist in a data folder, except ACCESS.DTA and QUEUE.DTA.
constexpr int32_t kLastEssentialFile = 53;

// Ledger types: numbers from 256 upward that name a ledger or document kind.
constexpr int32_t kLedgerCustomers = 256;
constexpr int32_t kLedgerSuppliers = 257;
constexpr int32_t kLedgerNominal = 258;
constexpr int32_t kLedgerProducts = 259;
constexpr int32_t kLedgerBank = 260;
constexpr int32_t kLedgerInvoices = 261;
constexpr int32_t kLedgerSalesOrders = 267;
constexpr int32_t kLedgerPurchaseOrders = 268;

// The data file and the index file of a ledger type; 0 for a type without one (or
// for an unknown type, for both).
int32_t GetDataFileNumber(int32_t ledger_type);
int32_t GetIndexFileNumber(int32_t ledger_type);

// Report data files: descriptors 247-260 (249 excepted) name files that the accounts
// program prepares for a report run, "<data folder><prefix>.<UFID, 3 digits>.V40".
constexpr int32_t kFirstReportDescriptor = 247;
constexpr int32_t kLastReportDescriptor = 260;
// The name prefix of a report data file descriptor; null for any other descriptor.
const char* ReportFilePrefix(int32_t descriptor);
// The path of a report data file; `data_folder` ends in a separator. Empty for a
// descriptor that is not a report data file.
std::string ReportFileName(std::string_view data_folder, int32_t descriptor, uint16_t ufid);

}  // namespace vl40::develop
