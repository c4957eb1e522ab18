// The assembly cache: identities read from assemblies built by tools/mkpe/clr_builder.h
// (and damaged ones that must be no assembly, without reading outside the file), the
// public key token against values worked out independently, installs into a temporary
// cache with the exact layout, and removals by simple and display name that touch only
// the versions they name.
#include "updater/assembly_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mkpe/clr_builder.h"
#include "support/spawn.h"
#include "support/temp_root.h"

namespace vl40::updater {
namespace {

namespace fs = std::filesystem;
using pe::BuildClr;
using pe::ClrImage;
using pe::ClrOptions;
using pe::ClrTable;

// Reads each pair of hex digits as one byte, so a 320-digit key gives 160 bytes. A last odd digit
// is dropped, because the loop needs both digits of a pair. Empty input gives an empty vector,
// which the cases use for an assembly without a public key.
std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// The 16-byte ECMA standard key, whose token the .NET documentation gives.
constexpr std::string_view kEcmaKey = "00000000000000000400000000000000";
// PublicKeyTokensOfKnownKeys expects PublicKeyToken() of kEcmaKey to equal this string exactly, in
// lowercase hex.
constexpr std::string_view kEcmaToken = "b77a5c561934e089";
// pe::SampleKey(), the builder's default key. Its token was worked out with
//   printf %s <this hex> | xxd -r -p | openssl sha1 -binary | tail -c 8 | xxd -p
// which prints 4b84d6a6b9ad63c9, the last 8 bytes of the SHA-1; reversed bytewise:
constexpr std::string_view kSampleKey =
    "0024000004800000940000000602000000240000525341310004000001000100"
    "0b30557a9fc4e90e33587da2c7ec11365b80a5caef14395e83a8cdf2173c6186"
    "abd0f51a3f6489aed3f81d42678cb1d6fb20456a8fb4d9fe23486d92b7dc0126"
    "4b7095badf04294e7398bde2072c51769bc0e50a2f54799ec3e80d32577ca1c6"
    "eb10355a7fa4c9ee13385d82a7ccf1163b6085aacff4193e6388add2f71c4166";
// 4b 84 d6 a6 b9 ad 63 c9 read from the last byte back is c9 63 ad b9 a6 d6 84 4b. So the token is
// the printed value in reverse byte order, not reversed digit by digit.
constexpr std::string_view kSampleToken = "c963adb9a6d6844b";

// A copy of exactly `size` bytes, so that AddressSanitizer sees any read past the end.
std::optional<AssemblyIdentity> ReadCut(const ClrImage& image, size_t size) {
  // The caller must keep size at most image.bytes.size(). EveryTruncationOfTheMetadataIsNoAssembly
  // goes up to exactly that size, where the copy is the whole image.
  const std::vector<uint8_t> cut(image.bytes.begin(),
                                 image.bytes.begin() + static_cast<long>(size));
  return ReadAssemblyIdentity(cut);
}

// Writes the low `width` bytes of value, low byte first. For example, 0xFFBF with width 2 becomes
// BF then FF. Bytes of value above `width` are dropped. Nothing checks that at + width lies inside
// bytes.
void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// True only when the image reads as an assembly and name, version, culture and key all equal what
// the builder was told. Flags are not compared here. A read that lands on the wrong bytes
// therefore fails as surely as one that finds nothing.
bool ReadsAs(const ClrImage& image, const ClrOptions& options) {
  const auto identity = ReadAssemblyIdentity(image.bytes);
  return identity && identity->name == options.name && identity->version == options.version &&
         identity->culture == options.culture && identity->publicKey == options.public_key;
}

TEST(AssemblyIdentityTest, ReadsNameVersionCultureAndKey) {
  struct Case {
    std::string name;
    std::array<uint16_t, 4> version;
    std::string culture;
    std::string_view key;
    bool pe32_plus;
    bool with_resources;
    bool wide_heaps;
    bool uncompressed_tables;
    std::string folder;  // VersionFolderName()
  } cases[] = {
      {"Vorn.Reports",
       {1, 2, 0, 0},
       "",
       kSampleKey,
       false,
       true,
       false,
       false,
       "1.2.0.0__c963adb9a6d6844b"},
      {"Vorn.Reports",
       {18, 3, 4567, 65535},
       "en-US",
       kSampleKey,
       true,
       true,
       false,
       false,
       "18.3.4567.65535_en-US_c963adb9a6d6844b"},
      {"V",
       {0, 0, 0, 0},
       "zh-Hans",
       kEcmaKey,
       false,
       false,
       false,
       false,
       "0.0.0.0_zh-Hans_b77a5c561934e089"},
      {"Vorn.Data.Access",
       {65535, 65535, 65535, 65535},
       "",
       kEcmaKey,
       true,
       false,
       true,
       false,
       "65535.65535.65535.65535__b77a5c561934e089"},
      {"Vörn.Ländern",
       {2, 0, 1, 0},
       "de",
       kSampleKey,
       false,
       true,
       true,
       true,
       "2.0.1.0_de_c963adb9a6d6844b"},
      {"Vorn.NoKey", {1, 0, 0, 0}, "", "", true, true, false, true, "1.0.0.0__"},
  };
  // The cases cover PE32 and PE32+, with and without a resource section, with narrow and wide heap
  // indexes, and with the compressed or uncompressed table stream. A reader tied to one layout
  // fails at least one of them.
  for (const Case& c : cases) {
    ClrOptions options;
    options.name = c.name;
    options.version = c.version;
    options.culture = c.culture;
    options.public_key = FromHex(c.key);
    options.pe.pe32_plus = c.pe32_plus;
    options.pe.with_resources = c.with_resources;
    options.wide_heaps = c.wide_heaps;
    options.uncompressed_tables = c.uncompressed_tables;
    const auto identity = ReadAssemblyIdentity(BuildClr(options).bytes);
    ASSERT_TRUE(identity.has_value()) << c.name;
    EXPECT_EQ(identity->name, c.name);
    EXPECT_EQ(identity->version, c.version);
    EXPECT_EQ(identity->culture, c.culture);
    EXPECT_EQ(identity->publicKey, options.public_key) << c.name;
    // options.flags is never set by a case, so this checks that the builder's default flags come
    // back unchanged.
    EXPECT_EQ(identity->flags, options.flags);
    EXPECT_EQ(identity->VersionFolderName(), c.folder);
  }
}

TEST(AssemblyIdentityTest, PublicKeyTokensOfKnownKeys) {
  // Ties the hex constant to the builder's default key. Images built without setting public_key,
  // as below, must then give kSampleToken.
  EXPECT_EQ(FromHex(kSampleKey), pe::SampleKey());
  AssemblyIdentity identity;
  identity.publicKey = FromHex(kEcmaKey);
  EXPECT_EQ(identity.PublicKeyToken(), kEcmaToken);
  identity.publicKey = FromHex(kSampleKey);
  EXPECT_EQ(identity.PublicKeyToken(), kSampleToken);
  // An empty key gives an empty token, not a token of some hash of nothing.
  identity.publicKey.clear();
  EXPECT_EQ(identity.PublicKeyToken(), "");

  // Through the metadata, where the 160-byte key has a 2-byte length.
  ClrOptions options;
  // public_key is left at the builder's default, so the token read back is kSampleToken.
  options.name = "Vorn.Reports";
  options.version = {1, 2, 0, 0};
  const auto read = ReadAssemblyIdentity(BuildClr(options).bytes);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->PublicKeyToken(), kSampleToken);
  // An empty culture is written as "neutral" in the display name.
  EXPECT_EQ(read->DisplayName(),
            "Vorn.Reports, Version=1.2.0.0, Culture=neutral, PublicKeyToken=c963adb9a6d6844b");
  // Once the key is cleared, DisplayName() writes the token as "null".
  options.public_key.clear();
  options.culture = "fr";
  EXPECT_EQ(ReadAssemblyIdentity(BuildClr(options).bytes)->DisplayName(),
            "Vorn.Reports, Version=1.2.0.0, Culture=fr, PublicKeyToken=null");

