// Building, comparing and recognising index keys (the decisions are in keys.h).
#include "develop/keys.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "develop/bytes.h"

namespace vl40::develop {

namespace {

// Free-entry marker for double keys: KeySentinel writes these bits raw and IsKeySentinel compares
// against the double they form, so both go through this one constant.
constexpr uint64_t kDoubleSentinelBits = 0x7FEE42D130773B76ULL;
constexpr double kDoubleEqualWithin = 5e-9;

double DoubleSentinel() {
  return std::bit_cast<double>(kDoubleSentinelBits);
}

// Zero-filled, so the record number part and every unused byte start as 0; a non-positive length
// gives an empty buffer.
std::vector<uint8_t> NewKey(int32_t entry_length) {
  return std::vector<uint8_t>(entry_length > 0 ? static_cast<size_t>(entry_length) : 0, 0);
}

// Byte-wise comparison of unsigned bytes up to the first difference or NUL.
int CompareText(const uint8_t* a, const uint8_t* b, int32_t width) {
  // Stopping at a shared NUL means bytes after the terminator never count: "AB\0x" equals "AB\0y".
  for (int32_t i = 0; i < width; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

int CompareDoubles(double a, double b) {
  const bool nan_a = std::isnan(a);
  const bool nan_b = std::isnan(b);
  // NaNs compare equal to each other and above every number.
  if (nan_a || nan_b) return nan_a == nan_b ? 0 : (nan_a ? 1 : -1);
  // Values within the tolerance are equal before their order is looked at.
  if (std::fabs(a - b) < kDoubleEqualWithin) return 0;
  return a < b ? -1 : 1;
}

}  // namespace

std::vector<uint8_t> TextKey(std::string_view text, int32_t entry_length) {
  std::vector<uint8_t> key = NewKey(entry_length);
  // At most L - 5 characters are copied: for L = 12, "ABCDEFGHIJ" keeps "ABCDEFG", and
  // NormaliseKey then writes the NUL at byte 7.
  const int32_t width = TextKeyWidth(entry_length);
  const size_t copy = std::min(text.size(), static_cast<size_t>(width));
  std::memcpy(key.data(), text.data(), copy);
  NormaliseKey(kKeyText, key, entry_length);
  return key;
}

std::optional<std::string> DocumentNumberText(uint32_t number) {
  // 10,000,000 gives nullopt rather than an eight-digit text.
  if (number > kMaxDocumentNumber) return std::nullopt;
  char text[16];
  // The system writes "%0.7d"; the '0' flag adds nothing to a precision, so "%.7d".
  std::snprintf(text, sizeof text, "%.7d", static_cast<int>(number));
  return std::string(text);
}

std::vector<uint8_t> DocumentNumberKey(uint32_t number, int32_t entry_length) {
  const std::optional<std::string> text = DocumentNumberText(number);
  // Also empty when the index's text width is below the seven digits, e.g. L = 11 gives a width of
  // 6.
  if (!text || TextKeyWidth(entry_length) < static_cast<int32_t>(text->size())) return {};
  return TextKey(*text, entry_length);
}

std::vector<uint8_t> UInt32Key(uint32_t value, int32_t entry_length) {
  std::vector<uint8_t> key = NewKey(entry_length);
  // The value needs 4 key bytes (L >= 8); a shorter entry leaves an all-zero key.
  if (KeyWidth(entry_length) >= 4) EncodeU32(key.data(), value);
  return key;
}

std::vector<uint8_t> UInt16Key(uint16_t value, int32_t entry_length) {
  std::vector<uint8_t> key = NewKey(entry_length);
  // The 16-bit value is widened to 4 bytes, so the upper two bytes are written as zero.
  if (KeyWidth(entry_length) >= 4) EncodeU32(key.data(), value);
  return key;
}

std::vector<uint8_t> DoubleKey(double value, int32_t entry_length) {
  std::vector<uint8_t> key = NewKey(entry_length);
  // A double needs 8 key bytes (L >= 12).
  if (KeyWidth(entry_length) >= 8) EncodeDouble(key.data(), value);
  return key;
}

std::vector<uint8_t> KeySentinel(uint8_t key_type, int32_t entry_length) {
  std::vector<uint8_t> key = NewKey(entry_length);
  switch (key_type) {
    case kKeyUInt32:
      if (KeyWidth(entry_length) >= 4) EncodeU32(key.data(), 0xFFFFFFFFu);
      break;
    case kKeyUInt16:
      if (KeyWidth(entry_length) >= 4) EncodeU32(key.data(), 0x0000FFFFu);
      break;
    case kKeyDouble:
      // The bit pattern is written directly rather than through EncodeDouble.
      if (KeyWidth(entry_length) >= 8) EncodeU64(key.data(), kDoubleSentinelBits);
      break;
    default: {
      const int32_t width = TextKeyWidth(entry_length);
      // For L = 12, seven 'z's go to bytes 0..6; byte 7 is still 0 from NewKey.
      std::memset(key.data(), 'z', static_cast<size_t>(width));
      break;  // the NUL after the 'z's is already there
    }
  }
  return key;
}

void NormaliseKey(uint8_t key_type, std::span<uint8_t> key, int32_t entry_length) {
  if (key_type != kKeyText) return;
  const int32_t width = TextKeyWidth(entry_length);
  // Left untouched unless the buffer has room for the NUL at index `width`.
  if (width <= 0 || key.size() < static_cast<size_t>(width) + 1) return;
  int32_t end = 0;
  while (end < width && key[static_cast<size_t>(end)] != 0) ++end;
  for (int32_t i = end; i < width; ++i) key[static_cast<size_t>(i)] = ' ';
  key[static_cast<size_t>(width)] = 0;
}

bool IsKeySentinel(uint8_t key_type, const uint8_t* key, int32_t entry_length) {
  switch (key_type) {
    case kKeyUInt32:
      return KeyWidth(entry_length) >= 4 && DecodeU32(key) == 0xFFFFFFFFu;
    case kKeyUInt16:
      // Only the low 16 bits are read, the same bits CompareKeys orders type 2 keys by.
      return KeyWidth(entry_length) >= 4 && DecodeU16(key) == 0xFFFFu;
    case kKeyDouble:
      return KeyWidth(entry_length) >= 8 && DecodeDouble(key) == DoubleSentinel();
    default: {
      const int32_t width = TextKeyWidth(entry_length);
      if (width <= 0) return false;
      for (int32_t i = 0; i < width; ++i)
        if (key[i] != 'z') return false;
      // The text sentinel also requires the NUL directly after the 'z's.
      return key[width] == 0;
    }
  }
}

int CompareKeys(uint8_t key_type, const uint8_t* a, const uint8_t* b, int32_t entry_length) {
  // The sentinel is above every other key, whatever its bytes say (see keys.h).
  const bool sentinel_a = IsKeySentinel(key_type, a, entry_length);
  const bool sentinel_b = IsKeySentinel(key_type, b, entry_length);
  // Two sentinels compare equal; a sentinel is above any other key.
  if (sentinel_a || sentinel_b) return sentinel_a == sentinel_b ? 0 : (sentinel_a ? 1 : -1);
  switch (key_type) {
    case kKeyUInt32: {
      // When the entry is too short for the number, every pair of keys compares equal.
      if (KeyWidth(entry_length) < 4) return 0;
      const uint32_t x = DecodeU32(a);
      const uint32_t y = DecodeU32(b);
      return x == y ? 0 : (x < y ? -1 : 1);
    }
    case kKeyUInt16: {
      if (KeyWidth(entry_length) < 4) return 0;
      const uint16_t x = DecodeU16(a);
      const uint16_t y = DecodeU16(b);
      return x == y ? 0 : (x < y ? -1 : 1);
    }
    case kKeyDouble:
      if (KeyWidth(entry_length) < 8) return 0;
      return CompareDoubles(DecodeDouble(a), DecodeDouble(b));
    default:
      // The width is L - 4, so the comparison can reach the NUL at byte L - 5.
      return CompareText(a, b, KeyWidth(entry_length));
  }
}

uint32_t EntryRecordNumber(std::span<const uint8_t> entry, int32_t entry_length) {
  // 0 when the entry is shorter than the stated length or too short to hold a record number.
  if (entry_length < 4 || entry.size() < static_cast<size_t>(entry_length)) return 0;
  return DecodeU32(entry.data() + entry_length - 4);
}

void SetEntryRecordNumber(std::span<uint8_t> entry, int32_t entry_length, uint32_t record_number) {
  if (entry_length < 4 || entry.size() < static_cast<size_t>(entry_length)) return;
  EncodeU32(entry.data() + entry_length - 4, record_number);
}

std::string TextKeyText(std::span<const uint8_t> key, int32_t entry_length) {
  const size_t width = std::min(key.size(), static_cast<size_t>(KeyWidth(entry_length)));
  size_t end = 0;
  while (end < width && key[end] != 0) ++end;
  while (end > 0 && key[end - 1] == ' ') --end;
  return std::string(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(end));
}

std::vector<uint8_t> NumberKey(uint8_t key_type, uint32_t value, int32_t entry_length) {
  switch (key_type) {
    case kKeyUInt32:
      return UInt32Key(value, entry_length);
    case kKeyUInt16:
      // Values above 65535 give an empty key rather than a cut one.
      if (value > 0xFFFF) return {};
      return UInt16Key(static_cast<uint16_t>(value), entry_length);
    default:
      // Text and double indexes get an empty key.
      return {};
  }
}

}  // namespace vl40::develop
