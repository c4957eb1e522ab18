// Executing a prepared SELECT (see execution.h). One SQLExecute runs, in this order:
//   LockDataPointer   binds every value to its bytes and builds the scan plan: per
//                     table the fields to decode, the expressions of its level, the
//                     conditions that can be tested once its record is combined, and
//                     the row values it fills;
//   ResetAggregates, the work stores emptied;
//   OpenSourceFiles   the statement's file group, opened with deny-write sharing;
//   Scan              nested loops over the tables in planned order, one TableCursor
//                     each, writing every qualifying combination;
//   CloseAllSourceTable, then FinishResult (grouping.cpp): grouping, sorting,
//                     truncation and the cursor that the fetch functions read.
//
// Expressions are evaluated level by level: an expression's level is the highest table
// position among the columns it reads, so it is computed once per record of that table
// and not again for every combination of the tables after it. A condition is tested at
// the first level where everything it reads is known; a condition set of an outer join
// not before its owner table, whose null-extended row may exempt it.
//
// Outer joins: a left outer table gives one null-extended row when no record of its
// pass meets the conditions of its set (its ON condition) and of the sets below it.
// WHERE is no part of that decision: it is tested on every combined row, the
// null-extended ones included, so while an outer table's pass is open a failing WHERE
// only marks the combination as not to be written.
#include "odbc/engine/execution.h"

#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "odbc/cancel.h"
#include "catalog/derive.h"
#include "develop/bytes.h"
#include "develop/network_copy.h"
#include "develop/record_file.h"
#include "develop/report_files.h"
#include "odbc/engine/access.h"
#include "odbc/engine/chart_files.h"
#include "odbc/engine/convert.h"
#include "odbc/engine/derive_source.h"
#include "odbc/engine/evaluate.h"
#include "odbc/engine/group_hash.h"
#include "odbc/engine/grouping.h"
#include "odbc/engine/parser.h"
#include "odbc/engine/stored_value.h"
#include "odbc/errors.h"
#include "odbc/trace.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace vl40::odbc {

namespace {

using develop::DecodeI32;
using develop::DecodeU32;
using develop::EncodeI32;
using develop::EncodeU32;

// Keyset entries mark a table without a current row (outer joins) with this number.
constexpr int32_t kNoRecord = -1;
// Table id of UPDATE_LEDGER, the one table whose integer columns can be NULL.
constexpr uint16_t kUpdateLedgerTableId = 92;
// Item files keep record 1 in reserve.
constexpr int16_t kItemFiles[] = {3, 27, 30};

// How a field's value is produced from its table's current record.
enum class FieldKind : uint8_t {
  kDirect,      // the value's bytes are the field's bytes in the record
  kWiden,       // an integer field narrower than its type, read unsigned into the store
  kDerived,     // computed by its derivation rule into the value's store
  kTimeNumber,  // a time of day stored as a fraction of a day (8 bytes): seconds
};

// When a stored field reads as NULL.
enum class NullRule : uint8_t {
  kNever,
  kDateZero,  // a day number of 0
  kAllFF,     // every byte of the field 0xFF
};

struct FieldDecode {
  QueryValue* value = nullptr;
  const catalog::CatalogColumn* column = nullptr;  // kDerived
  catalog::DerivedRow* row = nullptr;              // kDerived: its table's row state
  const uint8_t* bytes = nullptr;                  // the field in its table's record buffer
  uint16_t width = 0;                              // bytes of the field in the record
  FieldKind kind = FieldKind::kDirect;
  NullRule null_rule = NullRule::kNever;
  int32_t length = 0;  // the indicator of a value that is not NULL
};

// One row value copied into the row-value record: from the bytes of the value it
// refers to (a field, an expression's result, a constant's store).
struct RowCopy {
  uint32_t place = 0;
  uint32_t size = 0;  // bytes of the entry
  const uint8_t* data = nullptr;
  const int32_t* indicator = nullptr;
  uint32_t source_size = 0;  // bytes readable at `data`
  bool text = false;
  bool strip = false;  // VARCHAR: trailing blanks dropped
};

struct TablePlan {
  TableCursor cursor;
  develop::RecordFile* data = nullptr;
  std::vector<FieldDecode> fields;
  std::vector<int32_t> expressions;  // of this level, in creation order
  std::vector<RowCopy> copies;       // row values of this level
  std::vector<int16_t> sets;         // condition sets tested at this level
  bool test_where = false;
  bool test_filter = false;
  // WHERE and the filter may prune here: no outer table stands at or before this level.
  bool prune = true;
  std::vector<int32_t> bounds;  // index bounds re-tested on the record
  // A left outer table owning its condition set: when no record of a pass meets the
  // conditions of these sets, it gives one null-extended row, forcing the sets and
  // emptying these tables.
  bool null_extends = false;
  std::vector<int16_t> forced_sets;
  std::vector<size_t> nulled_tables;
  // Set while an outer table before it stands in null-extended: this table then gives
  // exactly one row without a record.
  bool forced_null = false;
  int32_t record_number = kNoRecord;
  uint32_t sub_position = 0;
  uint64_t read = 0;
  // The derived-row state of the table (row preparation, derived columns), and whether
  // its records need preparing: a table kind with rules of its own, or derived columns.
  catalog::DerivedRow derived;
  bool prepares = false;
  // INVOICE_ITEM: the INVOICE table before it in the scan, whose current record tells
  // whether its items are a credit note's (-1 none).
  int invoice_table = -1;
  // Comparisons of the table's filter between a stored field and a fixed value, tested
  // on the record's bytes as soon as it is read: a record that fails one is passed over
  // before anything of it is decoded. The filter itself is still tested on the records
  // that pass. Before the row preparation, unless the preparation changes stored fields.
  std::vector<FieldComparison> fast_tests;
  bool fast_tests_first = true;
  // The filter tested before the rest of the row is made: the fields and expressions of
  // this level that the filter reads, decoded and evaluated first, then the others only
  // for the rows that pass (select-list columns, derived ones above all, are costly).
  bool filter_first = false;
  std::vector<FieldDecode> filter_fields;
  std::vector<int32_t> filter_expressions;
  std::vector<FieldDecode> rest_fields;
  std::vector<int32_t> rest_expressions;
};

}  // namespace

struct ScanPlan {
  std::vector<TablePlan> tables;
  std::vector<RowCopy> constants;  // row values of constants and markers
  // The converted bytes and indicators of those constants (the row values' own
  // indicators describe the row record).
  std::vector<std::vector<uint8_t>> constant_bytes;
  std::vector<int32_t> constant_indicators;
  std::vector<int32_t> levels;  // per expression; -1 reads no column
  // Expressions of constants and markers alone, evaluated once before the scan.
  std::vector<int32_t> constant_expressions;
  std::vector<uint8_t> keyset_entry;
  uint64_t produced = 0;  // rows written by this execution
  uint64_t matched = 0;   // combinations that met every condition set
  uint32_t scan_limit = 0;
  bool trace_records = false;
  uint32_t copy_threshold_ms = 0;
};

ExecutionState::ExecutionState() = default;
ExecutionState::~ExecutionState() = default;

namespace {

bool Fail(CStatement& stmt, uint16_t code, std::string_view detail = {}) {
  if (stmt.error == kErrNone) stmt.SetError(code, detail);
  return false;
}

bool AllFF(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0xFF) return false;
  }
  return true;
}

bool IsItemFile(int16_t file) {
  return std::find(std::begin(kItemFiles), std::end(kItemFiles), file) != std::end(kItemFiles);
}