  // A blob long enough for a 4-byte length.
  options.public_key.assign(20000, 0);
  // Fills the key with i*7 mod 256 so that the bytes vary. 20000 is above 16383 (0x3FFF), the most
  // a 2-byte compressed blob length can hold under ECMA-335 II.24.2.4, so the builder must use the
  // 4-byte form. The 160-byte sample key, above 127, takes the 2-byte form.
  for (size_t i = 0; i < options.public_key.size(); ++i)
    options.public_key[i] = static_cast<uint8_t>(i * 7);
  const auto long_key = ReadAssemblyIdentity(BuildClr(options).bytes);
  ASSERT_TRUE(long_key.has_value());
  // The whole 20000-byte key must come back, not only the start of it.
  EXPECT_EQ(long_key->publicKey, options.public_key);
}

// Rows of other tables before the Assembly row, each of a size worked out by hand from
// the columns of ECMA-335 II.22 (heap indexes 2 bytes unless wide; a table index 4
// bytes from 65536 rows; a coded index with n tag bits 4 bytes from 2^(16-n) rows of
// any of its tables). Each case must read back, and must stop reading back when any
// one of those sizes is off by a byte: so the reader's sizes are exactly these.
TEST(AssemblyIdentityTest, FindsTheAssemblyRowBehindEveryEarlierTable) {
  struct Case {
    const char* what;
    bool wide_heaps;
    // Each entry gives a table number, its row count and the byte size of one row. For example,
    // TypeRef (0x01) is a 2-byte ResolutionScope plus two string indexes, 6 bytes, or 2+4+4 = 10
    // with wide heaps. MethodDef (0x06) is 4+2+2+2+2+2 = 14, or 18 with the name and signature
    // indexes at 4 bytes.
    std::vector<ClrTable> tables;
  } cases[] = {
      {"a few TypeRef, Field, MethodDef and Param rows",
       false,
       {{0x01, 3, 6}, {0x04, 5, 6}, {0x06, 4, 14}, {0x08, 2, 6}}},
      {"two rows of every table before the Assembly table",
       false,
       {{0x01, 2, 6}, {0x03, 2, 2}, {0x04, 2, 6}, {0x05, 2, 2}, {0x06, 2, 14}, {0x07, 2, 2},
        {0x08, 2, 6}, {0x09, 2, 4}, {0x0A, 2, 6}, {0x0B, 2, 6}, {0x0C, 2, 6},  {0x0D, 2, 4},
        {0x0E, 2, 6}, {0x0F, 2, 8}, {0x10, 2, 6}, {0x11, 2, 2}, {0x12, 2, 4},  {0x13, 2, 2},
        {0x14, 2, 6}, {0x15, 2, 4}, {0x16, 2, 2}, {0x17, 2, 6}, {0x18, 2, 6},  {0x19, 2, 6},
        {0x1A, 2, 2}, {0x1B, 2, 2}, {0x1C, 2, 8}, {0x1D, 2, 6}, {0x1E, 2, 8},  {0x1F, 2, 4}}},
      {"the same with 4-byte heap indexes",
       true,
       {{0x01, 2, 10}, {0x03, 2, 2}, {0x04, 2, 10}, {0x05, 2, 2},  {0x06, 2, 18}, {0x07, 2, 2},
        {0x08, 2, 8},  {0x09, 2, 4}, {0x0A, 2, 10}, {0x0B, 2, 8},  {0x0C, 2, 8},  {0x0D, 2, 6},
        {0x0E, 2, 8},  {0x0F, 2, 8}, {0x10, 2, 6},  {0x11, 2, 4},  {0x12, 2, 4},  {0x13, 2, 2},
        {0x14, 2, 8},  {0x15, 2, 4}, {0x16, 2, 2},  {0x17, 2, 10}, {0x18, 2, 6},  {0x19, 2, 6},
        {0x1A, 2, 4},  {0x1B, 2, 4}, {0x1C, 2, 10}, {0x1D, 2, 6},  {0x1E, 2, 8},  {0x1F, 2, 4}}},
      {"2047 Param rows keep CustomAttribute's 5-bit parent index narrow",
       false,
       {{0x08, 2047, 6}, {0x0C, 1, 6}}},
      {"2048 Param rows widen it", false, {{0x08, 2048, 6}, {0x0C, 1, 8}}},
      {"2048 AssemblyRef rows, a table after the Assembly table, widen it too",
       false,
       {{0x0C, 1, 8}, {0x23, 2048, 20}}},
      {"8192 TypeRef rows widen MemberRef's 3-bit parent index, not 2-bit TypeDefOrRef",
       false,
       {{0x01, 8192, 6}, {0x09, 1, 4}, {0x0A, 1, 8}}},
      {"16384 TypeSpec rows widen TypeDefOrRef, in the builder's TypeDef row too",
       false,
       {{0x09, 1, 6}, {0x14, 1, 8}, {0x1B, 16384, 2}}},
      {"65536 MethodDef rows widen every MethodDef index and the coded ones over it",
       false,
       {{0x06, 65536, 14},
        {0x0C, 1, 10},
        {0x0E, 1, 8},
        {0x18, 1, 8},
        {0x19, 1, 10},
        {0x1C, 1, 10}}},
      {"65536 Field rows widen every Field index and the coded ones over it",
       false,
       {{0x04, 65536, 6}, {0x0B, 1, 8}, {0x0D, 1, 6}, {0x10, 1, 8}, {0x1C, 1, 10}, {0x1D, 1, 8}}},
  };
  // Every layout is read once from the compressed "#~" stream and once from the uncompressed "#-"
  // one. The message marks the second with " #-".
  for (const Case& c : cases) {
    for (bool uncompressed : {false, true}) {
      ClrOptions options;
      options.name = "Vorn.Reports";
      options.version = {3, 1, 4, 1};
      options.wide_heaps = c.wide_heaps;
      options.uncompressed_tables = uncompressed;
      options.extra_tables = c.tables;
      // ReadsAs checks name and version too, so finding some Assembly-like row is not enough. The
      // reader must land on the row the builder wrote.
      EXPECT_TRUE(ReadsAs(BuildClr(options), options)) << c.what << (uncompressed ? " #-" : "");
    }
    // Only one table is widened at a time, so a failure points to that table's size.
    for (size_t i = 0; i < c.tables.size(); ++i) {
      // The Assembly table is 0x20. Rows of later tables, such as AssemblyRef 0x23, lie after the
      // Assembly row, so their size cannot move it. Their row counts still widen coded indexes, as
      // one of the cases shows.
      if (c.tables[i].table >= 0x20) continue;
      ClrOptions options;
      options.wide_heaps = c.wide_heaps;
      options.extra_tables = c.tables;
      // One extra byte per row leaves the builder's rows one byte each further from where a reader
      // using the standard sizes expects them. ReadsAs compares against these same default
      // options, so reading must fail or give a different identity.
      options.extra_tables[i].row_size += 1;
      EXPECT_FALSE(ReadsAs(BuildClr(options), options))
          << c.what << ": table " << int{c.tables[i].table} << " one byte wider per row";
    }
  }
}

TEST(AssemblyIdentityTest, FilesThatAreNoAssembly) {
  test::TempMachineRoot root;
  // A valid PE with no CLR header, first PE32 then PE32+, is no assembly.
  EXPECT_FALSE(ReadAssemblyIdentity(pe::BuildPe(pe::PeOptions{}).bytes).has_value());
  pe::PeOptions plus;
  plus.pe32_plus = true;
  EXPECT_FALSE(ReadAssemblyIdentity(pe::BuildPe(plus).bytes).has_value());
  // Starts with the "MZ" bytes of a DOS header but has nothing behind them.
  const std::string text = "MZ this is only text that happens to start like a program";
  EXPECT_FALSE(
      ReadAssemblyIdentity(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
          .has_value());
  EXPECT_FALSE(ReadAssemblyIdentity(std::span<const uint8_t>()).has_value());
  // The running test binary, a real file that is not in PE format.
  EXPECT_FALSE(ReadAssemblyIdentity("/proc/self/exe").has_value());  // a Linux program
  EXPECT_FALSE(ReadAssemblyIdentity(root.path()).has_value());       // a folder
  EXPECT_FALSE(ReadAssemblyIdentity(root.path() + "/missing.dll").has_value());

  // From a file, as from memory.
  ClrOptions options;
  options.name = "Vorn.Reports";
  options.version = {7, 0, 0, 1};
  options.pe.pe32_plus = true;
  const std::string path = root.path() + "/Vorn.Reports.dll";
  // The same kind of image as above, but read through the path overload, so file reading is
  // covered as well as parsing from memory.
  ASSERT_TRUE(pe::WriteClr(path, BuildClr(options)));
  const auto identity = ReadAssemblyIdentity(path);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->DisplayName(),
            "Vorn.Reports, Version=7.0.0.1, Culture=neutral, PublicKeyToken=c963adb9a6d6844b");
}

TEST(AssemblyIdentityTest, EveryTruncationOfTheMetadataIsNoAssembly) {
  for (bool plus : {false, true}) {
    ClrOptions options;
    options.pe.pe32_plus = plus;
    options.culture = "en-GB";
    const ClrImage image = BuildClr(options);
    // The loop runs up to and including the full size. Every cut before metadata_end must fail.
    // Every cut from there on must still read, so the reader needs nothing past the end of the
    // metadata.
    for (size_t size = 0; size <= image.bytes.size(); ++size) {
      const auto identity = ReadCut(image, size);
      if (size < image.metadata_end) {
        EXPECT_FALSE(identity.has_value()) << "cut at " << size;
      } else {
        ASSERT_TRUE(identity.has_value()) << "cut at " << size;
        // Checking the culture shows that the read after a long enough cut is complete, not just
        // non-empty.
        EXPECT_EQ(identity->culture, "en-GB");
      }
    }
  }
}

TEST(AssemblyIdentityTest, OffsetsPointingOutsideOrCountsThatOverflow) {
  for (bool plus : {false, true}) {
    ClrOptions options;
    options.pe.pe32_plus = plus;
    const ClrImage good = BuildClr(options);
    ASSERT_TRUE(ReadsAs(good, options));
    // The offsets come from the builder's own record of where it wrote each structure. The damages
    // therefore hit the exact field whether the image is PE32 or PE32+.
    const size_t clr = good.clr_header;
    const size_t row = good.assembly_row;
    const size_t counts = good.row_counts;  // Module, TypeDef, Assembly
    // The Assembly row is HashAlgId (4 bytes), four 2-byte version parts and Flags (4), which is
    // 16 bytes. The PublicKey blob index follows at 16, Name at 18 and Culture at 20, each 2 bytes
    // with narrow heaps. The damages below use the same offsets.
    const uint32_t name_index = good.bytes[row + 18] | good.bytes[row + 19] << 8;
    struct Damage {
      const char* what;
      size_t at;
      uint32_t value;
      size_t width;
    } damages[] = {
        {"data directories end before the CLR entry", good.clr_directory_entry - 8 * 14 - 4, 14, 4},
        {"CLR header RVA in no section", good.clr_directory_entry, 0x90000, 4},
        {"CLR directory too small", good.clr_directory_entry + 4, 8, 4},
        {"CLR header's own size too small", clr, 8, 4},
        {"metadata RVA outside", clr + 8, 0xFFFFFF00, 4},
        {"metadata size beyond its section", clr + 12, 0x7FFFFFFF, 4},
        {"metadata signature", good.metadata, 0x434A5342, 4},
        {"version string length beyond the metadata", good.metadata + 12, 0xFFFFFFF0, 4},
        {"stream count beyond the headers", good.stream_headers - 2, 0xFFFF, 2},
        {"table stream offset beyond the metadata", good.stream_headers, 0x7FFFFFF0, 4},
        {"table stream size beyond the metadata", good.stream_headers + 4, 0xFFFFFFFF, 4},
        {"table stream cut before the Assembly row", good.stream_headers + 4,
         static_cast<uint32_t>(row - good.tables_stream + 4), 4},
        {"strings heap cut inside the name", good.strings_header + 4, name_index + 3, 4},
        {"blob heap size beyond the metadata", good.blob_header + 4, 0x10000, 4},
        {"Module row count beyond any table", counts, 0xFFFFFFFF, 4},
        {"Module row count a token's most, far past the stream", counts, 0x00FFFFFF, 4},
        {"TypeDef row count moving the row past the stream", counts + 4, 0x00100000, 4},
        {"no Assembly row", counts + 8, 0, 4},
        {"two Assembly rows", counts + 8, 2, 4},
        {"every table marked present", good.tables_stream + 8, 0xFFFFFFFF, 4},
        {"Assembly table not marked present", good.tables_stream + 12, 0, 4},
        {"name index beyond the strings heap", row + 18, 0xFFFF, 2},
        {"empty name", row + 18, 0, 2},
        {"culture index beyond the strings heap", row + 20, 0x8000, 2},
        {"public key index beyond the blob heap", row + 16, 0xFFF0, 2},
        {"public key length beyond the blob heap", good.public_key, 0xFFBF, 2},
        {"public key length of a form that does not exist", good.public_key, 0xE0, 1},
    };
    // Each damage is applied alone to a fresh copy of the good image, so each single change by
    // itself must make the image no assembly.
    for (const Damage& d : damages) {
      ClrImage bad = good;
      Put(bad.bytes, d.at, d.value, d.width);
      EXPECT_FALSE(ReadAssemblyIdentity(bad.bytes).has_value())
          << d.what << (plus ? " PE32+" : " PE32");
    }
  }
}

// vl40-mkpe with `args`; its exit code.
int RunMkpe(std::vector<std::string> args) {
  // args is a by-value copy that the lambda holds by reference, so arg.data() gives the writable
  // char* that execv's argv needs. The list ends with nullptr, as execv requires.
  return test::ExitStatus(test::Spawn([&args] {
    std::vector<char*> argv{const_cast<char*>(VL40_MKPE_COMMAND)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_WRONLY);
    // The refused cases print usage text on stderr. Redirecting it to /dev/null keeps that text
    // out of the test output.
    dup2(null, 2);  // its usage text
    // On success execv replaces the child and never returns. 127 is returned only if the command
    // cannot be run.
    execv(VL40_MKPE_COMMAND, argv.data());
    return 127;
  }));
}

// Each case writes the same out.dll, so each read sees only that case's output.
TEST(AssemblyBuilderCommandTest, WritesAssembliesTheCacheReads) {
  test::TempMachineRoot root;
  const std::string file = root.path() + "/out.dll";
  struct Case {
    std::vector<std::string> args;
    std::string name;
    std::array<uint16_t, 4> version;
    std::string culture;
    std::string_view token;
  } cases[] = {
      {{"--assembly", "Vorn.Reports", "2.1.0.3"}, "Vorn.Reports", {2, 1, 0, 3}, "", kSampleToken},
      {{"--pe32-plus", "--assembly", "Vorn.Reports", "--culture", "de-CH", "--public-key",
        std::string(kEcmaKey), "1.0.0.0"},
       "Vorn.Reports",
       {1, 0, 0, 0},
       "de-CH",
       kEcmaToken},
      {{"--assembly", "Vorn.Loose", "--no-public-key", "--no-version", "--culture", "neutral",
        "65535.0.0.1"},
       "Vorn.Loose",
       {65535, 0, 0, 1},
       "",
       ""},
  };
  // The third case expects "--culture neutral" to read back as an empty culture. With
  // --no-public-key the token is empty.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(file);
    ASSERT_EQ(RunMkpe(args), 0) << c.name;
    const auto identity = ReadAssemblyIdentity(file);
    ASSERT_TRUE(identity.has_value()) << c.name;
    EXPECT_EQ(identity->name, c.name);
    EXPECT_EQ(identity->version, c.version);
    EXPECT_EQ(identity->culture, c.culture);
    EXPECT_EQ(identity->PublicKeyToken(), c.token);
  }
  // Without --assembly it is a program file with no assembly in it.
  ASSERT_EQ(RunMkpe({"1.0.0.0", file}), 0);
  EXPECT_FALSE(ReadAssemblyIdentity(file).has_value());

