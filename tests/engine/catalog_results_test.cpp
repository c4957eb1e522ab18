// The catalog result sets on a statement: SQLTables with its patterns and the refused
// qualifier and owner enumeration, SQLColumns' rows (types, lengths, precisions,
// scales from the company setup record read again at each call), the empty results of
// SQLStatistics and SQLSpecialColumns, NULL columns, results that spill past the memory
// block into the result file, and a result file that cannot be written.
#include "odbc/engine/catalog_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "develop/bytes.h"
#include "develop/company_file_set.h"
#include "develop/company_file_table.h"
#include "develop/record_file.h"
#include "odbc/engine/describe.h"
#include "odbc/engine/fetch.h"
#include "odbc/errors.h"
#include "support/company_fixture.h"
#include "support/temp_root.h"

namespace vl40::odbc {
namespace {

using Row = std::vector<std::string>;
// Text that FetchAll stores for a column whose GetData length is SQL_NULL_DATA; the expected rows
// use the same constant for NULL columns.
constexpr const char* kNull = "NULL";

// Casts away const so string literals can be passed as SQLCHAR* arguments; the catalog calls are
// handed literal storage, so they must only read it.
SQLCHAR* Text(const char* text) {
  return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text));
}

// Each test gets a fresh connection, statement and temporary machine root, so no result, error or
// result file carries over between tests.
class CatalogResultsTest : public ::testing::Test {
 protected:
  // The connection's tables must be built before any catalog call, because every call looks names
  // up in dbc_.tables.
  void SetUp() override {
    dbc_.tables = catalog::BuildConnectionTables(18);
    stmt_.connection = &dbc_;
    // Rows that spill past the memory block go to this file under the per-test temporary root; one
    // test later points it at a folder that does not exist.
    stmt_.result_file.path = root_.path() + "/PLM0001.TMP";
  }

  // Every row of the current result, each column read as text ("NULL" for NULL).
  std::vector<Row> FetchAll() {
    // Reads from the current cursor position to the end, so a result already partly fetched yields
    // only its remaining rows.
    std::vector<Row> rows;
    SQLSMALLINT columns = 0;
    EXPECT_EQ(NumResultCols(stmt_, &columns), SQL_SUCCESS);
    SQLRETURN rc;
    // Any return other than SQL_SUCCESS ends the loop; the check after it fails the test unless
    // the end came as SQL_NO_DATA_FOUND rather than as an error.
    while ((rc = Fetch(stmt_)) == SQL_SUCCESS) {
      Row row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char text[200] = {};
        SQLLEN length = 0;
        // Plain SQL_SUCCESS is required, so every value fetched in these tests must fit in 200
        // bytes with its terminator; a cut value would come back as success with info.
        EXPECT_EQ(GetData(stmt_, c, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
        row.push_back(length == SQL_NULL_DATA ? kNull : text);
      }
      rows.push_back(std::move(row));
    }
    EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
    return rows;
  }

  std::string ErrorState() const {
    // Returns an empty string when no error is set, which matches the "" used for success in the
    // test cases.
    return stmt_.error == kErrNone ? "" : FindError(stmt_.error).sqlstate;
  }

  // Asks DescribeCol for the name only; the other outputs are null. Return codes are not checked,
  // so a failure shows up as an empty or missing name.
  std::vector<std::string> ColumnNames() {
    std::vector<std::string> names;
    SQLSMALLINT columns = 0;
    NumResultCols(stmt_, &columns);
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      SQLCHAR name[64] = {};
      DescribeCol(stmt_, c, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr);
      names.push_back(reinterpret_cast<char*>(name));
    }
    return names;
  }

  // Qualifier and owner are always null here; a null column pattern returns every column of the
  // table, as the PURCHASE_LEDGER call with 138 rows shows.
  SQLRETURN ColumnsOf(const char* table, const char* column = nullptr) {
    return Columns(stmt_, nullptr, 0, nullptr, 0, Text(table), SQL_NTS,
                   column != nullptr ? Text(column) : nullptr, SQL_NTS);
  }

