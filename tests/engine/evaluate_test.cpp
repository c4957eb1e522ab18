// Evaluation of expression records: NULL rules of comparisons, the comparison types,
// double and 16-bit arithmetic, bit operators, LIKE, IN, BETWEEN as two comparisons,
// IS NULL with outer-joined tables, AND/OR, and reads that stay inside their bytes.
#include "odbc/engine/evaluate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "engine/query_builder.h"
#include "develop/dates.h"

namespace vl40::odbc {
namespace {

using test::QueryBuilder;

// Packs the date into develop::DateComponents in day, month, year order, narrowing each part to
// int16_t, and returns the 16-bit day number that date columns hold; the tests use it so date
// bytes and date constants share one scale.
uint16_t Day(int year, int month, int day) {
  const develop::DateComponents c{static_cast<int16_t>(day), static_cast<int16_t>(month),
                                  static_cast<int16_t>(year)};
  return develop::DateComponentsToNumber(&c);
}

// Two INTEGER columns A and B of one table.
class TwoColumns : public ::testing::Test {
 protected:
  // The table's record is 8 bytes: A takes bytes 0 to 3 and B bytes 4 to 7. q is built from stmt,
  // which is constructed first because members are initialized in declaration order, so stmt must
  // stay declared before q.
  TwoColumns() : q(stmt) {
    const int t = q.Table(8);
    a = q.Column(t, 0, SQL_INTEGER);
    b = q.Column(t, 4, SQL_INTEGER);
  }
  CStatement stmt;
  QueryBuilder q;
  // Handles to the two columns; tests pass them to q to build conditions and to set or null each
  // column's bytes.
  QueryValue a;
  QueryValue b;
};

// ---------------------------------------------------------------------------
// NULL rules

TEST_F(TwoColumns, NullOperandsFollowTheNullRules) {
  struct Case {
    int16_t op;
    bool both_null;  // outcome when A and B are NULL
    bool one_null;   // outcome when only A is NULL
  };
  // EQ and LIKE hold when both sides are NULL. NE, NE2 and NOT LIKE hold only when exactly one
  // side is NULL. Each ordering operator fails whenever either side is NULL.
  const Case cases[] = {
      {OP_EQ, true, false},  {OP_LIKE, true, false},     {OP_NE, false, true},
      {OP_NE2, false, true}, {OP_NOT_LIKE, false, true}, {OP_LT, false, false},
      {OP_LE, false, false}, {OP_GT, false, false},      {OP_GE, false, false},
  };
  std::vector<QueryValue> conditions;
  // Every condition is added before Finish, and all of them are read back after each Evaluate
  // through the handles kept here.
  for (const Case& c : cases) conditions.push_back(q.Add(a, c.op, b, SQL_INTEGER));
  ASSERT_TRUE(q.Finish());

  q.SetNull(a);
  q.SetNull(b);
  ASSERT_TRUE(q.Evaluate());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(q.Holds(conditions[i]), cases[i].both_null) << "both NULL, op " << cases[i].op;
  }
  // Only B gets a value; A stays NULL from the earlier SetNull, so this pass checks the one-NULL
  // column of the table.
  q.SetInt(b, 5);
  ASSERT_TRUE(q.Evaluate());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(q.Holds(conditions[i]), cases[i].one_null) << "A NULL, op " << cases[i].op;
  }
}

// Against a constant, a NULL column makes NE true and both GT and EQ false, the same as the
// one-NULL case between two columns.
TEST_F(TwoColumns, NullAgainstAConstant) {
  const QueryValue five = QueryBuilder::Constant("5", SQL_INTEGER);
  const QueryValue ne = q.Add(a, OP_NE, five, SQL_INTEGER);
  const QueryValue gt = q.Add(a, OP_GT, five, SQL_INTEGER);
  const QueryValue eq = q.Add(a, OP_EQ, five, SQL_INTEGER);
  ASSERT_TRUE(q.Finish());
  q.SetNull(a);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(ne));
  EXPECT_FALSE(q.Holds(gt));
  EXPECT_FALSE(q.Holds(eq));
}

TEST_F(TwoColumns, TableWithoutCurrentRowReadsAsNull) {
  const QueryValue is_null = q.Test(a, OP_IS_NULL);
  const QueryValue not_null = q.Test(a, OP_IS_NOT_NULL);
  const QueryValue eq = q.Add(a, OP_EQ, QueryBuilder::Constant("7", SQL_INTEGER), SQL_INTEGER);
  const QueryValue ne = q.Add(a, OP_NE, QueryBuilder::Constant("7", SQL_INTEGER), SQL_INTEGER);
  ASSERT_TRUE(q.Finish());
  // With a current row, the 7 in the bytes is what the conditions see.
  q.SetInt(a, 7);  // the bytes say 7, but the outer-joined table has no row

  ASSERT_TRUE(q.Evaluate());
  EXPECT_FALSE(q.Holds(is_null));
  EXPECT_TRUE(q.Holds(not_null));
  EXPECT_TRUE(q.Holds(eq));

  // The flag is set after Finish and is honoured by the next Evaluate. A table with no current row
  // makes its columns NULL whatever their bytes hold, so IS NULL holds, EQ 7 fails and NE 7 holds
  // by the one-NULL rule.
  q.query().tables[0].no_current_row = true;
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(is_null));
  EXPECT_FALSE(q.Holds(not_null));
  EXPECT_FALSE(q.Holds(eq));
  EXPECT_TRUE(q.Holds(ne));
}

