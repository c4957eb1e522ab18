// The lists' sort and search state and their criteria indexes. A rebuild reads the data
// file in blocks, keeps the records that pass the search and writes the whole index in
// one go: in the standard order by walking the standard index, otherwise sorted here by
// the record layer's own key comparison, equal keys in record number order (the order
// AddKey keeps, so that later additions find their place).
#include "dialogs/filter/list_filter.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <utility>

#include "develop/company_file_set.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/loader.h"
#include "dialogs/host/message_box.h"
#include "dialogs/host/search_editor.h"

namespace vl40::host {
namespace {

using develop::RecordFile;

// Each row gives a list type, its table name and two file numbers. Several list types share a
// table (SALES_ORDER appears for 267 and 334), and FindListTypeFiles returns the first row whose
// type matches.
constexpr ListTypeFiles kListTypes[] = {
    {256, "SALES_LEDGER", 13, 247},
    {257, "PURCHASE_LEDGER", 14, 248},
    {258, "NOMINAL_LEDGER", 15, 249},
    {259, "STOCK", 5, 251},
    {260, "BANK", 16, 250},
    {261, "INVOICE", 2, 252},
    {267, "SALES_ORDER", 26, 253},
    {268, "PURCHASE_ORDER", 29, 254},
    {285, "FIXED_ASSET", 33, 283},
    {288, "AUDIT_HEADER", 0, 265},
    {306, "PROJECT", 84, 267},
    {311, "PROJECT_RESOURCE", 90, 269},
    {329, "DEPARTMENT", 145, 277},
    {334, "SALES_ORDER", 26, 271},
    {335, "FUND", 160, 287},
    {338, "INVOICE", 2, 273},
    {339, "PURCHASE_ORDER", 29, 275},
    {362, "SALES_LEDGER", 13, 279},
    {363, "PURCHASE_LEDGER", 14, 280},
    {365, "AUDIT_HEADER", 0, 285},
};

// Data and index files are read this many records per ReadRecs call. Buffers hold 256 records of
// the file's record length.
constexpr uint32_t kScanBlock = 256;

// How the criteria index of a list is keyed for the current sort.
struct IndexLayout {
  // Bytes per index entry: the key together with the record number that SetEntryRecordNumber
  // writes into it.
  int32_t entryLength = 0;
  uint8_t keyType = 0;
  bool duplicates = false;
  const catalog::CatalogColumn* sortField = nullptr;  // null: the standard order
};

// The state of one list type in one session. SetSortedColumnOrder stores only 0 or 1, 1 being
// descending, and a sortColumn of 0 means no sort column.
struct ListState {
  bool filterOn = false;
  int32_t sortColumn = 0;
  int32_t sortOrder = 0;
  ListCriteria criteria;
  bool built = false;  // the index on disk holds the current search and sort
};

// Sessions are keyed by data path and trimmed user name. Two users of the same company therefore
// keep separate states, and separate index files through IndexPathOf.
struct Session {
  std::map<int32_t, ListState> lists;
};

// Lists are used on the host's user-interface thread only, so the session map needs no lock.
std::map<std::pair<std::string, std::string>, Session>& Sessions() {
  // Created on first use. Lookups go through operator[], so reading the state of a list type also
  // creates a default entry for it.
  static std::map<std::pair<std::string, std::string>, Session> sessions;
  return sessions;
}

// Trailing blanks are dropped so that a padded user name maps to the same session and index file
// as the unpadded one.
std::string TrimmedUser(const CDContext& context) {
  std::string user = context.Data().GetUserName();
  while (!user.empty() && user.back() == ' ') user.pop_back();
  return user;
}

Session& SessionOf(const CDContext& context) {
  return Sessions()[{context.GetDataPath(), TrimmedUser(context)}];
}

ListState& StateOf(const CDContext& context, int32_t listType) {
  return SessionOf(context).lists[listType];
}

// Column tables by list type; the strings are owned here.
struct ColumnTable {
  // The strings live here, and the string_views in columns point into them. Moving the table moves
  // the vectors' buffers without moving the strings themselves.
  std::vector<std::pair<std::string, std::string>> names;  // field, caption
  std::vector<ListColumnField> columns;
};
std::map<int32_t, ColumnTable>& ColumnTables() {
  static std::map<int32_t, ColumnTable> tables;
  return tables;
}

// List types without SetListColumns get an empty table, so every condition on them fails to
// compile.
std::span<const ListColumnField> ColumnsOf(int32_t listType) {
  const auto found = ColumnTables().find(listType);
  if (found == ColumnTables().end()) return {};
  return found->second.columns;
}

// Metadata is made on first use for each list type and kept for the rest of the program. Unknown
// list types get null and are never cached.
const CDMetaData* MetaOf(int32_t listType) {
  static std::map<int32_t, std::unique_ptr<CDMetaData>> metas;
  const ListTypeFiles* files = FindListTypeFiles(listType);
  if (files == nullptr) return nullptr;
  std::unique_ptr<CDMetaData>& meta = metas[listType];
  if (!meta) meta = std::make_unique<CDMetaData>(files->table, 0);
  return meta.get();
}

const ListColumnField* FindListColumn(int32_t listType, int32_t column) {
  for (const ListColumnField& c : ColumnsOf(listType)) {
    if (c.column == column) return &c;
  }
  return nullptr;
}

bool IsTextField(const catalog::CatalogColumn& column) {
  return column.sqlType == catalog::kSqlChar || column.sqlType == catalog::kSqlVarchar ||
         column.sqlType == catalog::kSqlLongvarchar;
}

// A record whose bytes are all 0xFF is not live. It is skipped by scans and hidden by
// IsRecordFiltered.
bool IsLive(std::span<const uint8_t> record) {
  return !std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; });
}

