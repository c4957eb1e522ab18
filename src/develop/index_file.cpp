// Index files: binary search, the cursor, inserting and removing entries with the free
// entries at the end, and the composite record operations over a data file, its index
// and the record counters.
#include "develop/index_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "develop/bytes.h"

namespace vl40::develop {

namespace {

// The largest piece MoveBlock copies at once, and the largest buffer it allocates, whatever the
// length moved.
constexpr uint64_t kMoveBufferSize = 32000;

// An index descriptor fit for entry operations.
bool UsableIndex(const RecordFile* index) {
  // Every entry operation refuses a null descriptor or an entry length of 4 bytes or fewer, and
  // returns 0.
  return index != nullptr && index->record_length > 4;
}

size_t EntryLength(const RecordFile* index) {
  return static_cast<size_t>(index->record_length);
}

// The caller's key as an L-byte search key: key part copied, text padded, the caller's
// last 4 bytes kept when there are any (DeleteKey reads the record number there).
bool MakeSearchKey(const RecordFile* index, std::span<const uint8_t> key,
                   std::vector<uint8_t>* search) {
  // A caller key shorter than the key part is refused. A longer one is copied up to the entry
  // length, and NormaliseKey then pads the text part.
  const size_t width = static_cast<size_t>(KeyWidth(index->record_length));
  if (key.size() < width) return false;
  search->assign(EntryLength(index), 0);
  std::memcpy(search->data(), key.data(), std::min(key.size(), EntryLength(index)));
  NormaliseKey(index->key_type, *search, index->record_length);
  return true;
}

// Only the key part is written back into the caller's buffer. Search has already checked its size
// through MakeSearchKey, and Step checks it directly.
void CopyKeyOut(const RecordFile* index, const std::vector<uint8_t>& entry,
                std::span<uint8_t> key) {
  std::memcpy(key.data(), entry.data(), static_cast<size_t>(KeyWidth(index->record_length)));
}

int Compare(const RecordFile* index, const uint8_t* a, const uint8_t* b) {
  return CompareKeys(index->key_type, a, b, index->record_length);
}

bool IsFree(const RecordFile* index, const std::vector<uint8_t>& entry) {
  return IsKeySentinel(index->key_type, entry.data(), index->record_length);
}

uint32_t RecordNumberOf(const RecordFile* index, const std::vector<uint8_t>& entry) {
  return EntryRecordNumber(entry, index->record_length);
}

// found is the 1-based position of the first equal entry. insert is where a missing key would go;
// it can be count + 1 when the key sorts after every entry.
struct SearchResult {
  bool ok = false;      // false when an entry could not be read
  uint32_t found = 0;   // the first equal entry, 0 when absent
  uint32_t insert = 1;  // where the key would be inserted when absent
  uint32_t count = 0;
};

// Binary search over the whole index; the caller holds the index open. About
// log2(count) entry reads, plus the steps back over equal keys in a duplicate index.
SearchResult BinarySearch(RecordFile* index, const std::vector<uint8_t>& key,
                          std::vector<uint8_t>* entry) {
  // Positions run from 1 to count. lo and hi are 64-bit signed so that hi = mid - 1 can reach 0
  // without wrapping.
  SearchResult result;
  result.count = RecCount(index);
  entry->assign(EntryLength(index), 0);
  int64_t lo = 1;
  int64_t hi = result.count;
  int64_t mid = 0;
  while (hi >= lo) {
    mid = lo + (hi - lo) / 2;
    if (!ReadRec(index, static_cast<uint32_t>(mid), *entry)) return result;
    const int c = Compare(index, key.data(), entry->data());
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      // In a duplicate-key index the search walks back over equal keys, so found and the entry
      // returned are the first of the run.
      if (index->duplicate_keys) {
        std::vector<uint8_t> previous(EntryLength(index));
        while (mid > 1) {
          if (!ReadRec(index, static_cast<uint32_t>(mid - 1), previous)) return result;
          if (Compare(index, key.data(), previous.data()) != 0) break;
          --mid;
          *entry = previous;
        }
      }
      result.ok = true;
      result.found = static_cast<uint32_t>(mid);
      result.insert = result.found;
      return result;
    }
  }
  result.ok = true;
  // When the loop ends, mid is the last entry compared. For keys 10, 20, 30 and a search for 25,
  // the search compares 20 (lo becomes 3), then 30 (hi becomes 2), and ends with mid 3, not below
  // lo, so insert is 3.
  result.insert = result.count == 0 ? 1 : static_cast<uint32_t>(mid < lo ? mid + 1 : mid);
  return result;
}

// Clearing the cursor also makes a following NextKey or PrevKey miss, until a successful search
// sets it again.
uint32_t Miss(RecordFile* index, int32_t* position) {
  index->cursor = 0;
  if (position != nullptr) *position = 0;
  return 0;
}

// Returns the entry's record number, copies the entry's key into the caller's buffer and makes
// `at` the cursor for Step.
uint32_t Hit(RecordFile* index, uint32_t at, const std::vector<uint8_t>& entry,
             std::span<uint8_t> key, int32_t* position) {
  CopyKeyOut(index, entry, key);
  index->cursor = static_cast<int32_t>(at);
  if (position != nullptr) *position = static_cast<int32_t>(at);
  return RecordNumberOf(index, entry);
}

// The index is opened shared for reading only for the length of the search. The found entry stays
// in `entry` after the close and is used by Hit.
uint32_t Search(RecordFile* index, std::span<uint8_t> key, int32_t* position, bool exact) {
  if (!UsableIndex(index)) return 0;
  std::vector<uint8_t> search;
  if (!MakeSearchKey(index, key, &search)) return Miss(index, position);
  // The sentinel names free entries, never a record.
  if (IsKeySentinel(index->key_type, search.data(), index->record_length))
    return Miss(index, position);
  if (!FileOpen(index, kFileRead, platform::kShareDenyNone)) return Miss(index, position);
  std::vector<uint8_t> entry;
  const SearchResult s = BinarySearch(index, search, &entry);
  uint32_t at = 0;
  if (s.ok && s.found != 0) {
    at = s.found;
  } else if (s.ok && !exact && s.insert <= s.count) {
    if (ReadRec(index, s.insert, entry) && !IsFree(index, entry)) at = s.insert;
  }
  FileClose(index);
  if (at == 0) return Miss(index, position);
  return Hit(index, at, entry, key, position);
}

// Moves one entry from the cursor set by the last hit. Each step reopens the index and reads the
// count again, so entries added or removed in between shift what the next step finds.
uint32_t Step(RecordFile* index, std::span<uint8_t> key, int32_t* position, bool forward) {
  if (!UsableIndex(index)) return 0;
  if (key.size() < static_cast<size_t>(KeyWidth(index->record_length)))
    return Miss(index, position);
  const int64_t cursor = index->cursor;
  if (cursor == 0) return Miss(index, position);
  // A negative cursor steps forward to entry 1 and backward to nothing. From entry 1, backward
  // gives 0 and misses.
  const int64_t next = cursor < 0 ? (forward ? 1 : 0) : (forward ? cursor + 1 : cursor - 1);
  if (next <= 0) return Miss(index, position);
  if (!FileOpen(index, kFileRead, platform::kShareDenyNone)) return Miss(index, position);
  std::vector<uint8_t> entry(EntryLength(index));
  const bool read = next <= RecCount(index) && ReadRec(index, static_cast<uint32_t>(next), entry);
  FileClose(index);
  if (!read || IsFree(index, entry)) return Miss(index, position);
  return Hit(index, static_cast<uint32_t>(next), entry, key, position);
}

// While the open in force has recorded the file's stamp, its size is taken from there rather than
// asked of the platform.
bool FileSize(RecordFile* file, uint64_t* size) {
  if (file->stamp_known) {
    *size = file->stamp.size;  // frozen by the open in force
    return true;
  }
  return platform::Files().Size(file->handle, size) == platform::kErrorSuccess;
}

// Positions count from 1: position 3 of 40-byte entries starts at byte 80.
uint64_t EntryOffset(uint32_t position, int32_t entry_length) {
  return static_cast<uint64_t>(position - 1) * static_cast<uint64_t>(entry_length);
}

int LockWholeFile(RecordFile* file) {
  return LockRegionOf(file, WholeFileLockRegion());
}

void UnlockWholeFile(RecordFile* file) {
  UnLockRegionOf(file, WholeFileLockRegion());
}

// Opens the three files of a ledger operation in the agreed order; on failure closes
// what it opened. Returns 1 when all three are open.
int OpenLedgerFiles(RecordFile* counter, RecordFile* index, uint32_t index_access,
                    uint32_t index_share, RecordFile* data) {
  // Opened counter, index, data, with the counter denying writes to others. A failure closes what
  // was already opened in reverse order, matching CloseLedgerFiles.
  if (!FileOpen(counter, kFileReadWrite, platform::kShareDenyWrite)) return 0;
  if (!FileOpen(index, index_access, index_share)) {
    FileClose(counter);
    return 0;
  }
  if (!FileOpen(data, kFileReadWrite, platform::kShareDenyNone)) {
    FileClose(index);
    FileClose(counter);
    return 0;
  }
  return 1;
}

void CloseLedgerFiles(RecordFile* counter, RecordFile* index, RecordFile* data) {
  FileClose(data);
  FileClose(index);
  FileClose(counter);
}

// Adds `delta` to the ledger's record counter in record 1 of the counter file.
bool CountRecord(RecordFile* counter, std::span<uint8_t> counter_record,
                 const LedgerRecordFacts& facts, int32_t delta) {
  // Read-modify-write of the 32-bit counter in record 1. The caller's buffer is reused, and
  // ResolveLedger has checked that it covers the record.
  if (!ReadRec(counter, 1, counter_record)) return false;
  uint8_t* field = counter_record.data() + facts.record_counter_offset;
  EncodeI32(field, DecodeI32(field) + delta);
  return WriteRec(counter, 1, counter_record) != nullptr;
}

// The three files of a ledger type, and whether the buffers fit them.
struct LedgerFiles {
  RecordFile* counter = nullptr;
  RecordFile* index = nullptr;
  RecordFile* data = nullptr;
};

// Fails for a null set, for a ledger type lacking a data or index file, and when the counter
// record or the data record is too short for the counter fields the facts name.
bool ResolveLedger(CompanyFileSet* set, int32_t ledger_type, const LedgerRecordFacts& facts,
                   std::span<const uint8_t> counter_record, LedgerFiles* files) {
  const int32_t data_number = GetDataFileNumber(ledger_type);
  const int32_t index_number = GetIndexFileNumber(ledger_type);
  if (set == nullptr || data_number == 0 || index_number == 0) return false;
  files->counter = set->File(kAccountDta);
  files->index = set->File(index_number);
  files->data = set->File(data_number);
  if (!UsableIndex(files->index) || files->data->record_length <= 0) return false;
  const auto counter_length = static_cast<size_t>(files->counter->record_length);
  return counter_length >= static_cast<size_t>(facts.record_counter_offset) + 4 &&
         counter_record.size() >= counter_length &&
         files->data->record_length >= facts.update_counter_offset + 4;
}

// Ledger types missing here, such as 273 or 303, have no facts, so SaveRecord and DeleteRecord
// return 0 for them. Types 264, 265 and 279 share the invoice entry's values.
constexpr LedgerRecordFacts kLedgerRecordFacts[] = {
    {256, 3654, {{3176, 476}, {3652, 4}}, 10792}, {257, 3654, {{3176, 476}, {3652, 4}}, 10796},
    {258, 1035, {{679, 356}, {0, 0}}, 10800},     {259, 5375, {{5311, 64}, {0, 0}}, 10808},
    {260, 1633, {{1613, 20}, {0, 0}}, 10804},     {261, 1956, {{0, 0}, {0, 0}}, 10812},
    {264, 1956, {{0, 0}, {0, 0}}, 10812},         {265, 1956, {{0, 0}, {0, 0}}, 10812},
    {279, 1956, {{0, 0}, {0, 0}}, 10812},         {267, 1956, {{0, 0}, {0, 0}}, 10816},
    {268, 1956, {{0, 0}, {0, 0}}, 10820},         {285, 354, {{0, 0}, {0, 0}}, 10824},
};

}  // namespace

