// The hashed groups of a GROUP BY (see group_hash.h).
#include "odbc/engine/group_hash.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "develop/bytes.h"
#include "odbc/engine/grouping.h"
#include "odbc/engine/stored_value.h"
#include "odbc/handles.h"

namespace vl40::odbc {

namespace {

using develop::DecodeI32;

// Reads the 32-bit indicator at `key.indicator_offset`. GroupKeysOf puts it four bytes before the
// value, which is why Hashable rejects a key whose place is below 4.
bool IsNull(const uint8_t* row, const RowKey& key) {
  return DecodeI32(row + key.indicator_offset) == SQL_NULL_DATA;
}

bool IsText(int16_t sql_type) {
  return sql_type == SQL_CHAR || sql_type == SQL_VARCHAR;
}

// Only these key types let the table be used. A grouping key of any other type makes Hashable
// return false.
bool IsExactKey(int16_t sql_type) {
  switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_DATE:
    case SQL_TIME:
      return true;
    default:
      return false;
  }
}

// Every key folds into the running hash through this. A NULL key mixes a fixed constant instead of
// its bytes, so all NULLs of a key hash alike.
uint64_t Mix(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  return hash * 0xFF51AFD7ED558CCDull;
}

// Lowers ASCII letters only; every other byte, those above 127 included, hashes as it is.
uint8_t Fold(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

// Each aggregate's state in a group: its count and its indicator, then its bytes.
constexpr size_t kStateHeader = 8;

// Groups are allocated in chunks of this size, or of an eighth of the budget when that
// is smaller.
constexpr size_t kChunkBytes = 64u << 10;

// Shared by every GroupTable. Reset reads it once, so a new budget applies only to tables reset
// after the change.
std::atomic<size_t> group_table_budget{kGroupTableBudget};

}  // namespace

// Returns the previous budget, so a caller can put it back afterwards.
size_t SetGroupTableBudget(size_t bytes) {
  return group_table_budget.exchange(bytes);
}

// Assumes every index in `q.group_keys` is in range and each place is at least 4. Hashable checks
// both, so it must pass before this is used.
std::vector<RowKey> GroupKeysOf(const QueryDescription& q) {
  std::vector<RowKey> keys;
  for (const int32_t r : q.group_keys) {
    const QueryValue& row = q.row_values[static_cast<size_t>(r)];
    keys.push_back(RowKey{row.sql_type, row.length, static_cast<size_t>(row.place),
                          static_cast<size_t>(row.place - 4), false});
  }
  return keys;
}

bool GroupTable::Hashable(const QueryDescription& q) {
  if (!q.grouped || q.group_keys.empty()) return false;
  for (const int32_t r : q.group_keys) {
    if (r < 0 || static_cast<size_t>(r) >= q.row_values.size()) return false;
    const QueryValue& row = q.row_values[static_cast<size_t>(r)];
    if (!IsExactKey(row.sql_type) || row.place < 4) return false;
  }
  return true;
}

// Lays out the states in aggregate order. Each is a 4-byte count, a 4-byte indicator, then a copy
// of the accumulator's store as its starting value. Example: a 37-byte row with states totalling
// 20 bytes gives a group size of 64. Under a 256 KiB budget, `per_chunk_` is min(64 KiB, 32 KiB) /
// 64 = 512 groups. The slot table starts at 1024 entries, a power of two that the probe masks
// need, and its size counts toward `used_`.
void GroupTable::Reset(const CStatement& stmt) {
  const QueryDescription& q = stmt.query;
  keys_ = GroupKeysOf(q);
  row_size_ = stmt.exec->row_record.size();
  empty_states_.clear();
  state_sizes_.clear();
  for (const Aggregate& a : q.aggregates) {
    const QueryValue& acc = a.accumulator;
    const size_t at = empty_states_.size();
    empty_states_.resize(at + kStateHeader + acc.store.size(), 0);
    develop::EncodeU32(empty_states_.data() + at, a.count);
    develop::EncodeI32(empty_states_.data() + at + 4, acc.store_indicator);
    if (!acc.store.empty())
      std::memcpy(empty_states_.data() + at + 8, acc.store.data(), acc.store.size());
    state_sizes_.push_back(acc.store.size());
  }
  // Group sizes kept 8-byte aligned.
  group_size_ = (row_size_ + empty_states_.size() + 7) & ~size_t{7};
  budget_ = group_table_budget.load();
  per_chunk_ =
      std::max<size_t>(1, std::min(kChunkBytes, budget_ / 8) / std::max<size_t>(group_size_, 1));
  used_ = 0;
  chunks_.clear();
  groups_ = 0;
  hashes_.clear();
  slots_.assign(1024, 0);
  used_ += slots_.size() * sizeof(uint32_t);
  order_.clear();
  sorted_ = false;
}

// Example: with 512 groups per chunk, group 1000 lies in chunk 1 at 488 × `group_size_` bytes.
uint8_t* GroupTable::Group(size_t index) const {
  return chunks_[index / per_chunk_].get() + (index % per_chunk_) * group_size_;
}

// Texts are packed eight folded bytes to a word. The last partial word carries the length in its
// top byte, so texts whose tail words match but whose lengths differ still hash differently. Other
// keys hash their first min(stored size, 8) bytes as one word.
uint64_t GroupTable::HashOf(const uint8_t* row) const {
  uint64_t hash = 0;
  for (const RowKey& key : keys_) {
    if (IsNull(row, key)) {
      hash = Mix(hash, 0x6E756C6Cull);
      continue;
    }
    const uint8_t* value = row + key.offset;
    if (IsText(key.sql_type)) {
      // As grouping compares texts: ASCII case ignored, up to the terminator or the
      // column length.
      uint64_t word = 0;
      int32_t i = 0;
      for (; i < key.length && value[i] != 0; ++i) {
        word = (word << 8) | Fold(value[i]);
        if (i % 8 == 7) {
          hash = Mix(hash, word);
          word = 0;
        }
      }
      hash = Mix(hash, word ^ (static_cast<uint64_t>(i) << 56));
    } else {
      uint64_t word = 0;
      const size_t size = std::min<size_t>(FixedStoredSize(key.sql_type), 8);
      std::memcpy(&word, value, size);
      hash = Mix(hash, word);
    }
  }
  return hash;
}

// Reinserts every group by its kept hash with linear probing. A slot holds group index + 1, so 0
// marks an empty slot.
void GroupTable::Grow() {
  std::vector<uint32_t> slots(slots_.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (size_t g = 0; g < groups_; ++g) {
    size_t at = hashes_[g] & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = static_cast<uint32_t>(g + 1);
  }
  used_ += (slots.size() - slots_.size()) * sizeof(uint32_t);
  slots_ = std::move(slots);
}

// Compares the kept hash before the full key comparison. Returns kHeld when the row merged into an
// old or new group, and kFailed when accumulating failed. kNotHeld means the budget left no room
// and the row was not taken.
GroupTable::Added GroupTable::Add(CStatement& stmt, std::span<const uint8_t> row) {
  const uint64_t hash = HashOf(row.data());
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  for (; slots_[at] != 0; at = (at + 1) & mask) {
    const size_t g = slots_[at] - 1;
    if (hashes_[g] != hash) continue;
    uint8_t* group = Group(g);
    if (CompareRowKeys(keys_, group, row.data()) != 0) continue;
    return Accumulate(stmt, group + row_size_, row.data()) ? Added::kHeld : Added::kFailed;
  }
  // A new group, when the budget has room for it (and for the slots it may need).
  const bool new_chunk = groups_ % per_chunk_ == 0;
  // Counts a new chunk when this group starts one, its 8-byte hash, and the slot growth the insert
  // would cause. Example: with 512 groups and 1024 slots, 2 × 513 > 1024 adds 1024 × 4 bytes.
  const size_t more = (new_chunk ? per_chunk_ * group_size_ : 0) + sizeof(uint64_t) +
                      (2 * (groups_ + 1) > slots_.size() ? slots_.size() * sizeof(uint32_t) : 0);
  // Slots store index + 1 in 32 bits, which bounds the number of groups.
  if (used_ + more > budget_ || groups_ >= UINT32_MAX - 1) return Added::kNotHeld;
  if (new_chunk) {
    chunks_.push_back(std::make_unique<uint8_t[]>(per_chunk_ * group_size_));
    used_ += per_chunk_ * group_size_;
  }
  const size_t g = groups_++;
  hashes_.push_back(hash);
  used_ += sizeof(uint64_t);
  uint8_t* group = Group(g);
  std::memcpy(group, row.data(), row_size_);
  if (!empty_states_.empty()) {
    std::memcpy(group + row_size_, empty_states_.data(), empty_states_.size());
  }
  slots_[at] = static_cast<uint32_t>(g + 1);
  // Keeping the table at most half full means the probe loop always reaches an empty slot.
  if (2 * groups_ > slots_.size()) Grow();
  return Accumulate(stmt, group + row_size_, row.data()) ? Added::kHeld : Added::kFailed;
}

// Walks the states in the order Reset laid them out, writing each count and indicator back after
// its aggregate. On the first failure it stops, leaving the earlier aggregates already updated.
bool GroupTable::Accumulate(CStatement& stmt, uint8_t* state, const uint8_t* row) const {
  const std::vector<Aggregate>& aggregates = stmt.query.aggregates;
  for (size_t a = 0; a < aggregates.size(); ++a) {
    uint32_t count = develop::DecodeU32(state);
    int32_t indicator = DecodeI32(state + 4);
    if (!AccumulateValue(stmt, aggregates[a], row, count, indicator,
                         {state + kStateHeader, state_sizes_[a]})) {
      return false;
    }
    develop::EncodeU32(state, count);
    develop::EncodeI32(state + 4, indicator);
    state += kStateHeader + state_sizes_[a];
  }
  return true;
}

// Sorts indices only; the groups stay in place, and FirstRow reads through `order_` once this has
// run.
void GroupTable::Sort() {
  order_.resize(groups_);
  for (size_t g = 0; g < groups_; ++g) order_[g] = static_cast<uint32_t>(g);
  std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
    return CompareRowKeys(keys_, Group(a), Group(b)) < 0;
  });
  sorted_ = true;
}

const uint8_t* GroupTable::FirstRow(size_t i) const {
  return Group(sorted_ ? order_[i] : i);
}

// Copies group `i`'s states into the query's aggregates so that they can be read as that group's
// results. The copy is cut to the current store size.
void GroupTable::LoadAggregates(CStatement& stmt, size_t i) const {
  const uint8_t* state = FirstRow(i) + row_size_;
  std::vector<Aggregate>& aggregates = stmt.query.aggregates;
  for (size_t a = 0; a < aggregates.size(); ++a) {
    Aggregate& aggregate = aggregates[a];
    QueryValue& acc = aggregate.accumulator;
    aggregate.count = develop::DecodeU32(state);
    acc.store_indicator = DecodeI32(state + 4);
    const size_t size = std::min(state_sizes_[a], acc.store.size());
    if (size != 0) std::memcpy(acc.store.data(), state + kStateHeader, size);
    acc.data = acc.store.data();
    state += kStateHeader + state_sizes_[a];
  }
}

}  // namespace vl40::odbc
