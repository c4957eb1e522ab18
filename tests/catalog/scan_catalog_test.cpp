// Name matching, table and column lookup, and the catalog scan with its patterns, separator
// character, table-id filter and scale resolution.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/catalog.h"

namespace vl40::catalog {
namespace {

// Each case compares over `n` characters, and `n` counts the terminator. "SALES" against
// "SALES_LEDGER" over 6 compares the requested string's end with '_' and fails. Over 5 it stops
// before that point, so it is a prefix match.
TEST(NameMatch, ComparesOverTheGivenLength) {
  struct Case {
    std::string_view requested, name;
    std::size_t n;
    char separator;
    bool match;
  };
  // With '-' as the separator, "SALES-LEDGER" matches the stored '_'. With '_' as the separator,
  // the hyphen is an ordinary character and does not match. A zero length matches any name,
  // including against an empty request.
  const Case cases[] = {
      {"SALES_LEDGER", "SALES_LEDGER", 13, '_', true},
      {"sales_ledger", "SALES_LEDGER", 13, '_', true},   // case is ignored
      {"SALES-LEDGER", "SALES_LEDGER", 13, '-', true},   // the separator stands for '_'
      {"SALES-LEDGER", "SALES_LEDGER", 13, '_', false},  // but only when it is the separator
      {"SALES_LEDGER", "SALES_LEDGER", 13, '-', true},   // '_' itself still matches '_'
      {"SALES", "SALES_LEDGER", 6, '_', false},          // the terminator must match too
      {"SALES", "SALES_LEDGER", 5, '_', true},           // a prefix over its own length
      {"SALES_LEDGERS", "SALES_LEDGER", 14, '_', false},
      {"", "ANYTHING", 0, '_', true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameMatch(c.requested, c.name, c.n, c.separator), c.match)
        << c.requested << " / " << c.name << " over " << c.n;
  }
}

// A prepared pattern ending in '%' keeps the text before it as a prefix, and a pattern with no
// trailing '%' must equal the whole name. An absent pattern, an empty one and "%" alone each match
// every name.
TEST(NameMatch, PatternsArePreparedAsPrefixOrExactMatches) {
  struct Case {
    std::optional<std::string_view> pattern;
    std::string_view name;
    bool match;
  };
  const Case cases[] = {
      {std::nullopt, "BANK", true}, {"", "BANK", true},      {"%", "BANK", true},
      {"BA%", "BANK", true},        {"BA%", "ABANK", false}, {"BANK", "BANK", true},
      {"BAN", "BANK", false},       {"B%K", "BANK", false},  // '%' only at the end
      {"B_NK", "BANK", false},                               // '_' is no single-character wildcard
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PatternMatches(PreparePattern(c.pattern), c.name, '_'), c.match)
        << (c.pattern ? *c.pattern : "(absent)") << " / " << c.name;
  }
  // A pattern is cut to 64 characters before its end is looked at.
  const std::string longName(70, 'A');
  // "63 A's + %" is 64 characters, so the cut keeps the '%'. The pattern becomes the prefix of 63
  // A's, which the 70-character name starts with.
  EXPECT_TRUE(PatternMatches(PreparePattern(std::string(63, 'A') + "%"), longName, '_'));
  // "64 A's + %" is 65 characters, and the cut to 64 drops the '%'. What is left is the exact name
  // of 64 A's, which is not the 70-character name.
  EXPECT_FALSE(PatternMatches(PreparePattern(std::string(64, 'A') + "%"), longName, '_'));
}

// Stored names always use '_'. `ShownName` replaces each '_' with the separator, so it leaves the
// name alone when the separator is '_'.
TEST(NameMatch, ShownNamesUseTheSeparator) {
  EXPECT_EQ(ShownName("AUDIT_HISTORY_SPLIT", '-'), "AUDIT-HISTORY-SPLIT");
  EXPECT_EQ(ShownName("AUDIT_HISTORY_SPLIT", '_'), "AUDIT_HISTORY_SPLIT");
}

class CatalogLookup : public ::testing::Test {
 protected:
  // Records a test failure when the name is absent. It still returns a valid reference, the first
  // table, so that the caller can go on without dereferencing null.
  const CatalogTable& Table(std::string_view name) {
    const CatalogTable* table = FindTable(tables_, name, '_');
    EXPECT_NE(table, nullptr) << name;
    return table ? *table : tables_.front();
  }
  std::vector<CatalogTable> tables_ = BuildConnectionTables(18);
};

// In the list from `BuildConnectionTables(18)`, index 2 is SALES_LEDGER. Lookup is by the whole
// name: "SALES", "AUDIT" and "" are prefixes of real names and give null.
TEST_F(CatalogLookup, TablesAreFoundByExactNameIgnoringCase) {
  EXPECT_EQ(FindTable(tables_, "sales_ledger", '_'), &tables_[2]);
  EXPECT_EQ(FindTable(tables_, "SALES-LEDGER", '-'), &tables_[2]);
  EXPECT_EQ(FindTable(tables_, "SALES", '_'), nullptr);
  EXPECT_EQ(FindTable(tables_, "AUDIT", '_'), nullptr);
  EXPECT_EQ(FindTable(tables_, "", '_'), nullptr);
  // The prefix-free names: PROJECT is not PROJECT_TRAN.
  EXPECT_EQ(FindTable(tables_, "PROJECT", '_')->tableId, 125);
}

// The copy is altered so the fixture's list stays unhidden. A hidden table is not found even by
// its exact name, while its neighbours still are.
TEST_F(CatalogLookup, HiddenTablesAreSkipped) {
  std::vector<CatalogTable> tables = tables_;
  tables[2].hidden = 1;
  EXPECT_EQ(FindTable(tables, "SALES_LEDGER", '_'), nullptr);
  EXPECT_NE(FindTable(tables, "PURCHASE_LEDGER", '_'), nullptr);
}

// Both ledgers take their columns through a table-id filter, so one column name can resolve
// differently per table. ACCOUNT_REF has key index 14 in the purchase ledger and 13 in the sales
// ledger. USE_BSOC exists only for the purchase ledger.
TEST_F(CatalogLookup, ColumnsAreFoundThroughTheTableIdFilter) {
  const CatalogColumn* supplierRef = FindColumn(Table("PURCHASE_LEDGER"), "account_ref", '_');
  ASSERT_NE(supplierRef, nullptr);
  EXPECT_EQ(supplierRef->keyIndex, 14);
  EXPECT_EQ(FindColumn(Table("SALES_LEDGER"), "ACCOUNT_REF", '_')->keyIndex, 13);
  EXPECT_EQ(FindColumn(Table("SALES_LEDGER"), "USE_BSOC", '_'), nullptr);
  EXPECT_NE(FindColumn(Table("PURCHASE_LEDGER"), "USE_BSOC", '_'), nullptr);
  EXPECT_EQ(FindColumn(Table("PURCHASE_LEDGER"), "DISCOUNT_TYPE", '_'), nullptr);

  // INVOICE_NUMBER is an integer key in INVOICE but varchar text in SALES_ORDER, where its offset
  // is 787. Each table must therefore get its own column entry.
  const CatalogColumn* invoiceNumber = FindColumn(Table("INVOICE"), "INVOICE_NUMBER", '_');
  const CatalogColumn* orderInvoice = FindColumn(Table("SALES_ORDER"), "INVOICE_NUMBER", '_');
  ASSERT_TRUE(invoiceNumber && orderInvoice);
  EXPECT_EQ(invoiceNumber->sqlType, kSqlInteger);
  EXPECT_EQ(invoiceNumber->keyIndex, 2);
  EXPECT_EQ(orderInvoice->sqlType, kSqlVarchar);
  EXPECT_EQ(orderInvoice->offset, 787);
  EXPECT_EQ(FindColumn(Table("SALES_LEDGER"), "NO_SUCH_COLUMN", '_'), nullptr);
}

// The price places sit in a little-endian 16-bit field at bytes 1094–1095, and the quantity places
// at byte 1096.
TEST(CompanyDecimals, ReadFromTheSetupRecord) {
  std::vector<uint8_t> record(14496, 0);
  record[1094] = 4;
  record[1096] = 3;
  CompanyDecimals decimals = DecimalsFromSetupRecord(record);
  EXPECT_EQ(decimals.price, 4);
  EXPECT_EQ(decimals.quantity, 3);
  // With the high byte 1 and the low byte 4, price = 1 × 256 + 4 = 260.
  record[1095] = 1;  // high byte: little-endian
  EXPECT_EQ(DecimalsFromSetupRecord(record).price, 260);

  // A record cut to 1097 bytes still covers bytes 1094–1096, yet the test expects the default
  // price. A record shorter than the full one is not read for its fields.
  const CompanyDecimals fallback = DecimalsFromSetupRecord(std::span(record).first(1097));
  EXPECT_EQ(fallback.price, CompanyDecimals{}.price);
}

// Records what a scan adds; can refuse rows after a number of them to stand for running
// out of memory.
class RecordingSink : public CatalogScanSink {
 public:
  // One counter `rows_` is shared by tables and columns. With `RefuseAfter(3)`, rows 1–3 are kept
  // and the fourth call returns false without being recorded.
  bool AddCatalogTable(const CatalogTableRow& row) override {
    if (refuseAfter_ >= 0 && rows_ >= refuseAfter_) return false;
    ++rows_;
    tables.push_back(row.tableName);
    return true;
  }
  bool AddCatalogColumn(const CatalogColumnRow& row) override {
    if (refuseAfter_ >= 0 && rows_ >= refuseAfter_) return false;
    ++rows_;
    columns.push_back({row.tableName, row.columnName, std::string(row.column.description),
                       row.scale, row.length});
    return true;
  }
  // A negative value, the default -1, means no row is ever refused.
  void RefuseAfter(int rows) { refuseAfter_ = rows; }

