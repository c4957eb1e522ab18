// The list data services: counts and indexes by list type, the row provider of the virtual
// grids, selection enumeration and the list's child dialogs.
#include "dialogs/ledger/list_data.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "develop/bytes.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/message_box.h"
#include "dialogs/ledger/list_filter.h"
#include "dialogs/ledger/list_types.h"
#include "dialogs/lists/company_records.h"
#include "dialogs/lists/list_rows.h"
#include "log/log.h"
#include "log/log_format.h"
#include "platform/win_error.h"

namespace vl40::dialogs {

namespace {

using develop::RecordFile;
using host::g_lpGlobVar;

// Returns null when the global state is not set up. Every caller must allow for a null file.
RecordFile* DataFile(int32_t number) {
  return g_lpGlobVar != nullptr ? g_lpGlobVar->files.File(number) : nullptr;
}

// Holds one company file open for reading for the length of a request.
class OpenForRead {
 public:
  // Only a file with a non-empty path is opened, for reading and shared with other openers.
  // FileOpen must return exactly 1 to count as open. When ok() is false nothing was opened, so the
  // destructor closes nothing.
  explicit OpenForRead(RecordFile* file)
      : file_(file),
        open_(file != nullptr && !file->path.empty() &&
              develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone) == 1) {}
  ~OpenForRead() {
    if (open_) develop::FileClose(file_);
  }
  // Copying is deleted so that each successful open is matched by exactly one close.
  OpenForRead(const OpenForRead&) = delete;
  OpenForRead& operator=(const OpenForRead&) = delete;
  bool ok() const { return open_; }