bool IsLiteral(const QueryValue& value) {
  return value.kind == VAL_FIXED || value.kind == VAL_PARAM;
}

// Sizes of the entries of a record laid out by the parser (indicator, then bytes).
std::vector<uint32_t> EntrySizes(const std::vector<QueryValue>& values, size_t record_size) {
  std::vector<uint32_t> sizes(values.size(), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    const size_t end =
        i + 1 < values.size() ? static_cast<size_t>(values[i + 1].place) - 4 : record_size;
    const auto place = static_cast<size_t>(values[i].place);
    sizes[i] = end > place ? static_cast<uint32_t>(end - place) : 0;
  }
  return sizes;
}

// ---------------------------------------------------------------------------
// Levels

int32_t LevelOf(const QueryDescription& q, const std::vector<int32_t>& levels,
                const QueryValue& value);

int32_t InListLevel(const QueryDescription& q, const std::vector<int32_t>& levels, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= q.in_lists.size()) return -1;
  const InClause& in = q.in_lists[static_cast<size_t>(index)];
  int32_t level = LevelOf(q, levels, in.tested);
  for (const QueryValue& element : in.elements)
    level = std::max(level, LevelOf(q, levels, element));
  return level;
}

int32_t LevelOf(const QueryDescription& q, const std::vector<int32_t>& levels,
                const QueryValue& value) {
  if (value.index < 0) return -1;
  const auto i = static_cast<size_t>(value.index);
  switch (value.kind) {
    case VAL_FIELD:
      return i < q.fields.size() ? q.fields[i].table : -1;
    case VAL_EXPR:
    case VAL_COND:
      return i < levels.size() ? levels[i] : -1;
    case VAL_INLIST:
      return InListLevel(q, levels, value.index);
    default:
      return -1;
  }
}

