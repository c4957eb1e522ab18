// Sorting result rows (see sort.h). Each row's key values, NULL flags and record
// number are copied into a compact array of equal-sized entries, which is sorted in
// memory. When the entries of all rows do not fit the memory budget, sorted runs of
// them go to the work file and are merged, in as many passes as the budget allows
// runs to be merged at once.
#include "odbc/engine/sort.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "develop/bytes.h"
#include "odbc/engine/stored_value.h"

namespace vl40::odbc {

namespace {

using develop::DecodeDouble;
using develop::DecodeU16;
using develop::DecodeU32;
using develop::EncodeU32;

// Two numbers closer than this are equal.
constexpr double kEqualWithin = 5e-9;

int FoldCase(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Case-insensitive over at most `length` characters, ending at a NUL.
int CompareText(const uint8_t* a, const uint8_t* b, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    const int x = FoldCase(a[i]);
    const int y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) break;
  }
  return 0;
}

// NaN (only found in damaged data) is put after every number and equal to itself, so
// that the order stays consistent.
int CompareNumbers(double x, double y) {
  if (x == y) return 0;
  const bool x_nan = std::isnan(x);
  const bool y_nan = std::isnan(y);
  if (x_nan || y_nan) return x_nan == y_nan ? 0 : (x_nan ? 1 : -1);
  const double difference = x - y;
  if (std::fabs(difference) < kEqualWithin) return 0;
  return difference < 0 ? -1 : 1;
}

// How the comparison reads a value of each type. Integers, day numbers and times are
// whole numbers, compared exactly (the 5e-9 equality cannot matter to them).
enum class ValueKind : uint8_t {
  kText,
  kInt8,
  kInt16,
  kInt32,
  kDay,   // unsigned 16-bit
  kTime,  // unsigned 32-bit seconds
  kFloat,
  kDouble,
  kUnordered,  // any other type: "less"
};

ValueKind KindOf(int16_t sql_type) {
  switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      return ValueKind::kText;
    case SQL_TINYINT:
      return ValueKind::kInt8;
    case SQL_SMALLINT:
      return ValueKind::kInt16;
    case SQL_INTEGER:
      return ValueKind::kInt32;
    case SQL_DATE:
      return ValueKind::kDay;
    case SQL_TIME:
      return ValueKind::kTime;
    case SQL_FLOAT:
      return ValueKind::kFloat;
    case SQL_DOUBLE:
    case SQL_TIMESTAMP:
      return ValueKind::kDouble;
    default:
      return ValueKind::kUnordered;
  }
}

// Bytes of a value the comparison reads.
size_t ComparedWidth(ValueKind kind, int16_t sql_type, int32_t length) {
  if (kind == ValueKind::kText) return length > 0 ? static_cast<size_t>(length) : 0;
  if (kind == ValueKind::kUnordered) return 0;
  return FixedStoredSize(sql_type);
}

// A whole-number value as a signed 64-bit number.
int64_t WholeValue(ValueKind kind, const uint8_t* p) {
  switch (kind) {
    case ValueKind::kInt8:
      return static_cast<int8_t>(p[0]);
    case ValueKind::kInt16:
      return static_cast<int16_t>(DecodeU16(p));
    case ValueKind::kInt32:
      return static_cast<int32_t>(DecodeU32(p));
    case ValueKind::kDay:
      return DecodeU16(p);
    case ValueKind::kTime:
      return DecodeU32(p);
    default:
      return 0;
  }
}

bool IsWhole(ValueKind kind) {
  return kind == ValueKind::kInt8 || kind == ValueKind::kInt16 || kind == ValueKind::kInt32 ||
         kind == ValueKind::kDay || kind == ValueKind::kTime;
}

