// Checks of the static catalog data: the table list, the column lists against the
// vocabulary of every table, the quoted example entries, and the soundness of the record
// layouts that the column lists define.
#include <sqlext.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "develop/company_file_table.h"

namespace vl40::catalog {
namespace {

// The catalog keeps its own copies of the ODBC type codes; they must be the ODBC values.
static_assert(kSqlChar == SQL_CHAR && kSqlInteger == SQL_INTEGER && kSqlSmallint == SQL_SMALLINT &&
              kSqlDouble == SQL_DOUBLE && kSqlDate == SQL_DATE && kSqlTime == SQL_TIME &&
              kSqlTimestamp == SQL_TIMESTAMP && kSqlVarchar == SQL_VARCHAR &&
              kSqlLongvarchar == SQL_LONGVARCHAR && kSqlBinary == SQL_BINARY &&
              kSqlTinyint == SQL_TINYINT);

struct ExpectedColumns {
  const char* table;
  std::size_t count;
  const char* names;
};
const ExpectedColumns kExpectedColumns[] = {
#include "catalog/column_names.inc"
};

std::vector<std::string> Split(const char* names) {
  std::istringstream in(names);
  std::vector<std::string> out;
  for (std::string name; in >> name;) out.push_back(name);
  return out;
}

std::vector<std::string> FilteredNames(const CatalogTable& table) {
  std::vector<std::string> names;
  for (const CatalogColumn* column : TableColumns(table)) names.emplace_back(column->name);
  return names;
}

class CatalogData : public ::testing::Test {
 protected:
  std::vector<CatalogTable> tables_ = BuildConnectionTables(18);
};

TEST_F(CatalogData, ConnectionListHoldsEveryTableOnceInCatalogOrder) {
  ASSERT_EQ(BaseTables().size(), 102u);
  ASSERT_EQ(tables_.size(), 103u);
  EXPECT_EQ(tables_.front().name, "COMPANY");
  EXPECT_EQ(tables_[101].name, "PAYMENT_METHOD");
  EXPECT_EQ(tables_.back().name, "REMITTANCE");

  std::set<std::string_view> names;
  std::set<uint16_t> ids;
  for (const CatalogTable& table : tables_) {
    EXPECT_TRUE(names.insert(table.name).second) << table.name;
    EXPECT_TRUE(ids.insert(table.tableId).second) << table.name;
    EXPECT_EQ(table.hidden, 0) << table.name;
    EXPECT_GT(table.recordLength, 0) << table.name;
  }
}

TEST_F(CatalogData, TableEntriesCarryFilesLengthAndId) {
  struct Case {
    std::string_view name;
    int16_t data, index;
    uint16_t length, id;
  };
  const Case cases[] = {
      {"COMPANY", 0, 0, 14496, 1},
      {"SALES_LEDGER", 8, 13, 3683, 11},
      {"AUDIT_HISTORY_JOURNAL", 132, 0, 388, 151},
      {"CURRENCY", 20, kRecordNumberKey, 114, 124},
      {"CATEGORY", 249, 0, 96, 83},
      {"PAYMENT_METHOD", 226, 227, 154, 184},
      {"REMITTANCE", 247, 0, 729, 91},
  };
  for (const Case& c : cases) {
    const CatalogTable* table = FindTable(tables_, c.name, '_');
    ASSERT_NE(table, nullptr) << c.name;
    EXPECT_EQ(table->dataFile, c.data) << c.name;
    EXPECT_EQ(table->indexFile, c.index) << c.name;
    EXPECT_EQ(table->recordLength, c.length) << c.name;
    EXPECT_EQ(table->tableId, c.id) << c.name;
  }
}

TEST_F(CatalogData, SharedListsAreOneListEach) {
  const std::vector<std::vector<std::string_view>> groups = {
      {"SALES_LEDGER", "PURCHASE_LEDGER"},
      {"AUDIT_SPLIT", "AUDIT_JOURNAL", "AUDIT_VAT"},
      {"AUDIT_HISTORY_SPLIT", "AUDIT_HISTORY_JOURNAL"},
      {"AUDIT_HISTORY_USAGE", "AUDIT_USAGE"},
      {"INVOICE", "SALES_ORDER", "PURCHASE_ORDER"},
      {"PREPAYMENT", "ACCRUAL"},
      {"SOP_ITEM", "POP_ITEM"},
      {"SALES_DEL_ADDR", "PURCHASE_DEL_ADDR", "COMPANY_DEL_ADDR"},
  };
  std::map<std::string_view, int> users;
  for (const CatalogTable& table : tables_) ++users[table.columnList];
  for (const auto& group : groups) {
    const CatalogTable* first = FindTable(tables_, group.front(), '_');
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(users[first->columnList], static_cast<int>(group.size())) << group.front();
    for (std::string_view name : group) {
      const CatalogTable* table = FindTable(tables_, name, '_');
      ASSERT_NE(table, nullptr) << name;
      EXPECT_EQ(table->columnList, first->columnList) << name;
      EXPECT_EQ(table->columns.data(), first->columns.data()) << name;
      EXPECT_EQ(table->columns.size(), first->columns.size()) << name;
    }
  }
}

// Every table, after its table-id filter, has exactly the vocabulary of its table: the
// same names in the same order.
TEST_F(CatalogData, ColumnListsMatchTheVocabularyOfEveryTable) {
  ASSERT_EQ(std::size(kExpectedColumns), tables_.size());
  for (const ExpectedColumns& expected : kExpectedColumns) {
    const std::vector<std::string> names = Split(expected.names);
    ASSERT_EQ(names.size(), expected.count) << expected.table;
    const CatalogTable* table = FindTable(tables_, expected.table, '_');
    ASSERT_NE(table, nullptr) << expected.table;
    EXPECT_EQ(table->columnState, ColumnListState::kLaidOut) << expected.table;
    EXPECT_EQ(FilteredNames(*table), names) << expected.table;
  }
}

TEST_F(CatalogData, LedgerListsServeCustomersAndSuppliers) {
  const CatalogTable* sales = FindTable(tables_, "SALES_LEDGER", '_');
  const CatalogTable* purchase = FindTable(tables_, "PURCHASE_LEDGER", '_');
  ASSERT_NE(sales, nullptr);
  ASSERT_NE(purchase, nullptr);
  EXPECT_EQ(TableColumns(*sales).size(), 141u);
  EXPECT_EQ(TableColumns(*purchase).size(), 138u);
}

TEST_F(CatalogData, LaidOutListsAgreeWithTheQuotedEntries) {
  int compared = 0;
  for (const TellingRow& row : TellingRows()) {
    const CatalogTable* table = FindTable(tables_, row.table, '_');
    ASSERT_NE(table, nullptr) << row.table;
    const CatalogColumn* column = FindColumn(*table, row.column, '_');
    ASSERT_NE(column, nullptr) << row.table << "." << row.column;
    ++compared;
    EXPECT_EQ(column->keyIndex, row.keyIndex) << row.column;
    if (!row.full) continue;
    EXPECT_EQ(column->sqlType, row.sqlType) << row.column;
    EXPECT_EQ(column->length, row.length) << row.column;
    EXPECT_EQ(column->scale, row.scale) << row.column;
    EXPECT_EQ(column->tableId, row.tableId) << row.column;
    EXPECT_EQ(column->derivation, row.derivation) << row.column;
    EXPECT_EQ(column->offset, row.offset) << row.column;
  }
  EXPECT_EQ(compared, static_cast<int>(TellingRows().size()));
}

TEST_F(CatalogData, EntriesUseKnownTypesScalesAndKeys) {
  const std::set<int16_t> types = {kSqlChar,        kSqlInteger, kSqlSmallint,  kSqlDouble,
                                   kSqlDate,        kSqlTime,    kSqlTimestamp, kSqlVarchar,
                                   kSqlLongvarchar, kSqlBinary,  kSqlTinyint};
  const std::set<uint16_t> scales = {0, 2, 6, kScalePriceDecimals, kScaleQuantityDecimals};
  for (const CatalogTable& table : tables_) {
    for (const CatalogColumn* column : TableColumns(table)) {
      const std::string where = std::string(table.name) + "." + std::string(column->name);
      EXPECT_TRUE(types.count(column->sqlType)) << where;
      EXPECT_TRUE(scales.count(column->scale)) << where;
      EXPECT_GT(column->length, 0) << where;
      EXPECT_FALSE(column->description.empty()) << where;
      // REMARKS of SQLColumns holds 128 bytes with its NUL.
      EXPECT_LT(column->description.size(), 128u) << where;
      // A key column names an index over the table's own data file (the split list's
      // TRAN_NUMBER keys SPLITS.DTA's index also in the journal and VAT views of it).
      if (column->keyIndex != 0) {
        EXPECT_TRUE(std::any_of(tables_.begin(), tables_.end(), [&](const CatalogTable& other) {
          return other.dataFile == table.dataFile && other.indexFile == column->keyIndex;
        })) << where;
      }
    }
  }
}

// The layout check run over every laid-out table: no stored field overlaps another or
// passes the record's end, and no field a rule reads cuts across another field.
TEST_F(CatalogData, RecordLayoutsAreSound) {
  for (const CatalogTable& table : tables_) {
    for (const std::string& fault : CheckRecordLayout(table)) ADD_FAILURE() << fault;
  }
}

// A layout fills the records of its table's data file: the company file's record length,
// or for the report files and the chart file the catalog record length. Only two tables
// read files whose records are not as long as their catalog record length.
TEST_F(CatalogData, LayoutsFillTheRecordsOfTheirDataFiles) {
  std::vector<std::string_view> differing;
  for (const CatalogTable& table : tables_) {
    const uint16_t length = LaidOutRecordLength(table);
    if (length != table.recordLength) differing.push_back(table.name);
    if (table.dataFile >= 247) {
      EXPECT_EQ(length, table.recordLength) << table.name;
    } else {
      EXPECT_EQ(length, develop::CompanyFileTableRow(table.dataFile).record_length) << table.name;
    }
  }
  EXPECT_EQ(differing, (std::vector<std::string_view>{"DELETED_RECORDS", "PAYMENT_METHOD"}));
  const CatalogTable* deleted = FindTable(tables_, "DELETED_RECORDS", '_');
  const CatalogTable* methods = FindTable(tables_, "PAYMENT_METHOD", '_');
  ASSERT_TRUE(deleted && methods);
  EXPECT_EQ(LaidOutRecordLength(*deleted), 285);
  EXPECT_EQ(LaidOutRecordLength(*methods), 60);
}

// Offsets that the company files fix (settings other code reads, chains, lookups, the
// goods despatched note's record), and the fields the demo-company generator writes: each
// column where it must be, with the width of its stored field, or derived by its rule.
TEST_F(CatalogData, ColumnsSitAtTheOffsetsTheFilesFix) {
  struct Case {
    std::string_view table, column;
    uint16_t offset;
    uint16_t width;       // stored width; 0 for a derived column
    uint16_t derivation;  // 0 for a stored column
  };
  const Case cases[] = {
      {"COMPANY", "SALES_AGE_BY_MONTH", 655, 1, 0},
      {"COMPANY", "SALES_AGED_PERIOD_1", 840, 2, 0},
      {"COMPANY", "SALES_AGED_PERIOD_4", 846, 2, 0},
      {"COMPANY", "PURCHASE_AGE_BY_MONTH", 959, 1, 0},
      {"COMPANY", "PURCHASE_AGED_PERIOD_1", 984, 2, 0},
      {"COMPANY", "PURCHASE_AGED_PERIOD_4", 990, 2, 0},
      {"COMPANY", "END_OF_REPORT", 1052, 0, 171},
      {"COMPANY", "UNIT_DECIMAL_PLACE", kSetupPriceDecimalsOffset, 2, 0},
      {"COMPANY", "QTY_DECIMAL_PLACE", kSetupQuantityDecimalsOffset, 2, 0},
      {"COMPANY", "START_MONTH", 3505, 0, 176},
      {"COMPANY", "FINANCIAL_YEAR", 3506, 0, 177},
      {"COMPANY", "VAT_CASH", 3512, 1, 0},
      {"COMPANY", "NON_VAT_TAX_CODE", 6533, 0, 110},
      {"COMPANY", "COMPANYID", 9013, 0, 398},
      {"COMPANY", "CASH_REGISTER_BANK", 13937, 9, 0},
      {"COMPANY", "FLAT_RATE_VAT_PERCENT", 14277, 8, 0},
      {"PERIOD", "DESCRIPTION", 3505, 0, 162},
      {"STOCK", "STOCK_CODE", 0, 31, 0},
      {"STOCK", "DESCRIPTION", 31, 61, 0},
      {"STOCK", "COMPONENT_CODE_1", 153, 31, 0},
      {"STOCK", "COMPONENT_CODE_50", 153 + 49 * 31, 31, 0},
      {"STOCK", "COMPONENT_QTY_1", 2550, 8, 0},
      {"STOCK", "COMPONENT_QTY_50", 2550 + 49 * 8, 8, 0},
      {"STOCK", "IGNORE_STK_LVL_FLAG", 3870, 1, 0},
      {"STOCK", "ASSEMBLY_LEVEL", 3875, 2, 0},
      {"STOCK", "LINK_LEVEL", 3877, 2, 0},
      {"STOCK", "STOCK_CAT", 3879, 2, 0},
      {"STOCK", "STOCK_CAT_NAME", 3879, 0, 166},
      {"STOCK", "QTY_IN_STOCK", 5327, 8, 0},
      {"STOCK", "QTY_ON_ORDER", 5335, 8, 0},
      {"STOCK", "QTY_ALLOCATED", 5343, 8, 0},
      {"STOCK", "AVERAGE_COST_PRICE", 5367, 0, 167},
      {"STOCK_COMP", "ASSEMBLY_CODE", 0, 0, 111},
      {"STOCK_COMP", "COMPONENT_CODE", 153, 0, 112},
      {"STOCK_COMP", "COMPONENT_QTY", 2550, 0, 114},
      {"AUDIT_USAGE", "DATE", 126, 2, 0},
      {"AUDIT_USAGE", "AMOUNT", 128, 8, 0},
      {"AUDIT_USAGE", "FOREIGN_AMOUNT", 136, 8, 0},
      {"AUDIT_HISTORY_USAGE", "DATE", 126, 2, 0},
      {"PROJECT_TRAN", "STOCK_TRAIL_ID", 8, 4, 0},
      {"PROJECT_TRAN", "POP_ITEM_ID", 26, 4, 0},
      {"FIXED_ASSET", "ASSET_CAT", 300, 2, 0},
      {"BANK_STATEMENT_LINE", "TRAN_NUMBER", 13, 4, 0},
      {"BANK_STATEMENT_LINE", "AMOUNT", 13, 0, 376},
      {"PROJECT", "REFERENCE", 4, 13, 0},
      {"PROJECT", "NAME", 17, 61, 0},
      {"PROJECT_COST_CODE", "REFERENCE", 4, 9, 0},
      {"PROJECT_ONLY_TRAN", "TYPE", 4, 0, 400},
      {"PROJECT_ONLY_TRAN", "QUANTITY", 180, 0, 375},
      {"CATEGORY", "LOW", 61, 9, 0},
      {"CATEGORY", "HIGH", 70, 9, 0},
      {"CHART_LIST", "NAME", 0, 61, 0},
      {"CAT_TITLE", "TITLE", 61, 0, 24},
      {"TAX_CODE", "TAX_RATE", 92, 0, 103},
      {"TAX_CODE", "VAT_INCLUDE", 92 + 8, 0, 104},
      {"TAX_CODE", "EURO_SALES", 92 + 9, 0, 105},
      {"TAX_CODE", "EURO_PURCHASE", 92 + 10, 0, 106},
      {"TAX_CODE", "RELATED_CODE", 92 + 11, 0, 107},
      {"TAX_CODE", "DESCRIPTION", 92 + 12, 0, 109},
      {"TAX_CODE", "IS_REVERSECHARGE", 92 + 73, 0, 392},
      {"CIS_SETTINGS", "CONTROL_NOMINAL", 70, 9, 0},
      {"VAT_DETAILS", "VAT_BOX", 1, 2, 0},
      {"VAT_DETAILS", "VAT_FLAG_CODE", 137, 0, 397},
      {"VAT_DETAILS", "VAT_TRAN_NAME", 1, 0, 396},
      {"GDN_ITEM", "UNIQUE_ID", 0, 4, 0},
      {"GDN_ITEM", "ORDER_NUMBER", 4, 4, 0},
      {"GDN_ITEM", "GDN_NUMBER", 8, 4, 0},
      {"GDN_ITEM", "ITEM_NUMBER", 12, 4, 0},
      {"GDN_ITEM", "ACCOUNT_REF", 16, 9, 0},
      {"GDN_ITEM", "ORDER_ITEM", 25, 2, 0},
      {"GDN_ITEM", "STOCK_CODE", 27, 31, 0},
      {"GDN_ITEM", "DESCRIPTION", 58, 61, 0},
      {"GDN_ITEM", "CUSTOMER_GDN_NUMBER", 119, 21, 0},
      {"GDN_ITEM", "DATE", 140, 2, 0},
      {"GDN_ITEM", "QTY_DESPATCHED", 142, 8, 0},
      {"GDN_ITEM", "QTY_ON_ORDER", 150, 8, 0},
      {"GDN_ITEM", "PRINTED_FLAG", 190, 1, 0},
      {"GDN_ITEM", "RECORD_CREATE_DATE", 203, 8, 0},
      {"GDN_ITEM", "RECORD_MODIFY_DATE", 211, 8, 0},
      {"GDN_ITEM", "RECORD_DELETED", 219, 1, 0},
  };
  for (const Case& c : cases) {
    const CatalogTable* table = FindTable(tables_, c.table, '_');
    ASSERT_NE(table, nullptr) << c.table;
    const CatalogColumn* column = FindColumn(*table, c.column, '_');
    ASSERT_NE(column, nullptr) << c.table << "." << c.column;
    EXPECT_EQ(column->offset, c.offset) << c.table << "." << c.column;
    EXPECT_EQ(column->derivation, c.derivation) << c.table << "." << c.column;
    if (c.derivation == 0) {
      EXPECT_EQ(StoredWidth(*column), c.width) << c.table << "." << c.column;
    }
  }
}

// Fields that are not columns but that chains, counters and rules use, where the files
// fix them; the layout check keeps the columns clear of them.
TEST_F(CatalogData, FieldsBesideTheColumnsAreKept) {
  struct Case {
    std::string_view table;
    uint16_t offset, width;
  };
  const Case cases[] = {
      {"COMPANY", 0, 2},
      {"COMPANY", 397, 33},
      {"COMPANY", 1056, 2},
      {"COMPANY", 6542, 1},
      {"STOCK", 5363, 4},
      {"STOCK", 5367, 4},
      {"STOCK", 5375, 4},
      {"STOCK_TRAN", 167, 4},
      {"FIXED_ASSET", 354, 4},
      {"AUDIT_USAGE", 168, 4},
      {"AUDIT_HISTORY_USAGE", 168, 4},
      {"AUDIT_HISTORY_HEADER", 204, 4},
      {"AUDIT_HISTORY_HEADER", 498, 2},
      {"AUDIT_HISTORY_SPLIT", 179, 4},
      {"AUDIT_HISTORY_SPLIT", 187, 4},
      {"BANK_STATEMENT_LINE", 17, 2},
      {"TAX_CODE", 0, 92},
      {"TAX_CODE", 10792, 36},
      {"VAT_DETAILS", 137, 1},
      {"VAT_DETAILS", 138, 2},
      {"GDN_ITEM", 182, 4},
      {"GDN_ITEM", 186, 4},
      {"CAT_TITLE", 61, 800},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(std::any_of(RuleFields().begin(), RuleFields().end(),
                            [&](const RuleField& f) {
                              return f.table == c.table && f.offset == c.offset &&
                                     f.width == c.width;
                            }))
        << c.table << " " << c.offset;
  }
  // A rule field names a table of the catalog: a misspelt name would leave it unchecked.
  for (const RuleField& field : RuleFields()) {
    EXPECT_NE(FindTable(tables_, field.table, '_'), nullptr) << field.table;
  }
}

// The history files are copies of HEADER.DTA and SPLITS.DTA: every column they share with
// the live tables is the same entry, except the transaction number of a header, whose
// first split is read from the history splits (rule 372 in place of 371), and the index
// the history splits are keyed by.
TEST_F(CatalogData, HistoryFilesShareTheLayoutsOfTheLiveFiles) {
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"AUDIT_HISTORY_HEADER", "AUDIT_HEADER"},
      {"AUDIT_HISTORY_SPLIT", "AUDIT_SPLIT"},
      {"AUDIT_HISTORY_JOURNAL", "AUDIT_JOURNAL"},
  };
  for (const auto& [historyName, liveName] : pairs) {
    const CatalogTable* history = FindTable(tables_, historyName, '_');
    const CatalogTable* live = FindTable(tables_, liveName, '_');
    ASSERT_TRUE(history && live);
    EXPECT_EQ(LaidOutRecordLength(*history), LaidOutRecordLength(*live));
    for (const CatalogColumn* column : TableColumns(*history)) {
      const std::string where = std::string(historyName) + "." + std::string(column->name);
      if (column->name == "CATE_ID") continue;  // which clearing moved it: history only
      const CatalogColumn* same = FindColumn(*live, column->name, '_');
      ASSERT_NE(same, nullptr) << where;
      EXPECT_EQ(column->sqlType, same->sqlType) << where;
      EXPECT_EQ(column->length, same->length) << where;
      EXPECT_EQ(column->scale, same->scale) << where;
      EXPECT_EQ(column->offset, same->offset) << where;
      if (column->name == "TRAN_NUMBER" && same->derivation == 371) {
        EXPECT_EQ(column->derivation, 372) << where;
      } else {
        EXPECT_EQ(column->derivation, same->derivation) << where;
      }
      // Keyed alike, each by an index of its own file (the split index of the history
      // splits is SPLHIIDX.DTH, not SPLITIDX.DTA).
      EXPECT_EQ(column->keyIndex == 0, same->keyIndex == 0) << where;
      if (same->keyIndex != 0) {
        EXPECT_NE(column->keyIndex, same->keyIndex) << where;
      }
    }
  }
}

