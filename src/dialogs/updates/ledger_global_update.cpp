// A ledger list following a global update: whether the list concerns the entry, opening
// its ledger's files, finding the record's place in the ledger's index, and the grid
// actions that add, remove, rewrite or recount rows.
//
// Rows are found the way the list paints them: without a search or sort a record's row is
// its position in the standard index (mirrored when the list is shown descending); with
// one applied it is its row in the criteria index (IsRecordInList).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "develop/company_file_table.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/grid.h"
#include "dialogs/ledger/ledger_dlg.h"
#include "dialogs/ledger/list_data.h"
#include "dialogs/ledger/list_filter.h"
#include "dialogs/ledger/list_types.h"
#include "dialogs/lists/company_records.h"
#include "dialogs/lists/list_rows.h"
#include "dialogs/updates/criteria_upkeep.h"
#include "dialogs/updates/global_updates.h"
#include "dialogs/updates/no_wait.h"
#include "log/log.h"

namespace vl40::dialogs {

namespace {

using develop::RecordFile;
using host::g_lpGlobVar;
using host::LPARAM;
using host::WPARAM;

// The list dialog of each ledger's updates.
struct UpdateDialog {
  int32_t listType;
  int dialogId;
  int32_t shownAs;  // the list type the dialog shows the update as
};
constexpr UpdateDialog kUpdateDialogs[] = {
    {60, 13000, 60},  {256, 1000, 256}, {257, 1200, 257}, {258, 1419, 258}, {259, 1829, 259},
    {260, 1606, 260}, {287, 1606, 260}, {261, 2001, 261}, {264, 2001, 261}, {265, 2001, 261},
    {279, 2001, 261}, {267, 2201, 267}, {268, 2601, 268}, {268, 2623, 339}, {285, 2807, 285},
    {306, 4600, 306}, {329, 5551, 329}, {335, 1446, 335}, {344, 5606, 344}, {362, 1671, 362},
    {363, 1672, 363},
};

// The files a ledger's list opens to follow an update (the control file first).
std::vector<int32_t> LedgerFiles(int32_t listType) {
  switch (listType) {
    case 256:
    case 362:
      return {18, 13, 8};
    case 257:
    case 363:
      return {18, 14, 9};
    case 258:
      return {18, 15, 10};
    case 259:
      return {18, 5, 4};
    case 260:
      return {18, 16, 11};
    case 261:
    case 338:
      return {18, 2, 1};
    case 267:
    case 334:
      return {18, 26, 25, 105, 104};
    case 268:
    case 339:
      return {18, 29, 28, 67, 66};
    case 285:
      return {18, 33, 34};
    case 306:
      return {18, 84, 83};
    case 329:
      return {18, 145, 19};
    case 335:
      return {18, 160, 157};
    case 344:
      return {18, 169, 168};
    case 60:
      return {18, 204, 203};
    default:
      return {};
  }
}

// The ledger's files, opened without waiting (read and write, others may read) for the
// length of the list's work.
class LedgerFilesOpen {
 public:
  explicit LedgerFilesOpen(int32_t listType) {
    if (g_lpGlobVar == nullptr) return;
    const std::vector<int32_t> numbers = LedgerFiles(listType);
    for (size_t i = 0; i < numbers.size(); ++i) {
      // The control file, the index and the data file must open; the ledger's other files
      // (order links...) are opened where the company has them.
      RecordFile* file = g_lpGlobVar->files.File(numbers[i]);
      if (i >= 3 &&
          (file == nullptr || file->path.empty() ||
           develop::FileOpen(file, develop::kFileExists, platform::kShareDenyNone) != 1)) {
        continue;
      }
      entries_.push_back(
          develop::FileOpenEntry{numbers[i], develop::kFileReadWrite, platform::kShareDenyWrite});
    }
    if (entries_.empty()) return;
    NoWaitScope noWait;
    open_ = develop::OpenFiles(&g_lpGlobVar->files, entries_) == 1;
  }
  ~LedgerFilesOpen() {
    if (open_) develop::CloseFiles(&g_lpGlobVar->files, entries_);
  }
  LedgerFilesOpen(const LedgerFilesOpen&) = delete;
  LedgerFilesOpen& operator=(const LedgerFilesOpen&) = delete;
  bool ok() const { return open_; }

