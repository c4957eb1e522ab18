// SQL text preprocessing and the tokenizer. PreProcessSQL rewrites three fixed FROM
// lists (same length, so the statement length never changes); TokenizeStatement
// splits the text into the token buffer, marks the six clauses, recognises the
// statement keyword and the row limit written as TOP n.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "odbc/engine/query.h"

namespace vl40::odbc {

// The text with the first matching row of the rewrite table applied (exact,
// case-sensitive search). Logs the text before and after at level Normal.
std::string PreProcessSQL(std::string_view text);

// Fills query.tokens, clause_slots, statement_kind, row_limit (starting from
// `max_rows`, the statement's SQL_MAX_ROWS) and quoted_tokens from scratch. Returns 0
// when the statement keyword was recognised, -1 otherwise (also for empty text).
int TokenizeStatement(QueryDescription& query, std::string_view text, uint32_t max_rows);

}  // namespace vl40::odbc
