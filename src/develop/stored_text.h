// Text as the company files store it - the Windows code page 1252 - and as Linux programs
// speak it (UTF-8, or UTF-16 for wide calls): the conversions both ways, for the driver's
// clients and for whatever shows stored text to a person.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl40::develop {

// What a character without a Windows-1252 form becomes in stored text: ASCII SUB, the
// substitute character, which no text field of the accounting program holds, so that
// such a character matches nothing (a '?' would match a stored '?').
inline constexpr char kNoStoredForm = '\x1A';

// The Unicode character of a stored byte. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same
// number, as Windows converts them, so that every stored text survives the round trip.
uint32_t StoredByteToCodePoint(uint8_t byte);
// The stored byte of a Unicode character, or kNoStoredForm.
char CodePointToStoredByte(uint32_t code);

// Appends `code` (at most U+10FFFF, no surrogate) as UTF-8.
void AppendUtf8(std::string& out, uint32_t code);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF). With `allow_cut_end`, an incomplete sequence at the very end is accepted:
// the text was cut there by a length limit.
bool IsUtf8(std::string_view text, bool allow_cut_end = false);
// True when every byte is below 0x80 (the same text in every form).
bool IsAscii(std::string_view text);

// Stored text as UTF-8.
std::string StoredToUtf8(std::string_view stored);
// Valid UTF-8 as stored text; an incomplete sequence at the end is dropped.
std::string Utf8ToStored(std::string_view utf8);
// UTF-16 code units (native order, as SQLWCHAR) as stored text; a lone surrogate
// has no stored form.
std::string Utf16ToStored(const uint16_t* units, size_t count);
// Stored text as UTF-16 code units.
std::u16string StoredToUtf16(std::string_view stored);

// The largest position at or before `at` that does not fall inside a UTF-8 sequence of
// `text` (used when a buffer would cut a character in two).
size_t Utf8Boundary(std::string_view text, size_t at);

}  // namespace vl40::develop
