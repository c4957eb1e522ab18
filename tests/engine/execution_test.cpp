// Executing SELECT statements end to end through SQLExecDirect, SQLPrepare/SQLExecute
// and the fetch functions over the pinned demo company: scans with WHERE, deleted
// records, the record-number columns, TOP and ORDER BY with NULLs, joins and left
// outer joins with WHERE, parameters, re-execution, keyset cursors, unsupported
// derived columns, SQLRowCount, closing, and cancelling a long scan from another
// thread over a large generated company.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "execution_fixture.h"
#include "develop/bytes.h"
#include "develop/company_file_table.h"
#include "develop/record_file.h"
#include "odbc/engine/execution.h"
#include "odbc/engine/group_hash.h"
#include "platform/machine_root.h"
#include "support/file_contents.h"

namespace vl40::odbc::test {
namespace {

using Rows = std::vector<std::string>;

const Rows kAllCustomers = {"ACME001|1800.36", "BLANK01|0.00",   "CAFE001|2880.12",
                            "LONGNAME|798.95", "MIXED01|722.40", "ZULU001|-561.93"};

struct Case {
  const char* sql;
  Rows rows;
};

class ExecutionTest : public DemoCompanyTest {};

TEST_F(ExecutionTest, ScansFilterRowsAndSkipDeletedRecords) {
  const Case cases[] = {
      // OLDCUST (record 7) is deleted: all 0xFF, never a row of NULLs.
      {"SELECT ACCOUNT_REF, BALANCE FROM SALES_LEDGER", kAllCustomers},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE ACCOUNT_REF = 'OLDCUST'", {}},
      {"SELECT COUNT(*) FROM SALES_LEDGER WHERE ACCOUNT_REF IS NULL", {"0"}},
      {"SELECT ACCOUNT_REF FROM PURCHASE_LEDGER", {"ENERGIE1", "NORPAP01", "OFFICE01"}},
      {"SELECT COUNT(*) FROM NOMINAL_LEDGER", {"21"}},
      // Text compares without regard to case.
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE ACCOUNT_REF = 'cafe001'", {"CAFE001"}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE COUNTRY_CODE = 'GB'",
       {"ACME001", "CAFE001", "LONGNAME", "MIXED01", "ZULU001"}},
      {"SELECT ACCOUNT_REF, BALANCE FROM SALES_LEDGER WHERE BALANCE < 0", {"ZULU001|-561.93"}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE >= 1800.36", {"ACME001", "CAFE001"}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME LIKE 'm%'", {"MIXED01"}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME LIKE 'the%lt'", {"LONGNAME"}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME NOT LIKE '%i%'", {"BLANK01"}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE ACCOUNT_REF IN ('ZULU001', 'NOBODY', "
       "'ACME001')",
       {"ACME001", "ZULU001"}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE BETWEEN 722.40 AND 798.95",
       {"LONGNAME", "MIXED01"}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE NOT BETWEEN 0 AND 2000",
       {"CAFE001", "ZULU001"}},
      // A day number of 0 is NULL.
      {"SELECT ACCOUNT_REF, DATE_ACCOUNT_OPENED FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED IS "
       "NULL",
       {"BLANK01|NULL"}},
      {"SELECT COUNT(*) FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED IS NOT NULL", {"5"}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE ACCOUNT_REF = 'ACME001' OR BALANCE < 0 AND "
       "CREDIT_LIMIT > 2000",
       {"ACME001", "ZULU001"}},
      // Computed and constant columns.
      {"SELECT ACCOUNT_REF, BALANCE * 2 FROM SALES_LEDGER WHERE ACCOUNT_REF = 'ZULU001'",
       {"ZULU001|-1123.86"}},
      {"SELECT 5, ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE > 2000", {"5.00|CAFE001"}},
      // Record-number columns: NUMBER of DEPARTMENT is the record number - 1, that of
      // CURRENCY the record number.
      // Text is read as UTF-8 (the connection's default Charset).
      {"SELECT NUMBER, NAME FROM DEPARTMENT",
       {"0|Default", "1|Sales", "2|Caf\xC3\xA9 Operations", "3|"}},
      {"SELECT NUMBER, CODE FROM CURRENCY WHERE NUMBER >= 2", {"2|USD", "3|EUR"}},
      // A table without records.
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE 1 = 0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Query(c.sql), c.rows);
  }
}

TEST_F(ExecutionTest, TopAndOrderByWithNulls) {
  const Case cases[] = {
      {"SELECT TOP 2 ACCOUNT_REF FROM SALES_LEDGER", {"ACME001", "BLANK01"}},
      {"SELECT TOP 2 ACCOUNT_REF FROM SALES_LEDGER ORDER BY BALANCE DESC", {"CAFE001", "ACME001"}},
      {"SELECT TOP 10 ACCOUNT_REF FROM PURCHASE_LEDGER", {"ENERGIE1", "NORPAP01", "OFFICE01"}},
      {"SELECT ACCOUNT_REF, BALANCE FROM SALES_LEDGER ORDER BY BALANCE",
       {"ZULU001|-561.93", "BLANK01|0.00", "MIXED01|722.40", "LONGNAME|798.95", "ACME001|1800.36",
        "CAFE001|2880.12"}},
      // Names ignore case; the blank name is an empty text, not NULL.
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER ORDER BY NAME DESC",
       {"ZULU001", "LONGNAME", "MIXED01", "CAFE001", "ACME001", "BLANK01"}},
      // NULL sorts first, and last when descending.
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER ORDER BY DATE_ACCOUNT_OPENED, ACCOUNT_REF DESC",
       {"BLANK01", "ZULU001", "MIXED01", "LONGNAME", "CAFE001", "ACME001"}},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER ORDER BY DATE_ACCOUNT_OPENED DESC, ACCOUNT_REF",
       {"ACME001", "CAFE001", "LONGNAME", "MIXED01", "ZULU001", "BLANK01"}},
      // A hidden key that is not in the select list.
      {"SELECT NAME FROM NOMINAL_LEDGER WHERE BALANCE > 700 ORDER BY BALANCE DESC",
       {"Debtors Control Account", "Electricity", "Materials Purchased", "Office Stationery"}},
      // ORDER BY a number sorts by a constant: the order stays.
      {"SELECT ACCOUNT_REF FROM PURCHASE_LEDGER ORDER BY 2", {"ENERGIE1", "NORPAP01", "OFFICE01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Query(c.sql), c.rows);
  }
}

