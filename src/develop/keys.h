// Index keys: how keys of the four key types are built, compared and recognised as the
// highest key (KeySentinel) that marks free entries. Everything that builds a key for
// an index - searches, insertions, the company generator, the query planner - goes
// through these helpers, so that every key of one index has the same form.
//
// An index entry of length L holds the key in its first L - 4 bytes and the data record
// number (unsigned 32-bit, little-endian) in its last 4. Key buffers here are always L
// bytes long, the record number part zero unless the caller sets it.
//
// Decisions on the form of keys:
// - Text keys are stored blank-padded to the key's text width (L - 5 characters)
//   followed by a NUL, and search keys are padded the same way before they are
//   compared: an unpadded "ABC" would compare below the stored "ABC     " at the NUL and
//   never be found. A text longer than the width is cut; bytes after a NUL are dropped.
// - Text keys compare byte-wise (unsigned) up to the first difference or NUL, except that
//   a key equal to the KeySentinel always compares above every other key. A text with
//   bytes above 'z' ("{", "~", Latin-1 letters) is byte-wise greater than the sentinel's
//   'z's; without the exception it would be placed after the free entries at the end of
//   the index, where no scan reaches and where it would break the free list. With it,
//   such keys stay among the live entries in byte order, before the free entries. The
//   file keeps the order other programs expect for every key up to "zz..z": their plain
//   byte-wise binary search still finds all of those, and finds the free entries last.
// - A key equal to the KeySentinel cannot be stored (it would read as a free entry).
// - The invoice and order indexes (INVINDEX, SAOINDEX, PUOINDEX, entry length 12) are
//   text keys over document numbers written as "%0.7d": seven digits with leading zeros,
//   so that text order is numeric order. Numbers above 9,999,999 do not fit the key and
//   are refused (DocumentNumberKey returns an empty buffer) rather than cut.
// - Type 2 keys are the low 16 bits of the 4-byte key (upper bytes written as zero);
//   type 3 keys are IEEE doubles where values closer than 5e-9 are equal, and a NaN
//   sorts above every number (it has no place in numeric order otherwise).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl40::develop {

enum KeyType : uint8_t {
  kKeyText = 0,
  kKeyUInt32 = 1,
  kKeyUInt16 = 2,
  kKeyDouble = 3,
};

// Entry length of the invoice and order indexes (7 digits, NUL, record number).
constexpr int32_t kDocumentIndexEntryLength = 12;
constexpr uint32_t kMaxDocumentNumber = 9'999'999;

// Bytes of the key part of an entry (L - 4); 0 when L is too short to hold a key.
inline int32_t KeyWidth(int32_t entry_length) {
  return entry_length > 4 ? entry_length - 4 : 0;
}
// Characters of a text key (L - 5).
inline int32_t TextKeyWidth(int32_t entry_length) {
  return entry_length > 5 ? entry_length - 5 : 0;
}

// The text as a text key of an index with entries of `entry_length` bytes.
std::vector<uint8_t> TextKey(std::string_view text, int32_t entry_length);
// A document number as a text key "%0.7d"; empty when the number does not fit.
std::vector<uint8_t> DocumentNumberKey(uint32_t number,
                                       int32_t entry_length = kDocumentIndexEntryLength);
// The seven-digit text of a document number; nullopt when it does not fit.
std::optional<std::string> DocumentNumberText(uint32_t number);
std::vector<uint8_t> UInt32Key(uint32_t value, int32_t entry_length = 8);
std::vector<uint8_t> UInt16Key(uint16_t value, int32_t entry_length = 8);
// The key of a number for an index of `key_type` (kKeyUInt32 or kKeyUInt16); empty for an
// index of another key type or a value its keys cannot hold.
std::vector<uint8_t> NumberKey(uint8_t key_type, uint32_t value, int32_t entry_length);
std::vector<uint8_t> DoubleKey(double value, int32_t entry_length = 12);
// The highest key of an index: text L - 5 'z's and a NUL; 0xFFFFFFFF; 0x0000FFFF; the
// double with bit pattern 0x7FEE42D130773B76 (about 1.7e308).
std::vector<uint8_t> KeySentinel(uint8_t key_type, int32_t entry_length);

// Pads the text key in the first L - 4 bytes of `key` in place (see above). Other key
// types are left as they are.
void NormaliseKey(uint8_t key_type, std::span<uint8_t> key, int32_t entry_length);

// Compares the key parts of two L-byte buffers: < 0, 0, > 0.
int CompareKeys(uint8_t key_type, const uint8_t* a, const uint8_t* b, int32_t entry_length);
// Whether the key part equals the KeySentinel (the entry is a free entry).
bool IsKeySentinel(uint8_t key_type, const uint8_t* key, int32_t entry_length);

// The record number in the last 4 bytes of an entry.
uint32_t EntryRecordNumber(std::span<const uint8_t> entry, int32_t entry_length);
void SetEntryRecordNumber(std::span<uint8_t> entry, int32_t entry_length, uint32_t record_number);

// The text of a text key without its padding (for display and tests).
std::string TextKeyText(std::span<const uint8_t> key, int32_t entry_length);

}  // namespace vl40::develop