// Whether a value can only be read once rows are grouped: an aggregate, a row value
// (read back from a group's first row), or an expression on one.
bool ReadAfterGrouping(const std::vector<bool>& after, const QueryValue& value) {
  switch (value.kind) {
    case VAL_AGG:
    case VAL_COLAGG:
      return true;
    case VAL_EXPR:
    case VAL_COND:
      return value.index >= 0 && static_cast<size_t>(value.index) < after.size() &&
             after[static_cast<size_t>(value.index)];
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Binding

// Points a field at its column in the table's record buffer, or at its own store when
// the value is computed by a derivation rule or widened. False with "Driver not capable"
// (the column's name as detail) for a column whose rule the driver does not know: never
// a wrong value.
bool BindField(CStatement& stmt, QueryField& field, FieldDecode& decode, catalog::DerivedRow& row) {
  const catalog::CatalogColumn& column = *field.column;
  QueryTable& table = stmt.query.tables[static_cast<size_t>(field.table)];
  QueryValue& value = field.value;
  value.indicator = &value.store_indicator;
  value.store_indicator = SQL_NULL_DATA;
  decode.value = &value;
  decode.length = value.length;
  const size_t fixed = FixedStoredSize(value.sql_type);
  if (column.derivation != 0) {
    if (!catalog::IsKnownDerivation(column.derivation)) {
      return Fail(stmt, kErrNotCapable, column.name);
    }
    decode.kind = FieldKind::kDerived;
    decode.column = &column;
    decode.row = &row;
    // Text: the column's bytes with their terminator; a memo its position; numbers
    // their stored form.
    value.store.assign(
        std::max<size_t>({fixed, 8, static_cast<size_t>(std::max<int16_t>(column.length, 1))}), 0);
    value.data = value.store.data();
    decode.length = value.memo_file >= 0 ? 4 : static_cast<int32_t>(fixed);
    return true;
  }
  const uint16_t width = catalog::StoredWidth(column);
  if (width == 0 || size_t{column.offset} + width > table.record.size()) {
    return Fail(stmt, kErrNotCapable, column.name);
  }
  decode.bytes = table.record.data() + column.offset;
  decode.width = width;
  switch (value.sql_type) {
    case SQL_DATE:
      decode.null_rule = NullRule::kDateZero;
      break;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_LONGVARCHAR:
      decode.null_rule =
          table.table->tableId == kUpdateLedgerTableId ? NullRule::kAllFF : NullRule::kNever;
      break;
    default:
      decode.null_rule = NullRule::kAllFF;
      break;
  }
  if (value.sql_type == SQL_TIME && width == 8) {
    // The files keep times of day as fractions of a day; the engine's TIME is seconds.
    decode.kind = FieldKind::kTimeNumber;
    value.store.assign(fixed, 0);
    value.data = value.store.data();
    decode.length = static_cast<int32_t>(fixed);
    return true;
  }
  if (fixed != 0 && width < fixed) {
    // A narrow integer field (a 1-byte SMALLINT): read unsigned, widened into the store.
    if (!IsIntegerType(value.sql_type) && value.sql_type != SQL_DATE) {
      return Fail(stmt, kErrNotCapable, column.name);
    }
    decode.kind = FieldKind::kWiden;
    value.store.assign(fixed, 0);
    value.data = value.store.data();
    decode.length = static_cast<int32_t>(fixed);
    return true;
  }
  decode.kind = FieldKind::kDirect;
  value.data = table.record.data() + column.offset;
  if (fixed != 0) decode.length = static_cast<int32_t>(fixed);
  return true;
}

// The copy of row value `index` from the value it refers to.
RowCopy CopyOf(const CStatement& stmt, const ExecutionState& e, size_t index) {
  const QueryValue& row = stmt.query.row_values[index];
  RowCopy copy;
  copy.place = static_cast<uint32_t>(row.place);
  copy.size = e.row_value_sizes[index];
  // A memo's value is the position of its text: bytes, not text.
  copy.text = IsTextType(row.sql_type) && row.memo_file < 0;
  copy.strip = row.sql_type == SQL_VARCHAR;
  const QueryValue& source = IsLiteral(row) ? row : CanonicalValue(stmt, row);
  if (!source.store.empty() &&
      (source.data == nullptr || (source.data >= source.store.data() &&
                                  source.data < source.store.data() + source.store.size()))) {
    copy.data = source.store.data();
    copy.source_size = static_cast<uint32_t>(source.store.size());
  } else {
    copy.data = source.data;
    copy.source_size = source.data != nullptr ? static_cast<uint32_t>(StoredValueSize(source)) : 0;
  }
  copy.indicator = source.indicator != nullptr ? source.indicator : &source.store_indicator;
  if (copy.data == nullptr) copy.source_size = 0;
  return copy;
}

void WriteNullEntry(uint8_t* record, const RowCopy& copy) {
  EncodeI32(record + copy.place - 4, SQL_NULL_DATA);
}

// Copies row values into the row-value record: fixed values whole, text up to its
// NUL (VARCHAR without trailing blanks), always terminated.
void CopyRowValues(const std::vector<RowCopy>& copies, uint8_t* record, bool null) {
  for (const RowCopy& c : copies) {
    if (null || c.data == nullptr || c.source_size == 0 || *c.indicator == SQL_NULL_DATA) {
      WriteNullEntry(record, c);
      continue;
    }
    uint8_t* to = record + c.place;
    if (c.text) {
      if (c.size == 0) {
        WriteNullEntry(record, c);
        continue;
      }
      const size_t most = std::min<size_t>(c.size - 1, c.source_size);
      const void* nul = std::memchr(c.data, 0, most);
      size_t n =
          nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - c.data) : most;
      if (c.strip) {
        while (n > 0 && c.data[n - 1] == ' ') --n;
      }
      std::memcpy(to, c.data, n);
      to[n] = 0;
      EncodeI32(to - 4, static_cast<int32_t>(n));
    } else {
      const size_t n = std::min(c.size, c.source_size);
      std::memcpy(to, c.data, n);
      if (n < c.size) std::memset(to + n, 0, c.size - n);
      EncodeI32(to - 4, static_cast<int32_t>(c.size));
    }
  }
}

// Decodes the used fields of a table from its current record, with the NULL rules;
// derived fields by their rules.
void DecodeFields(std::vector<FieldDecode>& fields, catalog::DeriveSource& source) {
  for (FieldDecode& f : fields) {
    QueryValue& v = *f.value;
    bool null = false;
    switch (f.kind) {
      case FieldKind::kDirect:
        break;
      case FieldKind::kWiden: {
        uint64_t number = 0;
        for (uint16_t i = 0; i < f.width; ++i) number |= uint64_t{f.bytes[i]} << (8 * i);
        EncodeStoredInteger(v.sql_type, static_cast<int64_t>(number), v.store);
        break;
      }
      case FieldKind::kTimeNumber: {
        const double day = develop::DecodeDouble(f.bytes);
        if (!(day >= 0.0 && day <= 1.0)) {
          v.store_indicator = SQL_NULL_DATA;
          continue;
        }
        const auto seconds = static_cast<int64_t>(std::llround(day * 86400.0));
        EncodeStoredInteger(v.sql_type, std::min<int64_t>(seconds, 86399), v.store);
        break;
      }
      case FieldKind::kDerived: {
        catalog::DerivedValue out(v.memo_file >= 0 ? catalog::kSqlLongvarchar : v.sql_type,
                                  v.store);
        catalog::DeriveColumnValue(*f.column, *f.row, source, out);
        if (out.IsNull()) {
          v.store_indicator = SQL_NULL_DATA;
        } else if (IsTextType(v.sql_type) && v.memo_file < 0) {
          v.store_indicator = static_cast<int32_t>(
              strnlen(reinterpret_cast<const char*>(v.store.data()), v.store.size()));
        } else {
          v.store_indicator = f.length;
        }
        continue;
      }
    }
    switch (f.null_rule) {
      case NullRule::kNever:
        break;
      case NullRule::kDateZero:
        null = f.bytes[0] == 0 && f.bytes[1] == 0;
        break;
      case NullRule::kAllFF:
        null = AllFF(f.bytes, f.width);
        break;
    }
    v.store_indicator = null ? SQL_NULL_DATA : f.length;
  }
}

void DecodeNullFields(std::vector<FieldDecode>& fields) {
  for (FieldDecode& f : fields) f.value->store_indicator = SQL_NULL_DATA;
}

bool EvaluateList(CStatement& stmt, const std::vector<int32_t>& expressions) {
  for (const int32_t i : expressions) {
    if (!EvaluateExpression(stmt, static_cast<size_t>(i))) return false;
  }
  return true;
}

bool EvaluateLevel(CStatement& stmt, const TablePlan& tp) {
  return EvaluateList(stmt, tp.expressions);
}

// A condition reference that is absent counts as true.
bool Holds(const CStatement& stmt, const QueryValue& condition) {
  if (condition.kind == VAL_NONE || condition.kind == VAL_TRUE) return true;
  return ConditionTrue(stmt, condition);
}

bool HasCondition(const QueryValue& condition) {
  return condition.kind != VAL_NONE && condition.kind != VAL_TRUE;
}

// The conjuncts of a condition: the terms of its top-level ANDs.
void CollectConjuncts(const QueryDescription& q, const QueryValue& condition,
                      std::vector<int32_t>& out) {
  if (condition.kind != VAL_COND || condition.index < 0 ||
      static_cast<size_t>(condition.index) >= q.expressions.size()) {
    return;
  }
  const Expression& e = q.expressions[static_cast<size_t>(condition.index)];
  if (e.op == OP_AND) {
    CollectConjuncts(q, e.left, out);
    CollectConjuncts(q, e.right, out);
    return;
  }
  out.push_back(condition.index);
}

// The stored field of table `t` that `operand` names, as its decode reads it; null for
// anything else (a derived field, another table's, not a field).
const FieldDecode* StoredFieldOf(const QueryDescription& q, size_t t, const TablePlan& tp,
                                 const QueryValue& operand) {
  if (operand.kind != VAL_FIELD || operand.index < 0 ||
      static_cast<size_t>(operand.index) >= q.fields.size()) {
    return nullptr;
  }
  const QueryField& field = q.fields[static_cast<size_t>(operand.index)];
  if (field.table != static_cast<int16_t>(t)) return nullptr;
  for (const FieldDecode& decode : tp.fields) {
    if (decode.value != &field.value) continue;
    if (decode.kind != FieldKind::kDirect && decode.kind != FieldKind::kWiden) return nullptr;
    return &decode;
  }
  return nullptr;
}

// Compiles the comparisons of table `t`'s filter that a record's bytes decide alone.
void CompileFastTests(const CStatement& stmt, size_t t, TablePlan& tp) {
  tp.fast_tests.clear();
  const QueryDescription& q = stmt.query;
  const QueryTable& table = q.tables[t];
  const catalog::RowKind kind = catalog::RowKindOfTable(table.table->tableId);
  // A bill-of-materials walk reads other records into the buffer row by row.
  if (!tp.prune || !tp.test_filter || kind == catalog::RowKind::kStockComp) return;
  tp.fast_tests_first = kind != catalog::RowKind::kInvoice && kind != catalog::RowKind::kItem;
  std::vector<int32_t> conjuncts;
  CollectConjuncts(q, table.filter, conjuncts);
  for (const int32_t index : conjuncts) {
    const Expression& e = q.expressions[static_cast<size_t>(index)];
    if (!IsComparison(e.op)) continue;
    bool field_on_left = true;
    const FieldDecode* decode = StoredFieldOf(q, t, tp, e.left);
    if (decode == nullptr) {
      decode = StoredFieldOf(q, t, tp, e.right);
      field_on_left = false;
    }
    if (decode == nullptr) continue;
    FieldBytes bytes;
    bytes.bytes = decode->bytes;
    bytes.width = decode->width;
    bytes.widen = decode->kind == FieldKind::kWiden;
    bytes.null_rule = decode->null_rule == NullRule::kDateZero ? FieldBytes::kDateZero
                      : decode->null_rule == NullRule::kAllFF  ? FieldBytes::kAllFF
                                                               : FieldBytes::kNever;
    bytes.sql_type = decode->value->sql_type;
    FieldComparison test;
    if (CompileFieldComparison(stmt, e, field_on_left, bytes, test)) {
      tp.fast_tests.push_back(std::move(test));
    }
  }
}

// Marks the expressions and fields that `value` reads, through expressions and IN lists.
void MarkReads(const QueryDescription& q, const QueryValue& value, std::vector<bool>& expressions,
               std::vector<bool>& fields) {
  if (value.index < 0) return;
  const auto i = static_cast<size_t>(value.index);
  switch (value.kind) {
    case VAL_FIELD:
      if (i < fields.size()) fields[i] = true;
      break;
    case VAL_EXPR:
    case VAL_COND:
      if (i < expressions.size() && !expressions[i]) {
        expressions[i] = true;
        MarkReads(q, q.expressions[i].left, expressions, fields);
        MarkReads(q, q.expressions[i].right, expressions, fields);
      }
      break;
    case VAL_INLIST:
      if (i < q.in_lists.size()) {
        MarkReads(q, q.in_lists[i].tested, expressions, fields);
        for (const QueryValue& element : q.in_lists[i].elements) {
          MarkReads(q, element, expressions, fields);
        }
      }
      break;
    default:
      break;
  }
}

// Splits table `t`'s fields and expressions into those its filter reads and the others,
// when the filter may reject a record on its own (nothing outer before it) and the row
// holds more than the filter reads.
void SplitFilterFirst(const QueryDescription& q, size_t t, TablePlan& tp) {
  tp.filter_first = false;
  tp.filter_fields.clear();
  tp.filter_expressions.clear();
  tp.rest_fields.clear();
  tp.rest_expressions.clear();
  if (!tp.prune || !tp.test_filter) return;
  std::vector<bool> expressions(q.expressions.size(), false);
  std::vector<bool> fields(q.fields.size(), false);
  MarkReads(q, q.tables[t].filter, expressions, fields);
  for (const FieldDecode& decode : tp.fields) {
    bool read = false;
    for (size_t i = 0; i < q.fields.size() && !read; ++i) {
      read = fields[i] && decode.value == &q.fields[i].value;
    }
    (read ? tp.filter_fields : tp.rest_fields).push_back(decode);
  }
  for (const int32_t i : tp.expressions) {
    (expressions[static_cast<size_t>(i)] ? tp.filter_expressions : tp.rest_expressions)
        .push_back(i);
  }
  tp.filter_first = !tp.rest_fields.empty() || !tp.rest_expressions.empty();
}

bool FastTestsHold(const TablePlan& tp) {
  for (const FieldComparison& test : tp.fast_tests) {
    if (!FieldComparisonHolds(test)) return false;
  }
  return true;
}

// Builds the scan plan of the bound description (see the file comment).
bool BuildPlan(CStatement& stmt, ExecutionState& e) {
  QueryDescription& q = stmt.query;
  auto plan = std::make_unique<ScanPlan>();
  const size_t n = q.tables.size();
  plan->tables.resize(n);

  // Expression levels and the expressions left for grouping.
  plan->levels.assign(q.expressions.size(), -1);
  std::vector<bool> after(q.expressions.size(), false);
  e.finish_expressions.clear();
  for (size_t i = 0; i < q.expressions.size(); ++i) {
    const Expression& x = q.expressions[i];
    // An IN test's right operand is its list: the level of the list's values.
    const int32_t level =
        std::max(LevelOf(q, plan->levels, x.left), LevelOf(q, plan->levels, x.right));
    plan->levels[i] = std::min<int32_t>(level, static_cast<int32_t>(n) - 1);
    after[i] = x.aggregate == AGG_ALREADY || ReadAfterGrouping(after, x.left) ||
               ReadAfterGrouping(after, x.right);
    if (after[i]) {
      e.finish_expressions.push_back(static_cast<int32_t>(i));
    } else if (level < 0) {
      plan->constant_expressions.push_back(static_cast<int32_t>(i));
    } else {
      plan->tables[static_cast<size_t>(plan->levels[i])].expressions.push_back(
          static_cast<int32_t>(i));
    }
  }

  // Fields, by table.
  for (QueryField& field : q.fields) {
    if (field.table < 0 || static_cast<size_t>(field.table) >= n) continue;
    TablePlan& tp = plan->tables[static_cast<size_t>(field.table)];
    FieldDecode decode;
    if (!BindField(stmt, field, decode, tp.derived)) return false;
    if (decode.kind == FieldKind::kDerived) tp.prepares = true;
    tp.fields.push_back(decode);
  }
  for (size_t t = 0; t < n; ++t) {
    TablePlan& tp = plan->tables[t];
    const catalog::CatalogTable* table = q.tables[t].table;
    const catalog::RowKind kind = catalog::RowKindOfTable(table->tableId);
    if (kind != catalog::RowKind::kPlain) tp.prepares = true;
    if (table->tableId == catalog::table_ids::kInvoiceItem) {
      for (size_t u = 0; u < t; ++u) {
        if (q.tables[u].table->tableId == catalog::table_ids::kInvoice)
          tp.invoice_table = static_cast<int>(u);
      }
    }
  }

  // Row values: constants once, the others at the level of what they read.
  const size_t literals =
      static_cast<size_t>(std::count_if(q.row_values.begin(), q.row_values.end(), IsLiteral));
  plan->constant_bytes.resize(literals);
  plan->constant_indicators.resize(literals);
  size_t literal = 0;
  for (size_t i = 0; i < q.row_values.size(); ++i) {
    const QueryValue& row = q.row_values[i];
    RowCopy copy = CopyOf(stmt, e, i);
    if (IsLiteral(row)) {
      std::vector<uint8_t>& bytes = plan->constant_bytes[literal];
      bytes.assign(copy.data, copy.data + copy.source_size);
      plan->constant_indicators[literal] = *copy.indicator;
      copy.data = bytes.data();
      copy.indicator = &plan->constant_indicators[literal];
      ++literal;
      plan->constants.push_back(copy);
      continue;
    }
    const int32_t level = LevelOf(q, plan->levels, row);
    if (level < 0) {
      plan->constants.push_back(copy);
    } else {
      plan->tables[static_cast<size_t>(level)].copies.push_back(copy);
    }
  }

  // Owners of condition sets (their first table in scan order).
  std::vector<int32_t> owner(q.condition_sets.size(), -1);
  for (size_t t = 0; t < n; ++t) {
    const int16_t s = q.tables[t].condition_set;
    if (s >= 0 && static_cast<size_t>(s) < owner.size() && owner[static_cast<size_t>(s)] < 0) {
      owner[static_cast<size_t>(s)] = static_cast<int32_t>(t);
    }
  }
  // Conditions are tested at the first level where all they read is known, a set not
  // before its owner (whose null-extended row forces it).
  for (size_t s = 0; s < q.condition_sets.size(); ++s) {
    q.condition_sets[s].forced = false;
    const QueryValue& condition = q.condition_sets[s].condition;
    if (!HasCondition(condition)) continue;
    const int32_t level = std::max({LevelOf(q, plan->levels, condition), owner[s], 0});
    plan->tables[static_cast<size_t>(std::min<int32_t>(level, static_cast<int32_t>(n) - 1))]
        .sets.push_back(static_cast<int16_t>(s));
  }
  if (HasCondition(q.where)) {
    const int32_t level = std::max(LevelOf(q, plan->levels, q.where), 0);
    plan->tables[static_cast<size_t>(std::min<int32_t>(level, static_cast<int32_t>(n) - 1))]
        .test_where = true;
  }

  for (size_t t = 0; t < n; ++t) {
    TablePlan& tp = plan->tables[t];
    QueryTable& table = q.tables[t];
    table.no_current_row = false;
    tp.test_filter = HasCondition(table.filter);
    // Bound conditions of kinds "=", "<=" and "<" are tested again on the records an
    // index range gives.
    if (table.index_file > 0) {
      for (const int32_t bound : {table.lower_bound, table.upper_bound}) {
        if (bound < 0 || static_cast<size_t>(bound) >= q.expressions.size()) continue;
        const int16_t op = q.expressions[static_cast<size_t>(bound)].op;
        if ((op == OP_EQ || op == OP_LE || op == OP_LT) &&
            plan->levels[static_cast<size_t>(bound)] <= static_cast<int32_t>(t)) {
          tp.bounds.push_back(bound);
        }
      }
    }
    // Outer joins: the first table of its set, joined left outer.
    const int16_t s = table.condition_set;
    if (table.join_kind == kJoinLeftOuter && s >= 0 && static_cast<size_t>(s) < owner.size() &&
        owner[static_cast<size_t>(s)] == static_cast<int32_t>(t)) {
      tp.null_extends = true;
      tp.forced_sets.push_back(s);
      // The sets below it.
      for (bool grew = true; grew;) {
        grew = false;
        for (size_t other = 0; other < q.condition_sets.size(); ++other) {
          const auto id = static_cast<int16_t>(other);
          const int16_t parent = q.condition_sets[other].parent;
          if (parent >= 0 &&
              std::find(tp.forced_sets.begin(), tp.forced_sets.end(), parent) !=
                  tp.forced_sets.end() &&
              std::find(tp.forced_sets.begin(), tp.forced_sets.end(), id) == tp.forced_sets.end()) {
            tp.forced_sets.push_back(id);
            grew = true;
          }
        }
      }
      for (size_t u = t + 1; u < n; ++u) {
        const int16_t set = q.tables[u].condition_set;
        if (std::find(tp.forced_sets.begin(), tp.forced_sets.end(), set) != tp.forced_sets.end()) {
          tp.nulled_tables.push_back(u);
        }
      }
    }
  }

  for (size_t t = 0, outer = 0; t < n; ++t) {
    if (plan->tables[t].null_extends) outer = 1;
    plan->tables[t].prune = outer == 0;
  }
  for (size_t t = 0; t < n; ++t) {
    CompileFastTests(stmt, t, plan->tables[t]);
    SplitFilterFirst(q, t, plan->tables[t]);
  }

  plan->keyset_entry.assign(8 * n, 0);
  e.plan = std::move(plan);
  return true;
}

// ---------------------------------------------------------------------------
// Files

// The company files a statement reads: each table's data file, the index of its
// planned access (not for record-number access), the extra files of its table kind,
// and DEPARTM.DTA always.
std::vector<develop::FileNumber> StatementFileList(const QueryDescription& q,
                                                   develop::CompanyFileSet& set) {
  std::vector<develop::FileNumber> files;
  const auto listed = [&files](develop::FileNumber number) {
    return std::find(files.begin(), files.end(), number) != files.end();
  };
  const auto add_file = [&files, &listed](develop::FileNumber number) {
    if (number >= 0 && !listed(number)) files.push_back(number);
  };
  // The files the rules of a table kind read are only kept open for speed (a rule reads
  // a file that is not open by itself): one the company lacks must not stop the query.
  const auto add = [&](develop::FileNumber number) {
    if (listed(number)) return;
    const develop::RecordFile* file = set.File(number);
    if (file != nullptr && platform::Files().FileExists(file->path)) add_file(number);
  };
  for (const QueryTable& table : q.tables) {
    const int16_t data = table.table->dataFile;
    add_file(data);
    if (table.index_file > 0) add_file(table.index_file);
    switch (data) {
      case 12:
      case 36:
        // Splits read their headers, aging reads the allocations, the flags look up
        // banks and nominal accounts; the counter record names the control accounts.
        for (const develop::FileNumber extra : {12, 36, 37, 11, 16, 10, 15, 0, 18}) add(extra);
        break;
      case 131:
      case 132:
        for (const develop::FileNumber extra : {131, 132, 134, 11, 16, 10, 15, 0, 18}) add(extra);
        break;
      case 1:
      case 25:
      case 28:
        // Tax analysis walks the items; totals need the tax rates.
        for (const develop::FileNumber extra : {data == 1 ? 3 : data == 25 ? 27 : 30, 18, 50})
          add(extra);
        break;
      case 3:
      case 27:
        add(18);
        break;
      case 30:
        for (const develop::FileNumber extra : {83, 92, 85, 94, 6, 18}) add(extra);
        break;
      case 4:
        // Bills of materials read their components through the product index.
        for (const develop::FileNumber extra : {5, 6, 7}) add(extra);
        break;
      case 0:
        for (const develop::FileNumber extra : {18, 10}) add(extra);
        break;
      case 140:
        for (const develop::FileNumber extra : {108, 36, 12}) add(extra);
        break;
      case 17:
      case kChartDescriptor:
        add(17);
        break;
      default:
        break;
    }
  }
  add_file(19);
  return files;
}

bool SameList(const develop::StatementFiles& files, const std::vector<develop::FileNumber>& want) {
  if (files.list.size() != want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (files.list[i].file_number != want[i]) return false;
  }
  return true;
}

// Opens the statement's file group (kept from an earlier execution when it reads the
// same files). False with "Cannot open data file".
bool OpenSourceFiles(CStatement& stmt, ExecutionState& e) {
  CConnection& dbc = *stmt.connection;
  const QueryDescription& q = stmt.query;
  const std::vector<develop::FileNumber> want = StatementFileList(q, dbc.file_set);
  if (e.files && (e.files->set != &dbc.file_set || !SameList(*e.files, want))) e.files.reset();
  if (!e.files) {
    e.files = std::make_unique<develop::StatementFiles>(&dbc.file_set);
    e.files->keep_descriptors = Trace().Settings().pool_file_handle;
    for (const develop::FileNumber number : want) develop::AddStatementFile(e.files.get(), number);
  }
  for (const QueryTable& table : q.tables) {
    const int16_t data = table.table->dataFile;
    if (data < develop::kCompanyFileRows) continue;
    // The chart file of the first chart; the scan moves on to the others.
    const bool prepared =
        data == kChartDescriptor
            ? PointChartFile(stmt, NextChart(stmt, 0))
            : develop::PrepareReportFile(e.files.get(), data, table.table->recordLength,
                                         dbc.data_folder, stmt.connect_values.ufid) != 0;
    if (!prepared) return Fail(stmt, kErrOpenDataFile, table.table->name);
  }
  if (!develop::OpenStatementFiles(e.files.get())) return Fail(stmt, kErrOpenDataFile);
  return true;
}

// ---------------------------------------------------------------------------
// Row preparation

// Prepares the record just read into table `tp`'s buffer: the rows it gives, 0 to skip
// it. An INVOICE_ITEM record read after its INVOICE header in the scan is a credit
// note's item when that header's current record is one (its items are negated).
void NoteRecord(const QueryDescription& q, TablePlan& tp, uint32_t record_number) {
  catalog::DerivedRow& row = tp.derived;
  row.recordNumber = record_number;
  if (tp.invoice_table >= 0) {
    constexpr size_t kInvoiceTypeCode = 1250;
    const QueryTable& invoice = q.tables[static_cast<size_t>(tp.invoice_table)];
    const uint8_t code = !invoice.no_current_row && invoice.record.size() > kInvoiceTypeCode
                             ? invoice.record[kInvoiceTypeCode]
                             : 0;
    row.creditNoteHeader = code == 3 || code == 4;
  }
}

uint32_t PrepareTableRecord(const QueryDescription& q, TablePlan& tp, catalog::DeriveSource& source,
                            uint32_t record_number) {
  NoteRecord(q, tp, record_number);
  return catalog::PrepareDerivedRecord(tp.derived, source);
}

// ---------------------------------------------------------------------------
// The scan

class Scan {
 public:
  Scan(CStatement& stmt, ExecutionState& e)
      : stmt_(stmt), q_(stmt.query), e_(e), plan_(*e.plan), last_(q_.tables.size() - 1) {}

  enum Result { kGoOn, kStop, kFail };

  // `rejected`: WHERE or a table filter failed above while an outer table's pass was
  // open; the combinations below still count as matches of that table's ON condition
  // but are not written.
  Result Table(size_t t, bool rejected);

 private:
  Result Combine(size_t t, bool rejected);
  uint32_t PrepareRecord(size_t t, uint32_t record_number);
  bool WriteRow();
  void Force(TablePlan& tp, bool on);
  bool Cancelled(size_t t);

  CStatement& stmt_;
  QueryDescription& q_;
  ExecutionState& e_;
  ScanPlan& plan_;
  size_t last_;
};

bool Scan::Cancelled(size_t t) {
  // A cancel from another thread, or the statement's query timeout; the error is set.
  if (!ExecutionMustStop(stmt_, e_.start_ms)) return false;
  if (Trace().On(TraceFlag::kCancel)) {
    char text[80];
    std::snprintf(text, sizeof text, "\r\n**** query cancelled in ScanSourceTable, table %x",
                  static_cast<unsigned>(t));
    DebuggerOutput(text);
  }
  return true;
}

void Scan::Force(TablePlan& tp, bool on) {
  for (const int16_t s : tp.forced_sets) q_.condition_sets[static_cast<size_t>(s)].forced = on;
  for (const size_t u : tp.nulled_tables) {
    plan_.tables[u].forced_null = on;
    q_.tables[u].no_current_row = on;
  }
}

Scan::Result Scan::Table(size_t t, bool rejected) {
  TablePlan& tp = plan_.tables[t];
  QueryTable& table = q_.tables[t];
  uint8_t* row = e_.row_record.data();

  if (tp.forced_null) {
    // An outer table before this one stands in null-extended: one row without a record.
    table.no_current_row = true;
    tp.record_number = kNoRecord;
    DecodeNullFields(tp.fields);
    if (!EvaluateLevel(stmt_, tp)) return kFail;
    CopyRowValues(tp.copies, row, true);
    return Combine(t, rejected);
  }

  const uint64_t matched_at_entry = plan_.matched;
  if (!tp.cursor.Begin(stmt_)) {
    Fail(stmt_, kErrGeneral);
    return kFail;
  }
  develop::StatementFiles* files = e_.files.get();
  while (true) {
    if (files != nullptr && files->files_on_network && !files->files_copied) {
      develop::MaybeCopyToLocal(files, e_.start_ms, plan_.copy_threshold_ms);
    }
    uint32_t record_number = 0;
    const int got = tp.cursor.Next(stmt_, &record_number);
    if (got < 0) {
      Fail(stmt_, kErrGeneral);
      return kFail;
    }
    bool null_row = false;
    if (got > 0) {
      if (Cancelled(t)) return kFail;
      ++tp.read;
      if (t == 0) ++e_.progress.values[1];
      if (plan_.trace_records) Trace().Format("%X", static_cast<unsigned>(t));
      // Deleted records are all 0xFF, whatever the access path gave.
      if (AllFF(table.record.data(), static_cast<size_t>(tp.data->record_length))) continue;
      table.no_current_row = false;
      tp.record_number = static_cast<int32_t>(record_number);
      tp.sub_position = 0;
      table.sub_position = 0;
      // A record its filter's plain comparisons reject is passed over at once.
      if (tp.fast_tests_first && !FastTestsHold(tp)) continue;
      // Row preparation: the rows the record gives (none: it is skipped).
      tp.derived.chart = tp.cursor.Chart();
      if (tp.prepares && PrepareRecord(t, record_number) == 0) continue;
      if (!tp.fast_tests_first && !FastTestsHold(tp)) continue;
      // A category's keyset entry keeps the chart whose file holds its record.
      if (tp.derived.kind == catalog::RowKind::kCategory) tp.sub_position = tp.derived.chart;
    } else if (tp.null_extends && plan_.matched == matched_at_entry && stmt_.error == kErrNone) {
      // No record of this pass met the conditions of its set (its ON condition) and of
      // the sets below it: one null-extended row, exempt from them (not from WHERE).
      null_row = true;
      Force(tp, true);
      table.no_current_row = true;
      tp.record_number = kNoRecord;
      DecodeNullFields(tp.fields);
    } else {
      break;
    }
    // One pass for each row the record gives.
    Result result = kGoOn;
    while (true) {
      result = kFail;
      if (null_row || !tp.filter_first) {
        if (!null_row) DecodeFields(tp.fields, *e_.source);
        if (EvaluateLevel(stmt_, tp)) {
          CopyRowValues(tp.copies, row, table.no_current_row);
          result = Combine(t, rejected);
        }
      } else {
        DecodeFields(tp.filter_fields, *e_.source);
        if (EvaluateList(stmt_, tp.filter_expressions)) {
          result = kGoOn;
          if (ConditionTrue(stmt_, table.filter)) {
            DecodeFields(tp.rest_fields, *e_.source);
            result = kFail;
            if (EvaluateList(stmt_, tp.rest_expressions)) {
              CopyRowValues(tp.copies, row, table.no_current_row);
              result = Combine(t, rejected);
            }
          }
        }
      }
      if (result != kGoOn || null_row || !tp.prepares ||
          !catalog::NextDerivedRow(tp.derived, *e_.source)) {
        break;
      }
      tp.sub_position = tp.derived.subPosition;
      table.sub_position = tp.derived.subPosition;
      if (Cancelled(t)) return kFail;
    }
    if (null_row) {
      Force(tp, false);
      table.no_current_row = false;
    }
    if (result != kGoOn) return result;
    if (null_row) break;
  }
  return kGoOn;
}

uint32_t Scan::PrepareRecord(size_t t, uint32_t record_number) {
  TablePlan& tp = plan_.tables[t];
  return PrepareTableRecord(q_, tp, *e_.source, record_number);
}

Scan::Result Scan::Combine(size_t t, bool rejected) {
  TablePlan& tp = plan_.tables[t];
  const QueryTable& table = q_.tables[t];
  if (!table.no_current_row) {
    for (const int32_t bound : tp.bounds) {
      if (!ConditionTrue(stmt_, q_.expressions[static_cast<size_t>(bound)].result)) return kGoOn;
    }
  }
  for (const int16_t s : tp.sets) {
    const ConditionSet& set = q_.condition_sets[static_cast<size_t>(s)];
    if (!set.forced && !Holds(stmt_, set.condition)) return kGoOn;
  }
  // WHERE and the filters (copies of WHERE conditions) prune at once, unless an outer
  // table's pass is open at or above this level: whether its records met their ON
  // condition is decided below, before WHERE may reject the combination.
  if (!rejected &&
      ((tp.test_filter && !table.no_current_row && !ConditionTrue(stmt_, table.filter)) ||
       (tp.test_where && !Holds(stmt_, q_.where)))) {
    if (tp.prune) return kGoOn;
    rejected = true;
  }
  if (t < last_) return Table(t + 1, rejected);

  ++plan_.matched;
  if (rejected) return kGoOn;
  ++plan_.produced;
  if (!WriteRow()) return kFail;
  if (plan_.scan_limit != 0 && plan_.produced >= plan_.scan_limit) return kStop;
  return kGoOn;
}

bool StoreFailed(CStatement& stmt, const RecordStore& store) {
  return Fail(stmt, store.OpenFailed() ? kErrOpenResultFile : kErrDiskFull);
}

bool Scan::WriteRow() {
  const std::span<const uint8_t> row(e_.row_record);
  if (q_.grouped) {
    if (!q_.group_keys.empty()) {
      ++e_.rows_selected;
      if (e_.groups) {
        switch (e_.groups->Add(stmt_, row)) {
          case GroupTable::Added::kHeld:
            return true;
          case GroupTable::Added::kFailed:
            return false;
          case GroupTable::Added::kNotHeld:
            break;
        }
      }
      return e_.rows.Append(row) || StoreFailed(stmt_, e_.rows);
    }
    // Aggregates without GROUP BY: accumulated at once; the first row gives the
    // values of the constant columns.
    if (e_.rows_selected++ == 0 && !row.empty()) {
      std::memcpy(e_.group_row.data(), row.data(), row.size());
    }
    return AccumulateRow(stmt_);
  }
  ++e_.rows_selected;
  if (q_.keyset) {
    uint8_t* entry = plan_.keyset_entry.data();
    for (size_t t = 0; t < plan_.tables.size(); ++t) {
      const TablePlan& tp = plan_.tables[t];
      EncodeI32(entry + 8 * t, q_.tables[t].no_current_row ? kNoRecord : tp.record_number);
      EncodeU32(entry + 8 * t + 4, tp.sub_position);
    }
    if (!e_.keyset.Append(plan_.keyset_entry)) return StoreFailed(stmt_, e_.keyset);
  }
  if (q_.build_result_set && !e_.rows.Append(row)) return StoreFailed(stmt_, e_.rows);
  return true;
}

// ---------------------------------------------------------------------------
// Traces

uint32_t TraceAddress(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// "\r\n<what> %04x:%04x": a 32-bit count as its high and low halves.
void TraceCount(const char* what, uint64_t count) {
  const auto value = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
  Trace().Text("\r\n");
  Trace().Text(what);
  Trace().Format(" %04x:%04x", value >> 16, value & 0xFFFFu);
}

void TraceStart(const CStatement& stmt) {
  if (Trace().On(TraceFlag::kPrepare) || Trace().On(TraceFlag::kExecute)) {
    Trace().Format("\r\n{SQLExecute, lpStmt=%08x, lpDbc=%08x StateType=%04x", TraceAddress(&stmt),
                   TraceAddress(stmt.connection), static_cast<unsigned>(stmt.query.statement_kind));
  }
  if (Trace().On(TraceFlag::kBrief)) {
    std::string names;
    for (size_t t = 0; t < stmt.query.tables.size() && t < 6; ++t) {
      if (t != 0) names += ", ";
      names += stmt.query.tables[t].table->name;
    }
    Trace().Text("\r\nSELECT: ");
    Trace().Text(std::string_view(names));
  }
}

// ---------------------------------------------------------------------------
// SQLExecute's steps

// Memory of the store of rows carried through their sort: it is read in sequence, so it
// holds little more than one block written ahead.
constexpr size_t kInOrderBudget = 1u << 20;

bool ExecuteSteps(CStatement& stmt) {
  ExecutionState& e = *stmt.exec;
  QueryDescription& q = stmt.query;
  if (stmt.connection == nullptr || q.tables.empty()) return Fail(stmt, kErrSequence);

  if (!LockDataPointer(stmt)) return false;
  ResetAggregates(stmt);

  // The work stores, emptied; each spills to a file of the statement (grouped result
  // and keyset share one: a keyset statement is never grouped).
  const std::string& rows_path = stmt.result_file.path;
  e.rows.Reset(q.row_value_record_size, rows_path);
  e.grouped.Reset(q.result_record_size, stmt.work_files[0].path);
  e.keyset.Reset(8 * q.tables.size(), stmt.work_files[0].path);
  e.positions.Reset(8, stmt.work_files[1].path);
  // Only a row file is carried through its sort: then neither of the stores above
  // uses their file.
  e.in_order.Reset(q.row_value_record_size, stmt.work_files[0].path, kInOrderBudget);
  e.rows_selected = 0;
  e.result_rows = 0;
  e.sorted = false;
  e.rows_in_order = false;
  e.progress = ProgressBlock{};
  if (GroupTable::Hashable(q)) {
    if (!e.groups) e.groups = std::make_unique<GroupTable>();
    e.groups->Reset(stmt);
  } else {
    e.groups.reset();
  }

  if (!OpenSourceFiles(stmt, e)) return false;
  // The company's settings are read anew by each execution, when a rule first asks.
  if (!e.source) e.source = std::make_unique<StatementSource>(stmt);
  e.source->Refresh();
  ScanPlan& plan = *e.plan;
  develop::CompanyFileSet& set = stmt.connection->file_set;
  for (size_t t = 0; t < q.tables.size(); ++t) {
    QueryTable& table = q.tables[t];
    TablePlan& tp = plan.tables[t];
    tp.data = set.File(table.table->dataFile);
    if (tp.data == nullptr ||
        static_cast<size_t>(std::max(tp.data->record_length, 0)) > table.record.size()) {
      return Fail(stmt, kErrOpenDataFile, table.table->name);
    }
    develop::RecordFile* index = table.index_file > 0 ? set.File(table.index_file) : nullptr;
    tp.cursor.Setup(stmt, static_cast<int>(t), tp.data, index);
    tp.derived.Reset(table.table, table.record);
  }
  {
    develop::RecordFile* first = plan.tables[0].data;
    uint32_t total = develop::RecCount(first);
    if (IsItemFile(q.tables[0].table->dataFile) && total > 0) --total;
    e.progress.values[0] = static_cast<int32_t>(total);
  }

  // The effective early row limit: the planner's, or without it the statement's own
  // when nothing is sorted or grouped (the first rows found are then the result).
  plan.scan_limit = q.scan_limit;
  if (plan.scan_limit == 0 && q.row_limit != 0 && !q.grouped && q.sort_keys.empty()) {
    plan.scan_limit = q.row_limit;
  }
  e.scan_limit = plan.scan_limit;
  plan.trace_records = Trace().On(TraceFlag::kExecute);
  plan.copy_threshold_ms = stmt.connection->threshold_to_file_copy_time;
  plan.produced = 0;
  plan.matched = 0;

  for (const int32_t i : plan.constant_expressions) {
    if (!EvaluateExpression(stmt, static_cast<size_t>(i))) return false;
  }
  CopyRowValues(plan.constants, e.row_record.data(), false);
  Scan scan(stmt, e);
  const bool scanned = scan.Table(0, false) != Scan::kFail;

  develop::CloseAllSourceTable(e.files.get(), Trace().FileCloseOnExecute());
  if (Trace().On(TraceFlag::kExecute)) {
    for (size_t t = 0; t < plan.tables.size(); ++t) {
      const auto read = static_cast<uint32_t>(std::min<uint64_t>(plan.tables[t].read, UINT32_MAX));
      Trace().Format("\r\nRead %04x:%04x records in table %04x", read >> 16, read & 0xFFFFu,
                     static_cast<unsigned>(t));
    }
  }
  if (!scanned) return false;
  return FinishResult(stmt);
}

}  // namespace

// ---------------------------------------------------------------------------

bool LockDataPointer(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  ExecutionState& e = *stmt.exec;
  e.plan.reset();
  e.row_record.assign(q.row_value_record_size, 0);
  e.result_record.assign(q.result_record_size, 0);
  e.transfer.assign(q.transfer_size, 0);
  e.group_row.assign(q.row_value_record_size, 0);
  e.row_value_sizes = EntrySizes(q.row_values, q.row_value_record_size);
  e.result_sizes = EntrySizes(q.result_columns, q.result_record_size);
  for (size_t c = 0; c < q.result_columns.size(); ++c) {
    if (q.result_columns[c].place < 4) return Fail(stmt, kErrSequence);
  }
  for (size_t r = 0; r < q.row_values.size(); ++r) {
    if (q.row_values[r].place < 4) return Fail(stmt, kErrSequence);
  }

  // Record buffers: as long as the data file's records or the catalog's layout.
  const CConnection& dbc = *stmt.connection;
  for (QueryTable& table : q.tables) {
    const develop::RecordFile& file = dbc.file_set.files[static_cast<size_t>(
        std::clamp<int>(table.table->dataFile, 0, develop::kCompanyFileSetSize - 1))];
    const size_t length = std::max<size_t>(table.table->recordLength,
                                           static_cast<size_t>(std::max(file.record_length, 0)));
    table.record.assign(length, 0);
    table.no_current_row = false;
  }

  BindValueStores(stmt);
  for (Aggregate& aggregate : q.aggregates) {
    QueryValue& acc = aggregate.accumulator;
    acc.store.assign(std::max<size_t>(StoredValueSize(acc), 8), 0);
    acc.data = acc.store.data();
    acc.indicator = &acc.store_indicator;
    acc.store_indicator = SQL_NULL_DATA;
  }
  // Constants and markers of the select list are converted into their own stores.
  for (QueryValue& row : q.row_values) {
    if (IsLiteral(row)) row.data = nullptr;
  }
  for (QueryValue& column : q.result_columns) {
    if (IsLiteral(column)) column.data = nullptr;
  }
  if (!ConvertStatementValues(stmt)) return false;

  if (!BuildPlan(stmt, e)) return false;

  // Row values lie in the row-value record (grouped statements: on the group's first
  // row, where HAVING and expressions on aggregates read them).
  uint8_t* rows = q.grouped ? e.group_row.data() : e.row_record.data();
  for (QueryValue& row : q.row_values) {
    row.data = rows + row.place;
    row.indicator = &row.store_indicator;
    row.store_indicator = SQL_NULL_DATA;
  }
  return true;
}

bool BuildResultRecord(CStatement& stmt, uint32_t row) {
  QueryDescription& q = stmt.query;
  if (!stmt.exec || !stmt.exec->plan) return Fail(stmt, kErrSequence);
  ExecutionState& e = *stmt.exec;
  ScanPlan& plan = *e.plan;
  if (Trace().On(TraceFlag::kWrite)) {
    Trace().Format("\r\n{BuildResultRecord, dwRec=%04lx, %s", static_cast<unsigned long>(row),
                   q.tables.empty() ? "" : q.tables[0].alias.c_str());
  }
  if (!e.keyset.Read(row, plan.keyset_entry)) return Fail(stmt, kErrGeneral);
  if (e.source) e.source->ForgetLookups();
  CopyRowValues(plan.constants, e.row_record.data(), false);
  for (size_t t = 0; t < plan.tables.size(); ++t) {
    TablePlan& tp = plan.tables[t];
    QueryTable& table = q.tables[t];
    const int32_t number = DecodeI32(plan.keyset_entry.data() + 8 * t);
    tp.record_number = number;
    table.record_number = number == kNoRecord ? 0 : static_cast<uint32_t>(number);
    if (number == kNoRecord) {
      table.no_current_row = true;
      DecodeNullFields(tp.fields);
    } else {
      table.no_current_row = false;
      develop::RecordFile* data = tp.data;
      const uint32_t sub_position = DecodeU32(plan.keyset_entry.data() + 8 * t + 4);
      const bool category = tp.derived.kind == catalog::RowKind::kCategory;
      if (category && !PointChartFile(stmt, sub_position)) {
        return Fail(stmt, kErrOpenDataFile, table.table->name);
      }
      if (data == nullptr ||
          develop::ReadRec(
              data, static_cast<uint32_t>(number),
              std::span<uint8_t>(table.record.data(), static_cast<size_t>(data->record_length))) ==
              nullptr) {
        return Fail(stmt, kErrGeneral, table.table->name);
      }
      // Deleted since the execution: the row is gone.
      if (AllFF(table.record.data(), static_cast<size_t>(data->record_length))) {
        return Fail(stmt, kErrDeletedRecord);
      }
      if (tp.prepares) {
        // The row the record gave at its sub-position, prepared again; a record that
        // no longer gives it lost the row.
        NoteRecord(q, tp, static_cast<uint32_t>(number));
        tp.derived.chart = category ? sub_position : 0;
        if (!catalog::SeekDerivedRow(tp.derived, *e.source, category ? 0 : sub_position)) {
          return Fail(stmt, kErrDeletedRecord);
        }
        tp.sub_position = sub_position;
        table.sub_position = tp.derived.subPosition;
      }
      DecodeFields(tp.fields, *e.source);
    }
    if (!EvaluateLevel(stmt, tp)) return false;
    CopyRowValues(tp.copies, e.row_record.data(), table.no_current_row);
  }
  return true;
}

void CloseResult(CStatement& stmt) {
  stmt.cursor = ResultCursor{};
  stmt.rows_selected = 0;
  stmt.result_rows = 0;
  stmt.result_position = 0;
  if (!stmt.exec) return;
  ExecutionState& e = *stmt.exec;
  e.rows.Clear();
  e.grouped.Clear();
  e.keyset.Clear();
  e.positions.Clear();
  e.in_order.Clear();
  e.rows_selected = 0;
  e.result_rows = 0;
  e.sorted = false;
  e.rows_in_order = false;
}

SQLRETURN Execute(CStatement& stmt) {
  TraceStart(stmt);
  stmt.ClearError();
  if (!stmt.query.prepared) {
    stmt.SetError(kErrSequence);
    if (Trace().On(TraceFlag::kExecute)) Trace().Text(" SQLExecute}");
    return SQL_ERROR;
  }
  if (!stmt.exec) stmt.exec = std::make_unique<ExecutionState>();
  ExecutionState& e = *stmt.exec;
  // A cancel seen by an earlier execution is over; a pending one stops this one.
  int seen = 2;
  stmt.cancel_state.compare_exchange_strong(seen, 0);
  stmt.executing.store(true);
  e.executing = true;
  CloseResult(stmt);
  e.start_ms = platform::GetClock().TickMs();

  bool ok = false;
  try {
    ok = ExecuteSteps(stmt);
  } catch (const std::bad_alloc&) {
    stmt.SetError(kErrOutOfMemory);
  }
  if (!ok) {
    // A failed execution leaves no result.
    if (stmt.error == kErrNone) stmt.SetError(kErrGeneral);
    const uint16_t error = stmt.error;
    const std::string detail = stmt.error_detail;
    CloseResult(stmt);
    if (e.files) develop::CloseAllSourceTable(e.files.get(), Trace().FileCloseOnExecute());
    stmt.SetError(error, detail);
  } else {
    stmt.rows_selected = e.rows_selected;
    stmt.result_rows = e.result_rows;
  }
  if (Trace().On(TraceFlag::kExecute)) {
    TraceCount("Records selected", e.rows_selected);
    TraceCount("Result rows", ok ? e.result_rows : 0);
    if (ok) Trace().Text("\r\nPass");
    Trace().Text(" SQLExecute}");
  }
  if (Trace().On(TraceFlag::kExecuteTime)) {
    Trace().Format("\r\nTime taken: %ld msec",
                   static_cast<long>(platform::GetClock().TickMs() - e.start_ms));
  }
  e.executing = false;
  int pending = 1;
  stmt.cancel_state.compare_exchange_strong(pending, 2);
  // Last: SQLCancel waits for this before it closes the cursor.
  stmt.executing.store(false);
  return ok ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN ExecDirect(CStatement& stmt, const SQLCHAR* text, SQLINTEGER length) {
  // The previous result describes the statement that is about to be replaced.
  CloseResult(stmt);
  const SQLRETURN rc = Prepare(stmt, text, length);
  if (rc != SQL_SUCCESS) return rc;
  return Execute(stmt);
}

}  // namespace vl40::odbc
