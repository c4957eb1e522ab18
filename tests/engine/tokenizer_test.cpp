// The rewrite table and the tokenizer: tokens, clause slots, TOP, quoted literals,
// keyword rules.
#include "odbc/engine/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl40::odbc {
namespace {

// The tokens of one clause as a space-joined string; quoted tokens in [brackets];
// "-" for a slot without a clause.
std::string Clause(const QueryDescription& q, ClauseSlot slot) {
  size_t at = q.clause_slots[slot];
  if (at == kNoClause) return "-";
  std::string out;
  for (; !q.AtEnd(at); ++at) {
    if (!out.empty()) out += ' ';
    const Token& t = q.TokenAt(at);
    out += t.quoted ? "[" + t.text + "]" : t.text;
  }
  return out;
}

struct TokenCase {
  const char* sql;
  std::vector<std::string> clauses;  // select, from, where, group, having, order
  uint32_t row_limit = 0;
};

class TokenizeCases : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeCases, ClausesAndTokens) {
  const TokenCase& c = GetParam();
  QueryDescription q;
  ASSERT_EQ(TokenizeStatement(q, c.sql, 0), 0) << c.sql;
  EXPECT_EQ(q.statement_kind, kStatementKindSelect);
  for (size_t s = 0; s < kClauseCount; ++s) {
    EXPECT_EQ(Clause(q, static_cast<ClauseSlot>(s)), c.clauses[s]) << c.sql << " slot " << s;
  }
  EXPECT_EQ(q.row_limit, c.row_limit) << c.sql;
  // The buffer ends with two end tokens.
  ASSERT_GE(q.tokens.size(), 2u);
  EXPECT_TRUE(q.tokens[q.tokens.size() - 1].IsEnd());
  EXPECT_TRUE(q.tokens[q.tokens.size() - 2].IsEnd());
}

INSTANTIATE_TEST_SUITE_P(
    Tokenizer, TokenizeCases,
    ::testing::Values(
        TokenCase{"SELECT A, B FROM T WHERE A = 1 ORDER BY B;",
                  {"A , B", "T", "A = 1", "", "", "BY B"}},
        TokenCase{"select top 10 NAME from T", {"NAME", "T", "-", "-", "-", "-"}, 10},
        TokenCase{"SELECT N FROM T WHERE N = 'O''Neil Ltd'",
                  {"N", "T", "N = [O'Neil Ltd]", "-", "-", "-"}},
        TokenCase{"SELECT V FROM T WHERE V >= 10 AND A.B = 1.25",
                  {"V", "T", "V >= 10 AND A . B = 1.25", "-", "-", "-"}},
        TokenCase{"SELECT 1.A, T.NAME FROM T", {"1 . A , T . NAME", "T", "-", "-", "-", "-"}},
        TokenCase{"SELECT A FROM T ORDER BY A WHERE A = 1",
                  {"A", "T", "", "", "", "BY A WHERE A = 1"}},
        // The parenthesis written directly after a keyword is consumed with it.
        TokenCase{"SELECT A FROM T WHERE(A = 1)", {"A", "T", "A = 1 )", "-", "-", "-"}},
        // Operator runs and delimiters.
        TokenCase{"SELECT A FROM T WHERE A<>1 OR B!=2 OR C*=D OR E=*F",
                  {"A", "T", "A <> 1 OR B != 2 OR C *= D OR E =* F", "-", "-", "-"}},
        TokenCase{"SELECT COUNT(*),SUM(X)/2 FROM T GROUP BY Y HAVING COUNT(*)>1",
                  {"COUNT ( * ) , SUM ( X ) / 2", "T", "", "BY Y", "COUNT ( * ) > 1", "-"}},
        // A quoted token is never a keyword, and an empty literal is kept as a value.
        TokenCase{"SELECT A FROM T WHERE DETAILS = 'Order' AND N = '' AND M = \"x'y\"",
                  {"A", "T", "DETAILS = [Order] AND N = [] AND M = [x'y]", "-", "-", "-"}},
        // Keywords out of order stay ordinary tokens of the open clause.
        TokenCase{"SELECT A FROM T HAVING X > 1 GROUP BY A",
                  {"A", "T", "", "", "X > 1 GROUP BY A", "-"}},
        // White space of every kind, and the escape braces.
        TokenCase{"SELECT\tA\r\nFROM\nT WHERE D = {d '2011-01-31'}",
                  {"A", "T", "D = { d [2011-01-31] }", "-", "-", "-"}},
        // An unclosed literal runs to the end of the text.
        TokenCase{"SELECT A FROM T WHERE N = 'abc WHERE", {"A", "T", "N = [abc WHERE]", "-", "-", "-"}},
        // Semicolons only at the very end are dropped.
        TokenCase{"SELECT A FROM T;;;", {"A", "T", "-", "-", "-", "-"}}));

