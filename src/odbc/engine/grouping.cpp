// Grouping, aggregation and the final result (see grouping.h). After the scan:
//   GROUP BY       the row store sorted by the group keys (SortRows), cut into groups,
//                  each accumulated and finished;
//   no GROUP BY    the aggregates accumulated during the scan finished once;
//   ORDER BY       the result store (rows, or grouped result records) sorted into the
//                  position store;
// then truncation to the row limit and the cursor the fetch functions read.
//
// Sorting keeps the keys in memory within a budget and merges runs beyond it; no row is
// read from a work file per comparison.
#include "odbc/engine/grouping.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "odbc/cancel.h"
#include "develop/bytes.h"
#include "odbc/engine/evaluate.h"
#include "odbc/engine/group_hash.h"
#include "odbc/engine/sort.h"
#include "odbc/engine/stored_value.h"
#include "odbc/errors.h"
#include "odbc/trace.h"

namespace vl40::odbc {

namespace {

using develop::DecodeDouble;
using develop::DecodeI32;
using develop::DecodeU32;
using develop::EncodeDouble;
using develop::EncodeI32;

// The cancel status is tested every this many rows while groups are cut.
constexpr uint32_t kCancelTestRows = 1024;

bool Fail(CStatement& stmt, uint16_t code) {
  if (stmt.error == kErrNone) stmt.SetError(code);
  return false;
}

bool StoreFailed(CStatement& stmt, const RecordStore& store) {
  return Fail(stmt, store.OpenFailed() ? kErrOpenResultFile : kErrDiskFull);
}

// A cancel from another thread, or the statement's query timeout passed; the error
// that goes with it is set.
bool CancelPending(CStatement& stmt) {
  return stmt.exec && ExecutionMustStop(stmt, stmt.exec->start_ms);
}

bool SortFailed(CStatement& stmt, SortStatus status) {
  switch (status) {
    case SortStatus::kDone:
      return true;
    case SortStatus::kCancelled:
      if (Trace().On(TraceFlag::kCancel)) DebuggerOutput("\r\n**** query cancelled in QuickSort()");
      return Fail(stmt, kErrCancelled);
    case SortStatus::kOpenFailed:
      return Fail(stmt, kErrOpenResultFile);
    case SortStatus::kWriteFailed:
      break;
  }
  return Fail(stmt, kErrDiskFull);
}

// Writes a value into a record entry (`to` its bytes, the indicator before them):
// fixed values whole, text up to its terminator and terminated.
void PutEntry(uint8_t* to, uint32_t size, bool text, const uint8_t* from, size_t from_size,
              int32_t indicator) {
  if (indicator == SQL_NULL_DATA || from == nullptr || from_size == 0 || size == 0) {
    EncodeI32(to - 4, SQL_NULL_DATA);
    return;
  }
  if (text) {
    const size_t most = std::min<size_t>(size - 1, from_size);
    const void* nul = std::memchr(from, 0, most);
    const size_t n =
        nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - from) : most;
    std::memmove(to, from, n);
    to[n] = 0;
    EncodeI32(to - 4, static_cast<int32_t>(n));
    return;
  }
  const size_t n = std::min<size_t>(size, from_size);
  std::memmove(to, from, n);
  if (n < size) std::memset(to + n, 0, size - n);
  EncodeI32(to - 4, static_cast<int32_t>(size));
}

// The bytes a value holds now: its own store when its data lie there.
std::pair<const uint8_t*, size_t> BytesOf(const QueryValue& value) {
  if (!value.store.empty() && value.data >= value.store.data() &&
      value.data < value.store.data() + value.store.size()) {
    return {value.store.data(), value.store.size()};
  }
  return {value.data, value.data != nullptr ? StoredValueSize(value) : 0};
}

void SetAccumulatorNull(QueryValue& acc) {
  acc.store_indicator = SQL_NULL_DATA;
}

// Finishes the current group: COUNT and AVG from their counts, the expressions on
// aggregates and row values, the result record from the result columns (row values
// from the group's first row, all NULL when no row qualified), HAVING; then the
// aggregates start afresh.
bool FinishGroup(CStatement& stmt, bool have_rows) {
  QueryDescription& q = stmt.query;
  ExecutionState& e = *stmt.exec;
  for (Aggregate& a : q.aggregates) {
    QueryValue& acc = a.accumulator;
    switch (a.kind) {
      case AGG_COUNT:
      case AGG_COUNT_ALL:
        EncodeI32(acc.store.data(), static_cast<int32_t>(a.count));
        acc.store_indicator = 4;
        break;
      case AGG_AVG:
        if (a.count != 0 && acc.store_indicator != SQL_NULL_DATA) {
          EncodeDouble(acc.store.data(), DecodeDouble(acc.store.data()) / a.count);
        } else {
          SetAccumulatorNull(acc);
        }
        break;
      default:
        break;
    }
  }
  // Row values read by HAVING and by expressions lie on the group's first row.
  for (QueryValue& row : q.row_values) {
    row.store_indicator = have_rows ? DecodeI32(e.group_row.data() + row.place - 4) : SQL_NULL_DATA;
  }
  for (const int32_t i : e.finish_expressions) {
    Expression& x = q.expressions[static_cast<size_t>(i)];
    // Arithmetic on an aggregate that is NULL (AVG, MIN, MAX of nothing) is NULL.
    if (IsArithmetic(x.op) && (IsNullValue(stmt, x.left) || IsNullValue(stmt, x.right))) {
      QueryValue& result = x.result;
      if (result.store.size() < std::max<size_t>(StoredValueSize(result), 2)) {
        result.store.resize(std::max<size_t>(StoredValueSize(result), 2), 0);
      }
      result.data = result.store.data();
      result.indicator = &result.store_indicator;
      result.store_indicator = SQL_NULL_DATA;
      continue;
    }
    if (!EvaluateExpression(stmt, static_cast<size_t>(i))) return false;
  }

  uint8_t* record = e.result_record.data();
  for (size_t c = 0; c < q.result_columns.size(); ++c) {
    const QueryValue& column = q.result_columns[c];
    uint8_t* to = record + column.place;
    const bool text = IsTextType(column.sql_type) && column.memo_file < 0;
    if (column.kind == VAL_COLAGG) {
      if (!have_rows || column.index < 0 ||
          static_cast<size_t>(column.index) >= q.row_values.size()) {
        EncodeI32(to - 4, SQL_NULL_DATA);
        continue;
      }
      const auto r = static_cast<size_t>(column.index);
      const uint8_t* from = e.group_row.data() + q.row_values[r].place;
      PutEntry(to, e.result_sizes[c], text, from, e.row_value_sizes[r], DecodeI32(from - 4));
      continue;
    }
    const QueryValue& value = CanonicalValue(stmt, column);
    const auto [from, from_size] = BytesOf(value);
    const int32_t indicator = value.indicator != nullptr ? *value.indicator : SQL_NULL_DATA;
    PutEntry(to, e.result_sizes[c], text, from, from_size, indicator);
  }

  const bool keep = q.having.kind == VAL_NONE || ConditionTrue(stmt, q.having);
  if (keep && !e.grouped.Append(e.result_record)) return StoreFailed(stmt, e.grouped);
  ResetAggregates(stmt);
  return true;
}

// Whether the row in the row record starts a new group (its keys differ from the
// group's first row's).
bool NewGroup(const ExecutionState& e, std::span<const RowKey> keys) {
  return CompareRowKeys(keys, e.row_record.data(), e.group_row.data()) != 0;
}

SortControl ControlFor(CStatement& stmt, int32_t& sections_done) {
  SortControl control;
  control.cancelled = [&stmt] { return CancelPending(stmt); };
  control.step_done = [&sections_done](uint32_t steps) {
    sections_done = static_cast<int32_t>(steps);
  };
  control.work_path = stmt.work_files[2].path;
  return control;
}

// The work stores keep no file handle open while their records fit in memory; the trace
// shows the invalid handle then, as for a file not open.
void TraceSort() {
  if (Trace().On(TraceFlag::kSort)) {
    Trace().Format("\r\n{SortResultSet, fIndex.handle = %04x", 0xFFFFu);
    Trace().Format(", hResult = %04x", 0xFFFFu);
  }
  if (Trace().On(TraceFlag::kExecute)) Trace().Text("\r\nPerforming manual sort");
}

// GROUP BY: the groups held by the group table in key order, merged with the rows of
// the row file (groups the table did not hold) sorted by the group keys and cut into
// groups.
bool GroupRows(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  ExecutionState& e = *stmt.exec;
  const std::vector<RowKey> keys = GroupKeysOf(q);
  GroupTable* held = e.groups.get();
  if (held != nullptr) held->Sort();
  const uint64_t held_count = held != nullptr ? held->Count() : 0;

  e.progress.values[2] = static_cast<int32_t>(e.rows.Count());
  e.progress.values[3] = 0;
  uint64_t count = 0;
  if (e.rows.Count() > 0) {
    TraceSort();
    const SortStatus status =
        SortRows(e.rows, keys, ControlFor(stmt, e.progress.values[3]), e.positions);
    if (!SortFailed(stmt, status)) return false;
    count = e.positions.Count();
  }
  e.progress.values[3] = -1;

  uint8_t entry[8];
  auto read_row = [&](uint64_t i) {
    if (!e.positions.Read(i, entry)) return StoreFailed(stmt, e.positions);
    if (!e.rows.Read(DecodeU32(entry), e.row_record)) return StoreFailed(stmt, e.rows);
    return true;
  };
  if (count > 0 && !read_row(0)) return false;
  uint64_t i = 0;  // the next row of the row file, in the row record
  uint64_t g = 0;  // the next held group
  uint64_t steps = 0;
  while (i < count || g < held_count) {
    if (steps++ % kCancelTestRows == 0 && CancelPending(stmt)) return Fail(stmt, kErrCancelled);
    if (g < held_count &&
        (i >= count || CompareRowKeys(keys, held->FirstRow(g), e.row_record.data()) <= 0)) {
      std::memcpy(e.group_row.data(), held->FirstRow(g), e.group_row.size());
      held->LoadAggregates(stmt, g);
      ++g;
      if (!FinishGroup(stmt, true)) return false;
      continue;
    }
    std::memcpy(e.group_row.data(), e.row_record.data(), e.row_record.size());
    do {
      if (!AccumulateRow(stmt)) return false;
      if (++i < count && !read_row(i)) return false;
      if (i % kCancelTestRows == 0 && CancelPending(stmt)) return Fail(stmt, kErrCancelled);
    } while (i < count && !NewGroup(e, keys));
    if (!FinishGroup(stmt, true)) return false;
  }
  return true;
}

// ORDER BY: the result store sorted into the position store.
bool SortResult(CStatement& stmt, const RecordStore& source) {
  QueryDescription& q = stmt.query;
  ExecutionState& e = *stmt.exec;
  std::vector<RowKey> keys;
  for (const SortKey& key : q.sort_keys) {
    const QueryValue& column = q.result_columns[static_cast<size_t>(key.column)];
    int32_t place = column.place;
    if (!q.grouped) {
      // The record is a row-value record: the key lies where its row value does.
      if (column.kind != VAL_COLAGG || column.index < 0 ||
          static_cast<size_t>(column.index) >= q.row_values.size()) {
        return Fail(stmt, kErrGeneral);
      }
      place = q.row_values[static_cast<size_t>(column.index)].place;
    }
    keys.push_back(RowKey{column.sql_type, column.length, static_cast<size_t>(place),
                          static_cast<size_t>(place - 4), key.descending});
  }
  e.progress.values[4] = static_cast<int32_t>(std::min<uint64_t>(source.Count(), INT32_MAX));
  e.progress.values[5] = 0;
  TraceSort();
  SortControl control = ControlFor(stmt, e.progress.values[5]);
  // A row file that spilled to disk is carried through the sort, so that fetching
  // reads the sorted rows in sequence rather than one record at a time from all over
  // the file; once read, the row file is let go.
  RecordStore* in_order = nullptr;
  if (!q.grouped && !q.keyset && &source == &e.rows && source.Spilled()) {
    in_order = &e.in_order;
    control.rows_read = [&e] { e.rows.Release(); };
  }
  const SortStatus status = SortRows(source, keys, control, e.positions, in_order);
  e.progress.values[5] = -1;
  if (!SortFailed(stmt, status)) return false;
  e.sorted = true;
  e.rows_in_order = in_order != nullptr;
  return true;
}

// ---------------------------------------------------------------------------
// The cursor

// The record of result row k in its store.
bool RecordOfRow(CStatement& stmt, uint32_t k, uint32_t& record) {
  ExecutionState& e = *stmt.exec;
  record = k;
  if (!e.sorted || e.rows_in_order) return true;
  uint8_t entry[8];
  if (!e.positions.Read(k, entry)) return StoreFailed(stmt, e.positions);
  record = DecodeU32(entry);
  return true;
}

// Whether the result columns are still the ones this result was bound to (a new
// preparation replaces them).
bool StillBound(const CStatement& stmt) {
  const QueryDescription& q = stmt.query;
  const ExecutionState& e = *stmt.exec;
  if (!q.prepared || q.result_columns.size() != e.transfer_indicators.size()) return false;
  return q.result_columns.empty() ||
         q.result_columns[0].data == e.transfer.data() + e.transfer_indicators[0] + 4;
}

bool LoadResultRow(CStatement& stmt, uint32_t k) {
  if (!stmt.exec || !StillBound(stmt) || k >= stmt.cursor.row_count) {
    return Fail(stmt, kErrSequence);
  }
  QueryDescription& q = stmt.query;
  ExecutionState& e = *stmt.exec;
  uint32_t record = 0;
  if (!RecordOfRow(stmt, k, record)) return false;
  if (q.keyset) {
    if (!BuildResultRecord(stmt, record)) return false;
    std::memcpy(e.transfer.data(), e.row_record.data(), e.row_record.size());
  } else {
    const RecordStore& store = q.grouped ? e.grouped : (e.rows_in_order ? e.in_order : e.rows);
    if (!store.Read(record, e.transfer)) return StoreFailed(stmt, store);
  }
  for (size_t c = 0; c < q.result_columns.size(); ++c) {
    q.result_columns[c].store_indicator = DecodeI32(e.transfer.data() + e.transfer_indicators[c]);
  }
  return true;
}

uint32_t BookmarkOfRow(CStatement& stmt, uint32_t k) {
  // With bookmarks on a row's bookmark is its position after sorting.
  if (stmt.use_bookmarks || !stmt.exec || !stmt.exec->sorted) return k;
  uint8_t entry[8];
  if (!stmt.exec->positions.Read(k, entry)) return k;
  return DecodeU32(entry + 4);
}

bool FindBookmark(CStatement& stmt, uint32_t bookmark, uint32_t& row) {
  if (bookmark >= stmt.cursor.row_count) return false;
  if (stmt.use_bookmarks || !stmt.exec || !stmt.exec->sorted) {
    row = bookmark;
    return true;
  }
  // Bookmarks before sorting: searched backwards from min(bookmark, N - 1).
  uint8_t entry[8];
  for (uint32_t k = bookmark + 1; k-- > 0;) {
    if (!stmt.exec->positions.Read(k, entry)) return false;
    if (DecodeU32(entry + 4) == bookmark) {
      row = k;
      return true;
    }
  }
  return false;
}

// Points the result columns at the transfer buffer: a result record for grouped
// statements, a row-value record otherwise (each column where its row value lies).
bool BindResultColumns(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  ExecutionState& e = *stmt.exec;
  e.transfer_indicators.assign(q.result_columns.size(), 0);
  for (size_t c = 0; c < q.result_columns.size(); ++c) {
    QueryValue& column = q.result_columns[c];
    int32_t place = column.place;
    if (!q.grouped) {
      if (column.kind != VAL_COLAGG || column.index < 0 ||
          static_cast<size_t>(column.index) >= q.row_values.size()) {
        return Fail(stmt, kErrGeneral);
      }
      place = q.row_values[static_cast<size_t>(column.index)].place;
    }
    if (place < 4 || static_cast<size_t>(place) > e.transfer.size()) return Fail(stmt, kErrGeneral);
    column.data = e.transfer.data() + place;
    column.indicator = &column.store_indicator;
    column.store_indicator = SQL_NULL_DATA;
    e.transfer_indicators[c] = static_cast<uint32_t>(place - 4);
  }
  return true;
}

}  // namespace