TEST_F(TwoColumns, IsNullFollowsTheIndicator) {
  const QueryValue is_null = q.Test(a, OP_IS_NULL);
  const QueryValue not_null = q.Test(b, OP_IS_NOT_NULL);
  ASSERT_TRUE(q.Finish());
  q.SetNull(a);
  q.SetNull(b);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(is_null));
  EXPECT_FALSE(q.Holds(not_null));
  // Zero is a value, not NULL: IS NULL follows the NULL indicator set by SetNull and SetInt, never
  // the stored number.
  q.SetInt(a, 0);
  q.SetInt(b, 0);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_FALSE(q.Holds(is_null));
  EXPECT_TRUE(q.Holds(not_null));
}

// ---------------------------------------------------------------------------
// Comparison types

TEST_F(TwoColumns, IntegerOutcomeMasks) {
  struct Case {
    int16_t op;
    bool less, equal, greater;  // outcome for A < B, A = B, A > B
  };
  // Each row gives the outcome for A below, equal to and above B. For example, OP_LE holds for
  // less and equal but not for greater.
  const Case cases[] = {
      {OP_LT, true, false, false}, {OP_LE, true, true, false},  {OP_EQ, false, true, false},
      {OP_GE, false, true, true},  {OP_GT, false, false, true}, {OP_NE, true, false, true},
      {OP_NE2, true, false, true},
  };
  std::vector<QueryValue> conditions;
  for (const Case& c : cases) conditions.push_back(q.Add(a, c.op, b, SQL_INTEGER));
  ASSERT_TRUE(q.Finish());
  // B stays at -3 while A steps through -4, -3 and -2. That covers all three orderings with
  // negative numbers, so the comparison has to be signed.
  q.SetInt(b, -3);
  for (int32_t left : {-4, -3, -2}) {
    q.SetInt(a, left);
    ASSERT_TRUE(q.Evaluate());
    for (size_t i = 0; i < std::size(cases); ++i) {
      const bool expected =
          left < -3 ? cases[i].less : (left == -3 ? cases[i].equal : cases[i].greater);
      EXPECT_EQ(q.Holds(conditions[i]), expected) << "A=" << left << " op " << cases[i].op;
    }
  }
}

TEST(Compare, MixedWidthsAndTextColumnsInIntegerComparisons) {
  CStatement stmt;
  QueryBuilder q(stmt);
  // 16-byte record: TINYINT at 0, SMALLINT at 2, a 7-wide VARCHAR from 4, and INTEGER at 12.
  const int t = q.Table(16);
  const QueryValue tiny = q.Column(t, 0, SQL_TINYINT);
  const QueryValue small = q.Column(t, 2, SQL_SMALLINT);
  const QueryValue text = q.Column(t, 4, SQL_VARCHAR, 7);
  const QueryValue integer = q.Column(t, 12, SQL_INTEGER);
  // The comparison type is given separately from the operand types. Here a 1-byte and a 2-byte
  // column meet in a SMALLINT comparison, and text meets an integer in an INTEGER comparison.
  const QueryValue tiny_lt_small = q.Add(tiny, OP_LT, small, SQL_SMALLINT);
  const QueryValue text_eq_int = q.Add(text, OP_EQ, integer, SQL_INTEGER);
  const QueryValue text_ne_int = q.Add(text, OP_NE, integer, SQL_INTEGER);
  ASSERT_TRUE(q.Finish());

  q.SetInt(tiny, -1);  // 0xFF: signed, so below 200
  q.SetInt(small, 200);
  // The text "12" converts to 12 in the INTEGER comparison, so EQ holds and NE fails.
  q.SetText(text, "12");
  q.SetInt(integer, 12);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(tiny_lt_small));
  EXPECT_TRUE(q.Holds(text_eq_int));
  EXPECT_FALSE(q.Holds(text_ne_int));

  // Text that is not all digits is NULL in an integer comparison.
  q.SetText(text, "12a");
  // With "12a" the text side is NULL. EQ fails and NE holds, as with any single NULL operand.
  ASSERT_TRUE(q.Evaluate());
  EXPECT_FALSE(q.Holds(text_eq_int));
  EXPECT_TRUE(q.Holds(text_ne_int));
}

TEST(Compare, DoublesAreEqualWithinFiveBillionths) {
  struct Case {
    double left, right;
    bool equal;
  };
  // Values within 5e-9 count as equal. 1.0 against 1.000000004 differs by 4e-9 and is equal.
  // Against 1.00000002 it differs by 2e-8 and is not. 1e-10 against 0 is equal.
  const Case cases[] = {
      {1.0, 1.0, true},         {1.0, 1.000000004, true}, {1.0, 0.999999996, true},
      {1.0, 1.00000002, false}, {0.0, -4e-9, true},       {1e-10, 0.0, true},
      {-2.5, 2.5, false},
  };
  for (const Case& c : cases) {
    CStatement stmt;
    QueryBuilder q(stmt);
    const int t = q.Table(16);
    const QueryValue x = q.Column(t, 0, SQL_DOUBLE);
    const QueryValue y = q.Column(t, 8, SQL_DOUBLE);
    const QueryValue eq = q.Add(x, OP_EQ, y, SQL_DOUBLE);
    const QueryValue lt = q.Add(x, OP_LT, y, SQL_DOUBLE);
    ASSERT_TRUE(q.Finish());
    q.SetDouble(x, c.left);
    q.SetDouble(y, c.right);
    ASSERT_TRUE(q.Evaluate());
    EXPECT_EQ(q.Holds(eq), c.equal) << c.left << " = " << c.right;
    // LT holds only when the pair is not equal inside the tolerance. So 1.0 < 1.000000004 is
    // false, even though the raw doubles are ordered that way.
    EXPECT_EQ(q.Holds(lt), !c.equal && c.left < c.right) << c.left << " < " << c.right;
  }
}

