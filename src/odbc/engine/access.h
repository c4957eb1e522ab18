// Reading one table of a statement along its planned access path: sequentially (in
// large blocks), by record number, through an index range (text keys sought without
// regard to case, as conditions compare them), through an IN list, or along a known
// relation from the driving table's current record. Deleted records (all 0xFF) are
// skipped on every path, and chain walks are bounded by the file's record count so a
// damaged chain cannot loop.
//
// The scan of execution.cpp opens one TableCursor per table: Begin when the tables
// before it have their current records (bounds and chains read them), then Next until
// it reports the end.
#pragma once

#include <cstdint>
#include <vector>

#include "odbc/develop/record_file.h"
#include "odbc/handles.h"

namespace vl40::odbc {

enum class AccessPath : uint8_t {
  kSequential,
  kRecordNumber,
  kIndexRange,
  kInList,
  kRelation,
};

class TableCursor {
 public:
  // Sets the cursor up for table `t` of the prepared statement whose files are open
  // (`data` is the table's data file, `index` its planned index file or null).
  void Setup(CStatement& stmt, int t, develop::RecordFile* data, develop::RecordFile* index);
  AccessPath Path() const { return path_; }

  // Starts a new pass over the table for the current records of the tables before it.
  // False with the statement's error set.
  bool Begin(CStatement& stmt);
  // The next qualifying record of the pass, read into the table's record buffer
  // (stmt.query.tables[t].record): 1, 0 at the end of the pass, -1 with the error set.
  // `record_number` receives its 1-based record number.
  int Next(CStatement& stmt, uint32_t* record_number);

 private:
  int table_ = -1;
  AccessPath path_ = AccessPath::kSequential;
  develop::RecordFile* data_ = nullptr;
  develop::RecordFile* index_ = nullptr;
  uint32_t record_count_ = 0;
  uint32_t first_record_ = 1;  // the item files keep record 1 in reserve

  // Sequential reads: a block of records and where the pass stands in it.
  std::vector<uint8_t> block_;
  uint32_t block_first_ = 0;
  uint32_t block_count_ = 0;
  uint32_t next_record_ = 0;

  // Record numbers still to read on paths that gather them first (IN lists, ranges
  // by record number), and the pass's state for the others.
  std::vector<uint32_t> pending_;
  size_t pending_next_ = 0;
  std::vector<uint8_t> key_;
  std::vector<uint8_t> upper_key_;
  int32_t index_position_ = 0;
  uint32_t chain_next_ = 0;
  uint32_t chain_steps_ = 0;
  bool done_ = false;
};

}  // namespace vl40::odbc
