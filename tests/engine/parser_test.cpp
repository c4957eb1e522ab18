// SQLPrepare and the statement parser: every error of preparation with its SQLSTATE,
// the FROM list (aliases, joins, parentheses, {oj}), access rights, column references,
// the select list, ORDER BY and GROUP BY as hidden columns, the aggregation rules, the
// flags, the record sizes, the planner hooks, the trace and robustness on any text.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/prepare_fixture.h"
#include "odbc/engine/expressions.h"
#include "odbc/trace.h"
#include "platform/machine_root.h"
#include "support/file_contents.h"
#include "support/temp_root.h"

namespace vl40::odbc::test {
namespace {

using ParserTest = PrepareTest;

// One expected failure: the statement text, the exact diagnostic message and the five-character
// SQLSTATE. All three are compared verbatim, so rewording a message in the engine breaks this
// table.
struct ErrorCase {
  const char* sql;
  const char* message;
  const char* sqlstate;
};

// ---------------------------------------------------------------------------
// Errors

TEST_F(ParserTest, EveryErrorWithItsState) {
  // The cases run through the clauses in turn: leading keyword (an empty text fails there too),
  // FROM list and joins, select list, WHERE, ORDER BY, GROUP BY, HAVING, the aggregation rules,
  // expression typing and the "(+)" outer-join notation. Several different inputs can share one
  // message, for example a missing table, a dangling FROM and a FROM followed directly by WHERE.
  const ErrorCase cases[] = {
      {"UPDATE SALES_LEDGER SET NAME = 'A'", "Syntax error: Invalid key word specification",
       "37000"},
      {"", "Syntax error: Invalid key word specification", "37000"},
      {"SELECT NAME", "Syntax error: No tables specified", "37000"},
      {"SELECT NAME FROM", "Syntax error: No tables specified", "37000"},
      {"SELECT NAME FROM WHERE NAME = 'A'", "Syntax error: No tables specified", "37000"},
      {"SELECT * FROM SALES_LEDGER A, PURCHASE_LEDGER a",
       "Syntax error: Duplicate table name aliases", "37000"},
      {"SELECT * FROM SALES_LEDGER, SALES_LEDGER", "Syntax error: Duplicate table name aliases",
       "37000"},
      {"SELECT * FROM SALES_LEDGER S, CURRENCY s", "Syntax error: Duplicate table name aliases",
       "37000"},
      {"SELECT * FROM NO_SUCH_TABLE", "Table not found", "S0002"},
      {"SELECT * FROM SALES_LEDGER S, NO_SUCH_TABLE", "Table not found", "S0002"},
      {"SELECT * FROM SALES_LEDGER S C", "Syntax error: Invalid table specification", "37000"},
      {"SELECT * FROM SALES_LEDGER S OUTER JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = H.ACCOUNT_REF",
       "Syntax error: Invalid table specification", "37000"},
      {"SELECT * FROM SALES_LEDGER S INNER OUTER JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = "
       "H.ACCOUNT_REF",
       "Syntax error: Invalid table specification", "37000"},
      {"SELECT * FROM SALES_LEDGER S LEFT INNER JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = "
       "H.ACCOUNT_REF",
       "Syntax error: Invalid table specification", "37000"},
      {"SELECT * FROM SALES_LEDGER S JOIN AUDIT_HEADER H",
       "Syntax error: Invalid table specification", "37000"},
      {"SELECT * FROM SALES_LEDGER S JOIN AUDIT_HEADER H WHERE S.BALANCE > 0",
       "Syntax error: Invalid table specification", "37000"},
      {"SELECT * FROM (SALES_LEDGER", "Syntax error: Invalid table specification", "37000"},
      {"SELECT * FROM SALES_LEDGER)", "Syntax error: Invalid table specification", "37000"},
      {"SELECT * FROM ()", "Syntax error: Invalid table specification", "37000"},
      {"SELECT * FROM {SALES_LEDGER}", "Syntax error: Invalid table specification", "37000"},
      {"SELECT * FROM {oj SALES_LEDGER", "Syntax error: Invalid table specification", "37000"},
      {"SELECT * FROM SALES_LEDGER,", "Syntax error: Invalid table specification", "37000"},
      // The first ON condition runs into the second join.
      {"SELECT * FROM SALES_LEDGER A JOIN AUDIT_HEADER B ON A.ACCOUNT_REF = B.ACCOUNT_REF "
       "JOIN AUDIT_SPLIT C ON B.HEADER_NUMBER = C.HEADER_NUMBER",
       "Syntax error: Invalid outer join specification", "37000"},
      {"SELECT * FROM SALES_LEDGER A JOIN AUDIT_HEADER B ON A.ACCOUNT_REF = B.ACCOUNT_REF, "
       "CURRENCY",
       "Syntax error: Invalid outer join specification", "37000"},
      {"SELECT * FROM SALES_LEDGER A JOIN AUDIT_HEADER B ON A.ACCOUNT_REF",
       "Syntax error: Invalid outer join specification", "37000"},
      {"SELECT * FROM SALES_LEDGER A JOIN AUDIT_HEADER B ON (A.ACCOUNT_REF = B.ACCOUNT_REF",
       "Syntax error: Invalid outer join specification", "37000"},
      {"SELECT NOSUCH FROM SALES_LEDGER", "Column not found", "S0022"},
      {"SELECT 'ABC' FROM SALES_LEDGER", "Column not found", "S0022"},
      {"SELECT '' FROM SALES_LEDGER", "Column not found", "S0022"},
      {"SELECT X.NAME FROM SALES_LEDGER", "Column not found", "S0022"},
      {"SELECT NAME FROM SALES_LEDGER WHERE S.NAME = 'A'", "Column not found", "S0022"},
      {"SELECT NAME FROM SALES_LEDGER, CURRENCY", "Column ambiguous", "S1000"},
      {"SELECT X.* FROM SALES_LEDGER", "Syntax error: Invalid column specification", "37000"},
      {"SELECT NAME, FROM SALES_LEDGER", "Syntax error: Invalid column specification", "37000"},
      {"SELECT (NAME FROM SALES_LEDGER", "Syntax error: Invalid column specification", "37000"},
      {"SELECT NAME) FROM SALES_LEDGER", "Syntax error: Invalid column specification", "37000"},
      {"SELECT NAME N FROM SALES_LEDGER", "Syntax error: Invalid column specification", "37000"},
      {"SELECT NAME AS FROM SALES_LEDGER", "Syntax error: Invalid column specification", "37000"},
      {"SELECT FROM SALES_LEDGER", "Syntax error: Invalid column specification", "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE", "Syntax error: Invalid WHERE condition",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE + 1", "Syntax error: Invalid WHERE condition",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE = 1 BALANCE",
       "Syntax error: Invalid filter in WHERE clause", "37000"},
      {"SELECT NAME FROM SALES_LEDGER ORDER NAME", "Syntax error: Invalid order specification",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER ORDER BY", "Syntax error: Invalid order specification",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER ORDER BY NAME BALANCE",
       "Syntax error: Invalid order specification", "37000"},
      {"SELECT NAME FROM SALES_LEDGER ORDER BY NAME = 'A'",
       "Syntax error: Invalid order specification", "37000"},
      {"SELECT NAME FROM SALES_LEDGER GROUP NAME", "Syntax error: Invalid group specification",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER GROUP BY NAME DESC",
       "Syntax error: Invalid group specification", "37000"},
      {"SELECT NAME FROM SALES_LEDGER GROUP BY NOSUCH", "Column not found", "S0022"},
      {"SELECT DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER + 1",
       "Syntax error: Grouping column cannot be expression or aggregation", "37000"},
      {"SELECT COUNT(*) FROM SALES_LEDGER GROUP BY COUNT(*)",
       "Syntax error: Grouping column cannot be expression or aggregation", "37000"},
      {"SELECT COUNT(*) FROM SALES_LEDGER GROUP BY 2",
       "Syntax error: Grouping column cannot be expression or aggregation", "37000"},
      {"SELECT COUNT(*) FROM SALES_LEDGER HAVING COUNT(*) >",
       "Syntax error: Invalid filter in HAVING clause", "37000"},
      {"SELECT COUNT(*) FROM SALES_LEDGER HAVING COUNT(*)",
       "Syntax error: Invalid HAVING condition", "37000"},
      {"SELECT COUNT(*) FROM SALES_LEDGER WHERE COUNT(*) > 1",
       "Syntax error: WHERE condition cannot be derived from aggregation", "37000"},
      {"SELECT COUNT(*) FROM SALES_LEDGER S JOIN AUDIT_HEADER H ON (S.ACCOUNT_REF = H.ACCOUNT_REF "
       "AND COUNT(*) > 1)",
       "Syntax error: WHERE condition cannot be derived from aggregation", "37000"},
      {"SELECT SUM(BALANCE) + BALANCE FROM SALES_LEDGER",
       "Syntax error: Expression cannot contain mixture of aggregate and non-aggregate values",
       "37000"},
      {"SELECT NAME, COUNT(*) FROM SALES_LEDGER", "Column not part of aggregate function or group",
       "S1000"},
      {"SELECT DEPT_NUMBER, COUNT(*) FROM SALES_LEDGER GROUP BY DEPT_NUMBER HAVING PRIORITY > 1",
       "Syntax error: HAVING condition must be derived from aggregation or grouping column",
       "37000"},
      {"SELECT SUM(NAME) FROM SALES_LEDGER", "Cannot Sum or Average a Text field", "X9999"},
      {"SELECT AVG(DATE_ACCOUNT_OPENED) FROM SALES_LEDGER",
       "Cannot Sum or Average a Date/Time field", "X9999"},
      {"SELECT SUM(SUM(BALANCE)) FROM SALES_LEDGER",
       "Syntax error: Cannot nest aggregate functions", "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE NAME + 1 = 2", "Syntax error: Invalid expression",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED + DATE_NEXT_CREDIT = 1",
       "Syntax error: Invalid date expression", "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE = 1 AND NAME",
       "Syntax error: Invalid condition", "37000"},
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H WHERE S.ACCOUNT_REF (+) = H.ACCOUNT_REF "
       "(+)",
       "Syntax error: Can define only Left or Right Outer Join", "37000"},
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H WHERE S.ACCOUNT_REF (+) <> H.ACCOUNT_REF",
       "Syntax error: Can define Outer Join only on equals condition", "37000"},
  };
  // Each failure must return SQL_ERROR, report the listed message and state, and leave the query
  // unmarked as prepared. A half-built description therefore never counts as usable.
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(Run(c.sql), SQL_ERROR) << c.sql;
    EXPECT_EQ(Message(), c.message) << c.sql;
    EXPECT_EQ(State(), c.sqlstate) << c.sql;
    EXPECT_FALSE(Q().prepared) << c.sql;
  }
}

