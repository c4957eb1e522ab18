// The version resource of Windows program files (PE32 and PE32+): the fixed part's file
// and product versions, read straight from the file. Program files come from anywhere,
// so every offset in them is checked against the file before it is used: a file that is
// not a PE, is cut short or points outside itself simply has no version.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vl40::platform {

// Four 16-bit parts, most significant first.
struct FileVersion {
  std::array<uint16_t, 4> parts{};

  // The parts as one number a·2^48 + b·2^32 + c·2^16 + d, for comparing.
  uint64_t Value() const;
  // "a.b.c.d" in decimal.
  std::string Text() const;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

struct PeVersionInfo {
  FileVersion file;     // dwFileVersionMS/LS
  FileVersion product;  // dwProductVersionMS/LS
};

// The version of a PE image held in memory; nullopt when it has none.
std::optional<PeVersionInfo> ReadPeVersion(std::span<const uint8_t> image);
// The version of a file (Linux path); nullopt when it cannot be read or has none. Only
// the parts the walk needs are read.
std::optional<PeVersionInfo> ReadPeVersionFile(const std::string& path);

}  // namespace vl40::platform