// A derived column that shows a stored field of its table in another form (a name for a
// number, a compact address line, a number read from a text) starts from that field.
TEST_F(CatalogData, DerivedColumnsStartFromTheFieldTheyShow) {
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"DEPT_NAME", "DEPT_NUMBER"},
      {"GLOBAL_DEPT_NAME", "GLOBAL_DEPT_NUMBER"},
      {"CARR_DEPT_NAME", "CARR_DEPT_NUMBER"},
      {"STATUS_TEXT", "STATUS_NUMBER"},
      {"CREDIT_POSITION", "CREDIT_POS_CODE"},
      {"L_NAME", "NAME"},
      {"ADDRESS_TYPE_NAME", "ADDRESS_TYPE"},
      {"DEP_METHOD", "DEP_METHOD_CODE"},
      {"COMPANY_TYPE", "COMPANY_TYPE_CODE"},
      {"VERIFICATION_STATUS", "VERIFICATION_STATUS_CODE"},
      {"PAYMENT_FREQUENCY", "PAYMENT_FREQUENCY_CODE"},
      {"CIS_TYPE", "CIS_TYPE_CODE"},
      {"CARD_TYPE", "CARD_TYPE_CODE"},
      {"TAX_TREATMENT", "TAX_TREATMENT_CODE"},
      {"VAT_BOX_NAME", "VAT_BOX"},
      {"REFERENCE_NUMERIC", "REFERENCE"},
      {"INV_REF_NUMERIC", "INV_REF"},
      {"TAX_CODE", "TAX_CODE_ID"},
  };
  for (int n = 1; n <= 5; ++n) {
    pairs.push_back({"C_ADDRESS_" + std::to_string(n), "ADDRESS_" + std::to_string(n)});
    pairs.push_back({"L_ADDRESS_" + std::to_string(n), "ADDRESS_" + std::to_string(n)});
  }
  int checked = 0;
  for (const CatalogTable& table : tables_) {
    for (const auto& [shown, field] : pairs) {
      const CatalogColumn* derived = FindColumn(table, shown, '_');
      const CatalogColumn* stored = FindColumn(table, field, '_');
      if (derived == nullptr || stored == nullptr) continue;
      ++checked;
      const std::string where = std::string(table.name) + "." + shown;
      EXPECT_NE(derived->derivation, 0) << where;
      EXPECT_EQ(derived->offset, stored->offset) << where << " and " << field;
    }
  }
  EXPECT_GT(checked, 40);
}