uint32_t FindKey(RecordFile* index, std::span<uint8_t> key, int32_t* position) {
  return Search(index, key, position, true);
}

uint32_t SearchKey(RecordFile* index, std::span<uint8_t> key, int32_t* position) {
  return Search(index, key, position, false);
}

uint32_t NextKey(RecordFile* index, std::span<uint8_t> key, int32_t* position) {
  return Step(index, key, position, true);
}

uint32_t PrevKey(RecordFile* index, std::span<uint8_t> key, int32_t* position) {
  return Step(index, key, position, false);
}

// Returns 0 both on failure and when there is nothing to move (zero length or same place), so
// callers call it only for a real move. The source must lie inside the file and the destination
// must start inside it, so moving up can extend the file.
int MoveBlock(uint64_t from, uint64_t to, uint64_t length, RecordFile* file, bool lock) {
  if (file == nullptr || length == 0 || from == to) return 0;
  if (!FileOpen(file, kFileReadWrite, platform::kShareDenyNone)) return 0;
  uint64_t size = 0;
  if (!FileSize(file, &size) || from + length > size || to > size) {
    FileClose(file);
    return 0;
  }
  if (lock && !LockWholeFile(file)) {
    FileClose(file);
    return 0;
  }
  // Sized to the smaller of the length and the chunk limit, and reused for every chunk.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(length, kMoveBufferSize)));
  const bool up = to > from;
  bool ok = true;
  for (uint64_t moved = 0; ok && moved < length;) {
    const uint64_t chunk = std::min(length - moved, kMoveBufferSize);
    // Moving up copies from the end backwards, moving down from the start forwards, so
    // that no byte is overwritten before it has been copied.
    const uint64_t offset = up ? length - moved - chunk : moved;
    const std::span<uint8_t> part(buffer.data(), static_cast<size_t>(chunk));
    // Each chunk is written before the next is read, so one failure stops the loop with part of
    // the block moved.
    ok = ReadAt(file, part, from + offset) == 1 && WriteAt(file, part, false, to + offset) == 1;
    moved += chunk;
  }
  if (lock) UnlockWholeFile(file);
  FileClose(file);
  return ok ? 1 : 0;
}

