// Expressions and conditions: operands, operators with their precedence, IN lists,
// BETWEEN, aggregates, escapes and the outer-join marker, and the typing rules that
// AddExpr applies to every operation. Constants keep their text; they only receive
// the type their position requires, and the conversion happens at execution.
#include "odbc/engine/expressions.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "odbc/engine/parser.h"
#include "odbc/trace.h"

namespace vl40::odbc {

namespace {

// Length given to a text parameter that is compared with nothing of a known length.
constexpr int32_t kParameterTextLength = 254;

// Pairs an operator's token text with its code. OperatorCode scans kOperators for the first entry
// whose token matches by SameWord.
struct OperatorName {
  std::string_view token;
  int16_t code;
};

// Only single words and symbols appear here. ReadOperator builds the NOT and IS forms from two or
// three tokens, and the "NULL" entry is what lets it turn NOT NULL into OP_IS_NOT_NULL.
constexpr std::array<OperatorName, 24> kOperators{{
    {"+", OP_ADD},           {"-", OP_SUB},          {"*", OP_MUL},
    {"/", OP_DIV},           {"&", OP_BITAND},       {"|", OP_BITOR},
    {"^", OP_BITXOR},        {"NOT", OP_NOT},        {"AND", OP_AND},
    {"OR", OP_OR},           {"LIKE", OP_LIKE},      {"=", OP_EQ},
    {"<>", OP_NE},           {"!=", OP_NE2},         {">=", OP_GE},
    {"<=", OP_LE},           {">", OP_GT},           {"<", OP_LT},
    {"*=", OP_LEFT_OUTER},   {"=*", OP_RIGHT_OUTER}, {"IN", OP_IN},
    {"BETWEEN", OP_BETWEEN}, {"IS", OP_IS},          {"NULL", OP_IS_NULL},
}};

// Parallel to kAggregateKinds: ParseOperand takes the index of the matched name to pick the kind,
// so both arrays must keep the same order and size.
constexpr std::array<std::string_view, 5> kAggregateNames{"COUNT", "SUM", "AVG", "MIN", "MAX"};
constexpr std::array<int16_t, 5> kAggregateKinds{AGG_COUNT, AGG_SUM, AGG_AVG, AGG_MIN, AGG_MAX};

// Exact match of an unquoted token; quoted tokens never match, so a quoted "(" is a value and not
// punctuation.
bool Is(const Token& token, std::string_view text) {
  return !token.quoted && token.text == text;
}
// Word match through SameWord, again refusing quoted tokens.
bool IsWord(const Token& token, std::string_view word) {
  return !token.quoted && SameWord(token.text, word);
}

// Unquoted punctuation and operator symbols are never values.
bool IsSymbolToken(const Token& token) {
  // Quoted or empty tokens are never symbols.
  if (token.quoted || token.text.empty()) return false;
  if (token.text.size() == 1 &&
      std::string_view("(){},;.").find(token.text[0]) != std::string_view::npos) {
    return true;
  }
  // Runs made only of operator characters count as symbols, so "<>" and "*=" are symbols. "-5" is
  // not, since '5' is no operator character, and it can still be read as a constant.
  return std::all_of(token.text.begin(), token.text.end(), [](char c) {
    return std::string_view("<>=!*+-/&|^").find(c) != std::string_view::npos;
  });
}

// A constant that may stand in arithmetic: it starts with a digit, "+" or "-".
bool LooksNumeric(std::string_view text) {
  // Only the first character is checked: "12", "-3" and "+x" pass, while "abc" and the empty
  // string fail.
  return !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) != 0 ||
                           text[0] == '+' || text[0] == '-');
}

bool IsDateTimeType(int16_t type) {
  return type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP;
}
bool IsIntegerType(int16_t type) {
  return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT;
}

// Constants and parameters take the type their position requires. Escape constants
// ({d}, {t}, {ts}) already have theirs.
bool TakesPositionType(const QueryValue& value) {
  // Parameters and plain constants are retyped by TypeArithmetic, TypeBits, TypeComparison and
  // AddAggregate. A constant built from an escape already has a date/time type and is handled like
  // a typed operand.
  return value.kind == VAL_PARAM || (value.kind == VAL_FIXED && !IsDateTimeType(value.sql_type));
}

// For text types, a constant's length is its own text size and text_length is ignored, while a
// parameter takes text_length. Other types take the fixed TypeLength. max_length always ends equal
// to the new length.
void SetValueType(QueryValue& value, int16_t type, int32_t text_length) {
  value.sql_type = type;
  if (IsTextType(type)) {
    value.length = value.kind == VAL_FIXED ? static_cast<int32_t>(value.text.size()) : text_length;
  } else {
    value.length = TypeLength(type);
  }
  value.max_length = value.length;
}

QueryValue Constant(std::string text, int16_t type) {
  QueryValue value;
  value.kind = VAL_FIXED;
  value.text = std::move(text);
  SetValueType(value, type, 0);
  return value;
}

QueryDescription& Query(CStatement& stmt) {
  return stmt.query;
}

// Sets `code` unless an error is already set (the first specific error wins).
bool Fail(CStatement& stmt, uint16_t code) {
  // Returns false so callers can write return Fail(...). A later call never overwrites an earlier
  // code; for example, a kErrColumnAmbiguous left by FindField survives a following syntax
  // failure.
  if (stmt.error == kErrNone) stmt.SetError(code);
  return false;
}

// ---------------------------------------------------------------------------
// Trace of AddExpr