TEST_F(ExecutionTest, RowLimitOfTheStatementOption) {
  SQLHSTMT stmt = NewStatement();
  FindStatement(stmt)->max_rows = 4;
  ASSERT_EQ(
      SQLExecDirect(stmt, SqlText("SELECT ACCOUNT_REF FROM SALES_LEDGER ORDER BY ACCOUNT_REF DESC"),
                    SQL_NTS),
      SQL_SUCCESS);
  SQLLEN count = -7;
  EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(FetchAll(stmt), (Rows{"ZULU001", "MIXED01", "LONGNAME", "CAFE001"}));
}

TEST_F(ExecutionTest, JoinsKeepOnAndWhereConditions) {
  const Rows all_nominals_with_banks = {"1100|NULL",
                                        "1103|NULL",
                                        "1200|Kestrel Demo Ltd",
                                        "1210|Kestrel Demo Ltd Deposit",
                                        "1230|",
                                        "1240|Kestrel Demo Ltd Card",
                                        "2100|NULL",
                                        "2109|NULL",
                                        "2200|NULL",
                                        "2201|NULL",
                                        "3200|NULL",
                                        "4000|NULL",
                                        "4001|NULL",
                                        "4002|NULL",
                                        "4009|NULL",
                                        "5000|NULL",
                                        "5009|NULL",
                                        "7100|NULL",
                                        "7200|NULL",
                                        "7500|NULL",
                                        "8100|NULL"};
  const Case cases[] = {
      {"SELECT S.ACCOUNT_REF, N.NAME FROM SALES_LEDGER S JOIN NOMINAL_LEDGER N ON "
       "S.DEF_NOM_CODE = N.ACCOUNT_REF WHERE S.BALANCE > 1000",
       {"ACME001|Sales - Products", "CAFE001|Sales - Products"}},
      {"SELECT S.ACCOUNT_REF, N.ACCOUNT_REF FROM SALES_LEDGER S, NOMINAL_LEDGER N WHERE "
       "S.DEF_NOM_CODE = N.ACCOUNT_REF AND S.ACCOUNT_REF LIKE 'Z%'",
       {"ZULU001|4000"}},
      // Left outer join: a null-extended row where nothing matches, none where it does.
      {"SELECT N.ACCOUNT_REF, B.ACCOUNT_NAME FROM NOMINAL_LEDGER N LEFT JOIN BANK B ON "
       "N.ACCOUNT_REF = B.ACCOUNT_REF",
       all_nominals_with_banks},
      {"SELECT S.ACCOUNT_REF, P.ACCOUNT_REF FROM SALES_LEDGER S LEFT OUTER JOIN "
       "PURCHASE_LEDGER P ON S.ACCOUNT_REF = P.ACCOUNT_REF WHERE S.BALANCE > 1000",
       {"ACME001|NULL", "CAFE001|NULL"}},
      // WHERE on the outer table holds on the null-extended rows too.
      {"SELECT N.ACCOUNT_REF FROM NOMINAL_LEDGER N LEFT JOIN BANK B ON N.ACCOUNT_REF = "
       "B.ACCOUNT_REF WHERE B.ACCOUNT_REF IS NOT NULL",
       {"1200", "1210", "1230", "1240"}},
      {"SELECT COUNT(*) FROM NOMINAL_LEDGER N LEFT JOIN BANK B ON N.ACCOUNT_REF = "
       "B.ACCOUNT_REF WHERE B.ACCOUNT_REF IS NULL",
       {"17"}},
      {"SELECT N.ACCOUNT_REF, B.SORT_CODE FROM NOMINAL_LEDGER N LEFT JOIN BANK B ON "
       "N.ACCOUNT_REF = B.ACCOUNT_REF WHERE B.ACCOUNT_NAME LIKE '%deposit'",
       {"1210|40-11-62"}},
      // A WHERE condition must not replace the ON condition: every nominal account with a
      // positive balance once, with its bank only where the references match.
      {"SELECT N.ACCOUNT_REF, B.ACCOUNT_REF FROM NOMINAL_LEDGER N LEFT JOIN BANK B ON "
       "N.ACCOUNT_REF = B.ACCOUNT_REF WHERE N.BALANCE > 0",
       {"1100|NULL", "1210|1210", "1230|1230", "2201|NULL", "4009|NULL", "5000|NULL", "7200|NULL",
        "7500|NULL"}},
      {"SELECT COUNT(*), COUNT(B.ACCOUNT_REF) FROM NOMINAL_LEDGER N LEFT JOIN BANK B ON "
       "N.ACCOUNT_REF = B.ACCOUNT_REF",
       {"21|4"}},
      // Chained outer joins: DEPARTMENT joins the banks (whose one-byte NUMBER, widened, is
      // 0: department 0, record 1); where the bank is missing, so is the department.
      {"SELECT N.ACCOUNT_REF, B.ACCOUNT_REF, D.NAME FROM NOMINAL_LEDGER N LEFT JOIN BANK B ON "
       "(N.ACCOUNT_REF = B.ACCOUNT_REF) LEFT JOIN DEPARTMENT D ON (B.NUMBER = D.NUMBER) WHERE "
       "N.ACCOUNT_REF < '2200'",
       {"1100|NULL|NULL", "1103|NULL|NULL", "1200|1200|Default", "1210|1210|Default",
        "1230|1230|Default", "1240|1240|Default", "2100|NULL|NULL", "2109|NULL|NULL"}},
      // The same with a second join that finds nothing: the bank rows stay, the
      // department is null-extended on its own.
      {"SELECT N.ACCOUNT_REF, B.ACCOUNT_REF, D.NAME FROM NOMINAL_LEDGER N LEFT JOIN BANK B ON "
       "(N.ACCOUNT_REF = B.ACCOUNT_REF) LEFT JOIN DEPARTMENT D ON (B.NUMBER = D.NUMBER + 7) "
       "WHERE N.ACCOUNT_REF LIKE '12%'",
       {"1200|1200|NULL", "1210|1210|NULL", "1230|1230|NULL", "1240|1240|NULL"}},
      // A condition on the optional table in ON keeps the preserved rows.
      {"SELECT N.ACCOUNT_REF, B.ACCOUNT_REF FROM NOMINAL_LEDGER N LEFT JOIN BANK B ON "
       "N.ACCOUNT_REF = B.ACCOUNT_REF AND B.OVERDRAFT_LIMIT > 0 WHERE N.ACCOUNT_REF LIKE '12%'",
       {"1200|1200", "1210|1210", "1230|NULL", "1240|NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Query(c.sql), c.rows);
  }
}

TEST_F(ExecutionTest, PreparedStatementGivesTheSameRowsTwice) {
  SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLPrepare(
                stmt, SqlText("SELECT ACCOUNT_REF, BALANCE FROM SALES_LEDGER ORDER BY ACCOUNT_REF"),
                SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  EXPECT_EQ(FetchAll(stmt), kAllCustomers);
  // Executed again after SQL_CLOSE, and again without closing (the new execution closes
  // the previous result; a half-read result does not leak into it).
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  EXPECT_EQ(FetchAll(stmt), kAllCustomers);
  SQLFreeStmt(stmt, SQL_DROP);
}

TEST_F(ExecutionTest, PreparingAgainDropsTheOpenResult) {
  SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLExecDirect(stmt, SqlText("SELECT ACCOUNT_REF, BALANCE FROM SALES_LEDGER"), SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  // Prepared again while the first result is still open: the old rows belong to
  // another description and are not fetched through the new one.
  ASSERT_EQ(SQLPrepare(stmt, SqlText("SELECT CODE FROM CURRENCY"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_EQ(StatementError(stmt), "S1010 Function sequence error");
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  EXPECT_EQ(FetchAll(stmt), (std::vector<std::string>{"GBP", "USD", "EUR"}));
  SQLFreeStmt(stmt, SQL_DROP);
}

TEST_F(ExecutionTest, ClosedResultCannotBeFetched) {
  SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLExecDirect(stmt, SqlText("SELECT ACCOUNT_REF FROM SALES_LEDGER"), SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_EQ(StatementError(stmt), "S1010 Function sequence error");
  // Never prepared: nothing to execute.
  SQLHSTMT fresh = NewStatement();
  EXPECT_EQ(SQLExecute(fresh), SQL_ERROR);
  EXPECT_EQ(StatementError(fresh), "S1010 Function sequence error");
}

TEST_F(ExecutionTest, ParametersAreReadAtEachExecution) {
  SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLPrepare(stmt,
                       SqlText("SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE > ? AND "
                               "ACCOUNT_REF <> ?"),
                       SQL_NTS),
            SQL_SUCCESS);
  // Executing without the parameters bound fails.
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(StatementError(stmt), "07001 Fewer parameters bound than found in Statement");

  double floor = 700;
  char skip[16] = "LONGNAME";
  SQLLEN floor_length = sizeof floor;
  SQLLEN skip_length = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 2, &floor, 0,
                             &floor_length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, skip,
                             sizeof skip, &skip_length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  EXPECT_EQ(FetchAll(stmt), (Rows{"ACME001", "CAFE001", "MIXED01"}));

  floor = 2000;
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  EXPECT_EQ(FetchAll(stmt), (Rows{"CAFE001"}));

  // A NULL parameter compares as NULL: nothing is greater than it.
  floor_length = SQL_NULL_DATA;
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  EXPECT_EQ(FetchAll(stmt), Rows{});
  SQLFreeStmt(stmt, SQL_DROP);
}

// Forward-only and keyset-driven cursors give the same rows; keyset rows are rebuilt
// from the records at fetch time.
TEST_F(ExecutionTest, KeysetCursorGivesTheRowsOfForwardOnly) {
  const char* const statements[] = {
      "SELECT ACCOUNT_REF, NAME, BALANCE, DATE_ACCOUNT_OPENED FROM SALES_LEDGER",
      "SELECT ACCOUNT_REF, BALANCE FROM SALES_LEDGER WHERE BALANCE > 0 ORDER BY BALANCE DESC",
      "SELECT N.ACCOUNT_REF, B.ACCOUNT_NAME, N.BALANCE * 2 FROM NOMINAL_LEDGER N LEFT JOIN BANK B "
      "ON N.ACCOUNT_REF = B.ACCOUNT_REF",
      "SELECT NUMBER, NAME FROM DEPARTMENT",
      // Tables whose records give several rows: a row is rebuilt from its record and
      // its place among the record's rows.
      "SELECT TRAN_NUMBER, NOMINAL_CODE, AMOUNT FROM AUDIT_JOURNAL",
      "SELECT PERIOD, DESCRIPTION FROM PERIOD",
      "SELECT TAX_CODE, TAX_RATE FROM TAX_CODE WHERE TAX_CODE_ID < 12",
      "SELECT ASSEMBLY_CODE, COMPONENT_CODE_INDENT, COMPONENT_QTY FROM STOCK_COMP",
      // A credit note's negated amounts, and items negated under their credit note.
      "SELECT INVOICE.INVOICE_NUMBER, INVOICE_NET, INVOICE_ITEM.NET_AMOUNT FROM INVOICE, "
      "INVOICE_ITEM WHERE INVOICE.INVOICE_NUMBER = INVOICE_ITEM.INVOICE_NUMBER",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    const Rows forward = Query(sql);
    ASSERT_FALSE(forward.empty());
    SQLHSTMT stmt = NewStatement();
    FindStatement(stmt)->cursor_type = SQL_CURSOR_KEYSET_DRIVEN;
    ASSERT_EQ(SQLExecDirect(stmt, SqlText(sql), SQL_NTS), SQL_SUCCESS);
    EXPECT_TRUE(FindStatement(stmt)->query.keyset);
    EXPECT_EQ(FetchAll(stmt), forward);

    // Positioned fetches rebuild the row asked for.
    SQLULEN fetched = 0;
    SQLUSMALLINT status[1] = {99};
    ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_LAST, 0, &fetched, status), SQL_SUCCESS);
    EXPECT_EQ(fetched, 1u);
    char first[64] = "";
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, first, sizeof first, &length), SQL_SUCCESS);
    EXPECT_EQ(forward.back().substr(0, forward.back().find('|')), first);
    ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_ABSOLUTE, 1, &fetched, status), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, first, sizeof first, &length), SQL_SUCCESS);
    EXPECT_EQ(forward.front().substr(0, forward.front().find('|')), first);
    SQLFreeStmt(stmt, SQL_DROP);
  }
}

