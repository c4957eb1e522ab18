/*
 * Reads PE headers through a ByteReader whose little-endian helpers all rest on one bounds-checked
 * read function, built either over a span in memory or over a regular file read on demand with
 * pread. PeHeaders::Read follows the DOS header's offset to the signature and file header, chooses
 * where the data directories sit from the optional header's magic, then reads the section table
 * right after the optional header. RvaToOffset then maps RVAs to file offsets through those
 * sections' raw data.
 */
#include "platform/pe_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vl40::platform {

namespace {

constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
// Each section header is 40 bytes; Read takes only the four fields at offsets 8, 12, 16 and 20
// within it.
constexpr size_t kSectionHeaderSize = 40;
// A file with more sections than this is not one a linker made.
constexpr uint16_t kMaxSections = 96;
// The optional header never holds more than these.
constexpr uint32_t kMaxDirectories = 16;

}  // namespace

bool ByteReader::U16(uint64_t offset, uint16_t* value) const {
  uint8_t b[2];
  // Bytes are combined low first; when the read fails *value is left untouched.
  if (!read_(offset, sizeof b, b)) return false;
  *value = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}

bool ByteReader::U32(uint64_t offset, uint32_t* value) const {
  uint8_t b[4];
  if (!read_(offset, sizeof b, b)) return false;
  *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool ByteReader::U64(uint64_t offset, uint64_t* value) const {
  uint32_t low = 0;
  uint32_t high = 0;
  // Two U32 reads, low word first, so a value whose second half lies past the end fails as a
  // whole.
  if (!U32(offset, &low) || !U32(offset + 4, &high)) return false;
  *value = static_cast<uint64_t>(high) << 32 | low;
  return true;
}

ByteReader MemoryReader(std::span<const uint8_t> bytes) {
  return ByteReader([bytes](uint64_t offset, size_t size, uint8_t* out) {
    // Checking offset first and then comparing size with the bytes left avoids computing offset +
    // size, which could wrap; offset 10 and size 4 on 12 bytes fails.
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    std::copy_n(bytes.data() + offset, size, out);
    return true;
  });
}

bool ReadFileWith(const std::string& path, const std::function<void(const ByteReader&)>& use) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    const ByteReader reader([fd, file_size](uint64_t offset, size_t size, uint8_t* out) {
      if (offset > file_size || size > file_size - offset) return false;
      size_t done = 0;
      while (done < size) {
        const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        // A short read loops for the rest; 0 (the file ended early, say it shrank) or an error
        // fails instead of looping for ever.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
      }
      return true;
    });
    use(reader);
  }
  // The reader captures fd, so it is valid only inside `use`; the descriptor is closed whether or
  // not `use` ran.
  close(fd);
  return regular;
}

std::optional<PeHeaders> PeHeaders::Read(const ByteReader& r) {
  uint16_t mz = 0;
  uint32_t pe_offset = 0;
  if (!r.U16(0, &mz) || mz != 0x5A4D || !r.U32(0x3C, &pe_offset)) return std::nullopt;
  uint32_t signature = 0;
  if (!r.U32(pe_offset, &signature) || signature != 0x00004550u) return std::nullopt;
  // Fields are relative to the file header after the 4-byte signature; the optional header starts
  // 20 bytes in.
  const uint64_t file_header = static_cast<uint64_t>(pe_offset) + 4;
  uint16_t section_count = 0;
  uint16_t optional_size = 0;
  uint16_t characteristics = 0;
  if (!r.U16(file_header + 2, &section_count) || !r.U16(file_header + 16, &optional_size) ||
      !r.U16(file_header + 18, &characteristics))
    return std::nullopt;
  if (section_count == 0 || section_count > kMaxSections) return std::nullopt;
  const uint64_t optional = file_header + 20;
  uint16_t magic = 0;
  if (!r.U16(optional, &magic)) return std::nullopt;
  PeHeaders headers;
  headers.characteristics_ = characteristics;
  uint64_t count_at = 0;
  uint64_t directories_at = 0;
  if (magic == kPe32Magic) {
    count_at = 92;
    directories_at = 96;
  } else if (magic == kPe32PlusMagic) {
    headers.pe32_plus_ = true;
    // PE32+ moves both the directory count and the entries 16 bytes further than PE32.
    count_at = 108;
    directories_at = 112;
  } else {
    return std::nullopt;
  }
  uint32_t directory_count = 0;
  if (!r.U32(optional + count_at, &directory_count)) return std::nullopt;
  // Only the entries both declared and inside the optional header exist.
  for (uint32_t i = 0; i < std::min(directory_count, kMaxDirectories); ++i) {
    const uint64_t entry = directories_at + 8ull * i;
    // With optional_size 224 in PE32, entries end at 96 + 8·16 = 224, so all 16 fit; a smaller
    // size drops the tail quietly.
    if (entry + 8 > optional_size) break;
    PeDataDirectory d;
    if (!r.U32(optional + entry, &d.rva) || !r.U32(optional + entry + 4, &d.size))
      return std::nullopt;
    headers.directories_.push_back(d);
  }

  // The table's place comes from the file's own optional_size, so every header read stays behind
  // the checked reader.
  const uint64_t table = optional + optional_size;
  for (uint16_t i = 0; i < section_count; ++i) {
    const uint64_t at = table + kSectionHeaderSize * i;
    PeSection s;
    if (!r.U32(at + 8, &s.virtual_size) || !r.U32(at + 12, &s.virtual_address) ||
        !r.U32(at + 16, &s.raw_size) || !r.U32(at + 20, &s.raw_pointer))
      return std::nullopt;
    headers.sections_.push_back(s);
  }
  return headers;
}

std::optional<PeDataDirectory> PeHeaders::Directory(uint32_t index) const {
  if (index >= directories_.size()) return std::nullopt;
  return directories_[index];
}

std::optional<uint64_t> PeHeaders::RvaToOffset(uint32_t rva, uint32_t size) const {
  for (const PeSection& s : sections_) {
    const uint64_t start = s.virtual_address;
    // Only raw_size counts, not virtual_size, so bytes not backed by the file give nullopt; 64-bit
    // sums cannot wrap. With start 0x1000 and raw_size 0x200, rva 0x11F0 with size 16 maps to
    // raw_pointer + 0x1F0. The first matching section wins.
    const uint64_t end = start + s.raw_size;
    if (rva >= start && static_cast<uint64_t>(rva) + size <= end)
      return static_cast<uint64_t>(s.raw_pointer) + (rva - start);
  }
  return std::nullopt;
}

}  // namespace vl40::platform
