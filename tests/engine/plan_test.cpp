// The planner through SQLPrepare: outer joins written in WHERE and the table order they
// force, condition sets and what stays in WHERE, table filters, relations and join
// order, the six index passes with operator mirroring, IN lists, defaults, the early
// row limit, multiple-key indexes, the plan trace, and the invariants of any plan.
#include "odbc/engine/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/prepare_fixture.h"
#include "odbc/engine/relations.h"
#include "odbc/trace.h"
#include "platform/machine_root.h"
#include "support/file_contents.h"
#include "support/temp_root.h"

namespace vl40::odbc::test {
namespace {

class PlanTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    InstallPlanner();
  }
  void TearDown() override { SetPreparePhases({}); }

  // Runs a statement that must prepare.
  void Ok(const std::string& sql) { ASSERT_EQ(Run(sql), SQL_SUCCESS) << sql << ": " << Message(); }

  int At(const std::string& alias) const {
    for (size_t t = 0; t < Q().tables.size(); ++t) {
      if (Q().tables[t].alias == alias) return static_cast<int>(t);
    }
    ADD_FAILURE() << "no table " << alias;
    return -1;
  }
  const QueryTable& Tab(const std::string& alias) const {
    return Q().tables.at(static_cast<size_t>(At(alias)));
  }
  std::string Order() const {
    std::string order;
    for (const QueryTable& t : Q().tables) order += (order.empty() ? "" : " ") + t.alias;
    return order;
  }

  // A value with columns qualified by their table's alias.
  std::string V(const QueryValue& v, int depth = 0) const {
    const QueryDescription& q = Q();
    if (depth > 60) return "...";
    switch (v.kind) {
      case VAL_FIELD: {
        const QueryField& f = q.fields.at(static_cast<size_t>(v.index));
        return q.tables.at(static_cast<size_t>(f.table)).alias + "." + std::string(f.column->name);
      }
      case VAL_FIXED:
        return "'" + v.text + "'";
      case VAL_PARAM:
        return "?" + std::to_string(v.index);
      case VAL_TRUE:
        return "TRUE";
      case VAL_NONE:
        return "NONE";
      case VAL_EXPR:
      case VAL_COND: {
        const Expression& e = q.expressions.at(static_cast<size_t>(v.index));
        if (e.op == OP_IS_NULL) return "(" + V(e.left, depth + 1) + " IS NULL)";
        if (e.op == OP_IN || e.op == OP_NOT_IN) {
          std::string list;
          for (const QueryValue& element :
               q.in_lists.at(static_cast<size_t>(e.right.index)).elements) {
            list += (list.empty() ? "" : ", ") + V(element, depth + 1);
          }
          return "(" + V(e.left, depth + 1) + (e.op == OP_IN ? " IN [" : " NOT IN [") + list + "])";
        }
        return "(" + V(e.left, depth + 1) + " " + OpText(e.op) + " " + V(e.right, depth + 1) + ")";
      }
      default:
        return "<" + std::to_string(v.kind) + ">";
    }
  }
  std::string X(int32_t expression) const {
    if (expression < 0) return "-";
    QueryValue v;
    v.kind = VAL_COND;
    v.index = expression;
    return V(v);
  }

  // The conjuncts of a condition other than TRUE, joined by " & " ("" when none).
  void Parts(const QueryValue& v, std::vector<std::string>& out) const {
    if (v.kind == VAL_COND && Q().expressions.at(static_cast<size_t>(v.index)).op == OP_AND) {
      const Expression& e = Q().expressions.at(static_cast<size_t>(v.index));
      Parts(e.left, out);
      Parts(e.right, out);
    } else if (v.kind != VAL_TRUE && v.kind != VAL_NONE) {
      out.push_back(V(v));
    }
  }
  std::string Parts(const QueryValue& v) const {
    std::vector<std::string> parts;
    Parts(v, parts);
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : " & ") + p;
    return text;
  }
  std::string Where() const { return Parts(Q().where); }
  std::string SetOf(const std::string& alias) const {
    return Parts(Q().condition_sets.at(static_cast<size_t>(Tab(alias).condition_set)).condition);
  }
  std::string Filter(const std::string& alias) const { return Parts(Tab(alias).filter); }
};

struct ErrorCase {
  const char* sql;
  const char* message;
};

// ---------------------------------------------------------------------------
// Outer joins written in WHERE

TEST_F(PlanTest, OuterJoinOperatorsPutTheOptionalTableBehindItsPreservedTables) {
  struct Case {
    const char* sql;
    const char* order;
    const char* optional;
    const char* preserved;  // aliases of the preserved slots, "-" for none
  };
  const Case cases[] = {
      // FROM B, A WHERE A.X *= B.X moves B behind A; the three spellings agree.
      {"SELECT S.NAME, H.TYPE FROM AUDIT_HEADER H, SALES_LEDGER S "
       "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF",
       "S H", "H", "S -"},
      {"SELECT S.NAME, H.TYPE FROM AUDIT_HEADER H, SALES_LEDGER S "
       "WHERE H.ACCOUNT_REF =* S.ACCOUNT_REF",
       "S H", "H", "S -"},
      {"SELECT S.NAME, H.TYPE FROM AUDIT_HEADER H, SALES_LEDGER S "
       "WHERE S.ACCOUNT_REF = H.ACCOUNT_REF (+)",
       "S H", "H", "S -"},
      {"SELECT S.NAME, H.TYPE FROM AUDIT_HEADER H, SALES_LEDGER S "
       "WHERE H.ACCOUNT_REF (+) = S.ACCOUNT_REF",
       "S H", "H", "S -"},
      // Already in order: nothing moves.
      {"SELECT S.NAME, H.TYPE FROM SALES_LEDGER S, AUDIT_HEADER H "
       "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF",
       "S H", "H", "S -"},
      // The tables in between move one place forward.
      {"SELECT S.NAME, H.TYPE FROM AUDIT_HEADER H, DEPARTMENT D, SALES_LEDGER S "
       "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF",
       "D S H", "H", "S -"},
      // Two preserved tables: behind both.
      {"SELECT S.NAME, H.TYPE FROM AUDIT_HEADER H, SALES_LEDGER S, PURCHASE_LEDGER P "
       "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF AND P.ACCOUNT_REF *= H.ACCOUNT_REF",
       "S P H", "H", "S P"},
      // A chain: D depends on H, H on S.
      {"SELECT S.NAME, H.TYPE FROM DEPARTMENT D, AUDIT_HEADER H, SALES_LEDGER S "
       "WHERE H.DETAILS *= D.NAME AND S.ACCOUNT_REF *= H.ACCOUNT_REF",
       "S H D", "H", "S -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Ok(c.sql);
    EXPECT_EQ(Order(), c.order);
    const QueryTable& optional = Tab(c.optional);
    EXPECT_EQ(optional.join_kind, kJoinLeftOuter);
    const auto slot = [&](int16_t t) {
      return t < 0 ? std::string("-") : Q().tables.at(static_cast<size_t>(t)).alias;
    };
    EXPECT_EQ(slot(optional.preserved[0]) + " " + slot(optional.preserved[1]), c.preserved);
    // Every reference followed the moves: columns name their own tables.
    EXPECT_EQ(Q().result_columns.size(), 2u);
    EXPECT_EQ(V(Q().row_values.at(0)), "S.NAME");
    EXPECT_EQ(V(Q().row_values.at(1)), "H.TYPE");
    for (const QueryField& f : Q().fields) {
      const auto columns =
          catalog::TableColumns(*Q().tables.at(static_cast<size_t>(f.table)).table);
      EXPECT_NE(std::find(columns.begin(), columns.end(), f.column), columns.end());
    }
    // The operators became plain equality.
    for (const Expression& e : Q().expressions) {
      EXPECT_NE(e.op, OP_LEFT_OUTER);
      EXPECT_NE(e.op, OP_RIGHT_OUTER);
    }
  }
}

TEST_F(PlanTest, OuterJoinErrors) {
  const ErrorCase cases[] = {
      {"SELECT NAME FROM SALES_LEDGER S, AUDIT_HEADER H "
       "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF AND H.DETAILS *= S.NAME",
       "Syntax error: Circular Outer Joins"},
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H, DEPARTMENT D "
       "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF AND H.DETAILS *= D.NAME AND D.NAME *= S.NAME",
       "Syntax error: Circular Outer Joins"},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.DEPT_NUMBER *= 5",
       "Syntax error: Outer Join must not include fixed data"},
      {"SELECT NAME FROM SALES_LEDGER S WHERE 'A' =* S.ACCOUNT_REF",
       "Syntax error: Outer Join must not include fixed data"},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF = ? (+)",
       "Syntax error: Outer Join must not include fixed data"},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF *= S.NAME",
       "Syntax error: Tables in Outer Join must be different"},
      {"SELECT S.NAME FROM AUDIT_HEADER H, SALES_LEDGER S, PURCHASE_LEDGER P, DEPARTMENT D "
       "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF AND P.ACCOUNT_REF *= H.ACCOUNT_REF "
       "AND D.NAME *= H.DETAILS",
       "Syntax error: Only one Outer Join allowed on each table"},
      // ON conditions that read each other's tables cannot be ordered either; without
      // WHERE the check happens in a later phase.
      {"SELECT S.NAME FROM SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON (H.ACCOUNT_REF = "
       "P.ACCOUNT_REF) "
       "LEFT JOIN PURCHASE_LEDGER P ON (P.ACCOUNT_REF = H.ACCOUNT_REF)",
       "Syntax error: Circular Outer Joins"},
      {"SELECT S.NAME FROM SALES_LEDGER S JOIN AUDIT_HEADER H ON S.ACCOUNT_REF *= 'A'",
       "Syntax error: Outer Join must not include fixed data"},
  };
  for (const bool use_index : {true, false}) {
    dbc_.use_index = use_index;
    for (const ErrorCase& c : cases) {
      SCOPED_TRACE(std::string(c.sql) + (use_index ? "" : " (UseIndex off)"));
      EXPECT_EQ(Run(c.sql), SQL_ERROR);
      EXPECT_EQ(Message(), c.message);
      EXPECT_EQ(State(), "37000");
      EXPECT_FALSE(Q().prepared);
    }
  }
}