const char* TypeName(int16_t type) {
  // Used only by the AddExpr trace; unlisted types print as SQL_UNKNOWN.
  switch (type) {
    case SQL_CHAR:
      return "SQL_CHAR";
    case SQL_VARCHAR:
      return "SQL_VARCHAR";
    case SQL_LONGVARCHAR:
      return "SQL_LONGVARCHAR";
    case SQL_NUMERIC:
      return "SQL_NUMERIC";
    case SQL_INTEGER:
      return "SQL_INTEGER";
    case SQL_SMALLINT:
      return "SQL_SMALLINT";
    case SQL_FLOAT:
      return "SQL_FLOAT";
    case SQL_DOUBLE:
      return "SQL_DOUBLE";
    case SQL_DATE:
      return "SQL_DATE";
    case SQL_TIME:
      return "SQL_TIME";
    case SQL_TIMESTAMP:
      return "SQL_TIMESTAMP";
    case SQL_TINYINT:
      return "SQL_TINYINT";
    case SQL_BIT:
      return "SQL_BIT";
    default:
      return "SQL_UNKNOWN";
  }
}

const char* KindName(int16_t kind) {
  switch (kind) {
    case VAL_FIXED:
      return "VAL_FIXED";
    case VAL_FIELD:
      return "VAL_FIELD";
    case VAL_EXPR:
      return "VAL_EXPR";
    case VAL_COND:
      return "VAL_COND";
    case VAL_COLAGG:
      return "VAL_COLAGG";
    case VAL_AGG:
      return "VAL_AGG";
    case VAL_PARAM:
      return "VAL_PARAM";
    case VAL_INLIST:
      return "VAL_INLIST";
    case VAL_TRUE:
      return "VAL_TRUE";
    default:
      return "VAL_NONE";
  }
}

// Prints the aggregate code, the type, the kind and both lengths in hex. A constant then shows its
// text, and any other operand shows its index.
void TraceOperand(const QueryValue& value) {
  Trace().Format(" %d %s %s, len=%04x, maxlen=%04x, ", value.aggregate, TypeName(value.sql_type),
                 KindName(value.kind), static_cast<unsigned>(value.length),
                 static_cast<unsigned>(value.max_length));
  if (value.kind == VAL_FIXED) {
    Trace().Text(std::string_view(value.text));
  } else {
    Trace().Format("%d", static_cast<int>(value.index));
  }
}

// ---------------------------------------------------------------------------
// Typing

// The comparison type, widened operand by operand. Text compares only with text; the
// numeric types widen to the larger one whatever the order; dates widen to timestamps.
class CompareType {
 public:
  // Returns false when the operands cannot be compared. Examples: SMALLINT then DOUBLE gives
  // DOUBLE; DOUBLE then INTEGER stays DOUBLE; DATE then TIMESTAMP and TIMESTAMP then DATE both
  // give TIMESTAMP; INTEGER then DATE fails.
  bool Add(int16_t type) {
    // Text is accepted only while no non-text type has been added. type_ stays SQL_VARCHAR, so an
    // all-text comparison reports SQL_VARCHAR whichever text types took part.
    if (IsTextType(type)) {
      if (type_ != SQL_VARCHAR) return false;
      text_seen_ = true;
      return true;
    }
    // Once text has been seen, every non-text operand fails.
    if (text_seen_) return false;
    switch (type) {
      case SQL_DATE:
        if (type_ == SQL_VARCHAR || type_ == SQL_DATE)
          type_ = SQL_DATE;
        else if (type_ != SQL_TIMESTAMP)
          return false;
        return true;
      case SQL_TIMESTAMP:
        if (type_ != SQL_VARCHAR && type_ != SQL_DATE && type_ != SQL_TIMESTAMP) return false;
        type_ = SQL_TIMESTAMP;
        return true;
      // TIME and NUMERIC compare only with their own type; the first one fixes type_.
      case SQL_TIME:
      case SQL_NUMERIC:
        if (type_ != SQL_VARCHAR && type_ != type) return false;
        type_ = type;
        return true;
      default:
        break;
    }
    // Rank 0 means SQL_BIT or any other type outside the numeric ladder, and it cannot be compared
    // here.
    const int rank = Rank(type);
    if (rank == 0) return false;
    if (type_ == SQL_VARCHAR) {
      type_ = type;
      return true;
    }
    // The current type is DATE, TIME, TIMESTAMP or NUMERIC, none of which mixes with the numeric
    // ladder.
    if (Rank(type_) == 0) return false;
    if (rank > Rank(type_)) type_ = type;
    return true;
  }
  int16_t type() const { return type_; }

 private:
  // Widening ladder, from narrowest to widest: TINYINT, SMALLINT, INTEGER, FLOAT, DOUBLE. Zero
  // marks every other type.
  static int Rank(int16_t type) {
    switch (type) {
      case SQL_TINYINT:
        return 1;
      case SQL_SMALLINT:
        return 2;
      case SQL_INTEGER:
        return 3;
      case SQL_FLOAT:
        return 4;
      case SQL_DOUBLE:
        return 5;
      default:
        return 0;
    }
  }

  // SQL_VARCHAR also stands for "no typed operand yet": the first non-text type simply replaces
  // it.
  int16_t type_ = SQL_VARCHAR;
  bool text_seen_ = false;
};

// SQL_DATE passes so that TypeArithmetic can do date arithmetic. NUMERIC, TIME, TIMESTAMP and text
// values fail. A plain constant passes only when LooksNumeric holds, so abc + 1 is a syntax error.
bool ArithmeticOperandOk(const QueryValue& value) {
  if (value.kind == VAL_PARAM) return true;
  if (value.kind == VAL_FIXED && TakesPositionType(value)) return LooksNumeric(value.text);
  if (IsCondition(value)) return false;
  switch (value.sql_type) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_TINYINT:
    case SQL_DATE:
      return true;
    default:
      return false;
  }
}

