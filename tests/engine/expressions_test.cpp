// Expressions and conditions as the parser builds them: precedence and the shape of the
// expression records, NOT and IS prefixes, IN, BETWEEN, escapes, outer-join markers,
// parameter markers, aggregates, and the typing rules of AddExpr with their errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/prepare_fixture.h"
#include "odbc/engine/expressions.h"

namespace vl40::odbc::test {
namespace {

// Fixture for the expression tests, adding helpers over the inherited Run, Message, Q and Show.
// Each case can render the parsed condition of a prepared query or reach that query's expression
// records directly.
class ExpressionTest : public PrepareTest {
 protected:
  // The WHERE condition of SELECT NAME FROM SALES_LEDGER WHERE <where>, rendered.
  std::string Where(const std::string& where) {
    // Where wraps the condition in a fixed SELECT over SALES_LEDGER. A failed prepare returns
    // "error: " plus the message, so a shape mismatch in the callers prints the error text instead
    // of an empty tree.
    const SQLRETURN rc = Run("SELECT NAME FROM SALES_LEDGER WHERE " + where);
    if (rc != SQL_SUCCESS) return "error: " + Message();
    // After every successful parse, the record order is checked with CreatedBottomUp. The
    // condition text is streamed so that the failing case is named.
    EXPECT_TRUE(CreatedBottomUp()) << where;
    return Show(Q().where);
  }
  // LastExpression returns the record created last, which for a single comparison is that
  // comparison. Calling it when no expression was created is undefined, because back() on an empty
  // vector is.
  const Expression& LastExpression() const { return Q().expressions.back(); }
  // ExpressionOf uses the value's index as a position in the query's expressions. at() throws
  // std::out_of_range on a bad index rather than reading past the end; a negative index cast to
  // size_t is rejected the same way.
  const Expression& ExpressionOf(const QueryValue& value) const {
    return Q().expressions.at(static_cast<size_t>(value.index));
  }
};

// ---------------------------------------------------------------------------
// Precedence and shape

struct ShapeCase {
  // Condition text placed after WHERE.
  const char* where;
  // Expected rendering from Show: constants appear quoted even when numeric, as '1', and columns
  // appear bare.
  const char* shape;
};

TEST_F(ExpressionTest, PrecedenceAndAssociativity) {
  // Each shape shows the tree fully parenthesised. For example, CREDIT_LIMIT + TURNOVER_MTD -
  // TURNOVER_YTD with 10, 4 and 3 groups as 10 + (4 - 3) = 11, the same as (10 + 4) - 3, so the
  // unusual precedence leaves the value unchanged.
  const ShapeCase cases[] = {
      // All arithmetic binds tighter than comparisons; * tighter than +.
      {"BALANCE = CREDIT_LIMIT + TURNOVER_MTD * TURNOVER_YTD",
       "(BALANCE = (CREDIT_LIMIT + (TURNOVER_MTD * TURNOVER_YTD)))"},
      {"BALANCE = CREDIT_LIMIT * TURNOVER_MTD + 1",
       "(BALANCE = ((CREDIT_LIMIT * TURNOVER_MTD) + '1'))"},
      // Left-associative within one operator; - binds tighter than +, / tighter than *,
      // which leaves every value as ordinary arithmetic has it.
      {"BALANCE = CREDIT_LIMIT - TURNOVER_MTD - TURNOVER_YTD",
       "(BALANCE = ((CREDIT_LIMIT - TURNOVER_MTD) - TURNOVER_YTD))"},
      {"BALANCE = CREDIT_LIMIT / TURNOVER_MTD / TURNOVER_YTD",
       "(BALANCE = ((CREDIT_LIMIT / TURNOVER_MTD) / TURNOVER_YTD))"},
      {"BALANCE = CREDIT_LIMIT - TURNOVER_MTD + TURNOVER_YTD",
       "(BALANCE = ((CREDIT_LIMIT - TURNOVER_MTD) + TURNOVER_YTD))"},
      {"BALANCE = CREDIT_LIMIT + TURNOVER_MTD - TURNOVER_YTD",
       "(BALANCE = (CREDIT_LIMIT + (TURNOVER_MTD - TURNOVER_YTD)))"},
      {"BALANCE = CREDIT_LIMIT / TURNOVER_MTD * TURNOVER_YTD",
       "(BALANCE = ((CREDIT_LIMIT / TURNOVER_MTD) * TURNOVER_YTD))"},
      {"BALANCE = CREDIT_LIMIT * TURNOVER_MTD / TURNOVER_YTD",
       "(BALANCE = (CREDIT_LIMIT * (TURNOVER_MTD / TURNOVER_YTD)))"},
      {"BALANCE = CREDIT_LIMIT + TURNOVER_MTD / 2 - 1",
       "(BALANCE = (CREDIT_LIMIT + ((TURNOVER_MTD / '2') - '1')))"},
      {"BALANCE = (CREDIT_LIMIT + TURNOVER_MTD) * TURNOVER_YTD",
       "(BALANCE = ((CREDIT_LIMIT + TURNOVER_MTD) * TURNOVER_YTD))"},
      // Bit operators bind tighter than the other arithmetic; | tighter than &.
      {"BALANCE = DEPT_NUMBER + PRIORITY & 3", "(BALANCE = (DEPT_NUMBER + (PRIORITY & '3')))"},
      {"BALANCE = DEPT_NUMBER & PRIORITY | 3", "(BALANCE = (DEPT_NUMBER & (PRIORITY | '3')))"},
      // OR binds tighter than AND, the dialect's rule, both ways round.
      {"BALANCE = 1 OR DEPT_NUMBER = 2 AND PRIORITY = 3",
       "(((BALANCE = '1') OR (DEPT_NUMBER = '2')) AND (PRIORITY = '3'))"},
      {"BALANCE = 1 AND DEPT_NUMBER = 2 OR PRIORITY = 3",
       "((BALANCE = '1') AND ((DEPT_NUMBER = '2') OR (PRIORITY = '3')))"},
      {"BALANCE = 1 AND DEPT_NUMBER = 2 AND PRIORITY = 3",
       "(((BALANCE = '1') AND (DEPT_NUMBER = '2')) AND (PRIORITY = '3'))"},
      {"(BALANCE = 1 AND DEPT_NUMBER = 2) OR PRIORITY = 3",
       "(((BALANCE = '1') AND (DEPT_NUMBER = '2')) OR (PRIORITY = '3'))"},
      {"((((BALANCE)))) = ((1))", "(BALANCE = '1')"},
      // A quoted empty literal is a value, and the condition goes on after it.
      {"NAME = '' AND BALANCE = 1", "((NAME = '') AND (BALANCE = '1'))"},
      {"NAME = '' OR NAME = 'AND'", "((NAME = '') OR (NAME = 'AND'))"},
      // A quoted text equal to a column name of the tables is that column.
      {"NAME = 'TERMS'", "(NAME = TERMS)"},
      {"NAME = 'terms'", "(NAME = TERMS)"},
      // 0 - 5 works where -5 does not.
      {"BALANCE = 0 - 5", "(BALANCE = ('0' - '5'))"},
  };
  // Every case goes through Where, so a parse failure surfaces as an "error: ..." string in the
  // mismatch rather than a crash on an empty tree.
  for (const ShapeCase& c : cases) EXPECT_EQ(Where(c.where), c.shape) << c.where;
}

// NOT before a comparison is folded into the inverse operator rather than kept as a node of its
// own. BETWEEN expands to two comparisons, so its tested value is rendered twice. IN lists render
// in brackets with nested parentheses flattened.
TEST_F(ExpressionTest, PrefixesInBetweenAndNull) {
  // NOT BETWEEN becomes the complement joined by OR: BALANCE 0 fails >= 1, so the OR holds. The
  // marker in the IN list renders as ?0 because it is the first marker in the text.
  const ShapeCase cases[] = {
      {"NAME NOT LIKE 'A%'", "(NAME NOT LIKE 'A%')"},
      {"NAME LIKE 'A%'", "(NAME LIKE 'A%')"},
      {"BALANCE NOT = 1", "(BALANCE <> '1')"},
      {"BALANCE NOT >= 1", "(BALANCE < '1')"},
      {"BALANCE NOT <= 1", "(BALANCE > '1')"},
      {"BALANCE NOT > 1", "(BALANCE <= '1')"},
      {"BALANCE NOT < 1", "(BALANCE >= '1')"},
      // NOT <> and NOT != mean "=", not the operator unchanged.
      {"BALANCE NOT <> 1", "(BALANCE = '1')"},
      {"BALANCE NOT != 1", "(BALANCE = '1')"},
      {"BALANCE <> 1 AND BALANCE != 2", "((BALANCE <> '1') AND (BALANCE != '2'))"},
      {"NAME IS NULL", "(NAME IS NULL)"},
      {"NAME IS NOT NULL", "(NAME IS NOT NULL)"},
      {"NAME NOT NULL", "(NAME IS NOT NULL)"},
      {"NAME is not null AND BALANCE = 1", "((NAME IS NOT NULL) AND (BALANCE = '1'))"},
      {"NAME IN ('A', 'B', '')", "(NAME IN ['A', 'B', ''])"},
      {"NAME NOT IN ('A')", "(NAME NOT IN ['A'])"},
      {"NAME IN (('A'), ('B'))", "(NAME IN ['A', 'B'])"},
      {"DEPT_NUMBER IN (1, ?) OR NAME = 'x'", "((DEPT_NUMBER IN ['1', ?0]) OR (NAME = 'x'))"},
      {"BALANCE BETWEEN 1 AND 5", "((BALANCE >= '1') AND (BALANCE <= '5'))"},
      {"BALANCE NOT BETWEEN 1 AND 5", "((BALANCE < '1') OR (BALANCE > '5'))"},
      // BETWEEN takes its own AND; the arithmetic on its left is done first.
      {"NAME = 'x' AND BALANCE + 1 BETWEEN 2 AND 3",
       "((NAME = 'x') AND (((BALANCE + '1') >= '2') AND ((BALANCE + '1') <= '3')))"},
      {"BALANCE BETWEEN 1 AND 5 AND NAME = 'x'",
       "(((BALANCE >= '1') AND (BALANCE <= '5')) AND (NAME = 'x'))"},
  };
  for (const ShapeCase& c : cases) EXPECT_EQ(Where(c.where), c.shape) << c.where;
}

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase {
  // Full statement, since some errors come from the select list rather than the WHERE clause.
  const char* sql;
  // Exact message text expected from Message().
  const char* message;
  // Expected SQLSTATE: 37000 for syntax errors, X9999 for the Sum or Average messages.
  const char* sqlstate;
};

TEST_F(ExpressionTest, ErrorsWithTheirStates) {
  // Malformed conditions, unclosed or upper-case escapes and non-aggregate calls such as UPPER all
  // share this one message.
  constexpr const char* kWhereFilter = "Syntax error: Invalid filter in WHERE clause";
  // The message depends on the operand types. Text in arithmetic gives Invalid expression. A date
  // used other than as date + number, number + date or date - x gives Invalid date expression.
  // Comparisons across text, number and date, and bit operators with a double or a constant on the
  // left, give Invalid condition.
  const ErrorCase cases[] = {
      // NOT works only as a prefix of an operator; a minus sign is a token of its own.
      {"SELECT NAME FROM SALES_LEDGER WHERE NOT BALANCE = 1", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE = -5", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE NAME IS 'A'", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE NOT AND 1", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE = 1 NOT", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE 'AND' 1", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE = 1)", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE (BALANCE = 1", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE NAME IN 'A'", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE NAME IN ()", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE NAME IN ('A' 'B')", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE BETWEEN 1 OR 2", kWhereFilter, "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE UPPER(NAME) = 'A'", kWhereFilter, "37000"},
      // Escapes: lower case only, closed by "}".
      {"SELECT NAME FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED = {D '2011-01-31'}", kWhereFilter,
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED = {d '2011-01-31'", kWhereFilter,
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED = {fn '2011-01-31'}", kWhereFilter,
       "37000"},
      // Arithmetic typing.
      {"SELECT NAME FROM SALES_LEDGER WHERE NAME + 1 = 2", "Syntax error: Invalid expression",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE 'abc' + 1 = 2", "Syntax error: Invalid expression",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE RECORD_CREATE_DATE + 1 = 2",
       "Syntax error: Invalid expression", "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE (BALANCE = 1) + 1 = 2",
       "Syntax error: Invalid expression", "37000"},
      {"SELECT BALANCE + NAME FROM SALES_LEDGER", "Syntax error: Invalid expression", "37000"},
      // Dates: only + and -, never date + date or number - date.
      {"SELECT NAME FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED + DATE_NEXT_CREDIT = 1",
       "Syntax error: Invalid date expression", "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED * 2 = 1",
       "Syntax error: Invalid date expression", "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE 1 - DATE_ACCOUNT_OPENED = 1",
       "Syntax error: Invalid date expression", "37000"},
      {"SELECT DATE_ACCOUNT_OPENED / BALANCE FROM SALES_LEDGER",
       "Syntax error: Invalid date expression", "37000"},
      // Bit operators, logic and comparisons.
      {"SELECT BALANCE & 1 FROM SALES_LEDGER", "Syntax error: Invalid condition", "37000"},
      {"SELECT 1 & DEPT_NUMBER FROM SALES_LEDGER", "Syntax error: Invalid condition", "37000"},
      {"SELECT DEPT_NUMBER ^ BALANCE FROM SALES_LEDGER", "Syntax error: Invalid condition",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE = 1 AND NAME",
       "Syntax error: Invalid condition", "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE OR NAME = 'A'",
       "Syntax error: Invalid condition", "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE (BALANCE = 1) = 1", "Syntax error: Invalid condition",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE NAME = BALANCE", "Syntax error: Invalid condition",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE BALANCE = NAME", "Syntax error: Invalid condition",
       "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED = NAME",
       "Syntax error: Invalid condition", "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE NAME = DATE_ACCOUNT_OPENED",
       "Syntax error: Invalid condition", "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE DEPT_NUMBER = DATE_ACCOUNT_OPENED",
       "Syntax error: Invalid condition", "37000"},
      {"SELECT NAME FROM SALES_LEDGER WHERE DEPT_NUMBER IN (NAME, 1)",
       "Syntax error: Invalid condition", "37000"},
      // Outer-join markers.
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H "
       "WHERE S.ACCOUNT_REF (+) = H.ACCOUNT_REF (+)",
       "Syntax error: Can define only Left or Right Outer Join", "37000"},
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H WHERE S.ACCOUNT_REF (+) > H.ACCOUNT_REF",
       "Syntax error: Can define Outer Join only on equals condition", "37000"},
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H WHERE S.ACCOUNT_REF (+) IS NULL",
       "Syntax error: Can define Outer Join only on equals condition", "37000"},
      // Aggregates.
      {"SELECT SUM(SUM(BALANCE)) FROM SALES_LEDGER",
       "Syntax error: Cannot nest aggregate functions", "37000"},
      {"SELECT MAX(BALANCE + COUNT(*)) FROM SALES_LEDGER",
       "Syntax error: Cannot nest aggregate functions", "37000"},
      {"SELECT SUM(NAME) FROM SALES_LEDGER", "Cannot Sum or Average a Text field", "X9999"},
      {"SELECT AVG(ACCOUNT_REF) FROM SALES_LEDGER", "Cannot Sum or Average a Text field", "X9999"},
      {"SELECT DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER HAVING SUM('abc') > 1",
       "Cannot Sum or Average a Text field", "X9999"},
      {"SELECT AVG(DATE_ACCOUNT_OPENED) FROM SALES_LEDGER",
       "Cannot Sum or Average a Date/Time field", "X9999"},
      {"SELECT SUM(RECORD_CREATE_DATE) FROM SALES_LEDGER",
       "Cannot Sum or Average a Date/Time field", "X9999"},
      {"SELECT COUNT FROM SALES_LEDGER", "Syntax error: Invalid column specification", "37000"},
      {"SELECT COUNT(BALANCE FROM SALES_LEDGER", "Syntax error: Invalid column specification",
       "37000"},
      // Comparisons are not allowed in the select list.
      {"SELECT BALANCE = 1 FROM SALES_LEDGER", "Syntax error: Invalid column specification",
       "37000"},
  };
  // Each case must fail with SQL_ERROR, the exact message and state, and must leave the query not
  // marked prepared.
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(Run(c.sql), SQL_ERROR) << c.sql;
    EXPECT_EQ(Message(), c.message) << c.sql;
    EXPECT_EQ(State(), c.sqlstate) << c.sql;
    // A failed prepare must not leave the query flagged prepared, even when parsing stopped
    // partway.
    EXPECT_FALSE(Q().prepared) << c.sql;
  }
}

// ---------------------------------------------------------------------------
// Typing

TEST_F(ExpressionTest, ArithmeticTypes) {
  // One select item with the type, length and constant types its single expression record must
  // get.
  struct Case {
    const char* item;
    int16_t result_type;
    int32_t result_length;
    // Listed in left-then-right order, as the loop below collects them.
    std::vector<int16_t> constant_types;  // of the operands that are constants or markers
  };
  // Numeric arithmetic goes to SQL_DOUBLE, length 8, and its constants become doubles. Date plus
  // or minus a number stays SQL_DATE, length 2, with an SQL_INTEGER number. Date minus date gives
  // SQL_SMALLINT. Bit operators take the wider integer type: DEFAULT_FUND_ID ^ DEPT_NUMBER gives
  // SQL_INTEGER, length 4.
  const Case cases[] = {
      {"BALANCE * 2", SQL_DOUBLE, 8, {SQL_DOUBLE}},
      {"DEPT_NUMBER + PRIORITY", SQL_DOUBLE, 8, {}},
      {"? / 4", SQL_DOUBLE, 8, {SQL_DOUBLE, SQL_DOUBLE}},
      {"DATE_ACCOUNT_OPENED + 30", SQL_DATE, 2, {SQL_INTEGER}},
      {"30 + DATE_ACCOUNT_OPENED", SQL_DATE, 2, {SQL_INTEGER}},
      {"DATE_ACCOUNT_OPENED - ?", SQL_DATE, 2, {SQL_INTEGER}},
      {"DATE_ACCOUNT_OPENED + BALANCE", SQL_DATE, 2, {}},
      {"DATE_ACCOUNT_OPENED - DATE_NEXT_CREDIT", SQL_SMALLINT, 2, {}},
      // A marker on the left of a minus beside a date is a date.
      {"? - DATE_ACCOUNT_OPENED", SQL_SMALLINT, 2, {SQL_DATE}},
      {"DEPT_NUMBER & 3", SQL_SMALLINT, 2, {SQL_SMALLINT}},
      {"ACCOUNT_ON_HOLD | ?", SQL_TINYINT, 1, {SQL_TINYINT}},
      {"DEFAULT_FUND_ID ^ DEPT_NUMBER", SQL_INTEGER, 4, {}},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT ") + c.item + " FROM SALES_LEDGER";
    // ASSERT stops the case here, so the indexing below never runs on a failed prepare.
    ASSERT_EQ(Run(sql), SQL_SUCCESS) << c.item << ": " << Message();
    // One operator per item means exactly one expression record, which is then found at index 0.
    ASSERT_EQ(Q().expressions.size(), 1u) << c.item;
    const Expression& e = Q().expressions[0];
    EXPECT_EQ(e.result.kind, VAL_EXPR) << c.item;
    EXPECT_EQ(e.result.sql_type, c.result_type) << c.item;
    EXPECT_EQ(e.result.length, c.result_length) << c.item;
    std::vector<int16_t> constants;
    // Only the operands that are constants or markers are collected, in left-then-right order, to
    // match constant_types.
    for (const QueryValue* operand : {&e.left, &e.right}) {
      if (operand->kind == VAL_FIXED || operand->kind == VAL_PARAM) {
        constants.push_back(operand->sql_type);
        // A retyped constant must also be resized: its length has to match TypeLength of the type
        // it was given.
        EXPECT_EQ(operand->length, TypeLength(operand->sql_type)) << c.item;
      }
    }
    EXPECT_EQ(constants, c.constant_types) << c.item;
    // The result column is that expression through a row value, with its type.
    ASSERT_EQ(Q().result_columns.size(), 1u);
    EXPECT_EQ(Q().result_columns[0].sql_type, c.result_type) << c.item;
    // The first computed value of a query is named Expr1000.
    EXPECT_EQ(Q().result_columns[0].name, "Expr1000") << c.item;
  }
}

TEST_F(ExpressionTest, ComparisonTypes) {
  struct Case {
    const char* where;
    int16_t compare_type;
    int16_t constant_type;  // 0: no constant or marker operand
    int32_t constant_length;
  };
  // The constant or marker adopts the comparison type. A text literal keeps its own length, 5 for
  // 'Smith', while a marker compared with NAME takes the column's length of 60. A date compared
  // with a timestamp widens to SQL_TIMESTAMP, length 8.
  const Case cases[] = {
      {"NAME = 'Smith'", SQL_VARCHAR, SQL_VARCHAR, 5},
      {"NAME LIKE ?", SQL_VARCHAR, SQL_VARCHAR, 60},  // as long as the column
      {"NAME = TERMS", SQL_VARCHAR, 0, 0},
      {"DEPT_NUMBER = 5", SQL_SMALLINT, SQL_SMALLINT, 2},
      {"ACCOUNT_ON_HOLD = 1", SQL_TINYINT, SQL_TINYINT, 1},
      {"DEFAULT_FUND_ID > ?", SQL_INTEGER, SQL_INTEGER, 4},
      {"BALANCE < '12.5'", SQL_DOUBLE, SQL_DOUBLE, 8},
      // Numeric types widen to the larger whichever side they stand on.
      {"DEPT_NUMBER = BALANCE", SQL_DOUBLE, 0, 0},
      {"BALANCE = DEPT_NUMBER", SQL_DOUBLE, 0, 0},
      {"ACCOUNT_ON_HOLD = DEPT_NUMBER", SQL_SMALLINT, 0, 0},
      {"DEFAULT_FUND_ID = ACCOUNT_ON_HOLD", SQL_INTEGER, 0, 0},
      {"DATE_ACCOUNT_OPENED = ?", SQL_DATE, SQL_DATE, 2},
      {"DATE_ACCOUNT_OPENED >= {d '2011-01-31'}", SQL_DATE, SQL_DATE, 2},
      // Dates widen to timestamps, and the constant takes the comparison type.
      {"RECORD_CREATE_DATE > {d '2011-01-01'}", SQL_TIMESTAMP, SQL_TIMESTAMP, 8},
      {"{d '2011-01-01'} < RECORD_CREATE_DATE", SQL_TIMESTAMP, SQL_TIMESTAMP, 8},
      {"RECORD_CREATE_DATE = {ts '2011-01-01 10:00:00'}", SQL_TIMESTAMP, SQL_TIMESTAMP, 8},
      {"DATE_ACCOUNT_OPENED + 1 = DATE_NEXT_CREDIT", SQL_DATE, 0, 0},
      {"NAME IS NULL", SQL_VARCHAR, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(std::string("SELECT NAME FROM SALES_LEDGER WHERE ") + c.where), SQL_SUCCESS)
        << c.where << ": " << Message();
    // Each condition here holds one comparison, so the last record created is that comparison,
    // including the one whose left side is DATE_ACCOUNT_OPENED + 1.
    const Expression& e = LastExpression();
    EXPECT_EQ(e.result.kind, VAL_COND) << c.where;
    // A comparison's result is a condition carried as SQL_SMALLINT, whatever its compare_type.
    EXPECT_EQ(e.result.sql_type, SQL_SMALLINT) << c.where;
    EXPECT_EQ(e.compare_type, c.compare_type) << c.where;
    const QueryValue* constant = nullptr;
    // Keeps the last constant or marker operand found; no case has more than one.
    for (const QueryValue* operand : {&e.left, &e.right}) {
      if (operand->kind == VAL_FIXED || operand->kind == VAL_PARAM) constant = operand;
    }
    // A constant_type of 0 means no operand may be a constant or marker.
    if (c.constant_type == 0) {
      EXPECT_EQ(constant, nullptr) << c.where;
    } else {
      ASSERT_NE(constant, nullptr) << c.where;
      EXPECT_EQ(constant->sql_type, c.constant_type) << c.where;
      EXPECT_EQ(constant->length, c.constant_length) << c.where;
    }
  }
}

// Constants keep their source text: the escape keeps only the date inside it, '12.50' keeps its
// trailing zero though it is compared as a double, and a doubled quote becomes one.
TEST_F(ExpressionTest, ConstantsKeepTheirText) {
  ASSERT_EQ(Run("SELECT NAME FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED = {d '2011-01-31'} "
                "AND BALANCE > '12.50' AND NAME = 'O''Neil Ltd'"),
            SQL_SUCCESS)
      << Message();
  std::vector<std::string> texts;
  // Only right operands that are constants are collected. In this condition they appear in text
  // order.
  for (const Expression& e : Q().expressions) {
    if (e.right.kind == VAL_FIXED) texts.push_back(e.right.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"2011-01-31", "12.50", "O'Neil Ltd"}));
}