// Random acyclic outer joins over aliases of one table, written in a random FROM order:
// every optional table ends up behind its preserved tables; one edge back closes a
// circle and is refused.
TEST_F(PlanTest, AnyAcyclicOuterJoinsAreOrderedAndCirclesRefused) {
  std::mt19937 random(7031);
  for (int round = 0; round < 300; ++round) {
    const int n = 2 + static_cast<int>(random() % 7);
    std::vector<int> from(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) from[static_cast<size_t>(i)] = i;
    std::shuffle(from.begin(), from.end(), random);
    // Edges i -> j (i < j): Ti preserved, Tj optional; at most two per optional table.
    std::vector<std::pair<int, int>> edges;
    for (int j = 1; j < n; ++j) {
      int preserved = 0;
      for (int i = 0; i < j && preserved < 2; ++i) {
        if (random() % 3 == 0) {
          edges.emplace_back(i, j);
          ++preserved;
        }
      }
    }
    if (edges.empty()) edges.emplace_back(0, 1);
    std::shuffle(edges.begin(), edges.end(), random);
    std::string sql = "SELECT T0.NAME FROM ";
    for (int k = 0; k < n; ++k) {
      sql += (k ? ", " : "") + std::string("SALES_LEDGER T") +
             std::to_string(from[static_cast<size_t>(k)]);
    }
    std::string where;
    for (const auto& [i, j] : edges) {
      where += (where.empty() ? " WHERE " : " AND ");
      where += random() % 2 ? "T" + std::to_string(i) + ".NAME *= T" + std::to_string(j) + ".NAME"
                            : "T" + std::to_string(j) + ".NAME =* T" + std::to_string(i) + ".NAME";
    }
    SCOPED_TRACE(sql + where);
    ASSERT_EQ(Run(sql + where), SQL_SUCCESS) << Message();
    for (const auto& [i, j] : edges) {
      const int pi = At("T" + std::to_string(i));
      const int pj = At("T" + std::to_string(j));
      EXPECT_LT(pi, pj);
      const QueryTable& optional = Q().tables.at(static_cast<size_t>(pj));
      EXPECT_EQ(optional.join_kind, kJoinLeftOuter);
      EXPECT_TRUE(optional.preserved[0] == pi || optional.preserved[1] == pi);
    }
    // The last edge turned around closes a circle.
    const auto [i, j] = edges.back();
    const std::string back =
        " AND T" + std::to_string(j) + ".ACCOUNT_REF *= T" + std::to_string(i) + ".ACCOUNT_REF";
    bool third = false;  // the reversed edge may be a third preserved table instead
    {
      int count = 0;
      for (const auto& edge : edges) count += edge.second == i ? 1 : 0;
      third = count >= 2;
    }
    EXPECT_EQ(Run(sql + where + back), SQL_ERROR);
    EXPECT_EQ(Message(), third ? "Syntax error: Only one Outer Join allowed on each table"
                               : "Syntax error: Circular Outer Joins");
  }
}

TEST_F(PlanTest, LongChainsAreOrderedQuickly) {
  // 300 tables written in reverse, each optional to the one before it.
  const int n = 300;
  std::string sql = "SELECT T0.NAME FROM ";
  for (int k = n - 1; k >= 0; --k) sql += "SALES_LEDGER T" + std::to_string(k) + (k ? ", " : "");
  std::string where = " WHERE ";
  for (int k = 0; k + 1 < n; ++k) {
    where += (k ? " AND " : "") + std::string("T") + std::to_string(k) + ".ACCOUNT_REF *= T" +
             std::to_string(k + 1) + ".ACCOUNT_REF";
  }
  Ok(sql + where);
  for (int k = 0; k < n; ++k)
    EXPECT_EQ(Q().tables.at(static_cast<size_t>(k)).alias, "T" + std::to_string(k));
  // Each optional table is read through its key from the table before it.
  for (int k = 1; k < n; ++k) {
    const QueryTable& t = Q().tables.at(static_cast<size_t>(k));
    ASSERT_EQ(X(t.lower_bound), "(T" + std::to_string(k) + ".ACCOUNT_REF = T" +
                                    std::to_string(k - 1) + ".ACCOUNT_REF)");
  }
}

// ---------------------------------------------------------------------------
// Condition sets: ON conditions stay with their tables, WHERE holds on every row, and
// outer joins written in WHERE become the optional table's join condition.