  for (const std::vector<std::string>& refused : std::vector<std::vector<std::string>>{
           {"--assembly"},
           {"--assembly", "", "1.0.0.0", file},
           {"--assembly", "A", "--public-key", "0g", "1.0.0.0", file},
           {"--assembly", "A", "--public-key", "123", "1.0.0.0", file},
           {"--assembly", "A", "--public-key", "00", "--no-public-key", "1.0.0.0", file},
           {"--culture", "de", "1.0.0.0", file},
           {"--assembly", "A", "1.0.0", file},
       }) {
    // Exit code 2 for each case: an option with nothing after it, an empty name, a key with a
    // non-hex digit, a key with an odd digit count, both key options at once, a culture without
    // --assembly, and a three-part version.
    EXPECT_EQ(RunMkpe(refused), 2) << refused.size() << " " << refused.front();
  }
}

// ---- The cache ---------------------------------------------------------------------------

// Every path below `folder`, folders with a trailing '/', symbolic links not followed.
std::set<std::string> Tree(const std::string& folder) {
  // The set is ordered, so two trees compare equal whatever order the directory walk takes.
  std::set<std::string> paths;
  std::error_code ec;
  // Any error stops the walk. A folder that does not exist gives an empty set, which the tests use
  // for "nothing was installed".
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // A symbolic link to a folder is listed without a '/' and is not entered, since
    // recursive_directory_iterator does not follow links by default.
    const bool directory = it->is_directory() && !it->is_symlink();
    paths.insert(fs::relative(it->path(), folder).string() + (directory ? "/" : ""));
  }
  return paths;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A machine root with a package folder and the cache folder of its Windows folder.
