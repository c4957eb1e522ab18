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
inline constexpr size_t kStockLastTran = 5363;       // STOCK -> last STKTRANS
inline constexpr size_t kStockTranNext = 167;        // STKTRANS -> next of the product
inline constexpr size_t kHeaderNextInGroup = 224;    // HEADER -> next HEADER of a group
inline constexpr size_t kGdnNextLine = 182;          // GDNDATA -> next line of the note
inline constexpr size_t kGdnPreviousLine = 186;      // GDNDATA -> previous line

// Fields read by derivation rules at these offsets (their columns are derived).
inline constexpr size_t kItemDescription = 31;    // item description (61), rule 9
inline constexpr size_t kItemServiceFlag = 311;   // 8-bit
inline constexpr size_t kItemTextPosition = 312;  // 32-bit memo position, -1 none
inline constexpr size_t kItemTaxCode = 392;       // 16-bit tax code number
inline constexpr size_t kItemProjectId = 506;     // 32-bit PROJECT.DTA PROJECT_ID, 0 none
inline constexpr size_t kItemCostCodeId = 510;    // 32-bit PCCOSTCD.DTA COST_CODE_ID

// USAGE.DTA (allocations of payments to splits).
inline constexpr size_t kUsageDate = 126;
inline constexpr size_t kUsageAmount = 128;
inline constexpr size_t kUsageForeignAmount = 136;

// STOCK.DTA: the stock code (31 bytes at 0) keys STKINDEX.DTA; at most 50 components.
inline constexpr size_t kStockCode = 0;
inline constexpr size_t kStockCodeWidth = 31;
inline constexpr int kStockComponents = 50;

// Header and split fields the rules read that their columns derive from.
inline constexpr size_t kHeaderExcludedFromVat = 498;  // 16-bit
inline constexpr size_t kSplitTaxCode = 115;           // 32-bit tax code number, -1 none

// BKSTLN.DTA: whether the line's split counts with its group of transactions.
inline constexpr size_t kStatementLineGrouped = 17;  // 16-bit

// CATEGORY.DTA record n is chart n: its name, then ten category titles of 80 bytes.
inline constexpr size_t kChartName = 0;
inline constexpr size_t kChartNameWidth = 61;
inline constexpr size_t kChartTitles = 61;
inline constexpr size_t kChartTitleWidth = 80;
inline constexpr int kChartCategories = 10;
// A chart's file "<n>.COA": 96-byte records, 80 per category (category 1 first).
inline constexpr int32_t kChartLineLength = 96;
inline constexpr uint32_t kChartLinesPerCategory = 80;

// ACCSTAT.DTA: record k + 1 is account status k, its text at the start.
inline constexpr size_t kStatusText = 0;
inline constexpr size_t kStatusTextWidth = 75;

// Memo files (SRVTEXT.DTA, VATRTNMEMO.DTA): at a text's position a header of two 16-bit
// values (the second the text length), then the text. Texts start on 4-byte boundaries,
// so that the file stays a whole number of its 4-byte records.
inline constexpr size_t kMemoHeaderBytes = 4;
inline constexpr uint32_t kNoMemo = 0xFFFFFFFFu;

// ESUBMSSN.DTA: the tax office number and the employer's reference behind it.
inline constexpr size_t kTaxOfficeNumber = 61;
inline constexpr size_t kTaxOfficeWidth = 4;
inline constexpr size_t kEmployerReference = 65;
inline constexpr size_t kEmployerReferenceWidth = 12;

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
inline constexpr size_t kSetupLayoutFlag = 6542;        // 8-bit: company name on layouts
inline constexpr size_t kSetupStartMonth = 3505;        // 8-bit, 0 = January
inline constexpr size_t kSetupFinancialYear = 3506;     // 16-bit, full year
inline constexpr size_t kSetupCompanyId = 9013;         // 38 characters with braces
inline constexpr size_t kSetupCompanyIdWidth = 38;

// ACCOUNT.DTA record 1: NOMINAL.DTA record numbers of the control accounts, tax codes.
inline constexpr size_t kControlDebtors = 0;
inline constexpr size_t kControlCreditors = 4;
inline constexpr size_t kControlDefaultBank = 8;
inline constexpr size_t kControlSalesTax = 12;
inline constexpr size_t kControlPurchaseTax = 16;
inline constexpr size_t kControlSalesDiscount = 20;
inline constexpr size_t kControlPurchaseDiscount = 24;
inline constexpr size_t kControlDefaultSales = 28;
inline constexpr size_t kControlRetainedEarnings = 32;
inline constexpr size_t kControlBadDebts = 40;
inline constexpr size_t kControlAccruals = 44;
inline constexpr size_t kControlPrepayments = 48;
inline constexpr size_t kTaxCodeTable = 92;
inline constexpr size_t kTaxCodeEntry = 107;
inline constexpr int kTaxCodes = 100;
inline constexpr size_t kTaxCodeIncluded = 8;      // byte: included in the VAT return
inline constexpr size_t kTaxCodeEcSales = 9;       // byte: 0, 1 or 2
inline constexpr size_t kTaxCodeEcPurchase = 10;   // byte: 0, 1 or 2
inline constexpr size_t kTaxCodeRelated = 11;      // byte: the related code number
inline constexpr size_t kTaxCodeDescription = 12;  // text within the entry
inline constexpr size_t kTaxCodeDescriptionWidth = 61;
inline constexpr size_t kTaxCodeReverseCharge = 73;  // 32-bit

// ACCESS.DTA.
inline constexpr size_t kAccessRecordLength = 3989;
inline constexpr size_t kAccessUserName = 0;
inline constexpr size_t kAccessUserNameWidth = 33;
inline constexpr size_t kAccessRights = 57;
inline constexpr size_t kAccessRightsLength = 624;
inline constexpr size_t kAccessPassword = 3844;
inline constexpr size_t kAccessPasswordWidth = 33;

// Bank account types (BANK TYPE).
inline constexpr uint8_t kBankCheque = 1;
inline constexpr uint8_t kBankCash = 2;
inline constexpr uint8_t kBankCreditCard = 4;

// Bytes of the nominal type flags (NOMINAL ACCOUNT_TYPE).
inline constexpr uint8_t kNominalBank = 2;
inline constexpr uint8_t kNominalControl = 4;

}  // namespace vl40::company::layout