TEST_F(PlanTest, ConditionSetsKeepOnConditionsAndWhereHoldsEverywhere) {
  struct Case {
    const char* sql;
    const char* optional;
    const char* set;    // the optional table's set condition
    const char* where;  // what WHERE still tests on every row
  };
  const Case cases[] = {
      // The ON condition is not replaced by WHERE; WHERE drops null-extended rows.
      {"SELECT S.NAME FROM SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = "
       "H.ACCOUNT_REF "
       "WHERE H.NET_AMOUNT = 5",
       "H", "(S.ACCOUNT_REF = H.ACCOUNT_REF)", "(H.NET_AMOUNT = '5')"},
      // IS NULL in WHERE finds the unmatched rows: it must stay a WHERE test.
      {"SELECT S.NAME FROM SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = "
       "H.ACCOUNT_REF "
       "WHERE H.ACCOUNT_REF IS NULL",
       "H", "(S.ACCOUNT_REF = H.ACCOUNT_REF)", "(H.ACCOUNT_REF IS NULL)"},
      // A WHERE condition on the first table alone is tested by its filter instead.
      {"SELECT S.NAME FROM SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = "
       "H.ACCOUNT_REF "
       "WHERE S.BALANCE > 0",
       "H", "(S.ACCOUNT_REF = H.ACCOUNT_REF)", ""},
      // Written in WHERE: the join comparison and the conjuncts on the optional table
      // join the set; the rest stays.
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H "
       "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF AND H.NET_AMOUNT > 5 AND H.DETAILS IS NULL "
       "AND S.NAME = H.DETAILS",
       "H",
       "(S.ACCOUNT_REF = H.ACCOUNT_REF) & (H.NET_AMOUNT > '5') & (H.DETAILS IS NULL) & "
       "(S.NAME = H.DETAILS)",
       ""},
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H, DEPARTMENT D "
       "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF AND (H.NET_AMOUNT > 5 OR D.NAME = 'X') "
       "AND D.NAME = S.NAME",
       "H", "(S.ACCOUNT_REF = H.ACCOUNT_REF) & ((H.NET_AMOUNT > '5') OR (D.NAME = 'X'))",
       "(D.NAME = S.NAME)"},
      // An ON condition and an outer join written in WHERE on one table: both kept.
      {"SELECT S.NAME FROM SALES_LEDGER S JOIN AUDIT_HEADER H ON (H.NET_AMOUNT > 0) "
       "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF",
       "H", "(H.NET_AMOUNT > '0') & (S.ACCOUNT_REF = H.ACCOUNT_REF)", ""},
      // An inner join: its ON condition stays in its set, WHERE on the last table stays.
      {"SELECT S.NAME FROM SALES_LEDGER S JOIN AUDIT_HEADER H ON S.ACCOUNT_REF = H.ACCOUNT_REF "
       "WHERE H.NET_AMOUNT > 0",
       "H", "(S.ACCOUNT_REF = H.ACCOUNT_REF)", "(H.NET_AMOUNT > '0')"},
  };
  for (const bool use_index : {true, false}) {
    dbc_.use_index = use_index;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.sql) + (use_index ? "" : " (UseIndex off)"));
      Ok(c.sql);
      EXPECT_EQ(SetOf(c.optional), c.set);
      EXPECT_EQ(Where(), c.where);
      // The set belongs to the optional table alone and hangs below set 0.
      const QueryTable& optional = Tab(c.optional);
      EXPECT_GT(optional.condition_set, 0);
      EXPECT_TRUE(optional.first_of_set);
      EXPECT_EQ(Q().condition_sets.at(static_cast<size_t>(optional.condition_set)).parent, 0);
      EXPECT_EQ(Tab("S").condition_set, 0);
      EXPECT_TRUE(Tab("S").first_of_set);
      // Expressions carry the set they are tested in.
      std::vector<std::string> in_set;
      for (size_t e = 0; e < Q().expressions.size(); ++e) {
        if (Q().expressions[e].condition_set == optional.condition_set &&
            Q().expressions[e].op != OP_AND) {
          in_set.push_back(X(static_cast<int32_t>(e)));
        }
      }
      for (const std::string& part : in_set)
        EXPECT_NE(std::string(c.set).find(part), std::string::npos) << part;
    }
  }
}

TEST_F(PlanTest, SetsBelowOtherSets) {
  // Joined in FROM: C's set hangs below H's.
  Ok("SELECT S.NAME FROM SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON (S.ACCOUNT_REF = "
     "H.ACCOUNT_REF) "
     "LEFT JOIN AUDIT_SPLIT A ON (A.HEADER_NUMBER = H.HEADER_NUMBER)");
  EXPECT_EQ(Order(), "S H A");
  EXPECT_EQ(Q().condition_sets.at(static_cast<size_t>(Tab("A").condition_set)).parent,
            Tab("H").condition_set);

  // Written in WHERE: D's set hangs below H's, H's below set 0.
  Ok("SELECT S.NAME FROM DEPARTMENT D, AUDIT_HEADER H, SALES_LEDGER S "
     "WHERE H.DETAILS *= D.NAME AND S.ACCOUNT_REF *= H.ACCOUNT_REF");
  EXPECT_EQ(Order(), "S H D");
  EXPECT_EQ(Q().condition_sets.at(static_cast<size_t>(Tab("H").condition_set)).parent, 0);
  EXPECT_EQ(Q().condition_sets.at(static_cast<size_t>(Tab("D").condition_set)).parent,
            Tab("H").condition_set);
  EXPECT_EQ(SetOf("D"), "(H.DETAILS = D.NAME)");
  EXPECT_EQ(SetOf("H"), "(S.ACCOUNT_REF = H.ACCOUNT_REF)");

  // A table joined in FROM to a table that an outer join in WHERE made optional.
  Ok("SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H LEFT JOIN AUDIT_SPLIT A "
     "ON (A.HEADER_NUMBER = H.HEADER_NUMBER) WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF");
  EXPECT_EQ(Q().condition_sets.at(static_cast<size_t>(Tab("A").condition_set)).parent,
            Tab("H").condition_set);
}

TEST_F(PlanTest, OuterJoinOperatorInAnOnCondition) {
  // Without WHERE the operator is resolved by the later phases, with or without index use.
  for (const bool use_index : {true, false}) {
    dbc_.use_index = use_index;
    SCOPED_TRACE(use_index ? "UseIndex on" : "UseIndex off");
    Ok("SELECT S.NAME FROM AUDIT_HEADER H JOIN SALES_LEDGER S ON H.ACCOUNT_REF =* S.ACCOUNT_REF");
    EXPECT_EQ(Order(), "S H");
    EXPECT_EQ(Tab("H").join_kind, kJoinLeftOuter);
    EXPECT_EQ(Tab("H").preserved[0], At("S"));
    EXPECT_EQ(SetOf("H"), "(H.ACCOUNT_REF = S.ACCOUNT_REF)");
    EXPECT_EQ(SetOf("S"), "");
    EXPECT_EQ(Where(), "");
    // As the optional table's join condition it reaches the table through relation 5.
    EXPECT_EQ(Tab("H").relation, use_index ? 5 : -1);
  }
}

TEST_F(PlanTest, RightJoinBecomesLeftJoin) {
  Ok("SELECT S.NAME, H.TYPE FROM SALES_LEDGER S RIGHT JOIN AUDIT_HEADER H "
     "ON (S.ACCOUNT_REF = H.ACCOUNT_REF) LEFT JOIN AUDIT_SPLIT A ON (A.HEADER_NUMBER = "
     "H.HEADER_NUMBER)");
  EXPECT_EQ(Order(), "H S A");
  EXPECT_EQ(Tab("S").join_kind, kJoinLeftOuter);
  EXPECT_EQ(Tab("S").joined_to, At("H"));
  EXPECT_EQ(SetOf("S"), "(S.ACCOUNT_REF = H.ACCOUNT_REF)");
  EXPECT_EQ(Tab("H").join_kind, kJoinNone);
  EXPECT_EQ(Tab("H").condition_set, 0);
  EXPECT_TRUE(Tab("H").first_of_set);
  // A joins the preserved table, not the optional one.
  EXPECT_EQ(Q().condition_sets.at(static_cast<size_t>(Tab("A").condition_set)).parent, 0);
  EXPECT_EQ(V(Q().row_values.at(0)), "S.NAME");

  // A right join whose left side is itself a join is left as written.
  Ok("SELECT S.NAME FROM INVOICE V JOIN SALES_LEDGER S ON (S.ACCOUNT_REF = V.ACCOUNT_REF) "
     "RIGHT JOIN AUDIT_HEADER H ON (H.ACCOUNT_REF = S.ACCOUNT_REF)");
  EXPECT_EQ(Order(), "V S H");
  EXPECT_EQ(Tab("H").join_kind, kJoinRightOuter);
}

TEST_F(PlanTest, AnOnConditionReadingALaterTableMovesItsTableBehindIt) {
  Ok("SELECT S.NAME FROM SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON (H.ACCOUNT_REF = "
     "P.ACCOUNT_REF), "
     "PURCHASE_LEDGER P");
  EXPECT_EQ(Order(), "S P H");
  EXPECT_EQ(Tab("H").joined_to, At("S"));
}

// ---------------------------------------------------------------------------
// Table filters

