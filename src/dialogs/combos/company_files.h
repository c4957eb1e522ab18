// Small readers of the open company's files for the combo and pop-up lists: every live
// record of a file in record order or in the order of an index, one record, a text field.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vl40::dialogs {

struct KeyedRecord {
  uint32_t number = 0;  // the data record number
  std::vector<uint8_t> record;
};

// Live records (deleted ones, all 0xFF, skipped); empty when no company is open or the
// file cannot be opened.
std::vector<KeyedRecord> RecordsInOrder(int32_t dataFile);
std::vector<KeyedRecord> RecordsInIndexOrder(int32_t indexFile, int32_t dataFile);
// Record n of a file; empty when it cannot be read or is deleted.
std::vector<uint8_t> ReadOneRecord(int32_t dataFile, uint32_t number);
// The record count of a file (0 when it cannot be opened).
uint32_t FileRecordCount(int32_t dataFile);
// A stored text: up to its NUL within `length` bytes, trailing blanks removed.
std::string FieldText(std::span<const uint8_t> record, size_t offset, size_t length);
bool IsDeleted(std::span<const uint8_t> record);

// Holds a company file open for reading (deny none) for a scope.
struct RecordFileHold {
  explicit RecordFileHold(int32_t file);
  ~RecordFileHold();
  RecordFileHold(const RecordFileHold&) = delete;
  RecordFileHold& operator=(const RecordFileHold&) = delete;
  bool ok() const { return open; }
  void* file = nullptr;  // the develop::RecordFile
  bool open = false;
};

}  // namespace vl40::dialogs
