// Shared set-up of the parser and expression tests: a connection with the catalog's
// table list and full access rights (no company files needed), a statement on it, and
// a rendering of the expression records built so that tests can read their shape.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "catalog/catalog.h"
#include "odbc/engine/parser.h"
#include "odbc/errors.h"
#include "odbc/handles.h"

namespace vl40::odbc::test {

// Fixture for the parser tests: SetUp wires a statement to a connection, Run prepares SQL on that
// statement, and Show and CreatedBottomUp then read the query that Prepare left in stmt_.query.
class PrepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbc_.tables = catalog::BuildConnectionTables(18);
    // Every byte of the access rights is set to all ones, so no rights check in Prepare turns a
    // statement away.
    dbc_.access_rights.fill(0xFF);
    dbc_.separator_char = '_';
    // Both handles are members of the fixture, so this pointer stays valid for the whole test.
    stmt_.connection = &dbc_;
  }

  SQLRETURN Run(const std::string& sql) {
    // SQL_NTS tells Prepare that the text ends at its terminator, which c_str supplies.
    return Prepare(stmt_, reinterpret_cast<const SQLCHAR*>(sql.c_str()), SQL_NTS);
  }

  // Message and State read the error that the last failing call recorded on the statement.
  std::string Message() const { return FindError(stmt_.error).message; }
  std::string State() const { return FindError(stmt_.error).sqlstate; }
  const QueryDescription& Q() const { return stmt_.query; }

  // A value as text: columns by name, constants quoted, markers as ?n, operations in
  // parentheses, IN lists in brackets, aggregates as NAME(input), row values in braces.
  std::string Show(const QueryValue& v, int depth = 0) const {
    const QueryDescription& q = stmt_.query;
    // Recursion stops past 50 levels, so records that refer back to themselves give "..." instead
    // of overflowing the stack.
    if (depth > 50) return "...";
    switch (v.kind) {
      case VAL_FIELD:
        // at() throws on an index outside the table, so a broken reference fails the test instead
        // of reading stray memory.
        return std::string(q.fields.at(static_cast<size_t>(v.index)).column->name);
      case VAL_FIXED:
        return "'" + v.text + "'";
      case VAL_PARAM:
        return "?" + std::to_string(v.index);
      case VAL_TRUE:
        return "TRUE";
      case VAL_COLAGG:
        return "{" + Show(q.row_values.at(static_cast<size_t>(v.index)), depth + 1) + "}";
      case VAL_AGG: {
        const Aggregate& a = q.aggregates.at(static_cast<size_t>(v.index));
        // The name is picked by indexing with a.kind, so kind must lie within the seven entries;
        // AGG_COUNT_ALL shows "*" because it has no input.
        static const char* const kNames[] = {"COUNT", "SUM", "AVG", "MIN", "MAX", "?", "COUNT"};
        const std::string input = a.kind == AGG_COUNT_ALL ? "*" : Show(a.input, depth + 1);
        return std::string(kNames[a.kind]) + "(" + input + ")";
      }
      case VAL_EXPR:
      case VAL_COND: {
        const Expression& e = q.expressions.at(static_cast<size_t>(v.index));
        if (e.op == OP_IS_NULL) return "(" + Show(e.left, depth + 1) + " IS NULL)";
        if (e.op == OP_IS_NOT_NULL) return "(" + Show(e.left, depth + 1) + " IS NOT NULL)";
        // For IN and NOT IN, right.index names an entry of in_lists, not an expression; for
        // example, a field A tested against 1 and 2 shows as "(A IN ['1', '2'])".
        if (e.op == OP_IN || e.op == OP_NOT_IN) {
          std::string list;
          for (const QueryValue& element :
               q.in_lists.at(static_cast<size_t>(e.right.index)).elements) {
            list += (list.empty() ? "" : ", ") + Show(element, depth + 1);
          }
          return "(" + Show(e.left, depth + 1) + (e.op == OP_IN ? " IN [" : " NOT IN [") + list +
                 "])";
        }
        // Any other operator is binary; for example, field A plus constant 1 shows as "(A + '1')".
        return "(" + Show(e.left, depth + 1) + " " + OpText(e.op) + " " + Show(e.right, depth + 1) +
               ")";
      }
      default:
        return "<none>";
    }
  }

  static std::string OpText(int16_t op) {
    switch (op) {
      case OP_ADD:
        return "+";
      case OP_SUB:
        return "-";
      case OP_MUL:
        return "*";
      case OP_DIV:
        return "/";
      case OP_BITAND:
        return "&";
      case OP_BITOR:
        return "|";
      case OP_BITXOR:
        return "^";
      case OP_AND:
        return "AND";
      case OP_OR:
        return "OR";
      case OP_LIKE:
        return "LIKE";
      case OP_NOT_LIKE:
        return "NOT LIKE";
      case OP_EQ:
        return "=";
      case OP_NE:
        return "<>";
      case OP_NE2:
        return "!=";
      case OP_GE:
        return ">=";
      case OP_LE:
        return "<=";
      case OP_GT:
        return ">";
      case OP_LT:
        return "<";
      case OP_LEFT_OUTER:
        return "*=";
      case OP_RIGHT_OUTER:
        return "=*";
      default:
        // An unknown operator is shown by its number, so the text stays readable in a failure
        // message.
        return "op" + std::to_string(op);
    }
  }

  // Every operation refers only to operations created before it.
  bool CreatedBottomUp() const {
    const auto& expressions = stmt_.query.expressions;
    for (size_t i = 0; i < expressions.size(); ++i) {
      for (const QueryValue* operand : {&expressions[i].left, &expressions[i].right}) {
        // Only expression and condition operands index the expressions table; for example,
        // expression 2 may use 0 or 1 but not 2 or 3.
        if ((operand->kind == VAL_EXPR || operand->kind == VAL_COND) &&
            static_cast<size_t>(operand->index) >= i) {
          return false;
        }
      }
    }
    return true;
  }

  CConnection dbc_;
  CStatement stmt_;
};

}  // namespace vl40::odbc::test