// Opens space for one entry at `position` by moving everything from there to the end up one entry,
// then writes the entry. At or beyond the end nothing is moved. Only the first entry_length bytes
// of `entry` are written.
int InsertRecordAt(std::span<const uint8_t> entry, uint32_t position, int32_t entry_length,
                   RecordFile* file, bool lock) {
  if (file == nullptr || position == 0 || entry_length <= 0 ||
      entry.size() < static_cast<size_t>(entry_length))
    return 0;
  if (!FileOpen(file, kFileReadWrite, platform::kShareDenyNone)) return 0;
  if (lock && !LockWholeFile(file)) {
    FileClose(file);
    return 0;
  }
  bool ok = true;
  uint64_t size = 0;
  const uint64_t at = EntryOffset(position, entry_length);
  if (!FileSize(file, &size)) {
    ok = false;
  } else if (at < size) {
    // The lock (when asked) is already held for the whole insertion.
    ok = MoveBlock(at, at + static_cast<uint64_t>(entry_length), size - at, file, false) == 1;
  }
  if (ok) ok = WriteAt(file, entry.first(static_cast<size_t>(entry_length)), false, at) == 1;
  if (lock) UnlockWholeFile(file);
  FileClose(file);
  return ok ? 1 : 0;
}

// Keeps the index sorted, and equal keys in record-number order. A duplicate key in a unique index
// gives 0. `position` receives the place the entry went to.
int AddKey(RecordFile* index, std::span<const uint8_t> key, uint32_t record_number,
           int32_t* position, bool lock) {
  if (!UsableIndex(index)) return 0;
  std::vector<uint8_t> entry_key;
  if (!MakeSearchKey(index, key, &entry_key)) return 0;
  if (IsKeySentinel(index->key_type, entry_key.data(), index->record_length)) return 0;
  // The entry is built from the normalised key with the record number stamped in, so the same
  // bytes are both searched for and written.
  SetEntryRecordNumber(entry_key, index->record_length, record_number);
  // The exclusive open is held across the search and the change, so the count and positions found
  // cannot shift before the write.
  if (!FileOpen(index, kFileReadWrite, platform::kShareExclusive)) return 0;
  std::vector<uint8_t> entry;
  const SearchResult s = BinarySearch(index, entry_key, &entry);
  bool ok = s.ok && !(s.found != 0 && !index->duplicate_keys);
  uint32_t p = s.insert;
  if (ok && s.found != 0) {
    // Equal keys stay in record number order.
    for (p = s.found; p <= s.count; ++p) {
      if (!ReadRec(index, p, entry)) {
        ok = false;
        break;
      }
      if (Compare(index, entry_key.data(), entry.data()) != 0) break;
      if (RecordNumberOf(index, entry) >= record_number) break;
    }
  }
  const int32_t length = index->record_length;
  if (ok) {
    // When the last entry is free, entries p to count-1 move up one over it and the new entry is
    // written at p. The index keeps its size and uses up one free entry. Otherwise the file grows
    // by one entry.
    const bool last_free = s.count > 0 && ReadRec(index, s.count, entry) && IsFree(index, entry);
    if (last_free) {
      // The new entry takes the place of the last free entry: the index keeps its size.
      if (p < s.count) {
        ok = MoveBlock(EntryOffset(p, length), EntryOffset(p + 1, length),
                       static_cast<uint64_t>(s.count - p) * static_cast<uint64_t>(length), index,
                       lock) == 1;
      }
      if (ok) ok = WriteRec(index, p, entry_key) != nullptr;
    } else {
      ok = InsertRecordAt(entry_key, p, length, index, lock) == 1;
    }
  }
  FileClose(index);
  if (!ok) return 0;
  if (position != nullptr) *position = static_cast<int32_t>(p);
  return 1;
}

