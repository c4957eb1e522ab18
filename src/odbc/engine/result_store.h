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

namespace vl40::platform {
class FileApi;
}

namespace vl40::odbc {

// Memory a store keeps before it spills to its file.
inline constexpr size_t kDefaultStoreBudget = 8u << 20;

class RecordStore {
 public:
  RecordStore() = default;
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Empties the store and sets its record size, its spill file (a file of the
  // statement; cut off, or created, when the first spilled block is written) and its
  // memory budget. Spilled records are written in blocks of up to 1 MiB.
  void Reset(size_t record_size, std::string spill_path,
             size_t memory_budget = kDefaultStoreBudget);
  // Drops every record (the file keeps its name, its contents are cut off).
  void Clear();
  // Clear, and gives back the memory the records took.
  void Release();

  // False when the record could not be written: the statement reports "Disk full,
  // writing result file" (a file that cannot be opened: "Cannot open result file",
  // told apart by OpenFailed()).
  bool Append(std::span<const uint8_t> record);
  // Overwrites record `index` (< Count()); false for an index beyond the records.
  bool Write(uint64_t index, std::span<const uint8_t> record);
  // Reads record `index` (< Count()) into `out` (record_size bytes).
  bool Read(uint64_t index, std::span<uint8_t> out) const;
  // Reads records [first, first + count) into `out` (count * record_size bytes).
  bool ReadMany(uint64_t first, uint64_t count, std::span<uint8_t> out) const;

  uint64_t Count() const { return count_; }
  size_t RecordSize() const { return record_size_; }
  bool Spilled() const { return spilled_; }
  bool OpenFailed() const { return open_failed_; }
  // Releases the open file handle (the contents stay readable: it reopens on demand;
  // spilled records not yet written stay in memory).
  void CloseFile();

 private:
  // Writes the pending spilled records at the end of the file.
  bool FlushPending() const;
  // Opens the file (creating or cutting it for the first block of a fresh content).
  bool EnsureOpen() const;
  // Reads `count` records from the file, starting with spilled record `first`.
  bool ReadFromFile(uint64_t first, uint64_t count, uint8_t* out) const;

  size_t record_size_ = 0;
  size_t budget_ = kDefaultStoreBudget;
  std::string path_;
  uint64_t count_ = 0;
  uint64_t memory_capacity_ = 0;  // records the budget holds
  uint64_t memory_records_ = 0;   // records held in memory_
  std::vector<uint8_t> memory_;   // the first records
  size_t block_records_ = 1;      // spilled records written at a time
  // Spilled records: the first flushed_records_ are in the file, the rest in pending_.
  mutable uint64_t flushed_records_ = 0;
  mutable std::vector<uint8_t> pending_;  // spilled records not yet written
  // Read-ahead of spilled records for sequential reading: cache_count_ records from
  // spilled record cache_first_; next_read_ is the spilled record after the last read.
  mutable std::vector<uint8_t> cache_;
  mutable uint64_t cache_first_ = 0;
  mutable uint64_t cache_count_ = 0;
  mutable uint64_t next_read_ = UINT64_MAX;
  mutable int64_t handle_ = -1;                 // file handle of the spill file
  mutable platform::FileApi* files_ = nullptr;  // the file layer that gave it
  mutable bool file_started_ = false;           // the file was cut for the current content
  bool spilled_ = false;
  mutable bool open_failed_ = false;
};

}  // namespace vl40::odbc
