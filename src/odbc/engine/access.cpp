// Reading one table of a statement along its planned access path (access.h): record
// blocks for sequential scans and record-number ranges, index walks that find text keys
// whatever their case, IN lists looked up element by element, and relation chains that
// end even when a damaged link points back into the chain.
//
// The cursor may return more records than the conditions accept (the scan tests every
// condition on each record), but never fewer: wherever a bound cannot be turned into an
// exact key range, the range is widened, never narrowed.
#include "odbc/engine/access.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "develop/bytes.h"
#include "develop/company_file_table.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "odbc/engine/chart_files.h"
#include "odbc/engine/evaluate.h"
#include "odbc/engine/relations.h"
#include "odbc/engine/stored_value.h"
#include "odbc/errors.h"

namespace vl40::odbc {

namespace {

// Bytes of one block read (whole records, at least one).
constexpr size_t kBlockBytes = 256 * 1024;
// Index entries read after a seek; every further read of the same stretch doubles it,
// up to a block's worth. A lookup that needs one or two entries reads few.
constexpr uint32_t kFirstChunk = 8;
// PRICE_LIST's and PRICE's indexes join several columns in one key; they are walked
// whole and the conditions pick the records.
constexpr int16_t kPriceListIndex = 57;
constexpr int16_t kPriceIndex = 59;
// Below every character a stored text key holds (keys are blank-padded): the fill after
// a prefix whose continuations must all lie above the search key.
constexpr uint8_t kBelowText = 0x01;
// Numbers closer than this compare equal.
constexpr double kEqualWithin = 5e-9;
constexpr uint32_t kChildBlock = 80;

bool IsItemFile(int32_t data_file) {
  return data_file == develop::kInvItemDta || data_file == develop::kSaoItemDta ||
         data_file == develop::kPuoItemDta;
}

bool IsDeleted(const uint8_t* bytes, size_t length) {
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != 0xFF) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Case. Conditions compare text after folding A-Z to a-z (and nothing else), while
// indexes are ordered byte by byte. A text's case variants are the texts that fold
// like it; a letter has two (upper case below lower case), any other byte one.

bool IsUpper(uint8_t c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(uint8_t c) {
  return c >= 'a' && c <= 'z';
}
bool IsLetter(uint8_t c) {
  return IsUpper(c) || IsLower(c);
}
uint8_t Fold(uint8_t c) {
  return IsUpper(c) ? static_cast<uint8_t>(c + 32) : c;
}
uint8_t UpperOf(uint8_t c) {
  return IsLower(c) ? static_cast<uint8_t>(c - 32) : c;
}
uint8_t LowestVariant(uint8_t c) {
  return UpperOf(c);
}
uint8_t HighestVariant(uint8_t c) {
  return Fold(c);
}

// The smallest case variant of `c` above byte `b`; -1 when there is none.
int VariantAbove(uint8_t c, uint8_t b) {
  if (IsLetter(c)) {
    if (b < UpperOf(c)) return UpperOf(c);
    if (b < Fold(c)) return Fold(c);
    return -1;
  }
  return b < c ? c : -1;
}

// Folded comparison of two texts, as the conditions compare them.
int CompareFolded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = Fold(static_cast<uint8_t>(a[i]));
    const uint8_t y = Fold(static_cast<uint8_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The lowest key that a text comparing >= `text` (ignoring case) can be stored under:
// each character's lowest variant; at a character between 'Z' and 'a' ("[\]^_`") every
// upper-case letter folds above it, so the key goes down to 'A' there and stops.
void LowestKeyFrom(std::string_view text, int32_t width, uint8_t* key) {
  const auto n = static_cast<int32_t>(std::min(text.size(), static_cast<size_t>(width)));
  int32_t k = 0;
  for (; k < n; ++k) {
    const auto c = static_cast<uint8_t>(text[static_cast<size_t>(k)]);
    if (c > 'Z' && c < 'a') {
      key[k++] = 'A';
      break;
    }
    key[k] = LowestVariant(c);
  }
  for (; k < width; ++k) key[k] = kBelowText;
  key[width] = 0;
}

// The highest key that a text comparing <= `text` (ignoring case) can be stored under:
// each character's highest variant, blank-padded like every stored key.
void HighestKeyTo(std::string_view text, int32_t width, uint8_t* key) {
  const auto n = static_cast<int32_t>(std::min(text.size(), static_cast<size_t>(width)));
  int32_t k = 0;
  for (; k < n; ++k) key[k] = HighestVariant(static_cast<uint8_t>(text[static_cast<size_t>(k)]));
  for (; k < width; ++k) key[k] = ' ';
  key[width] = 0;
}

// ---------------------------------------------------------------------------
// Reading the values of bounds and IN-list elements.

struct Value {
  enum class Kind : uint8_t { kUnusable, kNull, kText, kNumber };
  Kind kind = Kind::kUnusable;
  std::string_view text;  // without trailing blanks, as comparisons read it
  double number = 0;
};

bool Within(const uint8_t* p, const std::vector<uint8_t>& bytes, size_t* available) {
  if (p == nullptr || bytes.empty()) return false;
  const auto begin = reinterpret_cast<uintptr_t>(bytes.data());
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (at < begin || at >= begin + bytes.size()) return false;
  *available = begin + bytes.size() - at;
  return true;
}

// The value of an operand now, read no further than the bytes that hold it.
Value ReadValue(const CStatement& stmt, const QueryValue& operand) {
  Value v;
  if (IsNullValue(stmt, operand)) {
    v.kind = Value::Kind::kNull;
    return v;
  }
  const QueryDescription& q = stmt.query;
  const QueryValue& value = CanonicalValue(stmt, operand);
  const uint8_t* data = value.data;
  size_t size = StoredValueSize(value);
  size_t available = 0;
  if (data == nullptr) {
    if (value.store.empty()) return v;
    data = value.store.data();
    size = std::min(size, value.store.size());
  } else if (Within(data, value.store, &available)) {
    size = std::min(size, available);
  } else if (operand.kind == VAL_FIELD && operand.index >= 0 &&
             static_cast<size_t>(operand.index) < q.fields.size()) {
    const int16_t table = q.fields[static_cast<size_t>(operand.index)].table;
    if (table >= 0 && static_cast<size_t>(table) < q.tables.size() &&
        Within(data, q.tables[static_cast<size_t>(table)].record, &available)) {
      size = std::min(size, available);
    }
  }
  if (IsTextType(value.sql_type)) {
    const auto* chars = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(chars, 0, size);
    const size_t length =
        nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - chars) : size;
    v.kind = Value::Kind::kText;
    v.text = TrimRight({chars, length});
    return v;
  }
  if (DecodeStoredNumber(value.sql_type, {data, size}, v.number) && !std::isnan(v.number)) {
    v.kind = Value::Kind::kNumber;
  }
  return v;
}

const QueryField* FieldOf(const QueryDescription& q, const QueryValue& operand) {
  if (operand.kind != VAL_FIELD || operand.index < 0 ||
      static_cast<size_t>(operand.index) >= q.fields.size()) {
    return nullptr;
  }
  return &q.fields[static_cast<size_t>(operand.index)];
}

// Whether `operand` is a column of table `t` that index `index_file` is keyed on.
bool IsKeyColumn(const QueryDescription& q, const QueryValue& operand, int t, int16_t index_file) {
  const QueryField* field = FieldOf(q, operand);
  if (field == nullptr || field->table != t) return false;
  return field->column == nullptr || field->column->keyIndex == index_file;
}

// Whether a bound or element has its value before table `t` is read: a constant, a
// parameter, or a column of an earlier table. Anything else would be read from a
// record of another combination, so it bounds nothing.
bool SettledBefore(const QueryDescription& q, const QueryValue& operand, int t) {
  if (operand.kind == VAL_FIXED || operand.kind == VAL_PARAM) return true;
  const QueryField* field = FieldOf(q, operand);
  return field != nullptr && field->table >= 0 && field->table < t;
}

int16_t ColumnType(const QueryDescription& q, const QueryValue& operand) {
  const QueryField* field = FieldOf(q, operand);
  if (field == nullptr) return 0;
  return field->column != nullptr ? field->column->sqlType : field->value.sql_type;
}

// The IN test on the key column that the table's plan names, or null when it does not
// fit (another operator, another column, a list that is not there).
const InClause* UsableInList(const QueryDescription& q, int t, int16_t index_file,
                             int32_t in_list) {
  if (in_list < 0 || static_cast<size_t>(in_list) >= q.expressions.size()) return nullptr;
  const Expression& e = q.expressions[static_cast<size_t>(in_list)];
  if (e.op != OP_IN || e.right.kind != VAL_INLIST || e.right.index < 0 ||
      static_cast<size_t>(e.right.index) >= q.in_lists.size()) {
    return nullptr;
  }
  if (!IsKeyColumn(q, e.left, t, index_file)) return nullptr;
  const InClause& in = q.in_lists[static_cast<size_t>(e.right.index)];
  if (in.op != OP_IN) return nullptr;
  for (const QueryValue& element : in.elements) {
    if (!SettledBefore(q, element, t)) return nullptr;
  }
  return &in;
}

// The bound conditions of a table, by what they do to a range: "=", LIKE, ">=" and ">"
// start it, "<=" and "<" end it (whichever slot the planner put them in).
struct Bound {
  bool present = false;
  int16_t op = OP_NONE;
  Value value;
};

struct Bounds {
  Bound lower;
  Bound upper;
  int16_t column_type = 0;
  bool empty = false;  // "=" against NULL holds for no record
};

Bounds ReadBounds(const CStatement& stmt, int t, int16_t index_file) {
  const QueryDescription& q = stmt.query;
  const QueryTable& table = q.tables[static_cast<size_t>(t)];
  Bounds bounds;
  for (const int32_t slot : {table.lower_bound, table.upper_bound}) {
    if (slot < 0 || static_cast<size_t>(slot) >= q.expressions.size()) continue;
    const Expression& e = q.expressions[static_cast<size_t>(slot)];
    if (!IsKeyColumn(q, e.left, t, index_file) || !SettledBefore(q, e.right, t)) continue;
    Bound* bound = nullptr;
    switch (e.op) {
      case OP_EQ:
      case OP_LIKE:
      case OP_GE:
      case OP_GT:
        bound = &bounds.lower;
        break;
      case OP_LE:
      case OP_LT:
        bound = &bounds.upper;
        break;
      default:
        break;
    }
    if (bound == nullptr || bound->present) continue;
    bound->present = true;
    bound->op = e.op;
    bound->value = ReadValue(stmt, e.right);
    bounds.column_type = ColumnType(q, e.left);
  }
  bounds.empty = bounds.lower.present && bounds.lower.op == OP_EQ &&
                 bounds.lower.value.kind == Value::Kind::kNull;
  return bounds;
}

bool HasNumber(const Bound& bound) {
  return bound.present && bound.value.kind == Value::Kind::kNumber;
}
bool HasText(const Bound& bound) {
  return bound.present && bound.value.kind == Value::Kind::kText;
}

// A numeric range from the bounds; sides without a usable bound stay open.
struct Interval {
  bool has_lo = false;
  bool lo_open = false;
  double lo = 0;
  bool has_hi = false;
  bool hi_open = false;
  double hi = 0;
  bool equality = false;
};

Interval NumericInterval(const Bounds& bounds) {
  Interval iv;
  if (HasNumber(bounds.lower)) {
    const double v = bounds.lower.value.number;
    switch (bounds.lower.op) {
      case OP_EQ:
        iv.has_lo = iv.has_hi = iv.equality = true;
        iv.lo = iv.hi = v;
        return iv;
      case OP_GE:
      case OP_GT:
        iv.has_lo = true;
        iv.lo_open = bounds.lower.op == OP_GT;
        iv.lo = v;
        break;
      default:  // LIKE on a number selects nothing a range could describe
        break;
    }
  }
  if (HasNumber(bounds.upper)) {
    iv.has_hi = true;
    iv.hi_open = bounds.upper.op == OP_LT;
    iv.hi = bounds.upper.value.number;
  }
  return iv;
}

// The whole numbers [*first, *last] of the interval inside [low, high]; false when there
// are none. Equality within kEqualWithin widens the closed ends.
bool WholeRange(const Interval& iv, int64_t low, int64_t high, int64_t* first, int64_t* last) {
  int64_t a = low;
  int64_t b = high;
  if (iv.has_lo) {
    const double x = iv.lo_open ? std::floor(iv.lo) + 1 : std::ceil(iv.lo - kEqualWithin);
    if (x > static_cast<double>(high)) return false;
    if (x > static_cast<double>(low)) a = static_cast<int64_t>(x);
  }
  if (iv.has_hi) {
    const double x = iv.hi_open ? std::ceil(iv.hi) - 1 : std::floor(iv.hi + kEqualWithin);
    if (x < static_cast<double>(low)) return false;
    if (x < static_cast<double>(high)) b = static_cast<int64_t>(x);
  }
  *first = a;
  *last = b;
  return a <= b;
}

// The whole-number IN-list elements inside [low, high], sorted and without repeats.
// False when an element is not a number (the list cannot be looked up by key then).
// NULL elements and numbers no whole number equals are left out: no key matches them.
bool GatherWholeElements(const CStatement& stmt, const InClause& in, int64_t low, int64_t high,
                         std::vector<int64_t>* out) {
  out->clear();
  for (const QueryValue& element : in.elements) {
    const Value v = ReadValue(stmt, element);
    if (v.kind == Value::Kind::kNull) continue;
    if (v.kind != Value::Kind::kNumber) return false;
    const double whole = std::nearbyint(v.number);
    if (std::fabs(v.number - whole) >= kEqualWithin) continue;
    if (whole < static_cast<double>(low) || whole > static_cast<double>(high)) continue;
    out->push_back(static_cast<int64_t>(whole));
  }
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return true;
}

// How the index's keys are built from the key column's values.
enum class KeyForm : uint8_t {
  kWhole,       // no usable key: the whole index is walked
  kText,        // text, blank-padded
  kDocument,    // a document number as seven digits
  kUnsigned32,  // 32-bit key
  kUnsigned16,  // 16-bit value in a 4-byte key
  kDouble,
};

KeyForm FormOf(const develop::RecordFile& index, int16_t column_type) {
  switch (index.key_type) {
    case develop::kKeyText:
      if (IsTextType(column_type)) return KeyForm::kText;
      if (IsIntegerType(column_type) && develop::TextKeyWidth(index.record_length) == 7) {
        return KeyForm::kDocument;
      }
      return KeyForm::kWhole;
    case develop::kKeyUInt32:
      return KeyForm::kUnsigned32;
    case develop::kKeyUInt16:
      return KeyForm::kUnsigned16;
    case develop::kKeyDouble:
      return KeyForm::kDouble;
    default:
      return KeyForm::kWhole;
  }
}

// Whether an index descriptor can hold keys of its type at all.
bool UsableIndex(const develop::RecordFile* index) {
  if (index == nullptr) return false;
  switch (index->key_type) {
    case develop::kKeyText:
      return develop::TextKeyWidth(index->record_length) > 0;
    case develop::kKeyUInt32:
    case develop::kKeyUInt16:
      return develop::KeyWidth(index->record_length) >= 4;
    case develop::kKeyDouble:
      return develop::KeyWidth(index->record_length) >= 8;
    default:
      return false;
  }
}

// The range of values a whole-number key column holds: integer columns are signed (a
// negative value is stored as its two's complement in the unsigned key), and the top
// key value is the highest-key marker of free entries.
void WholeDomain(KeyForm form, int16_t column_type, int64_t* low, int64_t* high) {
  const bool is_signed = IsIntegerType(column_type);
  switch (form) {
    case KeyForm::kUnsigned16:
      *low = is_signed ? -32768 : 0;
      *high = is_signed ? 32767 : 0xFFFE;
      break;
    case KeyForm::kDocument:
      *low = 0;
      *high = develop::kMaxDocumentNumber;
      break;
    default:
      *low = is_signed ? -2147483648LL : 0;
      *high = is_signed ? 2147483647LL : 0xFFFFFFFELL;
      break;
  }
}

void WholeKey(KeyForm form, int64_t value, int32_t entry_length, std::vector<uint8_t>* key) {
  key->assign(static_cast<size_t>(entry_length), 0);
  switch (form) {
    case KeyForm::kUnsigned16:
      develop::EncodeU32(key->data(), static_cast<uint16_t>(value));
      break;
    case KeyForm::kDocument: {
      char text[24];
      std::snprintf(text, sizeof text, "%.7lld", static_cast<long long>(value));
      const size_t width = static_cast<size_t>(develop::TextKeyWidth(entry_length));
      std::memcpy(key->data(), text, std::min(std::strlen(text), width));
      develop::NormaliseKey(develop::kKeyText, *key, entry_length);
      break;
    }
    default:
      develop::EncodeU32(key->data(), static_cast<uint32_t>(value));
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and the start of a pass

void TableCursor::Setup(CStatement& stmt, int t, develop::RecordFile* data,
                        develop::RecordFile* index) {
  table_ = -1;
  path_ = AccessPath::kSequential;
  data_ = data;
  index_ = index;
  data_length_ = 0;
  first_record_ = 1;
  index_file_ = -1;
  relation_ = -1;
  driving_table_ = -1;
  in_list_ = -1;
  pass_ = Pass::kEmpty;
  record_count_ = 0;
  block_first_ = block_count_ = 0;
  last_single_ = 0;
  entries_first_ = entries_count_ = 0;
  segment_count_ = segment_ = 0;
  pending_.clear();
  pending_next_ = 0;
  chain_next_ = 0;

  QueryDescription& q = stmt.query;
  if (t < 0 || static_cast<size_t>(t) >= q.tables.size()) return;
  table_ = t;
  QueryTable& table = q.tables[static_cast<size_t>(t)];
  chart_table_ = table.table != nullptr && table.table->dataFile == kChartDescriptor;
  chart_ = 0;
  if (table.table != nullptr) {
    if (IsItemFile(table.table->dataFile)) first_record_ = 2;
    if (table.record.size() < table.table->recordLength) {
      table.record.resize(table.table->recordLength, 0);
    }
  }
  if (data_ != nullptr && data_->record_length > 0) {
    data_length_ = static_cast<size_t>(data_->record_length);
  }
  scratch_.assign(data_length_, 0);
  stmt.query.tables[static_cast<size_t>(t)].record_number = 0;

  // A relation from an earlier table's current record, when its children are reached
  // by record numbers. Any other relation (the derived rows of a nominal account's
  // journal lines, or an id that names no access) leaves the table on its own path:
  // the join condition is tested on every combined row, so that reads more records but
  // loses none.
  if (table.relation >= 0 && table.driving_table >= 0 && table.driving_table < t) {
    switch (AccessOfRelation(table.relation).kind) {
      case ChildAccess::kChain:
      case ChildAccess::kSingle16:
      case ChildAccess::kSingle32:
      case ChildAccess::kParentRecord:
      case ChildAccess::kBlock80:
        relation_ = table.relation;
        driving_table_ = table.driving_table;
        path_ = AccessPath::kRelation;
        return;
      default:
        break;
    }
  }

  if (table.index_file == catalog::kRecordNumberKey) {
    path_ = AccessPath::kRecordNumber;
  } else if (table.index_file > 0 && UsableIndex(index_)) {
    path_ = AccessPath::kIndexRange;
  } else {
    return;
  }
  index_file_ = table.index_file;
  const bool several_columns = index_file_ == kPriceListIndex || index_file_ == kPriceIndex;
  if (!several_columns && UsableInList(q, t, index_file_, table.in_list) != nullptr) {
    in_list_ = table.in_list;
    path_ = AccessPath::kInList;
  }
}

bool TableCursor::Begin(CStatement& stmt) {
  pass_ = Pass::kEmpty;
  pending_.clear();
  pending_next_ = 0;
  segment_count_ = segment_ = 0;
  segment_started_ = false;
  chain_next_ = 0;
  if (table_ < 0 || static_cast<size_t>(table_) >= stmt.query.tables.size()) {
    stmt.SetError(kErrGeneral, "Table cursor used without set-up");
    return false;
  }
  if (chart_table_ && path_ != AccessPath::kRelation) {
    // A pass over the categories starts with the first chart.
    if (!SwitchChart(stmt, NextChart(stmt, 0))) return false;
    if (chart_ == 0) return true;
  }
  record_count_ = data_ != nullptr && data_length_ > 0 ? develop::RecCount(data_) : 0;
  if (record_count_ < first_record_ && !(chart_table_ && path_ == AccessPath::kRelation)) {
    return true;
  }
  switch (path_) {
    case AccessPath::kRelation:
      return BeginRelation(stmt);
    case AccessPath::kRecordNumber:
      return BeginRecordNumbers(stmt);
    case AccessPath::kIndexRange:
      return BeginIndex(stmt);
    case AccessPath::kInList:
      return index_file_ == catalog::kRecordNumberKey ? BeginRecordNumbers(stmt) : BeginIndex(stmt);
    default:
      StartRange(first_record_, record_count_);
      return true;
  }
}

void TableCursor::StartRange(uint32_t first, uint32_t last) {
  first = std::max(first, first_record_);
  last = std::min(last, record_count_);
  if (first > last) return;
  pass_ = Pass::kRecordRange;
  next_record_ = first;
  last_record_ = last;
}

bool TableCursor::BeginRelation(CStatement& stmt) {
  const QueryTable& parent = stmt.query.tables[static_cast<size_t>(driving_table_)];
  if (parent.no_current_row) return true;
  const RelationAccess access = AccessOfRelation(relation_);
  const std::vector<uint8_t>& bytes = parent.record;
  const size_t offset = access.parent_offset;
  uint32_t child = 0;
  switch (access.kind) {
    case ChildAccess::kChain:
      if (offset + 4 > bytes.size()) return true;
      ClearVisited();
      chain_next_ = develop::DecodeU32(bytes.data() + offset);
      chain_link_offset_ = access.child_next_offset;
      pass_ = Pass::kChain;
      return true;
    case ChildAccess::kSingle16:
      if (offset + 2 > bytes.size()) return true;
      child = develop::DecodeU16(bytes.data() + offset);
      break;
    case ChildAccess::kSingle32:
      if (offset + 4 > bytes.size()) return true;
      child = develop::DecodeU32(bytes.data() + offset);
      break;
    case ChildAccess::kParentRecord:
      child = parent.record_number;
      break;
    case ChildAccess::kBlock80: {
      // The parent's row (a category title) names the block of its category, in the
      // file of its chart (the parent's record).
      if (chart_table_) {
        if (!SwitchChart(stmt, parent.record_number)) return false;
        record_count_ = chart_ != 0 ? develop::RecCount(data_) : 0;
        if (chart_ == 0) return true;
      }
      const uint64_t first = uint64_t{parent.sub_position} * kChildBlock + 1;
      if (first > record_count_) return true;
      StartRange(static_cast<uint32_t>(first), static_cast<uint32_t>(first + kChildBlock - 1));
      return true;
    }
    default:
      return true;
  }
  if (child >= first_record_ && child <= record_count_) {
    pending_.push_back(child);
    pass_ = Pass::kRecordList;
  }
  return true;
}

bool TableCursor::BeginRecordNumbers(CStatement& stmt) {
  const Bounds bounds = ReadBounds(stmt, table_, index_file_);
  if (bounds.empty) return true;
  int64_t first = 0;
  int64_t last = 0;
  if (!WholeRange(NumericInterval(bounds), first_record_, record_count_, &first, &last)) {
    return true;
  }
  if (in_list_ >= 0) {
    const InClause* in = UsableInList(stmt.query, table_, index_file_, in_list_);
    const auto range = static_cast<uint64_t>(last - first + 1);
    if (in != nullptr && GatherWholeElements(stmt, *in, first, last, &in_numbers_) &&
        in_numbers_.size() * 2 < range) {
      for (const int64_t number : in_numbers_) pending_.push_back(static_cast<uint32_t>(number));
      pass_ = Pass::kRecordList;
      return true;
    }
  }
  StartRange(static_cast<uint32_t>(first), static_cast<uint32_t>(last));
  return true;
}

TableCursor::Segment& TableCursor::AddSegment() {
  if (segments_.size() <= segment_count_) segments_.emplace_back();
  Segment& s = segments_[segment_count_++];
  s.match = s.from_first = s.has_end = s.single = false;
  s.match_length = 0;
  return s;
}

bool TableCursor::BeginIndex(CStatement& stmt) {
  index_count_ = develop::RecCount(index_);
  if (index_count_ == 0) return true;
  const int32_t entry_length = index_->record_length;
  const auto entry_size = static_cast<size_t>(entry_length);
  const bool unique = index_->duplicate_keys == 0;

  if (index_file_ == kPriceListIndex || index_file_ == kPriceIndex) {
    AddSegment().from_first = true;
    pass_ = Pass::kIndex;
    return true;
  }

  const Bounds bounds = ReadBounds(stmt, table_, index_file_);
  if (bounds.empty) return true;
  const InClause* in =
      in_list_ >= 0 ? UsableInList(stmt.query, table_, index_file_, in_list_) : nullptr;
  int16_t column_type = bounds.column_type;
  if (column_type == 0 && in != nullptr) {
    column_type =
        ColumnType(stmt.query, stmt.query.expressions[static_cast<size_t>(in_list_)].left);
  }
  const KeyForm form = FormOf(*index_, column_type);
  const int32_t width = develop::TextKeyWidth(entry_length);
  // Whole-number IN-list elements outside the bounds name nothing the pass could keep.
  int64_t in_low = 0;
  int64_t in_high = 0;
  WholeDomain(form, column_type, &in_low, &in_high);

  switch (form) {
    case KeyForm::kText: {
      const Bound& lower = bounds.lower;
      if (HasText(lower) && lower.op == OP_EQ) {
        Segment& s = AddSegment();
        s.match = true;
        s.match_length = width;
        s.pattern.assign(static_cast<size_t>(width), ' ');
        const size_t n = std::min(lower.value.text.size(), static_cast<size_t>(width));
        std::memcpy(s.pattern.data(), lower.value.text.data(), n);
      } else if (HasText(lower) && lower.op == OP_LIKE) {
        std::string_view prefix = lower.value.text;
        prefix = prefix.substr(0, std::min(prefix.find_first_of("%_"), prefix.size()));
        prefix = prefix.substr(0, std::min(prefix.size(), static_cast<size_t>(width)));
        if (!prefix.empty()) {
          Segment& s = AddSegment();
          s.match = true;
          s.match_length = static_cast<int32_t>(prefix.size());
          s.pattern.assign(static_cast<size_t>(width), ' ');
          std::memcpy(s.pattern.data(), prefix.data(), prefix.size());
        }
      }
      if (segment_count_ == 0) {
        Segment& s = AddSegment();
        if (HasText(lower) && (lower.op == OP_GE || lower.op == OP_GT)) {
          s.start.assign(entry_size, 0);
          LowestKeyFrom(lower.value.text, width, s.start.data());
        } else {
          s.from_first = true;
        }
        if (HasText(bounds.upper)) {
          s.has_end = true;
          s.end.assign(entry_size, 0);
          HighestKeyTo(bounds.upper.value.text, width, s.end.data());
        }
      }
      break;
    }
    case KeyForm::kDouble: {
      const Interval iv = NumericInterval(bounds);
      Segment& s = AddSegment();
      s.single = iv.equality && unique;
      if (iv.has_lo) {
        s.start.assign(entry_size, 0);
        develop::EncodeDouble(s.start.data(), iv.lo);
      } else {
        s.from_first = true;
      }
      if (iv.has_hi) {
        s.has_end = true;
        s.end.assign(entry_size, 0);
        develop::EncodeDouble(s.end.data(), iv.hi);
      }
      break;
    }
    case KeyForm::kDocument:
    case KeyForm::kUnsigned32:
    case KeyForm::kUnsigned16: {
      const Interval iv = NumericInterval(bounds);
      if (!iv.has_lo && !iv.has_hi) {
        AddSegment().from_first = true;
        break;
      }
      int64_t first = 0;
      int64_t last = 0;
      if (!WholeRange(iv, in_low, in_high, &first, &last)) return true;
      in_low = first;
      in_high = last;
      // Negative values are stored above the positive ones: a range across 0 is two
      // stretches of the index, the negative one first.
      const auto add = [&](int64_t a, int64_t b) {
        Segment& s = AddSegment();
        s.single = a == b && unique;
        WholeKey(form, a, entry_length, &s.start);
        s.has_end = true;
        WholeKey(form, b, entry_length, &s.end);
      };
      if (first < 0 && last >= 0) {
        add(first, -1);
        add(0, last);
      } else {
        add(first, last);
      }
      break;
    }
    default:
      AddSegment().from_first = true;
      break;
  }

  // An IN list is looked up element by element when it names fewer keys than half the
  // entries the bounds leave (an "=" bound leaves fewer still).
  if (in != nullptr && !(bounds.lower.present && bounds.lower.op == OP_EQ)) {
    const bool whole = segment_count_ == 1 && segments_[0].from_first && !segments_[0].has_end &&
                       !segments_[0].match;
    UseInListElements(stmt, *in, static_cast<uint8_t>(form), in_low, in_high,
                      whole ? index_count_ : EstimateEntries());
  }
  pass_ = segment_count_ > 0 ? Pass::kIndex : Pass::kEmpty;
  return true;
}

bool TableCursor::UseInListElements(const CStatement& stmt, const InClause& in, uint8_t form_code,
                                    int64_t low, int64_t high, uint64_t range_entries) {
  const auto form = static_cast<KeyForm>(form_code);
  const int32_t entry_length = index_->record_length;
  const bool unique = index_->duplicate_keys == 0;
  switch (form) {
    case KeyForm::kText: {
      const auto width = static_cast<size_t>(develop::TextKeyWidth(entry_length));
      in_texts_.clear();
      for (const QueryValue& element : in.elements) {
        const Value v = ReadValue(stmt, element);
        if (v.kind == Value::Kind::kNull) continue;
        if (v.kind != Value::Kind::kText) return false;
        // Keys keep `width` characters: elements that differ only beyond them name the
        // same entries.
        in_texts_.push_back(TrimRight(v.text.substr(0, std::min(v.text.size(), width))));
      }
      std::sort(in_texts_.begin(), in_texts_.end(),
                [](std::string_view a, std::string_view b) { return CompareFolded(a, b) < 0; });
      in_texts_.erase(std::unique(in_texts_.begin(), in_texts_.end(),
                                  [](std::string_view a, std::string_view b) {
                                    return CompareFolded(a, b) == 0;
                                  }),
                      in_texts_.end());
      if (in_texts_.size() * 2 >= range_entries) return false;
      segment_count_ = 0;
      for (const std::string_view text : in_texts_) {
        Segment& s = AddSegment();
        s.match = true;
        s.match_length = static_cast<int32_t>(width);
        s.pattern.assign(width, ' ');
        std::memcpy(s.pattern.data(), text.data(), text.size());
      }
      return true;
    }
    case KeyForm::kDocument:
    case KeyForm::kUnsigned32:
    case KeyForm::kUnsigned16: {
      if (!GatherWholeElements(stmt, in, low, high, &in_numbers_)) return false;
      if (in_numbers_.size() * 2 >= range_entries) return false;
      segment_count_ = 0;
      for (const int64_t number : in_numbers_) {
        Segment& s = AddSegment();
        s.single = unique;
        WholeKey(form, number, entry_length, &s.start);
        s.has_end = true;
        WholeKey(form, number, entry_length, &s.end);
      }
      return true;
    }
    case KeyForm::kDouble: {
      in_doubles_.clear();
      for (const QueryValue& element : in.elements) {
        const Value v = ReadValue(stmt, element);
        if (v.kind == Value::Kind::kNull) continue;
        if (v.kind != Value::Kind::kNumber) return false;
        in_doubles_.push_back(v.number);
      }
      std::sort(in_doubles_.begin(), in_doubles_.end());
      in_doubles_.erase(std::unique(in_doubles_.begin(), in_doubles_.end(),
                                    [](double a, double b) { return b - a < kEqualWithin; }),
                        in_doubles_.end());
      if (in_doubles_.size() * 2 >= range_entries) return false;
      segment_count_ = 0;
      const auto entry_size = static_cast<size_t>(entry_length);
      for (const double number : in_doubles_) {
        Segment& s = AddSegment();
        s.single = unique;
        s.start.assign(entry_size, 0);
        develop::EncodeDouble(s.start.data(), number);
        s.has_end = true;
        s.end = s.start;
      }
      return true;
    }
    default:
      return false;
  }
}

uint32_t TableCursor::SeekPosition(const std::vector<uint8_t>& key) {
  search_ = key;
  int32_t position = 0;
  develop::SearchKey(index_, search_, &position);
  return position > 0 ? static_cast<uint32_t>(position) : index_count_ + 1;
}

uint64_t TableCursor::EstimateEntries() {
  uint64_t total = 0;
  for (size_t k = 0; k < segment_count_; ++k) {
    const Segment& s = segments_[k];
    uint32_t first = 1;
    uint32_t end = index_count_ + 1;  // one past the stretch
    if (s.match) {
      MatchStart(s, 0, nullptr);
      first = SeekPosition(candidate_);
      // Above every key the prefix's variants start: the prefix folded high, then the
      // highest byte.
      const int32_t width = develop::TextKeyWidth(index_->record_length);
      for (int32_t i = 0; i < width; ++i) {
        candidate_[static_cast<size_t>(i)] =
            i < s.match_length ? HighestVariant(s.pattern[static_cast<size_t>(i)]) : 0xFF;
      }
      end = SeekPosition(candidate_);
    } else {
      if (!s.from_first) first = SeekPosition(s.start);
      if (s.has_end) end = std::min(index_count_ + 1, SeekPosition(s.end) + 1);
    }
    if (end > first) total += end - first;
  }
  return total;
}

void TableCursor::ClearVisited() {
  for (const uint32_t record : visited_) {
    visited_bits_[record >> 6] &= ~(uint64_t{1} << (record & 63));
  }
  visited_.clear();
  const size_t words = static_cast<size_t>(record_count_ >> 6) + 1;
  if (visited_bits_.size() < words) visited_bits_.resize(words, 0);
}

// ---------------------------------------------------------------------------
// Records of the pass

int TableCursor::Next(CStatement& stmt, uint32_t* record_number) {
  if (table_ < 0 || static_cast<size_t>(table_) >= stmt.query.tables.size()) return 0;
  switch (pass_) {
    case Pass::kRecordRange:
      return NextInRange(stmt, record_number);
    case Pass::kRecordList:
      return NextInList(stmt, record_number);
    case Pass::kChain:
      return NextInChain(stmt, record_number);
    case Pass::kIndex:
      return NextInIndex(stmt, record_number);
    default:
      return 0;
  }
}

int TableCursor::NextInRange(CStatement& stmt, uint32_t* record_number) {
  while (next_record_ <= last_record_) {
    if (next_record_ < block_first_ || next_record_ - block_first_ >= block_count_) {
      const auto capacity = static_cast<uint32_t>(std::max<size_t>(1, kBlockBytes / data_length_));
      const uint32_t want = std::min(capacity, last_record_ - next_record_ + 1);
      const size_t bytes = static_cast<size_t>(want) * data_length_;
      if (block_.size() < bytes) block_.resize(bytes);
      block_count_ = 0;
      const uint32_t got = develop::ReadRecs(data_, next_record_, want, block_);
      if (got == 0) return Failed(stmt, data_);
      block_first_ = next_record_;
      block_count_ = got;
    }
    const uint8_t* bytes =
        block_.data() + static_cast<size_t>(next_record_ - block_first_) * data_length_;
    const uint32_t record = next_record_++;
    if (IsDeleted(bytes, data_length_)) continue;
    Deliver(stmt, bytes, record, record_number);
    return 1;
  }
  // A scan of the categories goes on with the next chart's file.
  if (chart_table_ && path_ != AccessPath::kRelation && chart_ != 0) {
    if (!SwitchChart(stmt, NextChart(stmt, chart_))) return -1;
    if (chart_ != 0) {
      record_count_ = develop::RecCount(data_);
      StartRange(first_record_, record_count_);
      if (pass_ == Pass::kRecordRange) return NextInRange(stmt, record_number);
    }
  }
  pass_ = Pass::kEmpty;
  return 0;
}

bool TableCursor::SwitchChart(CStatement& stmt, uint32_t chart) {
  if (!PointChartFile(stmt, chart)) {
    stmt.SetError(kErrOpenDataFile, "CATEGORY");
    pass_ = Pass::kEmpty;
    return false;
  }
  chart_ = chart != 0 && data_ != nullptr && !data_->path.empty() &&
                   data_->path == ChartFilePath(*stmt.connection, chart)
               ? chart
               : 0;
  if (data_ != nullptr && data_->record_length > 0) {
    data_length_ = static_cast<size_t>(data_->record_length);
    scratch_.assign(data_length_, 0);
  }
  block_count_ = 0;
  block_first_ = 0;
  last_single_ = 0;
  return true;
}

int TableCursor::NextInList(CStatement& stmt, uint32_t* record_number) {
  while (pending_next_ < pending_.size()) {
    const int result = ReadAndDeliver(stmt, pending_[pending_next_++], record_number);
    if (result != 0) return result;
  }
  pass_ = Pass::kEmpty;
  return 0;
}

int TableCursor::NextInChain(CStatement& stmt, uint32_t* record_number) {
  while (chain_next_ != 0) {
    const uint32_t record = chain_next_;
    chain_next_ = 0;
    // A link outside the file, or back to a record this walk has been to, ends it.
    if (record < first_record_ || record > record_count_) break;
    uint64_t& word = visited_bits_[record >> 6];
    const uint64_t bit = uint64_t{1} << (record & 63);
    if ((word & bit) != 0) break;
    word |= bit;
    visited_.push_back(record);
    if (develop::ReadRec(data_, record, scratch_) == nullptr) return Failed(stmt, data_);
    if (static_cast<size_t>(chain_link_offset_) + 4 <= data_length_) {
      chain_next_ = develop::DecodeU32(scratch_.data() + chain_link_offset_);
    }
    if (IsDeleted(scratch_.data(), data_length_)) continue;
    Deliver(stmt, scratch_.data(), record, record_number);
    return 1;
  }
  pass_ = Pass::kEmpty;
  return 0;
}

// The first `match_length` characters of the segment's pattern, each as its lowest
// case variant, from position `from` on, after `prefix` (from bytes of an entry); the
// free positions after the pattern hold the fill below every character.
void TableCursor::MatchStart(const Segment& s, int32_t from, const uint8_t* prefix) {
  const int32_t entry_length = index_->record_length;
  const int32_t width = develop::TextKeyWidth(entry_length);
  candidate_.assign(static_cast<size_t>(entry_length), 0);
  if (prefix != nullptr && from > 0)
    std::memcpy(candidate_.data(), prefix, static_cast<size_t>(from));
  for (int32_t k = from; k < width; ++k) {
    candidate_[static_cast<size_t>(k)] =
        k < s.match_length ? LowestVariant(s.pattern[static_cast<size_t>(k)]) : kBelowText;
  }
}

// After entry `e` failed to match at position `i`: the next key above it that could
// match, in candidate_. False when no such key is left.
bool TableCursor::NextCandidate(const Segment& s, const uint8_t* e, int32_t i) {
  int32_t at = i;
  int variant = VariantAbove(s.pattern[static_cast<size_t>(i)], e[i]);
  if (variant < 0) {
    // Nothing at i can follow e's first i characters: take the last earlier letter that
    // e has in upper case to lower case.
    at = -1;
    for (int32_t j = i - 1; j >= 0; --j) {
      const uint8_t c = s.pattern[static_cast<size_t>(j)];
      if (IsLetter(c) && e[j] == UpperOf(c)) {
        at = j;
        break;
      }
    }
    if (at < 0) return false;
    variant = Fold(s.pattern[static_cast<size_t>(at)]);
  }
  MatchStart(s, at + 1, e);
  // MatchStart copied e's first at + 1 bytes; the byte at `at` is the new variant.
  candidate_[static_cast<size_t>(at)] = static_cast<uint8_t>(variant);
  return true;
}

const uint8_t* TableCursor::EntryAt(CStatement& stmt, uint32_t position, bool* failed) {
  const auto entry_size = static_cast<size_t>(index_->record_length);
  if (position >= entries_first_ && position - entries_first_ < entries_count_) {
    return entries_.data() + static_cast<size_t>(position - entries_first_) * entry_size;
  }
  if (position == 0 || position > index_count_) return nullptr;
  const auto most = static_cast<uint32_t>(std::max<size_t>(1, kBlockBytes / entry_size));
  const uint32_t want =
      std::min({std::max<uint32_t>(chunk_, 1), most, index_count_ - position + 1});
  if (entries_.size() < want * entry_size) entries_.resize(want * entry_size);
  entries_count_ = 0;
  const uint32_t got = develop::ReadRecs(index_, position, want, entries_);
  if (got == 0) {
    *failed = true;
    Failed(stmt, index_);
    return nullptr;
  }
  entries_first_ = position;
  entries_count_ = got;
  chunk_ = std::min(most, chunk_ * 2);
  return entries_.data();
}

bool TableCursor::JumpTo(const std::vector<uint8_t>& candidate) {
  const int32_t entry_length = index_->record_length;
  const auto entry_size = static_cast<size_t>(entry_length);
  const uint8_t type = index_->key_type;
  // The entries already read often hold the next candidate: look there first.
  const uint32_t from = std::max(position_ + 1, entries_first_);
  const uint32_t end = entries_first_ + entries_count_;
  if (entries_count_ > 0 && from < end) {
    uint32_t lo = from;
    uint32_t hi = end;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const uint8_t* entry =
          entries_.data() + static_cast<size_t>(mid - entries_first_) * entry_size;
      if (develop::CompareKeys(type, entry, candidate.data(), entry_length) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < end) {
      position_ = lo;
      return true;
    }
    if (end > index_count_ && entries_first_ <= position_ + 1) return false;
  }
  const uint32_t position = SeekPosition(candidate);
  if (position > index_count_) return false;
  position_ = position;
  chunk_ = kFirstChunk;
  return true;
}

int TableCursor::NextInIndex(CStatement& stmt, uint32_t* record_number) {
  const int32_t entry_length = index_->record_length;
  const uint8_t type = index_->key_type;
  while (segment_ < segment_count_) {
    const Segment& s = segments_[segment_];
    if (!segment_started_) {
      segment_started_ = true;
      chunk_ = s.single ? 1 : kFirstChunk;
      if (s.match) {
        MatchStart(s, 0, nullptr);
        position_ = SeekPosition(candidate_);
      } else {
        position_ = s.from_first ? 1 : SeekPosition(s.start);
      }
    }
    bool failed = false;
    const uint8_t* e = EntryAt(stmt, position_, &failed);
    if (failed) return -1;
    // Free entries stand at the end of the index: they end every stretch.
    bool ends = e == nullptr || develop::IsKeySentinel(type, e, entry_length);
    if (!ends && s.match) {
      int32_t i = 0;
      while (i < s.match_length && Fold(e[i]) == Fold(s.pattern[static_cast<size_t>(i)])) ++i;
      if (i < s.match_length) {
        if (!NextCandidate(s, e, i) || !JumpTo(candidate_)) ends = true;
        if (!ends) continue;
      }
    } else if (!ends && s.has_end &&
               develop::CompareKeys(type, e, s.end.data(), entry_length) > 0) {
      ends = true;
    }
    if (ends) {
      ++segment_;
      segment_started_ = false;
      continue;
    }
    const uint32_t record =
        develop::EntryRecordNumber({e, static_cast<size_t>(entry_length)}, entry_length);
    ++position_;
    if (s.single) {
      ++segment_;
      segment_started_ = false;
    }
    if (record < first_record_ || record > record_count_) continue;
    const int result = ReadAndDeliver(stmt, record, record_number);
    if (result != 0) return result;
  }
  pass_ = Pass::kEmpty;
  return 0;
}

int TableCursor::ReadAndDeliver(CStatement& stmt, uint32_t record, uint32_t* record_number) {
  // An index walk or a chain that reaches records in ascending order (an index keyed by
  // record number, a chain written in entry order) reads them in blocks: the second of
  // two consecutive records loads the block that starts with it.
  const bool in_block = record >= block_first_ && record - block_first_ < block_count_;
  if (!in_block && record_count_ > 0 && record == last_single_ + 1 && record <= record_count_) {
    const auto capacity = static_cast<uint32_t>(std::max<size_t>(1, kBlockBytes / data_length_));
    const uint32_t want = std::min(capacity, record_count_ - record + 1);
    const size_t bytes = static_cast<size_t>(want) * data_length_;
    if (block_.size() < bytes) block_.resize(bytes);
    block_count_ = 0;
    const uint32_t got = develop::ReadRecs(data_, record, want, block_);
    if (got == 0) return Failed(stmt, data_);
    block_first_ = record;
    block_count_ = got;
  }
  last_single_ = record;
  const uint8_t* bytes = nullptr;
  if (record >= block_first_ && record - block_first_ < block_count_) {
    bytes = block_.data() + static_cast<size_t>(record - block_first_) * data_length_;
  } else {
    if (develop::ReadRec(data_, record, scratch_) == nullptr) return Failed(stmt, data_);
    bytes = scratch_.data();
  }
  if (IsDeleted(bytes, data_length_)) return 0;
  Deliver(stmt, bytes, record, record_number);
  return 1;
}

void TableCursor::Deliver(CStatement& stmt, const uint8_t* bytes, uint32_t record,
                          uint32_t* record_number) {
  std::vector<uint8_t>& target = stmt.query.tables[static_cast<size_t>(table_)].record;
  const size_t n = std::min(target.size(), data_length_);
  if (n > 0) std::memcpy(target.data(), bytes, n);
  if (n < target.size()) std::memset(target.data() + n, 0, target.size() - n);
  stmt.query.tables[static_cast<size_t>(table_)].record_number = record;
  if (record_number != nullptr) *record_number = record;
}

int TableCursor::Failed(CStatement& stmt, const develop::RecordFile* file) {
  std::string detail = "Cannot read ";
  if (file != nullptr) detail += file->path;
  stmt.SetError(kErrGeneral, detail);
  pass_ = Pass::kEmpty;
  return -1;
}

}  // namespace vl40::odbc
