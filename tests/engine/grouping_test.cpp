// Aggregation and grouping end to end over the demo company: aggregates over rows and
// over no rows, GROUP BY with text keys in mixed letter cases, HAVING, ORDER BY on
// grouped results, expressions on aggregates, bookmarks of a sorted result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "execution_fixture.h"

namespace vl40::odbc::test {
namespace {

using Rows = std::vector<std::string>;

struct Case {
  const char* sql;
  Rows rows;
};

class GroupingTest : public DemoCompanyTest {};

TEST_F(GroupingTest, AggregatesOverRowsAndOverNoRows) {
  const Case cases[] = {
      {"SELECT COUNT(*), SUM(BALANCE), AVG(BALANCE), MIN(BALANCE), MAX(BALANCE) FROM "
       "SALES_LEDGER",
       {"6|5639.90|939.98|-561.93|2880.12"}},
      // No row: COUNT 0, SUM 0, AVG, MIN and MAX NULL, one row all the same.
      {"SELECT COUNT(*), SUM(BALANCE), AVG(BALANCE), MIN(BALANCE), MAX(BALANCE) FROM "
       "SALES_LEDGER WHERE ACCOUNT_REF = 'NOBODY'",
       {"0|0.00|NULL|NULL|NULL"}},
      // COUNT of a column skips NULLs; MIN and MAX of text ignore case.
      {"SELECT COUNT(DATE_ACCOUNT_OPENED), MIN(ACCOUNT_REF), MAX(NAME), MIN(NAME) FROM "
       "SALES_LEDGER",
       {"5|ACME001|Zulu Imports|"}},
      {"SELECT SUM(*), COUNT(*) FROM PURCHASE_LEDGER", {"3|3"}},
      // Expressions on aggregates; on a NULL aggregate they are NULL.
      {"SELECT COUNT(*) + 1, SUM(BALANCE) / COUNT(*), MAX(BALANCE) - MIN(BALANCE) FROM "
       "SALES_LEDGER",
       {"7.00|939.98|3442.05"}},
      {"SELECT COUNT(*) + 1, AVG(BALANCE) + 1 FROM SALES_LEDGER WHERE 1 = 0", {"1.00|NULL"}},
      // A constant beside aggregates is NULL when no row qualified.
      {"SELECT 5, COUNT(*) FROM SALES_LEDGER", {"5.00|6"}},
      {"SELECT 5, COUNT(*) FROM SALES_LEDGER WHERE 1 = 0", {"NULL|0"}},
      // GROUP BY over no rows: no row at all.
      {"SELECT COUNTRY_CODE, COUNT(*) FROM SALES_LEDGER WHERE BALANCE > 100000 GROUP BY "
       "COUNTRY_CODE",
       {}},
      // HAVING on aggregates without GROUP BY.
      {"SELECT COUNT(*) FROM SALES_LEDGER HAVING COUNT(*) > 10", {}},
      {"SELECT COUNT(*) FROM SALES_LEDGER HAVING COUNT(*) > 5", {"6"}},
      // Over a join, grouped by the outer table.
      {"SELECT N.ACCOUNT_REF, COUNT(B.ACCOUNT_REF) FROM NOMINAL_LEDGER N LEFT JOIN BANK B ON "
       "N.ACCOUNT_REF = B.ACCOUNT_REF WHERE N.ACCOUNT_REF LIKE '1%' GROUP BY N.ACCOUNT_REF",
       {"1100|0", "1103|0", "1200|1", "1210|1", "1230|1", "1240|1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Query(c.sql), c.rows);
  }
}

// The country codes are "GB" (ACME001, CAFE001, LONGNAME), "Gb" (MIXED01), "gb"
// (ZULU001) and empty (BLANK01): one group of five and one of one.
TEST_F(GroupingTest, TextGroupsIgnoreCase) {
  Rows rows =
      Query("SELECT COUNTRY_CODE, COUNT(*), SUM(BALANCE) FROM SALES_LEDGER GROUP BY COUNTRY_CODE");
  ASSERT_EQ(rows.size(), 2u) << (rows.empty() ? "" : rows[0]);
  EXPECT_EQ(rows[0], "|1|0.00");
  std::string group = rows[1];
  for (char& c : group) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(group, "GB|5|5639.90");

  const Case cases[] = {
      {"SELECT COUNT(*) FROM SALES_LEDGER GROUP BY COUNTRY_CODE HAVING COUNT(*) > 1", {"5"}},
      {"SELECT COUNT(*), MIN(ACCOUNT_REF) FROM SALES_LEDGER GROUP BY COUNTRY_CODE HAVING "
       "COUNTRY_CODE = 'gB'",
       {"5|ACME001"}},
      {"SELECT PAYMENT_DUE_DAYS, COUNT(*) FROM SALES_LEDGER GROUP BY PAYMENT_DUE_DAYS",
       {"0|1", "30|5"}},
      {"SELECT PAYMENT_DUE_DAYS, MAX(BALANCE) FROM SALES_LEDGER GROUP BY PAYMENT_DUE_DAYS ORDER "
       "BY MAX(BALANCE) DESC",
       {"30|2880.12", "0|0.00"}},
      // Two keys; a group per distinct pair; NULL keys group together and come first.
      {"SELECT DATE_ACCOUNT_OPENED, PAYMENT_DUE_DAYS, COUNT(*) FROM SALES_LEDGER GROUP BY "
       "DATE_ACCOUNT_OPENED, PAYMENT_DUE_DAYS HAVING COUNT(*) < 5",
       {"NULL|0|1"}},
      {"SELECT S.DEF_NOM_CODE, N.NAME, COUNT(*) FROM SALES_LEDGER S, NOMINAL_LEDGER N WHERE "
       "S.DEF_NOM_CODE = N.ACCOUNT_REF GROUP BY S.DEF_NOM_CODE, N.NAME",
       {"4000|Sales - Products|6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Query(c.sql), c.rows);
  }
}

TEST_F(GroupingTest, GroupedResultSortsAndTruncates) {
  const Case cases[] = {
      {"SELECT COUNTRY_CODE, COUNT(*) FROM SALES_LEDGER GROUP BY COUNTRY_CODE ORDER BY COUNT(*) "
       "DESC",
       {"GB|5", "|1"}},
      {"SELECT TOP 1 PAYMENT_DUE_DAYS, SUM(BALANCE) FROM SALES_LEDGER GROUP BY "
       "PAYMENT_DUE_DAYS ORDER BY SUM(BALANCE)",
       {"0|0.00"}},
      {"SELECT TOP 1 COUNTRY_CODE FROM SALES_LEDGER GROUP BY COUNTRY_CODE", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Query(c.sql), c.rows);
  }
}

// With bookmarks on, a row's bookmark is its position after sorting, and a bookmark
// fetch finds it again.
TEST_F(GroupingTest, BookmarksOfASortedResult) {
  SQLHSTMT handle = NewStatement();
  CStatement& stmt = *FindStatement(handle);
  stmt.use_bookmarks = true;
  stmt.cursor_type = SQL_CURSOR_STATIC;
  ASSERT_EQ(
      SQLExecDirect(handle, SqlText("SELECT ACCOUNT_REF FROM SALES_LEDGER ORDER BY BALANCE DESC"),
                    SQL_NTS),
      SQL_SUCCESS);
  SQLULEN fetched = 0;
  SQLUSMALLINT status[1] = {99};
  ASSERT_EQ(SQLExtendedFetch(handle, SQL_FETCH_ABSOLUTE, 3, &fetched, status), SQL_SUCCESS);
  uint32_t bookmark = 0;
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(handle, 0, SQL_C_ULONG, &bookmark, sizeof bookmark, &length), SQL_SUCCESS);
  EXPECT_EQ(bookmark, 2u);
  ASSERT_EQ(SQLExtendedFetch(handle, SQL_FETCH_FIRST, 0, &fetched, status), SQL_SUCCESS);
  ASSERT_EQ(SQLExtendedFetch(handle, SQL_FETCH_BOOKMARK, 2, &fetched, status), SQL_SUCCESS);
  char ref[16] = "";
  ASSERT_EQ(SQLGetData(handle, 1, SQL_C_CHAR, ref, sizeof ref, &length), SQL_SUCCESS);
  EXPECT_STREQ(ref, "LONGNAME");
  EXPECT_EQ(SQLExtendedFetch(handle, SQL_FETCH_BOOKMARK, 6, &fetched, status), SQL_ERROR);
  EXPECT_EQ(StatementError(handle).substr(0, 5), "S1111");
  SQLFreeStmt(handle, SQL_DROP);
}

}  // namespace
}  // namespace vl40::odbc::test
