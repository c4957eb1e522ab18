// PreProcessSQL and TokenizeStatement. The tokenizer works character by character;
// the keyword checks run each time a pending token ends. Quoted literals are never
// compared with keywords, and an empty literal is kept as an (empty, quoted) token so
// that it reads as a value rather than as the end of its clause.
#include "odbc/engine/tokenizer.h"

#include <array>
#include <cstdlib>
#include <string>

#include "log/log.h"

namespace vl40::odbc {

namespace {

// PreProcessSQL overwrites as many characters as the replacement holds at the match, so each found
// text and its replacement must keep the same length.
struct Rewrite {
  std::string_view found;
  std::string_view replacement;
};

// Each replacement is exactly as long as the text it replaces.
constexpr std::array<Rewrite, 3> kRewrites{{
    {"FROM SALES_LEDGER, SALES_DEL_ADDR, AUDIT_HEADER, CURRENCY, COMMUNICATION_ADDRESS, "
     "AUDIT_SPLIT",
     "FROM COMMUNICATION_ADDRESS, SALES_LEDGER, SALES_DEL_ADDR, AUDIT_HEADER, CURRENCY, "
     "AUDIT_SPLIT"},
    {"FROM SALES_LEDGER, CURRENCY, SALES_DEL_ADDR, AUDIT_HEADER, COMMUNICATION_ADDRESS",
     "FROM COMMUNICATION_ADDRESS, SALES_LEDGER, CURRENCY, SALES_DEL_ADDR, AUDIT_HEADER"},
    {"FROM BANK, CURRENCY, NOMINAL_LEDGER BANK_NOMINAL, AUDIT_HEADER",
     "FROM AUDIT_HEADER, NOMINAL_LEDGER BANK_NOMINAL, BANK, CURRENCY"},
}};

constexpr std::string_view kWhiteSpace = " \r\n\t";
constexpr std::string_view kDelimiters = "{}()?,;/+-&|^";
constexpr std::string_view kOperatorChars = "<>=!*";
constexpr std::string_view kQuotes = "\"'";
// These are accepted only after FROM and only in this order; a keyword's clause slot is
// kClauseWhere plus its index here.
constexpr std::array<std::string_view, 4> kClauseKeywords{"WHERE", "GROUP", "HAVING", "ORDER"};

bool IsIn(std::string_view set, char c) { return c != '\0' && set.find(c) != set.npos; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Tokenizer {
 public:
  // The SELECT keyword itself is dropped, so the select list begins at token 0; the other slots
  // stay kNoClause until their keyword is met.
  Tokenizer(QueryDescription& query, uint32_t max_rows) : q_(query) {
    q_.tokens.clear();
    q_.quoted_tokens.clear();
    q_.clause_slots.fill(kNoClause);
    q_.clause_slots[kClauseSelect] = 0;
    q_.statement_kind = kStatementKindNone;
    q_.row_limit = max_rows;
  }

  int Run(std::string_view text) {
    // Only the text up to its NUL counts; semicolons ending it are dropped.
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    if (text.empty()) return -1;

    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      // Inside a literal a doubled quote stands for one, so 'it''s' gives it's; the closing quote
      // is not kept.
      if (quote_ != '\0') {
        if (c == quote_) {
          if (i + 1 < text.size() && text[i + 1] == quote_) {
            pending_ += c;
            ++i;
          } else {
            quote_ = '\0';
          }
        } else {
          pending_ += c;
        }
        continue;
      }
      if (IsIn(kQuotes, c)) {
        if (op_run_ && !EndPending()) return -1;
        // A quote inside an unquoted word only continues that word: ab'c d' gives the unquoted
        // token abc d.
        if (!active_) {
          active_ = true;
          quoted_ = true;
        }
        quote_ = c;
        continue;
      }
      if (IsIn(kOperatorChars, c)) {
        if (op_run_) {
          pending_ += c;
          continue;
        }
        bool was_keyword = false;
        if (active_ && !EndPending(&was_keyword)) return -1;
        if (was_keyword) continue;  // consumed with the keyword
        Start(c);
        op_run_ = true;
        continue;
      }
      if (IsIn(kWhiteSpace, c)) {
        if (active_ && !EndPending()) return -1;
        continue;
      }
      if (IsIn(kDelimiters, c)) {
        bool was_keyword = false;
        if (active_ && !EndPending(&was_keyword)) return -1;
        if (was_keyword) continue;
        Start(c);
        // The delimiter's own token also goes through EndPending, so before SELECT it fails the
        // statement.
        if (!EndPending()) return -1;
        continue;
      }
      // 1.5 stays one token and .5 starts one; in t.col the pending t is not all digits, so the
      // point takes the next branch.
      if (c == '.' && IsDecimalPoint(text, i)) {
        if (op_run_ && !EndPending()) return -1;
        if (!active_) Start('.');
        else pending_ += c;
        continue;
      }
      if (c == '.') {
        bool was_keyword = false;
        if (active_ && !EndPending(&was_keyword)) return -1;
        // The point is a token of its own and is kept even after a keyword: t.col gives t, ., col.
        Start('.');
        if (!EndPending()) return -1;
        continue;
      }
      // Any other character.
      if (op_run_ && !EndPending()) return -1;
      if (!active_) Start(c);
      else pending_ += c;
    }
    // The last token stays whatever it is.
    if (active_) Push();
    // Two empty tokens close the buffer; an empty token is what ends a clause, as with the ones
    // pushed before FROM and before each clause keyword.
    q_.tokens.emplace_back();
    q_.tokens.emplace_back();
    // The kind is still none only when no word ended before the text did, e.g. SELECT alone; a
    // wrong first word fails earlier.
    return q_.statement_kind == kStatementKindNone ? -1 : 0;
  }

 private:
  void Start(char c) {
    active_ = true;
    quoted_ = false;
    op_run_ = false;
    pending_.assign(1, c);
  }

  // The point at text[i] stays inside a number: digits before it in the current token
  // and digits after it up to the next white space, delimiter or operator character.
  bool IsDecimalPoint(std::string_view text, size_t i) const {
    if (op_run_ || quoted_) return false;
    if (active_) {
      for (char d : pending_) {
        if (!IsDigit(d)) return false;
      }
    }
    // The run after the point must be all digits up to a separator; an empty run, as in 1. at the
    // end of the text, still counts.
    for (size_t j = i + 1; j < text.size(); ++j) {
      const char d = text[j];
      if (IsIn(kWhiteSpace, d) || IsIn(kDelimiters, d) || IsIn(kOperatorChars, d)) break;
      if (!IsDigit(d)) return false;
    }
    return true;
  }

  void Push() {
    if (quoted_) q_.quoted_tokens.push_back(q_.tokens.size());
    q_.tokens.push_back(Token{std::move(pending_), quoted_});
    pending_.clear();
    active_ = false;
    quoted_ = false;
    op_run_ = false;
  }

  void Drop() {
    pending_.clear();
    active_ = false;
    quoted_ = false;
    op_run_ = false;
  }

  // Ends the pending token with the keyword checks. False when tokenizing fails.
  bool EndPending(bool* was_keyword = nullptr) {
    if (was_keyword) *was_keyword = false;
    const bool keyword_candidate = !quoted_;
    // The word after TOP becomes the row limit through atoi, quoted or not, and leaves no token; a
    // word that is not a number sets 0.
    if (expect_top_value_) {
      expect_top_value_ = false;
      q_.row_limit = static_cast<uint32_t>(std::atoi(pending_.c_str()));
      Drop();
      return true;
    }
    // The first word must be an unquoted SELECT, or the statement fails.
    if (q_.statement_kind == kStatementKindNone) {
      if (!keyword_candidate || !SameWord(pending_, "SELECT")) return false;
      q_.statement_kind = kStatementKindSelect;
      top_allowed_ = true;
      Drop();
      if (was_keyword) *was_keyword = true;
      return true;
    }
    // Only the word right after SELECT may be TOP; the flag clears either way, so a later TOP is
    // an ordinary token.
    if (!header_complete_ && top_allowed_) {
      top_allowed_ = false;
      if (keyword_candidate && SameWord(pending_, "TOP")) {
        expect_top_value_ = true;
        Drop();
        if (was_keyword) *was_keyword = true;
        return true;
      }
    }
    if (!header_complete_) {
      if (keyword_candidate && SameWord(pending_, "FROM")) {
        q_.tokens.emplace_back();  // ends the select list
        // In SELECT a, b FROM t, the tokens a , b are 0 to 2, the empty token is 3, and the FROM
        // slot is 4, where t lands.
        q_.clause_slots[kClauseFrom] = q_.tokens.size();
        header_complete_ = true;
        Drop();
        if (was_keyword) *was_keyword = true;
        return true;
      }
    } else if (keyword_candidate) {
      // Starting at next_clause_ keeps the clauses in order and each at most once: WHERE after
      // ORDER is an ordinary token, and in GROUP BY the BY stays a token.
      for (size_t k = next_clause_; k < kClauseKeywords.size(); ++k) {
        if (!SameWord(pending_, kClauseKeywords[k])) continue;
        q_.tokens.emplace_back();  // ends the clause that was open
        const size_t end = q_.tokens.size() - 1;
        // Skipped clauses point at the empty token so they read as empty: SELECT a, b FROM t ORDER
        // x puts WHERE, GROUP and HAVING at 5 and ORDER at 6.
        for (size_t skipped = next_clause_; skipped < k; ++skipped) {
          q_.clause_slots[kClauseWhere + skipped] = end;
        }
        q_.clause_slots[kClauseWhere + k] = q_.tokens.size();
        next_clause_ = k + 1;
        Drop();
        if (was_keyword) *was_keyword = true;
        return true;
      }
    }
    Push();
    return true;
  }

  QueryDescription& q_;
  std::string pending_;
  bool active_ = false;
  bool quoted_ = false;
  bool op_run_ = false;
  char quote_ = '\0';
  bool top_allowed_ = false;
  bool expect_top_value_ = false;
  bool header_complete_ = false;
  size_t next_clause_ = 0;
};

}  // namespace

// Only the first matching row is applied, at its first occurrence; text matching no row comes back
// unchanged.
std::string PreProcessSQL(std::string_view text) {
  std::string sql(text);
  VL40_LOGF(log::kLogNormal, "CStatement::PreProcessSQL SQL Query Before: %s", sql.c_str());
  for (const Rewrite& row : kRewrites) {
    const size_t at = sql.find(row.found);
    if (at == std::string::npos) continue;
    sql.replace(at, row.replacement.size(), row.replacement);
    break;
  }
  VL40_LOGF(log::kLogNormal, "CStatement::PreProcessSQL SQL Query After: %s", sql.c_str());
  return sql;
}

int TokenizeStatement(QueryDescription& query, std::string_view text, uint32_t max_rows) {
  Tokenizer tokenizer(query, max_rows);
  const int rc = tokenizer.Run(text);
  if (rc != 0) {
    // Tokens written before a failure stay in query; only the statement kind is cleared.
    query.statement_kind = kStatementKindNone;
  }
  return rc;
}

}  // namespace vl40::odbc