// + - * /: double arithmetic, or date arithmetic when a date takes part.
bool TypeArithmetic(CStatement& stmt, Expression& e) {
  if (!ArithmeticOperandOk(e.left) || !ArithmeticOperandOk(e.right)) {
    return Fail(stmt, kErrSyntaxExpression);
  }
  // Only a typed date counts: a column, an expression result or a {d} escape. A parameter or plain
  // constant is never a date here, because its type is still open.
  const bool left_date = !TakesPositionType(e.left) && e.left.sql_type == SQL_DATE;
  const bool right_date = !TakesPositionType(e.right) && e.right.sql_type == SQL_DATE;
  int16_t result = SQL_DOUBLE;
  // With no date involved, plain constants and parameters become SQL_DOUBLE. The result is
  // SQL_DOUBLE and keeps the larger scale; for example, scales 2 and 4 give 4.
  if (!left_date && !right_date) {
    for (QueryValue* operand : {&e.left, &e.right}) {
      if (TakesPositionType(*operand)) SetValueType(*operand, SQL_DOUBLE, 0);
    }
    e.result.scale = std::max(e.left.scale, e.right.scale);
  } else {
    // Date arithmetic allows only + and -; for example, d * 2 fails with kErrSyntaxDate.
    if (e.op != OP_ADD && e.op != OP_SUB) return Fail(stmt, kErrSyntaxDate);
    // A parameter on the left of a minus is taken as a date.
    if (e.op == OP_SUB && right_date && e.left.kind == VAL_PARAM) {
      SetValueType(e.left, SQL_DATE, 0);
      result = SQL_SMALLINT;
    } else if (left_date && right_date) {
      if (e.op == OP_ADD) return Fail(stmt, kErrSyntaxDate);
      result = SQL_SMALLINT;  // days between the two dates
    } else if (e.op == OP_SUB && !left_date) {
      return Fail(stmt, kErrSyntaxDate);  // number - date
    } else {
      // Covers date + n, n + date and date - n: the result is a date.
      result = SQL_DATE;
    }
    // The untyped side of date arithmetic is a number of days, hence SQL_INTEGER.
    for (QueryValue* operand : {&e.left, &e.right}) {
      if (TakesPositionType(*operand) && operand->sql_type != SQL_DATE) {
        SetValueType(*operand, SQL_INTEGER, 0);
      }
    }
  }
  e.result.kind = VAL_EXPR;
  e.result.sql_type = result;
  return true;
}

// & | ^: the left operand's integer type is the result type.
bool TypeBits(CStatement& stmt, Expression& e) {
  // The left side must be a typed integer value. A lone constant or parameter on the left fails,
  // because it has no type to lend to the right side.
  if (TakesPositionType(e.left) || IsCondition(e.left) || !IsIntegerType(e.left.sql_type)) {
    return Fail(stmt, kErrSyntaxCondition);
  }
  // Example: flags & 4 with flags SMALLINT types 4 as SMALLINT. The result is SMALLINT even when a
  // typed right side is wider.
  if (TakesPositionType(e.right)) {
    SetValueType(e.right, e.left.sql_type, 0);
  } else if (IsCondition(e.right) || !IsIntegerType(e.right.sql_type)) {
    return Fail(stmt, kErrSyntaxCondition);
  }
  e.result.kind = VAL_EXPR;
  e.result.sql_type = e.left.sql_type;
  return true;
}

// AND and OR join two conditions (comparisons, IN tests or VAL_TRUE) into a condition stored as
// SQL_SMALLINT.
bool TypeLogic(CStatement& stmt, Expression& e) {
  if (!IsCondition(e.left) || !IsCondition(e.right)) return Fail(stmt, kErrSyntaxCondition);
  e.result.kind = VAL_COND;
  e.result.sql_type = SQL_SMALLINT;
  return true;
}