// A search, a sort column or descending order each need a criteria index.
bool Applied(const ListState& state) {
  return state.filterOn || state.sortOrder == 1 || state.sortColumn > 0;
}

// A sort column gives a duplicate-keyed index on that field: text keys take the field's stored
// width plus 4 bytes and numeric keys 12. Otherwise the standard index's own layout is copied so
// its entries can be reused verbatim, and tables with no standard index get 8-byte record-number
// keys.
std::optional<IndexLayout> LayoutOf(int32_t listType, const ListState& state) {
  const ListTypeFiles* files = FindListTypeFiles(listType);
  const CDMetaData* meta = MetaOf(listType);
  if (files == nullptr || meta == nullptr) return std::nullopt;
  IndexLayout layout;
  if (state.sortColumn > 0) {
    const ListColumnField* column = FindListColumn(listType, state.sortColumn);
    layout.sortField = column != nullptr ? meta->Field(column->field) : nullptr;
    // A sort column absent from the column table, or naming a field the table lacks, yields no
    // layout, and Rebuild then resets the list.
    if (layout.sortField == nullptr) return std::nullopt;
    layout.duplicates = true;
    if (IsTextField(*layout.sortField)) {
      layout.keyType = develop::kKeyText;
      layout.entryLength = catalog::StoredWidth(*layout.sortField) + 4;
    } else {
      layout.keyType = develop::kKeyDouble;
      layout.entryLength = 12;
    }
  } else if (files->standardIndex != 0) {
    const develop::CompanyFileRow& row = develop::CompanyFileTableRow(files->standardIndex);
    layout.entryLength = row.record_length;
    layout.keyType = row.key_type;
    layout.duplicates = row.duplicate_keys;
  } else {
    layout.keyType = develop::kKeyUInt32;
    layout.entryLength = 8;
  }
  return layout;
}

// With the search off, the empty search passes every record, so a sort-only index lists all live
// records.
std::optional<CCompiledCriteria> CompiledSearch(int32_t listType, const ListState& state) {
  const CDMetaData* meta = MetaOf(listType);
  if (meta == nullptr) return std::nullopt;
  if (!state.filterOn) return CCompiledCriteria::Compile({}, *meta, {});
  return CCompiledCriteria::Compile(state.criteria, *meta, ColumnsOf(listType));
}

// "A-Z0-9 as they are, anything else _XX".
std::string UserToken(const std::string& user) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string token;
  for (char ch : user) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      token += ch;
    } else {
      token += '_';
      token += kHex[c >> 4];
      token += kHex[c & 15];
    }
  }
  return token.empty() ? "_" : token;
}

// Example: list 256 for user "J.SMITH" gives "CRIT256.J_2ESMITH.IDX" in the data folder.
std::string IndexPathOf(const CDContext& context, int32_t listType) {
  return develop::DataFilePath(context.GetDataPath(), "CRIT" + std::to_string(listType) + "." +
                                                          UserToken(TrimmedUser(context)) + ".IDX");
}