// Each IN list element, marker included, takes the type and length of the tested column,
// SQL_SMALLINT and 2 here. The list is kept in in_lists alongside a scratch comparison.
TEST_F(ExpressionTest, InListIsTypedLikeItsComparison) {
  ASSERT_EQ(Run("SELECT NAME FROM SALES_LEDGER WHERE DEPT_NUMBER NOT IN (1, ?, 3)"), SQL_SUCCESS)
      << Message();
  ASSERT_EQ(Q().in_lists.size(), 1u);
  const InClause& in = Q().in_lists[0];
  EXPECT_EQ(in.op, OP_NOT_IN);
  EXPECT_EQ(in.tested.kind, VAL_FIELD);
  ASSERT_EQ(in.elements.size(), 3u);
  for (const QueryValue& element : in.elements) {
    EXPECT_EQ(element.sql_type, SQL_SMALLINT);
    EXPECT_EQ(element.length, 2);
  }
  EXPECT_EQ(in.elements[1].kind, VAL_PARAM);
  // The scratch comparison is OP_EQ even for NOT IN, typed like the list.
  EXPECT_EQ(in.scratch.op, OP_EQ);
  EXPECT_EQ(in.scratch.compare_type, SQL_SMALLINT);
  // The IN test is an expression of its own whose right operand names the list.
  const Expression& e = LastExpression();
  EXPECT_EQ(e.op, OP_NOT_IN);
  EXPECT_EQ(e.right.kind, VAL_INLIST);
  // The right operand's index is the list's position in in_lists, 0 for the only list.
  EXPECT_EQ(e.right.index, 0);
  EXPECT_EQ(Q().where.kind, VAL_COND);
}