  // Declared in this order so that the statement is destroyed before the connection it points to,
  // and both before the temporary root.
  vl40::test::TempMachineRoot root_;
  CConnection dbc_;
  CStatement stmt_;
};

// Columns of SQLColumns' rows.
enum {
  // Zero-based indexes into a fetched Row. TABLE_NAME is 2 because the qualifier and owner come
  // first; GetData takes one-based numbers, so COLUMN_NAME is fetched as kColumn + 1.
  kTable = 2,
  kColumn,
  kDataType,
  kTypeName,
  kPrecision,
  kLength,
  kScale,
  kRadix,
  kNullable,
  kRemarks
};

TEST_F(CatalogResultsTest, TablesWithoutArgumentsListsEveryTableInCatalogOrder) {
  // Null patterns with zero lengths mean "no restriction" for all four arguments.
  ASSERT_EQ(Tables(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME",
                                                     "TABLE_TYPE", "REMARKS"}));
  const std::vector<Row> rows = FetchAll();
  // 103 is the table count of the catalog built in SetUp.
  ASSERT_EQ(rows.size(), 103u);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Each row matches its catalog entry at the same index. Qualifier, owner and remarks are
    // always NULL, and every type is TABLE.
    EXPECT_EQ(rows[i], (Row{kNull, kNull, std::string(dbc_.tables[i].name), "TABLE", kNull})) << i;
  }
  EXPECT_EQ(rows.front()[2], "COMPANY");
  // DELETED_RECORDS at index 100 comes before REMITTANCE, so the order is the catalog's and not
  // alphabetical.
  EXPECT_EQ(rows[100][2], "DELETED_RECORDS");
  EXPECT_EQ(rows.back()[2], "REMITTANCE");
  SQLLEN count = 0;
  // After a catalog call, RowCount reports the number of rows in the result.
  EXPECT_EQ(RowCount(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 103);
}

