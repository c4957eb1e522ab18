// Builds small but valid PE32 and PE32+ files with a version resource of a chosen
// version, for vl40-mkpe and for tests that need Windows program files (indicator files,
// packages).
// The layout: DOS header, PE header at 0x80, a ".text" section at RVA 0x1000 and a
// ".rsrc" section at RVA 0x2000 (so the resource RVA must go through the section table),
// file alignment 0x200. The offsets of the parts are returned so that tests can damage
// them.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vl40::pe {

struct PeOptions {
  bool pe32_plus = false;
  std::array<uint16_t, 4> file_version{1, 0, 0, 0};
  std::array<uint16_t, 4> product_version{1, 0, 0, 0};
  // False: no ".rsrc" section and an empty resource directory entry.
  bool with_resources = true;
  // Adds an RT_ICON (3) tree before RT_VERSION, whose data is no version block.
  bool other_type_first = false;
  // A library (DLL) rather than a program.
  bool library = false;
};

struct PeImage {
  std::vector<uint8_t> bytes;
  size_t resource_directory_entry = 0;  // the optional header's data directory 2 (RVA, size)
  size_t section_table = 0;
  size_t resource_section = 0;    // file offset of the resource tree's root
  size_t version_name_entry = 0;  // root entry of type 16 (id, target)
  size_t version_lang_entry = 0;  // the language level's entry (id, target)
  size_t data_entry = 0;          // IMAGE_RESOURCE_DATA_ENTRY of the version block
  size_t version_info = 0;        // VS_VERSIONINFO
  size_t fixed_info = 0;          // VS_FIXEDFILEINFO
  size_t fixed_info_end = 0;
};