  struct Column {
    std::string table, name, description;
    uint16_t scale;
    int32_t length;
  };
  std::vector<std::string> tables;
  std::vector<Column> columns;

 private:
  int rows_ = 0;
  int refuseAfter_ = -1;
};

class ScanCatalogTest : public ::testing::Test {
 protected:
  ScanResult Scan(ScanKind kind, std::optional<std::string_view> tablePattern,
                  std::optional<std::string_view> columnPattern = std::nullopt) {
    return ScanCatalog(context_, kind, tablePattern, columnPattern, sink_);
  }
  // `tables_` is declared before `context_`, so it is built first. Tests that change `tables_`
  // after construction, such as by hiding one, expect the scan to see the change.
  std::vector<CatalogTable> tables_ = BuildConnectionTables(18);
  CatalogScanContext context_{tables_, '_', {}, {}};
  RecordingSink sink_;
};

// The expected list is in catalog order, not sorted: the AUDIT_HISTORY_* tables come before
// AUDIT_JOURNAL, and AUDIT_VAT before AUDIT_USAGE. The scan must therefore keep the table list's
// order.
TEST_F(ScanCatalogTest, TablePatternWithPercentGivesEveryTableWithThatPrefix) {
  ASSERT_EQ(Scan(SCAN_DATAFILE, "AUDIT%").rc, 0);
  const std::vector<std::string> expected = {"AUDIT_HEADER",
                                             "AUDIT_SPLIT",
                                             "AUDIT_HISTORY_HEADER",
                                             "AUDIT_HISTORY_SPLIT",
                                             "AUDIT_HISTORY_JOURNAL",
                                             "AUDIT_HISTORY_USAGE",
                                             "AUDIT_JOURNAL",
                                             "AUDIT_VAT",
                                             "AUDIT_USAGE"};
  EXPECT_EQ(sink_.tables, expected);
}

TEST_F(ScanCatalogTest, TablePatternWithoutPercentIsExact) {
  ASSERT_EQ(Scan(SCAN_DATAFILE, "AUDIT").rc, 0);
  EXPECT_TRUE(sink_.tables.empty());
  ASSERT_EQ(Scan(SCAN_DATAFILE, "audit_vat").rc, 0);
  EXPECT_EQ(sink_.tables, std::vector<std::string>{"AUDIT_VAT"});
}

// Each pass clears the sink, so the count of 103 is per scan. REMITTANCE is the last table in
// catalog order.
TEST_F(ScanCatalogTest, AbsentEmptyOrPercentPatternListsEveryTable) {
  for (std::optional<std::string_view> pattern :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
        std::optional<std::string_view>{"%"}}) {
    sink_.tables.clear();
    ASSERT_EQ(Scan(SCAN_DATAFILE, pattern).rc, 0);
    EXPECT_EQ(sink_.tables.size(), 103u);
  }
  EXPECT_EQ(sink_.tables.back(), "REMITTANCE");
}