 private:
  RecordFile* file_;
  bool open_;
};

// An unknown list type: the host's trap routine, with the debugger texts.
void NoIndexFor(int type) {
  char text[96];
  std::snprintf(text, sizeof text, "Couldn't get index for %d\n", type);
  host::HostTrap(text);
}
void CannotMapType(int type) {
  char text[96];
  std::snprintf(text, sizeof text, "Couldn't map a type (%d) to an index\n", type);
  host::HostTrap(text);
}

// Live entries of an index: free entries (the KeySentinel) stand at its end.
uint32_t LiveKeys(RecordFile* index) {
  // Counts back from the last record, dropping free entries until a live one is found. A failed
  // read stops the walk and keeps the count reached so far. For example, 10 entries whose last 3
  // are sentinels give 7. An index that cannot be opened gives 0.
  OpenForRead open(index);
  if (!open.ok()) return 0;
  uint32_t count = develop::RecCount(index);
  // The buffer is at least one byte, so a zero record length still yields a valid buffer.
  std::vector<uint8_t> entry(static_cast<size_t>(std::max(index->record_length, 1)));
  while (count > 0) {
    if (develop::ReadRec(index, count, entry) == nullptr) break;
    if (!develop::IsKeySentinel(index->key_type, entry.data(), index->record_length)) break;
    --count;
  }
  return count;
}

uint32_t DataRecords(RecordFile* data) {
  OpenForRead open(data);
  return open.ok() ? develop::RecCount(data) : 0;
}

// The data record number at an index position (1-based); 0 when there is none.
uint32_t RecordAtPosition(RecordFile* index, uint32_t position) {
  // A null index or position 0 gives 0. So do a failed read and a free entry, so callers cannot
  // tell these cases apart.
  if (index == nullptr || position == 0) return 0;
  std::vector<uint8_t> entry(static_cast<size_t>(std::max(index->record_length, 1)));
  if (develop::ReadRec(index, position, entry) == nullptr) return 0;
  if (develop::IsKeySentinel(index->key_type, entry.data(), index->record_length)) return 0;
  return develop::EntryRecordNumber(entry, index->record_length);
}

// Clears the list type's sort and filter through the filter service. This is done when a file
// cannot be read or the criteria index is missing.
void ResetListState(int32_t listType) {
  ListFilter().ResetListFilter(listType);
}

// The rows of a list read through `index` (0: the data file's records).
uint32_t CountWithIndex(const ListTypeInfo& info, int32_t index, int32_t dataFile) {
  // An index number above 0 counts the live keys of that index file. Index 0 counts the data
  // file's records, and a negative index counts nothing.
  if (index > 0) return LiveKeys(DataFile(index));
  if (index == 0 && dataFile >= 0) return DataRecords(DataFile(dataFile));
  (void)info;
  return 0;
}

// The index and data file a request reads.
struct ListSource {
  const ListTypeInfo* info = nullptr;  // null for a view that brings its own index only
  bool known = false;                  // the request can be served
  int32_t index = -1;
  int32_t data = -1;
};

bool IsCustomIndexRequest(const ListFilterBlock* filter) {
  return filter != nullptr && filter->customIndex > 0;
}

// With a custom index the request is known even for an unknown list type. Its data file comes from
// the filter if set, else from the type's data file, else -1. Without a custom index, an unknown
// type stays unknown, and a known type reads the index currently in use.
ListSource SourceOf(int32_t listType, const ListFilterBlock* filter) {
  ListSource source;
  source.info = FindListType(listType);
  if (IsCustomIndexRequest(filter)) {
    // A view that brings its own index is served whatever its type: the count rule below
    // says which types count it.
    source.known = true;
    source.index = filter->customIndex;
    source.data = filter->customData > 0   ? filter->customData
                  : source.info != nullptr ? source.info->dataFile
                                           : -1;
    return source;
  }
  if (source.info == nullptr) return source;
  source.known = true;
  source.index = GetIndexNumberInUse(listType);
  source.data = source.info->dataFile;
  return source;
}

// When the source is known and has no custom index, info is non-null, because SourceOf only marks
// such a source known after finding the type.
uint32_t SourceCount(const ListSource& source, int32_t listType, const ListFilterBlock* filter) {
  if (!source.known) return 0;
  if (IsCustomIndexRequest(filter)) {
    // A custom index counts only for the activity views that bring one.
    const bool activity = listType >= 365 && listType <= 371 && listType != 369;
    return activity ? LiveKeys(DataFile(source.index)) : 0;
  }
  return CountWithIndex(*source.info, source.index, source.data);
}

// Grid row (0-based) to index position (1-based), mirrored for descending order.
uint32_t PositionOfRow(int32_t row, uint32_t count, bool descending) {
  // A row outside 0..count-1 gives 0. With count 5: ascending row 0 gives position 1, while
  // descending row 0 gives 5 and descending row 4 gives 1.
  if (row < 0 || static_cast<uint32_t>(row) >= count) return 0;
  return descending ? count - static_cast<uint32_t>(row) : static_cast<uint32_t>(row) + 1;
}

int32_t RowOfPosition(uint32_t position, uint32_t count, bool descending) {
  // This is the inverse of PositionOfRow. With count 5 and descending order, position 5 gives row
  // 0. Ascending position 1 gives row 0.
  return descending ? static_cast<int32_t>(count - position) : static_cast<int32_t>(position) - 1;
}

uint32_t RecordOfRow(const ListSource& source, int32_t row, uint32_t count, bool descending) {
  const uint32_t position = PositionOfRow(row, count, descending);
  if (position == 0) return 0;
  // Without an index, the position is itself the data record number.
  if (source.index == 0) return position;
  return RecordAtPosition(DataFile(source.index), position);
}

// ---- painting ----

void AddCells(HWND grid, const ListRow& row) {
  // The cell pointers point into row's strings, so row must outlive the grid message sent below.
  std::vector<const char*> cells;
  for (const std::string& cell : row.cells) cells.push_back(cell.c_str());
  host::GridRowCells rowCells{cells.data(), static_cast<int32_t>(cells.size())};
  host::DESendGridMessage(grid, host::kGridAddRow, 0, reinterpret_cast<host::LPARAM>(&rowCells));
}

// The brought-forward row of a list whose type has one, from the request's filter.
void AddBroughtForwardRow(const LedgerListRequest& request, const ListGridLayout* layout) {
  // The row is added only when all of these hold: the filter asks for a brought-forward row, the
  // type has a grid layout and brought-forward details, and BuildBroughtForwardRow succeeds.
  // Otherwise nothing is added.
  const ListFilterBlock* filter = request.filter;
  const std::string_view details = BroughtForwardDetails(request.listType);
  ListRow row;
  if (filter == nullptr || !filter->broughtForward || layout == nullptr || details.empty() ||
      !BuildBroughtForwardRow(*layout, details, filter->broughtForwardAmount, row)) {
    return;
  }
  AddCells(request.grid, row);
}

void PaintRows(const LedgerListRequest& request, const ListSource& source, uint32_t count) {
  // The grid fills in the first row and the number of rows it needs painted.
  host::GridPaintRange range;
  host::DESendGridMessage(request.grid, host::kGridPaintRange, 0,
                          reinterpret_cast<host::LPARAM>(&range));
  std::vector<uint8_t> buffer;
  // If the record buffer cannot be allocated, the user is told and no rows are painted.
  try {
    buffer.resize(kListRecordBufferSize);
  } catch (const std::bad_alloc&) {
    host::MsgBox(request.dialog, host::kMsgBoxError, "Memory allocation error");
    return;
  }
  RecordFile* index = source.index > 0 ? DataFile(source.index) : nullptr;
  RecordFile* data = DataFile(source.data);
  // With no data file nothing is painted, and the sort and filter are left as they are.
  if (data == nullptr) return;
  OpenForRead indexOpen(index);
  OpenForRead dataOpen(data);
  // If either file cannot be opened, the sort and filter are reset, so later requests read the
  // list in standard order.
  if ((index != nullptr && !indexOpen.ok()) || !dataOpen.ok()) {
    ResetListState(request.listType);
    return;
  }
  if (index != nullptr) VL40_LOGF(log::kLogNormal, "Reading index file: %s", index->path.c_str());
  // The record span is never longer than the buffer, so ReadRec cannot write past it.
  const size_t length = std::min(buffer.size(), static_cast<size_t>(data->record_length));
  const std::span<uint8_t> record(buffer.data(), length);
  // g_lpGlobVar is not null here, because LedgerListGetItem returns before painting when it is.
  CompanyRecords records(g_lpGlobVar->files, g_lpGlobVar->programDate);
  ListRowContext context(records);
  const bool descending = IsListDescending(request.listType, request.filter);
  const ListGridLayout* layout = FindListGridLayout(request.listType);

  // wanted can grow inside the loop, so the range may extend past the grid's own count.
  int32_t wanted = range.count;
  int32_t row = range.first;
  for (int32_t done = 0; done < wanted; ++done, ++row) {
    const uint32_t position = PositionOfRow(row, count, descending);
    const uint32_t recordNumber = RecordOfRow(source, row, count, descending);
    // Record number 0 covers several cases: a row outside the list, a free index entry, and an
    // index entry holding record 0.
    if (recordNumber == 0) {
      // An activity view's index begins with record number 0 where its range has a
      // balance brought forward: that row shows the balance.
      if (position == 1 && index != nullptr) AddBroughtForwardRow(request, layout);
      continue;
    }
    if (develop::ReadRec(data, recordNumber, record) == nullptr) {
      // Another workstation holds the file: the row is tried again later, one more is read.
      if (data->last_open_error == platform::kErrorSharingViolation) {
        // The range grows only while first + wanted stays below count. With first 95, wanted 5 and
        // count 100, the total is 100, which is not below 100, so no extra row is read.
        if (static_cast<uint32_t>(range.first + wanted) < count) ++wanted;
        continue;
      }
      ResetListState(request.listType);
      return;
    }
    // Deleted records add no row, so the grid may receive fewer rows than it asked for.
    if (IsDeletedRecord(record)) continue;
    ListRow built;
    BuildListRow(request.listType, record, recordNumber, context, built);
    AddCells(request.grid, built);
    if (built.coloured)
      host::DESendGridMessage(request.grid, host::kGridColourRow, host::kGridLastAddedRow, 255);
    // Each added row is tagged with its data record number. This tag is how the grid links its
    // rows back to records.
    host::DESendGridMessage(request.grid, host::kGridTagRow, host::kGridLastAddedRow,
                            static_cast<host::LPARAM>(recordNumber));
  }
}

// ---- the current row's record ----

void GiveCurrentRecord(const LedgerListRequest& request, const ListSource& source, uint32_t count) {
  // The grid names the row whose record it wants. The record number handed back is 0 when the row
  // is outside the list or its index entry is free.
  const auto row =
      static_cast<int32_t>(host::DESendGridMessage(request.grid, host::kGridRecordRow, 0, 0));
  const bool descending = IsListDescending(request.listType, request.filter);
  RecordFile* index = source.index > 0 ? DataFile(source.index) : nullptr;
  // The index is held open across RecordOfRow, which reads it. With no index, nothing is opened
  // and the row maps straight to a record number.
  OpenForRead open(index);
  const uint32_t recordNumber = RecordOfRow(source, row, count, descending);
  VL40_LOGF(log::kLogLow,
            "ListGetMultiSelData, GridRow = %d, read index file: %s, IndexRecNo = %d, "
            "DataRecNo = %d",
            row, index != nullptr ? index->path.c_str() : "",
            static_cast<int>(PositionOfRow(row, count, descending)),
            static_cast<int>(recordNumber));
  host::DESendGridMessage(request.grid, host::kGridSetRecord, 0,
                          static_cast<host::LPARAM>(recordNumber));
}

// ---- type-ahead ----

std::string InvertCase(std::string text) {
  // Swaps the case of each letter and leaves other characters as they are, so "abC1" becomes
  // "ABc1". This gives type-ahead a second try in the other case.
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
  }
  return text;
}