void ResetAggregates(CStatement& stmt) {
  for (Aggregate& a : stmt.query.aggregates) {
    a.count = 0;
    QueryValue& acc = a.accumulator;
    const size_t size = std::max<size_t>(StoredValueSize(acc), 8);
    if (acc.store.size() < size) acc.store.resize(size, 0);
    acc.data = acc.store.data();
    acc.indicator = &acc.store_indicator;
    switch (a.kind) {
      case AGG_COUNT:
      case AGG_COUNT_ALL:
        EncodeI32(acc.store.data(), 0);
        acc.store_indicator = 4;
        break;
      case AGG_SUM:
        EncodeDouble(acc.store.data(), 0.0);
        acc.store_indicator = 8;
        break;
      default:  // AVG, MIN, MAX
        acc.store_indicator = SQL_NULL_DATA;
        break;
    }
  }
}

bool AccumulateValue(CStatement& stmt, const Aggregate& a, const uint8_t* row, uint32_t& count,
                     int32_t& indicator, std::span<uint8_t> bytes) {
  const QueryDescription& q = stmt.query;
  const ExecutionState& e = *stmt.exec;
  if (a.kind == AGG_COUNT_ALL) {
    ++count;
    return true;
  }
  const int32_t r = a.input.index;
  if (a.input.kind != VAL_COLAGG || r < 0 || static_cast<size_t>(r) >= q.row_values.size()) {
    return Fail(stmt, kErrSyntaxExpression);
  }
  const QueryValue& input = q.row_values[static_cast<size_t>(r)];
  const uint8_t* value = row + input.place;
  const int32_t value_indicator = DecodeI32(value - 4);
  if (value_indicator == SQL_NULL_DATA) return true;  // NULL inputs are skipped
  const uint32_t size = e.row_value_sizes[static_cast<size_t>(r)];
  switch (a.kind) {
    case AGG_SUM:
    case AGG_AVG: {
      double number = 0;
      if (!DecodeStoredNumber(input.sql_type, {value, size}, number) || bytes.size() < 8) {
        return Fail(stmt, kErrSyntaxExpression);
      }
      const double sum = indicator == SQL_NULL_DATA ? 0.0 : DecodeDouble(bytes.data());
      EncodeDouble(bytes.data(), sum + number);
      indicator = 8;
      break;
    }
    case AGG_MIN:
    case AGG_MAX: {
      bool take = indicator == SQL_NULL_DATA;
      if (!take) {
        const int c =
            CompareValuesForSort(input.sql_type, input.length, bytes.data(), false, value, false);
        take = a.kind == AGG_MIN ? c > 0 : c < 0;
      }
      if (take) {
        const size_t n = std::min<size_t>(size, bytes.size());
        // Text entries of the row record are terminated within their size.
        std::memcpy(bytes.data(), value, n);
        indicator = value_indicator;
      }
      break;
    }
    default:  // COUNT counts what is not NULL
      break;
  }
  ++count;
  return true;
}