// Markers are numbered across clauses in text order. The select item's marker is ?0, so the WHERE
// markers are ?1 to ?3, and parameter_count counts all four.
TEST_F(ExpressionTest, ParameterMarkersAreNumberedInTextOrder) {
  ASSERT_EQ(Run("SELECT BALANCE + ? FROM SALES_LEDGER WHERE NAME = ? AND BALANCE BETWEEN ? AND ?"),
            SQL_SUCCESS)
      << Message();
  EXPECT_EQ(Q().parameter_count, 4);
  EXPECT_EQ(Show(Q().where), "((NAME = ?1) AND ((BALANCE >= ?2) AND (BALANCE <= ?3)))");
  // The select item BALANCE + ? is the first expression record, and its marker has index 0.
  EXPECT_EQ(Q().expressions[0].right.kind, VAL_PARAM);
  EXPECT_EQ(Q().expressions[0].right.index, 0);

  // ORDER BY is parsed before HAVING, but the HAVING marker is written first.
  ASSERT_EQ(Run("SELECT DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER "
                "HAVING COUNT(*) > ? ORDER BY ?"),
            SQL_SUCCESS)
      << Message();
  EXPECT_EQ(Q().parameter_count, 2);
  EXPECT_EQ(Show(Q().having), "(COUNT(*) > ?0)");
  // The sort key's column indexes result_columns. ORDER BY ? added a result column that holds
  // marker 1 as a row value, shown in braces.
  const QueryValue& order_column =
      Q().result_columns.at(static_cast<size_t>(Q().sort_keys.at(0).column));
  EXPECT_EQ(Show(order_column), "{?1}");
}