class Cache {
 public:
  // Only the package folder is made. The cache folder is left for InstallAssembly to create.
  Cache() { fs::create_directories(package_); }

  // The folder of `file` must already exist under package_. The tests create "en-US", "a" and "b"
  // before writing into them.
  std::string Write(const std::string& file, const ClrOptions& options) const {
    const std::string path = package_ + "/" + file;
    EXPECT_TRUE(pe::WriteClr(path, BuildClr(options)));
    return path;
  }
  // Installs, and checks that every result but success says why.
  InstallResult Install(const std::string& path) const {
    std::string error;
    const InstallResult result = InstallAssembly(path, cache_, &error);
    // Both kInstalled and kAlreadyInstalled count as success. Every other result must come with an
    // error text.
    if (result != InstallResult::kInstalled && result != InstallResult::kAlreadyInstalled) {
      EXPECT_FALSE(error.empty());
    }
    return result;
  }

  // root_ is declared before the paths below, so it is built first; their initializers call
  // root_.path().
  test::TempMachineRoot root_;
  const std::string cache_ = root_.path() + "/windows/assembly";
  const std::string package_ = root_.path() + "/package";
  // The expected trees put every install here, including the PE32+ ones.
  const std::string names_ = cache_ + "/GAC_MSIL";
};

// public_key is left at the builder's default, so every such assembly has the token
// c963adb9a6d6844b.
ClrOptions Assembly(const std::string& name, std::array<uint16_t, 4> version,
                    const std::string& culture = "") {
  ClrOptions options;
  options.name = name;
  options.version = version;
  options.culture = culture;
  return options;
}

