// Names compared as the platform's file system and registry compare them: ASCII
// letters without regard to case, every other byte as it is.
#pragma once

#include <cctype>
#include <string_view>

namespace vl40::platform {

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace vl40::platform
