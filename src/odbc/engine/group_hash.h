// GROUP BY by hashing the group keys as the scan hands the rows over. Each group keeps
// its first row (where the columns that are not aggregates are read) and the running
// state of every aggregate, in memory within a budget, so that most grouped statements
// never write a row or sort one. Once the budget is full, a row of a group not yet held
// is handed back: the caller keeps it in the row file, whose rows are sorted and cut
// into groups as without hashing. A group is either held or in the row file, never both,
// so the two are merged in key order at the end.
//
// Only keys whose equality is exact are hashed: texts (ignoring ASCII case, as grouping
// compares them) and whole numbers, days and times. Floating keys, equal when closer
// than 5e-9, are left to the sort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "odbc/engine/sort.h"

namespace vl40::odbc {

struct CStatement;
struct QueryDescription;

// Memory the held groups may take.
inline constexpr size_t kGroupTableBudget = 16u << 20;
// Sets the memory the held groups of later executions may take; returns the previous
// setting. Tests make it small so that groups also go to the row file.
size_t SetGroupTableBudget(size_t bytes);

// The GROUP BY keys of a statement, as keys of its row-value record.
std::vector<RowKey> GroupKeysOf(const QueryDescription& q);

class GroupTable {
 public:
  // Whether the statement has GROUP BY keys that can all be hashed.
  static bool Hashable(const QueryDescription& q);

  // Empties the table for an execution of `stmt`, whose aggregates are in their empty
  // state (a new group starts from it).
  void Reset(const CStatement& stmt);

  enum class Added { kHeld, kNotHeld, kFailed };
  // Adds the row-value record `row` to its group; kNotHeld when its group is not held
  // and the budget has no room for it; kFailed with the statement's error set.
  Added Add(CStatement& stmt, std::span<const uint8_t> row);

  // The groups held.
  size_t Count() const { return groups_; }
  // Orders the groups by their keys; afterwards group i is the i-th in key order.
  void Sort();
  // The first row of group i.
  const uint8_t* FirstRow(size_t i) const;
  // Puts group i's aggregate states into the statement's aggregates.
  void LoadAggregates(CStatement& stmt, size_t i) const;
  std::span<const RowKey> Keys() const { return keys_; }

 private:
  uint8_t* Group(size_t index) const;
  uint64_t HashOf(const uint8_t* row) const;
  void Grow();
  // Adds `row` to the aggregate states at `state`.
  bool Accumulate(CStatement& stmt, uint8_t* state, const uint8_t* row) const;

  std::vector<RowKey> keys_;
  size_t row_size_ = 0;
  size_t group_size_ = 0;
  // The empty aggregate states, laid out as in a group after its first row: per
  // aggregate its count, its indicator and its bytes.
  std::vector<uint8_t> empty_states_;
  std::vector<size_t> state_sizes_;
  size_t budget_ = kGroupTableBudget;
  size_t used_ = 0;

  // Groups in chunks, so that growing never moves one.
  size_t per_chunk_ = 1;
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  size_t groups_ = 0;
  std::vector<uint64_t> hashes_;
  // Open addressing: group number + 1, 0 empty; a power of two, at most half full.
  std::vector<uint32_t> slots_;
  // After Sort: the group numbers in key order.
  std::vector<uint32_t> order_;
  bool sorted_ = false;
};

}  // namespace vl40::odbc