// Two values of one kind, neither NULL.
int CompareValues(ValueKind kind, int32_t length, const uint8_t* a, const uint8_t* b) {
  switch (kind) {
    case ValueKind::kText:
      return CompareText(a, b, length);
    case ValueKind::kFloat:
      return CompareNumbers(std::bit_cast<float>(DecodeU32(a)), std::bit_cast<float>(DecodeU32(b)));
    case ValueKind::kDouble:
      return CompareNumbers(DecodeDouble(a), DecodeDouble(b));
    case ValueKind::kUnordered:
      return -1;
    default: {
      const int64_t x = WholeValue(kind, a);
      const int64_t y = WholeValue(kind, b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
  }
}

// Work units (comparisons, entries merged) between two progress steps and cancel tests.
constexpr uint64_t kStepWork = 1u << 16;
// The fewest entries a sorted run holds, whatever the budget.
constexpr uint64_t kMinRunEntries = 16;
// Bytes read from the row store at a time while extracting keys.
constexpr size_t kExtractReadBytes = 256u << 10;
// The most runs merged at once, and the largest read buffer of one run.
constexpr uint64_t kMaxFanIn = 1024;
constexpr size_t kMaxRunBuffer = 128u << 10;

// Characters of a text key that its sort prefix holds.
constexpr int32_t kPrefixCharacters = 7;

// An entry of a run being sorted in memory: its first key inline, and its place.
// Floating keys are held as the double itself with a NULL flag; the other keys as a
// 64-bit prefix that orders as the key does: 0 for NULL, else the top bit and the value
// (whole numbers biased, the first characters of a text folded to lower case; nothing
// for types without an order), inverted for a descending key.
struct Slot {
  uint64_t key = 0;
  uint32_t index = 0;
  // A floating first key: 1 when NULL. A text first key: 1 when the prefix holds the
  // whole text (it ends within the prefix), so that equal prefixes mean equal texts.
  uint32_t null = 0;
};

// The layout of the sort entries: per key a NULL flag byte and the compared bytes of
// its value, then the 32-bit record number. Entries are sorted through slots (above),
// so that most comparisons need not read the entries.
class EntryLayout {
 public:
  // `carry`: an entry holds the whole record after its record number.
  EntryLayout(std::span<const RowKey> keys, size_t record_size, bool carry)
      : record_size_(record_size) {
    size_t at = 0;
    for (const RowKey& key : keys) {
      Field field;
      field.key = key;
      field.kind = KindOf(key.sql_type);
      field.width = ComparedWidth(field.kind, key.sql_type, key.length);
      field.at = at;
      fields_.push_back(field);
      at += 1 + field.width;
    }
    number_at_ = at;
    size_ = at + 4 + (carry ? record_size : 0);
    carry_ = carry;
    if (!fields_.empty()) {
      const Field& first = fields_.front();
      floating_first_ = first.kind == ValueKind::kFloat || first.kind == ValueKind::kDouble;
      // Equal slots mean equal first keys unless they hold a part of a text.
      slot_holds_first_key_ =
          first.kind != ValueKind::kText || first.key.length <= kPrefixCharacters;
    }
  }

  size_t size() const { return size_; }
  // The key the full comparison starts from when two slots compare equal.
  size_t first_key_after_slot() const { return slot_holds_first_key_ ? 1 : 0; }
  // The same for two slots that both hold their whole text first key.
  size_t first_key_after_whole_texts() const {
    return !fields_.empty() && fields_.front().kind == ValueKind::kText ? 1
                                                                        : first_key_after_slot();
  }
  size_t key_count() const { return fields_.size(); }

  // Fills `entry` from the row record (bytes missing past the record's end read as 0,
  // a missing indicator as not NULL).
  void Extract(const uint8_t* record, uint32_t record_number, uint8_t* entry) const {
    for (const Field& field : fields_) {
      uint8_t* flag = entry + field.at;
      bool is_null = false;
      if (field.key.indicator_offset <= record_size_ &&
          record_size_ - field.key.indicator_offset >= 4) {
        is_null = static_cast<int32_t>(DecodeU32(record + field.key.indicator_offset)) == -1;
      }
      *flag = is_null ? 1 : 0;
      uint8_t* value = flag + 1;
      size_t copied = 0;
      if (!is_null && field.key.offset < record_size_) {
        copied = std::min(field.width, record_size_ - field.key.offset);
        std::memcpy(value, record + field.key.offset, copied);
      }
      std::memset(value + copied, 0, field.width - copied);
    }
    EncodeU32(entry + number_at_, record_number);
    if (carry_) std::memcpy(entry + number_at_ + 4, record, record_size_);
  }

  uint32_t RecordNumber(const uint8_t* entry) const { return DecodeU32(entry + number_at_); }
  // The record an entry carries.
  std::span<const uint8_t> Record(const uint8_t* entry) const {
    return {entry + number_at_ + 4, record_size_};
  }

  Slot MakeSlot(const uint8_t* entry, uint32_t index) const {
    const Field& field = fields_.front();
    Slot slot;
    slot.index = index;
    const bool is_null = entry[field.at] != 0;
    const uint8_t* value = entry + field.at + 1;
    if (floating_first_) {
      slot.null = is_null ? 1 : 0;
      if (!is_null) {
        const double number = field.kind == ValueKind::kFloat
                                  ? static_cast<double>(std::bit_cast<float>(DecodeU32(value)))
                                  : DecodeDouble(value);
        slot.key = std::bit_cast<uint64_t>(number);
      }
      return slot;
    }
    if (!is_null) {
      slot.key = uint64_t{1} << 63;
      if (IsWhole(field.kind)) {
        slot.key |= static_cast<uint64_t>(WholeValue(field.kind, value) + (int64_t{1} << 32));
      } else if (field.kind == ValueKind::kText) {
        const int32_t n = std::min(field.key.length, kPrefixCharacters);
        int32_t i = 0;
        for (; i < n && value[i] != 0; ++i)
          slot.key |= static_cast<uint64_t>(FoldCase(value[i])) << (8 * (6 - i));
        slot.null = i < n || field.key.length <= kPrefixCharacters ? 1 : 0;
      }
    }
    if (field.key.descending) slot.key = ~slot.key;
    return slot;
  }

  // The first keys of two slots; a difference is the full comparison's answer.
  int CompareSlots(const Slot& x, const Slot& y) const {
    if (floating_first_) {
      int result = 0;
      if (x.null != 0 || y.null != 0)
        result = x.null == y.null ? 0 : (x.null != 0 ? -1 : 1);
      else
        result = CompareNumbers(std::bit_cast<double>(x.key), std::bit_cast<double>(y.key));
      return fields_.front().key.descending ? -result : result;
    }
    return x.key < y.key ? -1 : (x.key > y.key ? 1 : 0);
  }

  // Key by key from key `first`; a descending key reverses its result. Types the
  // comparison does not order count as equal here (NULLs still first), so that the
  // order stays consistent.
  int Compare(const uint8_t* a, const uint8_t* b, size_t first = 0) const {
    for (size_t k = first; k < fields_.size(); ++k) {
      const Field& field = fields_[k];
      const bool a_null = a[field.at] != 0;
      const bool b_null = b[field.at] != 0;
      int result = 0;
      if (a_null || b_null) {
        result = a_null == b_null ? 0 : (a_null ? -1 : 1);
      } else if (field.kind != ValueKind::kUnordered) {
        result = CompareValues(field.kind, field.key.length, a + field.at + 1, b + field.at + 1);
      }
      if (result != 0) return field.key.descending ? -result : result;
    }
    return 0;
  }

 private:
  struct Field {
    RowKey key;
    ValueKind kind = ValueKind::kUnordered;
    size_t width = 0;
    size_t at = 0;
  };
  std::vector<Field> fields_;
  size_t record_size_;
  size_t number_at_ = 0;
  size_t size_ = 0;
  bool carry_ = false;
  bool floating_first_ = false;
  bool slot_holds_first_key_ = false;
};

// Progress steps and cancel tests, paced by the work done.
class Pacer {
 public:
  explicit Pacer(const SortControl& control) : control_(control) {}

  bool stopped() const { return stopped_; }

  // Tests the cancel status; true when the sort must stop.
  bool TestCancel() {
    if (!stopped_ && control_.cancelled && control_.cancelled()) stopped_ = true;
    return stopped_;
  }
  // One step done: reports it, then tests the cancel status.
  bool Step() {
    ++steps_;
    if (control_.step_done) control_.step_done(steps_);
    return TestCancel();
  }
  // Counts work; every kStepWork units make a step. True when the sort must stop.
  bool Work() {
    if (stopped_) return true;
    if (++work_ % kStepWork == 0) return Step();
    return false;
  }

 private:
  const SortControl& control_;
  uint64_t work_ = 0;
  uint32_t steps_ = 0;
  bool stopped_ = false;
};

// The status for a store that failed.
SortStatus StoreFailure(const RecordStore& store) {
  return store.OpenFailed() ? SortStatus::kOpenFailed : SortStatus::kWriteFailed;
}

// An entry of the position file: where the row is read, and its number before sorting.
bool AppendPosition(RecordStore& order, uint32_t at, uint32_t record_number) {
  uint8_t entry[8];
  EncodeU32(entry, at);
  EncodeU32(entry + 4, record_number);
  return order.Append(entry);
}

// A sorted run of entries in the work file.
struct Run {
  uint64_t first = 0;
  uint64_t count = 0;
};

class Sorter {
 public:
  Sorter(const RecordStore& rows, std::span<const RowKey> keys, const SortControl& control,
         RecordStore& order, RecordStore* in_order)
      : rows_(rows),
        layout_(keys, rows.RecordSize(), in_order != nullptr),
        control_(control),
        order_(order),
        in_order_(in_order),
        pacer_(control) {
    const size_t entry = layout_.size();
    const size_t budget = control.memory_budget;
    // An entry in memory costs itself, its slot and half a slot of the sort's buffer.
    const uint64_t per_entry = entry + sizeof(Slot) * 3 / 2;
    run_entries_ = std::max<uint64_t>(kMinRunEntries, budget / per_entry);
    run_entries_ = std::min<uint64_t>(run_entries_, std::numeric_limits<uint32_t>::max());
    const size_t run_buffer = std::clamp(budget / 64, entry, std::max(entry, kMaxRunBuffer));
    buffer_entries_ = std::max<size_t>(1, run_buffer / entry);
    fan_in_ = std::clamp<uint64_t>(budget / (buffer_entries_ * entry), 2, kMaxFanIn);
  }

  SortStatus Sort() {
    const uint64_t total = rows_.Count();
    if (pacer_.TestCancel()) return SortStatus::kCancelled;
    const bool one_run = total <= run_entries_;
    const uint64_t per_run = std::min(total, run_entries_);
    const size_t entry = layout_.size();
    entries_.resize(static_cast<size_t>(per_run * entry));
    slots_.resize(static_cast<size_t>(per_run));
    if (!one_run) runs_store_.Reset(entry, control_.work_path, 0);

    const size_t record_size = rows_.RecordSize();
    const uint64_t read_count =
        record_size == 0 ? total : std::max<uint64_t>(1, kExtractReadBytes / record_size);
    std::vector<uint8_t> records(static_cast<size_t>(std::min(read_count, total) * record_size));
    uint64_t filled = 0;  // entries of the current run
    for (uint64_t first = 0; first < total; first += read_count) {
      const uint64_t count = std::min(read_count, total - first);
      if (!rows_.ReadMany(first, count, records)) return StoreFailure(rows_);
      for (uint64_t i = 0; i < count; ++i) {
        layout_.Extract(records.data() + i * record_size, static_cast<uint32_t>(first + i),
                        entries_.data() + filled * entry);
        ++filled;
        if (filled == per_run) {
          const SortStatus status = FinishRun(filled, one_run);
          if (status != SortStatus::kDone) return status;
          filled = 0;
        }
      }
    }
    if (filled != 0) {
      const SortStatus status = FinishRun(filled, one_run);
      if (status != SortStatus::kDone) return status;
    }
    entries_ = {};
    slots_ = {};
    records = {};
    if (control_.rows_read) control_.rows_read();
    if (one_run) return SortStatus::kDone;
    return MergeRuns();
  }

  // The work file holds nothing once the sort is over.
  ~Sorter() { runs_store_.Clear(); }

  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;

 private:
  // Sorts the `count` entries in memory; writes them to the result when they are all
  // the rows, as a run to the work file otherwise.
  SortStatus FinishRun(uint64_t count, bool to_result) {
    const size_t entry = layout_.size();
    const uint8_t* entries = entries_.data();
    for (uint32_t i = 0; i < count; ++i)
      slots_[i] = layout_.MakeSlot(entries + size_t{i} * entry, i);
    const size_t from_key = layout_.first_key_after_slot();
    const size_t from_key_whole = layout_.first_key_after_whole_texts();
    const bool slot_decides = from_key == layout_.key_count();
    // A merge sort: with the 5e-9 equality "equal" need not be transitive, and a merge
    // stays within its ranges whatever the comparison answers. Once cancelled, every
    // comparison answers "not less", which ends the sort quickly.
    std::stable_sort(slots_.begin(), slots_.begin() + static_cast<ptrdiff_t>(count),
                     [&](const Slot& x, const Slot& y) {
                       if (pacer_.Work()) return false;
                       const int first = layout_.CompareSlots(x, y);
                       if (first != 0) return first < 0;
                       if (slot_decides) return false;
                       // Short texts (codes, references) are decided by their slots.
                       const size_t from = (x.null & y.null) != 0 ? from_key_whole : from_key;
                       if (from == layout_.key_count()) return false;
                       return layout_.Compare(entries + size_t{x.index} * entry,
                                              entries + size_t{y.index} * entry, from) < 0;
                     });
    if (pacer_.stopped()) return SortStatus::kCancelled;
    if (to_result) {
      for (uint64_t i = 0; i < count; ++i) {
        const SortStatus status = Emit(entries + size_t{slots_[i].index} * entry);
        if (status != SortStatus::kDone) return status;
      }
    } else {
      Run run{runs_store_.Count(), count};
      for (uint64_t i = 0; i < count; ++i) {
        if (!runs_store_.Append({entries + size_t{slots_[i].index} * entry, entry}))
          return StoreFailure(runs_store_);
      }
      runs_.push_back(run);
    }
    return pacer_.Step() ? SortStatus::kCancelled : SortStatus::kDone;
  }

  // Merges groups of runs into longer runs until one merge can take them all, which
  // writes the result.
  SortStatus MergeRuns() {
    while (runs_.size() > fan_in_) {
      std::vector<Run> merged;
      for (size_t first = 0; first < runs_.size(); first += fan_in_) {
        const size_t count = std::min<size_t>(fan_in_, runs_.size() - first);
        if (count == 1) {
          merged.push_back(runs_[first]);
          continue;
        }
        Run run{runs_store_.Count(), 0};
        const SortStatus status = Merge(std::span<const Run>(runs_).subspan(first, count), false);
        if (status != SortStatus::kDone) return status;
        run.count = runs_store_.Count() - run.first;
        merged.push_back(run);
      }
      runs_ = std::move(merged);
    }
    return Merge(runs_, true);
  }

  // Writes the next entry of the sorted result.
  SortStatus Emit(const uint8_t* entry) {
    const uint32_t number = layout_.RecordNumber(entry);
    if (in_order_ == nullptr) {
      return AppendPosition(order_, number, number) ? SortStatus::kDone : StoreFailure(order_);
    }
    const auto at = static_cast<uint32_t>(in_order_->Count());
    if (!in_order_->Append(layout_.Record(entry))) return StoreFailure(*in_order_);
    return AppendPosition(order_, at, number) ? SortStatus::kDone : StoreFailure(order_);
  }

  // One merge of `runs`, into the result or as one new run at the end of the work file.
  SortStatus Merge(std::span<const Run> runs, bool to_result) {
    const size_t entry = layout_.size();
    struct Input {
      uint64_t next = 0;  // next entry of the run to read into the buffer
      uint64_t end = 0;
      std::vector<uint8_t> buffer;
      size_t at = 0;    // current entry in the buffer
      size_t held = 0;  // entries in the buffer
    };
    std::vector<Input> inputs(runs.size());
    auto refill = [&](Input& input) {
      const uint64_t count = std::min<uint64_t>(buffer_entries_, input.end - input.next);
      input.buffer.resize(static_cast<size_t>(count * entry));
      if (!runs_store_.ReadMany(input.next, count, input.buffer)) return false;
      input.next += count;
      input.at = 0;
      input.held = static_cast<size_t>(count);
      return true;
    };
    // Heap of inputs with a current entry, the smallest on top; equal entries come from
    // the earlier run first.
    auto after = [&](uint32_t x, uint32_t y) {
      const int result = layout_.Compare(inputs[x].buffer.data() + inputs[x].at * entry,
                                         inputs[y].buffer.data() + inputs[y].at * entry);
      return result != 0 ? result > 0 : x > y;
    };
    std::vector<uint32_t> heap;
    for (uint32_t i = 0; i < inputs.size(); ++i) {
      inputs[i].next = runs[i].first;
      inputs[i].end = runs[i].first + runs[i].count;
      if (runs[i].count == 0) continue;
      if (!refill(inputs[i])) return StoreFailure(runs_store_);
      heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), after);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), after);
      const uint32_t which = heap.back();
      Input& input = inputs[which];
      const uint8_t* current = input.buffer.data() + input.at * entry;
      if (to_result) {
        const SortStatus status = Emit(current);
        if (status != SortStatus::kDone) return status;
      } else if (!runs_store_.Append({current, entry})) {
        return StoreFailure(runs_store_);
      }
      if (++input.at == input.held && input.next == input.end) {
        heap.pop_back();  // the run is used up
      } else {
        if (input.at == input.held && !refill(input)) return StoreFailure(runs_store_);
        std::push_heap(heap.begin(), heap.end(), after);
      }
      if (pacer_.Work()) return SortStatus::kCancelled;
    }
    return pacer_.Step() ? SortStatus::kCancelled : SortStatus::kDone;
  }

  const RecordStore& rows_;
  EntryLayout layout_;
  const SortControl& control_;
  RecordStore& order_;
  RecordStore* in_order_;
  Pacer pacer_;
  uint64_t run_entries_ = 0;
  size_t buffer_entries_ = 1;
  uint64_t fan_in_ = 2;
  std::vector<uint8_t> entries_;
  std::vector<Slot> slots_;
  RecordStore runs_store_;
  std::vector<Run> runs_;
};

}  // namespace