class PeWriter {
 public:
  explicit PeWriter(std::vector<uint8_t>* bytes) : b_(bytes) {}
  void U16(size_t at, uint16_t v) {
    Grow(at + 2);
    (*b_)[at] = static_cast<uint8_t>(v);
    (*b_)[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void U32(size_t at, uint32_t v) {
    U16(at, static_cast<uint16_t>(v));
    U16(at + 2, static_cast<uint16_t>(v >> 16));
  }
  void U64(size_t at, uint64_t v) {
    U32(at, static_cast<uint32_t>(v));
    U32(at + 4, static_cast<uint32_t>(v >> 32));
  }
  void Text(size_t at, const std::string& text) {
    Grow(at + text.size());
    for (size_t i = 0; i < text.size(); ++i) (*b_)[at + i] = static_cast<uint8_t>(text[i]);
  }
  void Grow(size_t size) {
    if (b_->size() < size) b_->resize(size, 0);
  }

 private:
  std::vector<uint8_t>* b_;
};

inline PeImage BuildPe(const PeOptions& options) {
  constexpr size_t kPeOffset = 0x80;
  constexpr uint32_t kTextRva = 0x1000;
  constexpr uint32_t kRsrcRva = 0x2000;
  constexpr size_t kTextRaw = 0x200;
  constexpr size_t kRsrcRaw = 0x400;
  constexpr size_t kAlign = 0x200;

  PeImage image;
  PeWriter w(&image.bytes);
  w.Grow(kRsrcRaw);
  w.Text(0, "MZ");
  w.U32(0x3C, kPeOffset);
  w.Text(kPeOffset, std::string("PE\0\0", 4));
  const size_t file_header = kPeOffset + 4;
  const uint16_t sections = options.with_resources ? 2 : 1;
  const uint16_t optional_size = options.pe32_plus ? 240 : 224;
  w.U16(file_header, options.pe32_plus ? 0x8664 : 0x14C);
  w.U16(file_header + 2, sections);
  w.U16(file_header + 16, optional_size);
  w.U16(file_header + 18, static_cast<uint16_t>((options.pe32_plus ? 0x0022 : 0x0102) |
                                                (options.library ? 0x2000 : 0)));
  const size_t opt = file_header + 20;
  w.U16(opt, options.pe32_plus ? 0x20B : 0x10B);
  w.U32(opt + 16, kTextRva);  // entry point
  if (options.pe32_plus) {
    w.U64(opt + 24, 0x140000000ull);
  } else {
    w.U32(opt + 24, kTextRva);  // base of data
    w.U32(opt + 28, 0x400000);
  }
  w.U32(opt + 32, 0x1000);  // section alignment
  w.U32(opt + 36, kAlign);  // file alignment
  w.U16(opt + 48, 4);       // subsystem version
  w.U32(opt + 56, 0x3000);  // size of image
  w.U32(opt + 60, kTextRaw);
  w.U16(opt + 68, 2);  // Windows GUI
  const size_t count_at = options.pe32_plus ? 108 : 92;
  const size_t directories = opt + (options.pe32_plus ? 112 : 96);
  w.U32(opt + count_at, 16);
  image.resource_directory_entry = directories + 8 * 2;
  image.section_table = opt + optional_size;

  auto section = [&](size_t index, const std::string& name, uint32_t rva, uint32_t size,
                     uint32_t raw, uint32_t characteristics) {
    const size_t at = image.section_table + 40 * index;
    w.Text(at, name);
    w.U32(at + 8, size);
    w.U32(at + 12, rva);
    w.U32(at + 16, static_cast<uint32_t>((size + kAlign - 1) / kAlign * kAlign));
    w.U32(at + 20, raw);
    w.U32(at + 36, characteristics);
  };
  section(0, ".text", kTextRva, 0x10, kTextRaw, 0x60000020);
  for (size_t i = kTextRaw; i < kTextRaw + 0x10; ++i) image.bytes[i] = 0xCC;
  if (!options.with_resources) {
    w.Grow(kTextRaw + kAlign);
    return image;
  }

  // The resource tree, offsets relative to the section's start.
  const size_t base = kRsrcRaw;
  image.resource_section = base;
  size_t next = 0;
  auto directory = [&](std::vector<std::pair<uint32_t, uint32_t>> entries) {
    const size_t at = next;
    w.U16(base + at + 14, static_cast<uint16_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      w.U32(base + at + 16 + 8 * i, entries[i].first);
      w.U32(base + at + 16 + 8 * i + 4, entries[i].second);
    }
    next += 16 + 8 * entries.size();
    return at;
  };
  constexpr uint32_t kDir = 0x80000000u;
  const size_t types = options.other_type_first ? 2 : 1;
  const size_t root_size = 16 + 8 * types;
  // Fixed plan: root, then per type a name level (24 bytes) and a language level (24),
  // then the data entries (16 each), then the data.
  const size_t name_dir = root_size;
  const size_t lang_dir = name_dir + 24;
  const size_t icon_name_dir = lang_dir + 24;
  const size_t icon_lang_dir = icon_name_dir + 24;
  const size_t entries_at = options.other_type_first ? icon_lang_dir + 24 : icon_name_dir;
  const size_t version_entry = entries_at;
  const size_t icon_entry = entries_at + 16;
  const size_t data_at = entries_at + 32;

  std::vector<std::pair<uint32_t, uint32_t>> root;
  if (options.other_type_first) root.push_back({3, kDir | static_cast<uint32_t>(icon_name_dir)});
  root.push_back({16, kDir | static_cast<uint32_t>(name_dir)});
  directory(root);
  image.version_name_entry = base + 16 + 8 * (types - 1);
  directory({{1, kDir | static_cast<uint32_t>(lang_dir)}});
  image.version_lang_entry = base + lang_dir + 16;
  directory({{0x409, static_cast<uint32_t>(version_entry)}});
  if (options.other_type_first) {
    directory({{1, kDir | static_cast<uint32_t>(icon_lang_dir)}});
    directory({{0x409, static_cast<uint32_t>(icon_entry)}});
  }

  // VS_VERSIONINFO with only its fixed part.
  const size_t info = data_at;
  const std::u16string key = u"VS_VERSION_INFO";
  const size_t fixed = info + ((6 + 2 * (key.size() + 1) + 3) & ~size_t{3});
  const size_t info_size = fixed + 52 - info;
  w.U16(base + info, static_cast<uint16_t>(info_size));
  w.U16(base + info + 2, 52);
  w.U16(base + info + 4, 0);
  for (size_t i = 0; i < key.size(); ++i) w.U16(base + info + 6 + 2 * i, key[i]);
  const auto& fv = options.file_version;
  const auto& pv = options.product_version;
  w.U32(base + fixed, 0xFEEF04BD);
  w.U32(base + fixed + 4, 0x00010000);
  w.U32(base + fixed + 8, static_cast<uint32_t>(fv[0]) << 16 | fv[1]);
  w.U32(base + fixed + 12, static_cast<uint32_t>(fv[2]) << 16 | fv[3]);
  w.U32(base + fixed + 16, static_cast<uint32_t>(pv[0]) << 16 | pv[1]);
  w.U32(base + fixed + 20, static_cast<uint32_t>(pv[2]) << 16 | pv[3]);
  w.U32(base + fixed + 36, 0x00040004);  // VOS_NT_WINDOWS32
  w.U32(base + fixed + 40, 1);           // VFT_APP
  size_t end = fixed + 52;
  w.U32(base + version_entry, kRsrcRva + static_cast<uint32_t>(info));
  w.U32(base + version_entry + 4, static_cast<uint32_t>(info_size));
  if (options.other_type_first) {
    const size_t icon = (end + 3) & ~size_t{3};
    w.Grow(base + icon + 64);
    for (size_t i = 0; i < 64; ++i) image.bytes[base + icon + i] = 0x11;
    w.U32(base + icon_entry, kRsrcRva + static_cast<uint32_t>(icon));
    w.U32(base + icon_entry + 4, 64);
    end = icon + 64;
  }
  image.data_entry = base + version_entry;
  image.version_info = base + info;
  image.fixed_info = base + fixed;
  image.fixed_info_end = base + fixed + 52;

  section(1, ".rsrc", kRsrcRva, static_cast<uint32_t>(end), kRsrcRaw, 0x40000040);
  w.U32(image.resource_directory_entry, kRsrcRva);
  w.U32(image.resource_directory_entry + 4, static_cast<uint32_t>(end));
  w.U32(opt + 56, 0x3000);
  w.Grow(base + (end + kAlign - 1) / kAlign * kAlign);
  return image;
}

inline bool WritePe(const std::string& path, const PeImage& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.bytes.data()),
            static_cast<std::streamsize>(image.bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace vl40::pe