// Prepare is called directly rather than through Run, so that a null text pointer and explicit
// lengths can be passed.
TEST_F(ParserTest, ArgumentErrors) {
  // A null text with SQL_NTS is refused as a null pointer (S1009) before any parsing takes place.
  EXPECT_EQ(Prepare(stmt_, nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(Message(), "Null pointer");
  EXPECT_EQ(State(), "S1009");
  const auto* text = reinterpret_cast<const SQLCHAR*>("SELECT NAME FROM SALES_LEDGER");
  // Zero and both negative values are refused with S1090. None of them equals SQL_NTS, so none of
  // them is taken as "null-terminated".
  for (SQLINTEGER length : {0, -1, -5}) {
    EXPECT_EQ(Prepare(stmt_, text, length), SQL_ERROR) << length;
    EXPECT_EQ(Message(), "Invalid string or buffer length") << length;
    EXPECT_EQ(State(), "S1090") << length;
  }
  // A failed preparation leaves no earlier one in force.
  ASSERT_EQ(Run("SELECT NAME FROM SALES_LEDGER"), SQL_SUCCESS);
  // This failure follows a successful preparation. The old description must not survive it:
  // prepared is false and the table list is emptied.
  EXPECT_EQ(Prepare(stmt_, nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_FALSE(Q().prepared);
  EXPECT_TRUE(Q().tables.empty());
  // A positive length takes exactly that many characters.
  const auto* longer = reinterpret_cast<const SQLCHAR*>("SELECT NAME FROM SALES_LEDGER garbage (");
  // 29 is exactly the length of "SELECT NAME FROM SALES_LEDGER". The parser never sees the
  // trailing " garbage (", so the call succeeds and leaves no error behind.
  EXPECT_EQ(Prepare(stmt_, longer, 29), SQL_SUCCESS) << Message();
  EXPECT_EQ(stmt_.error, kErrNone);
}

// ---------------------------------------------------------------------------
// Access rights

TEST_F(ParserTest, AccessRightsAreTestedForEveryTable) {
  // A case is an index into dbc_.access_rights plus a statement that reads the table guarded by
  // that byte.
  struct Case {
    size_t byte;  // the rights byte whose bit 2 is cleared
    const char* sql;
  };
  // The guarded table appears in a different FROM shape in each case. It is the last entry of a
  // comma list, the right side of an ON join, inside nested parentheses, and inside an {oj}
  // escape. Together these show the check reaches every table however the list is written.
  const Case cases[] = {
      {17, "SELECT * FROM SALES_LEDGER"},
      {17, "SELECT * FROM CURRENCY, SALES_LEDGER"},
      {17, "SELECT * FROM DEPARTMENT D, CURRENCY C, SALES_LEDGER S"},
      {31, "SELECT * FROM SALES_LEDGER S JOIN INVOICE I ON S.ACCOUNT_REF = I.ACCOUNT_REF"},
      {91, "SELECT * FROM (CURRENCY, (PURCHASE_LEDGER))"},
      {169, "SELECT * FROM {oj CURRENCY C LEFT OUTER JOIN BANK B ON C.NUMBER = B.CURRENCY}"},
  };
  for (const Case& c : cases) {
    // All bits are granted first, so the byte under test is the only one that can fail the check.
    dbc_.access_rights.fill(0xFF);
    // 0xFF & ~0x04 is 0xFB: every bit set except bit 2.
    dbc_.access_rights[c.byte] = 0xFF & ~0x04;
    EXPECT_EQ(Run(c.sql), SQL_ERROR) << c.sql;
    EXPECT_EQ(Message(), "User does not have access rights") << c.sql;
    EXPECT_EQ(State(), "42000") << c.sql;
    // With the bit set the same statement prepares.
    dbc_.access_rights[c.byte] = 0x04;
    EXPECT_EQ(Run(c.sql), SQL_SUCCESS) << c.sql << ": " << Message();
  }
  // Tables outside the list need no right.
  dbc_.access_rights.fill(0);
  EXPECT_EQ(Run("SELECT * FROM CURRENCY, DEPARTMENT, AUDIT_HEADER"), SQL_SUCCESS) << Message();
}

// ---------------------------------------------------------------------------
// FROM list

TEST_F(ParserTest, TableListShapes) {
  // A case is the text after "SELECT * FROM", the aliases expected in the order of Q().tables, and
  // each table's join kind.
  struct Case {
    const char* from;
    std::vector<std::string> aliases;
    std::vector<int16_t> joins;  // join kind per table
  };
  // A table written without an alias takes its own name as alias, and an alias keeps the case it
  // was written in. A leading "." before the name is accepted. Parentheses and {oj} escapes are
  // flattened into one list. In every case the first table is kJoinNone, and each table brought in
  // by JOIN carries that join's kind.
  const Case cases[] = {
      {"SALES_LEDGER", {"SALES_LEDGER"}, {kJoinNone}},
      {"sales_ledger s, CURRENCY", {"s", "CURRENCY"}, {kJoinNone, kJoinNone}},
      {".SALES_LEDGER S", {"S"}, {kJoinNone}},
      {"(SALES_LEDGER, CURRENCY)", {"SALES_LEDGER", "CURRENCY"}, {kJoinNone, kJoinNone}},
      {"((SALES_LEDGER S), (CURRENCY C)), DEPARTMENT",
       {"S", "C", "DEPARTMENT"},
       {kJoinNone, kJoinNone, kJoinNone}},
      {"SALES_LEDGER S JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = H.ACCOUNT_REF",
       {"S", "H"},
       {kJoinNone, kJoinInner}},
      {"SALES_LEDGER S INNER JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = H.ACCOUNT_REF",
       {"S", "H"},
       {kJoinNone, kJoinInner}},
      {"SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = H.ACCOUNT_REF",
       {"S", "H"},
       {kJoinNone, kJoinLeftOuter}},
      {"SALES_LEDGER S left outer join AUDIT_HEADER H ON S.ACCOUNT_REF = H.ACCOUNT_REF",
       {"S", "H"},
       {kJoinNone, kJoinLeftOuter}},
      {"SALES_LEDGER S RIGHT JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = H.ACCOUNT_REF",
       {"S", "H"},
       {kJoinNone, kJoinRightOuter}},
      {"SALES_LEDGER S RIGHT OUTER JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = H.ACCOUNT_REF",
       {"S", "H"},
       {kJoinNone, kJoinRightOuter}},
      // With the first ON condition in parentheses a further table joins as well.
      {"SALES_LEDGER A JOIN AUDIT_HEADER B ON (A.ACCOUNT_REF = B.ACCOUNT_REF) "
       "JOIN AUDIT_SPLIT C ON B.HEADER_NUMBER = C.HEADER_NUMBER",
       {"A", "B", "C"},
       {kJoinNone, kJoinInner, kJoinInner}},
      {"SALES_LEDGER A JOIN AUDIT_HEADER B ON (A.ACCOUNT_REF = B.ACCOUNT_REF), CURRENCY",
       {"A", "B", "CURRENCY"},
       {kJoinNone, kJoinInner, kJoinNone}},
      // Nested joins as query tools write them.
      {"(SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = H.ACCOUNT_REF) "
       "LEFT JOIN AUDIT_SPLIT P ON H.HEADER_NUMBER = P.HEADER_NUMBER",
       {"S", "H", "P"},
       {kJoinNone, kJoinLeftOuter, kJoinLeftOuter}},
      {"(SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON (S.ACCOUNT_REF = H.ACCOUNT_REF)) "
       "LEFT JOIN AUDIT_SPLIT P ON H.HEADER_NUMBER = P.HEADER_NUMBER",
       {"S", "H", "P"},
       {kJoinNone, kJoinLeftOuter, kJoinLeftOuter}},
      {"{oj SALES_LEDGER S LEFT OUTER JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = H.ACCOUNT_REF}",
       {"S", "H"},
       {kJoinNone, kJoinLeftOuter}},
      {"{oj SALES_LEDGER S LEFT OUTER JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = H.ACCOUNT_REF}, "
       "CURRENCY C",
       {"S", "H", "C"},
       {kJoinNone, kJoinLeftOuter, kJoinNone}},
      {"SALES_LEDGER S LEFT OUTER JOIN AUDIT_HEADER H ON (S.ACCOUNT_REF = H.ACCOUNT_REF) "
       "AND H.DATE > {d '2011-01-01'}",
       {"S", "H"},
       {kJoinNone, kJoinLeftOuter}},
      // A ";" ends the list.
      {"SALES_LEDGER ; ", {"SALES_LEDGER"}, {kJoinNone}},
  };
  for (const Case& c : cases) {
    // Each case is prefixed with "SELECT * FROM" so that only the FROM list varies.
    const std::string sql = std::string("SELECT * FROM ") + c.from;
    ASSERT_EQ(Run(sql), SQL_SUCCESS) << c.from << ": " << Message();
    std::vector<std::string> aliases;
    std::vector<int16_t> joins;
    // Aliases and join kinds are collected in table order, so both the order and the flattening
    // are checked.
    for (const QueryTable& t : Q().tables) {
      aliases.push_back(t.alias);
      joins.push_back(t.join_kind);
    }
    EXPECT_EQ(aliases, c.aliases) << c.from;
    EXPECT_EQ(joins, c.joins) << c.from;
  }
}

// Each joined table owns a condition set that holds its ON condition, and the sets are chained
// like the joins.
TEST_F(ParserTest, JoinedTablesGetConditionSets) {
  // The first ON is parenthesised and contains a parameter marker. It is followed by a RIGHT JOIN
  // and a WHERE, so all three kinds of condition appear together.
  ASSERT_EQ(Run("SELECT S.NAME FROM SALES_LEDGER S LEFT JOIN AUDIT_HEADER H "
                "ON (S.ACCOUNT_REF = H.ACCOUNT_REF AND H.DATE > ?) "
                "RIGHT JOIN AUDIT_SPLIT P ON H.HEADER_NUMBER = P.HEADER_NUMBER "
                "WHERE S.BALANCE > 0"),
            SQL_SUCCESS)
      << Message();
  const QueryDescription& q = Q();
  ASSERT_EQ(q.tables.size(), 3u);
  // The first table has no ON condition, marked by -1.
  EXPECT_EQ(q.tables[0].condition_set, -1);
  // Table 1 joins to table 0 and owns set 1; table 2 joins to table 1 and owns set 2. A set's
  // number matches the position of its table here.
  EXPECT_EQ(q.tables[1].joined_to, 0);
  EXPECT_EQ(q.tables[1].condition_set, 1);
  EXPECT_EQ(q.tables[2].joined_to, 1);
  EXPECT_EQ(q.tables[2].condition_set, 2);
  // Set 0 is the root and holds a constant TRUE condition, while the WHERE condition is kept apart
  // in q.where. Set 1's parent is 0 and set 2's parent is 1, mirroring the chain of joins.
  ASSERT_EQ(q.condition_sets.size(), 3u);
  EXPECT_EQ(q.condition_sets[0].condition.kind, VAL_TRUE);
  EXPECT_EQ(q.condition_sets[1].parent, 0);
  EXPECT_EQ(q.condition_sets[2].parent, 1);
  // Show prints bare column names without qualifiers, and it prints the parameter marker as ?0
  // after its index.
  EXPECT_EQ(Show(q.condition_sets[1].condition), "((ACCOUNT_REF = ACCOUNT_REF) AND (DATE > ?0))");
  EXPECT_EQ(Show(q.condition_sets[2].condition), "(HEADER_NUMBER = HEADER_NUMBER)");
  // The expressions of each ON condition belong to its set; the WHERE ones to set 0.
  std::vector<int16_t> sets;
  // Expressions are numbered in creation order. Set 1 gets three (the '=', the '>' and the AND
  // joining them), set 2 gets its single '=', and the WHERE comparison comes last in set 0.
  for (const Expression& e : q.expressions) sets.push_back(e.condition_set);
  EXPECT_EQ(sets, (std::vector<int16_t>{1, 1, 1, 2, 0}));
  EXPECT_EQ(Show(q.where), "(BALANCE > '0')");
  // The ON text is parsed over its own tokens and the buffer is left as it was.
  EXPECT_EQ(q.TokenAt(q.tables[1].on_end).text, "RIGHT");
}

// ---------------------------------------------------------------------------
// Columns

TEST_F(ParserTest, SelectStarAndQualifiedStar) {
  // An unqualified * expands to every column of each table, in catalog order, the first table
  // before the second. Every expanded column counts as visible.
  ASSERT_EQ(Run("SELECT * FROM SALES_LEDGER, CURRENCY"), SQL_SUCCESS) << Message();
  const auto sales = catalog::TableColumns(*Q().tables[0].table);
  const auto currency = catalog::TableColumns(*Q().tables[1].table);
  ASSERT_EQ(Q().result_columns.size(), sales.size() + currency.size());
  EXPECT_EQ(Q().visible_columns, static_cast<int16_t>(sales.size() + currency.size()));
  for (size_t i = 0; i < sales.size(); ++i) EXPECT_EQ(Q().result_columns[i].name, sales[i]->name);
  for (size_t i = 0; i < currency.size(); ++i) {
    EXPECT_EQ(Q().result_columns[sales.size() + i].name, currency[i]->name);
  }

  // "C.*" expands only CURRENCY's columns. The lowercase "s." still resolves to alias S, so the
  // last field added (NAME) belongs to table 0.
  ASSERT_EQ(Run("SELECT C.*, s.NAME FROM SALES_LEDGER S, CURRENCY C"), SQL_SUCCESS) << Message();
  ASSERT_EQ(Q().result_columns.size(), currency.size() + 1);
  // NUMBER is the first CURRENCY column, so the select list begins with C's expansion exactly as
  // written.
  EXPECT_EQ(Q().result_columns[0].name, "NUMBER");
  EXPECT_EQ(Q().fields.back().table, 0);

  // The table-id filter: PURCHASE_LEDGER shows its own ACCOUNT_REF and no DISCOUNT_TYPE.
  ASSERT_EQ(Run("SELECT * FROM PURCHASE_LEDGER"), SQL_SUCCESS) << Message();
  // Expansion keeps only the columns whose tableId matches this table. This yields exactly one
  // ACCOUNT_REF, carrying PURCHASE_LEDGER's id, and no DISCOUNT_TYPE at all.
  int account_refs = 0;
  for (const QueryField& f : Q().fields) {
    EXPECT_NE(f.column->name, "DISCOUNT_TYPE");
    if (f.column->name == "ACCOUNT_REF") {
      ++account_refs;
      EXPECT_EQ(f.column->tableId, 12);
    }
  }
  EXPECT_EQ(account_refs, 1);
}

// Names come from AS where given and from the column where one is referenced. #S_C_H# keeps its
// own text as its name. Every other item takes the next ExprNNNN name: BALANCE * 2 gets 1000, 5
// gets 1001 and ? gets 1002. Named columns do not advance the counter.
TEST_F(ParserTest, ResultColumnNamesAndConstants) {
  ASSERT_EQ(
      Run("SELECT NAME AS CUSTOMER, BALANCE * 2, 5, #S_C_H#, ACCOUNT_REF, ? FROM SALES_LEDGER"),
      SQL_SUCCESS)
      << Message();
  const auto& columns = Q().result_columns;
  ASSERT_EQ(columns.size(), 6u);
  EXPECT_EQ(columns[0].name, "CUSTOMER");
  EXPECT_EQ(columns[1].name, "Expr1000");
  EXPECT_EQ(columns[2].name, "Expr1001");
  // A bare number becomes an 8-byte SQL_DOUBLE.
  EXPECT_EQ(columns[2].sql_type, SQL_DOUBLE);
  EXPECT_EQ(columns[2].length, 8);
  EXPECT_EQ(columns[3].name, "#S_C_H#");
  // #S_C_H# becomes a VARCHAR whose length, 7, is the length of its own text, and its row value
  // carries that text.
  EXPECT_EQ(columns[3].sql_type, SQL_VARCHAR);
  EXPECT_EQ(columns[3].length, 7);
  EXPECT_EQ(Q().row_values[3].text, "#S_C_H#");
  EXPECT_EQ(columns[4].name, "ACCOUNT_REF");
  EXPECT_EQ(columns[5].name, "Expr1002");
  // A parameter marker in the select list becomes a VAL_PARAM row value.
  EXPECT_EQ(Q().row_values[5].kind, VAL_PARAM);
  // Without grouping each result column is the row value of the same position.
  ASSERT_EQ(Q().row_values.size(), columns.size());
  // Without grouping, result column i is a VAL_COLAGG that points at row value i and copies its
  // type and length.
  for (size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(columns[i].kind, VAL_COLAGG) << i;
    EXPECT_EQ(columns[i].index, static_cast<int32_t>(i)) << i;
    EXPECT_EQ(columns[i].sql_type, Q().row_values[i].sql_type) << i;
    EXPECT_EQ(columns[i].length, Q().row_values[i].length) << i;
  }
  // An AS name is cut at 64 characters.
  const std::string long_name(80, 'N');
  // An 80-character AS name is kept as its first 64 characters only.
  ASSERT_EQ(Run("SELECT NAME AS " + long_name + " FROM SALES_LEDGER"), SQL_SUCCESS);
  EXPECT_EQ(Q().result_columns[0].name, long_name.substr(0, 64));
}

TEST_F(ParserTest, SeparatorCharacter) {
  // With '$' as the separator character, '$' in a written name matches '_' in a catalog name, for
  // both tables and columns.
  dbc_.separator_char = '$';
  ASSERT_EQ(
      Run("SELECT ACCOUNT$REF, S.DATE$ACCOUNT$OPENED FROM SALES$LEDGER S WHERE ACCOUNT_REF = 'A'"),
      SQL_SUCCESS)
      << Message();
  // Result column names keep the spelling that was written, '$' included.
  EXPECT_EQ(Q().result_columns[0].name, "ACCOUNT$REF");
  EXPECT_EQ(Q().result_columns[1].name, "DATE$ACCOUNT$OPENED");
  // Only two fields are created. "WHERE ACCOUNT_REF" resolves to the same field as ACCOUNT$REF, so
  // the two spellings are one column.
  EXPECT_EQ(Q().fields.size(), 2u);  // the WHERE column is the same field
  // SameName ignores case and treats '$' as '_'. A shorter name does not match, and '-' is not the
  // separator.
  EXPECT_TRUE(SameName(stmt_, "account$ref", "ACCOUNT_REF"));
  EXPECT_FALSE(SameName(stmt_, "ACCOUNT$RE", "ACCOUNT_REF"));
  EXPECT_FALSE(SameName(stmt_, "ACCOUNT-REF", "ACCOUNT_REF"));
}

TEST_F(ParserTest, FieldAttributes) {
  // Company decimals 3 (prices) and 4 (quantities) in the setup record.
  dbc_.setup_record.assign(2000, 0);
  dbc_.setup_record[catalog::kSetupPriceDecimalsOffset] = 3;
  dbc_.setup_record[catalog::kSetupQuantityDecimalsOffset] = 4;
  ASSERT_EQ(Run("SELECT UNIT_PRICE, QUANTITY, TEXT, DESCRIPTION FROM INVOICE_ITEM"), SQL_SUCCESS)
      << Message();
  const auto& f = Q().fields;
  // UNIT_PRICE takes its scale from the price byte (3), and QUANTITY takes its scale from the
  // quantity byte (4).
  EXPECT_EQ(f[0].value.scale, 3);
  EXPECT_EQ(f[1].value.scale, 4);
  // TEXT comes out as a 15-byte LONGVARCHAR, while DESCRIPTION stays a 60-byte text.
  EXPECT_EQ(f[2].value.sql_type, SQL_LONGVARCHAR);
  EXPECT_EQ(f[2].value.length, 15);
  EXPECT_EQ(f[3].value.length, 60);
  // Without a setup record both scales are 2.
  dbc_.setup_record.clear();
  ASSERT_EQ(Run("SELECT UNIT_PRICE, QUANTITY FROM INVOICE_ITEM"), SQL_SUCCESS);
  EXPECT_EQ(Q().fields[0].value.scale, 2);
  EXPECT_EQ(Q().fields[1].value.scale, 2);

  // A case is a SALES_LEDGER column with its expected SQL type, its length in bytes and its
  // nullable flag.
  struct Case {
    const char* column;
    int16_t type;
    int32_t length;
    int16_t nullable;
  };
  // Dates take 2 bytes and timestamps 8. RECORD_DELETED is stored in one byte but reported as a
  // 2-byte SMALLINT. The two TINYINT columns are the only ones here that are not nullable.
  const Case cases[] = {
      {"NAME", SQL_VARCHAR, 60, 1},
      {"ACCOUNT_REF", SQL_VARCHAR, 8, 1},
      {"BALANCE", SQL_DOUBLE, 8, 1},
      {"DATE_ACCOUNT_OPENED", SQL_DATE, 2, 1},
      {"RECORD_CREATE_DATE", SQL_TIMESTAMP, 8, 1},
      {"RECORD_DELETED", SQL_SMALLINT, 2, 1},  // one stored byte, widened
      {"DEFAULT_FUND_ID", SQL_INTEGER, 4, 1},
      {"ACCOUNT_ON_HOLD", SQL_TINYINT, 1, 0},
      {"CURRENCY", SQL_TINYINT, 1, 0},
  };
  for (const Case& c : cases) {
    // Each column is selected on its own, so field 0 is always that column.
    ASSERT_EQ(Run(std::string("SELECT ") + c.column + " FROM SALES_LEDGER"), SQL_SUCCESS)
        << c.column;
    const QueryValue& v = Q().fields.at(0).value;
    EXPECT_EQ(v.kind, VAL_FIELD) << c.column;
    EXPECT_EQ(v.sql_type, c.type) << c.column;
    EXPECT_EQ(v.length, c.length) << c.column;
    EXPECT_EQ(v.nullable, c.nullable) << c.column;
    // The result column repeats the field's nullable flag.
    EXPECT_EQ(Q().result_columns.at(0).nullable, c.nullable) << c.column;
  }
}

TEST_F(ParserTest, ColumnReferences) {
  // One field per column, however it is written.
  ASSERT_EQ(Run("SELECT NAME, s.name, S.NAME FROM SALES_LEDGER S WHERE Name = 'A' ORDER BY NAME"),
            SQL_SUCCESS)
      << Message();
  // Five references with different case and qualifiers, spread over the select list, WHERE and
  // ORDER BY, all resolve to a single field.
  EXPECT_EQ(Q().fields.size(), 1u);

  // A name in two tables is ambiguous unqualified, whatever was written before it.
  EXPECT_EQ(Run("SELECT S.NAME FROM SALES_LEDGER S, CURRENCY C WHERE NAME = 'A'"), SQL_ERROR);
  EXPECT_EQ(Message(), "Column ambiguous");
  // Once both references are qualified the statement prepares, with one field per table in the
  // order written.
  ASSERT_EQ(Run("SELECT S.NAME, C.NAME FROM SALES_LEDGER S, CURRENCY C WHERE C.NAME = 'A'"),
            SQL_SUCCESS)
      << Message();
  ASSERT_EQ(Q().fields.size(), 2u);
  EXPECT_EQ(Q().fields[0].table, 0);
  EXPECT_EQ(Q().fields[1].table, 1);

  // FindField and AddField directly: the cursor moves past the reference only on success.
  ASSERT_EQ(Run("SELECT S.BALANCE, NOSUCH FROM SALES_LEDGER S WHERE BALANCE > 0"), SQL_ERROR);
  size_t cursor = 0;
  stmt_.ClearError();
  // On "S.BALANCE", FindField returns field 0 and moves the cursor three tokens, past qualifier,
  // dot and name.
  EXPECT_EQ(FindField(stmt_, cursor), 0);
  EXPECT_EQ(cursor, 3u);
  cursor = 4;
  // On NOSUCH it returns -1, leaves the cursor where it was and sets kErrColumnNotFound.
  EXPECT_EQ(FindField(stmt_, cursor), -1);
  EXPECT_EQ(cursor, 4u);
  EXPECT_EQ(stmt_.error, kErrColumnNotFound);
}

// ORDER BY items become hidden result columns placed after the visible ones. Here that is one
// visible column plus three sort columns.
TEST_F(ParserTest, OrderByAndGroupByAreHiddenColumns) {
  ASSERT_EQ(Run("SELECT NAME FROM SALES_LEDGER ORDER BY BALANCE DESC, NAME ASC, 2"), SQL_SUCCESS)
      << Message();
  const QueryDescription& q = Q();
  EXPECT_EQ(q.visible_columns, 1);
  ASSERT_EQ(q.result_columns.size(), 4u);
  ASSERT_EQ(q.sort_keys.size(), 3u);
  // NAME already sits in column 0, yet ORDER BY NAME gets its own hidden column 2 rather than
  // reusing it.
  EXPECT_EQ(q.sort_keys[0].column, 1);
  EXPECT_TRUE(q.sort_keys[0].descending);
  EXPECT_EQ(q.sort_keys[1].column, 2);
  EXPECT_FALSE(q.sort_keys[1].descending);
  // ORDER BY 2 sorts by the constant 2, not by the second column.
  EXPECT_EQ(q.sort_keys[2].column, 3);
  // The ORDER BY item is treated as the constant '2', not as a column position.
  EXPECT_EQ(Show(q.result_columns[3]), "{'2'}");
  EXPECT_FALSE(q.grouped);

  // Grouping by two keys with an ORDER BY gives two visible columns and three hidden ones. The
  // last hidden column is the PRIORITY group key.
  ASSERT_EQ(Run("SELECT DEPT_NUMBER, COUNT(*) FROM SALES_LEDGER GROUP BY DEPT_NUMBER, PRIORITY "
                "ORDER BY DEPT_NUMBER"),
            SQL_SUCCESS)
      << Message();
  EXPECT_TRUE(Q().grouped);
  EXPECT_EQ(Q().visible_columns, 2);
  ASSERT_EQ(Q().group_keys.size(), 2u);
  // Select DEPT_NUMBER, ORDER BY DEPT_NUMBER, then the two group keys.
  EXPECT_EQ(Q().group_keys[0], 2);
  EXPECT_EQ(Q().group_keys[1], 3);
  EXPECT_EQ(Show(Q().result_columns[4]), "{PRIORITY}");
  // Every field here is a grouping key, and COUNT(*) adds no field, so each field carries the
  // grouping flag.
  for (const QueryField& f : Q().fields) EXPECT_TRUE(f.grouping) << f.column->name;
  EXPECT_EQ(Q().result_columns.size(), 5u);
}

// ---------------------------------------------------------------------------
// Aggregation rules

TEST_F(ParserTest, AggregationRules) {
  // A case is a statement and its expected message. A null message means the statement must
  // prepare and be marked grouped.
  struct Case {
    const char* sql;
    const char* message;  // null: prepares
  };
  constexpr const char* kNotInGroup = "Column not part of aggregate function or group";
  constexpr const char* kMixed =
      "Syntax error: Expression cannot contain mixture of aggregate and non-aggregate values";
  // Aggregates without GROUP BY, constants beside them, and HAVING with IN or BETWEEN all prepare.
  // A non-grouped column in the select list, in ORDER BY or in HAVING without aggregates gives
  // kNotInGroup. An aggregate combined with a non-grouped column gives kMixed. A HAVING over two
  // columns, one of them not grouped, gives the HAVING-derived message instead of kNotInGroup.
  const Case cases[] = {
      {"SELECT NAME, COUNT(*) FROM SALES_LEDGER GROUP BY NAME", nullptr},
      {"SELECT DEPT_NUMBER + 1, COUNT(*) + 1 FROM SALES_LEDGER GROUP BY DEPT_NUMBER", nullptr},
      {"SELECT SUM(BALANCE) + DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER", nullptr},
      {"SELECT 5, #S_C_H#, COUNT(*) FROM SALES_LEDGER", nullptr},
      {"SELECT DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER ORDER BY DEPT_NUMBER", nullptr},
      {"SELECT DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER ORDER BY COUNT(*) DESC", nullptr},
      {"SELECT DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER HAVING DEPT_NUMBER > 1", nullptr},
      {"SELECT DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER HAVING DEPT_NUMBER IN (1, 2)",
       nullptr},
      {"SELECT COUNT(*) FROM SALES_LEDGER HAVING COUNT(*) BETWEEN 1 AND 5", nullptr},
      {"SELECT NAME FROM SALES_LEDGER GROUP BY DEPT_NUMBER", kNotInGroup},
      // Every operand of a computed column must be grouped, not just one.
      {"SELECT DEPT_NUMBER + PRIORITY FROM SALES_LEDGER GROUP BY DEPT_NUMBER", kNotInGroup},
      {"SELECT DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER ORDER BY NAME", kNotInGroup},
      {"SELECT NAME FROM SALES_LEDGER HAVING NAME = 'A'", kNotInGroup},
      {"SELECT SUM(BALANCE) + PRIORITY FROM SALES_LEDGER GROUP BY DEPT_NUMBER", kMixed},
      {"SELECT COUNT(*) FROM SALES_LEDGER GROUP BY DEPT_NUMBER HAVING SUM(BALANCE) > PRIORITY",
       kMixed},
      {"SELECT COUNT(*) FROM SALES_LEDGER GROUP BY DEPT_NUMBER HAVING PRIORITY + DEPT_NUMBER > 1",
       "Syntax error: HAVING condition must be derived from aggregation or grouping column"},
      {"SELECT COUNT(*) FROM SALES_LEDGER WHERE BALANCE > 0 AND SUM(BALANCE) > 1",
       "Syntax error: WHERE condition cannot be derived from aggregation"},
  };
  for (const Case& c : cases) {
    const SQLRETURN rc = Run(c.sql);
    if (c.message == nullptr) {
      EXPECT_EQ(rc, SQL_SUCCESS) << c.sql << ": " << Message();
      // Every prepared case is grouped, including those that only use aggregates and the one whose
      // only grouping clause is HAVING.
      EXPECT_TRUE(Q().grouped) << c.sql;
    } else {
      EXPECT_EQ(rc, SQL_ERROR) << c.sql;
      EXPECT_EQ(Message(), c.message) << c.sql;
    }
  }
}

// ---------------------------------------------------------------------------
// Flags and sizes

TEST_F(ParserTest, KeysetAndBuildResultSetFlags) {
  // A case is the cursor type set before preparing, the statement, and the expected keyset and
  // build_result_set flags.
  struct Case {
    uint32_t cursor_type;
    const char* sql;
    bool keyset;
    bool build;
  };
  // A plain select gets a keyset under keyset-driven and dynamic cursors, and a built result set
  // under forward-only and static ones. ORDER BY sets both flags. Aggregates or GROUP BY turn the
  // keyset off and build the result set.
  const Case cases[] = {
      {SQL_CURSOR_FORWARD_ONLY, "SELECT NAME FROM SALES_LEDGER", false, true},
      {SQL_CURSOR_STATIC, "SELECT NAME FROM SALES_LEDGER", false, true},
      {SQL_CURSOR_KEYSET_DRIVEN, "SELECT NAME FROM SALES_LEDGER", true, false},
      {SQL_CURSOR_DYNAMIC, "SELECT NAME FROM SALES_LEDGER", true, false},
      {SQL_CURSOR_KEYSET_DRIVEN, "SELECT NAME FROM SALES_LEDGER ORDER BY NAME", true, true},
      {SQL_CURSOR_KEYSET_DRIVEN, "SELECT COUNT(*) FROM SALES_LEDGER", false, true},
      {SQL_CURSOR_KEYSET_DRIVEN, "SELECT DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER", false,
       true},
  };
  for (const Case& c : cases) {
    // The cursor type is set before Run so that preparation reads it.
    stmt_.cursor_type = c.cursor_type;
    ASSERT_EQ(Run(c.sql), SQL_SUCCESS) << c.sql;
    EXPECT_EQ(Q().keyset, c.keyset) << c.sql << " cursor " << c.cursor_type;
    EXPECT_EQ(Q().build_result_set, c.build) << c.sql << " cursor " << c.cursor_type;
  }
}

TEST_F(ParserTest, RecordSizesAndPlaces) {
  ASSERT_EQ(Run("SELECT NAME, BALANCE, DATE_ACCOUNT_OPENED, RECORD_CREATE_DATE, CURRENCY, "
                "DEFAULT_FUND_ID, DEPT_NUMBER FROM SALES_LEDGER"),
            SQL_SUCCESS)
      << Message();
  // Each entry: a 4-byte indicator, then text length + 1, DOUBLE 8, DATE 2,
  // TIMESTAMP 8, TINYINT 1, INTEGER 4, SMALLINT 2.
  const std::vector<int32_t> places{4, 69, 81, 87, 99, 104, 112};
  for (size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(Q().row_values[i].place, places[i]) << i;
    EXPECT_EQ(Q().result_columns[i].place, places[i]) << i;
  }
  // Without grouping the row record, the result record and the transfer size are the same 114
  // bytes.
  EXPECT_EQ(Q().row_value_record_size, 114u);
  EXPECT_EQ(Q().result_record_size, 114u);
  EXPECT_EQ(Q().transfer_size, 114u);

  ASSERT_EQ(
      Run("SELECT DEPT_NUMBER, COUNT(*), AVG(BALANCE) FROM SALES_LEDGER GROUP BY DEPT_NUMBER"),
      SQL_SUCCESS)
      << Message();
  // Row values: DEPT_NUMBER, the AVG input, the group key. Result columns:
  // DEPT_NUMBER, COUNT, AVG, the hidden group column.
  EXPECT_EQ(Q().row_value_record_size, 3u * 4 + 2 + 8 + 2);
  EXPECT_EQ(Q().result_record_size, 4u * 4 + 2 + 4 + 8 + 2);
  EXPECT_EQ(Q().transfer_size, Q().result_record_size);
  // AVG is placed after the indicator, DEPT_NUMBER's 2 bytes, an indicator, COUNT's 4 bytes and
  // its own indicator: 4 + 2 + 4 + 4 + 4 = 18.
  EXPECT_EQ(Q().result_columns[2].place, 4 + 2 + 4 + 4 + 4);
}

// ---------------------------------------------------------------------------
// Preparation as a whole

TEST_F(ParserTest, PreparingAgainStartsAfresh) {
  ASSERT_EQ(Run("SELECT NAME, BALANCE + 1 FROM SALES_LEDGER WHERE NAME = ? ORDER BY NAME"),
            SQL_SUCCESS);
  EXPECT_TRUE(Q().prepared);
  // Execution state is faked here so the test can see that preparing again resets both counters to
  // zero.
  stmt_.rows_selected = 7;
  stmt_.result_position = 3;
  ASSERT_EQ(Run("SELECT 5 FROM CURRENCY"), SQL_SUCCESS);
  EXPECT_EQ(Q().tables.size(), 1u);
  EXPECT_TRUE(Q().fields.empty());
  EXPECT_TRUE(Q().expressions.empty());
  EXPECT_TRUE(Q().sort_keys.empty());
  EXPECT_EQ(Q().parameter_count, 0);
  // A new preparation restarts the expression counter, so the first unnamed column is Expr1000
  // again.
  EXPECT_EQ(Q().result_columns[0].name, "Expr1000");
  EXPECT_EQ(stmt_.rows_selected, 0u);
  EXPECT_EQ(stmt_.result_position, 0u);
  // A failed preparation leaves the statement unprepared.
  ASSERT_EQ(Run("SELECT NOSUCH FROM CURRENCY"), SQL_ERROR);
  EXPECT_FALSE(Q().prepared);
  // ...and a successful one clears the error.
  ASSERT_EQ(Run("SELECT NAME FROM CURRENCY"), SQL_SUCCESS);
  // The failed preparation's error does not survive a later successful one.
  EXPECT_EQ(stmt_.error, kErrNone);
}

class PhasesTest : public ParserTest {
 protected:
  // The hooks are reset to an empty set after each test, so the hooks installed here do not run in
  // other tests.
  void TearDown() override { SetPreparePhases({}); }
};

// Each hook records the query state it sees, which shows where it runs in the sequence.
TEST_F(PhasesTest, HooksRunInTheirPlaces) {
  std::vector<std::string> calls;
  PreparePhases phases;
  phases.resolve_outer_joins = [&](CStatement& s) {
    // Runs after WHERE, before ORDER BY.
    calls.push_back("outer joins: where " + std::to_string(s.query.where.kind) + " sort keys " +
                    std::to_string(s.query.sort_keys.size()));
    return true;
  };
  phases.plan_query = [&](CStatement& s) {
    // Runs after GROUP BY, before HAVING.
    calls.push_back("plan: groups " + std::to_string(s.query.group_keys.size()) + " having " +
                    std::to_string(s.query.having.kind));
    return true;
  };
  phases.distribute_conditions = [&](CStatement& s) {
    calls.push_back("distribute: having " + std::to_string(s.query.having.kind));
    return true;
  };
  SetPreparePhases(phases);

  ASSERT_EQ(Run("SELECT DEPT_NUMBER FROM SALES_LEDGER WHERE BALANCE > 0 GROUP BY DEPT_NUMBER "
                "HAVING COUNT(*) > 1 ORDER BY DEPT_NUMBER"),
            SQL_SUCCESS)
      << Message();
  // The numbers are the kind values of where and having at the time of each call. WHERE is already
  // parsed before ORDER BY is, and HAVING only changes between the plan and distribute hooks.
  EXPECT_EQ(calls, (std::vector<std::string>{"outer joins: where 4 sort keys 0",
                                             "plan: groups 1 having 0", "distribute: having 4"}));

  // Without WHERE there is nothing to resolve; without index use no plan.
  calls.clear();
  // This statement has no WHERE, and index use is off, so only distribute_conditions runs.
  dbc_.use_index = false;
  ASSERT_EQ(Run("SELECT NAME FROM SALES_LEDGER"), SQL_SUCCESS);
  EXPECT_EQ(calls, (std::vector<std::string>{"distribute: having 0"}));
}

TEST_F(PhasesTest, FailingAndThrowingHooks) {
  PreparePhases phases;
  // A hook that sets an error and returns false fails the preparation with that error's message.
  phases.resolve_outer_joins = [](CStatement& s) {
    s.SetError(kErrCircularOuterJoin);
    return false;
  };
  SetPreparePhases(phases);
  EXPECT_EQ(Run("SELECT NAME FROM SALES_LEDGER WHERE BALANCE > 0"), SQL_ERROR);
  EXPECT_EQ(Message(), "Syntax error: Circular Outer Joins");

  // Assigning {} drops the failing outer-join hook, so only the throwing hook below is installed.
  phases = {};
  // An ordinary exception from a hook becomes "Internal Exception" with S1001, and the statement
  // stays unprepared.
  phases.distribute_conditions = [](CStatement&) -> bool { throw std::runtime_error("boom"); };
  SetPreparePhases(phases);
  EXPECT_EQ(Run("SELECT NAME FROM SALES_LEDGER"), SQL_ERROR);
  EXPECT_EQ(Message(), "Internal Exception");
  EXPECT_EQ(State(), "S1001");
  EXPECT_FALSE(Q().prepared);

  // std::bad_alloc is reported as "Out of memory", with the same state.
  phases.distribute_conditions = [](CStatement&) -> bool { throw std::bad_alloc(); };
  SetPreparePhases(phases);
  EXPECT_EQ(Run("SELECT NAME FROM SALES_LEDGER"), SQL_ERROR);
  EXPECT_EQ(Message(), "Out of memory");
  EXPECT_EQ(State(), "S1001");
}

TEST_F(ParserTest, TraceOfPreparation) {
  vl40::test::TempMachineRoot root;
  const std::string trace_file = root.path() + "/trace.txt";
  {
    // The INI file is written under the temporary machine root's Windows folder. It sends the
    // trace to trace_file and enables the Prepare and Field sections.
    std::ofstream ini(platform::WindowsFolder() + "/VFXODBC.INI");
    ini << "[Debug]\nOutputTo=" << trace_file << "\nPrepare=1\nField=1\n";
  }
  // Settings are read again so this INI takes effect. The return codes are asserted only after the
  // second reset, so a failing assertion cannot leave tracing switched on for later tests.
  Trace().ResetForTesting();
  Trace().ReadSettings();
  const SQLRETURN ok = Run("SELECT S.NAME, BALANCE + 1 FROM SALES_LEDGER S WHERE S.BALANCE > 0");
  const SQLRETURN ambiguous = Run("SELECT NAME FROM SALES_LEDGER, CURRENCY");
  Trace().ResetForTesting();
  ASSERT_EQ(ok, SQL_SUCCESS);
  ASSERT_EQ(ambiguous, SQL_ERROR);

  const std::string text = vl40::test::FileContents(trace_file);
  // The pieces follow one successful preparation from table, through field and expression, to each
  // "done" stage and its pass line, and then the ambiguous FindField of the failing one. Lines end
  // in CRLF.
  const std::vector<std::string> in_order{
      "\r\n{SQLPrepare: lpStmt=",
      "SELECT S.NAME, BALANCE + 1 FROM SALES_LEDGER S WHERE S.BALANCE > 0",
      "\r\nAdding table 0000 SALES_LEDGER as S to our lpStmt ",
      "\r\ndone tables, ",
      "\r\n{FindField S.NAME",
      "\r\n{AddField S.NAME to our lpStmt 0000}",
      " found  at 0000",
      "\r\n{AddExpr 0000",
      " + ",
      "\r\ndone columns, ",
      " > ",
      "\r\ndone conditions, ",
      "\r\ndone orders ",
      "\r\ndone groups ",
      "\r\ndone having, ",
      "\r\npass SQLPrepare}\r\n",
      "\r\n{FindField NAME ambiguous ",
  };
  // Each piece is searched for from the end of the previous one, so both presence and order are
  // checked.
  size_t at = 0;
  for (const std::string& piece : in_order) {
    const size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << piece << "\n" << text;
    at = found + piece.size();
  }
  // The failed preparation does not pass.
  EXPECT_EQ(text.find("pass SQLPrepare", at), std::string::npos);
}

// ---------------------------------------------------------------------------
// Robustness: any text gives success or an error.

TEST_F(ParserTest, CountsBeyondSixteenBitsAreRefused) {
  // Column numbers and parameter numbers are 16-bit for the application.
  std::string stars = "SELECT *";
  // 301 stars expand the table's column list 301 times, and this is refused as an invalid column
  // specification.
  for (int i = 0; i < 300; ++i) stars += ", *";
  EXPECT_EQ(Run(stars + " FROM SALES_LEDGER"), SQL_ERROR);
  EXPECT_EQ(Message(), "Syntax error: Invalid column specification");

  std::string markers = "SELECT NAME FROM SALES_LEDGER WHERE DEPT_NUMBER IN (?";
  // The list holds 65535 markers in all, which is accepted with parameter_count 65535. One more
  // marker makes the WHERE filter invalid.
  for (int i = 1; i < 65535; ++i) markers += ",?";
  EXPECT_EQ(Run(markers + ")"), SQL_SUCCESS) << Message();
  EXPECT_EQ(Q().parameter_count, 65535);
  EXPECT_EQ(Run(markers + ",?)"), SQL_ERROR);
  EXPECT_EQ(Message(), "Syntax error: Invalid filter in WHERE clause");
}

TEST_F(ParserTest, ArbitraryTokenSequencesNeverCrash) {
  // The vocabulary mixes keywords, escape braces, operators (including the *= and =* forms),
  // literals, real table and column names, TOP, and lone quote characters that leave strings
  // unclosed.
  const std::vector<std::string> vocabulary{"SELECT",
                                            "FROM",
                                            "WHERE",
                                            "GROUP",
                                            "BY",
                                            "HAVING",
                                            "ORDER",
                                            "AS",
                                            "ASC",
                                            "DESC",
                                            "ON",
                                            "JOIN",
                                            "LEFT",
                                            "RIGHT",
                                            "INNER",
                                            "OUTER",
                                            "{",
                                            "}",
                                            "oj",
                                            "d",
                                            "ts",
                                            "(",
                                            ")",
                                            ",",
                                            ".",
                                            "*",
                                            "+",
                                            "-",
                                            "/",
                                            "&",
                                            "|",
                                            "^",
                                            "=",
                                            "<>",
                                            "!=",
                                            "<",
                                            ">",
                                            "<=",
                                            ">=",
                                            "*=",
                                            "=*",
                                            "AND",
                                            "OR",
                                            "NOT",
                                            "IS",
                                            "NULL",
                                            "LIKE",
                                            "IN",
                                            "BETWEEN",
                                            "COUNT",
                                            "SUM",
                                            "AVG",
                                            "MIN",
                                            "MAX",
                                            "?",
                                            "''",
                                            "'x'",
                                            "'2011-01-31'",
                                            "1",
                                            "2.5",
                                            "#S_C_H#",
                                            ";",
                                            "SALES_LEDGER",
                                            "CURRENCY",
                                            "AUDIT_HEADER",
                                            "S",
                                            "C",
                                            "H",
                                            "NAME",
                                            "BALANCE",
                                            "ACCOUNT_REF",
                                            "DATE_ACCOUNT_OPENED",
                                            "DEPT_NUMBER",
                                            "NUMBER",
                                            "TOP",
                                            "\"",
                                            "'"};
  // The fixed seed makes the 4000 statements the same on every run, so a failure reproduces.
  std::mt19937 random(20240611);
  const std::vector<std::string> prefixes{
      "", "SELECT ", "SELECT NAME FROM SALES_LEDGER S WHERE ",
      "SELECT * FROM SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON ",
      "SELECT DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER HAVING "};
  int prepared = 0;
  // The statements cycle through five prefixes, some mid-clause. Each adds 1 to 24 tokens, and a
  // quarter of the time no space follows a token, so tokens run into each other.
  for (int i = 0; i < 4000; ++i) {
    std::string sql = prefixes[static_cast<size_t>(i) % prefixes.size()];
    const int length = 1 + static_cast<int>(random() % 24);
    for (int t = 0; t < length; ++t) {
      sql += vocabulary[random() % vocabulary.size()];
      sql += (random() % 4 == 0) ? "" : " ";
    }
    const SQLRETURN rc = Run(sql);
    // Any text must give SQL_SUCCESS or SQL_ERROR. A success must carry no error and pass the
    // fixture's CreatedBottomUp check. A failure must carry a real error, never
    // kErrInternalException.
    ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_ERROR) << sql;
    if (rc == SQL_SUCCESS) {
      ++prepared;
      ASSERT_EQ(stmt_.error, kErrNone) << sql;
      ASSERT_TRUE(CreatedBottomUp()) << sql;
    } else {
      ASSERT_NE(stmt_.error, kErrNone) << sql;
      ASSERT_NE(stmt_.error, kErrInternalException) << sql;
    }
  }
  // The vocabulary is rich enough that some statements prepare.
  EXPECT_GT(prepared, 0);
}

// Statements built from the grammar with random expressions, some of them damaged:
// each prepares or fails with an error, and what prepares is built bottom-up.
class GrammarTest : public ParserTest {
 protected:
  // Picks one operand uniformly from kOperands.
  std::string Operand() { return kOperands[random_() % kOperands.size()]; }
  // Builds a random expression. Kinds 0 to 2, or any depth beyond 4, give an operand, with " (+)"
  // appended one time in 15. Kind 3 adds parentheses, 4 an aggregate (over * one time in 4), 5 an
  // IN list, 6 BETWEEN, 7 IS NULL, and 8 and 9 a binary operator. The depth cap bounds the
  // recursion.
  std::string Expression(int depth) {
    const unsigned kind = random_() % 10;
    if (depth > 4 || kind < 3) return Operand() + (random_() % 15 == 0 ? " (+)" : "");
    switch (kind) {
      case 3:
        return "(" + Expression(depth + 1) + ")";
      case 4: {
        static const char* const kNames[] = {"COUNT", "SUM", "AVG", "MIN", "MAX"};
        return std::string(kNames[random_() % 5]) +
               (random_() % 4 == 0 ? "(*)" : "(" + Expression(depth + 1) + ")");
      }
      case 5:
        return Expression(depth + 1) + (random_() % 2 ? " IN (" : " NOT IN (") + Operand() + ", " +
               Operand() + ")";
      case 6:
        return Expression(depth + 1) + (random_() % 2 ? " BETWEEN " : " NOT BETWEEN ") + Operand() +
               " AND " + Operand();
      case 7:
        return Expression(depth + 1) + (random_() % 2 ? " IS NULL" : " IS NOT NULL");
      default:
        return Expression(depth + 1) + " " + kOperators[random_() % kOperators.size()] + " " +
               Expression(depth + 1);
    }
  }
  // Applies zero to two random edits, each at a random position: deleting 1 to 5 characters,
  // inserting one punctuation character, or inserting a spaced operator. A deletion that runs past
  // the end is clamped by std::string::erase.
  std::string Damage(std::string sql) {
    const unsigned count = random_() % 3;
    for (unsigned i = 0; i < count && !sql.empty(); ++i) {
      const size_t at = random_() % sql.size();
      switch (random_() % 3) {
        case 0:
          sql.erase(at, 1 + random_() % 5);
          break;
        case 1:
          // The literal holds 11 characters, so random_() % 11 selects each of them.
          sql.insert(at, 1, "(),'{}?.;* "[random_() % 11]);
          break;
        default:
          sql.insert(at, " " + kOperators[random_() % kOperators.size()] + " ");
          break;
      }
    }
    return sql;
  }

  // The fixed seed makes the generated statements reproducible.
  std::mt19937 random_{424242};
  const std::vector<std::string> kOperands{"S.NAME",
                                           "NAME",
                                           "BALANCE",
                                           "S.BALANCE",
                                           "H.DATE",
                                           "DEPT_NUMBER",
                                           "DATE_ACCOUNT_OPENED",
                                           "ACCOUNT_ON_HOLD",
                                           "RECORD_CREATE_DATE",
                                           "H.ACCOUNT_REF",
                                           "S.ACCOUNT_REF",
                                           "?",
                                           "'x'",
                                           "''",
                                           "5",
                                           "0",
                                           "{d '2011-01-01'}",
                                           "{ts '2011-01-01 00:00:00'}",
                                           "C.NUMBER",
                                           "#S_C_H#",
                                           "PRIORITY"};
  const std::vector<std::string> kOperators{
      "+", "-",  "*",  "/",   "&",  "|",    "^",        "=",  "<>", "!=",    "<",
      ">", "<=", ">=", "AND", "OR", "LIKE", "NOT LIKE", "*=", "=*", "NOT =", "NOT <>"};
};

TEST_F(GrammarTest, RandomStatementsPrepareOrFail) {
  // Entries 2 to 5 end in ON, some with an opening bracket or brace, so an ON expression and the
  // matching closing text must be appended.
  const std::vector<std::string> froms{"SALES_LEDGER S",
                                       "SALES_LEDGER S, AUDIT_HEADER H, CURRENCY C",
                                       "SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON ",
                                       "{oj SALES_LEDGER S LEFT OUTER JOIN AUDIT_HEADER H ON ",
                                       "(SALES_LEDGER S JOIN AUDIT_HEADER H ON (",
                                       "SALES_LEDGER S JOIN CURRENCY C ON ("};
  // The closings are indexed like froms. "}" closes {oj, "))" closes the nested join's parenthesis
  // and the ON parenthesis, and ")" closes the ON parenthesis alone.
  const std::vector<std::string> closing{"", "", "", "}", "))", ")"};
  int prepared = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string sql = "SELECT ";
    const unsigned items = 1 + random_() % 3;
    for (unsigned k = 0; k < items; ++k) {
      if (k > 0) sql += ", ";
      // One select item in eight is "*", and one in five gets an alias.
      sql += random_() % 8 == 0 ? "*" : Expression(1);
      if (random_() % 5 == 0) sql += " AS X" + std::to_string(k);
    }
    const size_t from = random_() % froms.size();
    sql += " FROM " + froms[from];
    // Only the join forms (index 2 and up) take an ON expression and their closing.
    if (from >= 2) sql += Expression(1) + closing[from];
    if (random_() % 2) sql += " WHERE " + Expression(0);
    if (random_() % 4 == 0) sql += " GROUP BY " + Operand();
    if (random_() % 4 == 0) sql += " HAVING " + Expression(0);
    if (random_() % 3 == 0) sql += " ORDER BY " + Expression(1) + (random_() % 2 ? " DESC" : "");
    // Half of the statements are damaged after they are built, so some fail partway through
    // otherwise sound clauses.
    if (random_() % 2) sql = Damage(sql);

    const SQLRETURN rc = Run(sql);
    ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_ERROR) << sql;
    // No statement may end in an internal exception, whether it prepares or fails.
    ASSERT_NE(stmt_.error, kErrInternalException) << sql;
    if (rc == SQL_SUCCESS) {
      ++prepared;
      ASSERT_TRUE(CreatedBottomUp()) << sql;
      // The row record size is zero exactly when there are no row values.
      ASSERT_EQ(Q().row_value_record_size == 0, Q().row_values.empty()) << sql;
    } else {
      ASSERT_NE(stmt_.error, kErrNone) << sql;
    }
  }
  // More than 10 of the 3000 generated statements must prepare, so the success path is exercised
  // as well as the failures.
  EXPECT_GT(prepared, 10);  // some random statements are sound ones
}

}  // namespace
}  // namespace vl40::odbc::test
