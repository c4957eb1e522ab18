// RecordStore (see result_store.h): the first records in memory up to the budget, the
// rest appended to the work file in large blocks and read back through a read-ahead
// cache when they are read in order, one record at a time otherwise.
#include "odbc/engine/result_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/files.h"

namespace vl40::odbc {

namespace {

// Spilled records are written in blocks of the budget's size within these bounds.
constexpr size_t kMinWriteBlock = 64u << 10;
constexpr size_t kMaxWriteBlock = 1u << 20;
// Bytes read ahead once records are read in order.
constexpr size_t kReadAheadBytes = 256u << 10;
// A read at most this many records past the one after the last read counts as reading
// forward: one block read serves it and the following ones. Further apart, blocks
// would mostly carry records nobody reads, and single reads are cheaper.
constexpr uint64_t kForwardSkip = 16;
// The smallest step by which the memory part grows.
constexpr size_t kMemoryGrowth = 64u << 10;

// The store is the only writer of its file; sharing stays open so that the statement
// may hold the same file for its own purposes (removal at SQL_DROP).
constexpr uint32_t kOpenFlags = platform::kOpenReadWrite | platform::kShareDenyNone;

}  // namespace

RecordStore::~RecordStore() {
  CloseFile();
}

void RecordStore::Reset(size_t record_size, std::string spill_path, size_t memory_budget) {
  CloseFile();
  record_size_ = record_size;
  budget_ = memory_budget;
  path_ = std::move(spill_path);
  memory_capacity_ =
      record_size_ == 0 ? std::numeric_limits<uint64_t>::max() : memory_budget / record_size_;
  const size_t block_bytes = std::clamp(memory_budget, kMinWriteBlock, kMaxWriteBlock);
  block_records_ = record_size_ == 0 ? 1 : std::max<size_t>(1, block_bytes / record_size_);
  memory_ = {};
  pending_ = {};
  cache_ = {};
  file_started_ = false;
  Clear();
}

void RecordStore::Release() {
  Clear();
  memory_ = {};
  pending_ = {};
  cache_ = {};
}

void RecordStore::Clear() {
  if (handle_ >= 0 && files_ != nullptr) {
    // A failed cut leaves stale bytes past the records, which are never read.
    files_->SetSize(static_cast<platform::FileHandle>(handle_), 0);
  } else if (file_started_) {
    platform::FileApi& files = platform::Files();
    uint32_t error = 0;
    const platform::FileHandle h = files.Open(path_, kOpenFlags | platform::kOpenCreate, &error);
    if (h != platform::kInvalidHandle) files.Close(h);
    file_started_ = false;
  }
  count_ = 0;
  memory_records_ = 0;
  memory_.clear();
  flushed_records_ = 0;
  pending_.clear();
  cache_first_ = 0;
  cache_count_ = 0;
  next_read_ = std::numeric_limits<uint64_t>::max();
  spilled_ = false;
  open_failed_ = false;
}

bool RecordStore::Append(std::span<const uint8_t> record) {
  if (record.size() != record_size_) return false;
  if (!spilled_ && memory_records_ < memory_capacity_) {
    const size_t needed = memory_.size() + record_size_;
    if (memory_.capacity() < needed) {
      // A small first block; beyond it the whole budget at once. Pages are resident only
      // once written, so the reservation costs nothing until used, and no growth ever
      // holds the old block beside a new one twice its size.
      const size_t most = static_cast<size_t>(memory_capacity_ * record_size_);
      memory_.reserve(memory_.capacity() < kMemoryGrowth
                          ? std::min(most, std::max(needed, kMemoryGrowth))
                          : most);
    }
    memory_.insert(memory_.end(), record.begin(), record.end());
    ++memory_records_;
    ++count_;
    return true;
  }
  if (!spilled_) {
    spilled_ = true;
    pending_.reserve(block_records_ * record_size_);
  }
  pending_.insert(pending_.end(), record.begin(), record.end());
  ++count_;
  if (pending_.size() >= block_records_ * record_size_) return FlushPending();
  return true;
}

bool RecordStore::Write(uint64_t index, std::span<const uint8_t> record) {
  if (index >= count_ || record.size() != record_size_) return false;
  if (record_size_ == 0) return true;
  if (index < memory_records_) {
    std::memcpy(memory_.data() + index * record_size_, record.data(), record_size_);
    return true;
  }
  const uint64_t spilled = index - memory_records_;
  if (spilled >= flushed_records_) {
    std::memcpy(pending_.data() + (spilled - flushed_records_) * record_size_, record.data(),
                record_size_);
    return true;
  }
  if (!EnsureOpen()) return false;
  size_t done = 0;
  const uint32_t error = files_->WriteAt(static_cast<platform::FileHandle>(handle_), record.data(),
                                         record_size_, spilled * record_size_, &done);
  if (error != platform::kErrorSuccess || done != record_size_) return false;
  if (spilled >= cache_first_ && spilled < cache_first_ + cache_count_) {
    std::memcpy(cache_.data() + (spilled - cache_first_) * record_size_, record.data(),
                record_size_);
  }
  return true;
}

bool RecordStore::Read(uint64_t index, std::span<uint8_t> out) const {
  if (index >= count_ || out.size() < record_size_) return false;
  if (record_size_ == 0) return true;
  uint8_t* target = out.data();
  if (index < memory_records_) {
    std::memcpy(target, memory_.data() + index * record_size_, record_size_);
    return true;
  }
  const uint64_t spilled = index - memory_records_;
  if (spilled >= flushed_records_) {
    std::memcpy(target, pending_.data() + (spilled - flushed_records_) * record_size_,
                record_size_);
    return true;
  }
  // Reading forward, in order or skipping a few records at a time (the rows of a result
  // sorted on a key with few values: each value's rows in record order).
  const bool forward =
      next_read_ != UINT64_MAX && spilled >= next_read_ && spilled - next_read_ < kForwardSkip;
  next_read_ = spilled + 1;
  if (spilled >= cache_first_ && spilled < cache_first_ + cache_count_) {
    std::memcpy(target, cache_.data() + (spilled - cache_first_) * record_size_, record_size_);
    return true;
  }
  if (!forward) return ReadFromFile(spilled, 1, target);
  // Reading forward: fetch a block ahead.
  const uint64_t ahead = std::max<uint64_t>(1, kReadAheadBytes / record_size_);
  const uint64_t count = std::min(ahead, flushed_records_ - spilled);
  cache_.resize(static_cast<size_t>(count * record_size_));
  cache_count_ = 0;
  if (!ReadFromFile(spilled, count, cache_.data())) return false;
  cache_first_ = spilled;
  cache_count_ = count;
  std::memcpy(target, cache_.data(), record_size_);
  return true;
}

bool RecordStore::ReadMany(uint64_t first, uint64_t count, std::span<uint8_t> out) const {
  if (first > count_ || count > count_ - first ||
      out.size() / std::max<size_t>(record_size_, 1) < count)
    return false;
  if (record_size_ == 0 || count == 0) return true;
  uint8_t* target = out.data();
  // The part in memory.
  if (first < memory_records_) {
    const uint64_t n = std::min(count, memory_records_ - first);
    std::memcpy(target, memory_.data() + first * record_size_, n * record_size_);
    target += n * record_size_;
    first += n;
    count -= n;
  }
  if (count == 0) return true;
  // The part in the file.
  uint64_t spilled = first - memory_records_;
  if (spilled < flushed_records_) {
    const uint64_t n = std::min(count, flushed_records_ - spilled);
    if (!ReadFromFile(spilled, n, target)) return false;
    target += n * record_size_;
    spilled += n;
    count -= n;
  }
  // The part not yet written.
  if (count != 0) {
    std::memcpy(target, pending_.data() + (spilled - flushed_records_) * record_size_,
                count * record_size_);
  }
  return true;
}

void RecordStore::CloseFile() {
  if (handle_ >= 0 && files_ != nullptr) files_->Close(static_cast<platform::FileHandle>(handle_));
  handle_ = -1;
  files_ = nullptr;
}

bool RecordStore::FlushPending() const {
  if (pending_.empty()) return true;
  if (!EnsureOpen()) return false;
  size_t done = 0;
  const uint32_t error =
      files_->WriteAt(static_cast<platform::FileHandle>(handle_), pending_.data(), pending_.size(),
                      flushed_records_ * record_size_, &done);
  // On failure the records stay pending (still readable); the next flush writes them
  // again at the same place.
  if (error != platform::kErrorSuccess || done != pending_.size()) return false;
  flushed_records_ += pending_.size() / record_size_;
  pending_.clear();
  return true;
}

bool RecordStore::EnsureOpen() const {
  if (handle_ >= 0) return true;
  platform::FileApi& files = platform::Files();
  uint32_t error = 0;
  const uint32_t flags = kOpenFlags | (file_started_ ? 0u : uint32_t{platform::kOpenCreate});
  const platform::FileHandle h = files.Open(path_, flags, &error);
  if (h == platform::kInvalidHandle) {
    open_failed_ = true;
    return false;
  }
  handle_ = h;
  files_ = &files;
  file_started_ = true;
  return true;
}

bool RecordStore::ReadFromFile(uint64_t first, uint64_t count, uint8_t* out) const {
  if (!EnsureOpen()) return false;
  const size_t bytes = static_cast<size_t>(count * record_size_);
  size_t done = 0;
  const uint32_t error = files_->ReadAt(static_cast<platform::FileHandle>(handle_), out, bytes,
                                        first * record_size_, &done);
  return error == platform::kErrorSuccess && done == bytes;
}

}  // namespace vl40::odbc