// A (+) marker on the right side becomes the *= operator, and one on the left becomes =*. The
// rendering drops the S and H prefixes, so both sides show as ACCOUNT_REF.
TEST_F(ExpressionTest, OuterJoinMarkersAndOperators) {
  const ShapeCase cases[] = {
      {"S.ACCOUNT_REF = H.ACCOUNT_REF (+)", "(ACCOUNT_REF *= ACCOUNT_REF)"},
      {"S.ACCOUNT_REF (+) = H.ACCOUNT_REF", "(ACCOUNT_REF =* ACCOUNT_REF)"},
      {"S.ACCOUNT_REF *= H.ACCOUNT_REF AND S.BALANCE > 0",
       "((ACCOUNT_REF *= ACCOUNT_REF) AND (BALANCE > '0'))"},
      {"S.ACCOUNT_REF =* H.ACCOUNT_REF", "(ACCOUNT_REF =* ACCOUNT_REF)"},
  };
  // Two aliased tables are needed, since an outer-join condition links columns of different
  // tables.
  for (const ShapeCase& c : cases) {
    ASSERT_EQ(
        Run(std::string("SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H WHERE ") + c.where),
        SQL_SUCCESS)
        << c.where << ": " << Message();
    EXPECT_EQ(Show(Q().where), c.shape) << c.where;
  }
}