bool AccumulateRow(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  const uint8_t* row = stmt.exec->row_record.data();
  for (Aggregate& a : q.aggregates) {
    QueryValue& acc = a.accumulator;
    if (!AccumulateValue(stmt, a, row, a.count, acc.store_indicator, acc.store)) return false;
    acc.data = acc.store.data();
  }
  return true;
}

bool FinishResult(CStatement& stmt) {
  QueryDescription& q = stmt.query;
  ExecutionState& e = *stmt.exec;
  if (q.grouped) {
    if (!q.group_keys.empty()) {
      if (!GroupRows(stmt)) return false;
    } else if (!FinishGroup(stmt, e.rows_selected > 0)) {
      return false;
    }
  }
  const RecordStore& source = q.grouped ? e.grouped : e.rows;
  uint64_t rows = 0;
  if (q.grouped || q.build_result_set) {
    rows = source.Count();
  } else if (q.keyset) {
    rows = e.keyset.Count();
  } else {
    rows = e.rows_selected;
  }
  // Position entries and the result-row count are 32-bit.
  if (rows > UINT32_MAX) return Fail(stmt, kErrDiskFull);
  e.result_rows = static_cast<uint32_t>(rows);

  if (!q.sort_keys.empty() && (q.grouped || q.build_result_set) && e.result_rows > 0) {
    if (!SortResult(stmt, source)) return false;
  }
  if (q.row_limit != 0 && e.result_rows > q.row_limit) {
    if (Trace().On(TraceFlag::kExecute)) Trace().Text("\r\nPerforming manual truncation");
    e.result_rows = q.row_limit;
  }
  if (!BindResultColumns(stmt)) return false;

  ResultCursor& cursor = stmt.cursor;
  cursor = ResultCursor{};
  cursor.open = true;
  cursor.row_count = e.result_rows;
  cursor.first_row = 0;
  cursor.load_row = LoadResultRow;
  cursor.bookmark_of = BookmarkOfRow;
  cursor.find_bookmark = FindBookmark;
  return true;
}

}  // namespace vl40::odbc