TEST_F(ExecutionTest, DerivedColumnsAreComputedInTheSelectListAndInConditions) {
  SQLHSTMT stmt = NewStatement();
  // A department name is looked up by the number the record holds.
  ASSERT_EQ(SQLExecDirect(stmt,
                          SqlText("SELECT ACCOUNT_REF, DEPT_NUMBER, DEPT_NAME FROM SALES_LEDGER "
                                  "WHERE ACCOUNT_REF = 'ACME001'"),
                          SQL_NTS),
            SQL_SUCCESS)
      << StatementError(stmt);
  EXPECT_EQ(FetchAll(stmt), std::vector<std::string>{"ACME001|0|Default"});
  // In a condition alone, the derived value decides which rows qualify: the same rows
  // as selecting it and filtering by hand.
  ASSERT_EQ(SQLExecDirect(stmt, SqlText("SELECT ACCOUNT_REF, CREDIT_POSITION FROM SALES_LEDGER"),
                          SQL_NTS),
            SQL_SUCCESS);
  std::vector<std::string> good;
  for (const std::string& row : FetchAll(stmt)) {
    if (row.substr(row.find('|') + 1) == "Good") good.push_back(row.substr(0, row.find('|')));
  }
  ASSERT_EQ(SQLExecDirect(stmt,
                          SqlText("SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE "
                                  "CREDIT_POSITION = 'Good'"),
                          SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(FetchAll(stmt), good);
  EXPECT_FALSE(good.empty());
  SQLFreeStmt(stmt, SQL_DROP);
}

// A number read whole by SQLGetData has no more data, as text read to its end; a
// timestamp is announced with the length of the application's structure.
TEST_F(ExecutionTest, ColumnsReadWholeHaveNoMoreDataAndTimestampsAre16Long) {
  SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLExecDirect(stmt,
                          SqlText("SELECT BALANCE, DATE_ACCOUNT_OPENED, RECORD_CREATE_DATE, NAME "
                                  "FROM SALES_LEDGER WHERE ACCOUNT_REF = 'ACME001'"),
                          SQL_NTS),
            SQL_SUCCESS);
  SQLLEN length = 0;
  ASSERT_EQ(SQLColAttributes(stmt, 3, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &length),
            SQL_SUCCESS);
  EXPECT_EQ(length, 16);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  double balance = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_DOUBLE, &balance, 0, &length), SQL_SUCCESS);
  EXPECT_DOUBLE_EQ(balance, 1800.36);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_DOUBLE, &balance, 0, &length), SQL_NO_DATA_FOUND);
  DATE_STRUCT date{};
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_DATE, &date, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_DATE, &date, 0, &length), SQL_NO_DATA_FOUND);
  char text[64] = "";
  ASSERT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, text, sizeof text, &length), SQL_NO_DATA_FOUND);
  // The next row starts afresh.
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, SqlText("SALES_LEDGER"), SQL_NTS,
                       SqlText("RECORD_CREATE_DATE"), SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER column_length = 0;
  ASSERT_EQ(SQLGetData(stmt, 8, SQL_C_LONG, &column_length, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(column_length, 16);
  SQLFreeStmt(stmt, SQL_DROP);
}

TEST_F(ExecutionTest, RowCountIsTheResultAfterGroupingAndTruncation) {
  const struct {
    const char* sql;
    SQLLEN count;
  } cases[] = {
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER", 6},
      {"SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE > 100000", 0},
      {"SELECT TOP 2 ACCOUNT_REF FROM SALES_LEDGER ORDER BY ACCOUNT_REF", 2},
      {"SELECT COUNTRY_CODE, COUNT(*) FROM SALES_LEDGER GROUP BY COUNTRY_CODE", 2},
      {"SELECT COUNT(*) FROM SALES_LEDGER WHERE 1 = 0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    SQLHSTMT stmt = NewStatement();
    ASSERT_EQ(SQLExecDirect(stmt, SqlText(c.sql), SQL_NTS), SQL_SUCCESS) << StatementError(stmt);
    SQLLEN count = -7;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(static_cast<SQLLEN>(FetchAll(stmt).size()), c.count);
    SQLFreeStmt(stmt, SQL_DROP);
  }
}

TEST_F(ExecutionTest, FailedPreparationByExecDirectLeavesNoResult) {
  SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLExecDirect(stmt, SqlText("SELECT ACCOUNT_REF FROM SALES_LEDGER"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(stmt, SqlText("SELECT ACCOUNT_REF FROM NO_SUCH_TABLE"), SQL_NTS),
            SQL_ERROR);
  EXPECT_EQ(StatementError(stmt), "S0002 Table not found");
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  SQLFreeStmt(stmt, SQL_DROP);
}

// The Execute and Brief traces of an execution.
TEST_F(ExecutionTest, TracesTheExecution) {
  const std::string ini = platform::WindowsFolder() + "/VFXODBC.INI";
  const std::string output = CompanyHome::Get().root() + "/trace.txt";
  const auto traced = [&](const std::string& flags, const char* sql) {
    {
      std::ofstream(ini) << "[Debug]\nOutputTo=" << output << "\n" << flags;
      std::ofstream(output, std::ios::trunc);
    }
    Trace().ResetForTesting();
    Trace().ReadSettings();
    const Rows rows = Query(sql);
    std::filesystem::remove(ini);
    Trace().ResetForTesting();
    return vl40::test::FileContents(output);
  };
  const std::string execute =
      traced("Execute=1\n", "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE > 100000");
  EXPECT_NE(execute.find("\r\n{SQLExecute, lpStmt="), std::string::npos) << execute;
  EXPECT_NE(execute.find("records in table 0000"), std::string::npos) << execute;
  EXPECT_NE(execute.find("\r\nRecords selected 0000:0000\r\nResult rows 0000:0000\r\nPass "
                         "SQLExecute}"),
            std::string::npos)
      << execute;
  const std::string grouped =
      traced("Execute=1\n", "SELECT COUNT(*) FROM SALES_LEDGER WHERE BALANCE > 0");
  EXPECT_NE(grouped.find("\r\nRecords selected 0000:0004\r\nResult rows 0000:0001"),
            std::string::npos)
      << grouped;
  const std::string brief =
      traced("Brief=1\n", "SELECT S.ACCOUNT_REF FROM SALES_LEDGER S, NOMINAL_LEDGER N WHERE 1 = 0");
  EXPECT_NE(brief.find("\r\nSELECT: SALES_LEDGER, NOMINAL_LEDGER"), std::string::npos) << brief;
  EXPECT_EQ(brief.find("{SQLExecute"), std::string::npos) << brief;
}

// ---- A company of its own, changed by the test ------------------------------------------

class ScratchCompanyTest : public CompanyTest {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = MakeCompany(std::string("scratch-") + info->name(), 0);
    Connect(folder_);
  }
  std::string folder_;
};

TEST_F(ScratchCompanyTest, MissingDataFileCannotBeOpened) {
  ASSERT_EQ(Query("SELECT COUNT(*) FROM BANK"), Rows{"4"});
  std::filesystem::remove(folder_ + "/BANK.DTA");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM BANK"), Rows{"!S1000 Cannot open data file"});
  // Other tables still work.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM PURCHASE_LEDGER"), Rows{"3"});
}

// A keyset row is read again at fetch time: a record deleted since the execution is
// reported, never shown as a row of NULLs.
TEST_F(ScratchCompanyTest, KeysetRowDeletedSinceExecutionIsReported) {
  SQLHSTMT handle = NewStatement();
  FindStatement(handle)->cursor_type = SQL_CURSOR_KEYSET_DRIVEN;
  ASSERT_EQ(SQLExecDirect(handle, SqlText("SELECT ACCOUNT_REF FROM PURCHASE_LEDGER"), SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(handle), SQL_SUCCESS);
  // PURCHASE.DTA record 2 (NORPAP01) deleted meanwhile: all 0xFF.
  {
    develop::RecordFile file;
    develop::InitialiseFile(&file);
    develop::SetPathName(&file, folder_ + "/PURCHASE.DTA");
    develop::SetLength(&file, 3683);
    const std::vector<uint8_t> deleted(3683, 0xFF);
    ASSERT_NE(develop::WriteRec(&file, 2, deleted), nullptr);
  }
  EXPECT_EQ(SQLFetch(handle), SQL_ERROR);
  EXPECT_EQ(StatementError(handle), "S1109 Invalid cursor position - deleted record");
  ASSERT_EQ(SQLFetch(handle), SQL_SUCCESS);
  char ref[16] = "";
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(handle, 1, SQL_C_CHAR, ref, sizeof ref, &length), SQL_SUCCESS);
  EXPECT_STREQ(ref, "OFFICE01");
  SQLFreeStmt(handle, SQL_DROP);
}

// Between executions the statement's files are closed to other programs (their
// descriptors are only kept) and small files are served from memory: what other programs
// change between two executions is seen by the second, in the index as in the records.
// A service line's text lives in the memo file; it is read when the column is fetched, in
// pieces by a small buffer, with "* " before it when the line's tax code is reverse charge,
// and never past what the memo file holds.
TEST_F(ScratchCompanyTest, ServiceTextIsReadFromTheMemoFileInPieces) {
  const std::string text = "Consultancy: two days on site, travel included.";
  std::vector<uint8_t> memo(8 + 4, 0);
  develop::EncodeU16(memo.data() + 8 + 2, static_cast<uint16_t>(text.size()));
  memo.insert(memo.end(), text.begin(), text.end());
  {
    std::ofstream out(folder_ + "/SRVTEXT.DTA", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(memo.data()),
              static_cast<std::streamsize>(memo.size()));
  }
  // Every service line's text at position 8.
  develop::RecordFile items;
  develop::InitialiseFile(&items);
  develop::SetPathName(&items, folder_ + "/INVITEM.DTA");
  develop::SetLength(&items, 593);
  const uint32_t count = develop::RecCount(&items);
  int service_lines = 0;
  for (uint32_t r = 2; r <= count; ++r) {
    std::vector<uint8_t> item(593);
    ASSERT_NE(develop::ReadRec(&items, r, item), nullptr);
    if (item[311] != 1 && item[311] != 2) continue;
    develop::EncodeU32(item.data() + 312, 8);
    ASSERT_NE(develop::WriteRec(&items, r, item), nullptr);
    ++service_lines;
  }
  ASSERT_GT(service_lines, 0);

  SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(SQLExecDirect(stmt, SqlText("SELECT TEXT FROM INVOICE_ITEM WHERE SERVICE_FLAG <> 0"),
                          SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  std::string got;
  char piece[11];
  SQLLEN length = 0;
  SQLRETURN rc;
  while ((rc = SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &length)) !=
         SQL_NO_DATA_FOUND) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    EXPECT_EQ(length, static_cast<SQLLEN>(text.size() - got.size()));
    got += piece;
  }
  EXPECT_EQ(got, text);
  SQLFreeStmt(stmt, SQL_DROP);

  // A length past the end of the memo file (here with its top bit set) gives what the file
  // holds, no more.
  develop::EncodeU16(memo.data() + 8 + 2, 0x8000 | 2000);
  {
    std::ofstream out(folder_ + "/SRVTEXT.DTA", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(memo.data()),
              static_cast<std::streamsize>(memo.size()));
  }
  const Rows rows = Query("SELECT TEXT FROM INVOICE_ITEM WHERE SERVICE_FLAG <> 0");
  ASSERT_FALSE(rows.empty());
  EXPECT_LE(rows.front().size(), text.size());
  EXPECT_EQ(text.rfind(rows.front(), 0), 0u) << rows.front();
}

TEST_F(ScratchCompanyTest, ChangesBetweenExecutionsAreSeen) {
  const uint32_t previous_settle = develop::SetFileImageSettleMs(20);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the new company settles
  SQLHSTMT stmt = NewStatement();
  ASSERT_EQ(
      SQLPrepare(stmt, SqlText("SELECT NAME FROM SALES_LEDGER WHERE ACCOUNT_REF = ?"), SQL_NTS),
      SQL_SUCCESS);
  char key[16] = "ACME001";
  SQLLEN key_length = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, key,
                             sizeof key, &key_length),
            SQL_SUCCESS);
  auto run = [&] {
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    return FetchAll(stmt);
  };
  const Rows before = run();
  ASSERT_EQ(before.size(), 1u);
  const std::string name = before[0];
  develop::RecordFile* index = FindConnection(dbc_)->file_set.File(develop::kSalIndexDta);
  ASSERT_EQ(run(), before);
  ASSERT_TRUE(index->image);
  const develop::FileImage* image = index->image.get();
  ASSERT_EQ(run(), before);
  EXPECT_EQ(index->image.get(), image) << "an unchanged index is read once";

  // Another program renames the customer in place.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  develop::RecordFile sales;
  develop::InitialiseFile(&sales);
  develop::SetPathName(&sales, folder_ + "/SALES.DTA");
  develop::SetLength(&sales, 3683);
  std::vector<uint8_t> record(3683);
  uint32_t number = 1;
  for (; develop::ReadRec(&sales, number, record) != nullptr; ++number) {
    if (std::string(reinterpret_cast<const char*>(record.data())) == "ACME001") break;
  }
  const auto at = std::search(record.begin(), record.end(), name.begin(), name.end());
  ASSERT_NE(at, record.end());
  std::copy_n("Renamed", 7, at);
  ASSERT_NE(develop::WriteRec(&sales, number, record), nullptr);
  EXPECT_EQ(run(), Rows{"Renamed" + name.substr(7)});

  // Another program points the index entry of ACME001 at another record: the lookup
  // reads that record, which is not ACME001's, so no row qualifies.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  {
    const std::string index_file = folder_ + "/SALINDEX.DTA";
    const size_t entry = vl40::test::FileContents(index_file).find(std::string("ACME001 ") + '\0');
    ASSERT_NE(entry, std::string::npos);
    uint8_t other[4];
    develop::EncodeU32(other, number == 1 ? 2 : 1);
    std::fstream file(index_file, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(entry + 9));
    file.write(reinterpret_cast<const char*>(other), sizeof other);
  }
  EXPECT_EQ(run(), Rows{});
  SQLFreeStmt(stmt, SQL_DROP);
  develop::SetFileImageSettleMs(previous_settle);
}