TEST(Tokenizer, MaxRowsIsTheStartingLimitAndTopReplacesIt) {
  QueryDescription q;
  ASSERT_EQ(TokenizeStatement(q, "SELECT A FROM T", 25), 0);
  EXPECT_EQ(q.row_limit, 25u);
  ASSERT_EQ(TokenizeStatement(q, "SELECT TOP 3 A FROM T", 25), 0);
  EXPECT_EQ(q.row_limit, 3u);
  // TOP is recognised only as the first word of the select list.
  ASSERT_EQ(TokenizeStatement(q, "SELECT A, TOP FROM T", 0), 0);
  EXPECT_EQ(q.row_limit, 0u);
  EXPECT_EQ(Clause(q, kClauseSelect), "A , TOP");
}

TEST(Tokenizer, OnlySelectIsAStatementKeyword) {
  for (const char* sql : {"UPDATE T SET A = 1", "INSERT INTO T VALUES (1)", "DELETE FROM T", "",
                          ";", "   ", "'SELECT' A FROM T", "(SELECT A FROM T)", "SELECT"}) {
    QueryDescription q;
    EXPECT_EQ(TokenizeStatement(q, sql, 0), -1) << sql;
    EXPECT_EQ(q.statement_kind, kStatementKindNone) << sql;
  }
}

TEST(Tokenizer, QuotedTokensAreListed) {
  QueryDescription q;
  ASSERT_EQ(TokenizeStatement(q, "SELECT A FROM T WHERE B = 'COUNT' AND C = ''", 0), 0);
  ASSERT_EQ(q.quoted_tokens.size(), 2u);
  EXPECT_EQ(q.TokenAt(q.quoted_tokens[0]).text, "COUNT");
  EXPECT_TRUE(q.TokenAt(q.quoted_tokens[1]).quoted);
  EXPECT_EQ(q.TokenAt(q.quoted_tokens[1]).text, "");
  EXPECT_FALSE(q.AtEnd(q.quoted_tokens[1]));
}

TEST(PreProcess, RewritesOnlyTheExactFromLists) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string tail = " WHERE X = 1";
  const Case cases[] = {
      {"SELECT * FROM BANK, CURRENCY, NOMINAL_LEDGER BANK_NOMINAL, AUDIT_HEADER" + tail,
       "SELECT * FROM AUDIT_HEADER, NOMINAL_LEDGER BANK_NOMINAL, BANK, CURRENCY" + tail},
      {"SELECT * FROM SALES_LEDGER, CURRENCY, SALES_DEL_ADDR, AUDIT_HEADER, "
       "COMMUNICATION_ADDRESS",
       "SELECT * FROM COMMUNICATION_ADDRESS, SALES_LEDGER, CURRENCY, SALES_DEL_ADDR, "
       "AUDIT_HEADER"},
      {"SELECT * FROM SALES_LEDGER, SALES_DEL_ADDR, AUDIT_HEADER, CURRENCY, "
       "COMMUNICATION_ADDRESS, AUDIT_SPLIT",
       "SELECT * FROM COMMUNICATION_ADDRESS, SALES_LEDGER, SALES_DEL_ADDR, AUDIT_HEADER, "
       "CURRENCY, AUDIT_SPLIT"},
      // Other spacing or case: unchanged.
      {"SELECT * FROM BANK,CURRENCY, NOMINAL_LEDGER BANK_NOMINAL, AUDIT_HEADER",
       "SELECT * FROM BANK,CURRENCY, NOMINAL_LEDGER BANK_NOMINAL, AUDIT_HEADER"},
      {"select * from bank, currency, nominal_ledger bank_nominal, audit_header",
       "select * from bank, currency, nominal_ledger bank_nominal, audit_header"},
  };
  for (const Case& c : cases) {
    const std::string out = PreProcessSQL(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(out.size(), c.in.size());
  }
}

}  // namespace
}  // namespace vl40::odbc
