// The headers of Windows program files (PE32 and PE32+) as the readers of their parts
// (the version resource, the .NET metadata) need them: the data directories and the
// section table that turns RVAs into file offsets. Program files come from anywhere, so
// every read goes through a ByteReader that refuses bytes outside the file, and every
// offset taken from the file is checked before it is used.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vl40::platform {

// Random access to the bytes of a file; false when [offset, offset + size) is not wholly
// inside it.
using ReadAt = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

// Little-endian values at offsets of a file, each read checked against the file.
class ByteReader {
 public:
  explicit ByteReader(ReadAt read) : read_(std::move(read)) {}

  bool U8(uint64_t offset, uint8_t* value) const { return read_(offset, 1, value); }
  bool U16(uint64_t offset, uint16_t* value) const;
  bool U32(uint64_t offset, uint32_t* value) const;
  bool U64(uint64_t offset, uint64_t* value) const;
  bool Bytes(uint64_t offset, size_t size, uint8_t* out) const { return read_(offset, size, out); }

 private:
  ReadAt read_;
};

// A reader over bytes in memory; `bytes` must outlive it.
ByteReader MemoryReader(std::span<const uint8_t> bytes);

// Opens `path` (a Linux path) for reading and hands a reader over it to `use`; only the
// bytes `use` asks for are read. False, without calling `use`, when the path cannot be
// opened or is not a regular file.
bool ReadFileWith(const std::string& path, const std::function<void(const ByteReader&)>& use);

struct PeSection {
  uint32_t virtual_address = 0;
  uint32_t virtual_size = 0;
  uint32_t raw_size = 0;
  uint32_t raw_pointer = 0;
};

struct PeDataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

// The DOS header ("MZ", e_lfanew) -> "PE\0\0" and the file header -> the optional
// header (magic 0x10b or 0x20b, which moves the data directories) -> the section table.
class PeHeaders {
 public:
  // Well-known data directories.
  static constexpr uint32_t kResourceDirectory = 2;
  static constexpr uint32_t kClrRuntimeDirectory = 14;

  // nullopt when the file is no PE32 or PE32+ image or its headers are cut short.
  static std::optional<PeHeaders> Read(const ByteReader& reader);

  bool pe32_plus() const { return pe32_plus_; }
  // The file header's characteristics; kDllImage is set for a library.
  static constexpr uint16_t kDllImage = 0x2000;
  uint16_t characteristics() const { return characteristics_; }
  // Data directory `index` as the header gives it (possibly empty); nullopt when the
  // header declares fewer directories or the entry lies beyond the optional header.
  std::optional<PeDataDirectory> Directory(uint32_t index) const;
  // The file offset of an RVA, when `size` bytes from it lie in one section's raw data.
  // Whether those bytes are in the file is for the reader to find out.
  std::optional<uint64_t> RvaToOffset(uint32_t rva, uint32_t size) const;

 private:
  bool pe32_plus_ = false;
  uint16_t characteristics_ = 0;
  std::vector<PeDataDirectory> directories_;
  std::vector<PeSection> sections_;
};

}  // namespace vl40::platform
