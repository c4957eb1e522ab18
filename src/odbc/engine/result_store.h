// RecordStore: the statement's work files of fixed-size records (row file, grouped
// result file, keyset file, position file). Records are appended and read back by
// number; the first ones stay in memory up to a budget and the rest go to the work
// file on disk, so that memory stays flat whatever the result size while small
// results never touch the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vl40::odbc {

// Memory a store keeps before it spills to its file.
inline constexpr size_t kDefaultStoreBudget = 8u << 20;

class RecordStore {
 public:
  RecordStore() = default;
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Empties the store and sets its record size, its spill file (an existing file of
  // the statement; truncated when the store spills) and its memory budget.
  void Reset(size_t record_size, std::string spill_path, size_t memory_budget = kDefaultStoreBudget);
  // Drops every record (the file keeps its name, its contents are cut off).
  void Clear();

  // False when the record could not be written: the statement reports "Disk full,
  // writing result file" (a file that cannot be opened: "Cannot open result file",
  // told apart by OpenFailed()).
  bool Append(std::span<const uint8_t> record);
  // Overwrites record `index` (< Count()).
  bool Write(uint64_t index, std::span<const uint8_t> record);
  // Reads record `index` (< Count()) into `out` (record_size bytes).
  bool Read(uint64_t index, std::span<uint8_t> out) const;
  // Reads records [first, first + count) into `out` (count * record_size bytes).
  bool ReadMany(uint64_t first, uint64_t count, std::span<uint8_t> out) const;

  uint64_t Count() const { return count_; }
  size_t RecordSize() const { return record_size_; }
  bool Spilled() const { return spilled_; }
  bool OpenFailed() const { return open_failed_; }
  // Releases the open file handle (the contents stay readable: it reopens on demand).
  void CloseFile();

 private:
  bool FlushPending() const;
  bool EnsureOpen() const;

  size_t record_size_ = 0;
  size_t budget_ = kDefaultStoreBudget;
  std::string path_;
  uint64_t count_ = 0;
  uint64_t memory_records_ = 0;   // records held in memory_
  std::vector<uint8_t> memory_;   // the first records
  mutable std::vector<uint8_t> pending_;  // spilled records not yet written
  mutable int64_t handle_ = -1;           // platform file handle of the spill file
  bool spilled_ = false;
  mutable bool open_failed_ = false;
};

}  // namespace vl40::odbc