bool KeyBegins(std::span<const uint8_t> key, int32_t entryLength, const std::string& text) {
  // Compares the start of the key's text with text. A found text shorter than text never matches.
  const std::string found = develop::TextKeyText(key, entryLength);
  return found.compare(0, text.size(), text) == 0;
}

// The text key at an index position (the whole entry); empty past the live entries.
std::vector<uint8_t> EntryAt(RecordFile* index, uint32_t position) {
  // Returns an empty vector for position 0, a failed read or a free entry. Callers treat empty as
  // no match.
  std::vector<uint8_t> entry(static_cast<size_t>(std::max(index->record_length, 1)));
  if (position == 0 || develop::ReadRec(index, position, entry) == nullptr ||
      develop::IsKeySentinel(index->key_type, entry.data(), index->record_length)) {
    return {};
  }
  return entry;
}

// The list of departments sorted on their reference column is found through the
// department index (keyed by reference) and each department's row in the list, so that a
// department the search leaves out is no match.
constexpr int32_t kDepartmentList = 329;
constexpr int32_t kDepartmentIndex = 145;
constexpr int kDepartmentReferenceColumn = 1;

// Needs a text-key index. The typed text is cut to the key's width, and empty text gives 0. For
// the text as typed, then case-inverted, the loop walks the index forward from the search position
// while keys still begin with the text. It tests key after each SearchKey and NextKey call, so it
// relies on those calls leaving the found entry in key. Departments that IsRecordInList does not
// place in the list are dropped.
int DepartmentTypeAhead(const LedgerListRequest& request, std::string typed) {
  RecordFile* index = DataFile(kDepartmentIndex);
  OpenForRead open(index);
  if (!open.ok() || index->key_type != develop::kKeyText) return 0;
  const int32_t length = index->record_length;
  const auto width = static_cast<size_t>(develop::TextKeyWidth(length));
  if (typed.size() > width) typed.resize(width);
  if (typed.empty()) return 0;
  const auto current =
      static_cast<int32_t>(host::DESendGridMessage(request.grid, host::kGridCurrentRow, 0, 0));
  for (const std::string& text : {typed, InvertCase(typed)}) {
    // The rows of the departments whose references begin with the text, in key order.
    std::vector<int32_t> rows;
    std::vector<uint8_t> key = develop::TextKey(text, length);
    int32_t position = 0;
    uint32_t record = develop::SearchKey(index, key, &position);
    while (record != 0 && KeyBegins(key, length, text)) {
      const int row = IsRecordInList(request.dialog, kDepartmentList, 0, 0, record);
      // A positive IsRecordInList result is taken as a 1-based row.
      if (row > 0) rows.push_back(row - 1);
      record = develop::NextKey(index, key, &position);
    }
    if (rows.empty()) continue;
    // Typing again moves on from the current match, and back to the first after the last.
    auto at = std::find(rows.begin(), rows.end(), current);
    // With matching rows {3, 7, 9}: current row 7 moves to 9, current row 9 wraps to 3, and
    // current row 5 (not a match) goes to 3.
    const int32_t target = (at == rows.end() || ++at == rows.end()) ? rows.front() : *at;
    host::DESendGridMessage(request.grid, host::kGridSetCurrentRow, 0, target);
    return 1;
  }
  return 0;
}