// Rules that come in families serve columns that come in the same order: the control
// accounts, address lines, headings and the bill of materials.
TEST_F(CatalogData, RuleFamiliesFollowTheirColumns) {
  struct Case {
    std::string_view table;
    uint16_t firstRule;
    std::vector<std::string_view> columns;
  };
  const Case cases[] = {
      {"COMPANY",
       310,
       {"NOM_DEBTORS", "NOM_CREDITORS", "NOM_TAX_SALES", "NOM_TAX_PURCHASE", "NOM_DISCOUNT_SALES",
        "NOM_DISCOUNT_PURCHASE", "NOM_DEFAULT_BANK", "NOM_DEFAULT_SALES", "NOM_RETAINED_EARNINGS",
        "NOM_CREDIT_CHARGES", "NOM_BAD_DEBTS", "NOM_ACCRUALS", "NOM_PREPAYMENTS", "NOM_MISPOSTINGS",
        "NOM_SUSPENSE"}},
      {"COMPANY", 121, {"C_ADDRESS_1", "C_ADDRESS_2", "C_ADDRESS_3", "C_ADDRESS_4", "C_ADDRESS_5"}},
      {"COMPANY",
       251,
       {"L_NAME", "L_ADDRESS_1", "L_ADDRESS_2", "L_ADDRESS_3", "L_ADDRESS_4", "L_ADDRESS_5"}},
      {"COMPANY", 176, {"START_MONTH", "FINANCIAL_YEAR"}},
      {"REMITTANCE",
       121,
       {"C_ADDRESS_1", "C_ADDRESS_2", "C_ADDRESS_3", "C_ADDRESS_4", "C_ADDRESS_5"}},
      {"PERIOD", 161, {"PERIOD", "DESCRIPTION"}},
      {"STOCK_COMP",
       111,
       {"ASSEMBLY_CODE", "COMPONENT_CODE", "COMPONENT_CODE_INDENT", "COMPONENT_QTY",
        "COMPONENT_LEVEL"}},
      {"TAX_CODE",
       101,
       {"TAX_CODE", "TAX_CODE_ID", "TAX_RATE", "VAT_INCLUDE", "EURO_SALES", "EURO_PURCHASE",
        "RELATED_CODE", "RELATED_RATE", "DESCRIPTION"}},
      {"CATEGORY", 21, {"CHART", "CATEGORY"}},
      {"CAT_TITLE", 23, {"CATEGORY", "TITLE"}},
      {"VAT_SUMMARY",
       211,
       {"HEADING_INVOICE", "HEADING_CREDIT", "HEADING_BANK", "HEADING_JOURNAL"}},
      {"RTD_SUMMARY",
       217,
       {"VAT_BOX", "VAT_BOX_NAME", "HEADING_INVOICE", "HEADING_CREDIT", "HEADING_BANK",
        "HEADING_JOURNAL", "HEADING_REFUND"}},
      {"CIS_SUBCONTRACTOR", 383, {"COMPANY_TYPE", "VERIFICATION_STATUS", "PAYMENT_FREQUENCY"}},
      {"CIS_SUBCONTRACTOR_LEGACY", 386, {"CARD_TYPE", "CIS_TYPE"}},
  };
  for (const Case& c : cases) {
    const CatalogTable* table = FindTable(tables_, c.table, '_');
    ASSERT_NE(table, nullptr) << c.table;
    uint16_t rule = c.firstRule;
    for (std::string_view name : c.columns) {
      const CatalogColumn* column = FindColumn(*table, name, '_');
      ASSERT_NE(column, nullptr) << c.table << "." << name;
      EXPECT_EQ(column->derivation, rule++) << c.table << "." << name;
    }
  }
}