// Points the list's criteria descriptor at the user's file with the layout of the sort.
RecordFile* PrepareDescriptor(const CDContext& context, int32_t listType,
                              const IndexLayout& layout) {
  // The list type's criteria position in the company file table is borrowed and pointed at this
  // user's file.
  const ListTypeFiles* files = FindListTypeFiles(listType);
  develop::CompanyFileSet* set = context.FileTable();
  RecordFile* file = files != nullptr && set != nullptr ? set->File(files->criteriaIndex) : nullptr;
  if (file == nullptr) return nullptr;
  const std::string path = IndexPathOf(context, listType);
  if (file->path != path) {
    // The spare positions are shared (report data files use some of them): a descriptor
    // still open on another file is not taken over.
    if (file->held_mode != -1) return nullptr;
    // Any handle kept for the old path is dropped before the path changes.
    develop::DropKeptHandle(file);
    develop::SetPathName(file, path);
  }
  // Length, key type and duplicate flag are set on every call because the sort may have changed
  // since the last one.
  develop::SetLength(file, layout.entryLength);
  file->key_type = layout.keyType;
  file->duplicate_keys = layout.duplicates ? 1 : 0;
  return file;
}

// Text keys are upper-cased so sorted lists ignore case, as the search does.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The entry of a record under a sorted column's layout (never the standard order).
std::vector<uint8_t> SortedEntry(const IndexLayout& layout, uint32_t recordNumber,
                                 std::span<const uint8_t> record) {
  // A non-text value under a text key becomes an empty key, and numeric keys come from AsDouble.
  // The record number written into the entry keeps equal keys apart.
  const CDFieldValue value = ReadField(*layout.sortField, record);
  std::vector<uint8_t> entry =
      layout.keyType == develop::kKeyText
          ? develop::TextKey(Upper(value.IsText() ? value.AsText() : std::string()),
                             layout.entryLength)
          : develop::DoubleKey(value.AsDouble(), layout.entryLength);
  develop::SetEntryRecordNumber(entry, layout.entryLength, recordNumber);
  return entry;
}

// Reads the live entries of an index from `first` on in blocks, calling take(position,
// entry) until it returns false. False when the file could not be read.
template <typename Take>
bool WalkEntries(RecordFile* index, Take take) {
  // The index is closed on every path after a successful open, including when take stops the walk
  // early.
  if (!develop::FileOpen(index, develop::kFileRead, platform::kShareDenyNone)) return false;
  const auto length = static_cast<size_t>(index->record_length);
  const uint32_t count = develop::RecCount(index);
  std::vector<uint8_t> block(length * kScanBlock);
  bool ok = true;
  // The last block is cut to what remains. Example: 600 entries are read as 256, 256 and 88.
  for (uint32_t first = 1; first <= count;) {
    const uint32_t got =
        develop::ReadRecs(index, first, std::min(kScanBlock, count - first + 1), block);
    // A read that returns nothing counts as a failure, and the walk stops with false.
    if (got == 0) {
      ok = false;
      break;
    }
    bool more = true;
    for (uint32_t k = 0; k < got && more; ++k) {
      const auto entry = std::span<const uint8_t>(block).subspan(k * length, length);
      // Meeting the sentinel ends the whole walk, not just the current block.
      if (develop::IsKeySentinel(index->key_type, entry.data(), index->record_length)) {
        more = false;  // free entries stand at the end
      } else {
        more = take(first + k, entry);
      }
    }
    if (!more) break;
    first += got;
  }
  develop::FileClose(index);
  return ok;
}

// The entry of a record in the standard order: its key in the standard index (found by
// the key column when the table's own index is the standard one, else by its number).
std::vector<uint8_t> StandardEntry(const CDContext& context, int32_t listType,
                                   const IndexLayout& layout, uint32_t recordNumber,
                                   std::span<const uint8_t> record) {
  const ListTypeFiles* files = FindListTypeFiles(listType);
  const CDMetaData* meta = MetaOf(listType);
  std::vector<uint8_t> entry;
  // With no standard index, the entry is just the record number under the 8-byte layout.
  if (files->standardIndex == 0) {
    entry = develop::UInt32Key(recordNumber, layout.entryLength);
    develop::SetEntryRecordNumber(entry, layout.entryLength, recordNumber);
    return entry;
  }
  // Fast path: when the table's own key index is the standard index, the key is built from the
  // record. A key of the wrong size falls through to the walk.
  if (meta->IndexFile() == files->standardIndex && meta->KeyColumn() != nullptr) {
    entry = meta->MakeKey(ReadField(*meta->KeyColumn(), record));
    if (entry.size() == static_cast<size_t>(layout.entryLength)) {
      develop::SetEntryRecordNumber(entry, layout.entryLength, recordNumber);
      return entry;
    }
    entry.clear();
  }
  // Fallback: a linear walk of the standard index for this record number. The result is empty when
  // the record is not there, and callers treat an empty entry as none.
  RecordFile* standard = context.FileTable()->File(files->standardIndex);
  WalkEntries(standard, [&](uint32_t, std::span<const uint8_t> e) {
    if (develop::EntryRecordNumber(e, layout.entryLength) != recordNumber) return true;
    entry.assign(e.begin(), e.end());
    return false;
  });
  return entry;
}