int CompareValuesForSort(int16_t sql_type, int32_t length, const uint8_t* a, bool a_null,
                         const uint8_t* b, bool b_null) {
  if (a_null || b_null) {
    if (a_null == b_null) return 0;
    return a_null ? -1 : 1;
  }
  return CompareValues(KindOf(sql_type), length, a, b);
}

int CompareRowKeys(std::span<const RowKey> keys, const uint8_t* a, const uint8_t* b) {
  for (const RowKey& key : keys) {
    const bool a_null = static_cast<int32_t>(DecodeU32(a + key.indicator_offset)) == SQL_NULL_DATA;
    const bool b_null = static_cast<int32_t>(DecodeU32(b + key.indicator_offset)) == SQL_NULL_DATA;
    const int c = CompareValuesForSort(key.sql_type, key.length, a + key.offset, a_null,
                                       b + key.offset, b_null);
    if (c != 0) return key.descending ? -c : c;
  }
  return 0;
}

SortStatus SortRows(const RecordStore& rows, std::span<const RowKey> keys,
                    const SortControl& control, RecordStore& order, RecordStore* in_order) {
  order.Clear();
  if (in_order != nullptr) in_order->Clear();
  const uint64_t total = rows.Count();
  // Position entries hold 32-bit record numbers.
  if (order.RecordSize() != 8 || total > std::numeric_limits<uint32_t>::max() ||
      (in_order != nullptr && in_order->RecordSize() != rows.RecordSize())) {
    return SortStatus::kWriteFailed;
  }
  if (keys.empty() || total < 2) {
    std::vector<uint8_t> record(rows.RecordSize());
    for (uint64_t i = 0; i < total; ++i) {
      if (in_order != nullptr) {
        if (!rows.Read(i, record)) return StoreFailure(rows);
        if (!in_order->Append(record)) return StoreFailure(*in_order);
      }
      const auto number = static_cast<uint32_t>(i);
      if (!AppendPosition(order, number, number)) return StoreFailure(order);
    }
    if (control.rows_read) control.rows_read();
    return SortStatus::kDone;
  }
  Sorter sorter(rows, keys, control, order, in_order);
  return sorter.Sort();
}

}  // namespace vl40::odbc