TEST(Compare, TextIgnoresCaseAndTrailingBlanksAndComparesWholeStrings) {
  struct Case {
    const char* column;
    const char* constant;
    int16_t op;
    bool outcome;
  };
  // Text compares ignoring case, and blanks at the end are dropped. A shorter string that is a
  // prefix sorts first and is never equal: "ab" < "abc". "a" < "B" holds only because case is
  // folded; raw ASCII would put 'B' first.
  const Case cases[] = {
      {"abc", "ABC", OP_EQ, true},      {"ABC   ", "abc", OP_EQ, true}, {"ab", "abc", OP_EQ, false},
      {"ab", "abc", OP_LT, true},       {"abd", "ABC", OP_GT, true},    {"", "", OP_EQ, true},
      {"Smith", "smith", OP_NE, false}, {"a", "B", OP_LT, true},
  };
  for (const Case& c : cases) {
    CStatement stmt;
    QueryBuilder q(stmt);
    // An 8-wide CHAR column at offset 0 of a 9-byte record; each case builds its own statement.
    const QueryValue name = q.Column(q.Table(9), 0, SQL_CHAR, 8);
    const QueryValue cond =
        q.Add(name, c.op, QueryBuilder::Constant(c.constant, SQL_VARCHAR), SQL_VARCHAR);
    ASSERT_TRUE(q.Finish());
    q.SetText(name, c.column);
    ASSERT_TRUE(q.Evaluate());
    EXPECT_EQ(q.Holds(cond), c.outcome)
        << "'" << c.column << "' op " << c.op << " '" << c.constant << "'";
  }
}

TEST(Compare, DatesAsDayNumbersAndAgainstTimestamps) {
  CStatement stmt;
  QueryBuilder q(stmt);
  // A date column takes two bytes, the 16-bit day number.
  const QueryValue when = q.Column(q.Table(2), 0, SQL_DATE);
  const QueryValue before =
      q.Add(when, OP_LT, QueryBuilder::Constant("2011-02-01", SQL_DATE), SQL_DATE);
  // A date compared as a timestamp behaves as midnight of that day. It equals "2011-01-31
  // 00:00:00" and is below noon of the same day.
  const QueryValue same_ts = q.Add(
      when, OP_EQ, QueryBuilder::Constant("2011-01-31 00:00:00", SQL_TIMESTAMP), SQL_TIMESTAMP);
  const QueryValue before_noon = q.Add(
      when, OP_LT, QueryBuilder::Constant("2011-01-31 12:00:00", SQL_TIMESTAMP), SQL_TIMESTAMP);
  ASSERT_TRUE(q.Finish());

  q.SetInt(when, Day(2011, 1, 31));
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(before));
  EXPECT_TRUE(q.Holds(same_ts));
  EXPECT_TRUE(q.Holds(before_noon));

  // The next day is not below 2011-02-01, matches no midnight timestamp of the 31st, and is not
  // below its noon.
  q.SetInt(when, Day(2011, 2, 1));
  ASSERT_TRUE(q.Evaluate());
  EXPECT_FALSE(q.Holds(before));
  EXPECT_FALSE(q.Holds(same_ts));
  EXPECT_FALSE(q.Holds(before_noon));
}

TEST(Compare, IntegerColumnAgainstTextConstants) {
  // The constant's text is converted into the comparison type: only digits make a
  // number, anything else is NULL and follows the NULL rules.
  struct Case {
    const char* constant;
    bool equal;
    bool not_equal;
  };
  // "-12" and "12.0" are not all digits, so they convert to NULL. "13" is a number that just
  // differs.
  const Case cases[] = {
      {"12", true, false},
      {"-12", false, true},
      {"12.0", false, true},
      {"13", false, true},
  };
  for (const Case& c : cases) {
    CStatement stmt;
    QueryBuilder q(stmt);
    const QueryValue col = q.Column(q.Table(4), 0, SQL_INTEGER);
    const QueryValue eq =
        q.Add(col, OP_EQ, QueryBuilder::Constant(c.constant, SQL_INTEGER), SQL_INTEGER);
    const QueryValue ne =
        q.Add(col, OP_NE, QueryBuilder::Constant(c.constant, SQL_INTEGER), SQL_INTEGER);
    ASSERT_TRUE(q.Finish()) << c.constant;
    for (int32_t value : {12, -12}) {
      q.SetInt(col, value);
      ASSERT_TRUE(q.Evaluate());
      // EQ holds only for the row value 12 against the constant "12"; a NULL constant or 13 never
      // matches.
      const bool match = value == 12 && c.equal;
      EXPECT_EQ(q.Holds(eq), match) << value << " = '" << c.constant << "'";
      // For -12, NE always holds: against "12" and "13" it is a real difference, and against a
      // NULL constant it is the one-NULL rule.
      EXPECT_EQ(q.Holds(ne), value == 12 ? c.not_equal : true)
          << value << " <> '" << c.constant << "'";
    }
  }
}

// ---------------------------------------------------------------------------
// Arithmetic

