// Fields of the company files that are not catalog columns of their own: the record
// chains that queries follow (first child in the parent record, next child in the child
// record), the setup record's settings, the counter record's control accounts and tax
// codes, and the product and allocation fields that rules read. Every catalogued field is
// placed through the catalog instead (record_builder.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vl40::company::layout {

// Record chains (32-bit record numbers, 0 ends a chain).
inline constexpr size_t kLedgerFirstHeader = 3532;   // SALES/PURCHASE -> first HEADER
inline constexpr size_t kHeaderNextOfAccount = 216;  // HEADER -> next HEADER of the account
inline constexpr size_t kHeaderFirstSplit = 204;     // HEADER -> first SPLITS
inline constexpr size_t kSplitNextOfHeader = 179;    // SPLITS -> next SPLITS of the header
inline constexpr size_t kSplitFirstUsage = 187;      // SPLITS -> first USAGE
inline constexpr size_t kUsageNext = 168;            // USAGE -> next USAGE of the split
inline constexpr size_t kNominalLastSplit = 1023;    // NOMINAL -> last SPLITS of the account
inline constexpr size_t kNominalFirstSplit = 1027;   // NOMINAL -> first SPLITS
inline constexpr size_t kSplitNextOfNominal = 195;   // SPLITS -> next SPLITS of the nominal
inline constexpr size_t kDocumentFirstItem = 1383;   // INVOICE/SAORDER/PUORDER -> first item
inline constexpr size_t kItemNext = 398;             // item -> next item of the document
inline constexpr size_t kStockFirstTran = 5367;      // STOCK -> first STKTRANS

// Fields read by derivation rules at these offsets (their columns are derived).
inline constexpr size_t kItemDescription = 31;    // item description (61), rule 9
inline constexpr size_t kItemServiceFlag = 311;   // 8-bit
inline constexpr size_t kItemTextPosition = 312;  // 32-bit memo position, -1 none
inline constexpr size_t kItemTaxCode = 392;       // 16-bit tax code number

// USAGE.DTA (allocations of payments to splits).
inline constexpr size_t kUsageDate = 126;
inline constexpr size_t kUsageAmount = 128;
inline constexpr size_t kUsageForeignAmount = 136;

// STOCK.DTA (no catalog layout yet).
inline constexpr size_t kStockCode = 0;              // 31
inline constexpr size_t kStockDescription = 31;      // 61, as in the item records
inline constexpr size_t kStockComponentCodes = 153;  // 50 x 31
inline constexpr size_t kStockComponentWidth = 31;
inline constexpr size_t kStockComponentQuantities = 2550;  // 50 doubles
inline constexpr size_t kStockIgnoreLevel = 3870;          // 8-bit
inline constexpr size_t kStockCategory = 3879;             // 16-bit STKCAT record number
inline constexpr size_t kStockQtyInStock = 5327;
inline constexpr size_t kStockQtyAllocated = 5343;

// SETUP.DTA record 1.
inline constexpr size_t kSetupDataVersion = 0;        // 16-bit, low byte 18
inline constexpr size_t kSetupCompanyPassword = 397;  // encoded text
inline constexpr size_t kSetupPasswordWidth = 33;
inline constexpr size_t kSetupSalesAgingMode = 655;    // 8-bit: 0 days, 1 months, 2 month ends
inline constexpr size_t kSetupSalesAgingLimits = 840;  // four 16-bit day limits
inline constexpr size_t kSetupPurchaseAgingMode = 959;
inline constexpr size_t kSetupPurchaseAgingLimits = 984;
inline constexpr size_t kSetupEndOfReport = 1052;       // 16-bit
inline constexpr size_t kSetupAccessControl = 1056;     // 16-bit, non-zero: users are checked
inline constexpr size_t kSetupPriceDecimals = 1094;     // 16-bit
inline constexpr size_t kSetupQuantityDecimals = 1096;  // 16-bit
inline constexpr size_t kSetupStartMonth = 3505;        // 8-bit, 0 = January
inline constexpr size_t kSetupFinancialYear = 3506;     // 16-bit, full year
inline constexpr size_t kSetupCompanyId = 9013;         // 38 characters with braces
inline constexpr size_t kSetupCompanyIdWidth = 38;

// ACCOUNT.DTA record 1: NOMINAL.DTA record numbers of the control accounts, tax codes.
inline constexpr size_t kControlDebtors = 0;
inline constexpr size_t kControlCreditors = 4;
inline constexpr size_t kControlSalesTax = 12;
inline constexpr size_t kControlPurchaseTax = 16;
inline constexpr size_t kTaxCodeTable = 92;
inline constexpr size_t kTaxCodeEntry = 107;
inline constexpr int kTaxCodes = 100;
inline constexpr size_t kTaxCodeIncluded = 8;      // byte: included in the VAT return
inline constexpr size_t kTaxCodeDescription = 12;  // text within the entry
inline constexpr size_t kTaxCodeDescriptionWidth = 61;

// ACCESS.DTA.
inline constexpr size_t kAccessRecordLength = 3989;
inline constexpr size_t kAccessUserName = 0;
inline constexpr size_t kAccessUserNameWidth = 33;
inline constexpr size_t kAccessRights = 57;
inline constexpr size_t kAccessRightsLength = 624;
inline constexpr size_t kAccessPassword = 3844;
inline constexpr size_t kAccessPasswordWidth = 33;

// Bytes of the nominal type flags (NOMINAL ACCOUNT_TYPE).
inline constexpr uint8_t kNominalBank = 2;
inline constexpr uint8_t kNominalControl = 4;

}  // namespace vl40::company::layout
