// Version resources of PE32 and PE32+ files: versions read back from built files, and
// damaged or foreign files that must give no version without reading outside the file.
#include "platform/pe_version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mkpe/pe_builder.h"
#include "support/temp_root.h"

namespace vl40::platform {
namespace {

using pe::BuildPe;
using pe::PeImage;
using pe::PeOptions;

// A copy of exactly `size` bytes, so that AddressSanitizer sees any read past the end.
std::optional<PeVersionInfo> ReadCut(const PeImage& image, size_t size) {
  // The copy holds only the first `size` bytes, so any read past the cut leaves the vector's
  // storage. The iterator offset is cast to a signed type because iterator arithmetic takes a
  // signed difference.
  const std::vector<uint8_t> cut(image.bytes.begin(),
                                 image.bytes.begin() + static_cast<long>(size));
  // The reader sees only the cut buffer and never the builder's full image, so offsets that point
  // past the cut must be caught by the reader's own bounds checks.
  return ReadPeVersion(cut);
}

// Writes `value` as four little-endian bytes starting at `at`. There is no bounds check, so `at +
// 3` must lie inside `bytes`.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(PeVersionTest, ReadsFileAndProductVersionsOfBothFormats) {
  struct Case {
    std::array<uint16_t, 4> file;
    std::array<uint16_t, 4> product;
  } cases[] = {
      {{18, 0, 0, 0}, {18, 0, 0, 0}},
      {{19, 2, 300, 4567}, {19, 2, 0, 0}},
      {{0, 0, 0, 1}, {1, 0, 0, 0}},
      {{65535, 65535, 65535, 65535}, {0, 0, 0, 0}},
  };
  // 2 formats × 2 resource orders × 4 cases gives 16 built images. `other_type_first` makes the
  // reader skip another resource type before it reaches the version.
  for (bool plus : {false, true}) {
    for (bool other_type_first : {false, true}) {
      for (const Case& c : cases) {
        PeOptions options;
        options.pe32_plus = plus;
        options.other_type_first = other_type_first;
        options.file_version = c.file;
        options.product_version = c.product;
        // A product version of all zeros, as in the last case, must still be reported, because
        // only a missing or unreadable resource gives no value.
        const auto version = ReadPeVersion(BuildPe(options).bytes);
        ASSERT_TRUE(version.has_value()) << plus << other_type_first;
        EXPECT_EQ(version->file.parts, c.file);
        EXPECT_EQ(version->product.parts, c.product);
      }
    }
  }
}

TEST(PeVersionTest, ReadsFromAFile) {
  test::TempMachineRoot root;
  const std::string path = root.path() + "/Vorn.exe";
  PeOptions options;
  options.pe32_plus = true;
  options.file_version = {18, 2, 0, 5};
  ASSERT_TRUE(pe::WritePe(path, BuildPe(options)));
  const auto version = ReadPeVersionFile(path);
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->file.Text(), "18.2.0.5");
  EXPECT_EQ(version->file.Value(), (18ull << 48) | (2ull << 32) | 5);
  // A missing path and a folder both give no value rather than an error.
  EXPECT_FALSE(ReadPeVersionFile(root.path() + "/missing.exe").has_value());
  EXPECT_FALSE(ReadPeVersionFile(root.path()).has_value());  // a folder
}

TEST(PeVersionTest, EveryTruncationBeforeTheFixedPartHasNoVersion) {
  for (bool plus : {false, true}) {
    PeOptions options;
    options.pe32_plus = plus;
    options.file_version = {3, 1, 4, 1};
    const PeImage image = BuildPe(options);
    // Every length from 0 up to one byte short of the whole file is tried. Any cut that ends
    // before the fixed part must fail, and any cut that keeps the fixed part must still give the
    // full version.
    for (size_t size = 0; size < image.bytes.size(); ++size) {
      const auto version = ReadCut(image, size);
      if (size < image.fixed_info_end) {
        EXPECT_FALSE(version.has_value()) << "cut at " << size;
      } else {
        ASSERT_TRUE(version.has_value()) << "cut at " << size;
        EXPECT_EQ(version->file.parts, options.file_version);
      }
    }
  }
}

