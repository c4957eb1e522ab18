// A list's criteria index following a global update, and the default upkeep (no criteria
// index at all).
#include <vector>

#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/grid.h"
#include "dialogs/ledger/list_data.h"
#include "dialogs/ledger/list_filter.h"
#include "dialogs/ledger/list_types.h"
#include "dialogs/lists/list_rows.h"
#include "dialogs/updates/criteria_upkeep.h"
#include "dialogs/updates/global_updates.h"
#include "dialogs/updates/no_wait.h"

namespace vl40::dialogs {

namespace {

using develop::RecordFile;
using host::g_lpGlobVar;

// Keeps a list's criteria index in step with global updates of added, changed and deleted records,
// through whichever CriteriaUpkeep is set or else a default that holds no index. Each entry point
// returns 1 at once when the list has no sort or search applied. Otherwise an added or changed
// record is read from its data file, by number or by key, and placed only if it passes the search.
// A change takes the record out and puts it back, carrying the grid's selection and current row to
// its new place. The upkeep in use is one shared static pointer set by SetCriteriaUpkeep.
class NoCriteriaUpkeep final : public CriteriaUpkeep {
 public:
  // Deleted records count as failing the search, so with no index only live records pass.
  bool IsRecordFiltered(int32_t, std::span<const uint8_t> record) override {
    return IsDeletedRecord(record);
  }
  int32_t IsRecordInCriteriaIndex(int32_t, uint32_t, std::span<const uint8_t>) override {
    return 0;
  }
  // Zero means not added, so with this default Add stores no count and Modify restores no grid
  // row.
  int32_t AddRecordToCriteriaIndex(int32_t, uint32_t, std::span<const uint8_t>) override {
    return 0;
  }
  bool RemoveRecordFromList(int32_t, uint32_t) override { return false; }
};

// A null pointer here means the default upkeep is used.
CriteriaUpkeep*& CurrentUpkeep() {
  static CriteriaUpkeep* current = nullptr;
  return current;
}

// The record an update names, read from its data file opened without waiting (others may
// read, nobody writes meanwhile): by its number, or without one by the key through the
// ledger's standard index. False when the file does not open or there is no such record.
bool ReadUpdatedRecord(int32_t listType, GlobalUpdateRecord& update, std::vector<uint8_t>& record) {
  const ListTypeInfo* info = FindListType(listType);
  if (info == nullptr || g_lpGlobVar == nullptr) return false;
  RecordFile* data = g_lpGlobVar->files.File(info->dataFile);
  if (data == nullptr || data->record_length <= 0) return false;
  {
    // The no-wait scope covers only the open: a data file held elsewhere fails at once, and the
    // queue retries the entry later.
    NoWaitScope noWait;
    if (develop::FileOpen(data, develop::kFileRead, platform::kShareDenyWrite) != 1) return false;
  }
  uint32_t number = host::GetUpdateDataRecNo(update);
  // Without a number the key is looked up, but only through a text-keyed standard index; the found
  // number is written back so the callers' GetUpdateDataRecNo sees it.
  if (number == 0) {
    const std::string key = host::GetUpdateKey(update);
    RecordFile* index =
        info->standardIndex > 0 ? g_lpGlobVar->files.File(info->standardIndex) : nullptr;
    if (!key.empty() && index != nullptr && index->key_type == develop::kKeyText &&
        develop::FileOpen(index, develop::kFileRead, platform::kShareDenyNone) == 1) {
      std::vector<uint8_t> wanted = develop::TextKey(key, index->record_length);
      int32_t position = 0;
      number = develop::FindKey(index, wanted, &position);
      develop::FileClose(index);
      if (number != 0) host::SetUpdateDataRecNo(update, number);
    }
  }
  // The data file is closed whether or not the read succeeds; a number still 0 reads nothing and
  // gives false.
  record.assign(static_cast<size_t>(data->record_length), 0);
  const bool read = number != 0 && develop::ReadRec(data, number, record) != nullptr;
  develop::FileClose(data);
  return read;
}

// With no sort or filter applied there is no criteria index to keep, so the callers succeed
// straight away.
bool NothingToKeep(int32_t listType) {
  return !ListFilter().IsSortOrFilterApplied(listType);
}

void StoreCount(int32_t listType) {
  // The count comes from the filter library's criteria accounts, not from the grid.
  SetNumberOfRecordsInList(listType, ListFilter().GetNoOfCriteriaAccounts(listType));
}

}  // namespace

CriteriaUpkeep& GetCriteriaUpkeep() {
  static NoCriteriaUpkeep none;
  return CurrentUpkeep() != nullptr ? *CurrentUpkeep() : none;
}

CriteriaUpkeep* SetCriteriaUpkeep(CriteriaUpkeep* upkeep) {
  CriteriaUpkeep* previous = CurrentUpkeep();
  // No ownership is taken: the caller keeps the upkeep alive while it is set.
  CurrentUpkeep() = upkeep;
  return previous;
}

extern "C" {

int CriteriaGlobalUpdateAdd(HWND, GlobalUpdateRecord* update) {
  if (update == nullptr) return 0;
  const int32_t listType = update->listType;
  if (NothingToKeep(listType)) return 1;
  std::vector<uint8_t> record;
  // Returning 0 makes the queue keep the entry and retry it.
  if (!ReadUpdatedRecord(listType, *update, record)) return 0;
  CriteriaUpkeep& upkeep = GetCriteriaUpkeep();
  const uint32_t number = host::GetUpdateDataRecNo(*update);
  // The count is stored only when a record that passes the search and was not yet held is really
  // added.
  if (!upkeep.IsRecordFiltered(listType, record) &&
      upkeep.IsRecordInCriteriaIndex(listType, number, record) == 0 &&
      upkeep.AddRecordToCriteriaIndex(listType, number, record) != 0) {
    StoreCount(listType);
  }
  return 1;
}

int CriteriaGlobalUpdateDelete(HWND, GlobalUpdateRecord* update) {
  if (update == nullptr) return 0;
  const int32_t listType = update->listType;
  if (NothingToKeep(listType)) return 1;
  const uint32_t number = host::GetUpdateDataRecNo(*update);
  CriteriaUpkeep& upkeep = GetCriteriaUpkeep();
  // The record is gone: it is found by its number.
  if (number != 0 && upkeep.IsRecordInCriteriaIndex(listType, number, {}) != 0 &&
      upkeep.RemoveRecordFromList(listType, number)) {
    StoreCount(listType);
  }
  // A delete always succeeds, even with no number or no record held.
  return 1;
}

int CriteriaGlobalUpdateModify(HWND window, GlobalUpdateRecord* update) {
  if (update == nullptr) return 0;
  const int32_t listType = update->listType;
  if (NothingToKeep(listType)) return 1;
  std::vector<uint8_t> record;
  if (!ReadUpdatedRecord(listType, *update, record)) return 0;
  // With the index gone the list's filter is reset and the entry fails.
  if (!ListFilter().CriteriaIndexExists(listType)) {
    ListFilter().ResetListFilter(listType);
    return 0;
  }
  CriteriaUpkeep& upkeep = GetCriteriaUpkeep();
  const uint32_t number = host::GetUpdateDataRecNo(*update);
  const HWND list = GetActiveLedgerHandle(window, listType);
  bool wasCurrent = false;
  bool wasSelected = false;
  // The grid row's state is noted before removal because re-adding in sorted order can move it: a
  // current record at row 5 that now sorts to row 2 becomes current at row 2.
  if (upkeep.IsRecordInCriteriaIndex(listType, number, record) != 0) {
    if (list != 0) {
      const int row = IsRecordInList(list, listType, 0, 0, number) - 1;
      if (row >= 0) {
        wasCurrent =
            host::DESendDlgItemGridMessage(list, kListGrid, host::kGridCurrentRow, 0, 0) == row;
        wasSelected =
            host::DESendDlgItemGridMessage(list, kListGrid, host::kGridIsRowSelected, 0, row) != 0;
        host::DESendDlgItemGridMessage(list, kListGrid, host::kGridSelectRow, 0, row);
      }
    }
    upkeep.RemoveRecordFromList(listType, number);
  }
  // A record the change makes fail the search leaves the list, and its selection and current row
  // are not restored.
  if (!upkeep.IsRecordFiltered(listType, record) &&
      upkeep.AddRecordToCriteriaIndex(listType, number, record) != 0 && list != 0) {
    const int row = IsRecordInList(list, listType, 0, 0, number) - 1;
    if (row >= 0 && wasSelected)
      host::DESendDlgItemGridMessage(list, kListGrid, host::kGridSelectRow, 1, row);
    if (row >= 0 && wasCurrent)
      host::DESendDlgItemGridMessage(list, kListGrid, host::kGridSetCurrentRow, 0, row);
  }
  // The count is stored after every change, whether the record moved, left or stayed.
  StoreCount(listType);
  return 1;
}

}  // extern "C"

}  // namespace vl40::dialogs
