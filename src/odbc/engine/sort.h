// Sorting result rows: the value comparison shared by sorting, grouping, MIN and MAX,
// and SortRows, which orders the rows of a RecordStore by a list of keys. The order
// is that of the keys (NULLs first, text ignoring case, 5e-9 equality, descending
// keys reversed); rows with equal keys come out in their record order, though callers
// should not depend on it. Keys are extracted and sorted in memory within a budget;
// beyond it sorted runs go to a work file and are merged, so memory stays flat
// whatever the row count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "odbc/engine/result_store.h"

namespace vl40::odbc {

// Compares two values of one column (stored forms of evaluate.h); `a_null` and
// `b_null` tell NULLs. `length` is the column length (text: characters compared at
// most). Negative, 0 or positive. NULL comes first and two NULLs are equal; CHAR and
// VARCHAR ignore ASCII case (other bytes compare unsigned) and end at a NUL; whole
// numbers and day numbers compare exactly; FLOAT, DOUBLE, TIME and TIMESTAMP values
// closer than 5e-9 are equal (a NaN sorts after every number); a value of any other
// type is "less" than any other value, even an equal one (SortRows treats such keys
// as equal, so that its order stays consistent).
int CompareValuesForSort(int16_t sql_type, int32_t length, const uint8_t* a, bool a_null,
                         const uint8_t* b, bool b_null);

// One key of a row record: the value at `offset` of `sql_type` and `length`, its
// 32-bit indicator at `indicator_offset` (-1 NULL).
struct RowKey {
  int16_t sql_type = 0;
  int32_t length = 0;
  size_t offset = 0;
  size_t indicator_offset = 0;
  bool descending = false;
};

// Compares two records of one layout by `keys` in turn (each as CompareValuesForSort,
// reversed for a descending key): negative, 0 or positive.
int CompareRowKeys(std::span<const RowKey> keys, const uint8_t* a, const uint8_t* b);

// A step is a run sorted, a merge done, or 65536 comparisons or entries merged.
struct SortControl {
  // Read before the sort and after every step; true stops the sort (cancel).
  std::function<bool()> cancelled;
  // Called once per step with the steps done so far, 1, 2, ... (progress block).
  std::function<void(uint32_t)> step_done;
  size_t memory_budget = kDefaultStoreBudget;
  std::string work_path;  // a work file of the statement for sorted runs
  // Called once when every row has been read, before the runs are merged: a sort that
  // carries the rows no longer needs them.
  std::function<void()> rows_read;
};

// kWriteFailed: a work file (rows, runs, order) could not be written or read ("Disk
// full, writing result file"); kOpenFailed: one could not be opened ("Cannot open
// result file").
enum class SortStatus { kDone, kCancelled, kWriteFailed, kOpenFailed };

// Orders the records of `rows` by `keys`: `order` (record size 8; it is cleared first)
// receives the record numbers in sorted order (entries of the position file: 8 bytes
// each, the record number and the row's number before sorting, little-endian). With
// no keys the order is the record order; with no keys or fewer than two rows there is
// no step and no cancel test. The work file is left empty.
//
// With `in_order` (of the record size of `rows`; it is cleared first) the rows
// themselves travel through the sort and are written there in sorted order, and each
// entry of `order` holds the row's number in `in_order` (its place in the order) and
// its number before sorting. A result too large for memory is then read back in
// sequence instead of a record at a time from all over `rows`.
SortStatus SortRows(const RecordStore& rows, std::span<const RowKey> keys,
                    const SortControl& control, RecordStore& order,
                    RecordStore* in_order = nullptr);

}  // namespace vl40::odbc
