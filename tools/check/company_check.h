// The company check: reads a company folder, never writes it, and reports what an
// administrator would want to know before trusting it: missing essential files, the
// wrong data version, record files ending in a partial record, unsound indexes (order,
// entries naming deleted or missing records, live records missing from their index),
// broken record chains, records naming a record that is not there (a product's
// category, a split's dispute reason, a bank statement line's transaction...) and charts
// of accounts without their file.
//
// Which index belongs to which data file, and which field it is keyed on, comes from the
// table catalog (with the unique-id indexes the derived columns look projects and cost
// codes up in); the record chains and references are the known relations of the query
// planner, listed once in company_check.cpp. Files are streamed in blocks; per file the
// check keeps a few bits per record, the key bytes of each record while its index is
// checked and one pointer per record while its chains are followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vl40::check {

enum class FindingKind : uint8_t {
  kCannotRead,          // the folder, or a file in it, cannot be read
  kMissingFile,         // an essential file, or an index whose data file has records
  kWrongVersion,        // SETUP.DTA does not hold data version 18
  kPartialRecord,       // the file size is not a whole number of records
  kIndexOrder,          // entries out of key order, or a live entry after free entries
  kDuplicateKey,        // equal keys in an index without duplicate keys
  kEntryBeyondFile,     // an entry names record 0 or a record past the data file's end
  kEntryDeletedRecord,  // an entry names a deleted (all 0xFF) record
  kEntryKeyMismatch,    // an entry's key differs from the key field of its record
  kDuplicateEntry,      // two entries name the same record
  kMissingFromIndex,    // a live record that no index entry names
  kBadFreeEntry,        // a free entry naming a live record or no record of the file
  kBrokenChain,         // a chain pointer names a deleted record or one past the end
  kChainLoop,           // a chain reaches a record a second time
  kChainMismatch,       // a record on a chain names another parent
  kOffChain,            // a live record that belongs on a chain but is on none
  kBrokenReference,     // a record names a deleted or missing record of another file
  kMoreFindings,        // more findings of one kind in one file, not listed one by one
};

// A short stable name of the kind ("index-order", "missing-file", ...).
std::string_view KindName(FindingKind kind);

struct Finding {
  FindingKind kind = FindingKind::kCannotRead;
  std::string file;       // file name inside the folder; empty for the folder itself
  uint32_t number = 0;    // record or entry number (1-based); 0 when the finding is the file's
  bool is_entry = false;  // `number` is an index entry number, not a record number
  std::string text;       // what is wrong, for the administrator
};

// One line: "SALINDEX.DTA entry 4: index-order: key ..." (no line end).
std::string FormatFinding(const Finding& finding);

struct CheckOptions {
  // At most this many findings of one kind are listed per file; the rest are counted in
  // one kMoreFindings finding. 0 lists every finding.
  uint32_t max_per_kind = 20;
  // Bytes read at a time when a file is streamed.
  size_t block_bytes = size_t{1} << 20;
  // Told as the check goes on what it is looking at ("indexes", "chains", ...) and, where
  // it is counted, how many of how many (total 0: not counted); `file` names the file
  // being read, when there is one. A step is told again after each block read, so that
  // a caller that lets most calls pass still hears of a long one. For a command's
  // progress line; empty: nobody is told.
  std::function<void(std::string_view what, std::string_view file, uint64_t done, uint64_t total)>
      progress;
};

// Checks the company folder. An empty result means the folder is sound. When the folder
// itself cannot be read the result is a single kCannotRead finding with an empty file.
std::vector<Finding> CheckCompany(std::string_view folder, const CheckOptions& options = {});

// The command's exit code for a result: 0 sound, 1 findings, 2 the folder cannot be read.
int ExitCodeFor(const std::vector<Finding>& findings);

}  // namespace vl40::check