TEST_F(ExpressionTest, Aggregates) {
  ASSERT_EQ(Run("SELECT COUNT(*), SUM(BALANCE), AVG(BALANCE), MIN(NAME), MAX(DATE_ACCOUNT_OPENED), "
                "COUNT(NAME), SUM(*), sum(balance * 2) FROM SALES_LEDGER"),
            SQL_SUCCESS)
      << Message();
  struct Expect {
    int16_t kind;
    int16_t type;
    int32_t length;
    int16_t scale;
    const char* shown;
  };
  // SUM and AVG give doubles with scale 2 and 4. MIN and MAX keep their input's type and length.
  // COUNT gives SQL_INTEGER, length 4. SUM(*) becomes COUNT(*), and a lower-case sum over an
  // expression is accepted.
  const Expect expected[] = {
      {AGG_COUNT_ALL, SQL_INTEGER, 4, 0, "COUNT(*)"},
      {AGG_SUM, SQL_DOUBLE, 8, 2, "SUM({BALANCE})"},
      {AGG_AVG, SQL_DOUBLE, 8, 4, "AVG({BALANCE})"},
      {AGG_MIN, SQL_VARCHAR, 60, 0, "MIN({NAME})"},
      {AGG_MAX, SQL_DATE, 2, 0, "MAX({DATE_ACCOUNT_OPENED})"},
      {AGG_COUNT, SQL_INTEGER, 4, 0, "COUNT({NAME})"},
      {AGG_COUNT_ALL, SQL_INTEGER, 4, 0, "COUNT(*)"},  // SUM(*) counts rows
      {AGG_SUM, SQL_DOUBLE, 8, 2, "SUM({(BALANCE * '2')})"},
  };
  ASSERT_EQ(Q().result_columns.size(), std::size(expected));
  // The query counts as grouped even without GROUP BY, because its items are aggregates.
  EXPECT_TRUE(Q().grouped);
  for (size_t i = 0; i < std::size(expected); ++i) {
    const QueryValue& column = Q().result_columns[i];
    EXPECT_EQ(column.kind, VAL_AGG) << i;
    EXPECT_EQ(column.aggregate, expected[i].kind) << i;
    EXPECT_EQ(column.sql_type, expected[i].type) << i;
    EXPECT_EQ(column.length, expected[i].length) << i;
    EXPECT_EQ(column.scale, expected[i].scale) << i;
    EXPECT_EQ(Show(column), expected[i].shown) << i;
  }
  // Only the aggregates' inputs are row values; COUNT(*) has none.
  EXPECT_EQ(Q().row_values.size(), 6u);
  // aggregates[0] is the COUNT(*) of the first item, whose input kind is VAL_NONE.
  EXPECT_EQ(Q().aggregates[0].input.kind, VAL_NONE);
  // Computed values are named in creation order: the aggregates and the expression.
  EXPECT_EQ(Q().result_columns[0].name, "Expr1000");
  // Nine computed values are named Expr1000 to Expr1008. Items 0 to 6 take 1000 to 1006, BALANCE *
  // 2 takes 1007 because it is created before the SUM around it, and that SUM takes 1008.
  EXPECT_EQ(Q().result_columns[7].name, "Expr1008");
}

