// Windows-1252 <-> UTF-8 and UTF-16 (see stored_text.h).
#include "develop/stored_text.h"

#include <array>
#include <cctype>

namespace vl40::develop {

namespace {

// Bytes 0x80-0x9F of Windows-1252; the undefined ones stand for themselves.
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// The length of the UTF-8 sequence a lead byte starts, 0 for a byte that starts none.
size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// Decodes the well-formed sequence at `at` (length `n` from SequenceLength); false for
// an overlong form, a surrogate, a value beyond U+10FFFF or a bad continuation byte.
bool DecodeSequence(std::string_view text, size_t at, size_t n, uint32_t& code) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  for (size_t i = 1; i < n; ++i) {
    if (!IsContinuation(b(i))) return false;
  }
  switch (n) {
    case 1:
      code = b(0);
      return true;
    case 2:
      code = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
      return true;  // C0 and C1 (overlong) are not lead bytes
    case 3:
      code = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
      return code >= 0x800 && (code < 0xD800 || code > 0xDFFF);
    case 4:
      code =
          ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
      return code >= 0x10000 && code <= 0x10FFFF;
    default:
      return false;
  }
}

// Whether the `available` bytes at `at` are the start of a sequence that a cut ended
// early: a lead byte followed only by continuation bytes.
bool IsCutSequence(std::string_view text, size_t at, size_t n) {
  const size_t available = text.size() - at;
  if (n == 0 || available >= n) return false;
  for (size_t i = 1; i < available; ++i) {
    if (!IsContinuation(static_cast<uint8_t>(text[at + i]))) return false;
  }
  return true;
}

}  // namespace

uint32_t StoredByteToCodePoint(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80u];
  return byte;
}

char CodePointToStoredByte(uint32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == code) return static_cast<char>(0x80 + i);
  }
  return kNoStoredForm;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

bool IsUtf8(std::string_view text, bool allow_cut_end) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t n = SequenceLength(static_cast<uint8_t>(text[at]));
    uint32_t code = 0;
    if (n != 0 && at + n <= text.size() && DecodeSequence(text, at, n, code)) {
      at += n;
      continue;
    }
    return allow_cut_end && IsCutSequence(text, at, n);
  }
  return true;
}

std::string StoredToUtf8(std::string_view stored) {
  std::string out;
  out.reserve(stored.size() + stored.size() / 2);
  for (const char c : stored) AppendUtf8(out, StoredByteToCodePoint(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToStored(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    const size_t n = SequenceLength(static_cast<uint8_t>(utf8[at]));
    uint32_t code = 0;
    if (n == 0 || at + n > utf8.size() || !DecodeSequence(utf8, at, n, code)) {
      if (IsCutSequence(utf8, at, n)) break;
      // Not reached for valid input; a stray byte has no character to stand for.
      out += kNoStoredForm;
      ++at;
      continue;
    }
    out += CodePointToStoredByte(code);
    at += n;
  }
  return out;
}

std::string Utf16ToStored(const uint16_t* units, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t code = units[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      // A pair: some character beyond the first plane, never in the code page.
      ++i;
      out += kNoStoredForm;
      continue;
    }
    if (code >= 0xD800 && code < 0xE000) {
      out += kNoStoredForm;
      continue;
    }
    out += CodePointToStoredByte(code);
  }
  return out;
}

std::u16string StoredToUtf16(std::string_view stored) {
  std::u16string out;
  out.reserve(stored.size());
  for (const char c : stored) {
    out += static_cast<char16_t>(StoredByteToCodePoint(static_cast<uint8_t>(c)));
  }
  return out;
}

size_t Utf8Boundary(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  // Step back over continuation bytes to the lead byte of the character at `at`.
  size_t start = at;
  while (start > 0 && IsContinuation(static_cast<uint8_t>(text[start]))) --start;
  return start;
}

}  // namespace vl40::develop
