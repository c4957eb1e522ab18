// Tests of the company, code and reference rules: charts of accounts and their categories,
// account status texts, tax code rows, departments, compact and layout addresses, periods,
// company settings, control accounts, fixed asset depreciation and the code decoders.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "derive_fixture.h"

namespace vl40::catalog::testing {
namespace {

// Byte lengths of the records the tests build. Setup-length records carry company settings at
// 1052, 3505, 3506 and 9013. Account-length records hold the tax code table from byte 92. Chart
// records hold a 61-byte name followed by ten 80-byte title slots, so they need 61 + 800 = 861 of
// their 878 bytes. Category lines need 79 of their 96 bytes.
constexpr size_t kSetupLength = 14496;
constexpr size_t kAccountLength = 11383;
constexpr size_t kChartLength = 878;
constexpr size_t kCategoryLength = 96;

// One rule applied to a record of a table, as the engine prepares it.
class CompanyRulesTest : public ::testing::Test {
 protected:
  // Each test gets a new fixture, so files, setup bytes and control codes added to `source` in one
  // test are never seen by another.
  FakeSource source;

  // Prepares `record` for `tableId` the way the engine does, then derives one column from the
  // prepared row. The row counter is set after preparation, so Derive sees the value the test asks
  // for whatever preparation left there. The record number defaults to 1, and that is the first
  // record of a file.
  Value Apply(const CatalogColumn& column, const Record& record, uint32_t recordNumber = 1,
              uint32_t rowCounter = 0, uint16_t tableId = 0) {
    PreparedRow prepared(tableId, record, source, recordNumber);
    prepared.row.rowCounter = rowCounter;
    return Derive(column, prepared.row, source);
  }
  // Derives a text column of `length` bytes at `offset` under `rule` from a table-0 row, and fails
  // the test if the value is null. A caller that expects an empty text therefore also checks that
  // the rule gives a non-null value.
  std::string Text(uint16_t rule, const Record& record, uint16_t offset = 0, int16_t length = 61) {
    const Value v = Apply(Column(kSqlVarchar, length, rule, offset), record);
    EXPECT_FALSE(v.null) << "rule " << rule;
    return v.text;
  }
};

// A record of `length` bytes whose integer field at `offset` holds `code`.
Record CodeRecord(size_t length, size_t offset, size_t width, uint32_t code) {
  // Only widths 1, 2 and 4 write anything; any other width leaves the record as constructed. For
  // example, CodeRecord(3683, 1697, 2, 3) puts the 16-bit value 3 at byte 1697, where Status()
  // looks for it.
  Record r(length);
  if (width == 1) r.U8(offset, static_cast<uint8_t>(code));
  if (width == 2) r.U16(offset, static_cast<uint16_t>(code));
  if (width == 4) r.U32(offset, code);
  return r;
}

// ---------------------------------------------------------------------------
// Charts of accounts

Record ChartRecord(std::string_view name, const std::vector<std::string>& titles = {}) {
  // Title i goes in the 80-byte slot at 61 + 80 * i, so the tenth title sits at 781 to 860. Titles
  // that are not given leave their slots as constructed.
  Record r(kChartLength);
  r.Text(0, name, 61);
  for (size_t i = 0; i < titles.size(); ++i) r.Text(61 + 80 * i, titles[i], 80);
  return r;
}

// Fields sit at 0 (name, 61 bytes), 61 (low end, 9 bytes) and 70 (high end, 9 bytes), so a
// category line ends at byte 79.
Record CategoryLine(std::string_view name, std::string_view low, std::string_view high) {
  Record r(kCategoryLength);
  r.Text(0, name, 61).Text(61, low, 9).Text(70, high, 9);
  return r;
}

// The deleted marker is matched without regard to case and with trailing spaces ignored. Trailing
// text after the marker, or an empty name, does not count as deleted. A deleted chart gives no row
// in either table, and any other chart gives one list row and ten title rows.
TEST_F(CompanyRulesTest, DeletedChartsGiveNoListRowAndNoTitles) {
  struct Case {
    const char* name;
    bool deleted;
  };
  const Case cases[] = {
      {"@@DELETED-CHART@@", true}, {"@@deleted-Chart@@", true},   {"@@DELETED-CHART@@    ", true},
      {"Standard chart", false},   {"@@DELETED-CHART@@X", false}, {"", false},
  };
  for (const Case& c : cases) {
    const Record chart = ChartRecord(c.name);
    PreparedRow list(table_ids::kChartList, chart, source);
    PreparedRow titles(table_ids::kCatTitle, chart, source);
    EXPECT_EQ(list.rows, c.deleted ? 0u : 1u) << c.name;
    EXPECT_EQ(titles.rows, c.deleted ? 0u : 10u) << c.name;
  }
}

// Each end counts as present only if it holds something other than spaces. One empty or blank end
// drops the line's row, even when the other end is complete.
TEST_F(CompanyRulesTest, CategoryLinesNeedBothEndsOfTheirRange) {
  struct Case {
    const char* low;
    const char* high;
    uint32_t rows;
  };
  const Case cases[] = {
      {"1000", "1099", 1}, {"", "1099", 0},         {"1000", "", 0},
      {"   ", "1099", 0},  {"1000", "        ", 0},
  };
  for (const Case& c : cases) {
    PreparedRow row(table_ids::kCategory, CategoryLine("Bank", c.low, c.high), source);
    EXPECT_EQ(row.rows, c.rows) << "'" << c.low << "' '" << c.high << "'";
  }
  // A record too short to hold the range has none.
  Record shortRecord(65);
  // The 65-byte record holds only the first four bytes of the low end (61 to 64) and none of the
  // high end, which starts at 70.
  shortRecord.Text(61, "100", 4);
  PreparedRow row(table_ids::kCategory, shortRecord, source);
  EXPECT_EQ(row.rows, 0u);
}

// Rule 21 reports the chart number held on the prepared row, not anything read from the record.
TEST_F(CompanyRulesTest, CategoryRowsTellTheirChartAndCategory) {
  PreparedRow row(table_ids::kCategory, CategoryLine("Bank", "1200", "1299"), source);
  row.row.chart = 3;
  EXPECT_EQ(Derive(Column(kSqlSmallint, 2, 21, 0), row.row, source).number, 3);

  // Each category keeps 80 lines of the chart's file.
  const std::pair<uint32_t, double> lines[] = {{1, 1}, {80, 1}, {81, 2}, {160, 2}, {800, 10}};
  // Rule 22 gives the category as (recordNumber - 1) / 80 + 1. Record 80 is still category 1,
  // record 81 starts category 2, and record 800 is the last line of category 10.
  for (const auto& [recordNumber, category] : lines) {
    row.row.recordNumber = recordNumber;
    EXPECT_EQ(Derive(Column(kSqlSmallint, 2, 22, 0), row.row, source).number, category)
        << recordNumber;
  }
}

// Rule 24 reads the title slot that belongs to the current row, and rule 23 numbers the rows from
// 1. NextDerivedRow steps through the ten rows and returns false after the tenth.
TEST_F(CompanyRulesTest, ChartTitlesAreTenRowsNumberedFromOne) {
  const std::vector<std::string> titles = {"Sales",
                                           "Purchases",
                                           "Direct Expenses",
                                           "Overheads",
                                           "Depreciation",
                                           "Fixed Assets",
                                           "Current Assets",
                                           "Current Liabilities",
                                           "Long Term Liabilities",
                                           "Capital & Reserves"};
  PreparedRow row(table_ids::kCatTitle, ChartRecord("Standard", titles), source);
  ASSERT_EQ(row.rows, 10u);
  std::vector<std::string> seen;
  std::vector<double> categories;
  // A do-while is needed because the first row is already current after preparation; calling
  // NextDerivedRow before the first read would skip title 1.
  do {
    seen.push_back(Derive(Column(kSqlVarchar, 61, 24, 61), row.row, source).text);
    categories.push_back(Derive(Column(kSqlSmallint, 2, 23, 0), row.row, source).number);
  } while (NextDerivedRow(row.row, source));
  EXPECT_EQ(seen, titles);
  EXPECT_EQ(categories, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// The first slot is filled to its last byte with no terminator, and the column is 200 bytes wide.
// A read limited only by the column would run on into "Purchases" at byte 141; the rule stops at
// the 80-byte slot.
TEST_F(CompanyRulesTest, ChartTitleNeverRunsIntoTheNextSlot) {
  Record chart = ChartRecord("Standard");
  for (size_t i = 0; i < 80; ++i) chart.U8(61 + i, 'A');  // a title filling its slot
  chart.Text(141, "Purchases", 80);
  const Value v = Apply(Column(kSqlVarchar, 200, 24, 61), chart, 1, 0, table_ids::kCatTitle);
  EXPECT_EQ(v.text, std::string(80, 'A'));
}

// Rule 25 flags a line when the same low-to-high range appears under both category 7 and category
// 8. Records 481 and 561 both hold 1200 to 1299, so both give 1. Debtors (482) and the VAT line
// (562) each appear under only one category and give 0. Records 1 and 2 repeat one range inside
// category 1, which shows that a duplicate within a single category does not set the flag.
TEST_F(CompanyRulesTest, AssetOrLiabilityLinesAreThoseListedUnderTwoCategories) {
  // The chart's file: category 1 (records 1-80), 7 (481-560) and 8 (561-640).
  std::vector<Record> file(640, CategoryLine("", "", ""));
  file[0] = CategoryLine("Product Sales", "4000", "4099");
  file[1] = CategoryLine("Other Sales", "4000", "4099");  // same range, same category
  file[480] = CategoryLine("Bank Account", "1200", "1299");
  file[481] = CategoryLine("Debtors", "1100", "1104");
  file[560] = CategoryLine("Bank Account", "1200", "1299");
  file[561] = CategoryLine("VAT liability", "2200", "2299");
  // Lines are added in order, so file[i] becomes record i + 1 of the chart file. That is why each
  // case passes file[recordNumber - 1] with its own record number.
  for (const Record& r : file) source.Add(files::kChartFile, r);

  const std::pair<uint32_t, double> cases[] = {{481, 1}, {561, 1}, {482, 0},
                                               {562, 0}, {1, 0},   {2, 0}};
  for (const auto& [recordNumber, flag] : cases) {
    const Value v = Apply(Column(kSqlSmallint, 2, 25, 0), file[recordNumber - 1], recordNumber, 0,
                          table_ids::kCategory);
    EXPECT_EQ(v.number, flag) << recordNumber;
  }
  // The same rule under a text column shows a set flag as "Y".
  const Value text = Apply(Column(kSqlVarchar, 2, 25, 0), file[480], 481, 0, table_ids::kCategory);
  EXPECT_EQ(text.text, "Y");
}

// ---------------------------------------------------------------------------
// Record numbers and row counters

TEST_F(CompanyRulesTest, RecordNumbersAndRowCounters) {
  // Rule 2 returns the record number unchanged. Rule 3 keeps only its low 16 bits, so 70000 gives
  // 70000 - 65536 = 4464. Rule 4 counts from zero, so record 5 gives 4. Rule 23 gives the row
  // counter plus one, so counter 9 gives 10.
  const Record r(10);
  EXPECT_EQ(Apply(Column(kSqlInteger, 4, 2, 0), r, 70000).number, 70000);
  EXPECT_EQ(Apply(Column(kSqlInteger, 4, 3, 0), r, 70000).number, 70000 - 65536);
  EXPECT_EQ(Apply(Column(kSqlSmallint, 2, 4, 0), r, 1).number, 0);
  EXPECT_EQ(Apply(Column(kSqlSmallint, 2, 4, 0), r, 5).number, 4);
  EXPECT_EQ(Apply(Column(kSqlSmallint, 2, 23, 0), r, 1, 0).number, 1);
  EXPECT_EQ(Apply(Column(kSqlSmallint, 2, 23, 0), r, 1, 9).number, 10);
}

// ---------------------------------------------------------------------------
// Account status texts

class CompanyRulesStatus : public CompanyRulesTest {
 protected:
  // Status numbers count from 0, so Status(0) reads the first record added here. The second record
  // holds 74 characters to test cutting. The third is all 0xFF, which marks it as deleted. The
  // fourth has trailing spaces to test trimming.
  void SetUp() override {
    source.Add(files::kAccountStatus, Record(79).Text(0, "Open", 75));
    source.Add(files::kAccountStatus, Record(79).Text(0, std::string(74, 'x'), 75));
    source.Add(files::kAccountStatus, Record(79, 0xFF));  // deleted
    source.Add(files::kAccountStatus, Record(79).Text(0, "On hold  ", 75));
  }
  // Reads the 16-bit status number at byte 1697 of a 3683-byte record, then looks it up through
  // rule 15 into a 61-byte text column.
  Value Status(uint16_t number) {
    return Apply(Column(kSqlVarchar, 61, 15, 1697), CodeRecord(3683, 1697, 2, number));
  }
};

// Trailing spaces are trimmed, so "On hold  " comes back as "On hold". The 61-byte column holds at
// most 60 characters, so the 74-character text comes back cut to 60.
TEST_F(CompanyRulesStatus, TextOfTheStatusRecordAfterTheNumber) {
  EXPECT_EQ(Status(0).text, "Open");
  EXPECT_EQ(Status(3).text, "On hold");
  // Cut to the column.
  EXPECT_EQ(Status(1).text, std::string(60, 'x'));
}

// A deleted record, a number past the last record and 0xFFFF all give null rather than an empty
// text.
TEST_F(CompanyRulesStatus, MissingOrDeletedRecordsAreNull) {
  EXPECT_TRUE(Status(2).null);       // deleted record
  EXPECT_TRUE(Status(4).null);       // past the file
  EXPECT_TRUE(Status(0xFFFF).null);  // no status
  // A hit just before does not leak into a miss.
  EXPECT_EQ(Status(0).text, "Open");
  // Status(9) is also past the file. Checking it right after a hit shows that a miss does not
  // return the previous lookup's text.
  EXPECT_TRUE(Status(9).null);
}

// ---------------------------------------------------------------------------
// Stored flags

TEST_F(CompanyRulesTest, StoredFlags) {
  // Rule 46 shows 0 as "N" and any non-zero byte as "Y". Rule 53 shows 0 as a single space and any
  // non-zero byte as "Y".
  struct Case {
    uint16_t rule;
    uint8_t stored;
    const char* text;
  };
  const Case cases[] = {
      {46, 0, "N"}, {46, 1, "Y"}, {46, 255, "Y"}, {53, 0, " "}, {53, 1, "Y"}, {53, 42, "Y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(c.rule, CodeRecord(20, 7, 1, c.stored), 7, 2), c.text)
        << c.rule << " " << int{c.stored};
  }
  // 389: the declaration is given when the stored byte is 0.
  EXPECT_EQ(Apply(Column(kSqlSmallint, 2, 389, 7), CodeRecord(20, 7, 1, 0)).number, 1);
  EXPECT_EQ(Apply(Column(kSqlSmallint, 2, 389, 7), CodeRecord(20, 7, 1, 1)).number, 0);
}

// ---------------------------------------------------------------------------
// Tax codes

class CompanyRulesTaxCodes : public CompanyRulesTest {
 protected:
  // Each tax code has a 107-byte entry starting at byte 92. Code 1 starts at 199 and code 99 at 92
  // + 10593 = 10685, so all 100 entries end at byte 10792, inside the 11383-byte record.
  static constexpr size_t Entry(size_t code) { return 92 + 107 * code; }
  // The entry layout used here is: a double rate at +0, flag bytes at +8, +9 and +10, a related
  // code byte at +11, a 61-byte description at +12 and a 32-bit value at +73. Code 1 names code 4
  // as its related code, and code 4 has rate 20, so code 1's related rate is 20.
  void SetUp() override {
    account.Double(Entry(1), 17.5)
        .U8(Entry(1) + 8, 1)
        .U8(Entry(1) + 9, 0)
        .U8(Entry(1) + 10, 1)
        .U8(Entry(1) + 11, 4)
        .Text(Entry(1) + 12, "Standard rated purchases", 61)
        .U32(Entry(1) + 73, 1);
    account.Double(Entry(4), 20.0).Text(Entry(4) + 12, "Reduced", 61);
    account.U8(Entry(3) + 9, 2).U8(Entry(3) + 10, 2);  // EC services, sales and purchases
    account.U8(Entry(5) + 11, 0xFF);                   // no related code
    account.U8(Entry(6) + 11, 120);                    // a related code outside the table
    account.Double(Entry(99), 99.5).Text(Entry(99) + 12, "Last code", 61);
  }
  // The TAX_CODE row of `code`, reached as the engine reaches it.
  Value Row(uint16_t rule, int16_t type, int16_t length, uint32_t code) {
    PreparedRow row(table_ids::kTaxCode, account, source);
    EXPECT_EQ(row.rows, 100u);
    for (uint32_t i = 0; i < code; ++i) EXPECT_TRUE(NextDerivedRow(row.row, source));
    return Derive(Column(type, length, rule, 92), row.row, source);
  }
  // One account record is shared by every Row() call in a test, so all entries set in SetUp are
  // visible to each case.
  Record account{kAccountLength};
};

// The code number is shown as "T" followed by its decimal value. Rule 105 reads the byte at +9 and
// rule 106 the byte at +10: code 1 holds 0 and 1 there. Rule 392 reads the 32-bit value at +73,
// which is 1 for code 1 and 0 for code 4.
TEST_F(CompanyRulesTaxCodes, RowsShowTheEntryOfTheirCode) {
  EXPECT_EQ(Row(101, kSqlVarchar, 5, 1).text, "T1");
  EXPECT_EQ(Row(102, kSqlSmallint, 2, 1).number, 1);
  EXPECT_EQ(Row(103, kSqlDouble, 8, 1).number, 17.5);
  EXPECT_EQ(Row(104, kSqlSmallint, 2, 1).number, 1);
  EXPECT_EQ(Row(105, kSqlSmallint, 2, 1).number, 0);
  EXPECT_EQ(Row(106, kSqlVarchar, 2, 1).text, "Y");
  EXPECT_EQ(Row(107, kSqlSmallint, 2, 1).number, 4);
  EXPECT_EQ(Row(108, kSqlDouble, 8, 1).number, 20.0);
  EXPECT_EQ(Row(109, kSqlVarchar, 61, 1).text, "Standard rated purchases");
  EXPECT_EQ(Row(392, kSqlSmallint, 2, 1).number, 1);
  EXPECT_EQ(Row(392, kSqlSmallint, 2, 4).number, 0);
  // The EC flags are levels: 1 goods, 2 services.
  EXPECT_EQ(Row(105, kSqlSmallint, 2, 3).number, 2);
  EXPECT_EQ(Row(106, kSqlSmallint, 2, 3).number, 2);
  // Under a numeric column, rule 106 returns the stored level itself. Under a text column, the
  // same level 1 appears as "Y".
  EXPECT_EQ(Row(106, kSqlSmallint, 2, 1).number, 1);
  // The last row reads the last entry.
  EXPECT_EQ(Row(101, kSqlVarchar, 5, 99).text, "T99");
  EXPECT_EQ(Row(103, kSqlDouble, 8, 99).number, 99.5);
  EXPECT_EQ(Row(109, kSqlVarchar, 61, 99).text, "Last code");
}

// A related code byte of 0xFF appears as -1 from rule 107. The related rate is null both for that
// case and for code 6, whose related code 120 lies past the 100 entries.
TEST_F(CompanyRulesTaxCodes, RelatedRateOfACodeOutsideTheTableIsNull) {
  EXPECT_EQ(Row(107, kSqlSmallint, 2, 5).number, -1);
  EXPECT_TRUE(Row(108, kSqlDouble, 8, 5).null);
  EXPECT_TRUE(Row(108, kSqlDouble, 8, 6).null);
}

// Rule 110 reads a 16-bit code at byte 392 and writes it as "T" plus the number. 0xFFFF gives an
// empty text, not null.
TEST_F(CompanyRulesTest, StoredTaxCodeText) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0, "T0"}, {1, "T1"}, {20, "T20"}, {99, "T99"}, {0xFFFF, ""}};
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(Text(110, CodeRecord(400, 392, 2, code), 392, 4), text) << code;
  }
}

// ---------------------------------------------------------------------------
// Departments

TEST_F(CompanyRulesTest, DepartmentNamesAndMisses) {
  // Department numbers count from 0. Names sit at byte 4 of 91-byte records. The third record is
  // all zero bytes, and the fourth is all 0xFF, which marks it as deleted.
  source.Add(files::kDepartment, Record(91).Text(4, "Sales office", 61));
  source.Add(files::kDepartment, Record(91).Text(4, "Workshop   ", 61));
  source.Add(files::kDepartment, Record(91));
  source.Add(files::kDepartment, Record(91, 0xFF));
  // Reads a 16-bit department number at byte 111 and looks it up through rule 119.
  auto name = [&](uint16_t number) {
    return Apply(Column(kSqlVarchar, 61, 119, 111), CodeRecord(388, 111, 2, number));
  };
  EXPECT_EQ(name(0).text, "Sales office");
  EXPECT_EQ(name(1).text, "Workshop");
  EXPECT_FALSE(name(2).null);  // a department without a name shows an empty text
  EXPECT_EQ(name(2).text, "");
  EXPECT_TRUE(name(3).null);       // deleted
  EXPECT_TRUE(name(4).null);       // past the file
  EXPECT_TRUE(name(0xFFFF).null);  // none
  EXPECT_EQ(name(0).text, "Sales office");
}

// ---------------------------------------------------------------------------
// Addresses

Record AddressRecord(size_t first, const std::vector<std::string>& lines) {
  Record r(3683);
  for (size_t i = 0; i < lines.size(); ++i) r.Text(first + 61 * i, lines[i], 61);
  return r;
}

TEST_F(CompanyRulesTest, CompactAddressSkipsEmptyLines) {
  const Record r = AddressRecord(70, {"1 High Street", "", "      ", "Leeds   ", "LS1 1AA"});
  const char* expected[] = {"1 High Street", "Leeds", "LS1 1AA", "", ""};
  for (uint16_t n = 0; n < 5; ++n) {
    EXPECT_EQ(Text(static_cast<uint16_t>(121 + n), r, static_cast<uint16_t>(70 + 61 * n)),
              expected[n])
        << n;
  }
  // A column that sits too early to have the lines before it gives nothing.
  EXPECT_TRUE(Apply(Column(kSqlVarchar, 61, 125, 100), r).null);
}

TEST_F(CompanyRulesTest, LayoutNameAndAddressFollowTheLayoutFlag) {
  Record company = AddressRecord(131, {"", "Unit 4", "", "York", ""});
  company.Text(70, "Test Trading Ltd  ", 61);
  auto layout = [&](uint16_t rule, uint16_t offset) { return Text(rule, company, offset); };

  source.setup[6542] = 0;
  EXPECT_EQ(layout(251, 70), "");
  EXPECT_EQ(layout(252, 131), "");

  source.setup[6542] = 1;
  EXPECT_EQ(layout(251, 70), "Test Trading Ltd");
  EXPECT_EQ(layout(252, 131), "Unit 4");
  EXPECT_EQ(layout(253, 192), "York");
  EXPECT_EQ(layout(254, 253), "");
  EXPECT_EQ(layout(256, 375), "");
}

// ---------------------------------------------------------------------------
// Periods and company settings

TEST_F(CompanyRulesTest, PeriodRowsAndTheirDescriptions) {
  // Periods are derived from the setup bytes: the start month at 3505 counts from 0, and the
  // 16-bit year sits at 3506. There are 14 rows: 0 is brought forward, 1 to 12 are months and 13
  // is complete. Period p falls in month (startMonth + p - 1) mod 12. When that wraps past
  // December, the year goes up by one. For example, start 3 and period 10 give 3 + 9 = 12, which
  // wraps to January 2013.
  struct Case {
    uint8_t startMonth;
    uint16_t year;
    uint32_t period;
    const char* text;
  };
  const Case cases[] = {
      {3, 2012, 0, "Brought forward"},          {3, 2012, 1, "Month 1, April 2012"},
      {3, 2012, 9, "Month 9, December 2012"},   {3, 2012, 10, "Month 10, January 2013"},
      {3, 2012, 12, "Month 12, March 2013"},    {3, 2012, 13, "Complete (all transactions)"},
      {3, 112, 10, "Month 10, January 2013"},  // year counted from 1900
      {0, 2012, 12, "Month 12, December 2012"}, {11, 2012, 1, "Month 1, December 2012"},
      {11, 2012, 2, "Month 2, January 2013"},
  };
  for (const Case& c : cases) {
    source.setup[3505] = c.startMonth;
    develop::EncodeU16(&source.setup[3506], c.year);
    // The record itself is blank. Only `source.setup` carries the start month and year here, so
    // the period texts come from the setup and not from the row's own bytes.
    PreparedRow row(table_ids::kPeriod, Record(kSetupLength), source);
    ASSERT_EQ(row.rows, 14u);
    for (uint32_t i = 0; i < c.period; ++i) ASSERT_TRUE(NextDerivedRow(row.row, source));
    EXPECT_EQ(Derive(Column(kSqlVarchar, 61, 162, 3505), row.row, source).text, c.text)
        << int{c.startMonth} << " " << c.year << " " << c.period;
    // Rule 161 gives the period number, which equals the number of steps taken from the first row.
    EXPECT_EQ(Derive(Column(kSqlSmallint, 2, 161, 0), row.row, source).number, c.period);
  }
}

// Unlike the period rows, these rules read the start month and year from the record. Rule 176
// shows stored months 0 to 11 as 1 to 12 and anything from 12 up as 0. Rule 177 adds 1900 to years
// below 1900, so 99 gives 1999 and 112 gives 2012. Years from 1900 up are kept as stored.
TEST_F(CompanyRulesTest, StartMonthAndFinancialYear) {
  const std::pair<uint8_t, double> months[] = {{0, 1}, {3, 4}, {11, 12}, {12, 0}, {255, 0}};
  for (const auto& [stored, shown] : months) {
    EXPECT_EQ(
        Apply(Column(kSqlTinyint, 1, 176, 3505), CodeRecord(kSetupLength, 3505, 1, stored)).number,
        shown)
        << int{stored};
  }
  const std::pair<uint16_t, double> years[] = {{2012, 2012}, {112, 2012}, {99, 1999}, {1900, 1900}};
  for (const auto& [stored, shown] : years) {
    EXPECT_EQ(
        Apply(Column(kSqlSmallint, 2, 177, 3506), CodeRecord(kSetupLength, 3506, 2, stored)).number,
        shown)
        << stored;
  }
}

// Rule 171 reads the 16-bit setup value at 1052: 0 gives an empty text and 1 gives "End of
// Report". Rules 172 to 175 return the source's ledger texts 0 to 3 in order, whatever the record
// holds.
TEST_F(CompanyRulesTest, EndOfReportAndLedgerTexts) {
  const Record company(kSetupLength);
  develop::EncodeU16(&source.setup[1052], 0);
  EXPECT_EQ(Text(171, company, 1052), "");
  develop::EncodeU16(&source.setup[1052], 1);
  EXPECT_EQ(Text(171, company, 1052), "End of Report");

  source.ledgerTexts[0] = "Inv";
  source.ledgerTexts[1] = "Crd";
  source.ledgerTexts[2] = "Disc";
  source.ledgerTexts[3] = "Pay";
  EXPECT_EQ(Text(172, company), "Inv");
  EXPECT_EQ(Text(173, company), "Crd");
  EXPECT_EQ(Text(174, company), "Disc");
  EXPECT_EQ(Text(175, company), "Pay");
}

// Rule 398 removes every brace character, not only an enclosing pair, so "a{b}c}" gives "abc" and
// "{}" gives an empty text. The value is stored in 39 bytes at 9013 and read into a 38-byte
// column.
TEST_F(CompanyRulesTest, CompanyIdWithoutBraces) {
  const std::pair<const char*, const char*> cases[] = {
      {"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
      {"no braces", "no braces"},
      {"{}", ""},
      {"a{b}c}", "abc"},
  };
  for (const auto& [stored, shown] : cases) {
    Record company(kSetupLength);
    company.Text(9013, stored, 39);
    EXPECT_EQ(Text(398, company, 9013, 38), shown) << stored;
  }
}

// ---------------------------------------------------------------------------
// Control accounts

TEST_F(CompanyRulesTest, ControlAccountCodes) {
  // Each control account's code is built from its enum value, so every rule expects a different
  // text. A wrong mapping between a rule and its account would then fail.
  const std::pair<uint16_t, ControlAccount> rules[] = {
      {310, ControlAccount::kDebtors},          {311, ControlAccount::kCreditors},
      {312, ControlAccount::kSalesTax},         {313, ControlAccount::kPurchaseTax},
      {314, ControlAccount::kSalesDiscount},    {315, ControlAccount::kPurchaseDiscount},
      {316, ControlAccount::kDefaultBank},      {317, ControlAccount::kDefaultSales},
      {318, ControlAccount::kRetainedEarnings}, {319, ControlAccount::kCreditCharges},
      {320, ControlAccount::kBadDebts},         {321, ControlAccount::kAccruals},
      {322, ControlAccount::kPrepayments},      {323, ControlAccount::kMispostings},
      {324, ControlAccount::kSuspense},
  };
  for (const auto& [rule, account] : rules) {
    source.controlCodes[account] = "N" + std::to_string(static_cast<int>(account));
  }
  const Record company(kSetupLength);
  for (const auto& [rule, account] : rules) {
    EXPECT_EQ(Text(rule, company, 0, 9), "N" + std::to_string(static_cast<int>(account))) << rule;
  }
  // After the suspense code is removed, rule 324 gives an empty text; Text() also checks that the
  // value is not null.
  source.controlCodes.erase(ControlAccount::kSuspense);
  EXPECT_EQ(Text(324, company, 0, 9), "");
}

// ---------------------------------------------------------------------------
// Decoders

TEST_F(CompanyRulesTest, CodeDecoders) {
  // Each case stores the code at byte 40 of a 100-byte record, using the width the rule reads, and
  // decodes it through Text(). Unmatched codes give "" under some rules, "Unknown" under others
  // and "XX" under rule 400. Rule 307 accepts both the numbers 0 to 2 and letters in either case,
  // so 's' gives "S". Rules 373 and 391 read 16 bits, so 0x0100 is a miss rather than code 0.
  struct Case {
    uint16_t rule;
    size_t width;  // of the stored code
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {181, 1, 0, ""},
      {181, 1, 1, "Straight"},
      {181, 1, 2, "Reducing"},
      {181, 1, 3, "Write Off"},
      {181, 1, 4, ""},
      {373, 2, 0, "Good"},
      {373, 2, 1, "Reminder"},
      {373, 2, 2, "Warning"},
      {373, 2, 3, "Legal"},
      {373, 2, 4, ""},
      {373, 2, 0x0100, ""},  // 16 bits are read, not the low byte alone
      {383, 1, 0, "Sole Trader"},
      {383, 1, 3, "Trust"},
      {383, 1, 4, "Unknown"},
      {384, 1, 0, "To Be Determined"},
      {384, 1, 2, "Not Required"},
      {384, 1, 3, "Unknown"},
      {385, 1, 1, "Weekly"},
      {385, 1, 2, "Unknown"},
      {386, 1, 0, "CIS 4 (Permanent) registration card"},
      {386, 1, 4, "CIS 6 tax certificate"},
      {386, 1, 5, "Unknown"},
      {387, 1, 3, "Exempt"},
      {387, 1, 4, "Unknown"},
      {388, 1, 0, "Gross"},
      {388, 1, 2, "Higher Rate"},
      {388, 1, 255, "Unknown"},
      {391, 2, 0, "Customer"},
      {391, 2, 1, "Supplier"},
      {391, 2, 2, "Bank"},
      {391, 2, 3, ""},
      {391, 2, 0x0100, ""},
      {399, 1, 1, "Cheque Account"},
      {399, 1, 2, "Cash Account"},
      {399, 1, 4, "Credit Card Account"},
      {399, 1, 3, "Unknown"},
      {399, 1, 0, "Unknown"},
      {400, 1, 1, "SI"},
      {400, 1, 13, "CP"},
      {400, 1, 25, "PR"},
      {400, 1, 0, "XX"},
      {400, 1, 26, "XX"},
      {401, 1, 0, "Delivery"},
      {401, 1, 1, "Contact"},
      {401, 1, 2, "Registered Address"},
      {401, 1, 3, "Unknown"},
      {307, 1, 0, "P"},
      {307, 1, 1, "U"},
      {307, 1, 2, "S"},
      {307, 1, 3, ""},
      {307, 1, 'U', "U"},
      {307, 1, 's', "S"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(c.rule, CodeRecord(100, 40, c.width, c.code), 40), c.text)
        << c.rule << " code " << c.code;
  }
}

// The table's own columns are used here instead of a single made-up column, because the width of
// the code depends on them: COMPANY_TYPE_CODE is a 2-byte column at the same offset 10. With it
// present, rule 383 reads 0x0102 as a whole and finds no match. PrepareDerivedRecord has to run
// after Reset and before Derive, just as PreparedRow does.
TEST_F(CompanyRulesTest, DecodersReadTheCodeAsWideAsTheTableStoresIt) {
  // COMPANY_TYPE beside its 16-bit COMPANY_TYPE_CODE: 0x0102 is no company type, although
  // its low byte would be "Company".
  const CatalogColumn columns[] = {
      {"COMPANY_TYPE", kSqlVarchar, 31, 0, 0, 0, 383, 10, ""},
      {"COMPANY_TYPE_CODE", kSqlSmallint, 2, 0, 0, 0, 0, 10, ""},
  };
  CatalogTable table = Table(157, 100);
  table.columns = columns;
  std::vector<uint8_t> buffer = CodeRecord(100, 10, 2, 0x0102).Bytes();
  DerivedRow row;
  row.Reset(&table, buffer);
  PrepareDerivedRecord(row, source);
  EXPECT_EQ(Derive(columns[0], row, source).text, "Unknown");
  // Without the code column the code is taken as one byte.
  EXPECT_EQ(Text(383, CodeRecord(100, 10, 2, 0x0102), 10, 31), "Company");
}

// ---------------------------------------------------------------------------
// Fixed assets

class CompanyRulesDepreciation : public CompanyRulesTest {
 protected:
  // Assets store the method byte at 200, the rate at 201, the cost at 209 and the net book value
  // at 217. DEP_NEXT applies rule 182 at offset 200.
  static constexpr CatalogColumn kColumns[] = {
      {"DEP_METHOD_CODE", kSqlTinyint, 1, 0, 0, 0, 0, 200, ""},
      {"DEP_RATE", kSqlDouble, 8, 2, 0, 0, 0, 201, ""},
      {"COST_PRICE", kSqlDouble, 8, 2, 0, 0, 0, 209, ""},
      {"NET_BOOK", kSqlDouble, 8, 2, 0, 0, 0, 217, ""},
      {"DEP_NEXT", kSqlDouble, 8, 2, 0, 0, 182, 200, ""},
  };
  // Table 62 is given only the columns in `columns`. Even when that list is cut short, Next()
  // still derives kColumns[4], so the rule runs without the full asset layout.
  Value Next(uint8_t method, double rate, double cost, double netBook,
             std::span<const CatalogColumn> columns = kColumns) {
    CatalogTable table = Table(62, 387, 34);
    table.columns = columns;
    Record asset(387);
    asset.U8(200, method).Double(201, rate).Double(209, cost).Double(217, netBook);
    std::vector<uint8_t> buffer = asset.Bytes();
    DerivedRow row;
    row.Reset(&table, buffer);
    PrepareDerivedRecord(row, source);
    return Derive(kColumns[4], row, source);
  }
};

// Straight line gives cost * rate / 100 / 12, so 1200 at 20% gives 20 and 1000 at 25% gives
// 20.8333, rounded to 20.83. Reducing balance applies the same formula to the net book value: 600
// at 20% gives 10. Write-off takes the whole net book value. Every result is capped at the net
// book value, so 15 stays 15. Methods 0 and 4, and a net book value of 0 or less, give 0 rather
// than null.
TEST_F(CompanyRulesDepreciation, NextAmountByMethod) {
  struct Case {
    uint8_t method;
    double rate, cost, netBook, next;
  };
  const Case cases[] = {
      {1, 20, 1200, 1000, 20},        // straight: a twelfth of 20% of the cost
      {1, 25, 1000, 900, 20.83},      // rounded to 2 places
      {1, 20, 1200, 15, 15},          // never more than the net book value
      {2, 20, 1200, 600, 10},         // reducing: a twelfth of 20% of the net book value
      {3, 20, 1200, 345.67, 345.67},  // write off: all of it
      {0, 20, 1200, 600, 0},          // no method
      {4, 20, 1200, 600, 0},         {1, 20, 1200, 0, 0},  // nothing left
      {3, 20, 1200, -50, 0},
  };
  for (const Case& c : cases) {
    const Value v = Next(c.method, c.rate, c.cost, c.netBook);
    ASSERT_FALSE(v.null);
    EXPECT_DOUBLE_EQ(v.number, c.next) << int{c.method} << " " << c.netBook;
  }
}

TEST_F(CompanyRulesDepreciation, NullWithoutTheAssetLayout) {
  // With only the first three columns, NET_BOOK is missing from the table, and the rule gives
  // null.
  EXPECT_TRUE(Next(1, 20, 1200, 1000, std::span<const CatalogColumn>(kColumns).first(3)).null);
}

// ---------------------------------------------------------------------------
// Currencies

TEST_F(CompanyRulesTest, CurrencyNumberMembershipAndBase) {
  // Rule 183 shows the stored byte plus one, so 0 gives 1 and 2 gives 3.
  EXPECT_EQ(Apply(Column(kSqlTinyint, 1, 183, 1126), CodeRecord(3683, 1126, 1, 0)).number, 1);
  EXPECT_EQ(Apply(Column(kSqlTinyint, 1, 183, 1126), CodeRecord(3683, 1126, 1, 2)).number, 3);

  const CatalogColumn emu = Column(kSqlSmallint, 2, 350, 49);
  const CatalogColumn base = Column(kSqlSmallint, 2, 351, 49);
  // Rule 350 gives the stored byte at 49 for record 2. Rule 351 gives 1 for record 1 whatever the
  // byte holds, and 0 for record 2 even when the byte is 1, so only the first record counts as the
  // base.
  EXPECT_EQ(Apply(emu, CodeRecord(114, 49, 1, 0), 2).number, 0);
  EXPECT_EQ(Apply(emu, CodeRecord(114, 49, 1, 1), 2).number, 1);
  EXPECT_EQ(Apply(base, CodeRecord(114, 49, 1, 1), 1).number, 1);
  EXPECT_EQ(Apply(base, CodeRecord(114, 49, 1, 0), 1).number, 1);
  EXPECT_EQ(Apply(base, CodeRecord(114, 49, 1, 1), 2).number, 0);
}

// ---------------------------------------------------------------------------
// Project transactions, references, numbers in text

TEST_F(CompanyRulesTest, ProjectAmountsTakenFromTheProjectAreNegated) {
  // Rule 375 reads the type byte at 4 and the amount at 150. Types 1, 7, 12 and 25 keep the amount
  // as stored, and every other type listed here negates it.
  const std::pair<uint8_t, double> types[] = {{1, 12.5},   {2, -12.5},  {3, -12.5},  {6, -12.5},
                                              {7, 12.5},   {11, -12.5}, {12, 12.5},  {13, -12.5},
                                              {16, -12.5}, {17, -12.5}, {20, -12.5}, {25, 12.5}};
  for (const auto& [type, shown] : types) {
    Record r(229);
    r.U8(4, type).Double(150, 12.5);
    EXPECT_EQ(Apply(Column(kSqlDouble, 8, 375, 150), r).number, shown) << int{type};
  }
}

// Rule 381 skips leading spaces, takes an optional sign, and then reads digits until the first
// non-digit. A sign followed by a space, or text that starts with a letter, gives 0. Results are
// held to the 32-bit signed range, so eleven nines give 2147483647.
TEST_F(CompanyRulesTest, TextReadAsNumber) {
  const std::pair<const char*, double> cases[] = {
      {"123", 123},
      {"  42abc", 42},
      {"-17", -17},
      {"+8", 8},
      {"abc", 0},
      {"", 0},
      {" - 5", 0},
      {"12 34", 12},
      {"INV0042", 0},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483648.0},
  };
  for (const auto& [text, number] : cases) {
    Record r(698);
    r.Text(19, text, 31);
    EXPECT_EQ(Apply(Column(kSqlInteger, 4, 381, 19), r).number, number) << text;
  }
}

// The 8-byte reference is full, with no terminator, and '9' follows at byte 27. Reading on would
// give 123456789; the rule stops at the width of the table's REFERENCE column at the same offset.
TEST_F(CompanyRulesTest, TextReadAsNumberStopsAtItsField) {
  // An 8-byte reference filled to its end, digits in the field after it.
  Record r(100);
  for (size_t i = 0; i < 8; ++i) r.U8(19 + i, static_cast<uint8_t>('1' + i));
  r.U8(27, '9');
  const CatalogColumn columns[] = {
      {"REFERENCE", kSqlVarchar, 8, 0, 0, 0, 0, 19, ""},
      {"REFERENCE_NUMERIC", kSqlInteger, 4, 0, 0, 0, 381, 19, ""},
  };
  CatalogTable table = Table(42, 100);
  table.columns = columns;
  std::vector<uint8_t> buffer = r.Bytes();
  DerivedRow row;
  row.Reset(&table, buffer);
  PrepareDerivedRecord(row, source);
  EXPECT_EQ(Derive(columns[1], row, source).number, 12345678);
}

// Rule 390 joins the text at 40 and the text at 44 with a "/".
TEST_F(CompanyRulesTest, EmployerReferenceAndStoredReference) {
  Record r(480);
  r.Text(40, "123", 4).Text(44, "AB45678", 21);
  EXPECT_EQ(Text(390, r, 40, 20), "123/AB45678");
  // At most 11 characters of the reference; the office number never reads past its 4 bytes.
  Record full(480);
  for (size_t i = 0; i < 4; ++i) full.U8(40 + i, static_cast<uint8_t>('1' + i));
  full.Text(44, "ABCDEFGHIJKLMNOP", 21);
  EXPECT_EQ(Text(390, full, 40, 20), "1234/ABCDEFGHIJK");

  Record tran(229);
  tran.Text(60, "INV 42   ", 31);
  // Rule 306 trims trailing spaces but keeps the space inside "INV 42".
  EXPECT_EQ(Text(306, tran, 60, 31), "INV 42");
}

// ---------------------------------------------------------------------------
// Address identifiers and times of day

TEST_F(CompanyRulesTest, AddressIdentifier) {
  // Rule 402 gives the stored 32-bit value, and 0xFFFFFFFF gives null.
  EXPECT_EQ(Apply(Column(kSqlInteger, 4, 402, 14), CodeRecord(35, 14, 4, 7)).number, 7);
  EXPECT_TRUE(Apply(Column(kSqlInteger, 4, 402, 14), CodeRecord(35, 14, 4, 0xFFFFFFFF)).null);
}

// Rule 403 treats the stored double as a fraction of a day. A text column shows it as HH:MM:SS,
// and an integer column gives seconds, so 0.5 is 43200 seconds or "12:00:00". 9:30:15 is 9 * 3600
// + 30 * 60 + 15 = 34215 seconds.
TEST_F(CompanyRulesTest, FollowUpTimeOfDay) {
  struct Case {
    double stored;
    const char* text;
    double seconds;
  };
  const Case cases[] = {
      {0.0, "00:00:00", 0},
      {0.5, "12:00:00", 43200},
      {(9 * 3600 + 30 * 60 + 15) / 86400.0, "09:30:15", 34215},
  };
  for (const Case& c : cases) {
    Record r(938);
    r.Double(600, c.stored);
    EXPECT_EQ(Text(403, r, 600, 9), c.text) << c.stored;
    EXPECT_EQ(Apply(Column(kSqlInteger, 4, 403, 600), r).number, c.seconds) << c.stored;
  }
  // Fractions below 0 or above 1, such as -0.25 and 1.5, give null.
  for (const double outside : {-0.25, 1.5}) {
    Record r(938);
    r.Double(600, outside);
    EXPECT_TRUE(Apply(Column(kSqlVarchar, 9, 403, 600), r).null) << outside;
  }
}

}  // namespace
}  // namespace vl40::catalog::testing