TEST_F(PlanTest, TableFilters) {
  struct Case {
    const char* sql;
    std::vector<std::pair<const char*, const char*>> filters;  // alias, filter
    const char* where;
  };
  const std::vector<Case> cases = {
      // Single-table conditions go to their table; on a table that is not the last
      // the filter stands in for WHERE; the last table keeps them in WHERE too.
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H "
       "WHERE S.BALANCE > 0 AND H.NET_AMOUNT > 0 AND S.ACCOUNT_REF = H.ACCOUNT_REF",
       {{"S", "(S.BALANCE > '0')"},
        {"H", "(H.NET_AMOUNT > '0') & (S.ACCOUNT_REF = H.ACCOUNT_REF)"}},
       "(H.NET_AMOUNT > '0') & (S.ACCOUNT_REF = H.ACCOUNT_REF)"},
      // Inside an OR nothing is attached.
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H WHERE S.BALANCE > 0 OR S.NAME = 'X'",
       {{"S", ""}, {"H", ""}},
       "((S.BALANCE > '0') OR (S.NAME = 'X'))"},
      // An expression operand needs a constant beside it.
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H, DEPARTMENT D "
       "WHERE S.BALANCE + 1 > 5 AND S.BALANCE + 1 = H.NET_AMOUNT",
       {{"S", "((S.BALANCE + '1') > '5')"}, {"H", ""}, {"D", ""}},
       "((S.BALANCE + '1') = H.NET_AMOUNT)"},
      // An ON condition's conjunct on the preserved table is part of the join, not a
      // filter of the preserved table.
      {"SELECT S.NAME FROM SALES_LEDGER S LEFT JOIN AUDIT_HEADER H "
       "ON (S.ACCOUNT_REF = H.ACCOUNT_REF AND S.BALANCE > 0)",
       {{"S", ""}, {"H", "(S.ACCOUNT_REF = H.ACCOUNT_REF)"}},
       ""},
      // On an optional table only conditions false on its null-extended row are
      // filtered, and they stay in WHERE for that row.
      {"SELECT S.NAME FROM SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON (S.ACCOUNT_REF = "
       "H.ACCOUNT_REF), "
       "DEPARTMENT D WHERE H.NET_AMOUNT = 5 AND H.TYPE <> 'SI' AND H.DETAILS IS NULL "
       "AND H.TYPE IN ('SI', 'SC')",
       {{"S", ""},
        {"H", "(H.NET_AMOUNT = '5') & (H.TYPE IN ['SI', 'SC']) & (S.ACCOUNT_REF = H.ACCOUNT_REF)"},
        {"D", ""}},
       "(H.NET_AMOUNT = '5') & (H.TYPE <> 'SI') & (H.DETAILS IS NULL) & (H.TYPE IN ['SI', 'SC'])"},
      // A condition reading an optional table may filter a later inner table but stays
      // in WHERE.
      {"SELECT S.NAME FROM SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON (S.ACCOUNT_REF = "
       "H.ACCOUNT_REF), "
       "DEPARTMENT D, CURRENCY C WHERE D.NAME = H.DETAILS",
       {{"D", "(D.NAME = H.DETAILS)"}, {"C", ""}},
       "(D.NAME = H.DETAILS)"},
      // Old-style outer join: the moved conjuncts filter the optional table.
      {"SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H, DEPARTMENT D "
       "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF AND H.NET_AMOUNT > 5 AND D.NAME = S.NAME",
       {{"S", ""},
        {"H", "(S.ACCOUNT_REF = H.ACCOUNT_REF) & (H.NET_AMOUNT > '5')"},
        {"D", "(D.NAME = S.NAME)"}},
       "(D.NAME = S.NAME)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Ok(c.sql);
    for (const auto& [alias, filter] : c.filters) EXPECT_EQ(Filter(alias), filter) << alias;
    EXPECT_EQ(Where(), c.where);
    for (const QueryTable& t : Q().tables) {
      EXPECT_TRUE(t.filter.kind == VAL_TRUE || t.filter.kind == VAL_COND);
    }
  }
}

TEST_F(PlanTest, FilterTableOffLeavesWhereWhole) {
  vl40::test::TempMachineRoot root;
  {
    std::ofstream ini(platform::WindowsFolder() + "/VFXODBC.INI");
    ini << "[Setting]\nFilterTable=0\n";
  }
  Trace().ResetForTesting();
  Trace().ReadSettings();
  const SQLRETURN rc = Run(
      "SELECT S.NAME FROM SALES_LEDGER S, AUDIT_HEADER H WHERE S.BALANCE > 0 AND H.NET_AMOUNT > 0");
  const std::string where = Where();
  const std::string filter = Filter("S");
  Trace().ResetForTesting();
  ASSERT_EQ(rc, SQL_SUCCESS) << Message();
  EXPECT_EQ(where, "(S.BALANCE > '0') & (H.NET_AMOUNT > '0')");
  EXPECT_EQ(filter, "");
  EXPECT_EQ(Tab("S").filter.kind, VAL_TRUE);
}

// ---------------------------------------------------------------------------
// Relations and join order

TEST_F(PlanTest, IndexUseOffKeepsTheWrittenOrderAndReadsSequentially) {
  dbc_.use_index = false;
  Ok("SELECT * FROM INVOICE_ITEM, INVOICE WHERE INVOICE.INVOICE_NUMBER = "
     "INVOICE_ITEM.INVOICE_NUMBER");
  EXPECT_EQ(Order(), "INVOICE_ITEM INVOICE");
  EXPECT_FALSE(Q().planned);
  for (const QueryTable& t : Q().tables) {
    EXPECT_EQ(t.index_file, -1);
    EXPECT_EQ(t.relation, -1);
    EXPECT_EQ(t.driving_table, -1);
    EXPECT_EQ(t.lower_bound, -1);
  }
}

