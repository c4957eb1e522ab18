// The list types of the ledger lists: for each, its data file, the index it is shown in
// when no search or sort is applied (the standard index), the criteria index used when one
// is, where its record count comes from, its list dialog and the record and activity
// dialogs it owns. Indexes are positions in the host's table of open data files.
#pragma once

#include <cstdint>
#include <span>

namespace vl40::dialogs {

// Where a list's standard record count comes from.
enum class ListCount : uint8_t {
  kControlRecord,  // the ledger's record counter in the control record
  kIndexKeys,      // the live keys of its standard index
  kDataRecords,    // the records of its data file (the audit trail: row n is record n)
  kOwnIndex,       // the live keys of the index the request names (activity views)
};

struct ListTypeInfo {
  int32_t listType;
  int32_t dataFile;       // -1: the request's own files
  int32_t standardIndex;  // 0: no index (row n is record n); -1: the request's own index
  int32_t criteriaIndex;  // 0: none
  ListCount count;
  int32_t counterType;  // the ledger type of the control record's counter (kControlRecord)
  int32_t listDialog;   // the list dialog id; 0 none
};

// The table, and one type of it (null for a type it does not hold).
std::span<const ListTypeInfo> ListTypes();
const ListTypeInfo* FindListType(int32_t listType);

// Offsets of the criteria counts: in the control record for the company's manager, in the
// user's own options otherwise (4-byte little-endian counts, one per list type that keeps
// one; -1 for a type that keeps none).
constexpr size_t kControlCriteriaCounts = 10900;
constexpr size_t kUserCriteriaCounts = 2000;
int CriteriaCountSlot(int32_t listType);

// The stored criteria count of a list type (0 when none is stored or no company is open).
uint32_t StoredCriteriaCount(int32_t listType);

}  // namespace vl40::dialogs
