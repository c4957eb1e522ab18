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

#include "develop/stored_text.h"

namespace vl40::odbc {

// The stored-text conversions, under the names the driver has always used.
using develop::AppendUtf8;
using develop::CodePointToStoredByte;
using develop::IsAscii;
using develop::IsUtf8;
using develop::kNoStoredForm;
using develop::StoredByteToCodePoint;
using develop::StoredToUtf16;
using develop::StoredToUtf8;
using develop::Utf16ToStored;
using develop::Utf8Boundary;
using develop::Utf8ToStored;

enum class TextCharset : uint8_t {
  kUtf8,  // UTF-8 out; UTF-8 in when valid, else taken as stored bytes
  kRaw,   // the stored Windows-1252 bytes both ways
};

// The data source key and its values ("UTF-8" is the default; anything but "Raw"
// means UTF-8).
inline constexpr char kCharsetKey[] = "Charset";
TextCharset CharsetFromSetting(std::string_view value);

// Text from an application (SQL text, a SQL_C_CHAR parameter) as stored text: UTF-8
// is converted when the connection speaks UTF-8 and the text is valid UTF-8;
// otherwise the bytes are taken as they are.
std::string ClientToStored(std::string_view text, TextCharset charset, bool allow_cut_end = false);
// Stored text as the application reads it through the narrow calls.
std::string StoredToClient(std::string_view stored, TextCharset charset);

}  // namespace vl40::odbc
