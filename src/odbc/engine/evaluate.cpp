// Evaluation of expression records at execution (see evaluate.h). Each operand is
// resolved to the record that holds its bytes, read in the type the operation needs
// (NULL and unreadable operands reported separately), and the result is written into
// the expression's own store: doubles for arithmetic, 16-bit numbers for date and
// small-integer arithmetic, the result type's width for bit operators, 16-bit 0/1
// for conditions.
//
// Operands are never read past their bytes: a field is bounded by its table's current
// record, a value that owns its bytes by its store, anything else by its stored size.
#include "odbc/engine/evaluate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "develop/bytes.h"
#include "odbc/engine/stored_value.h"

namespace vl40::odbc {

namespace {

// Magnitudes below this count as 0, and differences below it as equality.
constexpr double kZeroBand = 5e-9;

// Outcomes of a comparison, tested against the operator's mask.
constexpr int kLess = 1;
constexpr int kEqual = 2;
constexpr int kGreater = 4;

enum class Read { kValue, kNull, kError };

// The bytes of a value as they can be read now.
struct View {
  const uint8_t* data = nullptr;
  size_t size = 0;
  const int32_t* indicator = nullptr;
};

bool IsLiteralKind(int16_t kind) {
  return kind == VAL_FIXED || kind == VAL_PARAM;
}
bool IsColumnKind(int16_t kind) {
  return kind == VAL_FIELD || kind == VAL_COLAGG;
}

// Bytes from `p` to the end of `bytes` when `p` lies inside them.
bool InsideOf(const uint8_t* p, const std::vector<uint8_t>& bytes, size_t& available) {
  if (p == nullptr || bytes.empty()) return false;
  const auto begin = reinterpret_cast<uintptr_t>(bytes.data());
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (at < begin || at >= begin + bytes.size()) return false;
  available = begin + bytes.size() - at;
  return true;
}

// A value that owns its bytes: its store, whatever its pointers say (a copy made after
// the stores were bound would otherwise point at another record's bytes).
View OwnedView(const QueryValue& value) {
  if (!value.store.empty()) return {value.store.data(), value.store.size(), &value.store_indicator};
  return {value.data, value.data != nullptr ? StoredValueSize(value) : 0, value.indicator};
}

View ViewOf(const CStatement& stmt, const QueryValue& operand) {
  const QueryDescription& q = stmt.query;
  switch (operand.kind) {
    case VAL_FIXED:
    case VAL_PARAM:
      return OwnedView(operand);
    case VAL_EXPR:
    case VAL_COND:
    case VAL_INLIST:
      return OwnedView(CanonicalValue(stmt, operand));
    default:
      break;
  }
  const QueryValue& value = CanonicalValue(stmt, operand);
  if (value.data == nullptr) return {nullptr, 0, value.indicator};
  size_t available = 0;
  // Never more than the value's stored size, and never past the record or store the
  // bytes lie in.
  const size_t size = StoredValueSize(value);
  if (InsideOf(value.data, value.store, available)) {
    return {value.data, std::min(size, available), value.indicator};
  }
  if (operand.kind == VAL_FIELD && operand.index >= 0 &&
      static_cast<size_t>(operand.index) < q.fields.size()) {
    const int16_t table = q.fields[static_cast<size_t>(operand.index)].table;
    if (table >= 0 && static_cast<size_t>(table) < q.tables.size() &&
        InsideOf(value.data, q.tables[static_cast<size_t>(table)].record, available)) {
      return {value.data, std::min(size, available), value.indicator};
    }
  }
  return {value.data, size, value.indicator};
}

// Gives a result value its own store of at least `size` bytes when it has none.
QueryValue& EnsureStore(QueryValue& value, size_t size) {
  if (value.store.size() < size) value.store.resize(size, 0);
  value.data = value.store.data();
  value.indicator = &value.store_indicator;
  return value;
}

size_t ResultSize(const QueryValue& value) {
  return std::max<size_t>(StoredValueSize(value), 2);
}

void WriteNull(QueryValue& result) {
  EnsureStore(result, ResultSize(result)).store_indicator = -1;
}

void WriteCondition(QueryValue& result, bool outcome) {
  EnsureStore(result, ResultSize(result));
  develop::EncodeU16(result.store.data(), outcome ? 1 : 0);
  result.store_indicator = 2;
}

bool WriteWhole(QueryValue& result, int64_t value) {
  EnsureStore(result, ResultSize(result));
  if (!EncodeStoredInteger(result.sql_type, value, result.store)) return false;
  result.store_indicator = static_cast<int32_t>(FixedStoredSize(result.sql_type));
  return true;
}

bool WriteNumber(QueryValue& result, double value) {
  EnsureStore(result, ResultSize(result));
  if (!EncodeStoredNumber(result.sql_type, value, result.store)) return false;
  result.store_indicator = static_cast<int32_t>(FixedStoredSize(result.sql_type));
  return true;
}

bool Fail(CStatement& stmt) {
  stmt.SetError(kErrSyntaxExpression);
  return false;
}

// ---------------------------------------------------------------------------
// Reading operands

// Text up to its terminator (or the end of its bytes), without trailing blanks.
std::string_view TextOf(const View& view) {
  const size_t limit = view.size;
  const auto* chars = reinterpret_cast<const char*>(view.data);
  const void* nul = std::memchr(chars, 0, limit);
  size_t length =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - chars) : limit;
  while (length > 0 && chars[length - 1] == ' ') --length;
  return {chars, length};
}

Read ReadText(const CStatement& stmt, const QueryValue& operand, std::string_view& out) {
  if (IsNullValue(stmt, operand)) return Read::kNull;
  const QueryValue& canonical = CanonicalValue(stmt, operand);
  if (!IsTextType(canonical.sql_type)) return Read::kError;
  out = TextOf(ViewOf(stmt, operand));
  return Read::kValue;
}

// A number in double form. Text is read the way atof reads it when `text_allowed`.
Read ReadNumber(const CStatement& stmt, const QueryValue& operand, double& out, bool text_allowed) {
  if (IsNullValue(stmt, operand)) return Read::kNull;
  const QueryValue& canonical = CanonicalValue(stmt, operand);
  const View view = ViewOf(stmt, operand);
  if (IsTextType(canonical.sql_type)) {
    if (!text_allowed) return Read::kError;
    out = ParseLeadingNumber(TextOf(view));
    return Read::kValue;
  }
  return DecodeStoredNumber(canonical.sql_type, {view.data, view.size}, out) ? Read::kValue
                                                                             : Read::kError;
}

// A whole number. Text counts only when it is digits alone; any other text is NULL.
Read ReadWhole(const CStatement& stmt, const QueryValue& operand, int64_t& out, bool text_allowed) {
  if (IsNullValue(stmt, operand)) return Read::kNull;
  const QueryValue& canonical = CanonicalValue(stmt, operand);
  const View view = ViewOf(stmt, operand);
  if (IsTextType(canonical.sql_type)) {
    if (!text_allowed) return Read::kError;
    return ParseDigitText(TextOf(view), out) ? Read::kValue : Read::kNull;
  }
  return DecodeStoredInteger(canonical.sql_type, {view.data, view.size}, out) ? Read::kValue
                                                                              : Read::kError;
}

// A date as its day number (not limited to 16 bits: a timestamp may lie beyond them).
Read ReadDay(const CStatement& stmt, const QueryValue& operand, int64_t& out) {
  if (IsNullValue(stmt, operand)) return Read::kNull;
  const QueryValue& canonical = CanonicalValue(stmt, operand);
  const View view = ViewOf(stmt, operand);
  if (IsTextType(canonical.sql_type)) {
    DateParts date;
    std::string_view rest;
    if (!ParseDateText(SkipEscapePrefix(TextOf(view)), date, rest)) return Read::kNull;
    out = date.year < 1970 ? 1 : UnwrappedDayNumber(date);
    return Read::kValue;
  }
  if (canonical.sql_type == SQL_TIMESTAMP) {
    double days = 0;
    if (!DecodeStoredNumber(SQL_TIMESTAMP, {view.data, view.size}, days)) return Read::kError;
    out = TimestampToDayNumber(days);
    return Read::kValue;
  }
  if (canonical.sql_type == SQL_TIME) return Read::kError;
  return DecodeStoredInteger(canonical.sql_type, {view.data, view.size}, out) ? Read::kValue
                                                                              : Read::kError;
}

// A timestamp as days since 1899-12-30.
Read ReadTimestamp(const CStatement& stmt, const QueryValue& operand, double& out) {
  if (IsNullValue(stmt, operand)) return Read::kNull;
  const QueryValue& canonical = CanonicalValue(stmt, operand);
  const View view = ViewOf(stmt, operand);
  if (IsTextType(canonical.sql_type)) {
    DateParts date;
    TimeParts time;
    std::string_view rest;
    if (!ParseDateText(SkipEscapePrefix(TextOf(view)), date, rest)) return Read::kNull;
    double days = static_cast<double>(TimestampDayCount(date));
    if (!rest.empty() && rest[0] == ' ' && ParseTimeText(rest.substr(1), time, rest)) {
      days +=
          (time.hours * 3600 + time.minutes * 60 + time.seconds + time.fraction) / kSecondsPerDay;
    }
    out = days;
    return Read::kValue;
  }
  if (canonical.sql_type == SQL_DATE) {
    int64_t day = 0;
    if (!DecodeStoredInteger(SQL_DATE, {view.data, view.size}, day)) return Read::kError;
    out = DayNumberToTimestamp(day);
    return Read::kValue;
  }
  if (canonical.sql_type != SQL_TIMESTAMP) return Read::kError;
  return DecodeStoredNumber(SQL_TIMESTAMP, {view.data, view.size}, out) ? Read::kValue
                                                                        : Read::kError;
}

// A time as seconds since midnight.
Read ReadSeconds(const CStatement& stmt, const QueryValue& operand, int64_t& out) {
  if (IsNullValue(stmt, operand)) return Read::kNull;
  const QueryValue& canonical = CanonicalValue(stmt, operand);
  const View view = ViewOf(stmt, operand);
  if (IsTextType(canonical.sql_type)) {
    TimeParts time;
    std::string_view rest;
    if (!ParseTimeText(SkipEscapePrefix(TextOf(view)), time, rest)) return Read::kNull;
    out = time.hours * 3600 + time.minutes * 60 + time.seconds;
    return Read::kValue;
  }
  if (canonical.sql_type == SQL_TIMESTAMP) {
    double days = 0;
    if (!DecodeStoredNumber(SQL_TIMESTAMP, {view.data, view.size}, days)) return Read::kError;
    out = TruncateToInt64((days - std::floor(days)) * kSecondsPerDay + 0.5) % 86400;
    return Read::kValue;
  }
  if (canonical.sql_type != SQL_TIME) return Read::kError;
  return DecodeStoredInteger(SQL_TIME, {view.data, view.size}, out) ? Read::kValue : Read::kError;
}

// ---------------------------------------------------------------------------
// Comparison

// The outcome mask of a comparison operator; 0 for an operator that is no comparison.
int OutcomeMask(int16_t op) {
  switch (op) {
    case OP_LT:
      return kLess;
    case OP_EQ:
    case OP_LIKE:
    case OP_LEFT_OUTER:
    case OP_RIGHT_OUTER:
      return kEqual;
    case OP_LE:
      return kLess | kEqual;
    case OP_GT:
      return kGreater;
    case OP_NE:
    case OP_NE2:
    case OP_NOT_LIKE:
      return kLess | kGreater;
    case OP_GE:
      return kGreater | kEqual;
    default:
      return 0;
  }
}

int OutcomeOf(double difference) {
  if (std::fabs(difference) < kZeroBand) return kEqual;
  return difference < 0 ? kLess : kGreater;
}

int OutcomeOf(int64_t left, int64_t right) {
  return left < right ? kLess : (left == right ? kEqual : kGreater);
}

Read Combine(Read a, Read b) {
  if (a == Read::kError || b == Read::kError) return Read::kError;
  if (a == Read::kNull || b == Read::kNull) return Read::kNull;
  return Read::kValue;
}

// Compares the two operands in `compare_type`. Sets `left_null`/`right_null` for the
// NULL rules; `outcome` is meaningful only when neither is NULL.
bool CompareOperands(const CStatement& stmt, const QueryValue& left, const QueryValue& right,
                     int16_t op, int16_t compare_type, bool& left_null, bool& right_null,
                     int& outcome) {
  Read l = Read::kError;
  Read r = Read::kError;
  if (IsTextType(compare_type)) {
    std::string_view a;
    std::string_view b;
    l = ReadText(stmt, left, a);
    r = ReadText(stmt, right, b);
    if (Combine(l, r) == Read::kValue) {
      if (op == OP_LIKE || op == OP_NOT_LIKE) {
        // The pattern is the constant or marker beside a column; otherwise the first
        // side that holds a wildcard, else the right side.
        bool pattern_left = false;
        if (IsColumnKind(left.kind) && IsLiteralKind(right.kind)) {
          pattern_left = false;
        } else if (IsColumnKind(right.kind) && IsLiteralKind(left.kind)) {
          pattern_left = true;
        } else {
          pattern_left = a.find_first_of("%_") != std::string_view::npos;
        }
        outcome = (pattern_left ? LikeMatch(b, a) : LikeMatch(a, b)) ? kEqual : kGreater;
      } else {
        const int c = CompareTextNoCase(a, b);
        outcome = c < 0 ? kLess : (c == 0 ? kEqual : kGreater);
      }
    }
  } else if (IsIntegerType(compare_type) || compare_type == SQL_BIGINT) {
    int64_t a = 0;
    int64_t b = 0;
    l = ReadWhole(stmt, left, a, true);
    r = ReadWhole(stmt, right, b, true);
    if (Combine(l, r) == Read::kValue) outcome = OutcomeOf(a, b);
  } else if (compare_type == SQL_DATE) {
    int64_t a = 0;
    int64_t b = 0;
    l = ReadDay(stmt, left, a);
    r = ReadDay(stmt, right, b);
    if (Combine(l, r) == Read::kValue) outcome = OutcomeOf(a, b);
  } else if (compare_type == SQL_TIME) {
    int64_t a = 0;
    int64_t b = 0;
    l = ReadSeconds(stmt, left, a);
    r = ReadSeconds(stmt, right, b);
    if (Combine(l, r) == Read::kValue) outcome = OutcomeOf(a, b);
  } else if (compare_type == SQL_TIMESTAMP) {
    double a = 0;
    double b = 0;
    l = ReadTimestamp(stmt, left, a);
    r = ReadTimestamp(stmt, right, b);
    if (Combine(l, r) == Read::kValue) outcome = OutcomeOf(a - b);
  } else if (IsFloatingType(compare_type)) {
    double a = 0;
    double b = 0;
    l = ReadNumber(stmt, left, a, true);
    r = ReadNumber(stmt, right, b, true);
    if (Combine(l, r) == Read::kValue) outcome = OutcomeOf(a - b);
  }
  if (l == Read::kError || r == Read::kError) return false;
  left_null = l == Read::kNull;
  right_null = r == Read::kNull;
  return true;
}

// The 0/1 outcome of one comparison with the NULL rules: both NULL is true only for
// "=" and LIKE, one NULL only for "<>", "!=" and NOT LIKE.
bool Compare(CStatement& stmt, const QueryValue& left, const QueryValue& right, int16_t op,
             int16_t compare_type, bool& outcome) {
  const int mask = OutcomeMask(op);
  if (mask == 0) return Fail(stmt);
  bool left_null = false;
  bool right_null = false;
  int result = 0;
  if (!CompareOperands(stmt, left, right, op, compare_type, left_null, right_null, result)) {
    return Fail(stmt);
  }
  if (left_null && right_null) {
    outcome = mask == kEqual;
  } else if (left_null || right_null) {
    outcome = mask == (kLess | kGreater);
  } else {
    outcome = (mask & result) != 0;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Operations

bool EvaluateArithmetic(CStatement& stmt, Expression& expr) {
  QueryValue& result = expr.result;
  if (IsFloatingType(result.sql_type)) {
    // A NULL operand counts as 0, and so does anything within the zero band.
    double a = 0;
    double b = 0;
    const Read l = ReadNumber(stmt, expr.left, a, false);
    const Read r = ReadNumber(stmt, expr.right, b, false);
    if (l == Read::kError || r == Read::kError) return Fail(stmt);
    if (l == Read::kNull || std::fabs(a) < kZeroBand) a = 0;
    if (r == Read::kNull || std::fabs(b) < kZeroBand) b = 0;
    double value = 0;
    switch (expr.op) {
      case OP_ADD:
        value = a + b;
        break;
      case OP_SUB:
        value = a - b;
        break;
      case OP_MUL:
        value = a * b;
        break;
      default:
        value = b == 0 ? 0 : a / b;
        break;
    }
    return WriteNumber(result, value) || Fail(stmt);
  }
  if (!IsIntegerType(result.sql_type) && result.sql_type != SQL_DATE) return Fail(stmt);
  // Dates and small integers: 16-bit arithmetic with unsigned division; a NULL operand
  // or a division by 0 gives NULL. Wider integer results keep their own width.
  int64_t a = 0;
  int64_t b = 0;
  const Read l = ReadWhole(stmt, expr.left, a, false);
  const Read r = ReadWhole(stmt, expr.right, b, false);
  if (l == Read::kError || r == Read::kError) return Fail(stmt);
  if (l == Read::kNull || r == Read::kNull) {
    WriteNull(result);
    return true;
  }
  const bool narrow = result.sql_type == SQL_SMALLINT || result.sql_type == SQL_DATE;
  if (narrow) {
    a = static_cast<uint16_t>(a);
    b = static_cast<uint16_t>(b);
  }
  // Unsigned 64-bit arithmetic wraps instead of overflowing; only the low 16 or 32
  // bits are kept when the result is stored.
  const auto x = static_cast<uint64_t>(a);
  const auto y = static_cast<uint64_t>(b);
  uint64_t value = 0;
  switch (expr.op) {
    case OP_ADD:
      value = x + y;
      break;
    case OP_SUB:
      value = x - y;
      break;
    case OP_MUL:
      value = x * y;
      break;
    default:
      if (b == 0) {
        WriteNull(result);
        return true;
      }
      value = b == -1 ? 0 - x : static_cast<uint64_t>(a / b);
      break;
  }
  return WriteWhole(result, static_cast<int64_t>(value)) || Fail(stmt);
}

bool EvaluateBits(CStatement& stmt, Expression& expr) {
  int64_t a = 0;
  int64_t b = 0;
  const Read l = ReadWhole(stmt, expr.left, a, false);
  const Read r = ReadWhole(stmt, expr.right, b, false);
  if (l == Read::kError || r == Read::kError) return Fail(stmt);
  if (l == Read::kNull || r == Read::kNull) {
    WriteNull(expr.result);
    return true;
  }
  const auto x = static_cast<uint32_t>(a);
  const auto y = static_cast<uint32_t>(b);
  uint32_t bits = 0;
  if (expr.op == OP_BITAND) {
    bits = x & y;
  } else if (expr.op == OP_BITOR) {
    bits = x | y;
  } else {
    bits = x ^ y;
  }
  // Stored in the result type's width (signed, as the integer types are).
  return WriteWhole(expr.result, static_cast<int32_t>(bits)) || Fail(stmt);
}

bool EvaluateIn(CStatement& stmt, Expression& expr) {
  QueryDescription& q = stmt.query;
  if (expr.right.kind != VAL_INLIST || expr.right.index < 0 ||
      static_cast<size_t>(expr.right.index) >= q.in_lists.size()) {
    return Fail(stmt);
  }
  InClause& in = q.in_lists[static_cast<size_t>(expr.right.index)];
  const QueryValue& tested = in.tested.kind != VAL_NONE ? in.tested : expr.left;
  const int16_t type = in.scratch.compare_type != 0 ? in.scratch.compare_type : expr.compare_type;
  bool found = false;
  for (const QueryValue& element : in.elements) {
    if (!Compare(stmt, tested, element, OP_EQ, type, found)) return false;
    if (found) break;
  }
  const bool outcome = expr.op == OP_NOT_IN ? !found : found;
  WriteCondition(in.scratch.result, found);
  WriteCondition(in.result, outcome);
  WriteCondition(expr.result, outcome);
  return true;
}

}  // namespace

size_t StoredValueSize(const QueryValue& value) {
  const auto length = static_cast<size_t>(std::max(std::max(value.length, value.max_length), 0));
  if (IsTextType(value.sql_type)) return length + 1;
  const size_t fixed = FixedStoredSize(value.sql_type);
  if (fixed != 0) return fixed;
  return std::max<size_t>(length, 8);
}

void BindValueStores(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  const auto bind = [](QueryValue& value, size_t size) {
    value.store.assign(size, 0);
    value.data = value.store.data();
    value.indicator = &value.store_indicator;
    value.store_indicator = -1;
  };
  const auto bind_literal = [&bind](QueryValue& value) {
    if (!IsLiteralKind(value.kind)) return;
    size_t size = StoredValueSize(value);
    // Constants and markers hold text of up to 255 characters whatever their length says.
    if (IsTextType(value.sql_type)) size = std::max(size, kTextValueStore);
    bind(value, size);
  };
  for (Expression& expr : q.expressions) {
    bind_literal(expr.left);
    bind_literal(expr.right);
    bind(expr.result, ResultSize(expr.result));
  }
  for (InClause& in : q.in_lists) {
    bind_literal(in.tested);
    for (QueryValue& element : in.elements) bind_literal(element);
    bind_literal(in.scratch.left);
    bind_literal(in.scratch.right);
    bind(in.scratch.result, ResultSize(in.scratch.result));
    bind(in.result, ResultSize(in.result));
  }
  // WHERE and HAVING refer to a condition; they read its bytes.
  for (QueryValue* reference : {&q.where, &q.having}) {
    if (IsLiteralKind(reference->kind)) {
      bind_literal(*reference);
    } else if (reference->kind == VAL_EXPR || reference->kind == VAL_COND ||
               reference->kind == VAL_INLIST) {
      const QueryValue& canonical = CanonicalValue(stmt, *reference);
      if (&canonical != reference) {
        reference->data = canonical.data;
        reference->indicator = canonical.indicator;
      }
    }
  }
}

const QueryValue& CanonicalValue(const CStatement& stmt, const QueryValue& operand) {
  const QueryDescription& q = stmt.query;
  if (operand.index < 0) return operand;
  const auto i = static_cast<size_t>(operand.index);
  switch (operand.kind) {
    case VAL_FIELD:
      return i < q.fields.size() ? q.fields[i].value : operand;
    case VAL_EXPR:
    case VAL_COND:
      return i < q.expressions.size() ? q.expressions[i].result : operand;
    case VAL_COLAGG:
      return i < q.row_values.size() ? q.row_values[i] : operand;
    case VAL_AGG:
      return i < q.aggregates.size() ? q.aggregates[i].accumulator : operand;
    case VAL_INLIST:
      return i < q.in_lists.size() ? q.in_lists[i].result : operand;
    default:
      return operand;
  }
}

// ---------------------------------------------------------------------------
// Comparisons of a field's bytes with a fixed value

namespace {

enum class FieldRead { kNumber, kWhole, kDay, kText };

// How a comparison in `compare_type` reads a field of `field_type`; false for a pair this
// test leaves to the general evaluation.
bool FieldReadOf(int16_t compare_type, int16_t field_type, FieldRead& read) {
  if (IsTextType(compare_type)) {
    read = FieldRead::kText;
    return IsTextType(field_type) && field_type != SQL_LONGVARCHAR;
  }
  if (IsIntegerType(compare_type) || compare_type == SQL_BIGINT) {
    read = FieldRead::kWhole;
    return IsIntegerType(field_type);
  }
  if (compare_type == SQL_DATE) {
    read = FieldRead::kDay;
    return field_type == SQL_DATE;
  }
  if (IsFloatingType(compare_type)) {
    read = FieldRead::kNumber;
    return IsIntegerType(field_type) || IsFloatingType(field_type);
  }
  return false;
}

bool FieldIsNull(const FieldBytes& f) {
  switch (f.null_rule) {
    case FieldBytes::kDateZero:
      return f.width >= 2 && f.bytes[0] == 0 && f.bytes[1] == 0;
    case FieldBytes::kAllFF:
      for (uint16_t i = 0; i < f.width; ++i) {
        if (f.bytes[i] != 0xFF) return false;
      }
      return true;
    default:
      return false;
  }
}

int64_t WidenedOf(const FieldBytes& f) {
  uint64_t number = 0;
  for (uint16_t i = 0; i < f.width && i < 8; ++i) number |= uint64_t{f.bytes[i]} << (8 * i);
  return static_cast<int64_t>(number);
}

}  // namespace

bool CompileFieldComparison(const CStatement& stmt, const Expression& expr, bool field_on_left,
                            const FieldBytes& field, FieldComparison& out) {
  const int mask = OutcomeMask(expr.op);
  if (mask == 0 || expr.op == OP_LEFT_OUTER || expr.op == OP_RIGHT_OUTER) return false;
  const QueryValue& constant = field_on_left ? expr.right : expr.left;
  if (!IsLiteralKind(constant.kind) || field.bytes == nullptr) return false;
  FieldRead read = FieldRead::kNumber;
  if (!FieldReadOf(expr.compare_type, field.sql_type, read)) return false;
  const bool like = expr.op == OP_LIKE || expr.op == OP_NOT_LIKE;
  if (like && read != FieldRead::kText) return false;
  out = FieldComparison{};
  out.field = field;
  out.compare_type = expr.compare_type;
  out.op = expr.op;
  out.mask = mask;
  out.field_on_left = field_on_left;
  Read r = Read::kError;
  switch (read) {
    case FieldRead::kText: {
      std::string_view text;
      r = ReadText(stmt, constant, text);
      out.text.assign(text);
      break;
    }
    case FieldRead::kWhole:
      r = ReadWhole(stmt, constant, out.whole, true);
      break;
    case FieldRead::kDay:
      r = ReadDay(stmt, constant, out.whole);
      break;
    case FieldRead::kNumber:
      r = ReadNumber(stmt, constant, out.number, true);
      break;
  }
  if (r == Read::kError) return false;
  out.constant_null = r == Read::kNull;
  return true;
}

bool FieldComparisonHolds(const FieldComparison& t) {
  const FieldBytes& f = t.field;
  const bool field_null = FieldIsNull(f);
  if (field_null || t.constant_null) {
    if (field_null && t.constant_null) return t.mask == kEqual;
    return t.mask == (kLess | kGreater);
  }
  int outcome = 0;
  FieldRead read = FieldRead::kNumber;
  FieldReadOf(t.compare_type, f.sql_type, read);
  switch (read) {
    case FieldRead::kText: {
      const std::string_view field = TextOf(View{f.bytes, f.width, nullptr});
      if (t.op == OP_LIKE || t.op == OP_NOT_LIKE) {
        // The constant beside the column is the pattern.
        outcome = LikeMatch(field, t.text) ? kEqual : kGreater;
      } else {
        const int c =
            t.field_on_left ? CompareTextNoCase(field, t.text) : CompareTextNoCase(t.text, field);
        outcome = c < 0 ? kLess : (c == 0 ? kEqual : kGreater);
      }
      break;
    }
    case FieldRead::kWhole:
    case FieldRead::kDay: {
      int64_t value = 0;
      if (f.widen) {
        value = WidenedOf(f);
      } else if (!DecodeStoredInteger(f.sql_type, {f.bytes, f.width}, value)) {
        return false;
      }
      outcome = t.field_on_left ? OutcomeOf(value, t.whole) : OutcomeOf(t.whole, value);
      break;
    }
    case FieldRead::kNumber: {
      double value = 0;
      if (f.widen) {
        value = static_cast<double>(WidenedOf(f));
      } else if (!DecodeStoredNumber(f.sql_type, {f.bytes, f.width}, value)) {
        return false;
      }
      outcome = OutcomeOf(t.field_on_left ? value - t.number : t.number - value);
      break;
    }
  }
  return (t.mask & outcome) != 0;
}

bool IsNullValue(const CStatement& stmt, const QueryValue& operand) {
  const QueryDescription& q = stmt.query;
  if (operand.kind == VAL_TRUE) return false;
  if (operand.kind == VAL_FIELD && operand.index >= 0 &&
      static_cast<size_t>(operand.index) < q.fields.size()) {
    const int16_t table = q.fields[static_cast<size_t>(operand.index)].table;
    if (table >= 0 && static_cast<size_t>(table) < q.tables.size() &&
        q.tables[static_cast<size_t>(table)].no_current_row) {
      return true;
    }
  }
  const View view = ViewOf(stmt, operand);
  if (view.data == nullptr || view.size == 0) return true;
  return view.indicator != nullptr && *view.indicator == SQL_NULL_DATA;
}

bool EvaluateExpression(CStatement& stmt, size_t index) {
  QueryDescription& q = stmt.query;
  if (index >= q.expressions.size()) return Fail(stmt);
  Expression& expr = q.expressions[index];
  switch (expr.op) {
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
      return EvaluateArithmetic(stmt, expr);
    case OP_BITAND:
    case OP_BITOR:
    case OP_BITXOR:
      return EvaluateBits(stmt, expr);
    case OP_AND:
      WriteCondition(expr.result,
                     ConditionTrue(stmt, expr.left) && ConditionTrue(stmt, expr.right));
      return true;
    case OP_OR:
      WriteCondition(expr.result,
                     ConditionTrue(stmt, expr.left) || ConditionTrue(stmt, expr.right));
      return true;
    case OP_IS_NULL:
      WriteCondition(expr.result, IsNullValue(stmt, expr.left));
      return true;
    case OP_IS_NOT_NULL:
      WriteCondition(expr.result, !IsNullValue(stmt, expr.left));
      return true;
    case OP_IN:
    case OP_NOT_IN:
      return EvaluateIn(stmt, expr);
    default: {
      bool outcome = false;
      if (!Compare(stmt, expr.left, expr.right, expr.op, expr.compare_type, outcome)) return false;
      WriteCondition(expr.result, outcome);
      return true;
    }
  }
}

bool EvaluateExpressions(CStatement& stmt, std::span<const int32_t> indexes, bool aggregates_done) {
  for (const int32_t index : indexes) {
    if (index < 0 || static_cast<size_t>(index) >= stmt.query.expressions.size()) {
      return Fail(stmt);
    }
    const Expression& expr = stmt.query.expressions[static_cast<size_t>(index)];
    if (expr.aggregate == AGG_ALREADY && !aggregates_done) continue;
    if (!EvaluateExpression(stmt, static_cast<size_t>(index))) return false;
  }
  return true;
}

bool ConditionTrue(const CStatement& stmt, const QueryValue& condition) {
  if (condition.kind == VAL_TRUE) return true;
  if (condition.kind != VAL_COND && condition.kind != VAL_INLIST) return false;
  const View view = ViewOf(stmt, condition);
  if (view.data == nullptr || view.size < 2) return false;
  if (view.indicator != nullptr && *view.indicator == SQL_NULL_DATA) return false;
  return develop::DecodeU16(view.data) != 0;
}

namespace {

// Case folding of conditions: A-Z to a-z and nothing else, whatever the process's
// locale (a host such as Python sets LC_CTYPE, and a Latin-1 locale would fold the
// code page's accented letters too). The index seek (access.cpp) and the sort
// (sort.cpp) fold exactly the same way, so that a condition, the index range sought
// for it and the order of the result agree.
int FoldAscii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

}  // namespace

bool LikeMatch(std::string_view subject, std::string_view pattern) {
  const auto same = [](char a, char b) { return FoldAscii(a) == FoldAscii(b); };
  size_t s = 0;
  size_t p = 0;
  // The last "%" seen and the subject position its run started from: on a mismatch
  // the match resumes one character further on from there.
  size_t star = std::string_view::npos;
  size_t star_subject = 0;
  while (s < subject.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      star = p++;
      star_subject = s;
    } else if (p < pattern.size() && (pattern[p] == '_' || same(pattern[p], subject[s]))) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++star_subject;
    } else {
      return false;
    }
  }
  // The subject is used up: only "%" may remain of the pattern.
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

int CompareTextNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = FoldAscii(a[i]);
    const int y = FoldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace vl40::odbc
