// Sort and search state of the ledger lists, per list type, and the criteria index that a
// list reads while a search or sort is applied.
//
// State. Each logged-on user of each company (data folder and user name, trailing blanks
// ignored) has, for the session (the life of the process), a state per list type: search
// on or off, the search's conditions, the sorted column and the sort order. Nothing of it
// is written to the company.
//
// Criteria index. While a search is on, the sort order is descending or a column above 0
// is sorted, the list reads its criteria index instead of its standard index: an index
// file of the record layer (key + 32-bit data record number) holding the records that pass
// the search, in ascending order of the sorted column (column 0 is the standard order, the
// standard index's keys copied). A descending list reads it backwards, as it does its
// standard index. The file is "CRIT<list type>.<user>.IDX" in the data folder, the user's
// name written with A-Z and 0-9 as they are and every other byte as "_" and two hex digits
// (so that names differing only in case, or in characters a file name cannot hold, never
// share a file); the descriptor at the list type's criteria position of the company's file
// set is pointed at it. Sorted columns are keyed by their value: text columns as text keys
// upper-cased (so the order ignores case), number and date columns as double keys; equal
// values stand in record number order.
//
// A list that finds its criteria index missing from disk (CriteriaIndexExists false)
// resets its search, sort column and sort order (ResetListFilter) and reads its standard
// index again.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "develop/record_file.h"
#include "dialogs/filter/list_criteria.h"
#include "dialogs/host/data_context.h"
#include "dialogs/host/host_types.h"
#include "dialogs/objects/meta_data.h"

namespace vl40::host {

// What the filter knows of a list type: the catalog table of its data file, its standard
// index (0: row n is record n) and its criteria index position in the file set.
struct ListTypeFiles {
  int32_t listType;
  std::string_view table;
  int32_t standardIndex;
  int32_t criteriaIndex;
};
// The list types that can be searched and sorted; null for any other.
const ListTypeFiles* FindListTypeFiles(int32_t listType);

// The columns of a list type that can be sorted on or searched by (the grid's column
// number and the catalog field of the list's table it shows). Kept for the process, like
// the grid tables they come from. False, with nothing changed, for a list type that cannot
// be searched, or a field its table does not store.
bool SetListColumns(int32_t listType, std::span<const ListColumnField> columns);

// Sort state. Column 0 is the standard order; order 0 ascending, 1 descending.
int32_t GetSortedColumnIndex(const CDContext& context, int32_t listType);
int32_t GetSortedColumnOrder(const CDContext& context, int32_t listType);
// Sets the sorted column and rebuilds the criteria index when one is applied. False, with
// the state unchanged, for a column that is not in the list's column table (column 0
// excepted) or an unknown list type; false as well when the index cannot be built, which
// resets the list (see ResetListFilter).
bool SetSortedColumnIndex(const CDContext& context, int32_t listType, int32_t column);
// Sets the order (anything but 1 is ascending); builds the criteria index when that
// applies one. Whether the stored order changed.
bool SetSortedColumnOrder(const CDContext& context, int32_t listType, int32_t order);

// Search on or off. Turning it on needs a search set with ModifyFilter and builds the
// criteria index; false when there is no search, or the index cannot be built (the list
// is reset then). Turning it off keeps the search for the next time and rebuilds the index
// for the sort alone when a sort stays applied.
bool GetFilterState(const CDContext& context, int32_t listType);
bool SetFilterState(const CDContext& context, int32_t listType, bool on);
// What the list shows of its state: "Search: <conditions>" while the search is on, with
// "; sorted by <caption>" and " descending" for the sort; "" when nothing is applied. At
// most kMaxFilterStatusText characters.
std::string GetFilterStatusText(const CDContext& context, int32_t listType);

// What the search editor does: sets the list's search and turns it on (an empty search
// turns it off), then rebuilds the criteria index. False, with the state unchanged, when a
// condition does not fit the list (*error says why), or the list is reset because the
// index cannot be built.
bool ModifyFilter(const CDContext& context, int32_t listType, const ListCriteria& criteria,
                  std::string* error = nullptr);
// The list window's Search button: opens the list's search editor over `owner` (see
// search_editor.h) and applies what the user entered as above. A search that does not fit
// the list is shown in an error box, "The search cannot be used: <why>", and changes
// nothing. Whether the list's search changed (false when cancelled).
bool ModifyFilter(HWND owner, const CDContext& context, int32_t listType);
// The list's search (also while it is off).
ListCriteria GetFilter(const CDContext& context, int32_t listType);

// A search is on, the order is descending or a column above 0 is sorted.
bool IsSortOrFilterApplied(const CDContext& context, int32_t listType);
// Live entries of the criteria index; 0 when none is applied or the file cannot be read.
uint32_t GetNoOfCriteriaAccounts(const CDContext& context, int32_t listType);

// Record upkeep. `record` is the record as stored now (the data file's record length).
// Whether the record fails the applied search; deleted records always fail. False when no
// search is on.
bool IsRecordFiltered(const CDContext& context, int32_t listType, std::span<const uint8_t> record);
// The record's 1-based position in the criteria index (in ascending order), 0 when it is
// not there or no index is applied. The record helps find it by its key; a record whose
// sort value changed since it was added is still found by its number.
int32_t IsRecordInCriteriaIndex(const CDContext& context, int32_t listType, uint32_t recordNumber,
                                std::span<const uint8_t> record);
// Adds the record at its place in the order; its 1-based position, or 0 when no index is
// applied, it is there already, or the index cannot be written.
int32_t AddRecordToCriteriaIndex(const CDContext& context, int32_t listType, uint32_t recordNumber,
                                 std::span<const uint8_t> record);
// Takes the record out of the criteria index; false when it was not there.
bool RemoveRecordFromList(const CDContext& context, int32_t listType, uint32_t recordNumber);

// The criteria index file of this user and list type, the descriptor the list reads it
// through (pointed at the file by this call; null for an unknown list type), and whether
// the file is on disk.
std::string CriteriaIndexPath(const CDContext& context, int32_t listType);
develop::RecordFile* CriteriaIndexDescriptor(const CDContext& context, int32_t listType);
bool CriteriaIndexExists(const CDContext& context, int32_t listType);
// Search off, sort column 0, ascending; the criteria index file is deleted.
void ResetListFilter(const CDContext& context, int32_t listType);
// Forgets the state of every list of this user and company, deleting their criteria
// index files (when the user logs off).
void EndListFilterSession(const CDContext& context);

// The criteria block of the list's search (for criteria files), kCriteriaBlockSize bytes,
// zero after the encoded search.
std::vector<uint8_t> GetCriteriaBlock(const CDContext& context, int32_t listType);
// Sets the list's search from a criteria block as ModifyFilter does. False, with nothing
// changed, for a damaged block, a block of another list type or conditions that do not
// fit the list.
bool SetCriteriaBlock(const CDContext& context, int32_t listType, std::span<const uint8_t> block,
                      std::string* error = nullptr);

}  // namespace vl40::host