// With '-' as the separator, requests match through '-' and results are reported with '-' too, for
// tables and columns alike. Switching back to '_' makes the same hyphenated request match nothing.
TEST_F(ScanCatalogTest, HyphenSeparatorMatchesUnderscoresAndIsShown) {
  context_.separator = '-';
  ASSERT_EQ(Scan(SCAN_DATAFILE, "SALES-LEDGER").rc, 0);
  EXPECT_EQ(sink_.tables, std::vector<std::string>{"SALES-LEDGER"});

  ASSERT_EQ(Scan(SCAN_COLUMN, "SALES-LEDGER", "ACCOUNT-REF").rc, 0);
  ASSERT_EQ(sink_.columns.size(), 1u);
  EXPECT_EQ(sink_.columns[0].table, "SALES-LEDGER");
  EXPECT_EQ(sink_.columns[0].name, "ACCOUNT-REF");

  context_.separator = '_';
  sink_.tables.clear();
  ASSERT_EQ(Scan(SCAN_DATAFILE, "SALES-LEDGER").rc, 0);
  EXPECT_TRUE(sink_.tables.empty());
}

// Hiding SALES_LEDGER drops it from a prefix scan while other S tables such as STOCK remain. A
// column scan naming it exactly reports no columns.
TEST_F(ScanCatalogTest, HiddenTablesAreLeftOut) {
  tables_[2].hidden = 1;
  ASSERT_EQ(Scan(SCAN_DATAFILE, "S%").rc, 0);
  EXPECT_EQ(std::count(sink_.tables.begin(), sink_.tables.end(), "SALES_LEDGER"), 0);
  EXPECT_EQ(std::count(sink_.tables.begin(), sink_.tables.end(), "STOCK"), 1);
  ASSERT_EQ(Scan(SCAN_COLUMN, "SALES_LEDGER").rc, 0);
  EXPECT_TRUE(sink_.columns.empty());
}

