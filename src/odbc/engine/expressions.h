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

// The date escape parses "yyyy-mm-dd" into a day number; dates that do not fit the
// 16-bit day number (after 2149-06-04) are rejected.
inline constexpr int kLastDayNumberYear = 2149;

}  // namespace vl40::odbc