TEST_F(CatalogResultsTest, TablePatternsAndTheRefusedEnumerations) {
  struct Case {
    const char* qualifier;
    const char* owner;
    const char* table;
    const char* state;               // "" on success
    std::vector<std::string> names;  // empty: see `all`
    // When true, only the count of 103 tables is checked and names is ignored.
    bool all;
  };
  // In catalog order, which is not alphabetical: AUDIT_HISTORY_HEADER comes before AUDIT_JOURNAL,
  // and AUDIT_VAT before AUDIT_USAGE.
  const std::vector<std::string> audit = {"AUDIT_HEADER",
                                          "AUDIT_SPLIT",
                                          "AUDIT_HISTORY_HEADER",
                                          "AUDIT_HISTORY_SPLIT",
                                          "AUDIT_HISTORY_JOURNAL",
                                          "AUDIT_HISTORY_USAGE",
                                          "AUDIT_JOURNAL",
                                          "AUDIT_VAT",
                                          "AUDIT_USAGE"};
  // Patterns match without regard to case; a name without % must match a table exactly; "%" and
  // empty strings select all tables. A qualifier or owner pattern is refused only when the other
  // and the table name are both null or empty.
  const Case cases[] = {
      {nullptr, nullptr, "AUDIT%", "", audit, false},
      {nullptr, nullptr, "audit%", "", audit, false},
      {nullptr, nullptr, "AUDIT", "", {}, false},  // no table is named AUDIT
      {nullptr, nullptr, "sales_ledger", "", {"SALES_LEDGER"}, false},
      {nullptr, nullptr, "%", "", {}, true},
      {"", "", "", "", {}, true},
      // Qualifiers and owners are not enumerated.
      {"%", nullptr, nullptr, "S1C00", {}, false},
      {"%", "", "", "S1C00", {}, false},
      {nullptr, "%", nullptr, "S1C00", {}, false},
      {"", "%ANY", "", "S1C00", {}, false},
      // With a table name, or with the other one given, they are ignored.
      {"%", nullptr, "BANK", "", {"BANK"}, false},
      {"%", "SOMEONE", nullptr, "", {}, true},
  };
  for (const Case& c : cases) {
    const SQLRETURN rc = Tables(stmt_, c.qualifier ? Text(c.qualifier) : nullptr, SQL_NTS,
                                c.owner ? Text(c.owner) : nullptr, SQL_NTS,
                                c.table ? Text(c.table) : nullptr, SQL_NTS, nullptr, 0);
    const std::string what = std::string(c.qualifier ? c.qualifier : "(null)") + "/" +
                             (c.owner ? c.owner : "(null)") + "/" + (c.table ? c.table : "(null)");
    EXPECT_EQ(ErrorState(), c.state) << what;
    // A non-empty state means the call must fail with "Driver not capable" and leave no open
    // cursor, so there is nothing to fetch.
    if (*c.state != '\0') {
      EXPECT_EQ(rc, SQL_ERROR) << what;
      EXPECT_EQ(FindError(stmt_.error).message, std::string("Driver not capable"));
      EXPECT_FALSE(stmt_.cursor.open) << what;
      continue;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << what;
    std::vector<std::string> names;
    // Column 2 is TABLE_NAME.
    for (const Row& row : FetchAll()) names.push_back(row[2]);
    if (c.all) {
      EXPECT_EQ(names.size(), 103u) << what;
    } else {
      EXPECT_EQ(names, c.names) << what;
    }
  }
}

TEST_F(CatalogResultsTest, ArgumentLengthsAreHonoured) {
  // "SALES_LEDGERXYZ" cut to its first 12 characters.
  ASSERT_EQ(Tables(stmt_, nullptr, 0, nullptr, 0, Text("SALES_LEDGERXYZ"), 12, nullptr, 0),
            SQL_SUCCESS);
  const std::vector<Row> rows = FetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], "SALES_LEDGER");
  // -5 is neither SQL_NTS nor a non-negative length, so the call is refused with S1090 before any
  // lookup.
  EXPECT_EQ(Tables(stmt_, nullptr, 0, nullptr, 0, Text("BANK"), -5, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(ErrorState(), "S1090");
}

TEST_F(CatalogResultsTest, TheSeparatorCharacterStandsForTheUnderscore) {
  // With the separator set to '-', the pattern is matched with '-' in place of '_', and the result
  // rows report names in the same form.
  dbc_.separator_char = '-';
  ASSERT_EQ(Tables(stmt_, nullptr, 0, nullptr, 0, Text("SALES-LEDGER"), SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  std::vector<Row> rows = FetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], "SALES-LEDGER");

  // The separator applies to column names as well as to table names.
  ASSERT_EQ(ColumnsOf("SALES-LEDGER", "ACCOUNT-REF"), SQL_SUCCESS);
  rows = FetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kTable], "SALES-LEDGER");
  EXPECT_EQ(rows[0][kColumn], "ACCOUNT-REF");
}

