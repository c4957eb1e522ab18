// The driver's text setting and the text it exchanges with applications (see
// text_encoding.h).
#include "odbc/text_encoding.h"

#include <cctype>

namespace vl40::odbc {

TextCharset CharsetFromSetting(std::string_view value) {
  constexpr std::string_view kRaw = "Raw";
  // Only a value of exactly three characters can match, so the empty value and anything other than
  // "Raw" in any case give UTF-8.
  if (value.size() != kRaw.size()) return TextCharset::kUtf8;
  for (size_t i = 0; i < kRaw.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(value[i])) !=
        std::tolower(static_cast<unsigned char>(kRaw[i]))) {
      return TextCharset::kUtf8;
    }
  }
  return TextCharset::kRaw;
}

std::string ClientToStored(std::string_view text, TextCharset charset, bool allow_cut_end) {
  // ASCII needs no conversion, and text that is not valid UTF-8 is taken as stored bytes; only
  // valid non-ASCII UTF-8 is converted.
  if (charset == TextCharset::kRaw || IsAscii(text) || !IsUtf8(text, allow_cut_end)) {
    return std::string(text);
  }
  return Utf8ToStored(text);
}

std::string StoredToClient(std::string_view stored, TextCharset charset) {
  // ASCII stored text passes unchanged; other text under UTF-8 is converted from the stored code
  // page.
  if (charset == TextCharset::kRaw || IsAscii(stored)) return std::string(stored);
  return StoredToUtf8(stored);
}

}  // namespace vl40::odbc