TEST(PeVersionTest, OffsetsPointingOutsideOrInLoopsGiveNoVersion) {
  for (bool plus : {false, true}) {
    PeOptions options;
    options.pe32_plus = plus;
    const PeImage good = BuildPe(options);
    // The undamaged image must read correctly, so each failure below comes from its single damage
    // alone.
    ASSERT_TRUE(ReadPeVersion(good.bytes).has_value());
    struct Damage {
      const char* what;
      size_t at;
      uint32_t value;
    } damages[] = {
        {"e_lfanew beyond the file", 0x3C, 0x7FFFFFF0},
        {"e_lfanew at the last bytes", 0x3C, static_cast<uint32_t>(good.bytes.size() - 2)},
        {"resource RVA in no section", good.resource_directory_entry, 0x90000},
        {"resource RVA just before the end of the section", good.resource_directory_entry,
         0x2000 + 0x200 - 8},
        {"resource section's raw data beyond the file", good.section_table + 40 + 20, 0x7FFFFF00},
        {"type entry to a far subdirectory", good.version_name_entry + 4, 0xFFFFFFF0},
        {"type entry to itself (root)", good.version_name_entry + 4, 0x80000000},
        {"type entry to data instead of a directory", good.version_name_entry + 4, 0},
        {"language entry to a directory (loop)", good.version_lang_entry + 4, 0x80000000},
        {"data entry RVA outside", good.data_entry, 0xFFFFFF00},
        {"data entry size too small", good.data_entry + 4, 20},
        {"version block length too small", good.version_info, 8},
        {"fixed part signature", good.fixed_info, 0xFEEF04BC},
        {"section count zero", 0x80 + 4 + 2, 0},
        {"optional header magic", 0x80 + 4 + 20, 0x10C},
    };
    // Each damage is applied to a fresh copy of the good image, so damages never add up.
    for (const Damage& d : damages) {
      PeImage bad = good;
      // These two offsets hold 16-bit fields, so only two little-endian bytes are changed. Every
      // other damage overwrites four bytes through Put32.
      if (d.at == 0x80 + 4 + 2 || d.at == 0x80 + 4 + 20) {
        bad.bytes[d.at] = static_cast<uint8_t>(d.value);
        bad.bytes[d.at + 1] = static_cast<uint8_t>(d.value >> 8);
      } else {
        Put32(bad.bytes, d.at, d.value);
      }
      // The reader must refuse each damaged image without crashing or looping. The self-pointing
      // and loop entries would otherwise send a directory walk round for ever.
      EXPECT_FALSE(ReadPeVersion(bad.bytes).has_value()) << d.what << (plus ? " PE32+" : " PE32");
    }
  }
}

TEST(PeVersionTest, FilesWithoutAVersionResource) {
  PeOptions options;
  options.with_resources = false;
  // An image built with no resource section at all.
  EXPECT_FALSE(ReadPeVersion(BuildPe(options).bytes).has_value());

  PeImage wrong_key = BuildPe(PeOptions{});
  // This changes one byte of the version block's key, so the block is there but no longer carries
  // the expected key.
  wrong_key.bytes[wrong_key.version_info + 6] = 'W';  // "WS_VERSION_INFO"
  EXPECT_FALSE(ReadPeVersion(wrong_key.bytes).has_value());

  PeImage not_pe = BuildPe(PeOptions{});
  // A changed header signature must be refused even though the rest of the image is intact.
  not_pe.bytes[0x80] = 'N';  // "NE" signature
  EXPECT_FALSE(ReadPeVersion(not_pe.bytes).has_value());

  const std::string text = "MZ this is only text that happens to start like a program";
  EXPECT_FALSE(ReadPeVersion(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
                   .has_value());
  // An empty span must give no value and must not read anything.
  EXPECT_FALSE(ReadPeVersion({}).has_value());
  // A Linux program.
  EXPECT_FALSE(ReadPeVersionFile("/proc/self/exe").has_value());
}

}  // namespace
}  // namespace vl40::platform