TEST_F(CatalogResultsTest, ColumnsOfTheTwoLedgersSharingOneList) {
  ASSERT_EQ(ColumnsOf("SALES_LEDGER", "%"), SQL_SUCCESS);
  EXPECT_EQ(ColumnNames(),
            (std::vector<std::string>{"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME",
                                      "DATA_TYPE", "TYPE_NAME", "PRECISION", "LENGTH", "SCALE",
                                      "RADIX", "NULLABLE", "REMARKS"}));
  const std::vector<Row> sales = FetchAll();
  // SALES_LEDGER has 141 columns and PURCHASE_LEDGER 138. A column both ledgers share, such as
  // CAN_CHARGE, appears once in each, with a remark that names its own ledger.
  ASSERT_EQ(sales.size(), 141u);
  ASSERT_EQ(ColumnsOf("PURCHASE_LEDGER"), SQL_SUCCESS);
  const std::vector<Row> purchase = FetchAll();
  ASSERT_EQ(purchase.size(), 138u);

  auto rows_named = [](const std::vector<Row>& rows, const std::string& name) {
    std::vector<Row> found;
    for (const Row& row : rows) {
      if (row[kColumn] == name) found.push_back(row);
    }
    return found;
  };
  const std::vector<Row> sales_charge = rows_named(sales, "CAN_CHARGE");
  ASSERT_EQ(sales_charge.size(), 1u);
  EXPECT_EQ(sales_charge[0][kRemarks], "Can charge (sales ledger)");
  const std::vector<Row> purchase_charge = rows_named(purchase, "CAN_CHARGE");
  ASSERT_EQ(purchase_charge.size(), 1u);
  EXPECT_EQ(purchase_charge[0][kRemarks], "Can charge (purchase ledger)");

  // Rows in catalog order, each against its catalog entry.
  const catalog::CatalogTable* table = catalog::FindTable(dbc_.tables, "SALES_LEDGER", '_');
  ASSERT_NE(table, nullptr);
  const std::vector<const catalog::CatalogColumn*> entries = catalog::TableColumns(*table);
  // The rows are in the same order as TableColumns, so index i of the result matches entry i.
  ASSERT_EQ(entries.size(), sales.size());
  for (size_t i = 0; i < sales.size(); ++i) {
    const catalog::CatalogColumn& entry = *entries[i];
    const Row& row = sales[i];
    EXPECT_EQ(row[0], kNull);
    EXPECT_EQ(row[1], kNull);
    EXPECT_EQ(row[kTable], "SALES_LEDGER");
    EXPECT_EQ(row[kColumn], entry.name);
    EXPECT_EQ(row[kDataType], std::to_string(entry.sqlType)) << entry.name;
    EXPECT_EQ(row[kRadix], "10") << entry.name;
    EXPECT_EQ(row[kNullable], "0") << entry.name;
    if (entry.sqlType == catalog::kSqlVarchar) {
      // A VARCHAR reports one less than the catalog length: ACCOUNT_REF reports 8, so its catalog
      // length is 9. For VARCHAR, PRECISION equals LENGTH.
      EXPECT_EQ(row[kLength], std::to_string(entry.length - 1)) << entry.name;
      EXPECT_EQ(row[kPrecision], row[kLength]) << entry.name;
    }
  }
}

