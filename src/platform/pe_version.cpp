// Reads VS_FIXEDFILEINFO from a PE file. The walk, in order: the PE headers (pe_image.h)
// -> resource directory entry, its RVA turned into a file offset through the section
// table -> resource tree: type RT_VERSION (16), then the first name and the first
// language -> data entry -> VS_VERSIONINFO ("VS_VERSION_INFO", signature 0xFEEF04BD).
// The tree is walked a fixed three levels deep, so a directory that points back at
// itself ends the walk instead of looping.
#include "platform/pe_version.h"

#include <cstdio>

#include "platform/pe_image.h"

namespace vl40::platform {

namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr size_t kFixedInfoSize = 52;

// One entry of a resource directory: the id (or name offset) and the target offset.
struct DirEntry {
  uint32_t name = 0;
  uint32_t target = 0;
};

// The directory at `offset` (relative to the resource section start `base`); when
// `wanted_id` is set the first entry with that numeric id, else the first entry.
std::optional<DirEntry> FindEntry(const ByteReader& r, uint64_t base, uint32_t resource_size,
                                  uint32_t offset, std::optional<uint32_t> wanted_id) {
  uint16_t named = 0;
  uint16_t ids = 0;
  if (static_cast<uint64_t>(offset) + 16 > resource_size) return std::nullopt;
  if (!r.U16(base + offset + 12, &named) || !r.U16(base + offset + 14, &ids)) return std::nullopt;
  const uint32_t count = static_cast<uint32_t>(named) + ids;
  if (count == 0) return std::nullopt;
  // Only entries that lie inside the resource data are looked at.
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = static_cast<uint64_t>(offset) + 16 + 8ull * i;
    if (at + 8 > resource_size) return std::nullopt;
    DirEntry entry;
    if (!r.U32(base + at, &entry.name) || !r.U32(base + at + 4, &entry.target)) return std::nullopt;
    if (!wanted_id) return entry;
    if ((entry.name & kSubdirectoryFlag) == 0 && entry.name == *wanted_id) return entry;
  }
  return std::nullopt;
}

std::optional<PeVersionInfo> Walk(const ByteReader& r) {
  const std::optional<PeHeaders> headers = PeHeaders::Read(r);
  if (!headers) return std::nullopt;
  const std::optional<PeDataDirectory> resources =
      headers->Directory(PeHeaders::kResourceDirectory);
  if (!resources || resources->rva == 0 || resources->size < 16) return std::nullopt;
  const uint32_t resource_rva = resources->rva;
  const uint32_t resource_size = resources->size;

  // The whole resource directory need not be in raw data (a section may be shorter on
  // disk than in memory), but what the walk reads must be: each read below is checked
  // against the file, and offsets against the directory's declared size.
  const std::optional<uint64_t> base = headers->RvaToOffset(resource_rva, 16);
  if (!base) return std::nullopt;

  uint32_t offset = 0;
  for (int level = 0; level < 3; ++level) {
    const std::optional<DirEntry> entry =
        FindEntry(r, *base, resource_size, offset,
                  level == 0 ? std::optional<uint32_t>(kRtVersion) : std::nullopt);
    if (!entry) return std::nullopt;
    const bool subdirectory = (entry->target & kSubdirectoryFlag) != 0;
    // Levels 0 and 1 lead to directories, level 2 to the data entry.
    if (subdirectory != (level < 2)) return std::nullopt;
    offset = entry->target & ~kSubdirectoryFlag;
  }
  if (static_cast<uint64_t>(offset) + 16 > resource_size) return std::nullopt;
  uint32_t data_rva = 0;
  uint32_t data_size = 0;
  if (!r.U32(*base + offset, &data_rva) || !r.U32(*base + offset + 4, &data_size))
    return std::nullopt;

  // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding to 32 bits,
  // then VS_FIXEDFILEINFO.
  constexpr char16_t kKey[] = u"VS_VERSION_INFO";
  constexpr size_t kKeyBytes = sizeof kKey;  // with its terminator
  constexpr size_t kValueAt = (6 + kKeyBytes + 3) & ~size_t{3};
  constexpr size_t kNeeded = kValueAt + kFixedInfoSize;
  if (data_size < kNeeded) return std::nullopt;
  const std::optional<uint64_t> info = headers->RvaToOffset(data_rva, kNeeded);
  if (!info) return std::nullopt;
  uint16_t length = 0;
  uint16_t value_length = 0;
  if (!r.U16(*info, &length) || !r.U16(*info + 2, &value_length)) return std::nullopt;
  if (length < kNeeded || length > data_size || value_length < kFixedInfoSize) return std::nullopt;
  // The whole block must be in the file and its section, as the system loads it whole.
  uint8_t last = 0;
  if (!headers->RvaToOffset(data_rva, length) || !r.Bytes(*info + length - 1, 1, &last))
    return std::nullopt;
  uint8_t key[kKeyBytes];
  if (!r.Bytes(*info + 6, kKeyBytes, key)) return std::nullopt;
  for (size_t i = 0; i < kKeyBytes / 2; ++i) {
    const char16_t c = static_cast<char16_t>(key[2 * i] | key[2 * i + 1] << 8);
    if (c != kKey[i]) return std::nullopt;
  }
  const uint64_t fixed = *info + kValueAt;
  uint32_t fixed_signature = 0;
  uint32_t words[4];
  if (!r.U32(fixed, &fixed_signature) || fixed_signature != kFixedInfoSignature)
    return std::nullopt;
  for (int i = 0; i < 4; ++i) {
    if (!r.U32(fixed + 8 + 4 * i, &words[i])) return std::nullopt;
  }
  auto split = [](uint32_t ms, uint32_t ls) {
    FileVersion v;
    v.parts = {static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms & 0xFFFF),
               static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls & 0xFFFF)};
    return v;
  };
  return PeVersionInfo{split(words[0], words[1]), split(words[2], words[3])};
}

}  // namespace

uint64_t FileVersion::Value() const {
  return static_cast<uint64_t>(parts[0]) << 48 | static_cast<uint64_t>(parts[1]) << 32 |
         static_cast<uint64_t>(parts[2]) << 16 | parts[3];
}

std::string FileVersion::Text() const {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{parts[0]}, unsigned{parts[1]},
                unsigned{parts[2]}, unsigned{parts[3]});
  return text;
}

std::optional<PeVersionInfo> ReadPeVersion(std::span<const uint8_t> image) {
  return Walk(MemoryReader(image));
}

std::optional<PeVersionInfo> ReadPeVersionFile(const std::string& path) {
  std::optional<PeVersionInfo> result;
  ReadFileWith(path, [&result](const ByteReader& reader) { result = Walk(reader); });
  return result;
}

}  // namespace vl40::platform