// The delivery-address list serves three tables; the account reference belongs to the
// customers' and the suppliers' addresses only, each with its own entry on the same field.
TEST_F(CatalogData, CompanyAddressesHaveNoAccount) {
  const CatalogTable* sales = FindTable(tables_, "SALES_DEL_ADDR", '_');
  const CatalogTable* purchase = FindTable(tables_, "PURCHASE_DEL_ADDR", '_');
  const CatalogTable* company = FindTable(tables_, "COMPANY_DEL_ADDR", '_');
  ASSERT_TRUE(sales && purchase && company);
  const CatalogColumn* salesRef = FindColumn(*sales, "ACCOUNT_REF", '_');
  const CatalogColumn* purchaseRef = FindColumn(*purchase, "ACCOUNT_REF", '_');
  ASSERT_TRUE(salesRef && purchaseRef);
  EXPECT_NE(salesRef, purchaseRef);
  EXPECT_EQ(salesRef->tableId, sales->tableId);
  EXPECT_EQ(purchaseRef->tableId, purchase->tableId);
  EXPECT_EQ(salesRef->offset, purchaseRef->offset);
  EXPECT_EQ(FindColumn(*company, "ACCOUNT_REF", '_'), nullptr);
  EXPECT_EQ(TableColumns(*company).size() + 1, TableColumns(*sales).size());
}