TEST_F(CatalogResultsTest, ColumnRowsByType) {
  struct Case {
    const char* table;
    const char* column;
    Row expected;  // DATA_TYPE .. NULLABLE
  };
  const Case cases[] = {
      {"SALES_LEDGER", "ACCOUNT_REF", {"12", "VARCHAR", "8", "8", "0", "10", "0"}},
      {"SALES_LEDGER", "BALANCE", {"8", "DOUBLE", "15", "8", "2", "10", "0"}},
      {"SALES_LEDGER", "DEPT_NUMBER", {"5", "SMALLINT", "5", "2", "0", "10", "0"}},
      {"SALES_LEDGER", "CURRENCY", {"-6", "TINYINT", "3", "1", "0", "10", "0"}},
      {"SALES_LEDGER", "DATE_ACCOUNT_OPENED", {"9", "DATE", "10", "2", "0", "10", "0"}},
      // A type missing from the type table has no name and no precision.
      {"SALES_LEDGER", "RECORD_CREATE_DATE", {"11", kNull, "0", "16", "0", "10", "0"}},
      // A memo's text comes from the memo file, whatever its stored field.
      {"INVOICE_ITEM", "TEXT", {"-1", "LONG VARCHAR", "32767", "32767", "0", "10", "0"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ColumnsOf(c.table, c.column), SQL_SUCCESS) << c.column;
    const std::vector<Row> rows = FetchAll();
    ASSERT_EQ(rows.size(), 1u) << c.column;
    // Takes the half-open range [kDataType, kRemarks), which is the seven values from DATA_TYPE
    // through NULLABLE.
    EXPECT_EQ(Row(rows[0].begin() + kDataType, rows[0].begin() + kRemarks), c.expected)
        << c.table << "." << c.column;
  }
}

TEST_F(CatalogResultsTest, ColumnPatterns) {
  // Column patterns ignore case like table patterns do; without % the name must match exactly, so
  // "ADDRESS" finds none of ADDRESS_1 to ADDRESS_5.
  ASSERT_EQ(ColumnsOf("SALES_LEDGER", "address%"), SQL_SUCCESS);
  std::vector<std::string> names;
  for (const Row& row : FetchAll()) names.push_back(row[kColumn]);
  EXPECT_EQ(names, (std::vector<std::string>{"ADDRESS_1", "ADDRESS_2", "ADDRESS_3", "ADDRESS_4",
                                             "ADDRESS_5"}));
  ASSERT_EQ(ColumnsOf("SALES_LEDGER", "ADDRESS"), SQL_SUCCESS);
  EXPECT_TRUE(FetchAll().empty());
  // An unknown table is not an error. The call succeeds and the result is empty.
  ASSERT_EQ(ColumnsOf("NO_SUCH_TABLE"), SQL_SUCCESS);
  EXPECT_TRUE(FetchAll().empty());
}

// SETUP.DTA record 1 with the given price and quantity decimal places.
void WriteDecimals(const vl40::test::CompanyFolder& company, int16_t price, int16_t quantity) {
  // Reads record 1 of the setup file, overwrites only the two 16-bit decimal fields at the
  // catalog's offsets, and writes the whole record back, so the other bytes are kept.
  const develop::CompanyFileRow& row = develop::CompanyFileTableRow(develop::kSetupDta);
  develop::RecordFile file;
  develop::InitialiseFile(&file);
  develop::SetPathName(&file, company.Path(row.name));
  develop::SetLength(&file, row.record_length);
  std::vector<uint8_t> record(static_cast<size_t>(row.record_length));
  // A fatal assertion here returns only from this helper. The calling test goes on, and its scale
  // checks then fail.
  ASSERT_NE(develop::ReadRec(&file, 1, record), nullptr);
  develop::EncodeU16(&record[catalog::kSetupPriceDecimalsOffset], static_cast<uint16_t>(price));
  develop::EncodeU16(&record[catalog::kSetupQuantityDecimalsOffset],
                     static_cast<uint16_t>(quantity));
  ASSERT_NE(develop::WriteRec(&file, 1, record), nullptr);
}

TEST_F(CatalogResultsTest, PriceAndQuantityScalesAreTheCompanysCurrentOnes) {
  auto scales = [&] {
    EXPECT_EQ(ColumnsOf("INVOICE_ITEM"), SQL_SUCCESS);
    std::pair<std::string, std::string> found;
    for (const Row& row : FetchAll()) {
      if (row[kColumn] == "UNIT_PRICE") found.first = row[kScale];
      if (row[kColumn] == "QUANTITY") found.second = row[kScale];
    }
    return found;
  };
  // Not connected: the copy of the setup record stands.
  dbc_.setup_record.assign(2000, 0);
  develop::EncodeU16(&dbc_.setup_record[catalog::kSetupPriceDecimalsOffset], 4);
  develop::EncodeU16(&dbc_.setup_record[catalog::kSetupQuantityDecimalsOffset], 3);
  EXPECT_EQ(scales(), (std::pair<std::string, std::string>{"4", "3"}));

  // Connected: the record is read again at every call.
  vl40::test::CompanyFolder company(root_.path() + "/company");
  WriteDecimals(company, 5, 1);
  // The test needs InitVornFiles to return 1 for the company folder before the connection is
  // marked as connected.
  ASSERT_EQ(develop::InitVornFiles(&dbc_.file_set, company.folder()), 1);
  dbc_.connected = true;
  EXPECT_EQ(scales(), (std::pair<std::string, std::string>{"5", "1"}));
  // The file is changed between calls with no reconnect, and the next Columns call still sees the
  // new decimals.
  WriteDecimals(company, 0, 2);
  EXPECT_EQ(scales(), (std::pair<std::string, std::string>{"0", "2"}));
  // Each connected call also stores the record it read in setup_record, so the copy now holds
  // price decimals 0.
  EXPECT_EQ(catalog::DecimalsFromSetupRecord(dbc_.setup_record).price, 0);
}

TEST_F(CatalogResultsTest, EveryColumnOfEveryTableSpillsAndReadsBack) {
  std::vector<std::pair<std::string, std::string>> expected;
  for (const catalog::CatalogTable& table : dbc_.tables) {
    for (const catalog::CatalogColumn* column : catalog::TableColumns(table)) {
      expected.emplace_back(table.name, column->name);
    }
  }
  // All-null arguments list every column of every table, in the same table-then-column order used
  // to build expected.
  ASSERT_EQ(Columns(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  // Far more rows than the memory block holds: the rest went to the result file.
  const size_t row_bytes = stmt_.query.result_record_size;
  // More than twice the memory block ensures at least one full block was written to the file, and
  // the file size check confirms that.
  ASSERT_GT(expected.size() * row_bytes, 2 * kCatalogRowBlock);
  EXPECT_GT(std::filesystem::file_size(stmt_.result_file.path), 0u);

  const std::vector<Row> rows = FetchAll();
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(std::make_pair(rows[i][kTable], rows[i][kColumn]), expected[i]) << i;
  }

  // Rows from the file and from memory, out of order.
  SQLULEN fetched = 0;
  // Absolute positions are one-based, so row r is expected[r - 1]. The last, first, middle and
  // second rows alternate between the result file and memory.
  for (const size_t row : {expected.size(), size_t{1}, expected.size() / 2, size_t{2}}) {
    ASSERT_EQ(ExtendedFetch(stmt_, SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(row), &fetched, nullptr),
              SQL_SUCCESS);
    char text[80] = {};
    SQLLEN length = 0;
    ASSERT_EQ(GetData(stmt_, kColumn + 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(text, expected[row - 1].second) << row;
  }
}

TEST_F(CatalogResultsTest, AResultFileThatCannotBeOpenedIsReported) {
  // The folder "missing" does not exist, so the result file cannot be created when the first block
  // past memory is written.
  stmt_.result_file.path = root_.path() + "/missing/PLM0001.TMP";
  // A single 4-byte INTEGER column named N, declared not nullable.
  const ResultColumnDefinition definition[] = {{"N", SQL_INTEGER, false, 0, 4}};
  CatalogResultBuilder builder(stmt_, definition, 64);
  // Rows past the memory block are written a block (64 KiB) at a time: the first
  // block written fails.
  bool added = true;
  int32_t rows = 0;
  // The loop stops at the first AddRow that returns false. The for statement increments rows once
  // more, so rows counts the failed add as well.
  for (; rows < 100000 && added; ++rows) {
    builder.NewRow();
    builder.SetInteger(0, rows);
    added = builder.AddRow();
  }
  EXPECT_FALSE(added);
  // Fewer than 20000 rows shows that the failure came at the first block write, not after many
  // blocks.
  EXPECT_LT(rows, 20000);
  EXPECT_EQ(stmt_.error, kErrOpenResultFile);
  EXPECT_EQ(std::string(FindError(stmt_.error).message), "Cannot open result file");
  // The failure sets the statement error and leaves the cursor closed, so nothing from the partial
  // result can be fetched.
  EXPECT_FALSE(stmt_.cursor.open);
}

TEST_F(CatalogResultsTest, BuilderRowsNullsAndCutText) {
  // All three columns are nullable. NAME holds at most 5 characters, so longer text is cut.
  const ResultColumnDefinition definition[] = {
      {"NAME", SQL_VARCHAR, true, 0, 5},
      {"SMALL", SQL_SMALLINT, true, 0, 2},
      {"BIG", SQL_INTEGER, true, 0, 4},
  };
  // With room for 100 bytes in memory, most of the 20 rows go to the result file.
  CatalogResultBuilder builder(stmt_, definition, 100);  // a few rows, then the file
  for (int32_t i = 0; i < 20; ++i) {
    builder.NewRow();
    // Columns not set after NewRow stay NULL. For example, row 1 sets only BIG and reads back as
    // NULL, NULL, "100000".
    if (i % 2 == 0) builder.SetText(0, "ABCDEFGH");
    if (i % 3 == 0) builder.SetSmallint(1, static_cast<int16_t>(-i));
    builder.SetInteger(2, 100000 * i);
    ASSERT_TRUE(builder.AddRow());
  }
  // Finish must come before fetching, because it is the step that makes the built rows the
  // statement's result.
  ASSERT_EQ(builder.Finish(), SQL_SUCCESS);
  const std::vector<Row> rows = FetchAll();
  ASSERT_EQ(rows.size(), 20u);
  for (int32_t i = 0; i < 20; ++i) {
    // "ABCDEFGH" reads back as "ABCDE", the declared length of 5.
    const Row expected = {i % 2 == 0 ? "ABCDE" : kNull, i % 3 == 0 ? std::to_string(-i) : kNull,
                          std::to_string(100000 * i)};
    EXPECT_EQ(rows[static_cast<size_t>(i)], expected) << i;
  }
  // A NULL column reads as SQL_NULL_DATA in any C type.
  ASSERT_EQ(ExtendedFetch(stmt_, SQL_FETCH_ABSOLUTE, 2, nullptr, nullptr), SQL_SUCCESS);
  SQLINTEGER number = 7;
  SQLLEN length = 0;
  // Even for SQL_C_LONG with a zero buffer length, a NULL column is reported through the length
  // only.
  EXPECT_EQ(GetData(stmt_, 2, SQL_C_LONG, &number, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, SQL_NULL_DATA);
}

TEST_F(CatalogResultsTest, StatisticsAndSpecialColumnsDeclareColumnsButHaveNoRows) {
  ASSERT_EQ(Statistics(stmt_, nullptr, 0, nullptr, 0, Text("SALES_LEDGER"), SQL_NTS, SQL_INDEX_ALL,
                       SQL_QUICK),
            SQL_SUCCESS);
  EXPECT_EQ(ColumnNames(),
            (std::vector<std::string>{"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "NON_UNIQUE",
                                      "INDEX_QUALIFIER", "INDEX_NAME", "TYPE", "SEQ_IN_INDEX",
                                      "COLUMN_NAME", "COLLATION", "CARDINALITY", "PAGES",
                                      "FILTER_CONDITION"}));
  SQLSMALLINT type = 0, nullable = -1;
  SQLULEN precision = 0;
  // Column 10 is COLLATION. It is described as a nullable CHAR of precision 1.
  ASSERT_EQ(DescribeCol(stmt_, 10, nullptr, 0, nullptr, &type, &precision, nullptr, &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_CHAR);
  EXPECT_EQ(precision, 1u);
  EXPECT_EQ(nullable, SQL_NULLABLE);
  // Statistics declares all 13 columns but returns no rows.
  EXPECT_TRUE(FetchAll().empty());

  ASSERT_EQ(SpecialColumns(stmt_, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, Text("SALES_LEDGER"),
                           SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE),
            SQL_SUCCESS);
  EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"SCOPE", "COLUMN_NAME", "DATA_TYPE",
                                                     "TYPE_NAME", "PRECISION", "LENGTH", "SCALE"}));
  ASSERT_EQ(DescribeCol(stmt_, 1, nullptr, 0, nullptr, &type, &precision, nullptr, &nullable),
            SQL_SUCCESS);
  // SCOPE is described as a non-nullable VARCHAR, and SpecialColumns also returns no rows.
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(nullable, SQL_NO_NULLS);
  EXPECT_TRUE(FetchAll().empty());
}

TEST_F(CatalogResultsTest, ACatalogCallReplacesThePreviousResultAndCloseEndsIt) {
  ASSERT_EQ(Tables(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(Fetch(stmt_), SQL_SUCCESS);
  // A new catalog call on a statement that is partway through fetching replaces the old result.
  // Only CURRENCY columns come back.
  ASSERT_EQ(ColumnsOf("CURRENCY"), SQL_SUCCESS);
  std::vector<Row> rows = FetchAll();
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) EXPECT_EQ(row[kTable], "CURRENCY");

  ASSERT_EQ(FreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  // After SQL_CLOSE there is no result, so Fetch fails with a sequence error rather than returning
  // SQL_NO_DATA_FOUND.
  EXPECT_EQ(Fetch(stmt_), SQL_ERROR);
  EXPECT_EQ(stmt_.error, kErrSequence);
}

}  // namespace
}  // namespace vl40::odbc
