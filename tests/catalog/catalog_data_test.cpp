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

#include "odbc/catalog/catalog.h"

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

// Every laid-out table, after its table-id filter, has exactly the vocabulary of its table:
// the same names in the same order. Tables not laid out yet have no columns at all.
TEST_F(CatalogData, ColumnListsMatchTheVocabularyOfEveryTable) {
  ASSERT_EQ(std::size(kExpectedColumns), tables_.size());
  int laidOut = 0;
  for (const ExpectedColumns& expected : kExpectedColumns) {
    const std::vector<std::string> names = Split(expected.names);
    ASSERT_EQ(names.size(), expected.count) << expected.table;
    const CatalogTable* table = FindTable(tables_, expected.table, '_');
    ASSERT_NE(table, nullptr) << expected.table;
    if (table->columnState == ColumnListState::kPending) {
      EXPECT_TRUE(table->columns.empty()) << expected.table;
      continue;
    }
    ++laidOut;
    EXPECT_EQ(FilteredNames(*table), names) << expected.table;
  }
  EXPECT_EQ(laidOut, 16);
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
    if (table->columnState == ColumnListState::kPending) continue;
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
  EXPECT_EQ(compared, 10);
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

TEST_F(CatalogData, LayoutCorrectionsKeepTheirMeaning) {
  const CatalogTable* bank = FindTable(tables_, "BANK", '_');
  const CatalogTable* header = FindTable(tables_, "AUDIT_HEADER", '_');
  const CatalogTable* split = FindTable(tables_, "AUDIT_SPLIT", '_');
  ASSERT_TRUE(bank && header && split);

  for (const CatalogTable& table : tables_) {
    const CatalogColumn* deleted = FindColumn(table, "RECORD_DELETED", '_');
    if (table.columnState == ColumnListState::kPending || deleted == nullptr) continue;
    EXPECT_EQ(deleted->offset + StoredWidth(*deleted), table.recordLength) << table.name;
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
  // A rule reading a 2-byte field where nothing else lies, and a timestamp that fills 8
  // bytes before the deletion stamp, are sound.
  EXPECT_FALSE(mentions("STATUS_TEXT", ""));
  EXPECT_FALSE(mentions("CREATED", ""));
  EXPECT_EQ(faults.size(), 3u);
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
