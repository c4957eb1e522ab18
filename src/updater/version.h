// Four-part versions ("18.2.0.5") as the manifest, the configuration file and the
// version resources of files give them, and their order.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl40::updater {

struct Version {
  // Most significant first. Each part is kept whole, so that a part above 65535 (which a
  // version resource cannot hold, but a hand-written manifest can) is compared as the
  // number it is instead of spilling into the part before it.
  std::array<uint64_t, 4> parts{};

  auto operator<=>(const Version&) const = default;
};

// Reads "a.b.c.d": each part is the leading decimal number of its piece (blanks before
// it skipped, a sign allowed, no digits reading as 0); missing parts are 0, so "18.1" is
// 18.1.0.0; pieces after the fourth are ignored. A negative number reads as 0 and one
// too large for 64 bits as the largest value.
Version ParseVersion(std::string_view text);

// "a.b.c.d" in decimal.
std::string FormatVersion(const Version& version);

}  // namespace vl40::updater
