// SQLPrepare and the statement parser: the FROM list with its joins, the select list,
// ON, WHERE, ORDER BY, GROUP BY and HAVING, the aggregation rules, the statement's
// flags and the sizes of its execution records. Expressions themselves are parsed by
// expressions.cpp; planning and the distribution of conditions are separate phases
// that preparation calls through PreparePhases once they are installed.
#include "odbc/engine/parser.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "catalog/derive.h"
#include "odbc/engine/expressions.h"
#include "odbc/engine/tokenizer.h"
#include "odbc/odbcconn.h"
#include "odbc/text_encoding.h"
#include "odbc/trace.h"

namespace vl40::odbc {

namespace {

// Guards g_phases. SetPreparePhases writes it under this lock and CurrentPhases copies it under
// the same lock, so each preparation works from one consistent snapshot even if phases are
// installed from another thread while it runs.
std::mutex g_phases_mutex;
PreparePhases g_phases;

// Deepest nesting of parentheses and {oj ...} in a FROM list.
constexpr int kMaxTableListDepth = 200;

// Exact match on an unquoted token only, so a quoted "(" or ";" is read as a name, never as
// punctuation.
bool Is(const Token& token, std::string_view text) {
  return !token.quoted && token.text == text;
}
// Like Is, but the word is compared without regard to case, so "on", "On" and "ON" all match;
// quoted tokens never match.
bool IsWord(const Token& token, std::string_view word) {
  return !token.quoted && SameWord(token.text, word);
}

// Sets `code` unless a more specific error was set first.
bool Fail(CStatement& stmt, uint16_t code) {
  // Because only the first error is kept, a caller's generic code (for example kErrTableSpec after
  // ParseTableList fails) never hides the more specific one set deeper down, such as
  // kErrTableNotFound.
  if (stmt.error == kErrNone) stmt.SetError(code);
  return false;
}

// Same as Fail, for the steps of PrepareSteps that return an ODBC code instead of a bool.
SQLRETURN Error(CStatement& stmt, uint16_t code) {
  Fail(stmt, code);
  return SQL_ERROR;
}

// Names and aliases are kept to their first kMaxNameLength characters, so two aliases that differ
// only beyond that length count as the same alias in AddTable.
std::string Truncated(std::string_view text) {
  return std::string(text.substr(0, kMaxNameLength));
}

// Aliases and qualifiers: case-insensitive over at most 64 characters.
bool SameAlias(std::string_view a, std::string_view b) {
  return SameWord(a.substr(0, kMaxNameLength), b.substr(0, kMaxNameLength));
}

// Only the low 32 bits of the address are kept, which is what the %08x trace format prints.
uint32_t TraceAddress(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

void TracePrepare(std::string_view text) {
  if (Trace().On(TraceFlag::kPrepare)) Trace().Text(text);
}

// Whether a clause ends at `cursor`: its end token, or a last ";" that the tokenizer
// kept because white space followed it.
bool ClauseEndsAt(const QueryDescription& q, size_t cursor) {
  return q.AtEnd(cursor) || (Is(q.TokenAt(cursor), ";") && q.AtEnd(cursor + 1));
}

// A clause slot that holds a clause (a skipped clause points at an end token).
bool HasClause(const QueryDescription& q, ClauseSlot slot) {
  return q.clause_slots[slot] != kNoClause && !q.AtEnd(q.clause_slots[slot]);
}

// Bytes a value occupies in a row-value or result record (its indicator excluded).
size_t ValueSize(const QueryValue& value) {
  // Text takes the larger of length and max_length plus one byte for its terminator: length 10 and
  // max_length 20 give 21 bytes, and negative lengths give 1. Other types take their fixed
  // TypeLength, or the value's own length when the type has none.
  if (IsTextType(value.sql_type)) {
    return static_cast<size_t>(std::max({value.length, value.max_length, 0})) + 1;
  }
  const int32_t length = TypeLength(value.sql_type);
  return static_cast<size_t>(length > 0 ? length : std::max(value.length, 0));
}

// ---------------------------------------------------------------------------
// FROM list

// A join phrase at `cursor`: JOIN, INNER JOIN, LEFT [OUTER] JOIN, RIGHT [OUTER] JOIN.
// Returns the join kind, or -1 for any other run of join words.
int16_t ReadJoinPhrase(const QueryDescription& q, size_t& cursor) {
  // Reads at most four join words, upper-cased, and matches the whole run against the table below.
  // "LEFT OUTER JOIN" gives kJoinLeftOuter, while "OUTER JOIN" or "LEFT LEFT JOIN" gives -1. The
  // cursor has moved past the words even when -1 is returned, and the caller then fails.
  std::vector<std::string> words;
  while (IsJoinWord(q.TokenAt(cursor)) && words.size() < 4) {
    std::string word = q.TokenAt(cursor).text;
    std::transform(word.begin(), word.end(), word.begin(), [](char c) {
      return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    words.push_back(std::move(word));
    ++cursor;
  }
  // Built once, on first use, and only read afterwards.
  static const std::vector<std::pair<std::vector<std::string>, int16_t>> phrases{
      {{"JOIN"}, kJoinInner},
      {{"INNER", "JOIN"}, kJoinInner},
      {{"LEFT", "JOIN"}, kJoinLeftOuter},
      {{"LEFT", "OUTER", "JOIN"}, kJoinLeftOuter},
      {{"RIGHT", "JOIN"}, kJoinRightOuter},
      {{"RIGHT", "OUTER", "JOIN"}, kJoinRightOuter},
  };
  for (const auto& [phrase, kind] : phrases) {
    if (phrase == words) return kind;
  }
  return -1;
}

// Where the ON condition starting at `start` ends (one past its last token). It runs to
// the end of the clause, or to the ")" or "}" that closes the list it stands in. One
// that starts with "(" ends at the matching ")" when a join word, ",", or the end of
// the list follows; otherwise it goes on like one written without parentheses.
size_t OnConditionEnd(const QueryDescription& q, size_t start) {
  // Only a condition whose first token is "(" can end at the matching ")"; once that first group
  // has closed, the flag is cleared and any later parentheses are just part of the condition. For
  // example, in "ON (a.x = b.y) LEFT JOIN c ON ..." the condition ends before LEFT, but in "ON
  // (a.x = b.y) AND a.z = 1" it goes on past AND.
  bool first_group_open = Is(q.TokenAt(start), "(");
  int parens = 0;
  int braces = 0;
  size_t pos = start;
  for (; !q.AtEnd(pos); ++pos) {
    const Token& token = q.TokenAt(pos);
    if (Is(token, "(")) {
      ++parens;
    } else if (Is(token, ")")) {
      // A ")" that closes no parenthesis opened here belongs to the enclosing list. The scan stops
      // in front of it, so ParseListLevel still sees it and can match it.
      if (parens == 0) break;
      if (--parens == 0 && first_group_open) {
        first_group_open = false;
        const Token& next = q.TokenAt(pos + 1);
        if (next.IsEnd() || IsJoinWord(next) || Is(next, ",") || Is(next, ")") || Is(next, "}") ||
            Is(next, ";")) {
          return pos + 1;
        }
      }
    } else if (Is(token, "{")) {
      ++braces;
    } else if (Is(token, "}")) {
      if (braces == 0) break;
      --braces;
    } else if (Is(token, ";") && parens == 0 && braces == 0) {
      break;
    }
  }
  return pos;
}

// One list level: elements separated by "," or joined by join phrases, up to the end
// of the clause, ")", "}" or ";". The caller checks what ended it.
bool ParseListLevel(CStatement& stmt, size_t& cursor, int depth) {
  // Elements are bare tables, "(" lists ")" and "{oj" lists "}", each nested list parsed by a
  // recursive call one level deeper. A joined element must be a single table followed by ON.
  QueryDescription& q = stmt.query;
  if (depth > kMaxTableListDepth) return Fail(stmt, kErrTableSpec);
  bool first = true;
  while (true) {
    const Token& token = q.TokenAt(cursor);
    // These tokens end the level without being consumed; the caller decides whether they are
    // allowed where they stand.
    if (token.IsEnd() || Is(token, ")") || Is(token, "}") || Is(token, ";")) break;
    int16_t join = kJoinNone;
    // Each element after the first needs a separator: either a join phrase or a ",". Two elements
    // written side by side are an error.
    if (!first) {
      if (IsJoinWord(token)) {
        join = ReadJoinPhrase(q, cursor);
        if (join < 0) return Fail(stmt, kErrTableSpec);
      } else if (Is(token, ",")) {
        ++cursor;
      } else {
        return Fail(stmt, kErrTableSpec);
      }
    }
    first = false;

    const Token& element = q.TokenAt(cursor);
    if (join != kJoinNone) {
      const int table = AddTable(stmt, cursor);
      if (table < 0) return false;
      if (!IsWord(q.TokenAt(cursor), "ON") || q.tables.size() < 2) return Fail(stmt, kErrTableSpec);
      ++cursor;
      QueryTable& joined = q.tables[static_cast<size_t>(table)];
      joined.join_kind = join;
      // The joined table links to the table added just before it, which for a parenthesised left
      // side is that list's last table. Only the span of the ON condition is recorded here;
      // ParseOnConditions parses it later, and the cursor jumps over it.
      joined.joined_to = static_cast<int16_t>(table - 1);
      joined.on_position = cursor;
      joined.on_end = OnConditionEnd(q, cursor);
      cursor = joined.on_end;
    } else if (Is(element, "(")) {
      ++cursor;
      if (!ParseListLevel(stmt, cursor, depth + 1)) return false;
      if (!Is(q.TokenAt(cursor), ")")) return Fail(stmt, kErrTableSpec);
      ++cursor;
    } else if (Is(element, "{")) {
      // ODBC outer-join escape: "{" must be followed by the word oj (in any case), and the list
      // inside it must end at "}".
      if (!IsWord(q.TokenAt(cursor + 1), "oj")) return Fail(stmt, kErrTableSpec);
      cursor += 2;
      if (!ParseListLevel(stmt, cursor, depth + 1)) return false;
      if (!Is(q.TokenAt(cursor), "}")) return Fail(stmt, kErrTableSpec);
      ++cursor;
    } else {
      if (AddTable(stmt, cursor) < 0) return false;
    }
  }
  // A level that holds no element fails: at the top this means no tables at all, while a nested
  // "()" or "{oj}" is a malformed table list.
  if (first) return Fail(stmt, depth == 0 ? kErrNoTables : kErrTableSpec);
  return true;
}

// ---------------------------------------------------------------------------
// Result columns

int FieldFor(CStatement& stmt, int table, const catalog::CatalogColumn* column) {
  // Reuses the field for the same table and column when there is one, so a column written several
  // times is read once per row. Otherwise AddField appends a new field.
  const QueryDescription& q = stmt.query;
  for (size_t i = 0; i < q.fields.size(); ++i) {
    if (q.fields[i].table == table && q.fields[i].column == column) return static_cast<int>(i);
  }
  return AddField(stmt, table, column);
}

// Makes `value` a result column named `name` (else its own name, else "Expr%04d"). A
// value without aggregate is computed for every source row, so it becomes a row value
// that the column refers to.
int AddResultColumn(CStatement& stmt, QueryValue value, std::string_view name) {
  // Returns the number of the new result column. ORDER BY keys also come through here, so they
  // land after the select-list columns.
  QueryDescription& q = stmt.query;
  if (!name.empty()) {
    value.name = Truncated(name);
  } else if (value.name.empty()) {
    value.name = NextExpressionName(q);
  }
  if (HoldsAggregate(value)) return AddColRes(stmt, value);
  const int row = AddColAgg(stmt, value);
  return AddColRes(stmt, RowValueRef(q, row));
}

// Adds one result column for each catalog column of the table, in catalog order, each named by its
// own shown name.
void AddTableColumns(CStatement& stmt, size_t table) {
  const catalog::CatalogTable& entry = *stmt.query.tables[table].table;
  for (const catalog::CatalogColumn* column : catalog::TableColumns(entry)) {
    const int field = FieldFor(stmt, static_cast<int>(table), column);
    AddResultColumn(stmt, stmt.query.fields[static_cast<size_t>(field)].value, {});
  }
}

// Accepts a list of "*", "alias.*" or an expression with an optional "AS name", separated by ",";
// a bare name without AS is not taken as a column alias. A "*" expands every table in FROM order.
bool ParseSelectList(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  q.parse_context = kContextSelect;
  size_t cursor = q.clause_slots[kClauseSelect];
  if (cursor == kNoClause || q.AtEnd(cursor)) return Fail(stmt, kErrColumnSpec);
  while (true) {
    const Token& token = q.TokenAt(cursor);
    if (Is(token, "*")) {
      ++cursor;
      for (size_t t = 0; t < q.tables.size(); ++t) AddTableColumns(stmt, t);
    } else if (!token.IsEnd() && Is(q.TokenAt(cursor + 1), ".") && Is(q.TokenAt(cursor + 2), "*")) {
      const auto table = std::find_if(q.tables.begin(), q.tables.end(), [&](const QueryTable& t) {
        return SameAlias(t.alias, token.text);
      });
      if (table == q.tables.end()) return Fail(stmt, kErrColumnSpec);
      cursor += 3;
      AddTableColumns(stmt, static_cast<size_t>(table - q.tables.begin()));
    } else {
      QueryValue value;
      if (!ParseExpression(stmt, cursor, value, 0)) return Fail(stmt, kErrColumnSpec);
      std::string name;
      if (IsWord(q.TokenAt(cursor), "AS")) {
        const Token& alias = q.TokenAt(cursor + 1);
        // The alias may be any token, quoted or not, except a single unquoted punctuation mark or
        // the end of the clause.
        if (alias.IsEnd() ||
            (!alias.quoted && alias.text.size() == 1 &&
             std::string_view("(),;.*").find(alias.text[0]) != std::string_view::npos)) {
          return Fail(stmt, kErrColumnSpec);
        }
        name = alias.text;
        cursor += 2;
      }
      AddResultColumn(stmt, std::move(value), name);
    }
    // Column numbers are 16-bit for the application (and "*" multiplies columns).
    if (q.result_columns.size() > static_cast<size_t>(INT16_MAX)) return Fail(stmt, kErrColumnSpec);
    if (ClauseEndsAt(q, cursor)) break;
    if (!Is(q.TokenAt(cursor), ",")) return Fail(stmt, kErrColumnSpec);
    ++cursor;
  }
  // Counts only the select-list columns; the columns that ORDER BY and GROUP BY add later lie
  // beyond this count.
  q.visible_columns = static_cast<int16_t>(q.result_columns.size());
  return true;
}

// Temporarily ends the token buffer at `position` so that an ON condition is parsed
// exactly over its own tokens.
class TokenLimit {
 public:
  // Swaps the token at `position` for a default Token and puts the saved one back in the
  // destructor, so the buffer is restored on every way out of the scope. When `position` is past
  // the buffer, nothing is changed. Copying is deleted so that the saved token is restored only
  // once.
  TokenLimit(QueryDescription& q, size_t position) : q_(q), position_(position) {
    if (position_ < q_.tokens.size()) {
      saved_ = std::move(q_.tokens[position_]);
      q_.tokens[position_] = Token{};
    }
  }
  ~TokenLimit() {
    if (position_ < q_.tokens.size()) q_.tokens[position_] = std::move(saved_);
  }
  TokenLimit(const TokenLimit&) = delete;
  TokenLimit& operator=(const TokenLimit&) = delete;

 private:
  QueryDescription& q_;
  size_t position_;
  Token saved_;
};

// Every expression created since `first_expression` belongs to the condition being parsed; ON
// conditions get their own set number, and WHERE gets set 0.
void StampConditionSet(QueryDescription& q, size_t first_expression, int16_t set) {
  for (size_t i = first_expression; i < q.expressions.size(); ++i)
    q.expressions[i].condition_set = set;
}

// Each joined table gets a new condition set. Its parent is the set of the table it joins to when
// that table was itself joined, and set 0 otherwise. Tables are handled in order and joined_to is
// always the previous table, so that set already exists. For A JOIN B ON .. JOIN C ON ..: B gets
// set 1 with parent 0, and C gets set 2 with parent 1.
bool ParseOnConditions(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  for (size_t t = 0; t < q.tables.size(); ++t) {
    if (q.tables[t].on_position == kNoClause) continue;
    const auto set = static_cast<int16_t>(q.condition_sets.size());
    ConditionSet condition_set;
    const int16_t joined_to = q.tables[t].joined_to;
    if (joined_to >= 0 && q.tables[static_cast<size_t>(joined_to)].condition_set >= 0) {
      condition_set.parent = q.tables[static_cast<size_t>(joined_to)].condition_set;
    } else {
      condition_set.parent = 0;
    }
    // The set is pushed with a TRUE placeholder before parsing, so its number stays fixed while
    // the expressions of its condition are stamped with it.
    condition_set.condition.kind = VAL_TRUE;
    q.condition_sets.push_back(std::move(condition_set));
    q.tables[t].condition_set = set;

    q.parse_context = kContextWhere;
    const size_t first_expression = q.expressions.size();
    QueryValue condition;
    bool parsed = false;
    {
      TokenLimit limit(q, q.tables[t].on_end);
      size_t cursor = q.tables[t].on_position;
      // The parse must use exactly the recorded tokens: with the limit in place it has to stop at
      // on_end, and any leftover token fails the join.
      parsed = ParseExpression(stmt, cursor, condition, 0) && q.AtEnd(cursor);
    }
    // The ON text must also form a condition, not a plain value; both failures are reported as an
    // outer-join error.
    if (!parsed || !IsCondition(condition)) return Fail(stmt, kErrOuterJoinSpec);
    StampConditionSet(q, first_expression, set);
    q.condition_sets[static_cast<size_t>(set)].condition = std::move(condition);
  }
  return true;
}

// WHERE expressions belong to set 0. The optional resolve_outer_joins phase runs after parsing,
// and WHERE must still be a condition after that phase.
bool ParseWhere(CStatement& stmt, const PreparePhases& phases) {
  QueryDescription& q = stmt.query;
  if (!HasClause(q, kClauseWhere)) return true;
  q.parse_context = kContextWhere;
  const size_t first_expression = q.expressions.size();
  size_t cursor = q.clause_slots[kClauseWhere];
  if (!ParseExpression(stmt, cursor, q.where, 0) || !ClauseEndsAt(q, cursor)) {
    return Fail(stmt, kErrWhereFilter);
  }
  StampConditionSet(q, first_expression, 0);
  if (phases.resolve_outer_joins && !phases.resolve_outer_joins(stmt)) {
    return Fail(stmt, kErrWhereFilter);
  }
  if (!IsCondition(q.where)) return Fail(stmt, kErrSyntaxWhere);
  return true;
}

// Each key becomes a result column that the SortKey refers to by number; ASC is the default.
// Because ORDER BY is parsed before GROUP BY, its columns come before the GROUP BY columns.
bool ParseOrderBy(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  if (q.clause_slots[kClauseOrder] == kNoClause) return true;
  q.parse_context = kContextOrder;
  size_t cursor = q.clause_slots[kClauseOrder];
  if (!IsWord(q.TokenAt(cursor), "BY")) return Fail(stmt, kErrOrderSpec);
  ++cursor;
  if (ClauseEndsAt(q, cursor)) return Fail(stmt, kErrOrderSpec);
  while (true) {
    QueryValue key;
    if (!ParseExpression(stmt, cursor, key, 0)) return Fail(stmt, kErrOrderSpec);
    bool descending = false;
    if (IsWord(q.TokenAt(cursor), "DESC")) {
      descending = true;
      ++cursor;
    } else if (IsWord(q.TokenAt(cursor), "ASC")) {
      ++cursor;
    }
    const int column = AddResultColumn(stmt, std::move(key), {});
    q.sort_keys.push_back(SortKey{column, descending});
    if (ClauseEndsAt(q, cursor)) break;
    if (!Is(q.TokenAt(cursor), ",")) return Fail(stmt, kErrOrderSpec);
    ++cursor;
  }
  return true;
}

// Only plain column references can be grouped; an expression item gives kErrSyntaxGroupColumn.
// Each item marks its field as grouping, which makes the field readable for CheckAggregation, and
// becomes a row value plus a result column referring to it. group_keys lists those row-value
// numbers in written order.
bool ParseGroupBy(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  if (!HasClause(q, kClauseGroup)) return true;
  q.parse_context = kContextGroup;
  q.grouped = true;
  size_t cursor = q.clause_slots[kClauseGroup];
  if (!IsWord(q.TokenAt(cursor), "BY")) return Fail(stmt, kErrGroupSpec);
  ++cursor;
  if (ClauseEndsAt(q, cursor)) return Fail(stmt, kErrGroupSpec);
  while (true) {
    QueryValue item;
    if (!ParseExpression(stmt, cursor, item, 0)) return Fail(stmt, kErrGroupSpec);
    if (item.kind != VAL_FIELD) return Fail(stmt, kErrSyntaxGroupColumn);
    QueryField& field = q.fields[static_cast<size_t>(item.index)];
    field.grouping = true;
    field.value.grouped = true;
    item.grouped = true;
    const int row = AddColAgg(stmt, item);
    AddColRes(stmt, RowValueRef(q, row));
    q.group_keys.push_back(row);
    if (ClauseEndsAt(q, cursor)) break;
    if (!Is(q.TokenAt(cursor), ",")) return Fail(stmt, kErrGroupSpec);
    ++cursor;
  }
  return true;
}

// HAVING makes the statement grouped even without GROUP BY; the whole selection is then a single
// group.
bool ParseHaving(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  if (!HasClause(q, kClauseHaving)) return true;
  q.parse_context = kContextHaving;
  q.grouped = true;
  size_t cursor = q.clause_slots[kClauseHaving];
  if (!ParseExpression(stmt, cursor, q.having, 0) || !ClauseEndsAt(q, cursor)) {
    return Fail(stmt, kErrHavingFilter);
  }
  if (!IsCondition(q.having)) return Fail(stmt, kErrSyntaxHaving);
  return true;
}

// ---------------------------------------------------------------------------
// Aggregation rules

// Which values can be read once rows are grouped: aggregates, constants, grouping
// columns, and expressions all of whose operands can. Expressions are visited in
// creation order, so each one's operands are known before it.
class GroupedValues {
 public:
  // One pass in creation order is enough, because an expression's operands are always created
  // before it. The pass also writes the grouped flag on each expression, its result and each row
  // value. For an IN list, every element must be readable as well.
  explicit GroupedValues(QueryDescription& q) : q_(q), expressions_(q.expressions.size(), false) {
    for (size_t i = 0; i < q_.expressions.size(); ++i) {
      Expression& e = q_.expressions[i];
      bool ok = Readable(e.left) && Readable(e.right);
      if (e.right.kind == VAL_INLIST && e.right.index >= 0 &&
          static_cast<size_t>(e.right.index) < q_.in_lists.size()) {
        for (const QueryValue& element : q_.in_lists[static_cast<size_t>(e.right.index)].elements) {
          ok = ok && Readable(element);
        }
      }
      expressions_[i] = ok;
      e.grouped = ok;
      e.result.grouped = ok;
    }
    for (QueryValue& row : q_.row_values) row.grouped = Readable(row);
  }

  // A field is readable only if it is a grouping column. Expressions use the table built in the
  // constructor. Aggregates, constants and parameters are always readable, because each group has
  // exactly one value for them.
  bool Readable(const QueryValue& value, int depth = 0) const {
    switch (value.kind) {
      case VAL_FIELD:
        return value.index >= 0 && static_cast<size_t>(value.index) < q_.fields.size() &&
               q_.fields[static_cast<size_t>(value.index)].grouping;
      case VAL_EXPR:
      case VAL_COND:
        return value.index >= 0 && static_cast<size_t>(value.index) < expressions_.size() &&
               expressions_[static_cast<size_t>(value.index)];
      case VAL_COLAGG:
        // Row values hold fields, constants and expressions, never other row values;
        // the depth guard only protects against a malformed description.
        return depth < 2 && value.index >= 0 &&
               static_cast<size_t>(value.index) < q_.row_values.size() &&
               Readable(q_.row_values[static_cast<size_t>(value.index)], depth + 1);
      default:  // constants, parameters, aggregates, TRUE, IN-list markers, nothing
        return true;
    }
  }

 private:
  QueryDescription& q_;
  std::vector<bool> expressions_;
};

// Checks only grouped statements. WHERE and ON conditions may not hold aggregates. In an
// expression marked AGG_ALREADY, each operand must either hold an aggregate or be readable, so
// SUM(x) + y with y not grouped is rejected. Every result column is checked, including ORDER BY
// and GROUP BY ones, and HAVING must be readable.
bool CheckAggregation(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  if (!q.grouped) return true;
  if (HoldsAggregate(q.where)) return Fail(stmt, kErrSyntaxWhereAggregate);
  for (const ConditionSet& set : q.condition_sets) {
    if (HoldsAggregate(set.condition)) return Fail(stmt, kErrSyntaxWhereAggregate);
  }
  const GroupedValues grouped(q);
  for (const Expression& e : q.expressions) {
    if (e.aggregate != AGG_ALREADY) continue;
    for (const QueryValue* operand : {&e.left, &e.right}) {
      if (!HoldsAggregate(*operand) && !grouped.Readable(*operand)) {
        return Fail(stmt, kErrSyntaxMixedAggregate);
      }
    }
  }
  for (QueryValue& column : q.result_columns) {
    column.grouped = HoldsAggregate(column) || grouped.Readable(column);
    if (!column.grouped) return Fail(stmt, kErrNotInGroup);
  }
  if (q.having.kind != VAL_NONE && !grouped.Readable(q.having)) {
    return Fail(stmt, kErrSyntaxHavingAggregate);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Parameters and sizes

template <typename Visit>
void ForEachValue(QueryDescription& q, Visit visit) {
  // Visits each value slot stored flat in the description, without following the references
  // between them: expression operands, IN lists with their scratch operands, row values, result
  // columns, aggregate inputs, WHERE and HAVING.
  for (Expression& e : q.expressions) {
    visit(e.left);
    visit(e.right);
  }
  for (InClause& in : q.in_lists) {
    visit(in.tested);
    for (QueryValue& element : in.elements) visit(element);
    visit(in.scratch.left);
    visit(in.scratch.right);
  }
  for (QueryValue& row : q.row_values) visit(row);
  for (QueryValue& column : q.result_columns) visit(column);
  for (Aggregate& aggregate : q.aggregates) visit(aggregate.input);
  visit(q.where);
  visit(q.having);
}

// Numbers the markers in the order they are written.
void NumberParameters(QueryDescription& q) {
  // parameter_tokens[i] is the token position of marker i, and markers are numbered in parse
  // order, which differs from written order because ORDER BY is parsed before GROUP BY and HAVING.
  // With positions {12, 3, 20}, order becomes {1, 0, 2}: marker 0 becomes 1 and marker 1 becomes
  // 0. When nothing moves, the values are left untouched.
  const size_t count = q.parameter_tokens.size();
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return q.parameter_tokens[a] < q.parameter_tokens[b];
  });
  std::vector<int32_t> renumbered(count);
  bool changed = false;
  for (size_t rank = 0; rank < count; ++rank) {
    renumbered[order[rank]] = static_cast<int32_t>(rank);
    changed = changed || order[rank] != rank;
  }
  if (!changed) return;
  ForEachValue(q, [&](QueryValue& value) {
    if (value.kind == VAL_PARAM && value.index >= 0 && static_cast<size_t>(value.index) < count) {
      value.index = renumbered[static_cast<size_t>(value.index)];
    }
  });
  // Sorted last so that entry i again holds the position of the marker now numbered i.
  std::sort(q.parameter_tokens.begin(), q.parameter_tokens.end());
}

// Each value gets a 4-byte indicator followed by its bytes, and place is the offset of the bytes,
// with the indicator at place - 4. For sizes 4 and 11, the places are 4 and 12 and the record is
// 23 bytes long. Every place is therefore at least 4, which BindResultColumns relies on.
size_t LayOut(std::vector<QueryValue>& values) {
  size_t offset = 0;
  for (QueryValue& value : values) {
    value.place = static_cast<int32_t>(offset + 4);
    offset += 4 + ValueSize(value);
  }
  return offset;
}

// The copy is taken under the lock, so a later SetPreparePhases cannot change a preparation that
// is already running.
PreparePhases CurrentPhases() {
  std::lock_guard<std::mutex> lock(g_phases_mutex);
  return g_phases;
}

// Clauses are handled in a fixed order: FROM, select list, ON, WHERE, ORDER BY, GROUP BY,
// planning, HAVING, aggregation check, distribution. Later steps read what earlier ones built, for
// example the aggregation check reads the grouping flags set by GROUP BY.
SQLRETURN PrepareSteps(CStatement& stmt, const SQLCHAR* text, SQLINTEGER length) {
  const CConnection* dbc = stmt.connection;
  if (Trace().On(TraceFlag::kPrepare)) {
    Trace().Format("\r\n{SQLPrepare: lpStmt=%08x, lpDbc=%08x\r\n", TraceAddress(&stmt),
                   TraceAddress(dbc));
    if (text == nullptr) {
      Trace().Text(static_cast<const char*>(nullptr));
    } else if (length >= 0) {
      Trace().Text(
          std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
    } else {
      Trace().Text(reinterpret_cast<const char*>(text));
    }
  }
  // The old description is cleared before the arguments are checked, so a failed preparation
  // leaves nothing fetchable and prepared stays false.
  stmt.ClearError();
  ResetQuery(stmt);
  if (text == nullptr) return Error(stmt, kErrNullPointer);
  // Only SQL_NTS or a positive length is accepted; 0 and any other negative length are rejected.
  if (length != SQL_NTS && length <= 0) return Error(stmt, kErrStringLength);
  if (dbc == nullptr) return Error(stmt, kErrGeneral);

  const char* chars = reinterpret_cast<const char*>(text);
  const std::string_view sql = length == SQL_NTS
                                   ? std::string_view(chars)
                                   : std::string_view(chars, static_cast<size_t>(length));
  const PreparePhases phases = CurrentPhases();
  QueryDescription& q = stmt.query;

  // Tokens and clauses, over the text in the company's code page: literals are then
  // compared, matched and sought as the stored bytes they stand for.
  const std::string processed = PreProcessSQL(ClientToStored(sql, dbc->charset));
  if (TokenizeStatement(q, processed, stmt.max_rows) != 0) return Error(stmt, kErrKeyWordSpec);

  // FROM list, with condition set 0 for the conditions of the whole statement.
  ConditionSet base;
  // Set 0 is created before the FROM list is parsed, so ON conditions get sets numbered from 1 and
  // can name 0 as their parent.
  base.condition.kind = VAL_TRUE;
  q.condition_sets.push_back(std::move(base));
  size_t cursor = q.clause_slots[kClauseFrom];
  if (cursor == kNoClause || q.AtEnd(cursor)) return Error(stmt, kErrNoTables);
  // When a deeper step has already set a more specific error (table not found, duplicate alias,
  // access rights), Fail keeps it and kErrTableSpec is dropped.
  if (!ParseTableList(stmt, cursor, 0)) return Error(stmt, kErrTableSpec);
  TracePrepare("\r\ndone tables, ");

  if (!ParseSelectList(stmt)) return SQL_ERROR;
  TracePrepare("\r\ndone columns, ");

  if (!ParseOnConditions(stmt)) return SQL_ERROR;
  if (!ParseWhere(stmt, phases)) return SQL_ERROR;
  TracePrepare("\r\ndone conditions, ");

  // ORDER BY comes before GROUP BY, which fixes the order of their result columns and the parse
  // order that NumberParameters corrects.
  if (!ParseOrderBy(stmt)) return SQL_ERROR;
  TracePrepare("\r\ndone orders ");
  if (!ParseGroupBy(stmt)) return SQL_ERROR;
  TracePrepare("\r\ndone groups ");

  // Planning runs only when the connection uses indexes and a planner is installed. It runs before
  // HAVING is parsed and before the aggregation check.
  if (dbc->use_index && phases.plan_query && !phases.plan_query(stmt)) {
    return Error(stmt, kErrGeneral);
  }

  if (!ParseHaving(stmt)) return SQL_ERROR;
  TracePrepare("\r\ndone having, ");
  q.parse_context = kContextNone;

  if (!CheckAggregation(stmt)) return SQL_ERROR;

  if (phases.distribute_conditions && !phases.distribute_conditions(stmt)) {
    return Error(stmt, kErrSyntaxCondition);
  }

  // Flags. A dynamic cursor is kept as keyset-driven.
  const bool keyset_cursor =
      stmt.cursor_type == SQL_CURSOR_KEYSET_DRIVEN || stmt.cursor_type == SQL_CURSOR_DYNAMIC;
  // Keyset cursors are never grouped. When one is, a result set is built only with ORDER BY, since
  // grouped is false and group_keys empty; other cursors always build it.
  q.keyset = keyset_cursor && !q.grouped;
  q.build_result_set = (!q.sort_keys.empty() && q.group_keys.empty()) || q.grouped || !q.keyset;

  // Checked again because ORDER BY and GROUP BY have added result columns since the select-list
  // check.
  if (q.result_columns.size() > static_cast<size_t>(INT16_MAX)) return Error(stmt, kErrColumnSpec);
  NumberParameters(q);

  // Record sizes.
  q.row_value_record_size = LayOut(q.row_values);
  q.result_record_size = LayOut(q.result_columns);
  q.transfer_size = std::max(q.row_value_record_size, q.result_record_size);

  // Set only once every step has succeeded; StillBound and the exception handlers below rely on
  // this flag.
  q.prepared = true;
  TracePrepare("\r\npass SQLPrepare}\r\n");
  return SQL_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------

SQLRETURN Prepare(CStatement& stmt, const SQLCHAR* text, SQLINTEGER length) {
  // Exceptions thrown while preparing leave the statement unprepared, with an out-of-memory or
  // internal error set.
  try {
    return PrepareSteps(stmt, text, length);
  } catch (const std::bad_alloc&) {
    stmt.query.prepared = false;
    stmt.SetError(kErrOutOfMemory);
  } catch (...) {
    stmt.query.prepared = false;
    if (Trace().On(TraceFlag::kPrepare)) Trace().Text("\r\nCatching exception in SQLPrepare");
    stmt.SetError(kErrInternalException);
  }
  return SQL_ERROR;
}

// Applies to preparations that start afterwards; one already running keeps the copy it took.
void SetPreparePhases(PreparePhases phases) {
  std::lock_guard<std::mutex> lock(g_phases_mutex);
  g_phases = std::move(phases);
}

// Also zeroes the selection, result and position counters that the previous execution left on the
// statement.
void ResetQuery(CStatement& stmt) {
  // The result of the previous statement cannot be fetched through the new description.
  stmt.cursor = ResultCursor{};
  stmt.query = QueryDescription{};
  stmt.rows_selected = 0;
  stmt.result_rows = 0;
  stmt.result_position = 0;
  stmt.temp_record_position = 0;
}

// At the top level, an empty FROM clause gives kErrNoTables.
bool ParseTableList(CStatement& stmt, size_t& cursor, int depth) {
  const QueryDescription& q = stmt.query;
  if (depth == 0 && q.AtEnd(cursor)) return Fail(stmt, kErrNoTables);
  if (!ParseListLevel(stmt, cursor, depth)) return false;
  // At the top a ";" ends the list; a ")" or "}" that closes nothing is an error.
  if (depth == 0 && !q.AtEnd(cursor) && !Is(q.TokenAt(cursor), ";"))
    return Fail(stmt, kErrTableSpec);
  return true;
}

// Returns the new table's number, or -1 with the error set. A leading "." for an empty owner is
// skipped. The alias is the next token unless that token is ON, a join word or punctuation;
// otherwise the table name as written is the alias. Two unaliased uses of the same table, as in
// "FROM t, t", therefore fail with kErrDuplicateAlias.
int AddTable(CStatement& stmt, size_t& cursor) {
  QueryDescription& q = stmt.query;
  const CConnection& dbc = *stmt.connection;
  if (Is(q.TokenAt(cursor), ".")) ++cursor;  // an empty owner before the name
  const Token& name = q.TokenAt(cursor);
  if (name.IsEnd() || (!name.quoted && name.text.size() == 1 &&
                       std::string_view("(){},;.").find(name.text[0]) != std::string_view::npos)) {
    Fail(stmt, kErrTableSpec);
    return -1;
  }
  ++cursor;
  std::string alias = Truncated(name.text);
  const Token& next = q.TokenAt(cursor);
  const bool has_alias = !next.IsEnd() && !IsWord(next, "ON") && !IsJoinWord(next) &&
                         !(Is(next, ",") || Is(next, "(") || Is(next, ")") || Is(next, "{") ||
                           Is(next, "}") || Is(next, ";"));
  if (has_alias) {
    alias = Truncated(next.text);
    ++cursor;
  }
  for (const QueryTable& table : q.tables) {
    if (SameAlias(table.alias, alias)) {
      Fail(stmt, kErrDuplicateAlias);
      return -1;
    }
  }
  const catalog::CatalogTable* entry =
      catalog::FindTable(dbc.tables, name.text, dbc.separator_char);
  if (entry == nullptr) {
    Fail(stmt, kErrTableNotFound);
    return -1;
  }
  // Every table of the statement needs the user's right to its area.
  if (!UserHasTableAccess(dbc.access_rights, entry->tableId)) {
    Fail(stmt, kErrAccessRights);
    return -1;
  }
  // Table numbers are stored as int16_t (joined_to, field.table), which bounds how many tables a
  // statement can have.
  if (q.tables.size() >= static_cast<size_t>(INT16_MAX)) {
    Fail(stmt, kErrTableSpec);
    return -1;
  }
  if (Trace().On(TraceFlag::kField)) {
    Trace().Text("\r\nAdding table ");
    Trace().Word(static_cast<uint16_t>(q.tables.size()));
    Trace().Text(" ");
    Trace().Text(entry->name);
    Trace().Text(" as ");
    Trace().Text(std::string_view(alias));
    Trace().Text(" to our lpStmt ");
  }
  QueryTable table;
  table.alias = std::move(alias);
  table.table = entry;
  table.filter.kind = VAL_TRUE;
  q.tables.push_back(std::move(table));
  return static_cast<int>(q.tables.size() - 1);
}

// A name is qualified when a "." follows its first token, and the column name is then two tokens
// on. Every table whose alias matches is searched, or all tables when unqualified. A second match
// makes the name ambiguous. On success the cursor moves past 3 tokens or 1; on failure it stays
// where it was.
int FindField(CStatement& stmt, size_t& cursor) {
  QueryDescription& q = stmt.query;
  const CConnection& dbc = *stmt.connection;
  const bool qualified = Is(q.TokenAt(cursor + 1), ".");
  const std::string qualifier = qualified ? q.TokenAt(cursor).text : std::string();
  const Token& name_token = q.TokenAt(qualified ? cursor + 2 : cursor);
  const std::string name = name_token.text;
  const bool trace = Trace().On(TraceFlag::kField);
  if (trace) {
    Trace().Text("\r\n{FindField ");
    if (qualified) {
      Trace().Text(std::string_view(qualifier));
      Trace().Text(".");
    }
    Trace().Text(std::string_view(name));
  }

  int found_table = -1;
  const catalog::CatalogColumn* found = nullptr;
  if (!name.empty()) {
    for (size_t t = 0; t < q.tables.size(); ++t) {
      if (qualified && !SameAlias(q.tables[t].alias, qualifier)) continue;
      const catalog::CatalogColumn* column =
          catalog::FindColumn(*q.tables[t].table, name, dbc.separator_char);
      if (column == nullptr) continue;
      if (found != nullptr) {
        // Decided over the tables, not over the fields already used, so that an
        // unqualified name is ambiguous whatever was written before it.
        if (trace) Trace().Text(" ambiguous ");
        stmt.SetError(kErrColumnAmbiguous);
        return -1;
      }
      found = column;
      found_table = static_cast<int>(t);
    }
  }
  if (found == nullptr) {
    if (trace) Trace().Text(" FindField}");
    stmt.SetError(kErrColumnNotFound);
    return -1;
  }
  const int field = FieldFor(stmt, found_table, found);
  if (trace) {
    Trace().Text(" found  at ");
    Trace().Word(static_cast<uint16_t>(field));
  }
  cursor += qualified ? 3 : 1;
  return field;
}

// Text length excludes the terminator, so a stored width of 21 gives length 20. Other types take
// their TypeLength, or the stored width when the type has none. LONGVARCHAR columns also record
// the memo file they are read from.
int AddField(CStatement& stmt, int table, const catalog::CatalogColumn* column) {
  QueryDescription& q = stmt.query;
  const CConnection& dbc = *stmt.connection;
  QueryField field;
  field.table = static_cast<int16_t>(table);
  field.column = column;
  QueryValue& value = field.value;
  value.kind = VAL_FIELD;
  value.index = static_cast<int32_t>(q.fields.size());
  value.sql_type = column->sqlType;
  if (IsTextType(column->sqlType)) {
    value.length = std::max(static_cast<int32_t>(catalog::StoredWidth(*column)) - 1, 0);
  } else {
    const int32_t size = TypeLength(column->sqlType);
    value.length = size > 0 ? size : static_cast<int32_t>(catalog::StoredWidth(*column));
  }
  value.max_length = value.length;
  value.scale = static_cast<int16_t>(
      catalog::ResolveScale(*column, catalog::DecimalsFromSetupRecord(dbc.setup_record)));
  // TINYINT columns are reported not nullable unless their derivation lies in 41 to 43; all other
  // types are reported nullable.
  value.nullable =
      (column->sqlType == SQL_TINYINT && (column->derivation < 41 || column->derivation > 43)) ? 0
                                                                                               : 1;
  value.name = catalog::ShownName(column->name, dbc.separator_char);
  if (column->sqlType == SQL_LONGVARCHAR) {
    value.memo_file = catalog::MemoFileOf(*q.tables[static_cast<size_t>(table)].table, *column);
  }
  if (Trace().On(TraceFlag::kField)) {
    Trace().Text("\r\n{AddField ");
    Trace().Text(std::string_view(q.tables[static_cast<size_t>(table)].alias));
    Trace().Text(".");
    Trace().Text(column->name);
    Trace().Text(" to our lpStmt ");
    Trace().Word(static_cast<uint16_t>(q.fields.size()));
    Trace().Text("}");
  }
  q.fields.push_back(std::move(field));
  return static_cast<int>(q.fields.size() - 1);
}

// Copies the value with place -1; LayOut sets the real place at the end of preparation.
int AddColAgg(CStatement& stmt, const QueryValue& value) {
  QueryValue row = value;
  row.place = -1;
  stmt.query.row_values.push_back(std::move(row));
  return static_cast<int>(stmt.query.row_values.size() - 1);
}

// Same as AddColAgg, for the result columns.
int AddColRes(CStatement& stmt, const QueryValue& value) {
  QueryValue column = value;
  column.place = -1;
  stmt.query.result_columns.push_back(std::move(column));
  return static_cast<int>(stmt.query.result_columns.size() - 1);
}

bool SameName(const CStatement& stmt, std::string_view written, std::string_view catalog_name) {
  // Without a connection, '_' serves as the separator character. The count n reaches one past the
  // written name, but never more than kMaxNameCompare.
  const char separator = stmt.connection != nullptr ? stmt.connection->separator_char : '_';
  const size_t n = std::min(written.size() + 1, catalog::kMaxNameCompare);
  return catalog::NameMatch(written, catalog_name, n, separator);
}

}  // namespace vl40::odbc