TEST_F(PlanTest, RelationsDecideTheJoinOrder) {
  struct Case {
    const char* sql;
    const char* order;
    const char* reached;
    int relation;
    const char* driver;  // "-" none
  };
  const Case cases[] = {
      // The invoice moves first and its items are reached through relation 3, whichever
      // side is written first.
      {"SELECT * FROM INVOICE_ITEM, INVOICE WHERE INVOICE.INVOICE_NUMBER = "
       "INVOICE_ITEM.INVOICE_NUMBER",
       "INVOICE INVOICE_ITEM", "INVOICE_ITEM", 3, "INVOICE"},
      {"SELECT * FROM INVOICE_ITEM, INVOICE WHERE INVOICE_ITEM.INVOICE_NUMBER = "
       "INVOICE.INVOICE_NUMBER",
       "INVOICE INVOICE_ITEM", "INVOICE_ITEM", 3, "INVOICE"},
      {"SELECT * FROM SALES_ORDER O, SOP_ITEM I WHERE O.ORDER_NUMBER = I.ORDER_NUMBER", "O I", "I",
       1, "O"},
      {"SELECT * FROM POP_ITEM I, PURCHASE_ORDER O WHERE O.ORDER_NUMBER = I.ORDER_NUMBER", "O I",
       "I", 2, "O"},
      {"SELECT * FROM AUDIT_HEADER H, SALES_LEDGER S WHERE S.ACCOUNT_REF = H.ACCOUNT_REF", "S H",
       "H", 5, "S"},
      {"SELECT * FROM AUDIT_HEADER H, PURCHASE_LEDGER P WHERE P.ACCOUNT_REF = H.ACCOUNT_REF", "P H",
       "H", 6, "P"},
      {"SELECT * FROM AUDIT_VAT V, AUDIT_HEADER H WHERE H.HEADER_NUMBER = V.HEADER_NUMBER", "H V",
       "V", 14, "H"},
      // The written left side is tried as parent first: the same pair read the other
      // way is relation 112.
      {"SELECT * FROM AUDIT_HEADER H, AUDIT_SPLIT A WHERE H.HEADER_NUMBER = A.HEADER_NUMBER", "H A",
       "A", 7, "H"},
      {"SELECT * FROM AUDIT_HEADER H, AUDIT_SPLIT A WHERE A.HEADER_NUMBER = H.HEADER_NUMBER", "A H",
       "H", 112, "A"},
      // No relation: the key side is reached, through its index.
      {"SELECT * FROM SALES_LEDGER S, INVOICE V WHERE V.ACCOUNT_REF = S.ACCOUNT_REF", "V S", "S",
       -1, "-"},
      // Both sides keys: no swap.
      {"SELECT * FROM SALES_LEDGER S, PURCHASE_LEDGER P WHERE S.ACCOUNT_REF = P.ACCOUNT_REF", "S P",
       "P", -1, "-"},
      // Inside an OR nothing is decided.
      {"SELECT * FROM INVOICE_ITEM, INVOICE WHERE INVOICE.INVOICE_NUMBER = "
       "INVOICE_ITEM.INVOICE_NUMBER "
       "OR INVOICE.INVOICE_NUMBER = 5",
       "INVOICE_ITEM INVOICE", "INVOICE_ITEM", -1, "-"},
      // Linked by an outer join: the preserved items stay first and are not reached
      // from the optional invoice.
      {"SELECT * FROM INVOICE_ITEM I LEFT JOIN INVOICE V ON V.INVOICE_NUMBER = I.INVOICE_NUMBER",
       "I V", "I", -1, "-"},
      {"SELECT * FROM INVOICE_ITEM I, INVOICE V WHERE I.INVOICE_NUMBER *= V.INVOICE_NUMBER", "I V",
       "I", -1, "-"},
      // The optional items are reached from their invoice.
      {"SELECT * FROM INVOICE V LEFT JOIN INVOICE_ITEM I ON V.INVOICE_NUMBER = I.INVOICE_NUMBER",
       "V I", "I", 3, "V"},
      {"SELECT * FROM INVOICE_ITEM I, INVOICE V WHERE V.INVOICE_NUMBER *= I.INVOICE_NUMBER", "V I",
       "I", 3, "V"},
      // A table with an index already (from the row limit) is not moved.
      {"SELECT TOP 10 V.NAME FROM INVOICE V, SALES_ORDER O WHERE O.INVOICE_NUMBER_NUMERIC = "
       "V.INVOICE_NUMBER "
       "ORDER BY V.INVOICE_NUMBER",
       "V O", "V", -1, "-"},
      {"SELECT V.NAME FROM INVOICE V, SALES_ORDER O WHERE O.INVOICE_NUMBER_NUMERIC = "
       "V.INVOICE_NUMBER",
       "O V", "V", -1, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Ok(c.sql);
    EXPECT_TRUE(Q().planned);
    EXPECT_EQ(Order(), c.order);
    const QueryTable& reached = Tab(c.reached);
    EXPECT_EQ(reached.relation, c.relation);
    EXPECT_EQ(reached.driving_table, std::string(c.driver) == "-" ? -1 : At(c.driver));
    // A table reached through a relation takes no bound.
    if (c.relation >= 0) {
      EXPECT_EQ(reached.lower_bound, -1);
      EXPECT_EQ(reached.upper_bound, -1);
    }
    // Columns still name their own tables after a swap.
    for (const QueryField& f : Q().fields) {
      const auto columns =
          catalog::TableColumns(*Q().tables.at(static_cast<size_t>(f.table)).table);
      EXPECT_NE(std::find(columns.begin(), columns.end(), f.column), columns.end());
    }
  }
  // SELECT * keeps the written column order, now reading the second table first.
  Ok("SELECT * FROM INVOICE_ITEM, INVOICE WHERE INVOICE.INVOICE_NUMBER = "
     "INVOICE_ITEM.INVOICE_NUMBER");
  EXPECT_EQ(Q().fields.at(0).table, 1);
  EXPECT_EQ(V(Q().row_values.at(0)), "INVOICE_ITEM.INVOICE_NUMBER");
}

TEST_F(PlanTest, ARelationReachedTableTakesNoBound) {
  Ok("SELECT A.DETAILS FROM AUDIT_HEADER H, AUDIT_SPLIT A "
     "WHERE H.HEADER_NUMBER = A.HEADER_NUMBER AND A.TRAN_NUMBER = 5");
  EXPECT_EQ(Tab("A").relation, 7);
  EXPECT_EQ(Tab("A").lower_bound, -1);
  EXPECT_EQ(Tab("A").index_file, 108);  // its catalog index, by default
}

// Tables whose columns are not laid out yet get test columns here, so that the category
// relations and the multiple-key indexes can be prepared.
class PlanWithTestColumnsTest : public PlanTest {
 protected:
  void SetUp() override {
    PlanTest::SetUp();
    for (catalog::CatalogTable& t : dbc_.tables) {
      if (t.name == "CAT_TITLE" || t.name == "CATEGORY") t.columns = kCategoryColumns;
      if (t.name == "PRICE_LIST") t.columns = kPriceListColumns;
      if (t.name == "PRICE") t.columns = kPriceColumns;
      if (t.name == "CAT_TITLE" || t.name == "CATEGORY" || t.name == "PRICE_LIST" ||
          t.name == "PRICE") {
        t.columnState = catalog::ColumnListState::kLaidOut;
      }
    }
  }

  static constexpr catalog::CatalogColumn kCategoryColumns[] = {
      {"CHART", catalog::kSqlSmallint, 2, 0, 0, 0, 0, 0, ""},
      {"CATEGORY", catalog::kSqlSmallint, 2, 0, 0, 0, 0, 2, ""},
      {"TITLE", catalog::kSqlVarchar, 20, 0, 0, 0, 0, 4, ""},
  };
  static constexpr catalog::CatalogColumn kPriceListColumns[] = {
      {"TYPE", catalog::kSqlVarchar, 2, 0, 57, 0, 0, 0, ""},
      {"NAME", catalog::kSqlVarchar, 20, 0, 57, 0, 0, 2, ""},
      {"PRICING_REF", catalog::kSqlVarchar, 9, 0, 0, 0, 0, 22, ""},
  };
  static constexpr catalog::CatalogColumn kPriceColumns[] = {
      {"TYPE", catalog::kSqlVarchar, 2, 0, 59, 0, 0, 0, ""},
      {"PRICING_REF", catalog::kSqlVarchar, 9, 0, 0, 0, 0, 2, ""},
      {"STOCK_CODE", catalog::kSqlVarchar, 31, 0, 0, 0, 0, 11, ""},
  };
};

TEST_F(PlanWithTestColumnsTest, BothCategoryColumnsMakeRelation21AndOneAloneNone) {
  Ok("SELECT G.TITLE FROM CATEGORY G, CAT_TITLE T WHERE T.CHART = G.CHART AND T.CATEGORY = "
     "G.CATEGORY");
  EXPECT_EQ(Order(), "T G");
  EXPECT_EQ(Tab("G").relation, kRelationCategoryBlock);
  EXPECT_EQ(Tab("G").driving_table, At("T"));

  Ok("SELECT G.TITLE FROM CAT_TITLE T, CATEGORY G WHERE T.CATEGORY = G.CATEGORY AND G.CHART = "
     "T.CHART");
  EXPECT_EQ(Tab("G").relation, kRelationCategoryBlock);

  for (const char* sql :
       {"SELECT G.TITLE FROM CAT_TITLE T, CATEGORY G WHERE T.CHART = G.CHART",
        "SELECT G.TITLE FROM CAT_TITLE T, CATEGORY G WHERE T.CATEGORY = G.CATEGORY"}) {
    SCOPED_TRACE(sql);
    Ok(sql);
    EXPECT_EQ(Tab("G").relation, -1);
    EXPECT_EQ(Tab("G").driving_table, -1);
  }
}

TEST_F(PlanWithTestColumnsTest, MultipleKeyIndexesTakeExtraKeys) {
  Ok("SELECT L.NAME FROM PRICE_LIST L WHERE L.PRICING_REF = 'X' AND L.TYPE = 'S'");
  EXPECT_EQ(Tab("L").index_file, 57);
  EXPECT_EQ(X(Tab("L").lower_bound), "(L.TYPE = 'S')");
  EXPECT_EQ(X(Tab("L").extra_keys[0]), "(L.PRICING_REF = 'X')");
  EXPECT_EQ(Tab("L").extra_keys[1], -1);

  // Index 59 also takes STOCK_CODE; keys written on the right are turned round.
  Ok("SELECT P.TYPE FROM PRICE P WHERE 'A' = P.STOCK_CODE AND P.TYPE = 'S' AND ? = P.PRICING_REF");
  EXPECT_EQ(Tab("P").index_file, 59);
  EXPECT_EQ(X(Tab("P").extra_keys[0]), "(P.PRICING_REF = ?0)");
  EXPECT_EQ(X(Tab("P").extra_keys[1]), "(P.STOCK_CODE = 'A')");

  // A bound on another key column of the index, or not "=": no extra keys.
  for (const char* sql :
       {"SELECT L.NAME FROM PRICE_LIST L WHERE L.NAME = 'S' AND L.PRICING_REF = 'X'",
        "SELECT L.NAME FROM PRICE_LIST L WHERE L.TYPE >= 'S' AND L.PRICING_REF = 'X'",
        "SELECT L.NAME FROM PRICE_LIST L WHERE L.TYPE = 'S' OR L.PRICING_REF = 'X'"}) {
    SCOPED_TRACE(sql);
    Ok(sql);
    EXPECT_EQ(Tab("L").extra_keys[0], -1);
    EXPECT_EQ(Tab("L").extra_keys[1], -1);
  }
}

// ---------------------------------------------------------------------------
// Index passes

TEST_F(PlanTest, IndexPassesAndOperatorMirroring) {
  struct Case {
    const char* sql;
    const char* table;
    int index;
    const char* lower;
    const char* upper;
    int driving;  // -2 join with fixed, -1 none
  };
  const Case cases[] = {
      // 1. key = constant or parameter; mirrored when the key is on the right.
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF = 'A'", "S", 13,
       "(S.ACCOUNT_REF = 'A')", "-", -2},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF = ?", "S", 13, "(S.ACCOUNT_REF = ?0)",
       "-", -2},
      {"SELECT NAME FROM SALES_LEDGER S WHERE 'A' = S.ACCOUNT_REF", "S", 13,
       "(S.ACCOUNT_REF = 'A')", "-", -2},
      // Pass 1 comes before pass 3 whatever the written order.
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF >= 'B' AND S.ACCOUNT_REF = 'A'", "S",
       13, "(S.ACCOUNT_REF = 'A')", "-", -2},
      // 2. LIKE.
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF LIKE 'AB%'", "S", 13,
       "(S.ACCOUNT_REF LIKE 'AB%')", "-", -2},
      {"SELECT NAME FROM SALES_LEDGER S WHERE 'AB%' LIKE S.ACCOUNT_REF", "S", 13,
       "(S.ACCOUNT_REF LIKE 'AB%')", "-", -2},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF NOT LIKE 'A%'", "S", 13, "-", "-", -1},
      // 3. ranges: >= and > are lower bounds, <= and < upper ones, mirrored.
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF >= 'B' AND S.ACCOUNT_REF < 'M'", "S",
       13, "(S.ACCOUNT_REF >= 'B')", "(S.ACCOUNT_REF < 'M')", -2},
      {"SELECT NAME FROM SALES_LEDGER S WHERE 'B' < S.ACCOUNT_REF AND 'M' >= S.ACCOUNT_REF", "S",
       13, "(S.ACCOUNT_REF > 'B')", "(S.ACCOUNT_REF <= 'M')", -2},
      {"SELECT NAME FROM SALES_LEDGER S WHERE 'B' <= S.ACCOUNT_REF", "S", 13,
       "(S.ACCOUNT_REF >= 'B')", "-", -2},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF BETWEEN 'B' AND 'M'", "S", 13,
       "(S.ACCOUNT_REF >= 'B')", "(S.ACCOUNT_REF <= 'M')", -2},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF NOT BETWEEN 'B' AND 'M'", "S", 13, "-",
       "-", -1},
      // An upper bound alone stays an upper bound: the range starts at the lowest key.
      {"SELECT NAME FROM SALES_LEDGER S WHERE 'M' > S.ACCOUNT_REF", "S", 13, "-",
       "(S.ACCOUNT_REF < 'M')", -2},
      // 4. key = column of an earlier table.
      {"SELECT S.NAME FROM INVOICE V, SALES_LEDGER S WHERE V.ACCOUNT_REF = S.ACCOUNT_REF", "S", 13,
       "(S.ACCOUNT_REF = V.ACCOUNT_REF)", "-", -1},
      // A constant wins over the join.
      {"SELECT S.NAME FROM INVOICE V, SALES_LEDGER S WHERE S.ACCOUNT_REF = V.ACCOUNT_REF "
       "AND S.ACCOUNT_REF = 'X'",
       "S", 13, "(S.ACCOUNT_REF = 'X')", "-", -2},
      // 5. key = key: the later table's side is the key.
      {"SELECT S.NAME FROM PURCHASE_LEDGER P, SALES_LEDGER S WHERE S.ACCOUNT_REF = P.ACCOUNT_REF",
       "S", 13, "(S.ACCOUNT_REF = P.ACCOUNT_REF)", "-", -1},
      {"SELECT S.NAME FROM PURCHASE_LEDGER P, SALES_LEDGER S WHERE S.ACCOUNT_REF = P.ACCOUNT_REF",
       "P", 14, "-", "-", -1},
      // 6. key range column of an earlier table.
      {"SELECT S.NAME FROM INVOICE V, SALES_LEDGER S WHERE V.ACCOUNT_REF <= S.ACCOUNT_REF", "S", 13,
       "(S.ACCOUNT_REF >= V.ACCOUNT_REF)", "-", -1},
      {"SELECT S.NAME FROM INVOICE V, SALES_LEDGER S WHERE S.ACCOUNT_REF < V.ACCOUNT_REF", "S", 13,
       "-", "(S.ACCOUNT_REF < V.ACCOUNT_REF)", -1},
      // Record-number key tables.
      {"SELECT NAME FROM CURRENCY C WHERE C.NUMBER = 3", "C", catalog::kRecordNumberKey,
       "(C.NUMBER = '3')", "-", -2},
      {"SELECT NAME FROM CURRENCY C WHERE C.NUMBER <= 3", "C", catalog::kRecordNumberKey, "-",
       "(C.NUMBER <= '3')", -2},
      // A condition inside an OR never selects an index.
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF = 'A' OR S.ACCOUNT_REF = 'B'", "S", 13,
       "-", "-", -1},
      {"SELECT NAME FROM SALES_LEDGER S WHERE (S.ACCOUNT_REF = 'A' AND S.BALANCE > 0) OR S.NAME = "
       "'B'",
       "S", 13, "-", "-", -1},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.NAME = 'A'", "S", 13, "-", "-", -1},
      // Defaults: the catalog table's index, 0 for none.
      {"SELECT TYPE FROM AUDIT_HEADER H", "H", 0, "-", "-", -1},
      {"SELECT NAME FROM CURRENCY C", "C", catalog::kRecordNumberKey, "-", "-", -1},
      {"SELECT NAME FROM DEPARTMENT D WHERE D.NUMBER = 1", "D", 0, "-", "-", -1},
      // The join condition of an optional table narrows it; WHERE does not.
      {"SELECT V.NAME FROM INVOICE V LEFT JOIN SALES_LEDGER S ON S.ACCOUNT_REF = V.ACCOUNT_REF "
       "WHERE S.ACCOUNT_REF = 'A'",
       "S", 13, "(S.ACCOUNT_REF = V.ACCOUNT_REF)", "-", -1},
      {"SELECT V.NAME FROM INVOICE V, SALES_LEDGER S WHERE V.ACCOUNT_REF *= S.ACCOUNT_REF "
       "AND S.ACCOUNT_REF >= 'A'",
       "S", 13, "(S.ACCOUNT_REF >= 'A')", "-", -2},
      // An ON condition of an optional table does not narrow the preserved one.
      {"SELECT S.NAME FROM SALES_LEDGER S LEFT JOIN INVOICE V ON (V.ACCOUNT_REF = S.ACCOUNT_REF "
       "AND S.ACCOUNT_REF = 'A')",
       "S", 13, "-", "-", -1},
      // An inner join's ON condition narrows any table.
      {"SELECT S.NAME FROM SALES_LEDGER S JOIN INVOICE V ON (V.ACCOUNT_REF = S.ACCOUNT_REF "
       "AND S.ACCOUNT_REF = 'A')",
       "S", 13, "(S.ACCOUNT_REF = 'A')", "-", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Ok(c.sql);
    const QueryTable& t = Tab(c.table);
    EXPECT_EQ(t.index_file, c.index);
    EXPECT_EQ(X(t.lower_bound), c.lower);
    EXPECT_EQ(X(t.upper_bound), c.upper);
    EXPECT_EQ(t.driving_table, c.driving);
  }
}

