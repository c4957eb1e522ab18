// Fast sequential writing of a record file for large generated companies: records are
// appended into a buffer and written in blocks with WriteAt, the file held open for the
// whole run. Links to earlier records (the next record of a chain, known only when that
// record is written) are patched in the buffer while the record is still there, and with
// one small positioned write once it has gone to disk.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "develop/record_file.h"

namespace vl40::company {

class RecordStream {
 public:
  // Appends after the records already in the file. Throws std::runtime_error when the
  // file cannot be opened. `buffer_bytes` bounds the memory used.
  RecordStream(develop::RecordFile* file, size_t buffer_bytes = 4u << 20);
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // The record number the next Append gets.
  uint32_t NextRecordNumber() const { return next_; }
  // Appends one record (exactly L bytes); returns its record number.
  uint32_t Append(std::span<const uint8_t> record);
  // Overwrites a 32-bit value of an appended record.
  void PatchU32(uint32_t record_number, size_t offset, uint32_t value);
  // Overwrites an appended record with 0xFF bytes, as a deleted record reads.
  void Erase(uint32_t record_number);
  // Writes what is buffered and closes the file; throws std::runtime_error on a failed
  // write. The destructor closes without throwing.
  void Finish();

 private:
  void Patch(uint32_t record_number, size_t offset, std::span<const uint8_t> bytes);
  void Flush();

  develop::RecordFile* file_;
  size_t length_;
  size_t capacity_records_;
  std::vector<uint8_t> buffer_;
  uint32_t first_buffered_;  // record number of the buffer's first record
  uint32_t next_;
  bool open_ = false;
};

}  // namespace vl40::company