// The entries of the records that pass the search, in index order.
bool CollectEntries(const CDContext& context, int32_t listType, const IndexLayout& layout,
                    const CCompiledCriteria& search, std::vector<std::vector<uint8_t>>* entries) {
  // One pass over the data file marks the passing records. Sorted and record-number layouts build
  // their entries during that pass. The standard layout instead copies passing entries while
  // walking the standard index afterwards, so the result keeps the standard order.
  const ListTypeFiles* files = FindListTypeFiles(listType);
  const CDMetaData* meta = MetaOf(listType);
  develop::CompanyFileSet* set = context.FileTable();
  RecordFile* data = set->File(meta->DataFile());
  // The descriptor's record length must equal the catalog's, or records would be sliced at the
  // wrong offsets.
  if (data == nullptr || data->record_length != meta->RecordLength()) return false;
  if (!develop::FileOpen(data, develop::kFileRead, platform::kShareDenyNone)) return false;
  const auto length = static_cast<size_t>(meta->RecordLength());
  const uint32_t count = develop::RecCount(data);
  // Indexed by record number from 1, so slot 0 is never used.
  std::vector<bool> passes(static_cast<size_t>(count) + 1, false);
  std::vector<uint8_t> block(length * kScanBlock);
  bool ok = true;
  for (uint32_t first = 1; first <= count;) {
    const uint32_t got =
        develop::ReadRecs(data, first, std::min(kScanBlock, count - first + 1), block);
    if (got == 0) {
      ok = false;
      break;
    }
    for (uint32_t k = 0; k < got; ++k) {
      const auto record = std::span<const uint8_t>(block).subspan(k * length, length);
      if (!IsLive(record) || !search.Matches(record)) continue;
      const uint32_t number = first + k;
      passes[number] = true;
      if (layout.sortField != nullptr) {
        entries->push_back(SortedEntry(layout, number, record));
      } else if (files->standardIndex == 0) {
        entries->push_back(develop::UInt32Key(number, layout.entryLength));
        develop::SetEntryRecordNumber(entries->back(), layout.entryLength, number);
      }
    }
    first += got;
  }
  develop::FileClose(data);
  if (!ok) return false;

  if (layout.sortField != nullptr) {
    // Ties go to the lower record number. For example, two "SMITH" records 7 and 3 come out as 3
    // then 7, the order AddKey keeps.
    std::stable_sort(entries->begin(), entries->end(), [&](const auto& a, const auto& b) {
      const int c = develop::CompareKeys(layout.keyType, a.data(), b.data(), layout.entryLength);
      if (c != 0) return c < 0;
      return develop::EntryRecordNumber(a, layout.entryLength) <
             develop::EntryRecordNumber(b, layout.entryLength);
    });
  } else if (files->standardIndex != 0) {
    RecordFile* standard = set->File(files->standardIndex);
    if (standard == nullptr || standard->record_length != layout.entryLength) return false;
    ok = WalkEntries(standard, [&](uint32_t, std::span<const uint8_t> entry) {
      const uint32_t number = develop::EntryRecordNumber(entry, layout.entryLength);
      // Entries with numbers beyond the data file's count, or whose record failed the search, are
      // skipped.
      if (number <= count && passes[number]) entries->emplace_back(entry.begin(), entry.end());
      return true;
    });
  }
  return ok;
}

// The file is truncated first, so an empty result leaves an empty index. All entries are joined
// and written at offset 0 in one call, which must return 1.
bool WriteIndex(RecordFile* file, const std::vector<std::vector<uint8_t>>& entries) {
  if (!develop::FileTruncate(file)) return false;
  if (entries.empty()) return true;
  std::vector<uint8_t> bytes;
  bytes.reserve(entries.size() * entries.front().size());
  for (const auto& e : entries) bytes.insert(bytes.end(), e.begin(), e.end());
  if (!develop::FileOpen(file, develop::kFileReadWrite, platform::kShareExclusive)) return false;
  const bool ok = develop::WriteAt(file, bytes, false, 0) == 1;
  develop::FileClose(file);
  return ok;
}