TEST(Arithmetic, DoubleRules) {
  struct Case {
    double left;
    bool left_null;
    int16_t op;
    double right;
    double expected;
  };
  // Double arithmetic never gives NULL. Division by zero, or by a divisor within the near-zero
  // tolerance, yields 0. An operand such as 1e-9 is taken as 0, so 5 + 1e-9 is exactly 5. A NULL
  // operand counts as 0: NULL + 3 = 3 and NULL * 3 = 0.
  const Case cases[] = {
      {10, false, OP_DIV, 0, 0},     // division by 0 gives 0
      {10, false, OP_DIV, 4e-9, 0},  // and so does division by a near-zero
      {7, false, OP_DIV, 2, 3.5},    {2, false, OP_MUL, 3, 6},
      {5, false, OP_ADD, 1e-9, 5},                             // a near-zero operand counts as 0
      {5, false, OP_SUB, 7.5, -2.5}, {0, true, OP_ADD, 3, 3},  // NULL counts as 0
      {0, true, OP_MUL, 3, 0},
  };
  for (const Case& c : cases) {
    CStatement stmt;
    QueryBuilder q(stmt);
    const int t = q.Table(16);
    const QueryValue x = q.Column(t, 0, SQL_DOUBLE);
    const QueryValue y = q.Column(t, 8, SQL_DOUBLE);
    const QueryValue r = q.Add(x, c.op, y, SQL_DOUBLE);
    ASSERT_TRUE(q.Finish());
    q.SetDouble(x, c.left);
    // SetNull after SetDouble leaves the 0 in the bytes but marks the column NULL; the NULL mark
    // is what the arithmetic goes by.
    if (c.left_null) q.SetNull(x);
    q.SetDouble(y, c.right);
    ASSERT_TRUE(q.Evaluate());
    // Even with a NULL operand the double result is not NULL.
    EXPECT_FALSE(q.ResultNull(r));
    EXPECT_EQ(q.ResultDouble(r), c.expected) << c.left << " op " << c.op << " " << c.right;
  }
}

TEST(Arithmetic, NestedExpressionsUseTheirOperandsResults) {
  // X = A * B + 1 evaluates X = ((A * B) + 1); integer columns are read as doubles.
  CStatement stmt;
  QueryBuilder q(stmt);
  const int t = q.Table(12);
  // A is INTEGER at 0, B is SMALLINT at 4, and X is INTEGER at 6, all inside the 12-byte record.
  const QueryValue a = q.Column(t, 0, SQL_INTEGER);
  const QueryValue b = q.Column(t, 4, SQL_SMALLINT);
  const QueryValue x = q.Column(t, 6, SQL_INTEGER);
  // The product is added first so the sum can take it as an operand. 6 * -7 = -42, plus 1 gives
  // -41, which is equal to X.
  const QueryValue product = q.Add(a, OP_MUL, b, SQL_DOUBLE);
  const QueryValue sum =
      q.Add(product, OP_ADD, QueryBuilder::Constant("1", SQL_DOUBLE), SQL_DOUBLE);
  const QueryValue eq = q.Add(x, OP_EQ, sum, SQL_DOUBLE);
  ASSERT_TRUE(q.Finish());
  q.SetInt(a, 6);
  q.SetInt(b, -7);
  q.SetInt(x, -41);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_EQ(q.ResultDouble(sum), -41.0);
  EXPECT_TRUE(q.Holds(eq));
}

TEST(Arithmetic, DatesAndSmallIntegersIn16Bits) {
  struct Case {
    int16_t left_type;
    int64_t left;
    int16_t op;
    int16_t right_type;
    int64_t right;
    int16_t result_type;
    bool null;
    int64_t expected;
  };
  const uint16_t d1 = Day(2011, 3, 1);
  const uint16_t d2 = Day(2011, 2, 1);
  // The 16-bit rules are shown by the cases. Date minus date gives days: March 1 minus February 1,
  // 2011 is 28. Date plus or minus an integer moves by days. SMALLINT division by zero gives NULL,
  // unlike doubles.
  const Case cases[] = {
      {SQL_DATE, d1, OP_SUB, SQL_DATE, d2, SQL_SMALLINT, false, 28},  // days between
      {SQL_DATE, d2, OP_SUB, SQL_DATE, d1, SQL_SMALLINT, false, -28},
      {SQL_DATE, d2, OP_ADD, SQL_INTEGER, 28, SQL_DATE, false, d1},
      {SQL_DATE, d1, OP_SUB, SQL_INTEGER, 28, SQL_DATE, false, d2},
      {SQL_SMALLINT, 100, OP_DIV, SQL_SMALLINT, 0, SQL_SMALLINT, true, 0},  // NULL
      {SQL_SMALLINT, 100, OP_DIV, SQL_SMALLINT, 7, SQL_SMALLINT, false, 14},
      // Division is unsigned 16-bit: -6 is 65530.
      {SQL_SMALLINT, -6, OP_DIV, SQL_SMALLINT, 2, SQL_SMALLINT, false, 32765},
      {SQL_SMALLINT, 300, OP_MUL, SQL_SMALLINT, 300, SQL_SMALLINT, false,
       static_cast<int16_t>(90000 & 0xFFFF)},  // wraps in 16 bits
  };
  for (const Case& c : cases) {
    CStatement stmt;
    QueryBuilder q(stmt);
    // Both operands sit at offsets 0 and 4 of an 8-byte record, wide enough for every operand type
    // used in the cases.
    const int t = q.Table(8);
    const QueryValue x = q.Column(t, 0, c.left_type);
    const QueryValue y = q.Column(t, 4, c.right_type);
    const QueryValue r = q.Add(x, c.op, y, c.result_type);
    ASSERT_TRUE(q.Finish());
    q.SetInt(x, c.left);
    q.SetInt(y, c.right);
    ASSERT_TRUE(q.Evaluate());
    // ResultNull is checked first; the stored number is compared only when the result is not NULL.
    EXPECT_EQ(q.ResultNull(r), c.null) << c.left << " op " << c.op << " " << c.right;
    if (!c.null) {
      EXPECT_EQ(q.ResultInt(r), c.expected) << c.left << " op " << c.op << " " << c.right;
    }
  }
}

