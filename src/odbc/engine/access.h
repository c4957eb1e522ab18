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

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "develop/record_file.h"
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
  // CATEGORY: the chart whose file the current record was read from (0 none).
  uint32_t Chart() const { return chart_; }

  // Starts a new pass over the table for the current records of the tables before it.
  // False with the statement's error set.
  bool Begin(CStatement& stmt);
  // The next qualifying record of the pass, read into the table's record buffer
  // (stmt.query.tables[t].record): 1, 0 at the end of the pass, -1 with the error set.
  // `record_number` receives its 1-based record number.
  int Next(CStatement& stmt, uint32_t* record_number);

 private:
  // How the current pass reads its records.
  enum class Pass : uint8_t {
    kEmpty,        // nothing (left after the end and after an error)
    kRecordRange,  // records next_record_..last_record_, read in blocks
    kRecordList,   // the record numbers in pending_
    kChain,        // a relation's chain from chain_next_
    kIndex,        // the index segments in segments_
  };

  // A stretch of the index walked in key order. A range runs from its start key (or the
  // first entry) to its end key (or the last live entry); a match visits the entries
  // whose first match_length key characters equal those of `pattern` ignoring case.
  struct Segment {
    bool match = false;
    bool from_first = false;
    bool has_end = false;
    // "=" on an index without duplicate keys: one entry at most.
    bool single = false;
    std::vector<uint8_t> start;    // search key, L bytes (L the index entry length)
    std::vector<uint8_t> end;      // last key of a range, L bytes
    std::vector<uint8_t> pattern;  // match: the key's characters, blank-padded
    int32_t match_length = 0;
  };

  bool BeginRelation(CStatement& stmt);
  bool BeginRecordNumbers(CStatement& stmt);
  bool BeginIndex(CStatement& stmt);
  void StartRange(uint32_t first, uint32_t last);
  Segment& AddSegment();
  // Replaces the segments by one per IN-list element when the elements are fewer than
  // half of `range_entries`; `key_form` is how the index builds its keys, and whole-number
  // elements outside [low, high] are left out.
  bool UseInListElements(const CStatement& stmt, const InClause& in, uint8_t key_form, int64_t low,
                         int64_t high, uint64_t range_entries);
  uint64_t EstimateEntries();
  void MatchStart(const Segment& s, int32_t from, const uint8_t* prefix);
  bool NextCandidate(const Segment& s, const uint8_t* entry, int32_t mismatch);
  uint32_t SeekPosition(const std::vector<uint8_t>& key);
  void ClearVisited();

  int NextInRange(CStatement& stmt, uint32_t* record_number);
  int NextInList(CStatement& stmt, uint32_t* record_number);
  int NextInChain(CStatement& stmt, uint32_t* record_number);
  int NextInIndex(CStatement& stmt, uint32_t* record_number);
  const uint8_t* EntryAt(CStatement& stmt, uint32_t position, bool* failed);
  bool JumpTo(const std::vector<uint8_t>& candidate);
  int ReadAndDeliver(CStatement& stmt, uint32_t record, uint32_t* record_number);
  void Deliver(CStatement& stmt, const uint8_t* bytes, uint32_t record, uint32_t* record_number);
  int Failed(CStatement& stmt, const develop::RecordFile* file);
  // CATEGORY: reads chart `chart`'s file from now on (its blocks read anew).
  bool SwitchChart(CStatement& stmt, uint32_t chart);

  // Set by Setup.
  int table_ = -1;
  AccessPath path_ = AccessPath::kSequential;
  develop::RecordFile* data_ = nullptr;
  develop::RecordFile* index_ = nullptr;
  size_t data_length_ = 0;     // L of the data file
  uint32_t first_record_ = 1;  // the item files keep record 1 in reserve
  int16_t index_file_ = -1;    // the planned index (catalog::kRecordNumberKey: by number)
  int16_t relation_ = -1;      // a relation followed from the driving table, else -1
  int16_t driving_table_ = -1;
  int32_t in_list_ = -1;          // a usable IN test on the key column, else -1
  std::vector<uint8_t> scratch_;  // one data record read on its own
  // CATEGORY reads the chart files one after another (chart_files.h).
  bool chart_table_ = false;
  uint32_t chart_ = 0;

  // The pass.
  Pass pass_ = Pass::kEmpty;
  uint32_t record_count_ = 0;  // records of the data file when the pass began

  // Record blocks (sequential reads and record-number ranges). A block stays valid for
  // later passes of the same execution, so an inner table that fits in one block is
  // read from the file once.
  std::vector<uint8_t> block_;
  uint32_t block_first_ = 0;
  uint32_t block_count_ = 0;
  uint32_t next_record_ = 0;
  uint32_t last_record_ = 0;
  // The record read last on its own: the next one in order starts a block.
  uint32_t last_single_ = 0;

  // Record numbers gathered first (IN lists by record number, single children).
  std::vector<uint32_t> pending_;
  size_t pending_next_ = 0;

  // Chains: the next link, and the records visited in this pass (a bit per record) so
  // that a damaged chain that loops ends instead of repeating records.
  uint32_t chain_next_ = 0;
  uint16_t chain_link_offset_ = 0;
  std::vector<uint64_t> visited_bits_;
  std::vector<uint32_t> visited_;

  // Index walks: the segments (kept with their buffers across passes), the entry the
  // walk stands on, and a buffer of consecutive entries read in growing chunks.
  std::vector<Segment> segments_;
  size_t segment_count_ = 0;
  size_t segment_ = 0;
  bool segment_started_ = false;
  uint32_t position_ = 0;
  uint32_t index_count_ = 0;
  std::vector<uint8_t> entries_;
  uint32_t entries_first_ = 0;
  uint32_t entries_count_ = 0;
  uint32_t chunk_ = 0;
  std::vector<uint8_t> candidate_;
  std::vector<uint8_t> search_;

  // IN-list elements of the pass, gathered and sorted without allocating per pass.
  std::vector<int64_t> in_numbers_;
  std::vector<double> in_doubles_;
  std::vector<std::string_view> in_texts_;
};

}  // namespace vl40::odbc
