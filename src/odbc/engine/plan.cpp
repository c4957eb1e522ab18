// Query planning: outer joins and table order, condition sets, the distribution of
// conditions, table filters and every table's access path. Order of work within a
// preparation: ResolveOuterJoins and AssignConditionSets (after WHERE), PlanQuery (when
// the connection uses indexes), DistributeConditions with AttachTableFilters (last).
// The outer-join work is idempotent, so the later phases redo it for statements
// without WHERE, whose outer joins only come from the FROM list.
#include "odbc/engine/plan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>
#include <string_view>
#include <utility>
#include <vector>

#include "odbc/engine/expressions.h"
#include "odbc/engine/parser.h"
#include "odbc/engine/relations.h"
#include "odbc/engine/stored_value.h"
#include "odbc/errors.h"
#include "odbc/trace.h"

namespace vl40::odbc {

namespace {

// Index files read with several key conditions (PRICE_LIST's and PRICE's indexes).
constexpr int16_t kPriceListIndex = 57;
constexpr int16_t kPriceIndex = 59;

bool Fail(CStatement& stmt, uint16_t code) {
  if (stmt.error == kErrNone) stmt.SetError(code);
  return false;
}

template <typename T>
bool Valid(T index, size_t size) {
  return index >= 0 && static_cast<size_t>(index) < size;
}

bool IsExpressionRef(const QueryValue& value) {
  return value.kind == VAL_EXPR || value.kind == VAL_COND;
}

bool IsConstantOrParameter(const QueryValue& value) {
  return value.kind == VAL_FIXED || value.kind == VAL_PARAM;
}

QueryValue TrueValue() {
  QueryValue value;
  value.kind = VAL_TRUE;
  value.sql_type = SQL_SMALLINT;
  value.length = value.max_length = 2;
  return value;
}

bool IsEmptyCondition(const QueryValue& value) {
  return value.kind == VAL_TRUE || value.kind == VAL_NONE;
}

// A reference (VAL_COND) to the result of expression `index`.
QueryValue ConditionRef(const QueryDescription& q, int32_t index) {
  QueryValue ref = q.expressions[static_cast<size_t>(index)].result;
  ref.store.clear();
  ref.data = nullptr;
  ref.indicator = nullptr;
  return ref;
}

bool IsOuterJoinOperator(int16_t op) {
  return op == OP_LEFT_OUTER || op == OP_RIGHT_OUTER;
}

// The operator that reads the same with its operands exchanged.
int16_t Mirrored(int16_t op) {
  switch (op) {
    case OP_LEFT_OUTER:
      return OP_RIGHT_OUTER;
    case OP_RIGHT_OUTER:
      return OP_LEFT_OUTER;
    case OP_GE:
      return OP_LE;
    case OP_LE:
      return OP_GE;
    case OP_GT:
      return OP_LT;
    case OP_LT:
      return OP_GT;
    default:  // "=" and LIKE read the same both ways
      return op;
  }
}

// "=", and the outer-join operators, which compare as "=" (they stay until the
// conditions are distributed, since they tell which set a comparison belongs to).
bool IsEquality(int16_t op) {
  return op == OP_EQ || IsOuterJoinOperator(op);
}

bool IsRangeOperator(int16_t op) {
  return op == OP_GE || op == OP_LE || op == OP_GT || op == OP_LT;
}

// ---------------------------------------------------------------------------
// Reading value trees

// The columns (field indexes) a value reads, through expressions, row values and IN
// lists. Expressions are visited once per walk; the marks are reused between walks.
class FieldReader {
 public:
  explicit FieldReader(const QueryDescription& q) : q_(q) {}

  const std::vector<int32_t>& Fields(const QueryValue& root) {
    if (marks_.size() < q_.expressions.size()) marks_.resize(q_.expressions.size(), 0);
    ++stamp_;
    fields_.clear();
    stack_.clear();
    Add(root, 0);
    while (!stack_.empty()) {
      const size_t e = stack_.back();
      stack_.pop_back();
      Add(q_.expressions[e].left, 0);
      Add(q_.expressions[e].right, 0);
    }
    return fields_;
  }

  // The tables a value reads, each once, in no particular order.
  std::vector<int16_t> Tables(const QueryValue& root) {
    std::vector<int16_t> tables;
    for (const int32_t f : Fields(root)) {
      const int16_t t = q_.fields[static_cast<size_t>(f)].table;
      if (Valid(t, q_.tables.size()) &&
          std::find(tables.begin(), tables.end(), t) == tables.end()) {
        tables.push_back(t);
      }
    }
    return tables;
  }

 private:
  void Add(const QueryValue& value, int depth) {
    switch (value.kind) {
      case VAL_FIELD:
        if (Valid(value.index, q_.fields.size())) fields_.push_back(value.index);
        break;
      case VAL_EXPR:
      case VAL_COND:
        if (Valid(value.index, q_.expressions.size()) &&
            marks_[static_cast<size_t>(value.index)] != stamp_) {
          marks_[static_cast<size_t>(value.index)] = stamp_;
          stack_.push_back(static_cast<size_t>(value.index));
        }
        break;
      case VAL_COLAGG:
        if (depth < 2 && Valid(value.index, q_.row_values.size())) {
          Add(q_.row_values[static_cast<size_t>(value.index)], depth + 1);
        }
        break;
      case VAL_INLIST:
        if (depth < 2 && Valid(value.index, q_.in_lists.size())) {
          const InClause& in = q_.in_lists[static_cast<size_t>(value.index)];
          Add(in.tested, depth + 1);
          for (const QueryValue& element : in.elements) Add(element, depth + 1);
        }
        break;
      default:
        break;
    }
  }