// The sink is not cleared between the two scans, so `columns` holds one row from each, in order.
// Each ledger's CAN_CHARGE carries its own description.
TEST_F(ScanCatalogTest, EachLedgerReportsItsOwnCanChargeOnce) {
  ASSERT_EQ(Scan(SCAN_COLUMN, "SALES_LEDGER", "CAN_CHARGE").rc, 0);
  ASSERT_EQ(Scan(SCAN_COLUMN, "PURCHASE_LEDGER", "CAN_CHARGE").rc, 0);
  ASSERT_EQ(sink_.columns.size(), 2u);
  EXPECT_EQ(sink_.columns[0].table, "SALES_LEDGER");
  EXPECT_NE(sink_.columns[0].description.find("sales"), std::string::npos);
  EXPECT_EQ(sink_.columns[1].table, "PURCHASE_LEDGER");
  EXPECT_NE(sink_.columns[1].description.find("purchase"), std::string::npos);
}

// With no column pattern, every column that passes SALES_LEDGER's table-id filter is reported: 141
// of them. USE_B% yields USE_BACS then USE_BSOC, in list order.
TEST_F(ScanCatalogTest, ColumnScanFollowsTheFilterAndTheColumnPattern) {
  ASSERT_EQ(Scan(SCAN_COLUMN, "SALES_LEDGER").rc, 0);
  EXPECT_EQ(sink_.columns.size(), 141u);
  sink_.columns.clear();
  ASSERT_EQ(Scan(SCAN_COLUMN, "PURCHASE_LEDGER", "USE_B%").rc, 0);
  ASSERT_EQ(sink_.columns.size(), 2u);
  EXPECT_EQ(sink_.columns[0].name, "USE_BACS");
  EXPECT_EQ(sink_.columns[1].name, "USE_BSOC");
  sink_.columns.clear();
  // One list, three tables: AMOUNT belongs to the journal and VAT views of a split only.
  for (std::string_view table : {"AUDIT_SPLIT", "AUDIT_JOURNAL", "AUDIT_VAT"}) {
    ASSERT_EQ(Scan(SCAN_COLUMN, table, "AMOUNT").rc, 0);
  }
  std::vector<std::string> owners;
  for (const auto& column : sink_.columns) owners.push_back(column.table);
  EXPECT_EQ(owners, (std::vector<std::string>{"AUDIT_JOURNAL", "AUDIT_VAT"}));
}