// Comparisons, LIKE, IS NULL, the outer-join operators and IN tests.
bool TypeComparison(CStatement& stmt, Expression& e) {
  QueryDescription& q = Query(stmt);
  const bool in_test = e.op == OP_IN || e.op == OP_NOT_IN;
  InClause* in = nullptr;
  // The IN list must already be stored in q.in_lists, which ParseInList does before calling
  // AddExpr, and it must hold at least one element.
  if (in_test) {
    if (e.right.kind != VAL_INLIST || e.right.index < 0 ||
        static_cast<size_t>(e.right.index) >= q.in_lists.size()) {
      return Fail(stmt, kErrSyntaxCondition);
    }
    in = &q.in_lists[static_cast<size_t>(e.right.index)];
    if (in->elements.empty()) return Fail(stmt, kErrSyntaxCondition);
  }

  // IS NULL and IS NOT NULL have no right side (VAL_NONE), so only the left operand is checked.
  // For IN, every list element is an operand; the pointers reach into in->elements, so the typing
  // below lands in the stored list.
  std::vector<QueryValue*> operands{&e.left};
  if (in != nullptr) {
    for (QueryValue& element : in->elements) operands.push_back(&element);
  } else if (e.right.kind != VAL_NONE) {
    operands.push_back(&e.right);
  }

  CompareType compare;
  int32_t text_length = 0;
  for (QueryValue* operand : operands) {
    if (IsCondition(*operand)) return Fail(stmt, kErrSyntaxCondition);
    // Plain constants and parameters do not vote on the type; they receive it below.
    if (TakesPositionType(*operand)) continue;
    if (!compare.Add(operand->sql_type)) return Fail(stmt, kErrSyntaxCondition);
    // The longest text among the typed operands, given later to any parameter compared with them.
    if (IsTextType(operand->sql_type)) text_length = std::max(text_length, operand->max_length);
  }
  // When every operand is a constant or parameter (e.g. ? = A), nothing was added. The type stays
  // SQL_VARCHAR, and the parameter gets kParameterTextLength.
  const int16_t type = compare.type();
  for (QueryValue* operand : operands) {
    // Every constant and parameter takes the final type, escape constants included: {d ...}
    // compared with a timestamp column becomes SQL_TIMESTAMP. By SetValueType's rules, text_length
    // only reaches parameters.
    if (operand->kind == VAL_FIXED || operand->kind == VAL_PARAM) {
      SetValueType(*operand, type, text_length > 0 ? text_length : kParameterTextLength);
    }
  }
  e.compare_type = type;
  e.result.kind = VAL_COND;
  e.result.sql_type = SQL_SMALLINT;

  // Prepares the IN test: a copy of the tested value and a scratch equality against the first
  // element with the same comparison type. result.index is q.expressions.size(), which is the
  // index AddExpr gives this very expression, since nothing is pushed in between.
  if (in != nullptr) {
    in->tested = e.left;
    in->op = e.op;
    in->scratch = Expression{};
    in->scratch.left = e.left;
    in->scratch.right = in->elements.front();
    in->scratch.op = OP_EQ;
    in->scratch.compare_type = type;
    in->scratch.result.kind = VAL_COND;
    in->scratch.result.sql_type = SQL_SMALLINT;
    in->scratch.result.length = in->scratch.result.max_length = TypeLength(SQL_SMALLINT);
    in->result = in->scratch.result;
    in->result.index = static_cast<int32_t>(q.expressions.size());
    e.right.sql_type = type;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Parsing helpers

// The operator at `cursor` with the NOT and IS prefixes combined: its code and the
// number of tokens it spans. False when the tokens are no operator.
bool ReadOperator(const QueryDescription& q, size_t cursor, int16_t& code, size_t& count) {
  // Quoted tokens are never operators, and the end token stops the read.
  const Token& token = q.TokenAt(cursor);
  if (token.quoted || token.IsEnd()) return false;
  code = OperatorCode(token.text);
  count = 1;
  // NOT is folded into the following operator, and both tokens are consumed. For example, NOT >=
  // becomes <, NOT IN becomes OP_NOT_IN, and NOT NULL becomes IS NOT NULL.
  if (code == OP_NOT) {
    const Token& next = q.TokenAt(cursor + 1);
    if (next.quoted) return false;
    count = 2;
    switch (OperatorCode(next.text)) {
      case OP_LIKE:
        code = OP_NOT_LIKE;
        return true;
      case OP_EQ:
        code = OP_NE;
        return true;
      case OP_GE:
        code = OP_LT;
        return true;
      case OP_LE:
        code = OP_GT;
        return true;
      case OP_GT:
        code = OP_LE;
        return true;
      case OP_LT:
        code = OP_GE;
        return true;
      case OP_IN:
        code = OP_NOT_IN;
        return true;
      case OP_BETWEEN:
        code = OP_NOT_BETWEEN;
        return true;
      case OP_IS_NULL:
        code = OP_IS_NOT_NULL;
        return true;
      // NOT <> is "=": keeping the operator would test the opposite of what was written.
      case OP_NE:
      case OP_NE2:
        code = OP_EQ;
        return true;
      default:
        return false;  // NOT before AND, OR, arithmetic...: no operator
    }
  }
  // IS must be followed by NULL or by NOT NULL; any other word after IS is no operator.
  if (code == OP_IS) {
    if (IsWord(q.TokenAt(cursor + 1), "NULL")) {
      code = OP_IS_NULL;
      count = 2;
      return true;
    }
    if (IsWord(q.TokenAt(cursor + 1), "NOT") && IsWord(q.TokenAt(cursor + 2), "NULL")) {
      code = OP_IS_NOT_NULL;
      count = 3;
      return true;
    }
    return false;
  }
  // A lone token found in kOperators is an operator, e.g. "AND" or ">=".
  return code != OP_NONE;
}

// WHERE (including ON, which TakeOuterJoinMarker treats as that context) and HAVING take every
// operator. Any other context takes only the arithmetic and bit operators, relying on
// OP_ADD..OP_BITXOR being one contiguous code range.
bool OperatorAllowed(int16_t context, int16_t op) {
  if (context == kContextWhere || context == kContextHaving) return true;
  return op >= OP_ADD && op <= OP_BITXOR;
}

// Binding strength: all arithmetic tighter than comparisons and logic; among the
// arithmetic ^ | & / * - + from tightest to loosest; among the others the higher code
// binds tighter (so OR binds tighter than AND, as the dialect has it). Operators of
// equal strength associate to the left.
int Precedence(int16_t op) {
  // The 100 offset lifts every arithmetic code above the plain codes of comparisons and logic.
  return IsArithmetic(op) ? 100 + op : op;
}

// A quoted token never ends an expression, so a quoted AS or ")" is read as a value.
bool ExpressionEnds(const QueryDescription& q, size_t cursor) {
  const Token& token = q.TokenAt(cursor);
  if (token.IsEnd()) return true;
  if (token.quoted) return false;
  if (token.text == ")" || token.text == "," || token.text == ";") return true;
  if (SameWord(token.text, "AS")) return true;
  if (q.parse_context == kContextOrder &&
      (SameWord(token.text, "ASC") || SameWord(token.text, "DESC"))) {
    return true;
  }
  // In WHERE, a join word (JOIN, INNER, OUTER, LEFT, RIGHT) ends the condition before it.
  return q.parse_context == kContextWhere && IsJoinWord(token);
}

// The outer-join marker "(" "+" ")" written after an operand (WHERE and ON only).
bool TakeOuterJoinMarker(const QueryDescription& q, size_t& cursor) {
  if (q.parse_context != kContextWhere) return false;
  if (!Is(q.TokenAt(cursor), "(") || !Is(q.TokenAt(cursor + 1), "+") ||
      !Is(q.TokenAt(cursor + 2), ")")) {
    return false;
  }
  cursor += 3;
  return true;
}

// In HAVING a column is read after grouping, so it is made a row value.
void HavingRowValue(CStatement& stmt, QueryValue& value) {
  // Outside HAVING, or for anything but a column, the value stays as parsed.
  if (Query(stmt).parse_context != kContextHaving || value.kind != VAL_FIELD) return;
  // The column becomes a row value (AddColAgg returns its index), and the operand becomes a
  // VAL_COLAGG reference to it.
  const int row = AddColAgg(stmt, value);
  value = RowValueRef(Query(stmt), row);
}

// ParseValue followed by the HAVING conversion; used for IN elements, BETWEEN bounds and plain
// operands.
bool ParsePlainValue(CStatement& stmt, QueryValue& out, size_t& cursor) {
  if (!ParseValue(stmt, out, cursor)) return false;
  HavingRowValue(stmt, out);
  return true;
}

// Swaps the parse context for the argument of an aggregate in HAVING: the argument is
// computed for each source row, so its columns stay columns.
class ContextScope {
 public:
  ContextScope(QueryDescription& q, int16_t context) : q_(q), saved_(q.parse_context) {
    q_.parse_context = context;
  }
  ~ContextScope() { q_.parse_context = saved_; }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  QueryDescription& q_;
  int16_t saved_;
};

// Adds one aggregate and returns its VAL_AGG accumulator in out. The accumulator's index is the
// slot the aggregate takes in q.aggregates at the push below.
bool AddAggregate(CStatement& stmt, int16_t kind, QueryValue argument, QueryValue& out) {
  QueryDescription& q = Query(stmt);
  Aggregate aggregate;
  aggregate.kind = kind;
  QueryValue& acc = aggregate.accumulator;
  acc.kind = VAL_AGG;
  acc.index = static_cast<int32_t>(q.aggregates.size());
  acc.aggregate = kind;

  // COUNT(*) has no argument and no input row value.
  if (kind == AGG_COUNT_ALL) {
    SetValueType(acc, SQL_INTEGER, 0);
  } else {
    // SUM(MAX(x)) and the like fail: an argument holding an aggregate cannot be computed per
    // source row.
    if (HoldsAggregate(argument)) return Fail(stmt, kErrSyntaxNestedAggregate);
    if (kind == AGG_SUM || kind == AGG_AVG) {
      // A parameter, or a text constant that looks numeric, is summed as a double. So a constant 3
      // is retyped, while a constant abc stays text and fails with kErrSumText.
      if (argument.kind == VAL_PARAM ||
          (argument.kind == VAL_FIXED && IsTextType(argument.sql_type) &&
           LooksNumeric(argument.text))) {
        SetValueType(argument, SQL_DOUBLE, 0);
      }
      if (IsTextType(argument.sql_type)) return Fail(stmt, kErrSumText);
      if (IsDateTimeType(argument.sql_type)) return Fail(stmt, kErrSumDateTime);
    }
    switch (kind) {
      case AGG_COUNT:
        SetValueType(acc, SQL_INTEGER, 0);
        break;
      case AGG_SUM:
        SetValueType(acc, SQL_DOUBLE, 0);
        acc.scale = argument.scale;
        break;
      case AGG_AVG:
        SetValueType(acc, SQL_DOUBLE, 0);
        acc.scale = 4;  // the connection's decimal places for averages
        break;
      default:  // MIN, MAX: the input's type
        acc.sql_type = argument.sql_type;
        acc.length = argument.length;
        acc.max_length = argument.max_length;
        acc.scale = argument.scale;
        break;
    }
    // The argument is stored as a row value computed for each source row, and the aggregate reads
    // it through a VAL_COLAGG reference.
    const int row = AddColAgg(stmt, argument);
    aggregate.input = RowValueRef(q, row);
  }
  acc.name = NextExpressionName(q);
  // out is copied from acc before the push, because acc refers into aggregate, which is then
  // moved.
  out = acc;
  q.aggregates.push_back(std::move(aggregate));
  // Any aggregate marks the statement grouped.
  q.grouped = true;
  return true;
}

// Parses the element list after IN or NOT IN, with cursor on the "(". Extra parentheses are
// flattened: IN ((1, 2), 3) yields the elements 1, 2 and 3. Elements are plain values, not
// expressions.
bool ParseInList(CStatement& stmt, size_t& cursor, QueryValue tested, int16_t op, QueryValue& out) {
  QueryDescription& q = Query(stmt);
  if (!Is(q.TokenAt(cursor), "(")) return false;
  ++cursor;
  int nesting = 1;
  InClause in;
  while (true) {
    while (Is(q.TokenAt(cursor), "(")) {
      // Each extra "(" counts against kMaxExpressionDepth.
      if (++nesting > kMaxExpressionDepth) return false;
      ++cursor;
    }
    QueryValue element;
    if (!ParsePlainValue(stmt, element, cursor)) return false;
    in.elements.push_back(std::move(element));
    while (nesting > 1 && Is(q.TokenAt(cursor), ")")) {
      --nesting;
      ++cursor;
    }
    if (Is(q.TokenAt(cursor), ",")) {
      ++cursor;
      continue;
    }
    if (Is(q.TokenAt(cursor), ")")) {
      ++cursor;
      break;
    }
    // Anything but "," or ")" after an element makes the parse return false; no error code is set
    // here.
    return false;
  }
  in.op = op;
  // The list is stored before AddExpr, so the VAL_INLIST index below is valid when TypeComparison
  // checks it.
  q.in_lists.push_back(std::move(in));
  Expression e;
  e.left = std::move(tested);
  e.op = op;
  e.right.kind = VAL_INLIST;
  e.right.index = static_cast<int32_t>(q.in_lists.size() - 1);
  return AddExpr(stmt, std::move(e), out);
}

// x BETWEEN a AND b is (x >= a) AND (x <= b); x NOT BETWEEN a AND b is (x < a) OR (x > b).
bool ParseBetween(CStatement& stmt, size_t& cursor, const QueryValue& tested, int16_t op,
                  QueryValue& out) {
  QueryDescription& q = Query(stmt);
  QueryValue low;
  QueryValue high;
  if (!ParsePlainValue(stmt, low, cursor)) return false;
  if (!IsWord(q.TokenAt(cursor), "AND")) return false;
  ++cursor;
  if (!ParsePlainValue(stmt, high, cursor)) return false;
  const bool negated = op == OP_NOT_BETWEEN;
  Expression lower;
  // tested is parsed once but copied into both halves.
  lower.left = tested;
  lower.op = negated ? OP_LT : OP_GE;
  lower.right = std::move(low);
  Expression upper;
  upper.left = tested;
  upper.op = negated ? OP_GT : OP_LE;
  upper.right = std::move(high);
  Expression both;
  if (!AddExpr(stmt, std::move(lower), both.left)) return false;
  if (!AddExpr(stmt, std::move(upper), both.right)) return false;
  both.op = negated ? OP_OR : OP_AND;
  return AddExpr(stmt, std::move(both), out);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

bool IsJoinWord(const Token& token) {
  // Quoted tokens are names, never join words.
  if (token.quoted) return false;
  for (std::string_view word : {"JOIN", "INNER", "OUTER", "LEFT", "RIGHT"}) {
    if (SameWord(token.text, word)) return true;
  }
  return false;
}

// IN lists and VAL_TRUE count as conditions. They can be joined by AND and OR, but comparisons and
// arithmetic reject them.
bool IsCondition(const QueryValue& value) {
  return value.kind == VAL_COND || value.kind == VAL_INLIST || value.kind == VAL_TRUE;
}

QueryValue RowValueRef(const QueryDescription& query, int32_t index) {
  // at() throws std::out_of_range for an index outside row_values.
  const QueryValue& row = query.row_values.at(static_cast<size_t>(index));
  // The reference copies the row value's type, lengths, scale, nullability, name and memo_file, so
  // it is typed like the row value wherever it is used.
  QueryValue ref;
  ref.kind = VAL_COLAGG;
  ref.index = index;
  ref.sql_type = row.sql_type;
  ref.length = row.length;
  ref.max_length = row.max_length;
  ref.scale = row.scale;
  ref.nullable = row.nullable;
  ref.name = row.name;
  ref.memo_file = row.memo_file;
  return ref;
}

int16_t OperatorCode(std::string_view token) {
  // Returns the first entry that matches by SameWord, or OP_NONE when none does; ReadOperator
  // reports OP_NONE as no operator.
  for (const OperatorName& entry : kOperators) {
    if (SameWord(token, entry.token)) return entry.code;
  }
  return OP_NONE;
}

// Trace text only: OP_NE and OP_NE2 print alike, and equality prints as " == ".
std::string_view OperatorTraceText(int16_t op) {
  switch (op) {
    case OP_ADD:
      return " + ";
    case OP_SUB:
      return " - ";
    case OP_MUL:
      return " * ";
    case OP_DIV:
      return " / ";
    case OP_BITAND:
      return " & ";
    case OP_BITOR:
      return " | ";
    case OP_BITXOR:
      return " ^ ";
    case OP_NOT:
      return " NOT ";
    case OP_AND:
      return " AND ";
    case OP_OR:
      return " OR ";
    case OP_LIKE:
      return " LIKE ";
    case OP_EQ:
      return " == ";
    case OP_NE:
    case OP_NE2:
      return " != ";
    case OP_GE:
      return " >= ";
    case OP_LE:
      return " <= ";
    case OP_GT:
      return " > ";
    case OP_LT:
      return " < ";
    case OP_LEFT_OUTER:
      return " *= ";
    case OP_RIGHT_OUTER:
      return " =* ";
    case OP_IN:
      return " IN ";
    case OP_BETWEEN:
      return " BETWEEN ";
    case OP_IS:
      return " IS ";
    case OP_IS_NULL:
      return " IS NULL ";
    case OP_NOT_LIKE:
      return " NOT LIKE ";
    case OP_NOT_IN:
      return " NOT IN ";
    case OP_NOT_BETWEEN:
      return " NOT BETWEEN ";
    case OP_IS_NOT_NULL:
      return " IS NOT NULL ";
    default:
      return " ? ";
  }
}

// ---------------------------------------------------------------------------
// AddExpr

bool AddExpr(CStatement& stmt, Expression expression, QueryValue& out) {
  QueryDescription& q = Query(stmt);
  Expression& e = expression;
  // The position this expression will take in q.expressions once pushed. It is also its result's
  // index and the hex number in the trace.
  const auto index = static_cast<int32_t>(q.expressions.size());
  // The header is traced under kField; the operands and the operator are traced only when kPrepare
  // is on as well.
  if (Trace().On(TraceFlag::kField)) {
    Trace().Format("\r\n{AddExpr %04x", static_cast<unsigned>(index));
    if (Trace().On(TraceFlag::kPrepare)) {
      TraceOperand(e.left);
      Trace().Text(OperatorTraceText(e.op));
      TraceOperand(e.right);
    }
    Trace().Text("}");
  }

  // The result is cleared first. Typing then fills its kind and type (plus the scale, for
  // arithmetic), and the lines after typing fill the rest.
  e.result = QueryValue{};
  bool typed = false;
  if (e.op >= OP_ADD && e.op <= OP_DIV) {
    typed = TypeArithmetic(stmt, e);
  } else if (e.op >= OP_BITAND && e.op <= OP_BITXOR) {
    typed = TypeBits(stmt, e);
  } else if (e.op == OP_AND || e.op == OP_OR) {
    typed = TypeLogic(stmt, e);
  } else if (IsComparison(e.op) && e.op != OP_BETWEEN && e.op != OP_NOT_BETWEEN && e.op != OP_IS) {
    typed = TypeComparison(stmt, e);
  } else {
    typed = Fail(stmt, kErrSyntaxExpression);
  }
  if (!typed) return false;

  // An operation on an aggregate, such as SUM(x) * 2, is marked AGG_ALREADY, both on the stored
  // expression and on its result value.
  const bool aggregated = HoldsAggregate(e.left) || HoldsAggregate(e.right);
  e.aggregate = aggregated ? AGG_ALREADY : AGG_NONE;
  e.result.index = index;
  // The length follows from the result type alone; for example, a condition gets
  // TypeLength(SQL_SMALLINT).
  e.result.length = e.result.max_length = TypeLength(e.result.sql_type);
  e.result.aggregate = e.aggregate;
  e.result.name = NextExpressionName(q);
  out = e.result;
  q.expressions.push_back(std::move(e));
  return true;
}

// ---------------------------------------------------------------------------
// Parsing

bool ParseValue(CStatement& stmt, QueryValue& out, size_t& cursor) {
  QueryDescription& q = Query(stmt);
  const Token& token = q.TokenAt(cursor);
  if (token.IsEnd()) return false;

  // An escape constant spans four tokens: "{", the kind word d, t or ts (matched exactly), the
  // text, and "}". It is consumed only when all four are present.
  if (Is(token, "{")) {
    const Token& kind = q.TokenAt(cursor + 1);
    int16_t type = 0;
    if (!kind.quoted && kind.text == "d")
      type = SQL_DATE;
    else if (!kind.quoted && kind.text == "t")
      type = SQL_TIME;
    else if (!kind.quoted && kind.text == "ts")
      type = SQL_TIMESTAMP;
    else
      return false;
    const Token& text = q.TokenAt(cursor + 2);
    if (text.IsEnd() || IsSymbolToken(text) || !Is(q.TokenAt(cursor + 3), "}")) return false;
    out = Constant(text.text, type);
    cursor += 4;
    return true;
  }
  // Punctuation and operator symbols are never values, so a stray ")" fails here.
  if (IsSymbolToken(token)) return false;
  // A marker gets the next parameter number, and its token position is recorded. It stays
  // SQL_VARCHAR of kParameterTextLength until its position retypes it; the UINT16_MAX check keeps
  // the counter from wrapping.
  if (Is(token, "?")) {
    if (q.parameter_count == UINT16_MAX) return false;
    out = QueryValue{};
    out.kind = VAL_PARAM;
    out.index = q.parameter_count++;
    q.parameter_tokens.push_back(cursor);
    SetValueType(out, SQL_VARCHAR, kParameterTextLength);
    ++cursor;
    return true;
  }

  // Saved so that a "Column not found" set by FindField, while trying the token as a name, can be
  // undone when the token becomes a constant.
  const uint16_t error_before = stmt.error;
  if (!token.text.empty()) {
    // FindField works on a copy of the cursor, which is taken over only when a column is found,
    // since a match may span several tokens.
    size_t at = cursor;
    const int field = FindField(stmt, at);
    if (field >= 0) {
      out = q.fields[static_cast<size_t>(field)].value;
      cursor = at;
      return true;
    }
    // An ambiguous name is an error in every context, never a constant.
    if (stmt.error == kErrColumnAmbiguous) return false;
    // A qualified name that names no column stays "Column not found" everywhere.
    if (Is(q.TokenAt(cursor + 1), ".")) return false;
    // In GROUP BY a name must be a column.
    if (q.parse_context == kContextGroup && !token.quoted && !LooksNumeric(token.text)) {
      return false;
    }
  } else if (q.parse_context == kContextSelect) {
    return Fail(stmt, kErrColumnNotFound);
  }

  // Example: SELECT 5 gives a SQL_DOUBLE constant, and SELECT abc fails with kErrColumnNotFound.
  // In WHERE, abc would become a SQL_VARCHAR constant.
  if (q.parse_context == kContextSelect) {
    // In the select list only numbers and the marker "#S_C_H#" are constants.
    if (LooksNumeric(token.text)) {
      out = Constant(token.text, SQL_DOUBLE);
    } else if (token.text == "#S_C_H#") {
      out = Constant(token.text, SQL_VARCHAR);
      out.name = token.text;
    } else {
      return Fail(stmt, kErrColumnNotFound);
    }
  } else {
    // Elsewhere, any token that names no column, quoted or not, becomes a text constant that its
    // position types later.
    out = Constant(token.text, SQL_VARCHAR);
  }
  // The column lookup's "Column not found" does not stand for a constant.
  stmt.error = error_before;
  if (error_before == kErrNone) stmt.ClearError();
  ++cursor;
  return true;
}

bool ParseOperand(CStatement& stmt, size_t& cursor, QueryValue& out, int depth) {
  QueryDescription& q = Query(stmt);
  // Depth grows with parentheses and aggregate arguments; past kMaxExpressionDepth the parse
  // fails.
  if (depth > kMaxExpressionDepth) return false;
  const Token& token = q.TokenAt(cursor);

  if (!token.quoted) {
    for (size_t i = 0; i < kAggregateNames.size(); ++i) {
      // An aggregate's name must be followed by "(", so an unquoted column spelled like one cannot
      // be read here.
      if (!SameWord(token.text, kAggregateNames[i])) continue;
      if (!Is(q.TokenAt(cursor + 1), "(")) return false;
      cursor += 2;
      // A (*) argument adds AGG_COUNT_ALL with no argument value.
      if (Is(q.TokenAt(cursor), "*") && Is(q.TokenAt(cursor + 1), ")")) {
        cursor += 2;
        return AddAggregate(stmt, AGG_COUNT_ALL, QueryValue{}, out);
      }
      QueryValue argument;
      {
        // In HAVING the argument is parsed as in WHERE, so its columns stay columns and
        // comparisons are allowed; other contexts keep their own. The scope ends before the
        // closing ")" is checked.
        const int16_t context = q.parse_context == kContextHaving
                                    ? static_cast<int16_t>(kContextWhere)
                                    : q.parse_context;
        ContextScope scope(q, context);
        if (!ParseExpression(stmt, cursor, argument, depth + 1)) return false;
      }
      if (!Is(q.TokenAt(cursor), ")")) return false;
      ++cursor;
      return AddAggregate(stmt, kAggregateKinds[i], std::move(argument), out);
    }
  }

  // A parenthesised sub-expression is parsed whole, one level deeper, and stands as a single
  // operand.
  if (Is(token, "(")) {
    ++cursor;
    if (!ParseExpression(stmt, cursor, out, depth + 1)) return false;
    if (!Is(q.TokenAt(cursor), ")")) return false;
    ++cursor;
    return true;
  }
  return ParsePlainValue(stmt, out, cursor);
}

// Operator precedence by two stacks: operands and pending operators. An operator first
// adds every pending one that binds at least as tightly, so operations are created
// bottom-up (operands before the operations using them) and equal strengths associate
// to the left. IS NULL, IN and BETWEEN take their right side at once.
bool ParseExpression(CStatement& stmt, size_t& cursor, QueryValue& out, int depth) {
  QueryDescription& q = Query(stmt);
  if (depth > kMaxExpressionDepth) return false;

  // Pairs a value with its marker flag. A reduced result is always unmarked, so only a bare
  // operand can carry a marker.
  struct Operand {
    QueryValue value;
    bool marked = false;  // an outer-join marker follows it
  };
  std::vector<Operand> operands;
  std::vector<int16_t> pending;

  // The outer-join marker is looked for right after every operand.
  const auto parse_operand = [&]() {
    Operand operand;
    if (!ParseOperand(stmt, cursor, operand.value, depth)) return false;
    operand.marked = TakeOuterJoinMarker(q, cursor);
    operands.push_back(std::move(operand));
    return true;
  };
  const auto reduce = [&]() {
    int16_t op = pending.back();
    pending.pop_back();
    Operand right = std::move(operands.back());
    operands.pop_back();
    Operand left = std::move(operands.back());
    operands.pop_back();
    // Example: a.x = b.y(+) gives OP_LEFT_OUTER, and a.x(+) = b.y gives OP_RIGHT_OUTER. Both sides
    // marked, or any operator other than =, fails.
    if (left.marked || right.marked) {
      if (left.marked && right.marked) return Fail(stmt, kErrOuterJoinLeftOrRight);
      if (op != OP_EQ) return Fail(stmt, kErrOuterJoinEquals);
      op = right.marked ? OP_LEFT_OUTER : OP_RIGHT_OUTER;
    }
    Expression e;
    e.left = std::move(left.value);
    e.right = std::move(right.value);
    e.op = op;
    Operand result;
    if (!AddExpr(stmt, std::move(e), result.value)) return false;
    operands.push_back(std::move(result));
    return true;
  };

  if (!parse_operand()) return false;
  // Example: in a + b IN (1, 2), IN binds more loosely than +, so a + b is reduced first and IN
  // tests the sum.
  while (!ExpressionEnds(q, cursor)) {
    int16_t op = OP_NONE;
    size_t count = 0;
    // An unknown operator, or one this context does not allow (such as a comparison in the select
    // list), makes the parse return false.
    if (!ReadOperator(q, cursor, op, count) || !OperatorAllowed(q.parse_context, op)) {
      return false;
    }
    cursor += count;
    const int strength = Precedence(op);
    // Equal strength also reduces, which gives left association: a - b - c becomes (a - b) - c.
    while (!pending.empty() && Precedence(pending.back()) >= strength) {
      if (!reduce()) return false;
    }
    switch (op) {
      case OP_IS_NULL:
      case OP_IS_NOT_NULL:
      case OP_IN:
      case OP_NOT_IN:
      case OP_BETWEEN:
      case OP_NOT_BETWEEN: {
        // IS NULL, IN and BETWEEN apply to the top operand after the reductions above and push
        // their result as a finished operand; nothing goes onto pending.
        Operand tested = std::move(operands.back());
        operands.pop_back();
        // A marked operand may only stand in an equality.
        if (tested.marked) return Fail(stmt, kErrOuterJoinEquals);
        Operand result;
        bool ok = false;
        if (op == OP_IN || op == OP_NOT_IN) {
          ok = ParseInList(stmt, cursor, std::move(tested.value), op, result.value);
        } else if (op == OP_BETWEEN || op == OP_NOT_BETWEEN) {
          ok = ParseBetween(stmt, cursor, tested.value, op, result.value);
        } else {
          Expression e;
          e.left = std::move(tested.value);
          e.op = op;
          ok = AddExpr(stmt, std::move(e), result.value);
        }
        if (!ok) return false;
        operands.push_back(std::move(result));
        break;
      }
      default:
        pending.push_back(op);
        if (!parse_operand()) return false;
        break;
    }
  }
  // The remaining operators are reduced from the top, tightest first.
  while (!pending.empty()) {
    if (!reduce()) return false;
  }
  // A marker with no operation to mark.
  if (operands.back().marked) return false;
  // Exactly one operand remains: each reduce turns two operands into one, and each IS, IN or
  // BETWEEN test keeps the count.
  out = std::move(operands.back().value);
  return true;
}

}  // namespace vl40::odbc