void DeleteIndexFile(const CDContext& context, int32_t listType) {
  const ListTypeFiles* files = FindListTypeFiles(listType);
  develop::CompanyFileSet* set = context.FileTable();
  if (files == nullptr || set == nullptr) return;
  RecordFile* file = set->File(files->criteriaIndex);
  if (file == nullptr) return;
  // When the shared descriptor points at another file, a scratch descriptor deletes this user's
  // file and leaves the shared one untouched.
  if (file->path != IndexPathOf(context, listType)) {
    RecordFile scratch;
    develop::SetPathName(&scratch, IndexPathOf(context, listType));
    develop::FileDelete(&scratch);
    return;
  }
  develop::FileDelete(file);
}

// The criteria are kept, so the search can be switched back on without being entered again.
void Reset(const CDContext& context, int32_t listType, ListState& state) {
  state.filterOn = false;
  state.sortColumn = 0;
  state.sortOrder = 0;
  state.built = false;
  DeleteIndexFile(context, listType);
}

// Brings the index on disk in line with the state: built when a search or sort is
// applied, deleted otherwise. A failed build resets the list.
bool Rebuild(const CDContext& context, int32_t listType, ListState& state) {
  // built is cleared first, so any failure below leaves it false.
  state.built = false;
  if (!Applied(state)) {
    DeleteIndexFile(context, listType);
    return true;
  }
  const std::optional<IndexLayout> layout = LayoutOf(listType, state);
  const std::optional<CCompiledCriteria> search = CompiledSearch(listType, state);
  std::vector<std::vector<uint8_t>> entries;
  // A descriptor is taken only when both layout and search exist. Any failure after that resets
  // the list to no search and no sort, with the file deleted.
  RecordFile* file = layout && search ? PrepareDescriptor(context, listType, *layout) : nullptr;
  if (file == nullptr || !CollectEntries(context, listType, *layout, *search, &entries) ||
      !WriteIndex(file, entries)) {
    Reset(context, listType, state);
    return false;
  }
  state.built = true;
  return true;
}

// The descriptor of an applied index, ready for record upkeep; null when none is applied.
RecordFile* AppliedIndex(const CDContext& context, int32_t listType, IndexLayout* layout) {
  if (FindListTypeFiles(listType) == nullptr) return nullptr;
  ListState& state = StateOf(context, listType);
  if (!Applied(state) || !state.built) return nullptr;
  const std::optional<IndexLayout> found = LayoutOf(listType, state);
  if (!found) return nullptr;
  *layout = *found;
  return PrepareDescriptor(context, listType, *found);
}

// A linear scan by record number. Positions count from 1, and 0 means the record is not in the
// index.
int32_t PositionByNumber(RecordFile* index, uint32_t recordNumber) {
  int32_t position = 0;
  WalkEntries(index, [&](uint32_t at, std::span<const uint8_t> entry) {
    if (develop::EntryRecordNumber(entry, index->record_length) != recordNumber) return true;
    position = static_cast<int32_t>(at);
    return false;
  });
  return position;
}

}  // namespace

const ListTypeFiles* FindListTypeFiles(int32_t listType) {
  for (const ListTypeFiles& files : kListTypes) {
    if (files.listType == listType) return &files;
  }
  return nullptr;
}

// Every field is checked before anything is replaced, so one bad column leaves the previous table
// in place.
bool SetListColumns(int32_t listType, std::span<const ListColumnField> columns) {
  const CDMetaData* meta = MetaOf(listType);
  if (meta == nullptr) return false;
  for (const ListColumnField& c : columns) {
    if (meta->Field(c.field) == nullptr) return false;
  }
  ColumnTable table;
  for (const ListColumnField& c : columns) {
    table.names.emplace_back(std::string(c.field), std::string(c.caption));
  }
  // Views are taken only after every name is stored, because an emplace_back that grows names
  // would move the strings they point into.
  for (size_t k = 0; k < columns.size(); ++k) {
    table.columns.push_back({columns[k].column, table.names[k].first, table.names[k].second});
  }
  ColumnTables()[listType] = std::move(table);
  return true;
}

int32_t GetSortedColumnIndex(const CDContext& context, int32_t listType) {
  return StateOf(context, listType).sortColumn;
}

int32_t GetSortedColumnOrder(const CDContext& context, int32_t listType) {
  return StateOf(context, listType).sortOrder;
}