// Columns whose scale is the placeholder `kScalePriceDecimals` or `kScaleQuantityDecimals` take
// the company's decimals: 4 and 3 here. NET_AMOUNT keeps its fixed scale of 2. The final loop
// checks that no placeholder reaches the sink.
TEST_F(ScanCatalogTest, ScalesOfPricesAndQuantitiesComeFromTheCompany) {
  std::vector<uint8_t> setup(14496, 0);
  setup[1094] = 4;  // price decimal places
  setup[1096] = 3;  // quantity decimal places
  context_.decimals = DecimalsFromSetupRecord(setup);
  ASSERT_EQ(Scan(SCAN_COLUMN, "INVOICE_ITEM", "%").rc, 0);
  auto scaleOf = [&](std::string_view name) -> int {
    for (const auto& column : sink_.columns) {
      if (column.name == name) return column.scale;
    }
    ADD_FAILURE() << name << " not reported";
    return -1;
  };
  EXPECT_EQ(scaleOf("UNIT_PRICE"), 4);
  EXPECT_EQ(scaleOf("QUANTITY"), 3);
  EXPECT_EQ(scaleOf("NET_AMOUNT"), 2);
  for (const auto& column : sink_.columns) {
    EXPECT_NE(column.scale, kScalePriceDecimals) << column.name;
    EXPECT_NE(column.scale, kScaleQuantityDecimals) << column.name;
  }
}

// A text column reports its width (30). A memo reports the constant `kMemoReportedLength`.
// RECORD_DELETED reports 2, and NET_AMOUNT 8.
TEST_F(ScanCatalogTest, ReportedLengthsOfTextMemoAndNarrowIntegers) {
  ASSERT_EQ(Scan(SCAN_COLUMN, "INVOICE_ITEM", "%").rc, 0);
  auto lengthOf = [&](std::string_view name) -> int32_t {
    for (const auto& column : sink_.columns) {
      if (column.name == name) return column.length;
    }
    ADD_FAILURE() << name << " not reported";
    return -1;
  };
  EXPECT_EQ(lengthOf("STOCK_CODE"), 30);
  EXPECT_EQ(lengthOf("TEXT"), kMemoReportedLength);
  EXPECT_EQ(lengthOf("RECORD_DELETED"), 2);
  EXPECT_EQ(lengthOf("NET_AMOUNT"), 8);
}

// After the third table is accepted, the fourth is refused, and the scan returns -1 with
// `kScanErrorOutOfMemory`. The column scan uses a fresh sink because `sink_`'s counter already
// stands at 3.
TEST_F(ScanCatalogTest, RefusedRowEndsTheScanWithOutOfMemory) {
  sink_.RefuseAfter(3);
  const ScanResult tablesResult = Scan(SCAN_DATAFILE, "%");
  EXPECT_EQ(tablesResult.rc, -1);
  EXPECT_EQ(tablesResult.driverError, kScanErrorOutOfMemory);
  EXPECT_EQ(sink_.tables.size(), 3u);

  RecordingSink columnsSink;
  columnsSink.RefuseAfter(5);
  const ScanResult columnsResult =
      ScanCatalog(context_, SCAN_COLUMN, "BANK", std::nullopt, columnsSink);
  EXPECT_EQ(columnsResult.rc, -1);
  EXPECT_EQ(columnsResult.driverError, kScanErrorOutOfMemory);
  EXPECT_EQ(columnsSink.columns.size(), 5u);
}

// A completed scan traces its start, its kind and a closing "ScanCatalog}" with CRLF. A refused
// row ends the scan before the closing part is written.
TEST_F(ScanCatalogTest, TracesItsStartKindAndEnd) {
  std::string trace;
  context_.trace = [&](std::string_view text) { trace += text; };
  ASSERT_EQ(Scan(SCAN_COLUMN, "BANK", "NAME").rc, 0);
  EXPECT_EQ(trace, "{ScanCatalog  SCAN_COLUMN ScanCatalog}\r\n");
  trace.clear();
  sink_.RefuseAfter(0);
  ASSERT_EQ(Scan(SCAN_DATAFILE, "BANK").rc, -1);
  EXPECT_EQ(trace, "{ScanCatalog  SCAN_DATAFILE ");
}

}  // namespace
}  // namespace vl40::catalog