TEST_F(CatalogData, LayoutCorrectionsKeepTheirMeaning) {
  const CatalogTable* bank = FindTable(tables_, "BANK", '_');
  const CatalogTable* header = FindTable(tables_, "AUDIT_HEADER", '_');
  const CatalogTable* split = FindTable(tables_, "AUDIT_SPLIT", '_');
  ASSERT_TRUE(bank && header && split);

  for (const CatalogTable& table : tables_) {
    const CatalogColumn* deleted = FindColumn(table, "RECORD_DELETED", '_');
    if (deleted == nullptr) continue;
    EXPECT_EQ(deleted->offset + StoredWidth(*deleted), LaidOutRecordLength(table)) << table.name;
    EXPECT_EQ(deleted->sqlType, kSqlSmallint) << table.name;
    EXPECT_EQ(ReportedLength(*deleted), 2) << table.name;
  }
  const CatalogColumn* created = FindColumn(*header, "RECORD_CREATE_DATE", '_');
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->sqlType, kSqlTimestamp);
  EXPECT_EQ(StoredWidth(*created), 8);

  const CatalogColumn* number = FindColumn(*bank, "NUMBER", '_');
  const CatalogColumn* sortCode = FindColumn(*bank, "SORT_CODE", '_');
  ASSERT_TRUE(number && sortCode);
  EXPECT_LE(number->offset + StoredWidth(*number), sortCode->offset);

  const CatalogColumn* dept = FindColumn(*split, "DEPT_NUMBER", '_');
  ASSERT_NE(dept, nullptr);
  EXPECT_EQ(StoredWidth(*dept), 2);
}