TEST_F(PlanTest, InLists) {
  struct Case {
    const char* sql;
    const char* in_list;
  };
  const Case cases[] = {
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF IN ('A', 'B', ?)",
       "(S.ACCOUNT_REF IN ['A', 'B', ?0])"},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.BALANCE > 0 AND S.ACCOUNT_REF IN ('A')",
       "(S.ACCOUNT_REF IN ['A'])"},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF NOT IN ('A', 'B')", "-"},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF IN ('A', 'B') OR S.BALANCE > 0", "-"},
      {"SELECT NAME FROM SALES_LEDGER S WHERE S.NAME IN ('A', 'B')", "-"},
      // An element read from a later table cannot be looked up.
      {"SELECT S.NAME FROM SALES_LEDGER S, INVOICE V WHERE S.ACCOUNT_REF IN ('A', V.ACCOUNT_REF)",
       "-"},
      {"SELECT S.NAME FROM INVOICE V, SALES_LEDGER S WHERE S.ACCOUNT_REF IN ('A', V.ACCOUNT_REF)",
       "(S.ACCOUNT_REF IN ['A', V.ACCOUNT_REF])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Ok(c.sql);
    EXPECT_EQ(X(Tab("S").in_list), c.in_list);
    EXPECT_EQ(Tab("S").index_file, 13);
  }
}