bool SetSortedColumnIndex(const CDContext& context, int32_t listType, int32_t column) {
  if (FindListTypeFiles(listType) == nullptr) return false;
  if (column != 0 && FindListColumn(listType, column) == nullptr) return false;
  ListState& state = StateOf(context, listType);
  // Nothing is done when the column is unchanged and the index is either current or not needed.
  if (state.sortColumn == column && (state.built || !Applied(state))) return true;
  state.sortColumn = column;
  return Rebuild(context, listType, state);
}

bool SetSortedColumnOrder(const CDContext& context, int32_t listType, int32_t order) {
  if (FindListTypeFiles(listType) == nullptr) return false;
  ListState& state = StateOf(context, listType);
  const int32_t before = state.sortOrder;
  // Any order other than 1 is stored as 0. A rebuild happens only when the need for an index
  // changes; for example, order 0 to 1 with no search or column makes Applied true while built is
  // false. The result says whether the order changed, not whether a rebuild succeeded.
  state.sortOrder = order == 1 ? 1 : 0;
  // The order does not change the index (a descending list reads it backwards); only
  // whether one is needed at all.
  if (Applied(state) != state.built) Rebuild(context, listType, state);
  return state.sortOrder != before;
}

bool GetFilterState(const CDContext& context, int32_t listType) {
  return StateOf(context, listType).filterOn;
}

bool SetFilterState(const CDContext& context, int32_t listType, bool on) {
  if (FindListTypeFiles(listType) == nullptr) return false;
  ListState& state = StateOf(context, listType);
  // A search cannot be switched on while no criteria are held.
  if (on && state.criteria.Empty()) return false;
  if (state.filterOn == on && (state.built || !Applied(state))) return true;
  state.filterOn = on;
  return Rebuild(context, listType, state);
}

std::string GetFilterStatusText(const CDContext& context, int32_t listType) {
  const ListState& state = StateOf(context, listType);
  std::string text;
  if (state.filterOn) text = "Search: " + DescribeCriteria(state.criteria, ColumnsOf(listType));
  // Example: a search plus a descending sort on "Balance" gives "Search: …; sorted by Balance
  // descending". Without the search it reads "Sorted by Balance descending", and a descending
  // order alone gives "Sorted descending".
  if (state.sortColumn > 0 || state.sortOrder == 1) {
    std::string sort;
    if (state.sortColumn > 0) {
      const ListColumnField* column = FindListColumn(listType, state.sortColumn);
      sort = "sorted by ";
      if (column != nullptr) {
        sort += column->caption.empty() ? column->field : column->caption;
      } else {
        sort += "column " + std::to_string(state.sortColumn);
      }
      if (state.sortOrder == 1) sort += " descending";
    } else {
      sort = "sorted descending";
    }
    if (text.empty()) {
      sort[0] = 'S';
      text = sort;
    } else {
      text += "; " + sort;
    }
  }
  if (text.size() > kMaxFilterStatusText) {
    text.resize(kMaxFilterStatusText - 3);
    text += "...";
  }
  return text;
}

bool ModifyFilter(const CDContext& context, int32_t listType, const ListCriteria& criteria,
                  std::string* error) {
  const CDMetaData* meta = MetaOf(listType);
  if (meta == nullptr) {
    if (error != nullptr) *error = "list type " + std::to_string(listType) + " has no search";
    return false;
  }
  // Criteria are compiled before the state is touched, so a refused search leaves the previous one
  // in force. Empty criteria switch the search off.
  if (!CCompiledCriteria::Compile(criteria, *meta, ColumnsOf(listType), error)) return false;
  ListState& state = StateOf(context, listType);
  state.criteria = criteria;
  state.filterOn = !criteria.Empty();
  return Rebuild(context, listType, state);
}

