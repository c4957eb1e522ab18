// Expressions and conditions: parsing into value and expression records, with an
// operator-precedence parse; the typing rules of AddExpr with their errors. The
// evaluation of the records at execution is in evaluate.h.
//
// Precedence, tightest first: ^ | & / * - + (all arithmetic), then the comparisons and
// logic by code, higher codes tighter, so that OR binds tighter than AND.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "odbc/engine/query.h"
#include "odbc/engine/stored_value.h"
#include "odbc/handles.h"

namespace vl40::odbc {

// One expression in the statement's current parse context; the cursor stops at the
// token that ended it (AS, end of clause, ")" , ",", ASC/DESC in ORDER BY, a join word).
bool ParseExpression(CStatement& stmt, size_t& cursor, QueryValue& out, int depth);
// An aggregate call, a parenthesised expression or a single value.
bool ParseOperand(CStatement& stmt, size_t& cursor, QueryValue& out, int depth);
// An escape clause, a column, a parameter marker or a constant.
bool ParseValue(CStatement& stmt, QueryValue& out, size_t& cursor);

// Appends the expression, types it and stores its result value in `out` (a reference
// of kind VAL_EXPR or VAL_COND). False with the error set when typing fails.
bool AddExpr(CStatement& stmt, Expression expression, QueryValue& out);

// The operator code of a token (with "NOT" and "IS" combined with the token after
// them by the caller), or OP_NONE.
int16_t OperatorCode(std::string_view token);
// The text the trace writes for an operator (" + ", " == ", ...).
std::string_view OperatorTraceText(int16_t op);

// The escapes {d ...}, {t ...} and {ts ...} keep their text like any constant; the
// conversion at execution turns "yyyy-mm-dd" into a day number and rejects dates that
// do not fit the 16-bit day number (after 2149-06-04).
inline constexpr int kLastDayNumberYear = 2149;

// Deepest nesting of parentheses (and aggregate calls) an expression may have; deeper
// text fails with the clause's syntax error instead of exhausting the stack.
inline constexpr int kMaxExpressionDepth = 200;

// Helpers shared with the statement parser.
// An unquoted JOIN, INNER, OUTER, LEFT or RIGHT.
bool IsJoinWord(const Token& token);
// VAL_COND, VAL_INLIST and VAL_TRUE: the values AND, OR, WHERE and HAVING accept.
bool IsCondition(const QueryValue& value);
// An aggregate result, or an expression with an aggregate among its operands.
inline bool HoldsAggregate(const QueryValue& value) { return value.aggregate != AGG_NONE; }
// Bytes of a value of a non-text type as execution stores it (TINYINT 1, SMALLINT 2,
// INTEGER 4, FLOAT 4, DOUBLE 8, DATE 2, TIME 4, TIMESTAMP 8).
inline int32_t TypeLength(int16_t sql_type) {
  return static_cast<int32_t>(FixedStoredSize(sql_type));
}
// A reference (VAL_COLAGG) to row value `index`, with its type, length and name.
QueryValue RowValueRef(const QueryDescription& query, int32_t index);

}  // namespace vl40::odbc