TEST_F(PlanTest, EarlyRowLimit) {
  struct Case {
    const char* sql;
    uint32_t scan_limit;
    int first_index;
  };
  const Case cases[] = {
      {"SELECT TOP 10 NAME FROM INVOICE", 10, 2},
      {"SELECT TOP 10 NAME FROM INVOICE WHERE NAME = 'X'", 10, 2},
      // ORDER BY a key column of the first table: read in index order and stop early.
      {"SELECT TOP 10 INVOICE_NUMBER FROM INVOICE ORDER BY INVOICE_NUMBER", 10, 2},
      {"SELECT TOP 10 INVOICE_NUMBER FROM INVOICE ORDER BY INVOICE_NUMBER ASC", 10, 2},
      {"SELECT TOP 5 NAME FROM CURRENCY ORDER BY NUMBER", 5, catalog::kRecordNumberKey},
      // Otherwise the limit is applied after sorting.
      {"SELECT TOP 10 INVOICE_NUMBER FROM INVOICE ORDER BY INVOICE_NUMBER DESC", 0, 2},
      {"SELECT TOP 10 NAME FROM INVOICE ORDER BY NAME", 0, 2},
      {"SELECT TOP 10 NAME FROM INVOICE ORDER BY INVOICE_NUMBER + 1", 0, 2},
      {"SELECT TOP 10 V.NAME FROM SALES_ORDER O, INVOICE V ORDER BY V.INVOICE_NUMBER", 0, 26},
      // Ties on the first key would be cut arbitrarily before a second key sorts them.
      {"SELECT TOP 10 INVOICE_NUMBER FROM INVOICE ORDER BY INVOICE_NUMBER, NAME", 0, 2},
      // A text key: the index is in byte order, the sort ignores case.
      {"SELECT TOP 10 ACCOUNT_REF FROM SALES_LEDGER ORDER BY ACCOUNT_REF", 0, 13},
      // Grouped statements are cut after grouping.
      {"SELECT TOP 10 COUNT(*) FROM INVOICE", 0, 2},
      {"SELECT TOP 10 INVOICE_NUMBER FROM INVOICE GROUP BY INVOICE_NUMBER", 0, 2},
      // HAVING alone makes the statement grouped (it is parsed after planning).
      {"SELECT TOP 10 5 FROM INVOICE HAVING 1 = 1", 0, 2},
      {"SELECT NAME FROM INVOICE ORDER BY INVOICE_NUMBER", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Ok(c.sql);
    EXPECT_EQ(Q().scan_limit, c.scan_limit);
    EXPECT_EQ(Q().tables.at(0).index_file, c.first_index);
  }
  // Reading in index order, the first table may not look up an IN list's elements in
  // the order they are written.
  Ok("SELECT TOP 1 INVOICE_NUMBER FROM INVOICE WHERE INVOICE_NUMBER IN (5, 3) ORDER BY "
     "INVOICE_NUMBER");
  EXPECT_EQ(Q().scan_limit, 1u);
  EXPECT_EQ(Q().tables.at(0).in_list, -1);
  Ok("SELECT TOP 1 INVOICE_NUMBER FROM INVOICE WHERE INVOICE_NUMBER IN (5, 3)");
  EXPECT_GE(Q().tables.at(0).in_list, 0);

  dbc_.use_index = false;
  Ok("SELECT TOP 10 INVOICE_NUMBER FROM INVOICE ORDER BY INVOICE_NUMBER");
  EXPECT_EQ(Q().scan_limit, 0u);
  EXPECT_EQ(Q().tables.at(0).index_file, -1);
}

// ---------------------------------------------------------------------------
// Expressions' levels

TEST_F(PlanTest, ExpressionsCarryTheirLevel) {
  Ok("SELECT S.BALANCE + 1, H.NET_AMOUNT * 2 FROM AUDIT_HEADER H, SALES_LEDGER S, CURRENCY C "
     "WHERE S.ACCOUNT_REF = H.ACCOUNT_REF AND 1 = 1 AND C.NUMBER = S.DEPT_NUMBER");
  EXPECT_EQ(Order(), "S H C");
  for (size_t e = 0; e < Q().expressions.size(); ++e) {
    const std::string shown = X(static_cast<int32_t>(e));
    const Expression& x = Q().expressions[e];
    int expected = -1;
    if (shown.find("C.") != std::string::npos) {
      expected = 2;
    } else if (shown.find("H.") != std::string::npos) {
      expected = 1;
    } else if (shown.find("S.") != std::string::npos) {
      expected = 0;
    }
    EXPECT_EQ(x.table, expected) << shown;
    EXPECT_EQ(x.level, std::max(expected, 0)) << shown;
  }
}

// ---------------------------------------------------------------------------
// Trace

TEST_F(PlanWithTestColumnsTest, TraceOfThePlan) {
  vl40::test::TempMachineRoot root;
  const std::string trace_file = root.path() + "/trace.txt";
  {
    std::ofstream ini(platform::WindowsFolder() + "/VFXODBC.INI");
    ini << "[Debug]\nOutputTo=" << trace_file << "\nExecute=1\nPrepare=1\nTrace=1\n";
  }
  Trace().ResetForTesting();
  Trace().ReadSettings();
  const std::vector<SQLRETURN> rcs{
      Run("SELECT * FROM INVOICE_ITEM I, INVOICE V WHERE V.INVOICE_NUMBER = I.INVOICE_NUMBER"),
      Run("SELECT NAME FROM SALES_LEDGER S WHERE S.ACCOUNT_REF = 'A' AND S.ACCOUNT_REF IN ('A', "
          "'B')"),
      Run("SELECT S.NAME FROM AUDIT_HEADER H, SALES_LEDGER S, PURCHASE_LEDGER P "
          "WHERE S.ACCOUNT_REF *= H.ACCOUNT_REF AND P.ACCOUNT_REF *= H.ACCOUNT_REF"),
      Run("SELECT L.NAME FROM PRICE_LIST L WHERE L.NAME = 'S'"),
  };
  Trace().ResetForTesting();
  for (const SQLRETURN rc : rcs) ASSERT_EQ(rc, SQL_SUCCESS);

  const std::string text = vl40::test::FileContents(trace_file);
  const std::vector<std::string> in_order{
      "\r\nTable 0000 INVOICE",
      "\r\nTable 0001 INVOICE_ITEM, join table 0000",
      "\r\nTable 0000 SALES_LEDGER, cond index 000D  , IN list   , join with fixed ",
      "\r\nExpr 0: Set[0]=0, Set[1]=1, Pos[0]=2, Pos[1]=0",
      "\r\nExpr 1: Set[0]=0, Set[1]=1, Pos[0]=2, Pos[1]=1",
      "\r\nTable 0000 SALES_LEDGER",
      "\r\nTable 0001 PURCHASE_LEDGER",
      "\r\nTable 0002 AUDIT_HEADER, outer join, outer join table 0001",
      "\r\nAddIndexMultipleKeys: Source different database field",
      "\r\nTable 0000 PRICE_LIST, cond index 0039  , join with fixed ",
  };
  size_t at = 0;
  for (const std::string& piece : in_order) {
    const size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << piece << "\n" << text;
    at = found + piece.size();
  }
}

// ---------------------------------------------------------------------------
// Any statement: the plan's invariants

class PlanInvariantsTest : public PlanTest {
 protected:
  std::string Column() {
    static const char* const kColumns[] = {"S.ACCOUNT_REF",   "S.NAME",        "S.BALANCE",
                                           "H.ACCOUNT_REF",   "H.DETAILS",     "H.HEADER_NUMBER",
                                           "A.HEADER_NUMBER", "A.TRAN_NUMBER", "P.ACCOUNT_REF",
                                           "C.NUMBER",        "S.DEPT_NUMBER"};
    return kColumns[random_() % std::size(kColumns)];
  }
  std::string Value() {
    switch (random_() % 4) {
      case 0:
        return "'A'";
      case 1:
        return "?";
      case 2:
        return "5";
      default:
        return Column();
    }
  }
  std::string Comparison() {
    static const char* const kOps[] = {
        "=", "=", "=", "<", ">", "<=", ">=", "<>", "LIKE", "*=", "=*"};
    switch (random_() % 8) {
      case 0:
        return Column() + " IN (" + Value() + ", " + Value() + ")";
      case 1:
        return Column() + " BETWEEN " + Value() + " AND " + Value();
      case 2:
        return Column() + " IS NULL";
      case 3:
        return Column() + " = " + Column() + " (+)";
      default:
        return Value() + " " + kOps[random_() % std::size(kOps)] + " " + Value();
    }
  }
  std::string Condition(int depth) {
    if (depth > 3 || random_() % 3 == 0) return Comparison();
    return "(" + Condition(depth + 1) + (random_() % 3 ? " AND " : " OR ") + Condition(depth + 1) +
           ")";
  }

  // Checks what the execution relies on.
  void CheckPlan(const std::string& sql) {
    const QueryDescription& q = Q();
    const int n = static_cast<int>(q.tables.size());
    for (const QueryField& f : q.fields) ASSERT_TRUE(f.table >= 0 && f.table < n) << sql;
    std::vector<bool> seen(q.condition_sets.size(), false);
    for (int t = 0; t < n; ++t) {
      const QueryTable& table = q.tables[static_cast<size_t>(t)];
      ASSERT_TRUE(table.condition_set >= 0 &&
                  static_cast<size_t>(table.condition_set) < q.condition_sets.size())
          << sql;
      EXPECT_EQ(table.first_of_set, !seen[static_cast<size_t>(table.condition_set)]) << sql;
      seen[static_cast<size_t>(table.condition_set)] = true;
      EXPECT_TRUE(table.filter.kind == VAL_TRUE || table.filter.kind == VAL_COND) << sql;
      if (table.join_kind == kJoinLeftOuter) {
        for (const int16_t p : {table.preserved[0], table.preserved[1], table.joined_to}) {
          EXPECT_LT(p, t) << sql;
        }
      }
      EXPECT_TRUE(table.driving_table == -1 || table.driving_table == kJoinWithFixed ||
                  (table.driving_table >= 0 && table.driving_table < t))
          << sql;
      EXPECT_NE(table.relation, kRelationCatTitleChart);
      if (table.relation >= 0) {
        EXPECT_EQ(table.lower_bound, -1) << sql;
        EXPECT_EQ(table.upper_bound, -1) << sql;
        EXPECT_GE(table.driving_table, 0) << sql;
      }
      for (const int32_t bound : {table.lower_bound, table.upper_bound}) {
        if (bound < 0) continue;
        const Expression& e = q.expressions.at(static_cast<size_t>(bound));
        ASSERT_EQ(e.left.kind, VAL_FIELD) << sql;
        const QueryField& key = q.fields.at(static_cast<size_t>(e.left.index));
        EXPECT_EQ(key.table, t) << sql;
        EXPECT_EQ(key.column->keyIndex, table.index_file) << sql;
        if (e.right.kind == VAL_FIELD) {
          EXPECT_LT(q.fields.at(static_cast<size_t>(e.right.index)).table, t) << sql;
        } else {
          EXPECT_TRUE(e.right.kind == VAL_FIXED || e.right.kind == VAL_PARAM) << sql;
        }
        const bool upper = bound == table.upper_bound;
        EXPECT_EQ(upper, e.op == OP_LE || e.op == OP_LT) << sql;
      }
      // An outer-joined table is narrowed only by its own join condition.
      if (table.join_kind == kJoinLeftOuter) {
        std::vector<std::string> own;
        Parts(q.condition_sets.at(static_cast<size_t>(table.condition_set)).condition, own);
        for (const int32_t used : {table.lower_bound, table.upper_bound, table.in_list}) {
          if (used >= 0) {
            EXPECT_NE(std::find(own.begin(), own.end(), X(used)), own.end()) << sql;
          }
        }
      }
      if (table.in_list >= 0) {
        const Expression& e = q.expressions.at(static_cast<size_t>(table.in_list));
        EXPECT_EQ(e.op, OP_IN) << sql;
        ASSERT_EQ(e.left.kind, VAL_FIELD) << sql;
        EXPECT_EQ(q.fields.at(static_cast<size_t>(e.left.index)).table, t) << sql;
      }
    }
    for (size_t i = 0; i < q.expressions.size(); ++i) {
      const Expression& e = q.expressions[i];
      EXPECT_NE(e.op, OP_LEFT_OUTER) << sql;
      EXPECT_NE(e.op, OP_RIGHT_OUTER) << sql;
      for (const QueryValue* operand : {&e.left, &e.right}) {
        if (operand->kind == VAL_FIELD) {
          EXPECT_GE(e.table, q.fields.at(static_cast<size_t>(operand->index)).table) << sql;
        } else if (operand->kind == VAL_EXPR || operand->kind == VAL_COND) {
          ASSERT_LT(static_cast<size_t>(operand->index), i) << sql;
          EXPECT_GE(e.table, q.expressions.at(static_cast<size_t>(operand->index)).table) << sql;
        }
      }
      EXPECT_EQ(e.level, std::max<int16_t>(e.table, 0)) << sql;
    }
  }

  std::mt19937 random_{99173};
};

TEST_F(PlanInvariantsTest, RandomStatementsPlanSoundlyOrFail) {
  const std::vector<std::string> froms{
      "SALES_LEDGER S, AUDIT_HEADER H",
      "AUDIT_HEADER H, SALES_LEDGER S, AUDIT_SPLIT A",
      "AUDIT_SPLIT A, PURCHASE_LEDGER P, SALES_LEDGER S, AUDIT_HEADER H, CURRENCY C",
      "SALES_LEDGER S LEFT JOIN AUDIT_HEADER H ON (S.ACCOUNT_REF = H.ACCOUNT_REF)",
      "SALES_LEDGER S RIGHT JOIN AUDIT_HEADER H ON (S.ACCOUNT_REF = H.ACCOUNT_REF), CURRENCY C",
      "AUDIT_HEADER H LEFT JOIN AUDIT_SPLIT A ON (A.HEADER_NUMBER = H.HEADER_NUMBER) "
      "JOIN SALES_LEDGER S ON (S.ACCOUNT_REF = H.ACCOUNT_REF), PURCHASE_LEDGER P",
  };
  int prepared = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string& from = froms[random_() % froms.size()];
    // Every list has S; "*" now and then, so that many fields are renumbered.
    std::string sql = std::string("SELECT ") + (random_() % 4 == 0 ? "TOP 3 " : "") +
                      (random_() % 8 == 0 ? "*" : "S.NAME, S.BALANCE") + " FROM " + from;
    // Some FROM lists lack some aliases; those statements fail to prepare.
    if (random_() % 5 != 0) sql += " WHERE " + Condition(0);
    if (random_() % 4 == 0) sql += " ORDER BY " + Column();
    for (const bool use_index : {true, false}) {
      dbc_.use_index = use_index;
      const SQLRETURN rc = Run(sql);
      ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_ERROR) << sql;
      if (rc != SQL_SUCCESS) {
        ASSERT_NE(stmt_.error, kErrNone) << sql;
        ASSERT_NE(stmt_.error, kErrInternalException) << sql;
        continue;
      }
      ++prepared;
      CheckPlan(sql);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(prepared, 1000);
}

TEST_F(PlanTest, InstallingTwiceChangesNothing) {
  InstallPlanner();
  InstallPlanner();
  Ok("SELECT * FROM INVOICE_ITEM, INVOICE WHERE INVOICE.INVOICE_NUMBER = "
     "INVOICE_ITEM.INVOICE_NUMBER");
  EXPECT_EQ(Order(), "INVOICE INVOICE_ITEM");
  EXPECT_EQ(Tab("INVOICE_ITEM").relation, 3);
}

}  // namespace
}  // namespace vl40::odbc::test