// ---- A large company ------------------------------------------------------------------

// Conditions, sorting and grouping on derived columns give the rows that computing the
// same columns and filtering, sorting or adding them up by hand gives, over a generated
// company of a few thousand splits of every kind.
class DerivedColumnsTest : public CompanyTest {
 protected:
  static const std::string& Folder() {
    static const std::string folder = MakeCompany("medium", 5000);
    return folder;
  }
  void SetUp() override { Connect(Folder()); }

  static std::vector<std::string> Fields(const std::string& row) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t bar; (bar = row.find('|', from)) != std::string::npos; from = bar + 1) {
      fields.push_back(row.substr(from, bar - from));
    }
    fields.push_back(row.substr(from));
    return fields;
  }
  // Amounts as whole pence: sums in another order may differ in the last bits.
  static int64_t Pence(const std::string& text) {
    return text == "NULL" ? 0 : std::llround(std::stod(text) * 100);
  }
};

TEST_F(DerivedColumnsTest, WhereAndOrderByAsByHand) {
  const Rows all = Query("SELECT TRAN_NUMBER, OUTSTANDING, AGED_90 FROM AUDIT_HEADER");
  ASSERT_GT(all.size(), 100u);
  struct Row {
    std::string text;
    int64_t tran, outstanding, aged;
  };
  std::vector<Row> expected;
  for (const std::string& r : all) {
    const auto f = Fields(r);
    if (Pence(f[1]) > 0) expected.push_back({r, std::stoll(f[0]), Pence(f[1]), Pence(f[2])});
  }
  std::stable_sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) {
    return a.aged != b.aged ? a.aged > b.aged : a.tran < b.tran;
  });
  Rows want;
  for (const Row& r : expected) want.push_back(r.text);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Query("SELECT TRAN_NUMBER, OUTSTANDING, AGED_90 FROM AUDIT_HEADER WHERE "
                  "OUTSTANDING > 0 ORDER BY AGED_90 DESC, TRAN_NUMBER"),
            want);
}

