// Index files: record files of sorted entries (key, data record number), searched by
// binary search, walked with the descriptor's cursor, and changed by inserting and
// removing entries. Free entries (key = KeySentinel) stand at the end of an index and
// carry the record numbers of deleted data records, which the next new record reuses:
// the index is also its data file's free list. The composite operations keep a data
// file, its index and the record counters in ACCOUNT.DTA in step.
//
// Positions are 1-based entry numbers. Key buffers are built with keys.h and are L bytes
// long (L the index's entry length); searches pad a text key before comparing and copy
// the key of the entry found back into the buffer. `position` out-values may be null.
#pragma once

#include <cstdint>
#include <span>

#include "develop/company_file_set.h"
#include "develop/keys.h"
#include "develop/record_file.h"

namespace vl40::develop {

// Exact search: the data record number of the first entry with the key (in record
// number order among duplicates), or 0. Cursor and *position: the entry, or 0.
uint32_t FindKey(RecordFile* index, std::span<uint8_t> key, int32_t* position);
// The first entry whose key equals the key or else the first live entry with a greater
// key; its key is copied into the buffer. 0 when there is none (free entries are never
// returned).
uint32_t SearchKey(RecordFile* index, std::span<uint8_t> key, int32_t* position);
// One entry forward or back from the cursor (a cursor of -1 stands before the first
// entry). 0, with cursor and *position 0, when the cursor is 0, the new position is
// outside the index or the entry there is a free entry.
uint32_t NextKey(RecordFile* index, std::span<uint8_t> key, int32_t* position);
uint32_t PrevKey(RecordFile* index, std::span<uint8_t> key, int32_t* position);

// Inserts (key, record number), reusing the free entry at the end when there is one.
// 1, or 0 when the key exists in an index without duplicate keys, when the key is the
// KeySentinel, or on a file error. With `lock` the shifts run under the whole-file lock.
int AddKey(RecordFile* index, std::span<const uint8_t> key, uint32_t record_number,
           int32_t* position, bool lock);
// Removes the entry with the key (in a duplicate-key index the one carrying the record
// number in the key buffer's last 4 bytes); the last slot becomes a free entry carrying
// the removed record number. 1, or 0 when there is no such entry.
int DeleteKey(RecordFile* index, std::span<const uint8_t> key, int32_t* position, bool lock);
// The data record number for a new record: the one carried by the last entry when it is
// a free entry, otherwise the entry count + 1.
uint32_t FindNewRecNo(RecordFile* index);

// Moves `length` bytes from byte `from` to byte `to` of the open file through a
// 32,000-byte buffer (the right way round for overlapping ranges). 0 when the length is
// 0, from equals to, or from + length or to lie beyond the end of the file, or when a
// read or write fails.
int MoveBlock(uint64_t from, uint64_t to, uint64_t length, RecordFile* file, bool lock);
// Shifts entries p..end up by one (when p is inside the file) and writes the entry as p.
int InsertRecordAt(std::span<const uint8_t> entry, uint32_t position, int32_t entry_length,
                   RecordFile* file, bool lock);

// Key operation, then ReadRec of the data record found into the buffer (L of the data
// file). The record number, or 0.
uint32_t FindRecord(RecordFile* data, RecordFile* index, std::span<uint8_t> key,
                    std::span<uint8_t> buffer, int32_t* position);
uint32_t SearchRecord(RecordFile* data, RecordFile* index, std::span<uint8_t> key,
                      std::span<uint8_t> buffer, int32_t* position);
uint32_t NextRecord(RecordFile* data, RecordFile* index, std::span<uint8_t> key,
                    std::span<uint8_t> buffer, int32_t* position);
uint32_t PrevRecord(RecordFile* data, RecordFile* index, std::span<uint8_t> key,
                    std::span<uint8_t> buffer, int32_t* position);

// Finds a record of a ledger type by key: FindRecord, or FindKey when the buffer is
// empty. FindAccount opens the index and data files around it (read, deny none);
// FlashFindAccount expects the caller to hold them open.
uint32_t FindAccount(CompanyFileSet* set, int32_t ledger_type, std::span<uint8_t> key,
                     std::span<uint8_t> buffer, int32_t* position);
uint32_t FlashFindAccount(CompanyFileSet* set, int32_t ledger_type, std::span<uint8_t> key,
                          std::span<uint8_t> buffer, int32_t* position);

// Where SaveRecord and DeleteRecord find a ledger type's update counter, the parts of a
// stored record that a merge keeps, and its record counter in record 1 of ACCOUNT.DTA.
// Update counters and record counters are 32-bit little-endian integers.
struct PreservedArea {
  int32_t offset = 0;
  int32_t length = 0;
};
struct LedgerRecordFacts {
  int32_t ledger_type = 0;
  int32_t update_counter_offset = 0;
  PreservedArea preserved[2];
  int32_t record_counter_offset = 0;
};
// The facts of a ledger type; null for a type SaveRecord does not accept.
const LedgerRecordFacts* FindLedgerRecordFacts(int32_t ledger_type);

// Writes a record of a ledger type. An existing key: the stored record is replaced (in
// merge mode only when its update counter still equals the new record's, unless
// `force`, keeping the preserved areas of the stored record) and the update counter
// goes up by one (written into `new_record` as well). A new key: the record goes to
// FindNewRecNo's number, the key is added and the ledger's record counter in
// `counter_record` (record 1 of ACCOUNT.DTA, read and written back) goes up by one.
// Returns the record number, or 0 when nothing was saved.
uint32_t SaveRecord(CompanyFileSet* set, std::span<uint8_t> counter_record, int32_t ledger_type,
                    bool merge, std::span<uint8_t> key, std::span<uint8_t> new_record,
                    int32_t* position, bool lock, bool force);
// Deletes the record with the key: removes its index entry (the record number becomes a
// free entry), overwrites the data record with 0xFF bytes and counts the ledger's
// record counter down by one. 1 when deleted, 0 otherwise.
int DeleteRecord(CompanyFileSet* set, std::span<uint8_t> counter_record, int32_t ledger_type,
                 std::span<uint8_t> key, int32_t* position, bool lock);

}  // namespace vl40::develop
