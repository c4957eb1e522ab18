// Text between the company files and the applications. Company text is stored in the
// Windows code page 1252; Linux clients speak UTF-8 (narrow calls) or UTF-16 (wide
// ones). By default a connection hands text out as UTF-8 and takes SQL text and text
// parameters as UTF-8 (when they are valid UTF-8), converting them back to the stored
// code page so that comparisons, LIKE and index searches see the stored bytes. The data
// source setting Charset=Raw keeps the stored bytes both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl40::odbc {

enum class TextCharset : uint8_t {
  kUtf8,  // UTF-8 out; UTF-8 in when valid, else taken as stored bytes
  kRaw,   // the stored Windows-1252 bytes both ways
};

// The data source key and its values ("UTF-8" is the default; anything but "Raw"
// means UTF-8).
inline constexpr char kCharsetKey[] = "Charset";
TextCharset CharsetFromSetting(std::string_view value);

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

// Text from an application (SQL text, a SQL_C_CHAR parameter) as stored text: UTF-8
// is converted when the connection speaks UTF-8 and the text is valid UTF-8;
// otherwise the bytes are taken as they are.
std::string ClientToStored(std::string_view text, TextCharset charset, bool allow_cut_end = false);
// Stored text as the application reads it through the narrow calls.
std::string StoredToClient(std::string_view stored, TextCharset charset);

// The largest position at or before `at` that does not fall inside a UTF-8 sequence of
// `text` (used when a buffer would cut a character in two).
size_t Utf8Boundary(std::string_view text, size_t at);

}  // namespace vl40::odbc
