// Sorting result rows: the value comparison shared by sorting, grouping, MIN and MAX,
// and SortRows, which orders the rows of a RecordStore by a list of keys. The order
// is that of the keys (NULLs first, text ignoring case, 5e-9 equality, descending
// keys reversed); rows with equal keys keep no defined order. Keys are extracted and
// sorted in memory within a budget; beyond it sorted runs go to a work file and are
// merged, so memory stays flat whatever the row count.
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
// most). Negative, 0 or positive.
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

struct SortControl {
  // Read once per partition or merge step; true stops the sort (cancel).
  std::function<bool()> cancelled;
  // Called once per step with the steps done so far (progress block).
  std::function<void(uint32_t)> step_done;
  size_t memory_budget = kDefaultStoreBudget;
  std::string work_path;  // a work file of the statement for sorted runs
};

enum class SortStatus { kDone, kCancelled, kWriteFailed, kOpenFailed };

// Orders the records of `rows` by `keys`: `order` receives the record numbers in
// sorted order (entries of the position file: 8 bytes each, the record number and
// the row's number before sorting, little-endian). With no keys the order is the
// record order.
SortStatus SortRows(const RecordStore& rows, std::span<const RowKey> keys,
                    const SortControl& control, RecordStore& order);

}  // namespace vl40::odbc