 private:
  std::vector<develop::FileOpenEntry> entries_;
  bool open_ = false;
};

RecordFile* FileOf(int32_t number) {
  return g_lpGlobVar != nullptr && number > 0 ? g_lpGlobVar->files.File(number) : nullptr;
}

// The index entry's key built from the update's key text, as the index keys it.
std::vector<uint8_t> KeyOf(RecordFile* index, const std::string& text) {
  if (index->key_type == develop::kKeyText) return develop::TextKey(text, index->record_length);
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != '\0') return {};
  return develop::NumberKey(index->key_type, static_cast<uint32_t>(value), index->record_length);
}

// Where the key stands in the ledger's standard index: its position (found true), or where
// it would stand, the position of the first greater key (found false: a deleted record's
// former place). 0 when the index cannot be read.
struct KeyPlace {
  uint32_t position = 0;
  uint32_t recordNumber = 0;
  bool found = false;
};

uint32_t LiveEntries(RecordFile* index) {
  uint32_t count = develop::RecCount(index);
  std::vector<uint8_t> entry(static_cast<size_t>(std::max(index->record_length, 1)));
  while (count > 0 && develop::ReadRec(index, count, entry) != nullptr &&
         develop::IsKeySentinel(index->key_type, entry.data(), index->record_length)) {
    --count;
  }
  return count;
}

KeyPlace PlaceOfKey(int32_t standardIndex, const std::string& text) {
  KeyPlace place;
  RecordFile* index = FileOf(standardIndex);
  if (index == nullptr || text.empty()) return place;
  std::vector<uint8_t> key = KeyOf(index, text);
  if (key.empty()) return place;
  if (develop::FileOpen(index, develop::kFileRead, platform::kShareDenyNone) != 1) return place;
  int32_t position = 0;
  std::vector<uint8_t> search = key;
  place.recordNumber = develop::FindKey(index, key, &position);
  if (place.recordNumber != 0) {
    place.found = true;
    place.position = static_cast<uint32_t>(position);
  } else if (develop::SearchKey(index, search, &position) != 0) {
    place.position = static_cast<uint32_t>(position);
  } else {
    place.position = LiveEntries(index) + 1;
  }
  develop::FileClose(index);
  return place;
}

// The list reads its criteria index now (a search, or a sort the standard index cannot
// give).
bool CriteriaApplied(int32_t listType) {
  const ListTypeInfo* info = FindListType(listType);
  return info != nullptr && info->criteriaIndex != 0 &&
         GetIndexOnly(listType) == info->criteriaIndex;
}

bool ReadRecord(const ListTypeInfo& info, uint32_t recordNumber, std::vector<uint8_t>& record) {
  RecordFile* data = FileOf(info.dataFile);
  if (data == nullptr || recordNumber == 0 || data->record_length <= 0) return false;
  record.assign(static_cast<size_t>(data->record_length), 0);
  if (develop::FileOpen(data, develop::kFileRead, platform::kShareDenyNone) != 1) return false;
  const bool read = develop::ReadRec(data, recordNumber, record) != nullptr;
  develop::FileClose(data);
  return read && !IsDeletedRecord(record);
}

LPARAM GridMessage(HWND dialog, int gridId, unsigned message, WPARAM wParam, LPARAM lParam) {
  return host::DESendDlgItemGridMessage(dialog, gridId, message, wParam, lParam);
}

int32_t GridRowCount(HWND dialog, int gridId) {
  return static_cast<int32_t>(GridMessage(dialog, gridId, host::kGridRowCount, 0, 0));
}

void Repaint(HWND dialog, int gridId) {
  const host::CDEDialog* object = host::CDEDialog::GetCDEDialogInstance(dialog);
  if (const HWND grid = object != nullptr ? object->GetDlgItem(gridId) : 0) {
    host::DEInvalidateGrid(grid);
  }
}

// The grid row (0-based) of an index position, mirrored for descending order.
int32_t RowOfPosition(int32_t listType, uint32_t position, uint32_t count) {
  if (IsListDescending(listType))
    return static_cast<int32_t>(count) - static_cast<int32_t>(position);
  return static_cast<int32_t>(position) - 1;
}

// The list type the dialog shows updates of `listType` as, from its dialog id.
int32_t ShownAs(HWND dialog, const GlobalUpdateRecord& update) {
  return ListTypeOfUpdateDialog(update.listType, host::GetDEDialogID(dialog));
}

void RefreshSearchDisplay(HWND dialog) {
  host::DESendCommand(dialog, kCmdRefreshSearchState);
}

}  // namespace