// In a duplicate-key index the caller's key must be a whole entry, whose record number picks which
// of the equal entries goes. A unique index removes the single match.
int DeleteKey(RecordFile* index, std::span<const uint8_t> key, int32_t* position, bool lock) {
  if (!UsableIndex(index)) return 0;
  std::vector<uint8_t> search;
  if (!MakeSearchKey(index, key, &search)) return 0;
  if (IsKeySentinel(index->key_type, search.data(), index->record_length)) return 0;
  if (index->duplicate_keys && key.size() < EntryLength(index)) return 0;
  if (!FileOpen(index, kFileReadWrite, platform::kShareExclusive)) return 0;
  std::vector<uint8_t> entry;
  const SearchResult s = BinarySearch(index, search, &entry);
  bool ok = s.ok && s.found != 0;
  uint32_t p = s.found;
  if (ok && index->duplicate_keys) {
    // Walks forward from the first equal key. Running past the equal run, past the count or into a
    // read failure without meeting the record number gives 0.
    const uint32_t wanted = EntryRecordNumber(key, index->record_length);
    for (;; ++p) {
      if (p > s.count || !ReadRec(index, p, entry) ||
          Compare(index, search.data(), entry.data()) != 0) {
        ok = false;
        break;
      }
      if (RecordNumberOf(index, entry) == wanted) break;
    }
  }
  const int32_t length = index->record_length;
  if (ok) {
    // The removed entry's record number is kept before the shift overwrites it.
    const uint32_t removed = RecordNumberOf(index, entry);
    if (p < s.count) {
      // Entries p+1 to count move down one, and the last slot becomes a free entry carrying the
      // removed record number. The index never shrinks.
      ok = MoveBlock(EntryOffset(p + 1, length), EntryOffset(p, length),
                     static_cast<uint64_t>(s.count - p) * static_cast<uint64_t>(length), index,
                     lock) == 1;
    }
    if (ok) {
      std::vector<uint8_t> free_entry = KeySentinel(index->key_type, length);
      SetEntryRecordNumber(free_entry, length, removed);
      ok = WriteRec(index, s.count, free_entry) != nullptr;
    }
  }
  FileClose(index);
  if (!ok) return 0;
  if (position != nullptr) *position = static_cast<int32_t>(p);
  return 1;
}