// AGG_ALREADY marks every record that contains an aggregate. It reaches the outer + through the
// inner /, so both records are computed after grouping.
TEST_F(ExpressionTest, AggregateExpressionsAreMarked) {
  ASSERT_EQ(Run("SELECT SUM(BALANCE) / COUNT(*) + 1 FROM SALES_LEDGER"), SQL_SUCCESS) << Message();
  ASSERT_EQ(Q().expressions.size(), 2u);
  for (const Expression& e : Q().expressions) {
    EXPECT_EQ(e.aggregate, AGG_ALREADY);
    EXPECT_EQ(e.result.aggregate, AGG_ALREADY);
  }
  // An item with an aggregate is not a row value: it is computed after grouping.
  EXPECT_EQ(Q().result_columns[0].kind, VAL_EXPR);
  // COUNT(*) has no input, so only the SUM input is read per row.
  EXPECT_EQ(Q().row_values.size(), 1u);  // the SUM input
  EXPECT_EQ(Show(Q().result_columns[0]), "((SUM({BALANCE}) / COUNT(*)) + '1')");
}

TEST_F(ExpressionTest, HavingColumnsAreReadAsRowValues) {
  // Inside HAVING, a bare grouped column renders in braces as a row value, but the column inside
  // SUM stays bare.
  ASSERT_EQ(Run("SELECT DEPT_NUMBER FROM SALES_LEDGER GROUP BY DEPT_NUMBER "
                "HAVING DEPT_NUMBER > 1 AND SUM(BALANCE) > 100"),
            SQL_SUCCESS)
      << Message();
  // The column read after grouping is a row value; the aggregate's input is computed
  // for every source row, so there the column stays a column.
  EXPECT_EQ(Show(Q().having), "(({DEPT_NUMBER} > '1') AND (SUM({BALANCE}) > '100'))");
  EXPECT_EQ(Q().having.kind, VAL_COND);
}