TEST(Arithmetic, NullOperandMakesA16BitResultNull) {
  CStatement stmt;
  QueryBuilder q(stmt);
  const int t = q.Table(4);
  const QueryValue x = q.Column(t, 0, SQL_DATE);
  const QueryValue y = q.Column(t, 2, SQL_DATE);
  // Two dates at offsets 0 and 2. A NULL operand in 16-bit arithmetic makes the result NULL, and
  // IS NULL can test that result like a column.
  const QueryValue days = q.Add(x, OP_SUB, y, SQL_SMALLINT);
  const QueryValue is_null = q.Test(days, OP_IS_NULL);
  // In double arithmetic the NULL result of the date difference counts as 0.
  const QueryValue plus = q.Add(days, OP_ADD, QueryBuilder::Constant("2", SQL_DOUBLE), SQL_DOUBLE);
  ASSERT_TRUE(q.Finish());
  q.SetInt(x, 500);
  q.SetNull(y);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.ResultNull(days));
  EXPECT_TRUE(q.Holds(is_null));
  // The NULL day count enters double arithmetic as 0, so the sum is 0 + 2.
  EXPECT_EQ(q.ResultDouble(plus), 2.0);
}

TEST(Arithmetic, TextOperandIsAnInvalidExpression) {
  CStatement stmt;
  QueryBuilder q(stmt);
  const int t = q.Table(12);
  const QueryValue text = q.Column(t, 0, SQL_VARCHAR, 7);
  const QueryValue num = q.Column(t, 8, SQL_INTEGER);
  // Finish accepts a text operand in arithmetic. Evaluate then fails and sets stmt.error to
  // kErrSyntaxExpression.
  q.Add(num, OP_ADD, text, SQL_DOUBLE);
  ASSERT_TRUE(q.Finish());
  q.SetText(text, "12");
  q.SetInt(num, 1);
  EXPECT_FALSE(q.Evaluate());
  EXPECT_EQ(stmt.error, kErrSyntaxExpression);
}

TEST(Arithmetic, OperatorsThatAreNoOperationFail) {
  // None of these operators has a value of its own to compute as a binary expression, and each one
  // makes Evaluate fail with kErrSyntaxExpression.
  for (int16_t op : {OP_BETWEEN, OP_NOT_BETWEEN, OP_IS, OP_NOT, OP_NONE}) {
    CStatement stmt;
    QueryBuilder q(stmt);
    const QueryValue x = q.Column(q.Table(4), 0, SQL_INTEGER);
    q.Add(x, op, QueryBuilder::Constant("1", SQL_INTEGER), SQL_INTEGER);
    ASSERT_TRUE(q.Finish());
    EXPECT_FALSE(q.Evaluate()) << op;
    EXPECT_EQ(stmt.error, kErrSyntaxExpression) << op;
  }
  CStatement stmt;
  // On a fresh statement expression index 0 is expected to fail with the same error code.
  EXPECT_FALSE(EvaluateExpression(stmt, 0));
  EXPECT_EQ(stmt.error, kErrSyntaxExpression);
}

// ---------------------------------------------------------------------------
// Bit operators

TEST(Bits, AndOrXorStoredInTheResultWidth) {
  struct Case {
    int16_t type;
    int64_t left;
    int16_t op;
    int64_t right;
    int64_t expected;
  };
  // The result keeps the width of its type. For example, SMALLINT 0x7FFF OR -32768 fills all 16
  // bits and reads back as -1. TINYINT 0x0F OR -16 fills all 8 bits, again -1.
  const Case cases[] = {
      {SQL_INTEGER, 12, OP_BITAND, 10, 8},
      {SQL_INTEGER, 12, OP_BITOR, 3, 15},
      {SQL_INTEGER, 12, OP_BITXOR, 10, 6},
      {SQL_INTEGER, -1, OP_BITAND, 0x7FFFFFFF, 0x7FFFFFFF},
      {SQL_SMALLINT, 0x7FFF, OP_BITOR, -32768, -1},
      {SQL_TINYINT, 0x0F, OP_BITOR, -16, -1},
      {SQL_TINYINT, 0x55, OP_BITXOR, 0x0F, 0x5A},
  };
  for (const Case& c : cases) {
    CStatement stmt;
    QueryBuilder q(stmt);
    const int t = q.Table(8);
    const QueryValue x = q.Column(t, 0, c.type);
    const QueryValue y = q.Column(t, 4, c.type);
    const QueryValue r = q.Add(x, c.op, y, c.type);
    ASSERT_TRUE(q.Finish());
    q.SetInt(x, c.left);
    q.SetInt(y, c.right);
    ASSERT_TRUE(q.Evaluate());
    EXPECT_EQ(q.ResultInt(r), c.expected) << c.left << " op " << c.op << " " << c.right;
    // The result's indicator holds the byte width of the stored value: 4 for INTEGER, 2 for
    // SMALLINT and 1 for TINYINT.
    EXPECT_EQ(*q.Result(r).indicator, static_cast<int32_t>(c.type == SQL_INTEGER    ? 4
                                                           : c.type == SQL_SMALLINT ? 2
                                                                                    : 1));
  }
}

TEST(Bits, NullOperandGivesNull) {
  CStatement stmt;
  QueryBuilder q(stmt);
  const QueryValue x = q.Column(q.Table(4), 0, SQL_INTEGER);
  // Unlike double arithmetic, a bit operator with a NULL operand yields a NULL result rather than
  // treating it as 0.
  const QueryValue r = q.Add(x, OP_BITAND, QueryBuilder::Constant("3", SQL_INTEGER), SQL_INTEGER);
  ASSERT_TRUE(q.Finish());
  q.SetNull(x);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.ResultNull(r));
}

// ---------------------------------------------------------------------------
// LIKE