// The check itself must catch each kind of fault the layouts had.
TEST(RecordLayoutCheck, FindsOverlapsAndFieldsPastTheEnd) {
  static constexpr CatalogColumn kColumns[] = {
      {"SORT_CODE", kSqlVarchar, 11, 0, 0, 0, 0, 498, "d"},
      {"NUMBER", kSqlSmallint, 2, 0, 0, 0, 0, 497, "d"},
      {"KIND", kSqlSmallint, 2, 0, 0, 0, 0, 534, "d"},
      {"STATUS_TEXT", kSqlVarchar, 61, 0, 0, 0, 15, 600, "d"},
      {"CREATED", kSqlTimestamp, 16, 0, 0, 0, 0, 1645, "d"},
      {"RECORD_DELETED", kSqlSmallint, 2, 0, 0, 0, 0, 1661, "d"},
  };
  const CatalogTable table{
      "BANK", 11, 16, kColumns, 1662, 0, 32, "BANK", ColumnListState::kLaidOut};
  const std::vector<std::string> faults = CheckRecordLayout(table);
  auto mentions = [&](std::string_view a, std::string_view b) {
    return std::any_of(faults.begin(), faults.end(), [&](const std::string& f) {
      return f.find(a) != std::string::npos && f.find(b) != std::string::npos;
    });
  };
  EXPECT_TRUE(mentions("NUMBER", "SORT_CODE"));
  EXPECT_TRUE(mentions("KIND", "bank flag"));
  EXPECT_TRUE(mentions("RECORD_DELETED", "past the record length"));
  EXPECT_TRUE(mentions("RECORD_DELETED", "1-byte stamp"));
  // A rule reading a 2-byte field where nothing else lies, and a timestamp that fills 8
  // bytes before the deletion stamp, are sound.
  EXPECT_FALSE(mentions("STATUS_TEXT", ""));
  EXPECT_FALSE(mentions("CREATED", ""));
  EXPECT_EQ(faults.size(), 4u);
}