namespace {

// The search editor's Load, Save and Delete Criteria: the dialog library's criteria file
// dialogs over this list's criteria block. Whether the search changed (a load).
bool CriteriaFile(HWND owner, const CDContext& context, int32_t listType, int mode) {
  using OpenSaveDelete = int (*)(HWND, int, void*, int, const char*, char*);
  // The dialog library's function is found by name on each call and cast to the signature it is
  // called with.
  const auto openSaveDelete =
      reinterpret_cast<OpenSaveDelete>(DialogExport("OpenSaveDeleteCriteria"));
  if (openSaveDelete == nullptr) {
    RecordHostFault(HostFaultKind::kOther,
                    "the dialog library has no OpenSaveDeleteCriteria for the search editor");
    return false;
  }
  std::vector<uint8_t> block = GetCriteriaBlock(context, listType);
  char name[4] = {};
  CriteriaFileOutcome outcome;
  outcome.mode = mode;
  // The block is handed over in place, so on a load the dialog fills it and it is decoded below.
  outcome.done = openSaveDelete(owner, mode, block.data(), static_cast<int>(block.size()),
                                context.Data().GetDataPath().c_str(), name) == 1;
  bool changed = false;
  // Mode 0 is the load. A loaded block that cannot be used is reported, and the outcome is marked
  // not done.
  if (outcome.done && mode == 0) {
    std::string error;
    changed = SetCriteriaBlock(context, listType, block, &error);
    if (!changed) {
      const std::string text = "The criteria file cannot be used: " + error;
      MsgBox(owner, kMsgBoxError, text.c_str());
      outcome.done = false;
    } else {
      outcome.name = name;
    }
  }
  // The outcome is recorded for every mode, failed loads included.
  RecordCriteriaFileOutcome(std::move(outcome));
  return changed;
}

}  // namespace

bool ModifyFilter(HWND owner, const CDContext& context, int32_t listType) {
  const std::optional<SearchEditorAnswer> answer = RunSearchEditor(owner, listType);
  // A cancelled editor, or one that could not run, changes nothing.
  if (!answer || answer->cancelled) return false;
  if (answer->criteriaFile) return CriteriaFile(owner, context, listType, *answer->criteriaFile);
  std::string error;
  if (ModifyFilter(context, listType, answer->criteria, &error)) return true;
  const std::string text = "The search cannot be used: " + error;
  MsgBox(owner, kMsgBoxError, text.c_str());
  return false;
}

ListCriteria GetFilter(const CDContext& context, int32_t listType) {
  return StateOf(context, listType).criteria;
}

bool IsSortOrFilterApplied(const CDContext& context, int32_t listType) {
  return Applied(StateOf(context, listType));
}

uint32_t GetNoOfCriteriaAccounts(const CDContext& context, int32_t listType) {
  IndexLayout layout;
  RecordFile* index = AppliedIndex(context, listType, &layout);
  if (index == nullptr) return 0;
  uint32_t live = 0;
  // Entries are counted up to the sentinel, and a list without a built index counts 0.
  WalkEntries(index, [&](uint32_t, std::span<const uint8_t>) {
    ++live;
    return true;
  });
  return live;
}

// True means the record is hidden. Short or not-live records are always hidden, and every live
// record shows while the search is off. A search that no longer compiles hides every record.
bool IsRecordFiltered(const CDContext& context, int32_t listType, std::span<const uint8_t> record) {
  const ListState& state = StateOf(context, listType);
  const CDMetaData* meta = MetaOf(listType);
  if (meta == nullptr || record.size() < static_cast<size_t>(meta->RecordLength())) return true;
  if (!IsLive(record.first(static_cast<size_t>(meta->RecordLength())))) return true;
  if (!state.filterOn) return false;
  const std::optional<CCompiledCriteria> search = CompiledSearch(listType, state);
  return !search || !search->Matches(record);
}

int32_t IsRecordInCriteriaIndex(const CDContext& context, int32_t listType, uint32_t recordNumber,
                                std::span<const uint8_t> record) {
  IndexLayout layout;
  RecordFile* index = AppliedIndex(context, listType, &layout);
  const CDMetaData* meta = MetaOf(listType);
  if (index == nullptr || recordNumber == 0) return 0;
  if (record.size() >= static_cast<size_t>(meta->RecordLength()) && IsLive(record)) {
    std::vector<uint8_t> key = layout.sortField != nullptr
                                   ? SortedEntry(layout, recordNumber, record)
                                   : StandardEntry(context, listType, layout, recordNumber, record);
    if (!key.empty()) {
      // FindKey and NextKey update key, so the original is kept in wanted to tell when the run of
      // equal keys ends.
      const std::vector<uint8_t> wanted = key;
      int32_t position = 0;
      if (!develop::FileOpen(index, develop::kFileRead, platform::kShareDenyNone)) return 0;
      uint32_t found = develop::FindKey(index, key, &position);
      // Steps through entries with the same key until this record number turns up or the key
      // changes.
      while (found != 0 && found != recordNumber) {
        found = develop::NextKey(index, key, &position);
        if (found != 0 && develop::CompareKeys(layout.keyType, key.data(), wanted.data(),
                                               layout.entryLength) != 0) {
          found = 0;
        }
      }
      develop::FileClose(index);
      if (found == recordNumber) return position;
    }
  }
  // When no key could be built or the keyed search missed, the fallback is a linear scan by
  // number, which gives 0 when the record is absent.
  return PositionByNumber(index, recordNumber);
}

