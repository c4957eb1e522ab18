// Version strings: parsing and formatting.
#include "updater/version.h"

#include <limits>

namespace vl40::updater {

namespace {

uint64_t ReadPart(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size() && (piece[i] == ' ' || (piece[i] >= '\t' && piece[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  uint64_t value = 0;
  bool any = false;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
    any = true;
    const uint64_t digit = static_cast<uint64_t>(piece[i] - '0');
    // Saturates rather than wraps: when value is above (kMax - digit) / 10, value * 10 + digit
    // would pass 64 bits, so the part becomes kMax, and since kMax fails the same test it stays
    // there for any further digits.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  // "-5" reads as 0, and a bare sign has no digits, so it leaves value at 0 anyway.
  return (negative && any) ? 0 : value;
}

}  // namespace

Version ParseVersion(std::string_view text) {
  Version version;
  size_t start = 0;
  // A trailing dot, as in "18.", sets start to text.size(), so the next part reads an empty piece
  // as 0.
  for (size_t part = 0; part < version.parts.size() && start <= text.size(); ++part) {
    const size_t dot = text.find('.', start);
    const size_t end = dot == std::string_view::npos ? text.size() : dot;
    version.parts[part] = ReadPart(text.substr(start, end - start));
    // With no further dot, the parts not yet reached keep the zero they started with.
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return version;
}

std::string FormatVersion(const Version& version) {
  std::string text;
  for (size_t i = 0; i < version.parts.size(); ++i) {
    if (i > 0) text.push_back('.');
    text += std::to_string(version.parts[i]);
  }
  return text;
}

}  // namespace vl40::updater