// Puts gtest's Test and the Cache members in one fixture, so test bodies can call Write and
// Install directly.
class AssemblyCacheTest : public ::testing::Test, public Cache {};

TEST_F(AssemblyCacheTest, InstallsIntoTheLayoutOnceAndReplacesChangedContent) {
  const std::string neutral = Write("Vorn.Reports.dll", Assembly("Vorn.Reports", {1, 2, 0, 0}));
  ClrOptions cultured = Assembly("Vorn.Reports", {1, 2, 0, 0}, "en-US");
  cultured.pe.pe32_plus = true;
  // The satellite keeps its own file name, Vorn.Reports.resources.dll, under a version folder that
  // carries the culture.
  fs::create_directories(package_ + "/en-US");
  const std::string satellite = Write("en-US/Vorn.Reports.resources.dll", cultured);
  ClrOptions ecma = Assembly("Vorn.Data", {18, 3, 0, 0});
  ecma.public_key = FromHex(kEcmaKey);
  const std::string data = Write("Vorn.Data.dll", ecma);

  EXPECT_EQ(Install(neutral), InstallResult::kInstalled);
  EXPECT_EQ(Install(satellite), InstallResult::kInstalled);
  EXPECT_EQ(Install(data), InstallResult::kInstalled);
  // The name folder comes from the assembly name and the version folder from VersionFolderName().
  // The file keeps the name it had in the package.
  const std::set<std::string> expected = {
      "GAC_MSIL/",
      "GAC_MSIL/Vorn.Reports/",
      "GAC_MSIL/Vorn.Reports/1.2.0.0__c963adb9a6d6844b/",
      "GAC_MSIL/Vorn.Reports/1.2.0.0__c963adb9a6d6844b/Vorn.Reports.dll",
      "GAC_MSIL/Vorn.Reports/1.2.0.0_en-US_c963adb9a6d6844b/",
      "GAC_MSIL/Vorn.Reports/1.2.0.0_en-US_c963adb9a6d6844b/Vorn.Reports.resources.dll",
      "GAC_MSIL/Vorn.Data/",
      "GAC_MSIL/Vorn.Data/18.3.0.0__b77a5c561934e089/",
      "GAC_MSIL/Vorn.Data/18.3.0.0__b77a5c561934e089/Vorn.Data.dll",
  };
  EXPECT_EQ(Tree(cache_), expected);
  const std::string installed =
      cache_ + "/GAC_MSIL/Vorn.Reports/1.2.0.0__c963adb9a6d6844b/Vorn.Reports.dll";
  EXPECT_EQ(Contents(installed), Contents(neutral));
  struct stat st {};
  ASSERT_EQ(stat(installed.c_str(), &st), 0);
  // The installed file gets mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // The same content again: nothing written (the file keeps its inode).
  const ino_t inode = st.st_ino;
  EXPECT_EQ(Install(neutral), InstallResult::kAlreadyInstalled);
  EXPECT_EQ(Install(data), InstallResult::kAlreadyInstalled);
  ASSERT_EQ(stat(installed.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(Tree(cache_), expected);

  // The same identity with other content (no version resource) replaces the file, in
  // place of the folders already there, whatever their case.
  fs::rename(cache_ + "/GAC_MSIL", cache_ + "/gac_msil");
  ClrOptions rebuilt = Assembly("Vorn.Reports", {1, 2, 0, 0});
  rebuilt.pe.with_resources = false;
  const std::string changed = Write("Vorn.Reports.dll", rebuilt);
  EXPECT_EQ(Install(changed), InstallResult::kInstalled);
  const std::string moved =
      cache_ + "/gac_msil/Vorn.Reports/1.2.0.0__c963adb9a6d6844b/Vorn.Reports.dll";
  EXPECT_EQ(Contents(moved), Contents(changed));
  EXPECT_EQ(Tree(cache_).size(), expected.size());
}

TEST_F(AssemblyCacheTest, RefusesWhatIsNoStrongNamedAssembly) {
  ClrOptions no_key = Assembly("Vorn.Loose", {1, 0, 0, 0});
  no_key.public_key.clear();
  // Reads as an assembly but has no key, so it has no token for the folder name.
  EXPECT_EQ(Install(Write("Vorn.Loose.dll", no_key)), InstallResult::kNotStrongNamed);
  const std::string plain = package_ + "/Vorn.exe";
  ASSERT_TRUE(pe::WritePe(plain, pe::BuildPe(pe::PeOptions{})));
  EXPECT_EQ(Install(plain), InstallResult::kNotAnAssembly);
  const std::string text = package_ + "/readme.txt";
  std::ofstream(text) << "not a program\n";
  EXPECT_EQ(Install(text), InstallResult::kNotAnAssembly);
  // A path that does not exist, or a folder, is kFailed, not kNotAnAssembly.
  EXPECT_EQ(Install(package_ + "/missing.dll"), InstallResult::kFailed);
  EXPECT_EQ(Install(package_), InstallResult::kFailed);  // a folder
  // Names the metadata may hold but no folder of the cache may take.
  const std::string outside = root_.path() + "/windows/Evil";
  // Each name or culture would leave the cache folder, contain a path separator or drive colon, or
  // contain '_'. An '_' in the culture would make the version_culture_token folder name ambiguous.
  // Each must be refused before any folder is made.
  for (const auto& [name, culture] :
       std::vector<std::pair<std::string, std::string>>{{"../../Evil", ""},
                                                        {"..", ""},
                                                        {"Vorn/Reports", ""},
                                                        {"C:\\Evil", ""},
                                                        {"Vorn.Reports", "en_US"},
                                                        {"Vorn.Reports", "../../../Evil"}}) {
    EXPECT_EQ(Install(Write("Vorn.Odd.dll", Assembly(name, {1, 0, 0, 0}, culture))),
              InstallResult::kFailed)
        << name << " " << culture;
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(root_.path() + "/Evil"));
  // Nothing refused left anything in the cache.
  EXPECT_EQ(Tree(cache_), std::set<std::string>{});
}

TEST_F(AssemblyCacheTest, AFailedInstallLeavesNothingHalfWritten) {
  // The temporary copy's name (".<file>.mendor-XXXXXX") is too long for the file system
  // when the file's own name is 250 bytes: the copy fails after its folders were made.
  const std::string long_name = std::string(246, 'L') + ".dll";
  const std::string path = Write(long_name, Assembly("Vorn.Reports", {1, 2, 0, 0}));
  std::string error;
  EXPECT_EQ(InstallAssembly(path, cache_, &error), InstallResult::kFailed);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  // The folders made before the copy failed must be gone again.
  EXPECT_EQ(Tree(cache_), std::set<std::string>{});

  // A version already installed stays whole when its replacement fails: here a folder
  // stands where the file would go.
  EXPECT_EQ(Install(Write("Vorn.Reports.dll", Assembly("Vorn.Reports", {1, 2, 0, 0}))),
            InstallResult::kInstalled);
  const std::string version = cache_ + "/GAC_MSIL/Vorn.Reports/1.2.0.0__c963adb9a6d6844b";
  fs::create_directories(version + "/Vorn.Other.dll/inside");
  const std::set<std::string> before = Tree(cache_);
  // The file is named differently but has the same identity, so it goes into the same version
  // folder. The folder created above is in the way of its target name there.
  EXPECT_EQ(Install(Write("Vorn.Other.dll", Assembly("Vorn.Reports", {1, 2, 0, 0}))),
            InstallResult::kFailed);
  // The existing Vorn.Reports.dll and everything else must be exactly as before the failed
  // replacement.
  EXPECT_EQ(Tree(cache_), before);

  // The cache folder cannot be made.
  std::ofstream(root_.path() + "/blocked") << "a file";
  EXPECT_EQ(InstallAssembly(path, root_.path() + "/blocked/assembly", &error),
            InstallResult::kFailed);
}

// Four versions of Vorn.Reports (two keys, two versions, a culture) and another
// assembly that no removal of Vorn.Reports may touch.
class PopulatedCache : public Cache {
 public:
  PopulatedCache() {
    // Separate package subfolders keep the two Vorn.Reports.dll files and the satellite from
    // overwriting one another before they are installed.
    fs::create_directories(package_ + "/a");
    fs::create_directories(package_ + "/b");
    EXPECT_EQ(Install(Write("Vorn.Reports.dll", Assembly("Vorn.Reports", {1, 2, 0, 0}))),
              InstallResult::kInstalled);
    EXPECT_EQ(Install(Write("a/Vorn.Reports.dll", Assembly("Vorn.Reports", {2, 0, 0, 0}))),
              InstallResult::kInstalled);
    EXPECT_EQ(Install(Write("b/Vorn.Reports.resources.dll",
                            Assembly("Vorn.Reports", {1, 2, 0, 0}, "en-US"))),
              InstallResult::kInstalled);
    // Same name, version and culture as the first, but a different key, so it gets its own version
    // folder.
    ClrOptions other_key = Assembly("Vorn.Reports", {1, 2, 0, 0});
    other_key.public_key = FromHex(kEcmaKey);
    EXPECT_EQ(Install(Write("Vorn.Reports.Ecma.dll", other_key)), InstallResult::kInstalled);
    // A second name folder whose file must survive every removal of Vorn.Reports.
    EXPECT_EQ(Install(Write("Vorn.Other.dll", Assembly("Vorn.Other", {1, 2, 0, 0}))),
              InstallResult::kInstalled);
  }

  // The version folders of Vorn.Reports left.
  std::set<std::string> Versions() const {
    // Only direct entries are listed. A missing name folder gives an empty set because of the
    // error_code overload.
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(names_ + "/Vorn.Reports", ec))
      names.insert(entry.path().filename().string());
    return names;
  }
  bool OtherIntact() const {
    return fs::exists(names_ + "/Vorn.Other/1.2.0.0__c963adb9a6d6844b/Vorn.Other.dll");
  }
};

class AssemblyUninstallTest : public ::testing::Test, public PopulatedCache {};

// The folder names of the four Vorn.Reports versions installed by PopulatedCache.
constexpr const char* kNeutral = "1.2.0.0__c963adb9a6d6844b";
constexpr const char* kCultured = "1.2.0.0_en-US_c963adb9a6d6844b";
constexpr const char* kEcmaKeyed = "1.2.0.0__b77a5c561934e089";
constexpr const char* kSecond = "2.0.0.0__c963adb9a6d6844b";

TEST_F(AssemblyUninstallTest, RemovesOnlyTheVersionsTheNameMatches) {
  ASSERT_EQ(Versions(), (std::set<std::string>{kNeutral, kCultured, kEcmaKeyed, kSecond}));
  struct Case {
    std::string name;
    std::set<std::string> left;
  } cases[] = {
      {"Vorn.Reports, Version=2.0.0.0", {kNeutral, kCultured, kEcmaKeyed}},
      {"Vorn.Reports, Version=1.2.0.0, Culture=neutral, PublicKeyToken=C963ADB9A6D6844B",
       {kCultured, kEcmaKeyed, kSecond}},
      {"vorn.reports, culture=EN-us", {kNeutral, kEcmaKeyed, kSecond}},
      {"Vorn.Reports, PublicKeyToken=b77a5c561934e089", {kNeutral, kCultured, kSecond}},
      {"Vorn.Reports, Version=1.2.0.0", {kSecond}},
      {"Vorn.Reports, Culture=neutral", {kCultured}},
      {"  Vorn.Reports ,Version = \"2.0.0.0\", processorArchitecture=msil ",
       {kNeutral, kCultured, kEcmaKeyed}},
      {"Vorn.Reports, Version=3.0.0.0", {kNeutral, kCultured, kEcmaKeyed, kSecond}},
      {"Vorn.Reports, PublicKeyToken=null", {kNeutral, kCultured, kEcmaKeyed, kSecond}},
      {"Vorn.Report", {kNeutral, kCultured, kEcmaKeyed, kSecond}},
  };
  // Each case gets its own PopulatedCache under a new temporary root, so removals do not add up
  // from case to case. The fixture's own cache is not used.
  for (const Case& c : cases) {
    const PopulatedCache fresh;
    std::string error;
    EXPECT_EQ(UninstallAssembly(c.name, fresh.cache_, &error), 4 - c.left.size()) << c.name;
    EXPECT_EQ(error, "") << c.name;
    EXPECT_EQ(fresh.Versions(), c.left) << c.name;
    EXPECT_TRUE(fresh.OtherIntact()) << c.name;
    // Nothing of the removed versions is left behind under another name.
    EXPECT_EQ(Tree(fresh.names_ + "/Vorn.Reports").size(), 2 * c.left.size()) << c.name;
  }
}

TEST_F(AssemblyUninstallTest, TheNameFolderGoesWhenItsLastVersionDoes) {
  // No error string is passed. Removing all four versions also removes the Vorn.Reports folder. A
  // second call finds nothing and returns 0.
  EXPECT_EQ(UninstallAssembly("VORN.REPORTS", cache_), 4u);
  EXPECT_FALSE(fs::exists(names_ + "/Vorn.Reports"));
  EXPECT_TRUE(OtherIntact());
  EXPECT_EQ(UninstallAssembly("Vorn.Reports", cache_), 0u);

  // A folder that is no version of the layout is left, and with it the name folder.
  fs::create_directories(names_ + "/Vorn.Other/notes");
  EXPECT_EQ(UninstallAssembly("Vorn.Other", cache_), 1u);
  EXPECT_EQ(Tree(names_ + "/Vorn.Other"), std::set<std::string>{"notes/"});
}

TEST_F(AssemblyUninstallTest, HostileOrMalformedNamesRemoveNothing) {
  // Something outside the name's folder that a careless removal would reach.
  const std::string victim = root_.path() + "/victim";
  fs::create_directories(victim + "/1.2.0.0__c963adb9a6d6844b");
  std::ofstream(victim + "/1.2.0.0__c963adb9a6d6844b/keep") << "keep";
  // A link under GAC_MSIL, named like an assembly, leading to a folder with a version-shaped
  // folder and a file in it.
  fs::create_directory_symlink(victim, names_ + "/Linked");
  const std::set<std::string> cache_before = Tree(cache_);
  const std::set<std::string> victim_before = Tree(victim);
  // Each name has an empty part, a path element, a separator or drive, an incomplete or
  // out-of-range version, a missing value, a trailing comma, an unknown key, a repeated key, a
  // token that is not 16 hex digits, or an architecture other than msil. Each must return 0 and
  // set an error.
  for (const std::string name : {
           "",
           " ",
           ".",
           "..",
           "../Vorn.Other",
           "Vorn.Reports/../Vorn.Other",
           "Vorn.Reports\\..\\Vorn.Other",
           "GAC_MSIL\\Vorn.Reports",
           "C:Vorn.Reports",
           "C:\\Windows\\assembly\\GAC_MSIL\\Vorn.Reports",
           "/etc",
           "Vorn.Reports, Version=1.2",
           "Vorn.Reports, Version=1.2.0.70000",
           "Vorn.Reports, Version",
           "Vorn.Reports, Version=",
           "Vorn.Reports,",
           "Vorn.Reports, Colour=blue",
           "Vorn.Reports, Version=2.0.0.0, Version=2.0.0.0",
           "Vorn.Reports, PublicKeyToken=c963adb9a6d6844",
           "Vorn.Reports, PublicKeyToken=c963adb9a6d6844g",
           "Vorn.Reports, processorArchitecture=x86",
       }) {
    std::string error;
    EXPECT_EQ(UninstallAssembly(name, cache_, &error), 0u) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  // The link is no name folder to look into.
  EXPECT_EQ(UninstallAssembly("Linked", cache_), 0u);
  // The cache and the link's target must be exactly as before, so no name reached outside its own
  // name folder.
  EXPECT_EQ(Tree(cache_), cache_before);
  EXPECT_EQ(Tree(victim), victim_before);
}

}  // namespace
}  // namespace vl40::updater
