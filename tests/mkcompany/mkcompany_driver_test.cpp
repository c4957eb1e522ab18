// The demo company as the driver reads it: every table of the catalog has rows, the
// content tools/mkcompany/README.md states is there (derived columns included), and the
// journal lines of the audit trail add up to the nominal balances. Statements run in
// process through the driver's entry points, as the engine's execution tests run them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/execution_fixture.h"
#include "catalog/catalog.h"

namespace vl40::odbc::test {
namespace {

// The statement option that names the report run whose prepared files a statement reads.
constexpr SQLUSMALLINT kUfidOption = 3162;

// Fixture for reading the demo company through the driver. Each test connects in SetUp to the one
// folder that Folder() returns. Each statement then runs through RowsOf, which turns a failed
// statement into a row, so every check is a plain comparison of row vectors.
class DemoThroughTheDriver : public CompanyTest {
 protected:
  // The function-local static generates the demo company on the first call only. Every later SetUp
  // in the test binary reuses that folder, so the tests share one company and must not write to
  // it.
  static const std::string& Folder() {
    static const std::string folder = MakeCompany("demo-driver", 0);
    return folder;
  }
  // Connect runs before each test, so every TEST_F gets its own connection to the shared folder.
  void SetUp() override { Connect(Folder()); }

  // The rows of a statement run with report run `ufid` (0: none).
  std::vector<std::string> RowsOf(const std::string& sql, uint32_t ufid = 0) {
    // Every call allocates a fresh statement, so the report run option set for one query never
    // carries over to the next.
    SQLHSTMT stmt = NewStatement();
    // A ufid of 0 leaves the option unset, so the statement reads no report run and the report
    // tables come back empty.
    if (ufid != 0) SQLSetStmtOption(stmt, kUfidOption, ufid);
    std::vector<std::string> rows;
    // A failed execution yields a single row made of "!" and the driver's error text, instead of
    // an empty vector. A broken query then fails its comparison with the driver's message in the
    // output.
    if (SQLExecDirect(stmt, SqlText(sql.c_str()), SQL_NTS) != SQL_SUCCESS) {
      rows.push_back("!" + StatementError(stmt));
    } else {
      rows = FetchAll(stmt);
    }
    // The statement is dropped on both paths, after either the fetch or the error read.
    SQLFreeStmt(stmt, SQL_DROP);
    return rows;
  }
};

TEST_F(DemoThroughTheDriver, EveryCatalogTableHasRows) {
  // The table count is pinned at 103, so adding a table to the catalog means updating this number.
  const std::vector<catalog::CatalogTable> tables = catalog::BuildConnectionTables(18);
  EXPECT_EQ(tables.size(), 103u);
  // Each table is counted with report run 1, so the report tables, which read as empty without a
  // run, also have to show rows.
  for (const catalog::CatalogTable& table : tables) {
    // The report data files are those prepared for report run 1.
    const std::vector<std::string> count =
        RowsOf("SELECT COUNT(*) FROM " + std::string(table.name), 1);
    // An error still gives one row: "!" plus the message. atoi of that row returns 0, so EXPECT_GT
    // fails and prints the error text after the table name.
    ASSERT_EQ(count.size(), 1u) << table.name;
    EXPECT_GT(std::atoi(count[0].c_str()), 0) << table.name << ": " << count[0];
  }
}

// Without a report run the report tables read as empty; run 1 reads the prepared files.
TEST_F(DemoThroughTheDriver, ReportFilesAreReadForTheirRunOnly) {
  // The four report tables are each read twice. Without a run, COUNT(*) must return exactly one
  // row holding "0". With run 1, the result must be anything but that single "0" row.
  for (const char* table : {"VAT_SUMMARY", "REMITTANCE", "UPDATE_LEDGER", "VAT_DETAILS"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(RowsOf(std::string("SELECT COUNT(*) FROM ") + table, 0),
              (std::vector<std::string>{"0"}));
    EXPECT_NE(RowsOf(std::string("SELECT COUNT(*) FROM ") + table, 1),
              (std::vector<std::string>{"0"}));
  }
}

// The journal lines (AUDIT_JOURNAL) of each nominal account add up to its balance.
TEST_F(DemoThroughTheDriver, JournalLinesAddUpToTheNominalBalances) {
  // Maps each nominal code to the sum of its AUDIT_JOURNAL amounts, keeping the sum as the
  // driver's formatted text.
  std::map<std::string, std::string> journal;
  for (const std::string& row :
       RowsOf("SELECT NOMINAL_CODE, SUM(AMOUNT) FROM AUDIT_JOURNAL GROUP BY NOMINAL_CODE")) {
    // FetchAll joins the columns with '|', so the text before the first '|' is the code and the
    // rest is the sum. For example, "1100|5639.90" gives key "1100" and value "5639.90".
    journal[row.substr(0, row.find('|'))] = row.substr(row.find('|') + 1);
  }
  // Balances are compared as text, so the SUM column must be formatted exactly like the BALANCE
  // column, with two decimals.
  const std::vector<std::string> balances =
      RowsOf("SELECT ACCOUNT_REF, BALANCE FROM NOMINAL_LEDGER");
  // The demo has 21 nominal accounts; any other row count stops the test before the per-account
  // checks.
  ASSERT_EQ(balances.size(), 21u);
  for (const std::string& row : balances) {
    const std::string ref = row.substr(0, row.find('|'));
    const std::string balance = row.substr(row.find('|') + 1);
    // An account with no journal lines must show a balance of "0.00". contains is checked first,
    // so operator[] never inserts an empty entry for it.
    EXPECT_EQ(journal.contains(ref) ? journal[ref] : "0.00", balance) << ref;
  }
}

// One expected query result. An empty label marks a case that continues the group above it. The
// rows must match exactly, in order. ufid defaults to 0, so only the cases that give a run read
// the report files.
struct ContentCase {
  const char* what;
  const char* sql;
  std::vector<std::string> rows;
  uint32_t ufid = 0;
};

// The README's demo content, seed 1.
const ContentCase kContent[] = {
    {"audit trail sizes", "SELECT COUNT(*) FROM AUDIT_HEADER", {"44"}},
    {"", "SELECT COUNT(*) FROM AUDIT_SPLIT", {"51"}},
    {"", "SELECT COUNT(*) FROM AUDIT_USAGE", {"32"}},
    {"every transaction type (CAI and CAO read 'CA' in a 3-byte TYPE)",
     "SELECT TYPE, COUNT(*) FROM AUDIT_HEADER GROUP BY TYPE",
     {"BP|1", "BR|1", "CA|2", "CC|1", "CD|1", "CO|1", "CP|1", "CR|1",
      "JC|1", "JD|1", "PA|1", "PC|1", "PD|1", "PI|5", "PP|4", "PR|1",
      "SA|2", "SC|1", "SD|1", "SI|8", "SP|1", "SR|5", "VP|1", "VR|1"}},
    {"the new transactions settle in full: the ledgers keep their balances",
     "SELECT ACCOUNT_REF, BALANCE FROM SALES_LEDGER",
     {"ACME001|1800.36", "BLANK01|0.00", "CAFE001|2880.12", "LONGNAME|798.95", "MIXED01|722.40",
      "ZULU001|-561.93"}},
    {"",
     "SELECT ACCOUNT_REF, BALANCE FROM PURCHASE_LEDGER",
     {"ENERGIE1|0.00", "NORPAP01|1213.14", "OFFICE01|691.80"}},
    {"nominal accounts the new transactions moved",
     "SELECT ACCOUNT_REF, BALANCE FROM NOMINAL_LEDGER WHERE ACCOUNT_REF IN ('1100', '1200', "
     "'1230', '1240', '2100', '4009', '5009')",
     {"1100|5639.90", "1200|-1179.72", "1230|30.27", "1240|-44.37", "2100|-1904.94", "4009|6.53",
      "5009|-20.98"}},
    {"project costing entries are on no nominal account",
     "SELECT COUNT(*) FROM NOMINAL_LEDGER, AUDIT_SPLIT WHERE NOMINAL_LEDGER.ACCOUNT_REF = "
     "AUDIT_SPLIT.NOMINAL_CODE",
     {"46"}},
    {"ENERGIE1 trades in euros (currency 3)",
     "SELECT INV_REF, CURRENCY, NET_AMOUNT, FOREIGN_NET_AMOUNT FROM AUDIT_HEADER WHERE "
     "ACCOUNT_REF = 'ENERGIE1'",
     {"1008|3|-795.67|-931.09", "CHQ 634158|3|795.67|931.09", "1012|3|-699.40|-818.44",
      "SEPA 1012|3|678.42|793.89", "DISC 1012|3|20.98|24.55"}},
    {"the disputed line of invoice 1011",
     "SELECT TRAN_NUMBER, PAID_STATUS, DISPUTE_REASON.DETAILS FROM AUDIT_SPLIT, DISPUTE_REASON "
     "WHERE AUDIT_SPLIT.DISPUTE_CODE = DISPUTE_REASON.CODE",
     {"30|d*|Price query"}},
    {"OFFICE01's reverse charge invoice is on a CIS return",
     "SELECT HEADER_NUMBER, INV_REF FROM AUDIT_HEADER WHERE CIS_RECONCILED = 1",
     {"34|1013"}},
    {"statement lines: two receipts of one paying-in, a receipt, a refund, an unmatched line, "
     "card lines",
     "SELECT ACCOUNT_REF, ITEM_NUMBER, TRAN_NUMBER, AMOUNT FROM BANK_STATEMENT_LINE",
     {"1200|1|31|319.97", "1200|2|26|593.03", "1200|3|35|-175.77", "1200|4|-1|0.00",
      "1240|1|45|-53.83", "1240|2|46|9.46"}},
    {"cleared transactions", "SELECT COUNT(*) FROM AUDIT_HISTORY_SPLIT", {"2"}},
    {"products, their categories and movements",
     "SELECT STOCK_CODE, QTY_IN_STOCK, AVERAGE_COST_PRICE, QTY_MAKEUP, STOCK_CAT_NAME FROM STOCK",
     {"BOARD001|25.00|49.76|0.00|Whiteboards", "CAFE-CUP|140.00|1.20|0.00|Catering",
      "CYC-A|0.00|0.00|0.00|Kits and bundles", "CYC-B|0.00|0.00|0.00|Kits and bundles",
      "DESK-SET|2.00|95.00|3.00|Kits and bundles", "KIT001|3.00|80.00|0.00|Kits and bundles",
      "PEN001|200.00|0.80|0.00|Pens and markers", "PEN002|0.00|0.80|0.00|Pens and markers"}},
    {"a two-level bill of materials and a cyclic one",
     "SELECT ASSEMBLY_CODE, COMPONENT_CODE_INDENT, COMPONENT_LEVEL, COMPONENT_QTY FROM STOCK_COMP",
     {"CYC-A|CYC-B|0|1.00", "CYC-A|  CYC-A|1|2.00", "CYC-B|CYC-A|0|2.00", "CYC-B|  CYC-B|1|2.00",
      "DESK-SET|KIT001|0|1.00", "DESK-SET|  BOARD001|1|1.00", "DESK-SET|  PEN001|1|2.00",
      "DESK-SET|  PEN002|1|2.00", "DESK-SET|CAFE-CUP|0|2.00", "KIT001|BOARD001|0|1.00",
      "KIT001|PEN001|0|2.00", "KIT001|PEN002|0|2.00"}},
    {"every stock movement type",
     "SELECT TYPE, COUNT(*) FROM STOCK_TRAN GROUP BY TYPE",
     {"AI|2", "AO|2", "DI|1", "DO|1", "GI|3", "GO|3", "GR|1", "MI|2", "MO|2", "WO|1"}},
    {"the mixed-rate invoice, sent by courier",
     "SELECT TAX_RATE_1, NET_AMOUNT_1, TAX_AMOUNT_1, TAX_RATE_2, NET_AMOUNT_2, TAX_AMOUNT_2, "
     "TAX_RATE_3, NET_AMOUNT_3, INVOICE_GROSS, COURIER_NAME FROM INVOICE WHERE INVOICE_NUMBER = 6",
     {"20.00|209.98|42.00|5.00|20.00|1.00|0.00|7.50|280.48|Parcelwing Couriers"}},
    {"service lines with their texts; reverse charge lines marked",
     "SELECT ITEM_NUMBER, DESCRIPTION, TEXT FROM INVOICE_ITEM WHERE INVOICE_NUMBER = 7",
     {"1|Site survey|Survey of the shop floor before the refit: walls, lighting and power points, "
      "with a written report.",
      "2|Fitting|* Fitting of the whiteboards in the caf\xC3\xA9 area.", "3|Travel|",
      "4|* Whiteboard 1200 x 900|NULL"}},
    {"a message line",
     "SELECT STOCK_CODE, DESCRIPTION, QUANTITY FROM INVOICE_ITEM WHERE "
     "INVOICE_NUMBER = 4 AND ITEM_NUMBER = 3",
     {"M|Free delivery|NULL"}},
    {"a purchase order line for a project",
     "SELECT PROJECT_REF, PROJECT_NAME, COST_CODE_REF, QTY_COMMITTED_TO_PROJECT FROM POP_ITEM "
     "WHERE ORDER_NUMBER = 3",
     {"PRJ001|Office refit|MAT|25.00", "|||0.00"}},
    {"order statuses",
     "SELECT ORDER_NUMBER, ALLOCATED_STATUS, DESPATCH_STATUS FROM SALES_ORDER",
     {"1||", "2||", "3|Part|Part"}},
    {"", "SELECT ORDER_NUMBER, DELIVERY_STATUS FROM PURCHASE_ORDER", {"1|", "2|", "3|Part"}},
    {"tax codes of every kind: zero rated, standard, exempt, EC sales of goods and of "
     "services, EC purchases with their related code, outside the scope, reverse charge "
     "(EURO_SALES and EURO_PURCHASE: 1 goods, 2 services)",
     "SELECT TAX_CODE, VAT_INCLUDE, EURO_SALES, EURO_PURCHASE, RELATED_CODE, RELATED_RATE, "
     "IS_REVERSECHARGE FROM TAX_CODE WHERE TAX_CODE_ID IN (0, 1, 2, 4, 7, 8, 9, 20, 22, 23)",
     {"T0|1|0|0|0|0.00|0", "T1|1|0|0|0|0.00|0", "T2|0|0|0|0|0.00|0", "T4|1|1|0|0|0.00|0",
      "T7|1|0|1|0|0.00|0", "T8|1|0|1|1|20.00|0", "T9|0|0|0|0|0.00|0", "T20|1|0|0|1|20.00|1",
      "T22|1|2|0|0|0.00|0", "T23|1|0|2|1|20.00|0"}},
    {"the VAT return lines of the audit trail", "SELECT COUNT(*) FROM AUDIT_VAT", {"56"}},
    {"charts of accounts; the deleted chart is skipped",
     "SELECT CHART, NAME FROM CHART_LIST",
     {"1|Default Layout of Accounts", "3|Management Accounts"}},
    {"", "SELECT COUNT(*) FROM CATEGORY", {"20"}},
    {"a bank account under both current assets and current liabilities",
     "SELECT CHART, CATEGORY, FLAG_ASSET_LIABILITY FROM CATEGORY WHERE NAME = 'Bank Account'",
     {"1|7|Y", "1|8|Y"}},
    {"fixed assets and their categories",
     "SELECT ASSET_REF, DEP_METHOD, DEP_NEXT, FIXED_ASSET_CAT.NAME FROM FIXED_ASSET, "
     "FIXED_ASSET_CAT WHERE FIXED_ASSET.ASSET_CAT = FIXED_ASSET_CAT.NUMBER",
     {"COMP01|Straight|50.00|Office Equipment", "DESK01|Write Off|150.00|Furniture and Fixtures",
      "SIGN01||0.00|Furniture and Fixtures", "VAN01|Reducing|281.25|Motor Vehicles"}},
    {"project transactions reach a stock movement and an order line",
     "SELECT PROJECT_TRAN.PROJECT_TRAN_ID, STOCK_TRAN.STOCK_CODE, STOCK_TRAN.TYPE FROM "
     "PROJECT_TRAN, STOCK_TRAN WHERE PROJECT_TRAN.STOCK_TRAIL_ID = STOCK_TRAN.TRAN_NUMBER",
     {"2|BOARD001|AO"}},
    {"",
     "SELECT PROJECT_TRAN.PROJECT_TRAN_ID, POP_ITEM.STOCK_CODE FROM PROJECT_TRAN, POP_ITEM "
     "WHERE PROJECT_TRAN.POP_ITEM_ID = POP_ITEM.POP_ITEM_ID",
     {"3|PEN001"}},
    {"account statuses",
     "SELECT STATUS_TEXT FROM SALES_LEDGER WHERE ACCOUNT_REF = 'ACME001'",
     {"Open"}},
    {"VAT return receipts with their texts",
     "SELECT UNIQUE_ID, NARRATIVE, EXTRAINFO FROM VAT_RETURN_RECEIPT",
     {"1|Return for April to June received and accepted.|Payment by direct debit on the due date.",
      "2|Return for July to September received.|"}},
    {"CIS",
     "SELECT SUPPLIER_REFN, COMPANY_TYPE, VERIFICATION_STATUS FROM CIS_SUBCONTRACTOR",
     {"OFFICE01|Company|Verified", "NORPAP01|Sole Trader|To Be Determined"}},
    {"", "SELECT EMPLOYER_REFERENCE FROM ESUBMISSION_SETTINGS", {"123/PA00012345"}},
    {"the company",
     "SELECT NAME, L_NAME, NOM_DISCOUNT_SALES, NOM_PREPAYMENTS FROM COMPANY",
     {"Kestrel Demo Ltd|Kestrel Demo Ltd|4009|1103"}},
    {"the deleted records of the demo",
     "SELECT TABLE_ID, FOREIGN_REF FROM DELETED_RECORDS",
     {"11|OLDCUST", "12|GONE001", "13|9998", "41|OLD-STK", "51|5"}},
    {"report run 1",
     "SELECT VAT_BOX, VAT_BOX_NAME FROM VAT_SUMMARY WHERE VAT_BOX = 8",
     {"8|Total value of EC sales, excluding VAT"},
     1},
    {"", "SELECT COUNT(*) FROM REMITTANCE", {"2"}, 1},
    {"the VAT summary: boxes 1 and 3-9, and box number 12",
     "SELECT VAT_BOX FROM VAT_SUMMARY",
     {"1", "3", "4", "5", "6", "7", "8", "9", "12"},
     1},
};

// All cases share the fixture's single connection and run one after another. EXPECT_EQ lets the
// loop continue past a failing case, so one run reports every mismatch.
TEST_F(DemoThroughTheDriver, ContentIsAsTheReadmeStates) {
  for (const ContentCase& c : kContent) {
    // The trace prefixes each failure with the case label and its SQL. That matters for cases
    // whose label is empty, which would otherwise be hard to tell apart.
    SCOPED_TRACE(std::string(c.what) + ": " + c.sql);
    // Whole vectors are compared, so row order, row count, NULL spelling and number formatting all
    // have to match the expected strings.
    EXPECT_EQ(RowsOf(c.sql, c.ufid), c.rows);
  }
}

}  // namespace
}  // namespace vl40::odbc::test
