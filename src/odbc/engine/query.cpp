// Small helpers of the query description shared by every phase.
#include "odbc/engine/query.h"

#include <cctype>
#include <cstdio>

namespace vl40::odbc {

namespace {
// A default token has empty text and is not quoted, so it reads as an end token.
const Token kEndToken{};
}  // namespace

const Token& QueryDescription::TokenAt(size_t i) const {
  // Indexes past the buffer return that end token, so a scan stops there as at a statement's end.
  return i < tokens.size() ? tokens[i] : kEndToken;
}

bool QueryDescription::AtEnd(size_t i) const { return TokenAt(i).IsEnd(); }

std::string NextExpressionName(QueryDescription& query) {
  char name[16];
  // The counter starts at 1000, so the first call gives Expr1000 and leaves the counter at 1001.
  std::snprintf(name, sizeof name, "Expr%04d", static_cast<int>(query.expression_counter++));
  return name;
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Bytes go through unsigned char because toupper is undefined for negative values other than
    // EOF.
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace vl40::odbc
