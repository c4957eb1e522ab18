// Reads VS_FIXEDFILEINFO from a PE file. The walk, in order: DOS header ("MZ", e_lfanew)
// -> "PE\0\0" and the file header -> optional header (magic 0x10b or 0x20b, which moves
// the data directories) -> resource directory entry -> section table, to turn RVAs into
// file offsets -> resource tree: type RT_VERSION (16), then the first name and the first
// language -> data entry -> VS_VERSIONINFO ("VS_VERSION_INFO", signature 0xFEEF04BD).
// The tree is walked a fixed three levels deep, so a directory that points back at
// itself ends the walk instead of looping.
#include "platform/pe_version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace vl40::platform {

namespace {

constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr size_t kFixedInfoSize = 52;
constexpr size_t kSectionHeaderSize = 40;
// A file with more sections than this is not one a linker made.
constexpr uint16_t kMaxSections = 96;

// Random access to the bytes of the file; false when [offset, offset + size) is not
// wholly inside it.
using ReadAt = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

class Reader {
 public:
  explicit Reader(ReadAt read) : read_(std::move(read)) {}

  bool U16(uint64_t offset, uint16_t* value) const {
    uint8_t b[2];
    if (!read_(offset, sizeof b, b)) return false;
    *value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
  }
  bool U32(uint64_t offset, uint32_t* value) const {
    uint8_t b[4];
    if (!read_(offset, sizeof b, b)) return false;
    *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
  }
  bool Bytes(uint64_t offset, size_t size, uint8_t* out) const { return read_(offset, size, out); }

 private:
  ReadAt read_;
};

struct Section {
  uint32_t virtual_address = 0;
  uint32_t virtual_size = 0;
  uint32_t raw_size = 0;
  uint32_t raw_pointer = 0;
};

// The file offset of an RVA, when `size` bytes from it lie in one section's raw data.
std::optional<uint64_t> RvaToOffset(const std::vector<Section>& sections, uint32_t rva,
                                    uint32_t size) {
  for (const Section& s : sections) {
    const uint64_t start = s.virtual_address;
    const uint64_t end = start + s.raw_size;
    if (rva >= start && static_cast<uint64_t>(rva) + size <= end)
      return static_cast<uint64_t>(s.raw_pointer) + (rva - start);
  }
  return std::nullopt;
}

// One entry of a resource directory: the id (or name offset) and the target offset.
struct DirEntry {
  uint32_t name = 0;
  uint32_t target = 0;
};

// The directory at `offset` (relative to the resource section start `base`); when
// `wanted_id` is set the first entry with that numeric id, else the first entry.
std::optional<DirEntry> FindEntry(const Reader& r, uint64_t base, uint32_t resource_size,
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

std::optional<PeVersionInfo> Walk(const Reader& r) {
  uint16_t mz = 0;
  uint32_t pe_offset = 0;
  if (!r.U16(0, &mz) || mz != 0x5A4D || !r.U32(0x3C, &pe_offset)) return std::nullopt;
  uint32_t signature = 0;
  if (!r.U32(pe_offset, &signature) || signature != 0x00004550u) return std::nullopt;
  const uint64_t file_header = static_cast<uint64_t>(pe_offset) + 4;
  uint16_t section_count = 0;
  uint16_t optional_size = 0;
  if (!r.U16(file_header + 2, &section_count) || !r.U16(file_header + 16, &optional_size))
    return std::nullopt;
  if (section_count == 0 || section_count > kMaxSections) return std::nullopt;
  const uint64_t optional = file_header + 20;
  uint16_t magic = 0;
  if (!r.U16(optional, &magic)) return std::nullopt;
  uint64_t count_at = 0;
  uint64_t directories_at = 0;
  if (magic == kPe32Magic) {
    count_at = 92;
    directories_at = 96;
  } else if (magic == kPe32PlusMagic) {
    count_at = 108;
    directories_at = 112;
  } else {
    return std::nullopt;
  }
  uint32_t directory_count = 0;
  if (!r.U32(optional + count_at, &directory_count) || directory_count <= kResourceDirectoryIndex)
    return std::nullopt;
  const uint64_t resource_entry = directories_at + 8ull * kResourceDirectoryIndex;
  if (resource_entry + 8 > optional_size) return std::nullopt;
  uint32_t resource_rva = 0;
  uint32_t resource_size = 0;
  if (!r.U32(optional + resource_entry, &resource_rva) ||
      !r.U32(optional + resource_entry + 4, &resource_size) || resource_rva == 0 ||
      resource_size < 16)
    return std::nullopt;

  std::vector<Section> sections;
  const uint64_t table = optional + optional_size;
  for (uint16_t i = 0; i < section_count; ++i) {
    const uint64_t at = table + kSectionHeaderSize * i;
    Section s;
    if (!r.U32(at + 8, &s.virtual_size) || !r.U32(at + 12, &s.virtual_address) ||
        !r.U32(at + 16, &s.raw_size) || !r.U32(at + 20, &s.raw_pointer))
      return std::nullopt;
    sections.push_back(s);
  }

  // The whole resource directory need not be in raw data (a section may be shorter on
  // disk than in memory), but what the walk reads must be: each read below is checked
  // against the file, and offsets against the directory's declared size.
  const std::optional<uint64_t> base = RvaToOffset(sections, resource_rva, 16);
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
  const std::optional<uint64_t> info = RvaToOffset(sections, data_rva, kNeeded);
  if (!info) return std::nullopt;
  uint16_t length = 0;
  uint16_t value_length = 0;
  if (!r.U16(*info, &length) || !r.U16(*info + 2, &value_length)) return std::nullopt;
  if (length < kNeeded || length > data_size || value_length < kFixedInfoSize) return std::nullopt;
  // The whole block must be in the file and its section, as the system loads it whole.
  uint8_t last = 0;
  if (!RvaToOffset(sections, data_rva, length) || !r.Bytes(*info + length - 1, 1, &last))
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
  const Reader reader([image](uint64_t offset, size_t size, uint8_t* out) {
    if (offset > image.size() || size > image.size() - offset) return false;
    std::copy_n(image.data() + offset, size, out);
    return true;
  });
  return Walk(reader);
}

std::optional<PeVersionInfo> ReadPeVersionFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<PeVersionInfo> result;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    const Reader reader([fd, file_size](uint64_t offset, size_t size, uint8_t* out) {
      if (offset > file_size || size > file_size - offset) return false;
      size_t done = 0;
      while (done < size) {
        const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
      }
      return true;
    });
    result = Walk(reader);
  }
  close(fd);
  return result;
}

}  // namespace vl40::platform