  const QueryDescription& q_;
  std::vector<uint32_t> marks_;
  uint32_t stamp_ = 0;
  std::vector<int32_t> fields_;
  std::vector<size_t> stack_;
};

// The highest table position each expression reads (-1: none). Expressions only use
// expressions created before them, so one pass in creation order settles all of them.
std::vector<int16_t> HighestTables(const QueryDescription& q) {
  std::vector<int16_t> high(q.expressions.size(), -1);
  const auto of_value = [&](const QueryValue& value, size_t e, int depth,
                            const auto& self) -> int16_t {
    switch (value.kind) {
      case VAL_FIELD:
        return Valid(value.index, q.fields.size())
                   ? q.fields[static_cast<size_t>(value.index)].table
                   : int16_t{-1};
      case VAL_EXPR:
      case VAL_COND:
        return value.index >= 0 && static_cast<size_t>(value.index) < e
                   ? high[static_cast<size_t>(value.index)]
                   : int16_t{-1};
      case VAL_COLAGG:
        return depth < 2 && Valid(value.index, q.row_values.size())
                   ? self(q.row_values[static_cast<size_t>(value.index)], e, depth + 1, self)
                   : int16_t{-1};
      case VAL_INLIST: {
        int16_t best = -1;
        if (depth < 2 && Valid(value.index, q.in_lists.size())) {
          const InClause& in = q.in_lists[static_cast<size_t>(value.index)];
          best = self(in.tested, e, depth + 1, self);
          for (const QueryValue& element : in.elements) {
            best = std::max(best, self(element, e, depth + 1, self));
          }
        }
        return best;
      }
      default:
        return -1;
    }
  };
  for (size_t e = 0; e < q.expressions.size(); ++e) {
    high[e] = std::max(of_value(q.expressions[e].left, e, 0, of_value),
                       of_value(q.expressions[e].right, e, 0, of_value));
  }
  return high;
}

void SetLevels(QueryDescription& q) {
  const std::vector<int16_t> high = HighestTables(q);
  for (size_t e = 0; e < q.expressions.size(); ++e) {
    q.expressions[e].table = high[e];
    q.expressions[e].level = std::max<int16_t>(high[e], 0);
  }
}

// A conjunct of a condition: an operand of its tree of ANDs that is not itself an AND,
// with the AND holding it (-1 when the conjunct is the whole condition) and its side.
struct Conjunct {
  int32_t expression = -1;
  int32_t parent = -1;
  int side = 0;  // 0 left operand, 1 right operand of the parent
};

std::vector<Conjunct> Conjuncts(const QueryDescription& q, const QueryValue& root) {
  std::vector<Conjunct> result;
  if (!IsExpressionRef(root) || !Valid(root.index, q.expressions.size())) return result;
  std::vector<Conjunct> stack{{root.index, -1, 0}};
  std::vector<bool> seen(q.expressions.size(), false);
  seen[static_cast<size_t>(root.index)] = true;
  while (!stack.empty()) {
    const Conjunct c = stack.back();
    stack.pop_back();
    const Expression& e = q.expressions[static_cast<size_t>(c.expression)];
    if (e.op != OP_AND) {
      result.push_back(c);
      continue;
    }
    // Right first, so that conjuncts come out left to right. Operands always stand
    // before the operation; anything else is not followed.
    for (int side = 1; side >= 0; --side) {
      const QueryValue& operand = side == 0 ? e.left : e.right;
      if (!IsExpressionRef(operand) || operand.index < 0 || operand.index >= c.expression) continue;
      if (seen[static_cast<size_t>(operand.index)]) continue;
      seen[static_cast<size_t>(operand.index)] = true;
      stack.push_back({operand.index, c.expression, side});
    }
  }
  return result;
}

// Replaces a conjunct by TRUE where it stands (in its AND, or as the whole condition).
void ReplaceByTrue(QueryDescription& q, QueryValue& root, const Conjunct& c) {
  if (c.parent < 0) {
    root = TrueValue();
    return;
  }
  Expression& parent = q.expressions[static_cast<size_t>(c.parent)];
  (c.side == 0 ? parent.left : parent.right) = TrueValue();
}

// Expressions that are part of the WHERE condition or of a condition set.
std::vector<bool> ConditionExpressions(const QueryDescription& q) {
  std::vector<bool> reached(q.expressions.size(), false);
  std::vector<size_t> stack;
  const auto push = [&](const QueryValue& value) {
    if (IsExpressionRef(value) && Valid(value.index, q.expressions.size()) &&
        !reached[static_cast<size_t>(value.index)]) {
      reached[static_cast<size_t>(value.index)] = true;
      stack.push_back(static_cast<size_t>(value.index));
    }
  };
  push(q.where);
  for (const ConditionSet& set : q.condition_sets) push(set.condition);
  while (!stack.empty()) {
    const size_t e = stack.back();
    stack.pop_back();
    push(q.expressions[e].left);
    push(q.expressions[e].right);
  }
  return reached;
}

// ---------------------------------------------------------------------------
// Tables, sets and order

bool ValidSet(const QueryDescription& q, int16_t set) {
  return Valid(set, q.condition_sets.size());
}

// The table of each set (its lowest-positioned table); -1 for set 0 and unused sets.
std::vector<int16_t> SetOwners(const QueryDescription& q) {
  std::vector<int16_t> owners(q.condition_sets.size(), -1);
  for (size_t t = 0; t < q.tables.size(); ++t) {
    const int16_t set = q.tables[t].condition_set;
    if (set > 0 && ValidSet(q, set) && owners[static_cast<size_t>(set)] < 0) {
      owners[static_cast<size_t>(set)] = static_cast<int16_t>(t);
    }
  }
  return owners;
}

bool IsOuterJoined(const QueryTable& table) {
  return table.join_kind == kJoinLeftOuter;
}

// Calls `visit` with each set above `set` (its parent, the parent's parent, ...), never
// more often than there are sets, so that a malformed chain cannot loop.
template <typename Visit>
void ForEachSetAbove(const QueryDescription& q, int16_t set, Visit visit) {
  if (!ValidSet(q, set)) return;
  int16_t current = q.condition_sets[static_cast<size_t>(set)].parent;
  for (size_t steps = 0; steps < q.condition_sets.size() && current > 0 && ValidSet(q, current);
       ++steps) {
    visit(current);
    current = q.condition_sets[static_cast<size_t>(current)].parent;
  }
}

bool SetIsAbove(const QueryDescription& q, int16_t upper, int16_t set) {
  bool found = false;
  ForEachSetAbove(q, set, [&](int16_t above) { found = found || above == upper; });
  return found;
}

// Tables that may have no current row: outer-joined tables, and the tables of sets
// below an outer-joined table's set (the execution forces those along with it).
std::vector<bool> NullableTables(const QueryDescription& q, const std::vector<int16_t>& owners) {
  std::vector<bool> nullable(q.tables.size(), false);
  for (size_t t = 0; t < q.tables.size(); ++t) {
    bool result = IsOuterJoined(q.tables[t]);
    const int16_t set = q.tables[t].condition_set;
    if (set > 0 && ValidSet(q, set)) {
      const int16_t owner = owners[static_cast<size_t>(set)];
      result = result || (owner >= 0 && IsOuterJoined(q.tables[static_cast<size_t>(owner)]));
      ForEachSetAbove(q, set, [&](int16_t above) {
        const int16_t o = owners[static_cast<size_t>(above)];
        result = result || (o >= 0 && IsOuterJoined(q.tables[static_cast<size_t>(o)]));
      });
    }
    nullable[t] = result;
  }
  return nullable;
}

// The tables each table must follow: for an outer-joined table its preserved tables,
// the table it is joined to and the tables its ON condition reads; for any table in a
// set below an outer-joined table's set, that table.
std::vector<std::vector<int16_t>> Dependencies(const QueryDescription& q, FieldReader& reader) {
  const size_t n = q.tables.size();
  const std::vector<int16_t> owners = SetOwners(q);
  std::vector<std::vector<int16_t>> deps(n);
  for (size_t t = 0; t < n; ++t) {
    const QueryTable& table = q.tables[t];
    const auto add = [&](int16_t d) {
      if (Valid(d, n) && static_cast<size_t>(d) != t &&
          std::find(deps[t].begin(), deps[t].end(), d) == deps[t].end()) {
        deps[t].push_back(d);
      }
    };
    if (IsOuterJoined(table)) {
      add(table.preserved[0]);
      add(table.preserved[1]);
      add(table.joined_to);
      if (table.on_position != kNoClause && table.condition_set > 0 &&
          ValidSet(q, table.condition_set)) {
        for (const int16_t read :
             reader.Tables(q.condition_sets[static_cast<size_t>(table.condition_set)].condition)) {
          add(read);
        }
      }
    }
    ForEachSetAbove(q, table.condition_set, [&](int16_t above) {
      const int16_t owner = owners[static_cast<size_t>(above)];
      if (owner >= 0 && IsOuterJoined(q.tables[static_cast<size_t>(owner)])) add(owner);
    });
  }
  return deps;
}

// The order closest to the present one in which every table follows its dependencies
// (at each step the earliest table that may come next); false when they are circular.
bool StableOrder(const std::vector<std::vector<int16_t>>& deps, std::vector<int16_t>& order) {
  const size_t n = deps.size();
  std::vector<size_t> waiting(n, 0);
  std::vector<std::vector<int16_t>> dependents(n);
  for (size_t t = 0; t < n; ++t) {
    for (const int16_t d : deps[t]) {
      ++waiting[t];
      dependents[static_cast<size_t>(d)].push_back(static_cast<int16_t>(t));
    }
  }
  std::priority_queue<int16_t, std::vector<int16_t>, std::greater<>> ready;
  for (size_t t = 0; t < n; ++t) {
    if (waiting[t] == 0) ready.push(static_cast<int16_t>(t));
  }
  order.clear();
  while (!ready.empty()) {
    const int16_t t = ready.top();
    ready.pop();
    order.push_back(t);
    for (const int16_t z : dependents[static_cast<size_t>(t)]) {
      if (--waiting[static_cast<size_t>(z)] == 0) ready.push(z);
    }
  }
  return order.size() == n;
}

// Puts the tables in `order` (order[k] is the present position of the table that
// goes to position k) and renumbers every reference to a table.
void ApplyOrder(QueryDescription& q, const std::vector<int16_t>& order) {
  const size_t n = q.tables.size();
  bool identity = true;
  for (size_t k = 0; k < n; ++k) identity = identity && order[k] == static_cast<int16_t>(k);
  if (identity) return;
  std::vector<int16_t> position(n, -1);
  std::vector<QueryTable> moved;
  moved.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    position[static_cast<size_t>(order[k])] = static_cast<int16_t>(k);
    moved.push_back(std::move(q.tables[static_cast<size_t>(order[k])]));
  }
  q.tables = std::move(moved);
  const auto renumber = [&](int16_t& t) {
    if (Valid(t, n)) t = position[static_cast<size_t>(t)];
  };
  for (QueryField& field : q.fields) renumber(field.table);
  for (QueryTable& table : q.tables) {
    renumber(table.joined_to);
    renumber(table.preserved[0]);
    renumber(table.preserved[1]);
    renumber(table.driving_table);  // kJoinWithFixed stays
  }
  for (Expression& e : q.expressions) {
    renumber(e.table);
    e.level = std::max<int16_t>(e.table, 0);
  }
}

void SwapTables(QueryDescription& q, int16_t a, int16_t b) {
  std::vector<int16_t> order(q.tables.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int16_t>(k);
  std::swap(order[static_cast<size_t>(a)], order[static_cast<size_t>(b)]);
  ApplyOrder(q, order);
}

// "X RIGHT JOIN B ON c" is "B LEFT JOIN X ON c": when X is a plain table (no join of
// its own, joined to nothing else), X becomes the outer-joined table of B's set and
// the ordering puts it behind B. The execution only null-extends left outer joins.
void NormaliseRightJoins(QueryDescription& q) {
  const size_t n = q.tables.size();
  for (size_t b = 0; b < n; ++b) {
    QueryTable& right = q.tables[b];
    if (right.join_kind != kJoinRightOuter || !Valid(right.joined_to, n)) continue;
    const auto x = static_cast<size_t>(right.joined_to);
    QueryTable& left = q.tables[x];
    if (left.join_kind != kJoinNone || left.on_position != kNoClause || left.preserved[0] >= 0 ||
        left.condition_set > 0) {
      continue;
    }
    bool shared = false;
    for (size_t u = 0; u < n; ++u)
      shared = shared || (u != b && q.tables[u].joined_to == right.joined_to);
    if (shared) continue;
    const int16_t set = right.condition_set;
    left.join_kind = kJoinLeftOuter;
    left.joined_to = static_cast<int16_t>(b);
    left.condition_set = set;
    left.on_position = right.on_position;
    left.on_end = right.on_end;
    right.join_kind = kJoinNone;
    right.joined_to = -1;
    right.condition_set = -1;
    right.on_position = kNoClause;
    right.on_end = kNoClause;
    // Sets that hung below the right-joined table now hang below nothing: they join
    // the preserved side, not the optional one.
    for (size_t s = 0; s < q.condition_sets.size(); ++s) {
      if (static_cast<int16_t>(s) != set && q.condition_sets[s].parent == set && set > 0) {
        q.condition_sets[s].parent = 0;
      }
    }
  }
}

bool ResolveOuterJoinsIn(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  NormaliseRightJoins(q);
  const size_t n = q.tables.size();
  const std::vector<bool> part = ConditionExpressions(q);
  for (size_t e = 0; e < q.expressions.size(); ++e) {
    const Expression& x = q.expressions[e];
    if (!part[e] || !IsOuterJoinOperator(x.op)) continue;
    if (x.left.kind != VAL_FIELD || x.right.kind != VAL_FIELD ||
        !Valid(x.left.index, q.fields.size()) || !Valid(x.right.index, q.fields.size())) {
      return Fail(stmt, kErrOuterJoinFixedData);
    }
    const int16_t left = q.fields[static_cast<size_t>(x.left.index)].table;
    const int16_t right = q.fields[static_cast<size_t>(x.right.index)].table;
    if (!Valid(left, n) || !Valid(right, n)) return Fail(stmt, kErrOuterJoinFixedData);
    if (left == right) return Fail(stmt, kErrOuterJoinSameTable);
    // "*=" keeps every row of the left table; "=*" every row of the right one.
    const int16_t preserved = x.op == OP_LEFT_OUTER ? left : right;
    QueryTable& optional = q.tables[static_cast<size_t>(x.op == OP_LEFT_OUTER ? right : left)];
    if (optional.preserved[0] < 0 || optional.preserved[0] == preserved) {
      optional.preserved[0] = preserved;
    } else if (optional.preserved[1] < 0 || optional.preserved[1] == preserved) {
      optional.preserved[1] = preserved;
    } else {
      return Fail(stmt, kErrOuterJoinOnePerTable);
    }
    optional.join_kind = kJoinLeftOuter;
  }
  FieldReader reader(q);
  std::vector<int16_t> order;
  if (!StableOrder(Dependencies(q, reader), order)) return Fail(stmt, kErrCircularOuterJoin);
  ApplyOrder(q, order);
  return true;
}

bool AssignConditionSetsIn(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  const size_t n = q.tables.size();
  // Tables are in dependency order, so a preserved table's set exists before the set
  // of its optional table is made.
  for (size_t t = 0; t < n; ++t) {
    QueryTable& table = q.tables[t];
    if (table.preserved[0] < 0 || table.condition_set > 0) continue;
    if (q.condition_sets.size() >= static_cast<size_t>(INT16_MAX))
      return Fail(stmt, kErrSyntaxCondition);
    const int16_t above = Valid(table.preserved[0], n)
                              ? q.tables[static_cast<size_t>(table.preserved[0])].condition_set
                              : int16_t{-1};
    ConditionSet set;
    set.parent = above > 0 ? above : 0;
    set.condition = TrueValue();
    table.condition_set = static_cast<int16_t>(q.condition_sets.size());
    q.condition_sets.push_back(std::move(set));
  }
  // An ON-joined table whose joined table only now has a set hangs below that set, as
  // it would had the set existed when the ON condition was parsed.
  for (size_t t = 0; t < n; ++t) {
    const QueryTable& table = q.tables[t];
    if (table.on_position == kNoClause || !Valid(table.joined_to, n) || table.condition_set <= 0 ||
        !ValidSet(q, table.condition_set)) {
      continue;
    }
    ConditionSet& set = q.condition_sets[static_cast<size_t>(table.condition_set)];
    const int16_t joined = q.tables[static_cast<size_t>(table.joined_to)].condition_set;
    if (set.parent <= 0 && joined > 0 && joined != table.condition_set &&
        !SetIsAbove(q, table.condition_set, joined)) {
      set.parent = joined;
    }
  }
  return true;
}

bool PrepareJoins(CStatement& stmt) {
  return ResolveOuterJoinsIn(stmt) && AssignConditionSetsIn(stmt);
}

// The highest set among the optional tables of the outer-join operators in a
// condition's tree; -1 when it holds none.
int16_t OuterJoinTarget(const QueryDescription& q, int32_t root) {
  int16_t target = -1;
  std::vector<size_t> stack{static_cast<size_t>(root)};
  std::vector<bool> seen(q.expressions.size(), false);
  seen[static_cast<size_t>(root)] = true;
  while (!stack.empty()) {
    const size_t e = stack.back();
    stack.pop_back();
    const Expression& x = q.expressions[e];
    if (IsOuterJoinOperator(x.op) && x.left.kind == VAL_FIELD && x.right.kind == VAL_FIELD &&
        Valid(x.left.index, q.fields.size()) && Valid(x.right.index, q.fields.size())) {
      const QueryValue& optional = x.op == OP_LEFT_OUTER ? x.right : x.left;
      const int16_t t = q.fields[static_cast<size_t>(optional.index)].table;
      if (Valid(t, q.tables.size())) {
        target = std::max(target, q.tables[static_cast<size_t>(t)].condition_set);
      }
    }
    for (const QueryValue* operand : {&x.left, &x.right}) {
      if (IsExpressionRef(*operand) && operand->index >= 0 &&
          static_cast<size_t>(operand->index) < e && !seen[static_cast<size_t>(operand->index)]) {
        seen[static_cast<size_t>(operand->index)] = true;
        stack.push_back(static_cast<size_t>(operand->index));
      }
    }
  }
  return target;
}

// ---------------------------------------------------------------------------
// Which conditions may narrow which table

// The set a WHERE conjunct belongs to: the highest set among the tables it reads when
// that set is one made for an outer join written in WHERE (the conjunct is then part of
// that join's condition); otherwise -1, the conjunct must hold on every row.
int16_t WhereHome(const QueryDescription& q, const std::vector<int16_t>& owners,
                  const std::vector<int16_t>& tables) {
  int16_t best = 0;
  for (const int16_t t : tables)
    best = std::max(best, q.tables[static_cast<size_t>(t)].condition_set);
  if (best <= 0 || !ValidSet(q, best)) return -1;
  const int16_t owner = owners[static_cast<size_t>(best)];
  return owner >= 0 && q.tables[static_cast<size_t>(owner)].preserved[0] >= 0 ? best : -1;
}

// A conjunct the planner may use, and whose table it may narrow: home -1, any table
// that always has a current row; otherwise only the table of set `home` (its own join
// condition).
struct Candidate {
  int32_t expression = -1;
  int16_t home = -1;
};

class Planner {
 public:
  explicit Planner(QueryDescription& q) : q_(q), reader_(q) {}

  void Run() {
    Refresh();
    CollectCandidates();
    EarlyRowLimit();
    RelationsAndJoinOrder();
    for (int pass = 1; pass <= 6; ++pass) BoundPass(pass);
    InLists();
    Defaults();
    MultipleKeys();
  }

 private:
  size_t TableCount() const { return q_.tables.size(); }
  QueryTable& Table(int16_t t) { return q_.tables[static_cast<size_t>(t)]; }
  const QueryField& Field(const QueryValue& v) const {
    return q_.fields[static_cast<size_t>(v.index)];
  }
  bool IsField(const QueryValue& v) const {
    return v.kind == VAL_FIELD && Valid(v.index, q_.fields.size()) &&
           Valid(q_.fields[static_cast<size_t>(v.index)].table, TableCount()) &&
           q_.fields[static_cast<size_t>(v.index)].column != nullptr;
  }
  int16_t KeyIndex(const QueryValue& v) const { return IsField(v) ? Field(v).column->keyIndex : 0; }
  int16_t TableOf(const QueryValue& v) const { return Field(v).table; }

  static bool IndexUnset(const QueryTable& table) {
    return table.index_file == -1 || table.index_file == 0;
  }

  // Owners, nullable tables and dependencies by present position.
  void Refresh() {
    owners_ = SetOwners(q_);
    nullable_ = NullableTables(q_, owners_);
    deps_ = Dependencies(q_, reader_);
  }

  void CollectCandidates() {
    for (const Conjunct& c : Conjuncts(q_, q_.where)) {
      const QueryValue ref = ConditionRef(q_, c.expression);
      candidates_.push_back({c.expression, WhereHome(q_, owners_, reader_.Tables(ref))});
    }
    for (size_t s = 1; s < q_.condition_sets.size(); ++s) {
      const auto set = static_cast<int16_t>(s);
      const int16_t owner = owners_[s];
      if (owner < 0) continue;
      const int16_t home = nullable_[static_cast<size_t>(owner)] ? set : int16_t{-1};
      for (const Conjunct& c : Conjuncts(q_, q_.condition_sets[s].condition)) {
        // An outer-join operator will join the optional table's set.
        const int16_t target = OuterJoinTarget(q_, c.expression);
        candidates_.push_back({c.expression, target > 0 && target != set ? target : home});
      }
    }
    std::sort(candidates_.begin(), candidates_.end(),
              [](const Candidate& a, const Candidate& b) { return a.expression < b.expression; });
    used_.assign(q_.expressions.size(), false);
  }

  bool MayNarrow(const Candidate& c, int16_t t) const {
    if (c.home < 0) return !nullable_[static_cast<size_t>(t)];
    return owners_[static_cast<size_t>(c.home)] == t;
  }

  const Expression& Expr(const Candidate& c) const {
    return q_.expressions[static_cast<size_t>(c.expression)];
  }

  // 1. A row limit applies during the scan when rows come in their final order anyway:
  // no ORDER BY, or one ascending key that is a non-text key column of the first
  // table, read through its index. A second key, or a text key (the sort ignores case,
  // the index does not), leaves the limit to after the sort.
  void EarlyRowLimit() {
    const bool having =
        q_.clause_slots[kClauseHaving] != kNoClause && !q_.AtEnd(q_.clause_slots[kClauseHaving]);
    if (q_.row_limit == 0 || q_.grouped || having || TableCount() == 0) return;
    if (q_.sort_keys.empty()) {
      q_.scan_limit = q_.row_limit;
      return;
    }
    if (q_.sort_keys.size() != 1 || q_.sort_keys[0].descending) return;
    const int32_t column = q_.sort_keys[0].column;
    if (!Valid(column, q_.result_columns.size())) return;
    const QueryValue* value = &q_.result_columns[static_cast<size_t>(column)];
    if (value->kind == VAL_COLAGG && Valid(value->index, q_.row_values.size())) {
      value = &q_.row_values[static_cast<size_t>(value->index)];
    }
    if (!IsField(*value) || TableOf(*value) != 0) return;
    const catalog::CatalogColumn& key = *Field(*value).column;
    if (key.keyIndex == 0 || IsTextType(key.sqlType)) return;
    q_.scan_limit = q_.row_limit;
    Table(0).index_file = key.keyIndex;
    ordered_by_index_ = true;
  }

  static int16_t FindRelation(std::string_view parent_table, std::string_view parent_column,
                              std::string_view child_table, std::string_view child_column) {
    for (const Relation& r : OneToManyRelations()) {
      if (r.parent_table == parent_table && r.parent_column == parent_column &&
          r.child_table == child_table && r.child_column == child_column) {
        return r.id;
      }
    }
    return -1;
  }

  // Whether exchanging the tables at `reached` and `driver` (reached standing first)
  // keeps every table behind the tables it depends on or is driven by.
  bool SwapKeepsOrder(int16_t reached, int16_t driver) const {
    const auto i = static_cast<size_t>(reached);
    const auto j = static_cast<size_t>(driver);
    const QueryTable& moving_up = q_.tables[j];
    for (const int16_t d : deps_[j]) {
      if (d >= reached) return false;
    }
    if (moving_up.driving_table >= reached) return false;
    for (size_t z = 0; z < TableCount(); ++z) {
      if (z == i) continue;
      const bool depends = std::find(deps_[z].begin(), deps_[z].end(), reached) != deps_[z].end() ||
                           q_.tables[z].driving_table == reached;
      if (depends && z <= j) return false;
    }
    return true;
  }

  // 2. Known relations and key columns decide which table is reached from which, and
  // may exchange two tables so that the driving one comes first.
  void RelationsAndJoinOrder() {
    const size_t n = TableCount();
    for (size_t pass = 0; pass < n; ++pass) {
      bool swapped = false;
      for (const Candidate& c : candidates_) {
        const Expression& e = Expr(c);
        if (!IsEquality(e.op) || e.aggregate == AGG_ALREADY || !IsField(e.left) ||
            !IsField(e.right))
          continue;
        const int16_t left_table = TableOf(e.left);
        const int16_t right_table = TableOf(e.right);
        if (left_table == right_table) continue;
        const std::string_view left_name = Table(left_table).table->name;
        const std::string_view right_name = Table(right_table).table->name;
        const std::string_view left_column = Field(e.left).column->name;
        const std::string_view right_column = Field(e.right).column->name;
        bool reached_is_right = true;
        int16_t relation = FindRelation(left_name, left_column, right_name, right_column);
        if (relation < 0) {
          relation = FindRelation(right_name, right_column, left_name, left_column);
          reached_is_right = relation < 0;
        }
        if (relation < 0) {
          const bool left_key = KeyIndex(e.left) != 0;
          const bool right_key = KeyIndex(e.right) != 0;
          if (left_key == right_key) continue;
          reached_is_right = right_key;
        }
        const QueryValue& reached_column = reached_is_right ? e.right : e.left;
        int16_t reached = reached_is_right ? right_table : left_table;
        int16_t driver = reached_is_right ? left_table : right_table;
        if (!MayNarrow(c, reached)) continue;
        const int16_t key = KeyIndex(reached_column);
        if (reached < driver) {
          const QueryTable& r = Table(reached);
          if (IndexUnset(r) && r.relation < 0 && r.driving_table == -1 &&
              SwapKeepsOrder(reached, driver)) {
            SwapTables(q_, reached, driver);
            std::swap(reached, driver);
            Refresh();
            swapped = true;
          }
        }
        QueryTable& r = Table(reached);
        if (reached > driver && relation >= 0) {
          if (r.relation < 0 && r.driving_table == -1) {
            r.relation = relation;
            r.driving_table = driver;
          } else if (r.driving_table == driver && ((r.relation == kRelationCatTitleChart &&
                                                    relation == kRelationCatTitleCategory) ||
                                                   (r.relation == kRelationCatTitleCategory &&
                                                    relation == kRelationCatTitleChart))) {
            r.relation = kRelationCategoryBlock;
          }
        }
        if (key != 0 && IndexUnset(r)) r.index_file = key;
      }
      if (!swapped) break;
    }
    // A category reached through one of its two columns alone is not a known path.
    for (QueryTable& table : q_.tables) {
      if (table.relation == kRelationCatTitleChart || table.relation == kRelationCatTitleCategory) {
        table.relation = -1;
        table.driving_table = -1;
      }
    }
  }

  // 3. Bound conditions, by pass: 1 key = constant, 2 key LIKE constant, 3 key range
  // constant, 4 key = column of an earlier table, 5 key = key (the later side is the
  // key), 6 key range column of an earlier table. Constants include parameters.
  void BoundPass(int pass) {
    for (const Candidate& c : candidates_) {
      if (used_[static_cast<size_t>(c.expression)]) continue;
      const Expression& e = Expr(c);
      if (e.aggregate == AGG_ALREADY) continue;
      const bool fits_operator = (pass == 1 || pass == 4 || pass == 5) ? IsEquality(e.op)
                                 : pass == 2                           ? e.op == OP_LIKE
                                                                       : IsRangeOperator(e.op);
      if (!fits_operator) continue;
      for (int side = 0; side < 2; ++side) {
        const QueryValue& key = side == 0 ? e.left : e.right;
        const QueryValue& other = side == 0 ? e.right : e.left;
        const int16_t key_index = KeyIndex(key);
        if (key_index == 0) continue;
        const int16_t t = TableOf(key);
        bool fits = false;
        if (pass <= 3) {
          fits = IsConstantOrParameter(other);
        } else {
          fits = IsField(other) && TableOf(other) < t && (pass != 5 || KeyIndex(other) != 0);
        }
        if (!fits || !MayNarrow(c, t)) continue;
        if (Claim(c.expression, side == 1, t, key_index, pass <= 3)) break;
      }
    }
  }

  // Gives table `t` the condition as a bound when the table can take it: not reached
  // through a relation, an index still unset or the key's own, and the slot free.
  bool Claim(int32_t expression, bool key_on_right, int16_t t, int16_t key_index, bool fixed) {
    QueryTable& table = Table(t);
    if (table.relation >= 0 || !(IndexUnset(table) || table.index_file == key_index)) return false;
    Expression& e = q_.expressions[static_cast<size_t>(expression)];
    const int16_t op = key_on_right ? Mirrored(e.op) : e.op;
    int32_t& slot = (op == OP_LE || op == OP_LT) ? table.upper_bound : table.lower_bound;
    if (slot >= 0) return false;
    if (key_on_right) {
      std::swap(e.left, e.right);
      e.op = op;
    }
    slot = expression;
    table.index_file = key_index;
    if (fixed && table.driving_table == -1) table.driving_table = kJoinWithFixed;
    used_[static_cast<size_t>(expression)] = true;
    return true;
  }

  // 4. An IN test of a key column against constants, parameters or columns of earlier
  // tables lets the table look its elements up. Not the first table when the scan stops
  // early in index order: the elements would come in the order they are written.
  void InLists() {
    for (const Candidate& c : candidates_) {
      const Expression& e = Expr(c);
      if (e.op != OP_IN || e.aggregate == AGG_ALREADY || !Valid(e.right.index, q_.in_lists.size()))
        continue;
      const int16_t key_index = KeyIndex(e.left);
      if (key_index == 0) continue;
      const int16_t t = TableOf(e.left);
      if (!MayNarrow(c, t) || (t == 0 && ordered_by_index_)) continue;
      bool plain = true;
      for (const QueryValue& element : q_.in_lists[static_cast<size_t>(e.right.index)].elements) {
        plain =
            plain && (IsConstantOrParameter(element) || (IsField(element) && TableOf(element) < t));
      }
      QueryTable& table = Table(t);
      if (!plain || table.relation >= 0 || table.in_list >= 0 ||
          !(IndexUnset(table) || table.index_file == key_index)) {
        continue;
      }
      table.in_list = c.expression;
      table.index_file = key_index;
    }
  }

  // 5. A table without an index takes its catalog table's index file. A table with only
  // an upper bound keeps it there: its range starts at the lowest key.
  void Defaults() {
    for (QueryTable& table : q_.tables) {
      if (IndexUnset(table) && table.table != nullptr) table.index_file = table.table->indexFile;
    }
  }

  // 6. Index files 57 and 59 hold several keys: with "TYPE = value" as lower bound, the
  // "=" conditions on PRICING_REF (and on STOCK_CODE for 59) become extra keys.
  void MultipleKeys() {
    for (size_t p = 0; p < TableCount(); ++p) {
      const auto t = static_cast<int16_t>(p);
      QueryTable& table = Table(t);
      if ((table.index_file != kPriceListIndex && table.index_file != kPriceIndex) ||
          table.lower_bound < 0) {
        continue;
      }
      const Expression& bound = q_.expressions[static_cast<size_t>(table.lower_bound)];
      if (!IsEquality(bound.op)) continue;
      if (!IsField(bound.left)) {
        TraceKeys("\r\nAddIndexMultipleKeys: Source not database field");
        continue;
      }
      if (Field(bound.left).column->name != "TYPE") {
        TraceKeys("\r\nAddIndexMultipleKeys: Source different database field");
        continue;
      }
      ExtraKey(t, "PRICING_REF", 0);
      if (table.index_file == kPriceIndex) ExtraKey(t, "STOCK_CODE", 1);
    }
  }

  void ExtraKey(int16_t t, std::string_view column, size_t slot) {
    for (const Candidate& c : candidates_) {
      if (used_[static_cast<size_t>(c.expression)] || !MayNarrow(c, t)) continue;
      Expression& e = q_.expressions[static_cast<size_t>(c.expression)];
      if (!IsEquality(e.op)) continue;
      for (int side = 0; side < 2; ++side) {
        const QueryValue& key = side == 0 ? e.left : e.right;
        const QueryValue& other = side == 0 ? e.right : e.left;
        if (!IsField(key) || TableOf(key) != t || Field(key).column->name != column) continue;
        if (!IsConstantOrParameter(other) && !(IsField(other) && TableOf(other) < t)) continue;
        if (side == 1) {
          std::swap(e.left, e.right);
          e.op = Mirrored(e.op);
        }
        Table(t).extra_keys[slot] = c.expression;
        used_[static_cast<size_t>(c.expression)] = true;
        return;
      }
    }
  }

  static void TraceKeys(const char* text) {
    if (Trace().On(TraceFlag::kTrace)) Trace().Text(text);
  }

  QueryDescription& q_;
  FieldReader reader_;
  std::vector<int16_t> owners_;
  std::vector<bool> nullable_;
  std::vector<std::vector<int16_t>> deps_;
  std::vector<Candidate> candidates_;
  std::vector<bool> used_;
  bool ordered_by_index_ = false;  // the row limit relies on the first table's index order
};

// ---------------------------------------------------------------------------
// Filters

// Whether a conjunct is false whenever table `t` has no current row: a comparison that
// is false with one NULL operand, between a column of `t` and constants.
bool FalseWithoutRow(const QueryDescription& q, const Expression& e, int16_t t) {
  const auto column_of_t = [&](const QueryValue& v) {
    return v.kind == VAL_FIELD && Valid(v.index, q.fields.size()) &&
           q.fields[static_cast<size_t>(v.index)].table == t;
  };
  if (e.op == OP_IN) {
    if (!column_of_t(e.left) || !Valid(e.right.index, q.in_lists.size())) return false;
    for (const QueryValue& element : q.in_lists[static_cast<size_t>(e.right.index)].elements) {
      if (element.kind != VAL_FIXED) return false;
    }
    return true;
  }
  if (e.op != OP_EQ && e.op != OP_LIKE && !IsRangeOperator(e.op)) return false;
  return (column_of_t(e.left) && e.right.kind == VAL_FIXED) ||
         (column_of_t(e.right) && e.left.kind == VAL_FIXED);
}

// The shape of a filter candidate: a comparison without aggregate, and unless one of its
// operands is a constant or parameter, none of them an expression.
bool FilterShape(const QueryDescription& q, const Expression& e) {
  if (!IsComparison(e.op) || e.aggregate == AGG_ALREADY) return false;
  bool constant = IsConstantOrParameter(e.left) || IsConstantOrParameter(e.right);
  bool expression = IsExpressionRef(e.left) || IsExpressionRef(e.right) ||
                    e.left.kind == VAL_COLAGG || e.right.kind == VAL_COLAGG;
  if (e.right.kind == VAL_INLIST && Valid(e.right.index, q.in_lists.size())) {
    for (const QueryValue& element : q.in_lists[static_cast<size_t>(e.right.index)].elements) {
      constant = constant || IsConstantOrParameter(element);
      expression = expression || IsExpressionRef(element) || element.kind == VAL_COLAGG;
    }
  }
  return constant || !expression;
}

bool AddToFilter(CStatement& stmt, int16_t t, int32_t expression) {
  QueryDescription& q = stmt.query;
  QueryValue& filter = q.tables[static_cast<size_t>(t)].filter;
  for (const Conjunct& c : Conjuncts(q, filter)) {
    if (c.expression == expression) return true;
  }
  const QueryValue ref = ConditionRef(q, expression);
  if (IsEmptyCondition(filter)) {
    filter = ref;
    return true;
  }
  Expression both;
  both.left = filter;
  both.op = OP_AND;
  both.right = ref;
  QueryValue combined;
  if (!AddExpr(stmt, std::move(both), combined)) return false;
  q.tables[static_cast<size_t>(t)].filter = combined;
  return true;
}

// Appends `conjunct` to a condition with AND (the condition becomes it when empty).
bool AndInto(CStatement& stmt, QueryValue& condition, int32_t conjunct) {
  QueryDescription& q = stmt.query;
  const QueryValue ref = ConditionRef(q, conjunct);
  if (IsEmptyCondition(condition)) {
    condition = ref;
    return true;
  }
  Expression both;
  both.left = condition;
  both.op = OP_AND;
  both.right = ref;
  QueryValue combined;
  if (!AddExpr(stmt, std::move(both), combined)) return false;
  condition = combined;
  return true;
}

void StampSet(QueryDescription& q, const QueryValue& root, int16_t set) {
  if (!IsExpressionRef(root) || !Valid(root.index, q.expressions.size())) return;
  std::vector<size_t> stack{static_cast<size_t>(root.index)};
  std::vector<bool> seen(q.expressions.size(), false);
  seen[static_cast<size_t>(root.index)] = true;
  while (!stack.empty()) {
    const size_t e = stack.back();
    stack.pop_back();
    q.expressions[e].condition_set = set;
    for (const QueryValue* operand : {&q.expressions[e].left, &q.expressions[e].right}) {
      if (IsExpressionRef(*operand) && operand->index >= 0 &&
          static_cast<size_t>(operand->index) < e && !seen[static_cast<size_t>(operand->index)]) {
        seen[static_cast<size_t>(operand->index)] = true;
        stack.push_back(static_cast<size_t>(operand->index));
      }
    }
  }
}

void TracePlan(const QueryDescription& q) {
  if (!Trace().On(TraceFlag::kExecute)) return;
  for (size_t t = 0; t < q.tables.size(); ++t) {
    const QueryTable& table = q.tables[t];
    Trace().Text("\r\nTable ");
    Trace().Word(static_cast<uint16_t>(t));
    Trace().Text(" ");
    Trace().Text(table.table != nullptr ? table.table->name : std::string_view());
    if (table.join_kind == kJoinLeftOuter || table.join_kind == kJoinRightOuter) {
      Trace().Text(", outer join");
    }
    if (table.preserved[1] >= 0) {
      Trace().Text(", ");
      Trace().Text("outer ");
      Trace().Format("join table %04x", static_cast<unsigned>(table.preserved[1]));
    }
    if (table.lower_bound >= 0 || table.upper_bound >= 0) {
      Trace().Text(", cond index ");
      Trace().Word(static_cast<uint16_t>(table.index_file));
      Trace().Text("  ");
    }
    if (table.in_list >= 0) {
      Trace().Text(", IN list ");
      Trace().Text("  ");
    }
    if (table.relation >= 0 || table.driving_table == kJoinWithFixed) {
      Trace().Text(", ");
      if (table.driving_table == kJoinWithFixed) {
        Trace().Text("join with fixed ");
      } else {
        Trace().Format("join table %04x", static_cast<unsigned>(table.driving_table));
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

bool ResolveOuterJoins(CStatement& stmt) {
  return ResolveOuterJoinsIn(stmt);
}

bool AssignConditionSets(CStatement& stmt) {
  return AssignConditionSetsIn(stmt);
}

bool PlanQuery(CStatement& stmt) {
  if (!PrepareJoins(stmt)) return false;
  Planner planner(stmt.query);
  planner.Run();
  stmt.query.planned = true;
  return true;
}

bool DistributeConditions(CStatement& stmt) {
  if (!PrepareJoins(stmt)) return false;
  QueryDescription& q = stmt.query;
  FieldReader reader(q);
  const std::vector<int16_t> owners = SetOwners(q);

  // WHERE conjuncts that belong to an outer join written in WHERE join its condition.
  std::vector<std::vector<int32_t>> moved(q.condition_sets.size());
  for (const Conjunct& c : Conjuncts(q, q.where)) {
    const int16_t home = WhereHome(q, owners, reader.Tables(ConditionRef(q, c.expression)));
    if (home <= 0) continue;
    moved[static_cast<size_t>(home)].push_back(c.expression);
    if (Trace().On(TraceFlag::kPrepare)) {
      Trace().Format("\r\nExpr %d: Set[0]=%d, Set[1]=%d, Pos[0]=%d, Pos[1]=%d", c.expression, 0,
                     home, c.parent, c.side);
    }
    ReplaceByTrue(q, q.where, c);
  }
  // An outer-join operator written in an ON condition belongs to the optional table's
  // set, not to the set of the table whose ON condition it stands in.
  for (size_t s = 1; s < q.condition_sets.size(); ++s) {
    for (const Conjunct& c : Conjuncts(q, q.condition_sets[s].condition)) {
      const int16_t target = OuterJoinTarget(q, c.expression);
      if (target <= 0 || static_cast<size_t>(target) == s) continue;
      moved[static_cast<size_t>(target)].push_back(c.expression);
      if (Trace().On(TraceFlag::kPrepare)) {
        Trace().Format("\r\nExpr %d: Set[0]=%d, Set[1]=%d, Pos[0]=%d, Pos[1]=%d", c.expression,
                       static_cast<int>(s), target, c.parent, c.side);
      }
      ReplaceByTrue(q, q.condition_sets[s].condition, c);
    }
  }
  for (size_t s = 0; s < moved.size(); ++s) {
    for (const int32_t conjunct : moved[s]) {
      if (!AndInto(stmt, q.condition_sets[s].condition, conjunct)) return false;
    }
  }
  // Their sets known, the outer-join operators are plain equality.
  const std::vector<bool> part = ConditionExpressions(q);
  for (size_t e = 0; e < q.expressions.size(); ++e) {
    if (part[e] && IsOuterJoinOperator(q.expressions[e].op)) q.expressions[e].op = OP_EQ;
  }

  StampSet(q, q.where, 0);
  for (size_t s = 1; s < q.condition_sets.size(); ++s) {
    StampSet(q, q.condition_sets[s].condition, static_cast<int16_t>(s));
  }
  std::vector<bool> first(q.condition_sets.size(), false);
  for (QueryTable& table : q.tables) {
    if (!ValidSet(q, table.condition_set)) table.condition_set = 0;
    table.first_of_set = !first[static_cast<size_t>(table.condition_set)];
    first[static_cast<size_t>(table.condition_set)] = true;
    if (table.filter.kind == VAL_NONE) table.filter = TrueValue();
  }

  if (Trace().Settings().filter_table && !AttachTableFilters(stmt)) return false;
  SetLevels(q);
  TracePlan(q);
  return true;
}

bool AttachTableFilters(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  const size_t n = q.tables.size();
  if (n == 0) return true;
  FieldReader reader(q);
  const std::vector<int16_t> owners = SetOwners(q);
  const std::vector<bool> nullable = NullableTables(q, owners);
  for (QueryTable& table : q.tables) {
    if (table.filter.kind == VAL_NONE) table.filter = TrueValue();
  }
  const std::vector<int16_t> high = HighestTables(q);

  // WHERE conjuncts.
  for (const Conjunct& c : Conjuncts(q, q.where)) {
    const Expression& e = q.expressions[static_cast<size_t>(c.expression)];
    if (!FilterShape(q, e)) continue;
    const int16_t t = high[static_cast<size_t>(c.expression)];
    if (!Valid(t, n)) continue;
    if (nullable[static_cast<size_t>(t)]) {
      // Kept in WHERE as well, so that the null-extended row is tested.
      if (FalseWithoutRow(q, e, t) && !AddToFilter(stmt, t, c.expression)) return false;
      continue;
    }
    if (!AddToFilter(stmt, t, c.expression)) return false;
    bool reads_nullable = false;
    for (const int16_t read : reader.Tables(ConditionRef(q, c.expression))) {
      reads_nullable = reads_nullable || nullable[static_cast<size_t>(read)];
    }
    if (!reads_nullable && static_cast<size_t>(t) + 1 < n) ReplaceByTrue(q, q.where, c);
  }

  // Conjuncts of condition sets: a join condition is tested early by its own table; a
  // set that can never be forced works like WHERE.
  for (size_t s = 1; s < q.condition_sets.size(); ++s) {
    const int16_t owner = owners[s];
    if (owner < 0) continue;
    const bool outer = nullable[static_cast<size_t>(owner)];
    for (const Conjunct& c : Conjuncts(q, q.condition_sets[s].condition)) {
      const Expression& e = q.expressions[static_cast<size_t>(c.expression)];
      if (!FilterShape(q, e)) continue;
      const int16_t t = high[static_cast<size_t>(c.expression)];
      if (!Valid(t, n)) continue;
      if (outer ? t != owner : nullable[static_cast<size_t>(t)]) continue;
      if (!AddToFilter(stmt, t, c.expression)) return false;
    }
  }
  SetLevels(q);
  return true;
}

void InstallPlanner() {
  PreparePhases phases;
  phases.resolve_outer_joins = [](CStatement& stmt) {
    return ResolveOuterJoins(stmt) && AssignConditionSets(stmt);
  };
  phases.plan_query = [](CStatement& stmt) { return PlanQuery(stmt); };
  phases.distribute_conditions = [](CStatement& stmt) { return DistributeConditions(stmt); };
  SetPreparePhases(std::move(phases));
}

}  // namespace vl40::odbc