TEST(Like, PatternMatching) {
  struct Case {
    const char* subject;
    const char* pattern;
    bool match;
  };
  // % matches any run of characters, including none, and _ matches exactly one. Letters match
  // regardless of case. "xxababcx" LIKE "%abc%" needs the first "ab" at offset 2 to be dropped and
  // the match tried again later. In "Smith & Co" against "s%& c_", % takes "mith ", "& " and "c"
  // match literally, and _ takes "o".
  const Case cases[] = {
      {"abc", "AB%", true},
      {"ABX", "AB%", true},
      {"AB", "AB%", true},
      {"A", "AB%", false},
      {"ABC", "A_C", true},
      {"ABBC", "A_C", false},
      {"AC", "A_C", false},
      {"", "%%%", true},
      {"anything", "%%%", true},
      {"anything", "%", true},
      {"ABC", "%B%", true},
      {"AXBYC", "A%B%C", true},
      {"AXBY", "A%B%C", false},
      {"aab", "%ab", true},
      {"xxababcx", "%abc%", true},
      {"xxababx", "%abc%", false},
      {"aa", "a%a", true},
      {"a", "a%a", false},
      {"AB", "A%C", false},  // the subject runs out before C
      {"", "%A", false},
      {"", "_", false},
      {"", "", true},
      {"a", "", false},
      {"abc", "abc", true},
      {"abcd", "abc", false},
      {"a%c", "a%c", true},  // no escape: % in the subject is an ordinary character
      {"Smith & Co", "s%& c_", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LikeMatch(c.subject, c.pattern), c.match)
        << "'" << c.subject << "' LIKE '" << c.pattern << "'";
  }
}

TEST(Like, PatternSideAndNegation) {
  struct Case {
    const char* column;
    QueryValue left_constant;  // kind VAL_NONE: the column is on the left
    const char* right_constant;
    int16_t op;
    bool outcome;
  };
  CStatement stmt;
  QueryBuilder q(stmt);
  const QueryValue name = q.Column(q.Table(9), 0, SQL_VARCHAR, 8);
  // Both conditions share the pattern "a%". For "ABC" LIKE holds and NOT LIKE fails, and on "XBC "
  // they swap.
  const QueryValue col_like =
      q.Add(name, OP_LIKE, QueryBuilder::Constant("a%", SQL_VARCHAR), SQL_VARCHAR);
  const QueryValue col_not_like =
      q.Add(name, OP_NOT_LIKE, QueryBuilder::Constant("a%", SQL_VARCHAR), SQL_VARCHAR);
  // The constant beside a column is the pattern even on the left.
  const QueryValue const_left =
      q.Add(QueryBuilder::Constant("%c", SQL_VARCHAR), OP_LIKE, name, SQL_VARCHAR);
  // Two constants: the first with a wildcard is the pattern.
  const QueryValue both = q.Add(QueryBuilder::Constant("%X", SQL_VARCHAR), OP_LIKE,
                                QueryBuilder::Constant("AX", SQL_VARCHAR), SQL_VARCHAR);
  ASSERT_TRUE(q.Finish());

  // Every condition is set up before this first Evaluate; each later SetText or SetNull only
  // changes the column bytes before the next Evaluate.
  q.SetText(name, "ABC");
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(col_like));
  EXPECT_FALSE(q.Holds(col_not_like));
  EXPECT_TRUE(q.Holds(const_left));
  EXPECT_TRUE(q.Holds(both));

  q.SetText(name, "XBC ");
  ASSERT_TRUE(q.Evaluate());
  EXPECT_FALSE(q.Holds(col_like));
  EXPECT_TRUE(q.Holds(col_not_like));
  // "XBC " still matches "%c" because the trailing blank is dropped before matching.
  EXPECT_TRUE(q.Holds(const_left));  // trailing blanks are not part of the text

  q.SetNull(name);
  ASSERT_TRUE(q.Evaluate());
  // A NULL subject against a non-NULL pattern is the one-NULL case: LIKE fails and NOT LIKE holds.
  EXPECT_FALSE(q.Holds(col_like));
  EXPECT_TRUE(q.Holds(col_not_like));
}

TEST(Like, TwoNullsAreLike) {
  CStatement stmt;
  QueryBuilder q(stmt);
  const int t = q.Table(10);
  const QueryValue x = q.Column(t, 0, SQL_VARCHAR, 4);
  const QueryValue y = q.Column(t, 5, SQL_VARCHAR, 4);
  // Two 4-wide VARCHAR columns at offsets 0 and 5 of a 10-byte record; LIKE with both sides NULL
  // holds, as in the NULL rules table.
  const QueryValue like = q.Add(x, OP_LIKE, y, SQL_VARCHAR);
  ASSERT_TRUE(q.Finish());
  q.SetNull(x);
  q.SetNull(y);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(like));
}

// ---------------------------------------------------------------------------
// BETWEEN, IN, AND, OR

TEST_F(TwoColumns, BetweenIsTwoComparisons) {
  // X BETWEEN 1 AND 5 is (X >= 1) AND (X <= 5); NOT BETWEEN is (X < 1) OR (X > 5).
  const QueryValue one = QueryBuilder::Constant("1", SQL_INTEGER);
  const QueryValue five = QueryBuilder::Constant("5", SQL_INTEGER);
  // Operator type 0 is used for the AND and OR nodes, which combine the truth of the two inner
  // comparisons.
  const QueryValue between =
      q.Add(q.Add(a, OP_GE, one, SQL_INTEGER), OP_AND, q.Add(a, OP_LE, five, SQL_INTEGER), 0);
  const QueryValue not_between =
      q.Add(q.Add(a, OP_LT, one, SQL_INTEGER), OP_OR, q.Add(a, OP_GT, five, SQL_INTEGER), 0);
  ASSERT_TRUE(q.Finish());
  // 1 and 5 check the inclusive ends, 0 and 6 lie just outside, and 3 lies inside.
  for (int32_t x : {0, 1, 3, 5, 6}) {
    q.SetInt(a, x);
    ASSERT_TRUE(q.Evaluate());
    const bool inside = x >= 1 && x <= 5;
    EXPECT_EQ(q.Holds(between), inside) << x;
    EXPECT_EQ(q.Holds(not_between), !inside) << x;
  }
}