int32_t ListTypeOfUpdateDialog(int32_t listType, int dialogId) {
  for (const UpdateDialog& entry : kUpdateDialogs) {
    if (entry.listType == listType && entry.dialogId == dialogId) return entry.shownAs;
  }
  return 0;
}

extern "C" {

int LedgerGlobalUpdate(HWND dialog, GlobalUpdateEntry* entry, int gridId) {
  VL40_LOG_TIMER(log::kLogNormal, "LedgerGlobalUpdate");
  if (entry == nullptr || entry->update == nullptr || g_lpGlobVar == nullptr) return 1;
  GlobalUpdateRecord* update = entry->update;
  const int32_t listType = ShownAs(dialog, *update);
  if (listType == 0) return 1;
  const int kind = update->kind;
  if (kind != host::kGlobalUpdateAdded && kind != host::kGlobalUpdateDeleted &&
      kind != host::kGlobalUpdateChanged && kind != host::kGlobalUpdateChangedToo &&
      kind != host::kGlobalUpdateWholeList) {
    return 1;
  }
  LedgerFilesOpen files(listType);
  if (!files.ok()) {
    // The entry fails and is tried again; the grid stays as it is.
    g_lpGlobVar->listsApplied = false;
    return 0;
  }
  const ListTypeInfo* info = FindListType(listType);
  const std::string key = host::GetUpdateKey(*update);
  if (info != nullptr && info->standardIndex > 0 && !key.empty()) {
    const KeyPlace place = PlaceOfKey(info->standardIndex, key);
    if (place.found) {
      host::SetUpdateDataRecNo(*update, place.recordNumber);
      host::SetUpdateIndexRecNo(*update, place.position);
    } else if (kind == host::kGlobalUpdateDeleted && place.position != 0) {
      // The record has gone from the index: its row is where its key stood.
      host::SetUpdateIndexRecNo(*update, place.position);
    }
  }
  switch (kind) {
    case host::kGlobalUpdateAdded:
      LedgerGlobalUpdateAdd(dialog, update, gridId);
      break;
    case host::kGlobalUpdateDeleted:
      LedgerGlobalUpdateDelete(dialog, update, gridId);
      break;
    case host::kGlobalUpdateWholeList:
      LedgerGlobalUpdateRefresh(dialog, update, gridId);
      break;
    default:
      LedgerGlobalUpdateModify(dialog, update, gridId);
      break;
  }
  return 1;
}

void LedgerGlobalUpdateAdd(HWND dialog, GlobalUpdateRecord* update, int gridId) {
  if (update == nullptr) return;
  const int32_t listType = ShownAs(dialog, *update);
  const ListTypeInfo* info = FindListType(listType);
  std::vector<uint8_t> record;
  const uint32_t recordNumber = host::GetUpdateDataRecNo(*update);
  if (info == nullptr || !ReadRecord(*info, recordNumber, record)) return;
  const auto count = static_cast<int32_t>(GetMaxNumberInList(listType));
  if (CriteriaApplied(listType)) {
    if (GetCriteriaUpkeep().IsRecordFiltered(listType, record)) return;
    RefreshSearchDisplay(dialog);
    const int row = IsRecordInList(dialog, listType, 0, 0, recordNumber);
    // Only a grid that has not been recounted since has a place to open.
    if (row > 0 && GridRowCount(dialog, gridId) < count)
      GridMessage(dialog, gridId, host::kGridInsertRemoveRow, host::kGridInsertRow, row - 2);
  } else {
    const uint32_t position = host::GetUpdateIndexRecNo(*update);
    if (position > 0 && GridRowCount(dialog, gridId) < count) {
      const int32_t row = RowOfPosition(listType, position, static_cast<uint32_t>(count));
      GridMessage(dialog, gridId, host::kGridInsertRemoveRow, host::kGridInsertRow, row - 1);
    }
  }
  // The count is set after the insertion: the grid moves the rows after the new one (their
  // selection too) and then holds exactly the list's rows.
  GridMessage(dialog, gridId, host::kGridSetVirtualRows, 0, count);
  Repaint(dialog, gridId);
}

void LedgerGlobalUpdateDelete(HWND dialog, GlobalUpdateRecord* update, int gridId) {
  if (update == nullptr) return;
  const int32_t listType = ShownAs(dialog, *update);
  const uint32_t recordNumber = host::GetUpdateDataRecNo(*update);
  if (CriteriaApplied(listType)) {
    // The criteria index still holds the record: it leaves it after the lists.
    const int row = recordNumber != 0 ? IsRecordInList(dialog, listType, 0, 0, recordNumber) : 0;
    if (row > 0) {
      GridMessage(dialog, gridId, host::kGridSelectRow, 0, row - 1);
      GridMessage(dialog, gridId, host::kGridInsertRemoveRow, host::kGridRemoveRow, row - 1);
      RefreshSearchDisplay(dialog);
    }
  } else {
    const uint32_t position = host::GetUpdateIndexRecNo(*update);
    const auto count = static_cast<int32_t>(GetMaxNumberInList(listType));
    const int32_t shown = GridRowCount(dialog, gridId);
    // The grid still shows the record when it holds a row more than the ledger has now.
    if (position > 0 && shown > count) {
      const int32_t row = RowOfPosition(listType, position, static_cast<uint32_t>(shown));
      // Deselected before it goes, so that no other row's selection is touched.
      GridMessage(dialog, gridId, host::kGridSelectRow, 0, row);
      GridMessage(dialog, gridId, host::kGridInsertRemoveRow, host::kGridRemoveRow, row);
    }
  }
  Repaint(dialog, gridId);
}

void LedgerGlobalUpdateModify(HWND dialog, GlobalUpdateRecord* update, int gridId) {
  if (update == nullptr || g_lpGlobVar == nullptr) return;
  const int32_t listType = ShownAs(dialog, *update);
  const ListTypeInfo* info = FindListType(listType);
  std::vector<uint8_t> record;
  const uint32_t recordNumber = host::GetUpdateDataRecNo(*update);
  if (info == nullptr || !ReadRecord(*info, recordNumber, record)) return;
  if (CriteriaApplied(listType)) {
    // The criteria index has taken the change: the rows are counted and painted again.
    GridMessage(dialog, gridId, host::kGridSetVirtualRows, 0,
                static_cast<LPARAM>(GetMaxNumberInList(listType)));
    RefreshSearchDisplay(dialog);
    Repaint(dialog, gridId);
    return;
  }
  const uint32_t position = host::GetUpdateIndexRecNo(*update);
  if (position == 0) return;
  const int32_t row = RowOfPosition(listType, position, GetMaxNumberInList(listType));
  host::GridPaintRange view;
  GridMessage(dialog, gridId, host::kGridPaintRange, 0, reinterpret_cast<LPARAM>(&view));
  if (row < view.first || row >= view.first + view.count) return;
  const bool selected = GridMessage(dialog, gridId, host::kGridIsRowSelected, 0, row) != 0;
  CompanyRecords records(g_lpGlobVar->files, g_lpGlobVar->programDate);
  ListRowContext context(records);
  ListRow built;
  if (!BuildListRow(listType, record, recordNumber, context, built)) return;
  std::vector<const char*> cells;
  for (const std::string& cell : built.cells) cells.push_back(cell.c_str());
  host::GridRowCells rowCells{cells.data(), static_cast<int32_t>(cells.size())};
  GridMessage(dialog, gridId, host::kGridSetRowCells, static_cast<WPARAM>(row),
              reinterpret_cast<LPARAM>(&rowCells));
  GridMessage(dialog, gridId, host::kGridTagRow, static_cast<WPARAM>(row), recordNumber);
  GridMessage(dialog, gridId, host::kGridColourRow, static_cast<WPARAM>(row),
              built.coloured ? 255 : 0);
  GridMessage(dialog, gridId, host::kGridSelectRow, selected ? 1 : 0, row);
}

void LedgerGlobalUpdateRefresh(HWND dialog, GlobalUpdateRecord* update, int gridId) {
  if (update == nullptr) return;
  const int32_t listType = ShownAs(dialog, *update);
  GridMessage(dialog, gridId, host::kGridSetVirtualRows, 0,
              static_cast<LPARAM>(GetMaxNumberInList(listType)));
  RefreshSearchDisplay(dialog);
  Repaint(dialog, gridId);
}

}  // extern "C"

void InstallGlobalUpdates() {
  GetLedgerHooks().globalUpdate = [](HWND dialog, host::LPARAM entry, int gridId) {
    LedgerGlobalUpdate(dialog, reinterpret_cast<GlobalUpdateEntry*>(entry), gridId);
  };
}

}  // namespace vl40::dialogs