int32_t AddRecordToCriteriaIndex(const CDContext& context, int32_t listType, uint32_t recordNumber,
                                 std::span<const uint8_t> record) {
  IndexLayout layout;
  RecordFile* index = AppliedIndex(context, listType, &layout);
  const CDMetaData* meta = MetaOf(listType);
  if (index == nullptr || recordNumber == 0 ||
      record.size() < static_cast<size_t>(meta->RecordLength()) || !IsLive(record)) {
    return 0;
  }
  // A record already in the index is not added twice.
  if (IsRecordInCriteriaIndex(context, listType, recordNumber, record) != 0) return 0;
  const std::vector<uint8_t> entry =
      layout.sortField != nullptr ? SortedEntry(layout, recordNumber, record)
                                  : StandardEntry(context, listType, layout, recordNumber, record);
  if (entry.empty()) return 0;
  int32_t position = 0;
  if (develop::AddKey(index, entry, recordNumber, &position, true) != 1) return 0;
  return position;
}

bool RemoveRecordFromList(const CDContext& context, int32_t listType, uint32_t recordNumber) {
  IndexLayout layout;
  RecordFile* index = AppliedIndex(context, listType, &layout);
  if (index == nullptr || recordNumber == 0) return false;
  // The entry is found by record number and then read, so DeleteKey gets the exact key, record
  // number included.
  const int32_t position = PositionByNumber(index, recordNumber);
  if (position == 0) return false;
  std::vector<uint8_t> entry(static_cast<size_t>(layout.entryLength));
  if (!develop::FileOpen(index, develop::kFileRead, platform::kShareDenyNone)) return false;
  const bool read = develop::ReadRec(index, static_cast<uint32_t>(position), entry) != nullptr;
  develop::FileClose(index);
  return read && develop::DeleteKey(index, entry, nullptr, true) == 1;
}

std::string CriteriaIndexPath(const CDContext& context, int32_t listType) {
  return IndexPathOf(context, listType);
}

RecordFile* CriteriaIndexDescriptor(const CDContext& context, int32_t listType) {
  if (FindListTypeFiles(listType) == nullptr) return nullptr;
  const std::optional<IndexLayout> layout = LayoutOf(listType, StateOf(context, listType));
  return layout ? PrepareDescriptor(context, listType, *layout) : nullptr;
}

bool CriteriaIndexExists(const CDContext& context, int32_t listType) {
  // A scratch descriptor probes for the file, so the shared descriptor's path is not changed.
  RecordFile probe;
  develop::SetPathName(&probe, IndexPathOf(context, listType));
  return develop::FileOpen(&probe, develop::kFileExists, platform::kShareDenyNone) == 1;
}

void ResetListFilter(const CDContext& context, int32_t listType) {
  if (FindListTypeFiles(listType) == nullptr) return;
  Reset(context, listType, StateOf(context, listType));
}

void EndListFilterSession(const CDContext& context) {
  const auto found = Sessions().find({context.GetDataPath(), TrimmedUser(context)});
  if (found == Sessions().end()) return;
  // Each list's index file is deleted before the session's state is dropped.
  for (auto& [listType, state] : found->second.lists) DeleteIndexFile(context, listType);
  Sessions().erase(found);
}

std::vector<uint8_t> GetCriteriaBlock(const CDContext& context, int32_t listType) {
  // The block is padded with zeros to kCriteriaBlockSize. A search that breaks the limits encodes
  // empty, so the result is all zeros, which DecodeCriteriaBlock refuses for its missing mark.
  std::vector<uint8_t> block = EncodeCriteriaBlock(listType, StateOf(context, listType).criteria);
  block.resize(kCriteriaBlockSize, 0);
  return block;
}

bool SetCriteriaBlock(const CDContext& context, int32_t listType, std::span<const uint8_t> block,
                      std::string* error) {
  const std::optional<DecodedCriteria> decoded = DecodeCriteriaBlock(block);
  if (!decoded) {
    if (error != nullptr) *error = "damaged criteria block";
    return false;
  }
  // A block saved from another list type is refused. A valid one goes through ModifyFilter, which
  // compiles the search and rebuilds the index.
  if (decoded->listType != listType) {
    if (error != nullptr) *error = "criteria of list type " + std::to_string(decoded->listType);
    return false;
  }
  return ModifyFilter(context, listType, decoded->criteria, error);
}

}  // namespace vl40::host