// Reuses the record number held by a free last entry, otherwise gives count + 1. For example, 12
// entries with a free last one holding record 5 give 5; an empty index gives 1; a read failure
// gives 0.
uint32_t FindNewRecNo(RecordFile* index) {
  if (!UsableIndex(index)) return 0;
  if (!FileOpen(index, kFileRead, platform::kShareDenyNone)) return 0;
  const uint32_t count = RecCount(index);
  uint32_t number = count + 1;
  if (count > 0) {
    std::vector<uint8_t> last(EntryLength(index));
    if (!ReadRec(index, count, last)) {
      number = 0;
    } else if (IsFree(index, last)) {
      number = RecordNumberOf(index, last);
    }
  }
  FileClose(index);
  return number;
}

// 0 when the key is absent or the data record cannot be read. The cursor and `position` are
// already set by FindKey either way.
uint32_t FindRecord(RecordFile* data, RecordFile* index, std::span<uint8_t> key,
                    std::span<uint8_t> buffer, int32_t* position) {
  const uint32_t r = FindKey(index, key, position);
  return r != 0 && ReadRec(data, r, buffer) != nullptr ? r : 0;
}

uint32_t SearchRecord(RecordFile* data, RecordFile* index, std::span<uint8_t> key,
                      std::span<uint8_t> buffer, int32_t* position) {
  const uint32_t r = SearchKey(index, key, position);
  return r != 0 && ReadRec(data, r, buffer) != nullptr ? r : 0;
}