// Nesting of 150 parentheses is accepted and 201 is rejected. 20000 gives the same syntax error
// rather than exhausting the stack.
TEST_F(ExpressionTest, DeepNestingFailsWithoutCrashing) {
  const auto nested = [](int depth) {
    return "SELECT NAME FROM SALES_LEDGER WHERE " + std::string(static_cast<size_t>(depth), '(') +
           "BALANCE = 1" + std::string(static_cast<size_t>(depth), ')');
  };
  EXPECT_EQ(Run(nested(150)), SQL_SUCCESS) << Message();
  EXPECT_EQ(Run(nested(201)), SQL_ERROR);
  EXPECT_EQ(Message(), "Syntax error: Invalid filter in WHERE clause");
  EXPECT_EQ(Run(nested(20000)), SQL_ERROR);
  EXPECT_EQ(Message(), "Syntax error: Invalid filter in WHERE clause");

  // Long flat chains build deep trees without deep recursion.
  std::string chain = "SELECT NAME FROM SALES_LEDGER WHERE BALANCE = 1";
  // 20001 comparisons joined by 20000 ANDs give 40001 expression records.
  for (int i = 0; i < 20000; ++i) chain += " AND BALANCE = 1";
  ASSERT_EQ(Run(chain), SQL_SUCCESS) << Message();
  EXPECT_EQ(Q().expressions.size(), 40001u);

  std::string aggregates = "SELECT ";
  // Only failure is asserted for 300 nested SUM calls, not which message.
  for (int i = 0; i < 300; ++i) aggregates += "SUM(";
  aggregates += "BALANCE" + std::string(300, ')') + " FROM SALES_LEDGER";
  EXPECT_EQ(Run(aggregates), SQL_ERROR);
}