TEST(In, ListsOfConstantsMarkersAndColumns) {
  CStatement stmt;
  QueryBuilder q(stmt);
  const int t = q.Table(8);
  const QueryValue x = q.Column(t, 0, SQL_INTEGER);
  const QueryValue other = q.Column(t, 4, SQL_INTEGER);
  // The list mixes the constants 1 and 3, marker 0 for the first bound parameter, and the column
  // other; x is tested against all four kinds.
  const std::vector<QueryValue> elements = {QueryBuilder::Constant("1", SQL_INTEGER),
                                            QueryBuilder::Constant("3", SQL_INTEGER),
                                            QueryBuilder::Marker(0, SQL_INTEGER), other};
  const QueryValue in = q.In(x, elements, OP_IN, SQL_INTEGER);
  const QueryValue not_in = q.In(x, elements, OP_NOT_IN, SQL_INTEGER);
  // Parameter number 1 carries 5 into marker 0.
  SQLINTEGER param = 5;
  SQLLEN param_length = 0;
  ASSERT_EQ(BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &param, 0,
                          &param_length),
            SQL_SUCCESS);
  ASSERT_TRUE(q.Finish());
  q.SetInt(other, 9);
  // A value of kind VAL_INLIST with index 0 reads the result of the first IN list built. That list
  // is the one for in, so it must agree with in.
  QueryValue list;
  list.kind = VAL_INLIST;
  list.index = 0;
  // 1, 3, 5 and 9 hit the constants, the marker and the column in turn. 4 and 0 hit nothing.
  for (int32_t value : {1, 3, 5, 9, 4, 0}) {
    q.SetInt(x, value);
    ASSERT_TRUE(q.Evaluate());
    const bool member = value == 1 || value == 3 || value == 5 || value == 9;
    EXPECT_EQ(q.Holds(in), member) << value;
    EXPECT_EQ(q.Holds(not_in), !member) << value;
    // The IN list's own result says the same.
    EXPECT_EQ(q.Holds(list), member);
  }
  // A NULL x is in no list of non-NULL elements: IN fails and NOT IN holds.
  q.SetNull(x);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_FALSE(q.Holds(in));
  EXPECT_TRUE(q.Holds(not_in));
}

TEST(In, NullElementMatchesANullValue) {
  CStatement stmt;
  QueryBuilder q(stmt);
  const QueryValue x = q.Column(q.Table(4), 0, SQL_INTEGER);
  const QueryValue in = q.In(x, {QueryBuilder::Marker(0, SQL_INTEGER)}, OP_IN, SQL_INTEGER);
  // The parameter is bound with SQL_NULL_DATA and no buffer, so marker 0 is a NULL element.
  SQLLEN null_data = SQL_NULL_DATA;
  ASSERT_EQ(BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 0, 0, nullptr, 0,
                          &null_data),
            SQL_SUCCESS);
  ASSERT_TRUE(q.Finish());
  // A NULL x matches the NULL element, much as EQ holds between two NULLs; the value 0 does not
  // match it.
  q.SetNull(x);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(in));
  q.SetInt(x, 0);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_FALSE(q.Holds(in));
}

TEST(In, TextListIgnoresCase) {
  CStatement stmt;
  QueryBuilder q(stmt);
  const QueryValue ref = q.Column(q.Table(9), 0, SQL_CHAR, 8);
  const QueryValue in = q.In(
      ref,
      {QueryBuilder::Constant("ACME", SQL_VARCHAR), QueryBuilder::Constant("Bolt", SQL_VARCHAR)},
      OP_IN, SQL_VARCHAR);
  ASSERT_TRUE(q.Finish());
  q.SetText(ref, "bolt");
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(in));
  // "bol" is a prefix of "Bolt" but not equal to it, so IN fails: list members compare as whole
  // strings.
  q.SetText(ref, "bol");
  ASSERT_TRUE(q.Evaluate());
  EXPECT_FALSE(q.Holds(in));
}

TEST_F(TwoColumns, AndOrAndTrue) {
  const QueryValue a_pos = q.Add(a, OP_GT, QueryBuilder::Constant("0", SQL_INTEGER), SQL_INTEGER);
  const QueryValue b_pos = q.Add(b, OP_GT, QueryBuilder::Constant("0", SQL_INTEGER), SQL_INTEGER);
  const QueryValue both = q.Add(a_pos, OP_AND, b_pos, 0);
  const QueryValue either = q.Add(a_pos, OP_OR, b_pos, 0);
  // True() is a condition that always holds, so ANDing it with a_pos leaves a_pos's outcome.
  const QueryValue with_true = q.Add(a_pos, OP_AND, QueryBuilder::True(), 0);
  ASSERT_TRUE(q.Finish());
  for (int32_t x : {-1, 1}) {
    for (int32_t y : {-1, 1}) {
      q.SetInt(a, x);
      q.SetInt(b, y);
      ASSERT_TRUE(q.Evaluate());
      EXPECT_EQ(q.Holds(both), x > 0 && y > 0) << x << "," << y;
      EXPECT_EQ(q.Holds(either), x > 0 || y > 0) << x << "," << y;
      EXPECT_EQ(q.Holds(with_true), x > 0) << x << "," << y;
    }
  }
  EXPECT_TRUE(ConditionTrue(stmt, QueryBuilder::True()));
  // A default QueryValue is not a condition that holds.
  EXPECT_FALSE(ConditionTrue(stmt, QueryValue{}));
}