uint32_t NextRecord(RecordFile* data, RecordFile* index, std::span<uint8_t> key,
                    std::span<uint8_t> buffer, int32_t* position) {
  const uint32_t r = NextKey(index, key, position);
  return r != 0 && ReadRec(data, r, buffer) != nullptr ? r : 0;
}

uint32_t PrevRecord(RecordFile* data, RecordFile* index, std::span<uint8_t> key,
                    std::span<uint8_t> buffer, int32_t* position) {
  const uint32_t r = PrevKey(index, key, position);
  return r != 0 && ReadRec(data, r, buffer) != nullptr ? r : 0;
}

// Opens nothing beyond what FindKey opens; FindAccount holds both files open around this call. An
// empty buffer means only the index is searched and no record is read.
uint32_t FlashFindAccount(CompanyFileSet* set, int32_t ledger_type, std::span<uint8_t> key,
                          std::span<uint8_t> buffer, int32_t* position) {
  const int32_t data_number = GetDataFileNumber(ledger_type);
  const int32_t index_number = GetIndexFileNumber(ledger_type);
  if (set == nullptr || index_number == 0) return 0;
  RecordFile* index = set->File(index_number);
  if (buffer.empty()) return FindKey(index, key, position);
  return FindRecord(set->File(data_number), index, key, buffer, position);
}

uint32_t FindAccount(CompanyFileSet* set, int32_t ledger_type, std::span<uint8_t> key,
                     std::span<uint8_t> buffer, int32_t* position) {
  const int32_t data_number = GetDataFileNumber(ledger_type);
  const int32_t index_number = GetIndexFileNumber(ledger_type);
  if (set == nullptr || index_number == 0) return 0;
  RecordFile* index = set->File(index_number);
  RecordFile* data = set->File(data_number);
  if (!FileOpen(index, kFileRead, platform::kShareDenyNone)) return 0;
  if (!FileOpen(data, kFileRead, platform::kShareDenyNone)) {
    FileClose(index);
    return 0;
  }
  const uint32_t r = FlashFindAccount(set, ledger_type, key, buffer, position);
  FileClose(data);
  FileClose(index);
  return r;
}

// Linear search; null for a ledger type without facts.
const LedgerRecordFacts* FindLedgerRecordFacts(int32_t ledger_type) {
  for (const LedgerRecordFacts& facts : kLedgerRecordFacts) {
    if (facts.ledger_type == ledger_type) return &facts;
  }
  return nullptr;
}