// OperatorCode matches tokens case-insensitively, as "and", "Or" and "in" show. Unknown, partial
// or empty tokens give OP_NONE, which traces as " ? ". = traces as " == ", and <> and != share "
// != " while keeping distinct codes.
TEST_F(ExpressionTest, OperatorCodesAndTraceTexts) {
  struct Case {
    const char* token;
    int16_t code;
    const char* trace;
  };
  const Case cases[] = {
      {"+", OP_ADD, " + "},
      {"-", OP_SUB, " - "},
      {"*", OP_MUL, " * "},
      {"/", OP_DIV, " / "},
      {"&", OP_BITAND, " & "},
      {"|", OP_BITOR, " | "},
      {"^", OP_BITXOR, " ^ "},
      {"and", OP_AND, " AND "},
      {"Or", OP_OR, " OR "},
      {"LIKE", OP_LIKE, " LIKE "},
      {"=", OP_EQ, " == "},
      {"<>", OP_NE, " != "},
      {"!=", OP_NE2, " != "},
      {">=", OP_GE, " >= "},
      {"<=", OP_LE, " <= "},
      {">", OP_GT, " > "},
      {"<", OP_LT, " < "},
      {"*=", OP_LEFT_OUTER, " *= "},
      {"=*", OP_RIGHT_OUTER, " =* "},
      {"in", OP_IN, " IN "},
      {"BETWEEN", OP_BETWEEN, " BETWEEN "},
      {"NOT", OP_NOT, " NOT "},
      {"IS", OP_IS, " IS "},
      {"NULL", OP_IS_NULL, " IS NULL "},
      {"=>", OP_NONE, " ? "},
      {"", OP_NONE, " ? "},
      {"ANDX", OP_NONE, " ? "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OperatorCode(c.token), c.code) << c.token;
    EXPECT_EQ(OperatorTraceText(c.code), c.trace) << c.token;
  }
  // The NOT and IS NOT forms have no token of their own, so their trace texts are checked by code
  // alone.
  EXPECT_EQ(OperatorTraceText(OP_NOT_LIKE), " NOT LIKE ");
  EXPECT_EQ(OperatorTraceText(OP_NOT_IN), " NOT IN ");
  EXPECT_EQ(OperatorTraceText(OP_NOT_BETWEEN), " NOT BETWEEN ");
  EXPECT_EQ(OperatorTraceText(OP_IS_NOT_NULL), " IS NOT NULL ");
}

}  // namespace
}  // namespace vl40::odbc::test