TEST_F(DerivedColumnsTest, GroupByDerivedColumnsAsByHand) {
  const struct {
    const char* rows;     // key and amount of every row
    const char* grouped;  // key, count and sum by key
  } cases[] = {
      {"SELECT TYPE, NET_AMOUNT FROM AUDIT_SPLIT",
       "SELECT TYPE, COUNT(*), SUM(NET_AMOUNT) FROM AUDIT_SPLIT GROUP BY TYPE"},
      {"SELECT NOMINAL_CODE, AMOUNT FROM AUDIT_JOURNAL",
       "SELECT NOMINAL_CODE, COUNT(*), SUM(AMOUNT) FROM AUDIT_JOURNAL GROUP BY NOMINAL_CODE"},
      {"SELECT PAID_STATUS, OUTSTANDING FROM AUDIT_HEADER",
       "SELECT PAID_STATUS, COUNT(*), SUM(OUTSTANDING) FROM AUDIT_HEADER GROUP BY PAID_STATUS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grouped);
    std::map<std::string, std::pair<int64_t, int64_t>> by_hand;
    for (const std::string& r : Query(c.rows)) {
      const auto f = Fields(r);
      auto& [count, sum] = by_hand[f[0]];
      ++count;
      sum += Pence(f[1]);
    }
    ASSERT_GT(by_hand.size(), 1u);
    std::map<std::string, std::pair<int64_t, int64_t>> grouped;
    for (const std::string& r : Query(c.grouped)) {
      const auto f = Fields(r);
      ASSERT_EQ(f.size(), 3u) << r;
      grouped[f[0]] = {std::stoll(f[1]), Pence(f[2])};
    }
    EXPECT_EQ(grouped, by_hand);
  }
  // The journal lines of every split balance, but for journals (one line each, which
  // balance with the journal entries of the other side) and the types of neither side,
  // and the whole trail of the types with a side balances.
  const Rows splits = Query(
      "SELECT SPLIT_NUMBER, SUM(AMOUNT) FROM AUDIT_JOURNAL WHERE TYPE NOT IN ('JD', 'JC', 'CC', "
      "'CD', 'CAI', 'CAO', 'CO') GROUP BY SPLIT_NUMBER");
  ASSERT_GT(splits.size(), 100u);
  for (const std::string& r : splits) EXPECT_EQ(Pence(Fields(r)[1]), 0) << r;
  EXPECT_EQ(Pence(Query("SELECT SUM(AMOUNT) FROM AUDIT_JOURNAL WHERE TYPE NOT IN ('CC', 'CD', "
                        "'CAI', 'CAO', 'CO')")
                      .at(0)),
            0);
}

// Plain comparisons of a stored field with a constant are tested on the record's bytes
// before the record is decoded. Under an OR they are not, so "(c) OR 1 = 0" is the same
// condition evaluated the general way: both must give the same rows, over fields of
// every stored kind (dates whose 0 is NULL, narrow integers, amounts whose all-0xFF
// bytes are NULL, texts compared without case, LIKE) with the constant on either side.
TEST_F(DerivedColumnsTest, StoredFieldComparisonsGiveTheRowsOfTheWholeCondition) {
  const char* const select = "SELECT TRAN_NUMBER, SPLIT_NUMBER FROM AUDIT_SPLIT WHERE ";
  const size_t all = Query("SELECT SPLIT_NUMBER FROM AUDIT_SPLIT").size();
  ASSERT_GT(all, 1000u);
  const char* const conditions[] = {
      "NET_AMOUNT > 100 AND AMOUNT_PAID < 500",
      "250.5 <= NET_AMOUNT",
      "NET_AMOUNT = 0",
      "AMOUNT_PAID <> 0 AND TRAN_NUMBER >= 40",
      "TRAN_NUMBER BETWEEN 100 AND 900",
      "DATE >= {d '2024-03-01'} AND DATE < {d '2024-06-01'}",
      "DATE = NULL",
      "DATE <> NULL AND NET_AMOUNT < 0",
      "DEPT_NUMBER = 1",
      "2 > DEPT_NUMBER",
      "RECORD_DELETED = 0 AND DISPUTED <> 1",
      "NOMINAL_CODE = '4000'",
      "'4000' < NOMINAL_CODE",
      "USER_NAME LIKE 'man%' AND DETAILS NOT LIKE '%a%'",
      "DETAILS LIKE '%SALE%'",
      "TYPE IN ('SI', 'PI') AND NET_AMOUNT >= 1000",
      "NET_AMOUNT > 1.5E2 AND TRAN_NUMBER < 3000 AND DETAILS >= 'M'",
  };
  size_t some = 0;
  for (const char* condition : conditions) {
    SCOPED_TRACE(condition);
    const Rows rows = Query(std::string(select) + condition);
    EXPECT_EQ(rows, Query(std::string(select) + "(" + condition + ") OR 1 = 0"));
    if (!rows.empty() && rows.size() < all) ++some;
  }
  // The conditions choose: most of them keep some rows and drop others.
  EXPECT_GT(some, std::size(conditions) / 2);
}

// A table's filter is tested before the rest of its row is made: over tables whose
// records give several rows each (journal lines, tax codes, periods)
// the rows of "WHERE column > bound" are those of the whole table with the column above
// the bound, their other columns included.
TEST_F(DerivedColumnsTest, FilteredRowsOfRecordsWithSeveralRowsAsByHand) {
  const struct {
    const char* select;     // the filtered column is the last
    const char* condition;  // the last column above a bound
    int64_t bound;          // the bound in hundredths
  } cases[] = {
      {"SELECT SPLIT_NUMBER, NOMINAL_CODE, PAID_STATUS, FOREIGN_AMOUNT, AMOUNT FROM "
       "AUDIT_JOURNAL",
       "AMOUNT > 0", 0},
      {"SELECT TAX_CODE, DESCRIPTION, EURO_SALES, TAX_RATE FROM TAX_CODE", "TAX_RATE > 0", 0},
      {"SELECT DESCRIPTION, PERIOD FROM PERIOD", "PERIOD > 6", 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    const Rows all = Query(c.select);
    ASSERT_FALSE(all.empty());
    ASSERT_NE(all[0][0], '!') << all[0];
    Rows want;
    for (const std::string& r : all) {
      if (Pence(Fields(r).back()) > c.bound) want.push_back(r);
    }
    ASSERT_FALSE(want.empty());
    ASSERT_LT(want.size(), all.size());
    EXPECT_EQ(Query(std::string(c.select) + " WHERE " + c.condition), want);
  }
}

// GROUP BY keeps groups in memory as the rows come, up to a budget, and leaves the
// rows of further groups to be sorted and cut into groups; the two sets are merged in
// key order. With the budget too small for any group, for some of them, and for all,
// every grouped statement gives the same rows (keys of text, whole numbers and dates,
// NULLs of an outer join, one key and two, HAVING, ORDER BY, TOP), and with the middle
// budgets both sets are used.
TEST_F(DerivedColumnsTest, GroupsHeldInMemoryAndGroupsSortedMergeInKeyOrder) {
  const char* const statements[] = {
      "SELECT NOMINAL_CODE, COUNT(*), SUM(NET_AMOUNT), MIN(DETAILS), MAX(DATE) FROM AUDIT_SPLIT "
      "GROUP BY NOMINAL_CODE",
      "SELECT ACCOUNT_REF, TYPE, COUNT(*), SUM(AMOUNT_PAID), AVG(NET_AMOUNT) FROM AUDIT_SPLIT "
      "GROUP BY ACCOUNT_REF, TYPE",
      "SELECT DATE, DEPT_NUMBER, COUNT(*), MAX(NET_AMOUNT) FROM AUDIT_SPLIT GROUP BY DATE, "
      "DEPT_NUMBER HAVING COUNT(*) > 1",
      "SELECT TRAN_NUMBER, COUNT(*) FROM AUDIT_SPLIT GROUP BY TRAN_NUMBER ORDER BY COUNT(*) "
      "DESC, TRAN_NUMBER",
      "SELECT TOP 7 ACCOUNT_REF, COUNT(*) FROM AUDIT_SPLIT GROUP BY ACCOUNT_REF",
      "SELECT B.ACCOUNT_REF, N.ACCOUNT_TYPE, COUNT(*) FROM NOMINAL_LEDGER N LEFT JOIN BANK B ON "
      "N.ACCOUNT_REF = B.ACCOUNT_REF GROUP BY B.ACCOUNT_REF, N.ACCOUNT_TYPE",
  };
  const size_t budgets[] = {0, 8u << 10, 24u << 10, kGroupTableBudget};
  struct Result {
    Rows rows;
    size_t held = 0;
    uint64_t sorted = 0;
  };
  auto run = [&](const char* sql, size_t budget) {
    const size_t previous = SetGroupTableBudget(budget);
    SQLHSTMT handle = NewStatement();
    Result result;
    if (SQLExecDirect(handle, SqlText(sql), SQL_NTS) != SQL_SUCCESS) {
      result.rows.push_back("!" + StatementError(handle));
    } else {
      const ExecutionState& e = *FindStatement(handle)->exec;
      if (e.groups) result.held = e.groups->Count();
      result.sorted = e.rows.Count();
      result.rows = FetchAll(handle);
    }
    SQLFreeStmt(handle, SQL_DROP);
    SetGroupTableBudget(previous);
    return result;
  };
  size_t mixed = 0;
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    const Result all_sorted = run(sql, 0);
    ASSERT_GT(all_sorted.rows.size(), 1u);
    ASSERT_NE(all_sorted.rows[0][0], '!') << all_sorted.rows[0];
    EXPECT_EQ(all_sorted.held, 0u);
    for (const size_t budget : budgets) {
      SCOPED_TRACE(budget);
      const Result r = run(sql, budget);
      EXPECT_EQ(r.rows, all_sorted.rows);
      if (budget == kGroupTableBudget) {
        EXPECT_EQ(r.sorted, 0u);
      }
      if (r.held > 0 && r.sorted > 0) ++mixed;
    }
  }
  EXPECT_GT(mixed, std::size(statements) / 2);
}

class LargeCompanyTest : public CompanyTest {
 protected:
  static const std::string& Folder() {
    static const std::string folder = MakeCompany("large", 200000);
    return folder;
  }
  void SetUp() override { Connect(Folder()); }
};

TEST_F(LargeCompanyTest, CancelFromAnotherThreadStopsTheScan) {
  SQLHSTMT handle = NewStatement();
  CStatement& stmt = *FindStatement(handle);
  // Some fifty million combinations: seconds even without sanitizers, so the cancel
  // comes while the scan runs.
  const char* sql =
      "SELECT COUNT(*) FROM AUDIT_SPLIT A, NOMINAL_LEDGER N, NOMINAL_LEDGER M WHERE "
      "A.TRAN_NUMBER > N.BALANCE + M.BALANCE";
  ASSERT_EQ(SQLPrepare(handle, SqlText(sql), SQL_NTS), SQL_SUCCESS);
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done.load()) stmt.cancel_state.store(1);
  });
  const auto start = std::chrono::steady_clock::now();
  const SQLRETURN rc = SQLExecute(handle);
  done.store(true);
  canceller.join();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(rc, SQL_ERROR) << "the scan ended before the cancel (took "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                           << " ms)";
  EXPECT_EQ(StatementError(handle), "HY008 SQLCancel was called for this statement");
  // The cancel was seen; the partial result is gone.
  EXPECT_EQ(stmt.cancel_state.load(), 2);
  EXPECT_EQ(SQLFetch(handle), SQL_ERROR);

  // The statement is usable again.
  ASSERT_EQ(SQLExecDirect(handle, SqlText("SELECT COUNT(*) FROM NOMINAL_LEDGER"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(FetchAll(handle), (Rows{"21"}));
  SQLFreeStmt(handle, SQL_DROP);
}

// A result larger than the memory budgets: the rows spill to the work files and the sort
// merges runs, and the order is still whole.
TEST_F(LargeCompanyTest, LargeSortedResultSpillsAndStaysOrdered) {
  const Rows counted = Query("SELECT COUNT(*) FROM AUDIT_SPLIT");
  ASSERT_EQ(counted.size(), 1u);
  const long total = std::stol(counted[0]);
  ASSERT_GE(total, 200000);

  SQLHSTMT handle = NewStatement();
  ASSERT_EQ(SQLExecDirect(handle,
                          SqlText("SELECT DETAILS, SPLIT_NUMBER, TRAN_NUMBER FROM AUDIT_SPLIT "
                                  "ORDER BY DETAILS DESC, SPLIT_NUMBER"),
                          SQL_NTS),
            SQL_SUCCESS);
  // The rows spilled, so they were carried through the sort and are read in order.
  const ExecutionState& e = *FindStatement(handle)->exec;
  EXPECT_TRUE(e.rows_in_order);
  EXPECT_TRUE(e.in_order.Spilled());
  const Rows rows = FetchAll(handle);
  ASSERT_EQ(static_cast<long>(rows.size()), total);
  const auto key = [](const std::string& row) {
    std::string details = row.substr(0, row.find('|'));
    for (char& c : details) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string rest = row.substr(row.find('|') + 1);
    return std::make_pair(details, std::stol(rest.substr(0, rest.find('|'))));
  };
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto a = key(rows[i - 1]);
    const auto b = key(rows[i]);
    ASSERT_TRUE(a.first > b.first || (a.first == b.first && a.second < b.second))
        << "row " << i << ": " << rows[i - 1] << " before " << rows[i];
  }
  // Split numbers are record numbers: every one appears once.
  std::vector<long> numbers;
  for (const std::string& row : rows) numbers.push_back(key(row).second);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  SQLFreeStmt(handle, SQL_DROP);
}

}  // namespace
}  // namespace vl40::odbc::test