// Updates the record with `key` when one exists, otherwise adds it under a new record number,
// raises the ledger's counter and returns the record number saved; 0 on failure.
uint32_t SaveRecord(CompanyFileSet* set, std::span<uint8_t> counter_record, int32_t ledger_type,
                    bool merge, std::span<uint8_t> key, std::span<uint8_t> new_record,
                    int32_t* position, bool lock, bool force) {
  const LedgerRecordFacts* facts = FindLedgerRecordFacts(ledger_type);
  LedgerFiles files;
  if (facts == nullptr || !ResolveLedger(set, ledger_type, *facts, counter_record, &files))
    return 0;
  RecordFile* const index = files.index;
  RecordFile* const data = files.data;
  const auto data_length = static_cast<size_t>(data->record_length);
  if (new_record.size() < data_length) return 0;
  std::vector<uint8_t> search;
  if (!MakeSearchKey(index, key, &search) ||
      IsKeySentinel(index->key_type, search.data(), index->record_length))
    return 0;

  // The first lookup uses a shared read open of the index. The exclusive reopen is paid only when
  // the key looks absent.
  if (!OpenLedgerFiles(files.counter, index, kFileRead, platform::kShareDenyNone, data)) return 0;
  uint32_t r = FindKey(index, key, position);
  if (r == 0) {
    // Reopen the index for the insertion; another workstation may have added the key
    // while we did not hold it exclusively.
    FileClose(index);
    if (!FileOpen(index, kFileReadWrite, platform::kShareExclusive)) {
      FileClose(data);
      FileClose(files.counter);
      return 0;
    }
    r = FindKey(index, key, position);
  }

  uint32_t saved = 0;
  if (r != 0) {
    if (!lock || LockRec(data, r)) {
      std::vector<uint8_t> stored(data_length);
      if (ReadRec(data, r, stored)) {
        const int32_t at = facts->update_counter_offset;
        const uint32_t stored_counter = DecodeU32(stored.data() + at);
        // The update counter in the caller's record must still match the stored one. For example,
        // stored 7 and caller 7 save and store 8, while caller 6 with `merge` and without `force`
        // saves nothing and returns 0.
        const bool changed_elsewhere = stored_counter != DecodeU32(new_record.data() + at);
        if (!merge || force || !changed_elsewhere) {
          // With `merge`, the preserved areas of the stored record overwrite the caller's before
          // the write, so those parts keep the stored values.
          if (merge) {
            for (const PreservedArea& area : facts->preserved) {
              if (area.length == 0) continue;
              std::memcpy(new_record.data() + area.offset, stored.data() + area.offset,
                          static_cast<size_t>(area.length));
            }
          }
          EncodeU32(new_record.data() + at, stored_counter + 1);
          if (WriteRec(data, r, new_record)) saved = r;
        }
      }
      if (lock) UnLockRec(data, r);
    }
  } else {
    // A new record gets the number of a freed entry when there is one, and is written before its
    // key is added. If AddKey or the count then fails, 0 is returned with the data already
    // written.
    const uint32_t fresh = FindNewRecNo(index);
    if (fresh != 0 && (!lock || LockRec(data, fresh))) {
      if (WriteRec(data, fresh, new_record) && AddKey(index, search, fresh, position, lock) == 1 &&
          CountRecord(files.counter, counter_record, *facts, +1)) {
        saved = fresh;
      }
      if (lock) UnLockRec(data, fresh);
    }
  }
  CloseLedgerFiles(files.counter, index, data);
  return saved;
}

// Removes the key entry, overwrites the data record with 0xFF bytes and lowers the ledger's
// counter. It returns 1 only when all three succeed.
int DeleteRecord(CompanyFileSet* set, std::span<uint8_t> counter_record, int32_t ledger_type,
                 std::span<uint8_t> key, int32_t* position, bool lock) {
  const LedgerRecordFacts* facts = FindLedgerRecordFacts(ledger_type);
  LedgerFiles files;
  if (facts == nullptr || !ResolveLedger(set, ledger_type, *facts, counter_record, &files))
    return 0;
  RecordFile* const index = files.index;
  RecordFile* const data = files.data;
  if (!OpenLedgerFiles(files.counter, index, kFileReadWrite, platform::kShareExclusive, data))
    return 0;
  int deleted = 0;
  const uint32_t r = FindKey(index, key, position);
  if (r != 0) {
    // In a duplicate-key index the entry to remove is the one of this record.
    std::vector<uint8_t> entry_key(key.begin(), key.end());
    entry_key.resize(EntryLength(index), 0);
    SetEntryRecordNumber(entry_key, index->record_length, r);
    if (DeleteKey(index, entry_key, position, lock)) {
      // The erased record fills the whole data record length, whatever the length of the caller's
      // buffers.
      const std::vector<uint8_t> erased(static_cast<size_t>(data->record_length), 0xFF);
      bool ok = !lock || LockRec(data, r);
      if (ok) {
        ok = WriteRec(data, r, erased) != nullptr;
        if (lock) UnLockRec(data, r);
      }
      // The counter is lowered only after the key is gone and the record erased, so a failed erase
      // leaves the count unchanged.
      if (ok && CountRecord(files.counter, counter_record, *facts, -1)) deleted = 1;
    }
  }
  CloseLedgerFiles(files.counter, index, data);
  return deleted;
}

}  // namespace vl40::develop