// The typed text comes from the grid's edit text when the grid reports one, and is upper-cased
// when the list is sorted on column 0. Otherwise it is the single typed character. Returns 1 when
// the current row was moved and 0 otherwise.
int TypeAhead(const LedgerListRequest& request, const ListSource& source, uint32_t count) {
  std::string typed;
  const host::LRESULT flags = host::DESendGridMessage(request.grid, host::kGridFlags, 0, 0);
  const int sortedColumn = ListFilter().GetSortedColumnIndex(request.listType);
  if ((flags & host::kGridFlagEditText) != 0) {
    char text[kTypeAheadTextSize + 1] = {};
    host::DESendGridMessage(request.grid, host::kGridEditText, sizeof text,
                            reinterpret_cast<host::LPARAM>(text));
    typed = text;
    if (sortedColumn == 0)
      for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else {
    const auto c =
        static_cast<char>(host::DESendGridMessage(request.grid, host::kGridTypedChar, 0, 0));
    if (c != 0) typed.assign(1, c);
  }
  if (typed.empty()) return 0;
  // For type 336 the first letter alone picks the row: E gives row 2, R row 1, U row 0. Any other
  // letter gives 0.
  if (request.listType == 336) {
    const int target = typed[0] == 'E' ? 2 : typed[0] == 'R' ? 1 : typed[0] == 'U' ? 0 : -1;
    if (target < 0) return 0;
    host::DESendGridMessage(request.grid, host::kGridSetCurrentRow, 0, target);
    return 1;
  }
  // The department path is taken only when the list is sorted on its reference column and has no
  // custom index.
  if (request.listType == kDepartmentList && sortedColumn == kDepartmentReferenceColumn &&
      (request.filter == nullptr || request.filter->customIndex == 0)) {
    return DepartmentTypeAhead(request, typed);
  }
  // A list read in data-file order has no index to search, so type-ahead does nothing.
  if (source.index <= 0) return 0;
  RecordFile* index = DataFile(source.index);
  OpenForRead open(index);
  if (!open.ok() || index->key_type != develop::kKeyText) return 0;
  const int32_t length = index->record_length;
  // The typed text may be longer than the key: only the key's width can match.
  const auto width = static_cast<size_t>(develop::TextKeyWidth(length));
  if (typed.size() > width) typed.resize(width);
  if (typed.empty()) return 0;
  const bool descending = IsListDescending(request.listType, request.filter);
  const auto current =
      static_cast<int32_t>(host::DESendGridMessage(request.grid, host::kGridCurrentRow, 0, 0));
  for (const std::string& text : {typed, InvertCase(typed)}) {
    std::vector<uint8_t> key = develop::TextKey(text, length);
    int32_t position = 0;
    if (develop::SearchKey(index, key, &position) == 0 || !KeyBegins(key, length, text)) continue;
    // Typing again moves on from the current row when it is a match (the entry after it,
    // if that is a match too), and back to the first match after the last.
    const uint32_t currentPosition = PositionOfRow(current, count, descending);
    // For example, if the search finds position 4 and the current row is at position 4, and
    // entries 4 and 5 both begin with the text, the selection moves to 5. If the current row is at
    // position 6 and entry 7 does not match, it goes back to 4. A current row outside the list
    // maps to position 0 and is never below the found position's test.
    if (currentPosition >= static_cast<uint32_t>(position)) {
      const std::vector<uint8_t> here = EntryAt(index, currentPosition);
      const std::vector<uint8_t> next = EntryAt(index, currentPosition + 1);
      if (!here.empty() && KeyBegins(here, length, text) && currentPosition < count &&
          !next.empty() && KeyBegins(next, length, text)) {
        position = static_cast<int32_t>(currentPosition + 1);
      }
    }
    // The index position becomes a grid row. With count 10 and descending order, position 4 gives
    // row 6.
    host::DESendGridMessage(request.grid, host::kGridSetCurrentRow, 0,
                            RowOfPosition(static_cast<uint32_t>(position), count, descending));
    return 1;
  }
  return 0;
}

const int kChildDialogs60[] = {13006, 1411};
const int kChildDialogs256[] = {1026, 1027, 1025, 1028};
const int kChildDialogs257[] = {1230, 1229, 1231};
const int kChildDialogs258[] = {1411};
const int kChildDialogs259[] = {1802, 1863};
const int kChildDialogs260[] = {1640};
const int kChildDialogs261[] = {2071};
const int kChildDialogs267[] = {2222};
const int kChildDialogs268[] = {2617};
const int kChildDialogs306[] = {4617};
const int kChildDialogs329[] = {5558};
const int kChildDialogs344[] = {1257, 1258, 1256};

// Maps a list type to the dialog ids of its child dialogs. An unlisted type gives an empty span.
std::span<const int> ChildDialogs(int listType) {
  switch (listType) {
    case 60:
      return kChildDialogs60;
    case 256:
      return kChildDialogs256;
    case 257:
      return kChildDialogs257;
    case 258:
      return kChildDialogs258;
    case 259:
      return kChildDialogs259;
    case 260:
      return kChildDialogs260;
    case 261:
      return kChildDialogs261;
    case 267:
      return kChildDialogs267;
    case 268:
      return kChildDialogs268;
    case 306:
      return kChildDialogs306;
    case 329:
      return kChildDialogs329;
    case 344:
      return kChildDialogs344;
    default:
      return {};
  }
}

// The open list dialogs by key: the list dialogs of the main ledgers and their second views.
constexpr std::pair<int, int> kActiveLedgers[] = {
    {60, 13000}, {256, 1000}, {257, 1200}, {258, 1419}, {259, 1829}, {260, 1606},
    {287, 1606}, {261, 2001}, {264, 2001}, {265, 2001}, {279, 2001}, {267, 2201},
    {268, 2601}, {285, 2807}, {288, 3408}, {306, 4600}, {329, 5551}, {335, 1446},
    {344, 5606}, {362, 1671}, {363, 1672}, {-1, 0},
};

}  // namespace