// The stamps end the record the columns lay out: for PAYMENT_METHOD that is the 60-byte
// record of its data file, not the catalog's 154 bytes.
TEST(RecordLayoutCheck, StampsEndTheLaidOutRecord) {
  struct Case {
    const char* what;
    uint16_t created, modified, deleted;
    int16_t createdType;
    std::vector<std::string_view> faulty;
  };
  const Case cases[] = {
      {"at the end of the file's record", 43, 51, 59, kSqlTimestamp, {}},
      {"at the end of the catalog's record",
       137,
       145,
       153,
       kSqlTimestamp,
       {"RECORD_CREATE_DATE", "RECORD_MODIFY_DATE", "RECORD_DELETED"}},
      {"one byte early",
       42,
       50,
       58,
       kSqlTimestamp,
       {"RECORD_CREATE_DATE", "RECORD_MODIFY_DATE", "RECORD_DELETED"}},
      {"a date in place of a timestamp", 43, 51, 59, kSqlDate, {"RECORD_CREATE_DATE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CatalogColumn columns[] = {
        {"UNIQUE_ID", kSqlInteger, 4, 0, 0, 0, 0, 0, "d"},
        {"RECORD_CREATE_DATE", c.createdType, 16, 0, 0, 0, 0, c.created, "d"},
        {"RECORD_MODIFY_DATE", kSqlTimestamp, 16, 0, 0, 0, 0, c.modified, "d"},
        {"RECORD_DELETED", kSqlSmallint, 1, 0, 0, 0, 0, c.deleted, "d"},
    };
    const CatalogTable table{
        "PAYMENT_METHOD",         226, 227, columns, 154, 0, 184, "PAYMENT_METHOD",
        ColumnListState::kLaidOut};
    ASSERT_EQ(LaidOutRecordLength(table), 60);
    const std::vector<std::string> faults = CheckRecordLayout(table);
    for (std::string_view stamp : {"RECORD_CREATE_DATE", "RECORD_MODIFY_DATE", "RECORD_DELETED"}) {
      const bool expected = std::find(c.faulty.begin(), c.faulty.end(), stamp) != c.faulty.end();
      const bool found = std::any_of(faults.begin(), faults.end(), [&](const std::string& f) {
        return f.find(std::string(stamp) + " at") != std::string::npos;
      });
      EXPECT_EQ(found, expected) << stamp;
    }
  }
}

// A rule that reads its column's own text (the company id without its braces) claims the
// column's whole length: a field under its last byte overlaps it, one just after does not.
TEST(RecordLayoutCheck, ARuleReadingItsOwnTextClaimsItsLength) {
  static constexpr CatalogColumn kColumns[] = {
      {"COMPANYID", kSqlVarchar, 38, 0, 0, 0, 398, 100, "d"},
      {"TAIL", kSqlTinyint, 1, 0, 0, 0, 0, 137, "d"},
      {"AFTER", kSqlInteger, 4, 0, 0, 0, 0, 138, "d"},
  };
  const CatalogTable table{"T", 1, 0, kColumns, 200, 0, 1, "T", ColumnListState::kLaidOut};
  const std::vector<std::string> faults = CheckRecordLayout(table);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("COMPANYID [100,138) overlaps TAIL"), std::string::npos);
}

TEST(RecordLayoutCheck, ARuleMayReadExactlyAStoredFieldButNotPartOfIt) {
  static constexpr CatalogColumn kColumns[] = {
      {"DEPT_NUMBER", kSqlSmallint, 4, 0, 0, 0, 0, 111, "d"},
      {"DEPT_NAME", kSqlVarchar, 61, 0, 0, 0, 119, 111, "d"},
      {"STATUS_NUMBER", kSqlSmallint, 2, 0, 0, 0, 0, 120, "d"},
      {"STATUS_TEXT", kSqlVarchar, 61, 0, 0, 0, 15, 120, "d"},
  };
  const CatalogTable table{"T", 1, 0, kColumns, 200, 0, 1, "T", ColumnListState::kLaidOut};
  const std::vector<std::string> faults = CheckRecordLayout(table);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("DEPT_NUMBER"), std::string::npos);
  EXPECT_NE(faults[0].find("DEPT_NAME"), std::string::npos);
}

}  // namespace
}  // namespace vl40::catalog