TEST_F(TwoColumns, AggregateExpressionsWaitForTheGroupingStage) {
  const QueryValue sum = q.Add(a, OP_ADD, b, SQL_DOUBLE);
  // Expression 0 is the sum, the only expression added here. Marking it AGG_ALREADY sets it aside
  // until the grouping pass.
  q.query().expressions[0].aggregate = AGG_ALREADY;
  ASSERT_TRUE(q.Finish());
  q.SetInt(a, 2);
  q.SetInt(b, 3);
  const int32_t index = 0;
  // Without the third argument the marked expression is skipped and its result stays NULL. Passing
  // true evaluates it, giving 2 + 3 = 5.
  ASSERT_TRUE(EvaluateExpressions(stmt, std::span<const int32_t>(&index, 1)));
  EXPECT_TRUE(q.ResultNull(sum));  // not evaluated yet
  ASSERT_TRUE(EvaluateExpressions(stmt, std::span<const int32_t>(&index, 1), true));
  EXPECT_EQ(q.ResultDouble(sum), 5.0);
}

// ---------------------------------------------------------------------------
// Bytes

TEST(Bytes, TextFieldEndingTheRecordIsNotReadPast) {
  // The record ends inside the column's declared width and holds no terminator: the
  // text ends with the record (a read past it would be a heap overflow).
  CStatement stmt;
  QueryBuilder q(stmt);
  // The record is 8 bytes, but the CHAR column at offset 4 is declared 20 wide. Only bytes 4 to 7
  // exist for it.
  const int t = q.Table(8);
  const QueryValue text = q.Column(t, 4, SQL_CHAR, 20);
  const QueryValue eq =
      q.Add(text, OP_EQ, QueryBuilder::Constant("wxyz", SQL_VARCHAR), SQL_VARCHAR);
  ASSERT_TRUE(q.Finish());
  // The four letters fill the record's last bytes with no terminator, and the comparison still
  // sees exactly "WXYZ", which equals "wxyz" ignoring case.
  std::memcpy(q.FieldValue(text).data, "WXYZ", 4);
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(eq));
}

TEST(Bytes, NumberFieldCutByTheRecordIsAnError) {
  CStatement stmt;
  QueryBuilder q(stmt);
  // A double needs 8 bytes, but at offset 4 of a 6-byte record only 2 remain, so Evaluate fails
  // with kErrSyntaxExpression instead of reading on.
  const QueryValue x = q.Column(q.Table(6), 4, SQL_DOUBLE);
  q.Add(x, OP_EQ, QueryBuilder::Constant("1", SQL_DOUBLE), SQL_DOUBLE);
  ASSERT_TRUE(q.Finish());
  EXPECT_FALSE(q.Evaluate());
  EXPECT_EQ(stmt.error, kErrSyntaxExpression);
}

TEST(Bytes, FieldWithoutBytesReadsAsNull) {
  CStatement stmt;
  QueryBuilder q(stmt);
  const QueryValue x = q.Column(q.Table(4), 0, SQL_INTEGER);
  const QueryValue is_null = q.Test(x, OP_IS_NULL);
  ASSERT_TRUE(q.Finish());
  // With no data pointer the column reads as NULL and evaluation still succeeds.
  q.FieldValue(x).data = nullptr;  // not pointed at a record
  ASSERT_TRUE(q.Evaluate());
  EXPECT_TRUE(q.Holds(is_null));
}

TEST(Text, CompareTextNoCase) {
  // The sign shows the order: 0 for equal ignoring case, negative when the first sorts first. A
  // shorter string that is a prefix sorts first, so "" < "a" and "abcd" > "ABC".
  EXPECT_EQ(CompareTextNoCase("abc", "ABC"), 0);
  EXPECT_LT(CompareTextNoCase("abc", "abd"), 0);
  EXPECT_GT(CompareTextNoCase("abcd", "ABC"), 0);
  EXPECT_LT(CompareTextNoCase("", "a"), 0);
  EXPECT_EQ(CompareTextNoCase("", ""), 0);
}

// Only A-Z fold, whatever locale the host process runs in (Python sets LC_CTYPE; a
// Latin-1 locale would fold the code page's accented letters): the index search and
// the sort fold the same way, and must agree with the conditions.
TEST(Text, OnlyAsciiLettersFoldInEveryLocale) {
  const char* const previous = std::setlocale(LC_CTYPE, nullptr);
  // The name is copied into a std::string because a later setlocale call may overwrite the buffer
  // that the returned pointer refers to.
  const std::string saved = previous != nullptr ? previous : "C";
  for (const char* locale : {"C", "C.UTF-8", "en_GB.ISO-8859-1", "fr_FR.ISO-8859-1"}) {
    // A locale the host does not have is skipped rather than failing the test.
    if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;  // not installed
    SCOPED_TRACE(locale);
    // Case folding changes only ASCII letters. The high byte is compared as it stands, so equal
    // high bytes match and different ones never do.
    EXPECT_EQ(CompareTextNoCase("Caf\xE9", "CAF\xE9"), 0);
    EXPECT_NE(CompareTextNoCase("caf\xE9", "CAF\xC9"), 0);
    EXPECT_LT(CompareTextNoCase("\xC9", "\xE9"), 0);  // byte order, as the index has it
    EXPECT_TRUE(LikeMatch("\xC9nergie", "\xC9%"));
    EXPECT_FALSE(LikeMatch("\xE9nergie", "\xC9%"));
    EXPECT_TRUE(LikeMatch("Holdings \xA3 Ltd", "%\xA3%"));
  }
  // Puts back the LC_CTYPE setting saved at the start, so later tests in the process run under the
  // same locale as before.
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace vl40::odbc