// A filter sortOrder other than 255 decides the order, with 1 meaning descending. Otherwise the
// stored order of the sorted column decides, again with 1 meaning descending.
bool IsListDescending(int listType, const ListFilterBlock* filter) {
  if (filter != nullptr && filter->sortOrder != 255) return filter->sortOrder == 1;
  return ListFilter().GetSortedColumnOrder(listType) == 1;
}

extern "C" {

// An unknown type traps and gives -1. The criteria index is used only when the type has one and a
// sort or filter is applied; otherwise the standard index is used.
int GetIndexOnly(int listType) {
  const ListTypeInfo* info = FindListType(listType);
  if (info == nullptr) {
    NoIndexFor(listType);
    return -1;
  }
  if (info->criteriaIndex != 0 && ListFilter().IsSortOrFilterApplied(listType))
    return info->criteriaIndex;
  return info->standardIndex;
}

// If the criteria index in use has no file, the list is reset. The second GetIndexOnly call then
// sees no applied sort or filter and gives the standard index.
int GetIndexNumberInUse(int listType) {
  const int index = GetIndexOnly(listType);
  const ListTypeInfo* info = FindListType(listType);
  if (info != nullptr && index > 0 && index == info->criteriaIndex &&
      !ListFilter().CriteriaIndexExists(listType)) {
    // The criteria index is gone: the list falls back to the whole ledger in standard order.
    ResetListState(listType);
    return GetIndexOnly(listType);
  }
  return index;
}

// While the criteria index is in use, the filter service's criteria count is returned. Otherwise
// the type's count kind decides: the record counter in the control record, the live keys of the
// standard index, the data file's records, or 0 for a type with its own index.
uint32_t GetNumberOfRecordsInList(int listType) {
  const ListTypeInfo* info = FindListType(listType);
  if (info == nullptr) {
    CannotMapType(listType);
    return 0;
  }
  const int index = GetIndexNumberInUse(listType);
  if (index > 0 && index == info->criteriaIndex)
    return ListFilter().GetNoOfCriteriaAccounts(listType);
  switch (info->count) {
    case ListCount::kControlRecord: {
      const develop::LedgerRecordFacts* facts = develop::FindLedgerRecordFacts(info->counterType);
      // Returns 0 with no global state, no counter facts for the type, or a failed control read.
      if (g_lpGlobVar == nullptr || facts == nullptr || host::ReadControl() != 1) return 0;
      const auto offset = static_cast<size_t>(facts->record_counter_offset);
      // The bounds check keeps the 4-byte read inside the control record.
      if (g_lpGlobVar->control.size() < offset + 4) return 0;
      return develop::DecodeU32(g_lpGlobVar->control.data() + offset);
    }
    case ListCount::kIndexKeys:
      return LiveKeys(DataFile(info->standardIndex));
    case ListCount::kDataRecords:
      return DataRecords(DataFile(info->dataFile));
    case ListCount::kOwnIndex:
      return 0;
  }
  return 0;
}

// Unlike GetNumberOfRecordsInList, this counts from the index in use and never from stored counts.
// A negative index gives 0.
uint32_t GetMaxNumberInList(int listType) {
  const ListTypeInfo* info = FindListType(listType);
  if (info == nullptr) {
    CannotMapType(listType);
    return 0;
  }
  const int index = GetIndexNumberInUse(listType);
  if (index < 0) return 0;
  return CountWithIndex(*info, index, info->dataFile);
}

// Returns the record's 1-based row in the list, or 0 when it is not found. With no sort or filter
// applied and ascending order, it returns 1 at once without searching. Index 0 gives 1, and a
// negative index gives 0. Otherwise the live entries are scanned one by one.
int IsRecordInList(HWND, int listType, int, int, uint32_t recordNumber) {
  if (!ListFilter().IsSortOrFilterApplied(listType) && !IsListDescending(listType)) return 1;
  const int index = GetIndexNumberInUse(listType);
  if (index <= 0) return index == 0 ? 1 : 0;
  RecordFile* file = DataFile(index);
  OpenForRead open(file);
  if (!open.ok()) return 0;
  const uint32_t count = LiveKeys(file);
  for (uint32_t position = 1; position <= count; ++position) {
    if (RecordAtPosition(file, position) == recordNumber) {
      // For example, with count 10 in descending order, a record found at position 3 is row 7, so
      // the result is 8.
      return RowOfPosition(position, count, IsListDescending(listType)) + 1;
    }
  }
  return 0;
}

// Each argument given as -1 is taken from the dialog's type or the stored sort. The grid is
// emptied and sized to the list, except for types 362 and 363. A column outside the grid becomes
// 0. The sort mark packs the order into the high 16 bits and the column into the low bits: order 1
// with column 3 gives 0x10003.
int LedgerListStartup(HWND dialog, int gridId, int column, int order, int listType) {
  ListFilterServices& filter = ListFilter();
  if (listType == -1) listType = host::GetDEDialogType(dialog);
  if (column == -1) column = filter.GetSortedColumnIndex(listType);
  if (order == -1) order = filter.GetSortedColumnOrder(listType);
  host::DESendDlgItemGridMessage(dialog, gridId, host::kGridEmpty, 0, 0);
  if (listType != 362 && listType != 363) {
    host::DESendDlgItemGridMessage(dialog, gridId, host::kGridSetVirtualRows, 0,
                                   static_cast<host::LPARAM>(GetMaxNumberInList(listType)));
  }
  const auto columns = static_cast<int>(
      host::DESendDlgItemGridMessage(dialog, gridId, host::kGridColumnCount, 0, 0));
  if (column < 0 || column >= columns) column = 0;
  host::DESendDlgItemGridMessage(dialog, gridId, host::kGridSetSortMark, 0,
                                 (static_cast<host::LPARAM>(order & 0xFFFF) << 16) | column);
  return 0;
}

int LedgerListGetItem(LedgerListRequest* request) {
  if (request == nullptr) return 0;
  // While the list update lock is set, every request reports as handled and does nothing.
  if (g_lpGlobVar != nullptr && g_lpGlobVar->listUpdateLock) return 1;
  // Only these request codes go on; any other code gives 0.
  switch (request->code) {
    case 1:
    case 2:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 18:
      break;
    default:
      return 0;
  }
  if (g_lpGlobVar == nullptr) return 0;
  // The control record is re-read for every request except a record-wanted one.
  if (request->code != kListRecordWanted) host::ReadControl();
  // The applied state is read before SourceOf, because SourceOf can reset the list when the
  // criteria index is missing.
  const bool applied = ListFilter().IsSortOrFilterApplied(request->listType);
  const ListSource source = SourceOf(request->listType, request->filter);
  if (!source.known) {
    CannotMapType(request->listType);
    return 0;
  }
  if (applied && !ListFilter().IsSortOrFilterApplied(request->listType)) {
    // The criteria index was gone and the list was reset: the grid's sort mark follows.
    host::DESendGridMessage(request->grid, host::kGridSetSortMark, 0, 0);
  }
  const uint32_t count = SourceCount(source, request->listType, request->filter);
  const auto shown =
      static_cast<uint32_t>(host::DESendGridMessage(request->grid, host::kGridRowCount, 0, 0));
  // When the list's size differs from the grid's, the grid is resized, repainted and the request
  // reported handled. The exception is an empty list that wants a brought-forward row, which still
  // goes on to paint it.
  if (count != shown) {
    host::DESendGridMessage(request->grid, host::kGridSetVirtualRows, 0,
                            static_cast<host::LPARAM>(count));
    host::DEInvalidateGrid(request->grid);
    const bool broughtForward = request->filter != nullptr && request->filter->broughtForward;
    if (!(count == 0 && broughtForward)) return 1;
  }
  // Codes other than paint, record-wanted and type-ahead pass the size check and report as
  // handled.
  switch (request->code) {
    case kListPaint:
      PaintRows(*request, source, count);
      return 1;
    case kListRecordWanted:
      GiveCurrentRecord(*request, source, count);
      return 1;
    case kListTypeAhead:
    case kListTypeAheadText:
      return TypeAhead(*request, source, count);
    default:
      return 1;
  }
}

// The list type comes from the block, else from the dialog. Dialog 1446 forces type 335, and
// dialog 2075 forces type 267 when the option flag is set. In count mode the result is the number
// of selected rows, or the list's row count when none are selected.
intptr_t GetMListBoxInfo(host::ListInformationBlock* block) {
  if (block == nullptr || g_lpGlobVar == nullptr) return 0;
  const HWND dialog = block->owner;
  int listType = block->listType != 0 ? block->listType : host::GetDEDialogType(dialog);
  if (block->dialogId == 1446) listType = 335;
  if (block->dialogId == 2075 && (g_lpGlobVar->options & host::kOptionQuotesAsOrders) != 0)
    listType = 267;
  const ListSource source = SourceOf(listType, nullptr);
  if (!source.known) return 0;
  const uint32_t count = SourceCount(source, listType, nullptr);
  const bool descending = IsListDescending(listType);
  auto toGrid = [&](unsigned message, host::LPARAM lParam) {
    return host::DESendDlgItemGridMessage(dialog, block->gridId, message, 0, lParam);
  };
  const auto selected = static_cast<int32_t>(toGrid(host::kGridSelectedCount, 0));
  int16_t mode = block->mode;
  if (mode == kEnumCount) return selected > 0 ? selected : static_cast<intptr_t>(count);
  uint32_t recordNumber = 0;
  // With a selection, the enumerator slot holds the last row reached. First and Last restart the
  // walk from row -1. Next and Previous step from the saved row and restart once only when the
  // wrap flag is set.
  if (selected > 0) {
    auto* slot =
        static_cast<intptr_t*>(host::GetControlPtr(dialog, block->enumeratorId, host::kTypeInt32));
    if (slot == nullptr) return 0;
    host::GridEnumBlock walk{static_cast<int32_t>(*slot)};
    auto step = [&](bool forwards) {
      return static_cast<int32_t>(
          toGrid(forwards ? host::kGridNextSelected : host::kGridPrevSelected,
                 reinterpret_cast<host::LPARAM>(&walk)));
    };
    int32_t row = -1;
    if (mode == kEnumFirst || mode == kEnumLast) {
      walk.row = -1;
      row = step(mode == kEnumFirst);
    } else if (mode == kEnumNext || mode == kEnumPrevious) {
      row = step(mode == kEnumNext);
      if (row < 0 && block->wrap != 0) {
        walk.row = -1;
        row = step(mode == kEnumNext);
      }
    }
    // At the end the walk stays on the last row, so it restarts only by the wrap flag.
    if (row < 0) return 0;
    *slot = walk.row;
    recordNumber = RecordOfRow(source, row, count, descending);
  } else {
    // With nothing selected the browse position walks the index in its own order; for a
    // descending list the first record shown is the index's last.
    if (descending) {
      if (mode == kEnumFirst)
        mode = kEnumLast;
      else if (mode == kEnumLast)
        mode = kEnumFirst;
      else if (mode == kEnumNext)
        mode = kEnumPrevious;
      else if (mode == kEnumPrevious)
        mode = kEnumNext;
    }
    auto* slot = static_cast<intptr_t*>(
        host::GetControlPtr(dialog, block->browsePositionId, host::kTypeInt32));
    if (slot == nullptr || count == 0) return 0;
    intptr_t position = *slot;
    // Stepping past either end wraps only when the wrap flag is set. Otherwise it gives 0 and
    // leaves the stored position unchanged.
    switch (mode) {
      case kEnumFirst:
        position = 1;
        break;
      case kEnumLast:
        position = count;
        break;
      case kEnumNext:
        position = position + 1;
        if (position > static_cast<intptr_t>(count)) {
          if (block->wrap == 0) return 0;
          position = 1;
        }
        break;
      case kEnumPrevious:
        position = position - 1;
        if (position < 1) {
          if (block->wrap == 0) return 0;
          position = count;
        }
        break;
      default:
        return 0;
    }
    *slot = position;
    // The position is an index position: as a row of an ascending list.
    recordNumber = RecordOfRow(source, static_cast<int32_t>(position - 1), count, false);
  }
  // When the block has a buffer, the record is read into it; a failed open or read gives 0.
  // Otherwise the data record number is returned.
  if (recordNumber == 0) return 0;
  RecordFile* data = DataFile(source.data);
  if (block->recordBuffer != nullptr && data != nullptr) {
    OpenForRead open(data);
    // The caller's buffer must hold at least the data file's record length.
    std::span<uint8_t> buffer(static_cast<uint8_t*>(block->recordBuffer),
                              static_cast<size_t>(data->record_length));
    if (!open.ok() || develop::ReadRec(data, recordNumber, buffer) == nullptr) return 0;
  }
  return static_cast<intptr_t>(recordNumber);
}

// A type with no count slot, or an unknown type, goes to Tpe and changes nothing. While a filter,
// descending order or a sorted column above 0 is in force, the count goes into the criteria counts
// at slot times 4; for slot 3 that is offset 12. It is written to the control record for the user
// manager, and to the saved user options for anyone else. Otherwise only control-record types
// store the count, in their record counter.
void SetNumberOfRecordsInList(int listType, uint32_t count) {
  const int slot = CriteriaCountSlot(listType);
  const ListTypeInfo* info = FindListType(listType);
  if (slot < 0 || info == nullptr) {
    host::Tpe(listType);
    return;
  }
  if (g_lpGlobVar == nullptr || host::ReadControlForUpdate() != 1) return;
  ListFilterServices& filter = ListFilter();
  const bool criteria = filter.GetFilterState(listType) ||
                        filter.GetSortedColumnOrder(listType) == 1 ||
                        filter.GetSortedColumnIndex(listType) > 0;
  std::vector<uint8_t>& control = g_lpGlobVar->control;
  const size_t at = static_cast<size_t>(slot) * 4;
  if (criteria) {
    if (host::IsUserManager()) {
      if (control.size() >= kControlCriteriaCounts + at + 4)
        develop::EncodeU32(control.data() + kControlCriteriaCounts + at, count);
    } else {
      const std::span<uint8_t> options = host::UserOptions();
      if (options.size() >= kUserCriteriaCounts + at + 4) {
        develop::EncodeU32(options.data() + kUserCriteriaCounts + at, count);
        host::SaveUserOptions();
      }
    }
  } else if (info->count == ListCount::kControlRecord) {
    const develop::LedgerRecordFacts* facts = develop::FindLedgerRecordFacts(info->counterType);
    const size_t offset = facts != nullptr ? static_cast<size_t>(facts->record_counter_offset) : 0;
    if (facts != nullptr && control.size() >= offset + 4)
      develop::EncodeU32(control.data() + offset, count);
  }
  // Lists counted from their files keep no standard count: the files are the count.
  host::WriteControl();
}

// Cancels each open child dialog of the list type, skipping missing dialogs and the dialog itself.
// A type with no child table traps instead.
void DestroyLedgerChildDialogs(HWND dialog, int listType) {
  const std::span<const int> children = ChildDialogs(listType);
  if (children.empty()) {
    host::HostTrap("DestroyLedgerChildDialogs: no child dialogs for this list type");
    return;
  }
  for (const int id : children) {
    if (const HWND child = host::GetDEDialog(dialog, id); child != 0 && child != dialog)
      host::DESendCommand(child, host::kIdCancel);
  }
}

// The table is scanned until the -1 key, and the first match wins. Several keys share one dialog
// id. An unknown key gives 0.
HWND GetActiveLedgerHandle(HWND dialog, int key) {
  for (const auto& [entryKey, dialogId] : kActiveLedgers) {
    if (entryKey == -1) break;
    if (entryKey == key) return host::GetDEDialog(dialog, dialogId);
  }
  return 0;
}

}  // extern "C"

}  // namespace vl40::dialogs
