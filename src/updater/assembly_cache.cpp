// The assembly's identity comes from its .NET metadata. The walk, in order: the PE
// headers (platform/pe_image.h) -> data directory 14, the CLR header (IMAGE_COR20_HEADER)
// -> the metadata, which must lie whole in one section and in the file -> its root
// ("BSJB", the version string, the stream headers) -> the table stream ("#~", or "#-"
// as edit-and-continue leaves it): heap index sizes, the row counts of every present
// table -> the row sizes of the tables before the Assembly table (0x20), which give the
// Assembly row's offset -> its columns, with the name and culture from "#Strings" and
// the public key from "#Blob". Every offset read from the file is checked against the
// metadata's bounds before it is used, and every sum is done in 64 bits, so that row
// counts chosen to overflow land outside the stream instead of inside it.
#include "updater/assembly_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/ascii_case.h"
#include "platform/pe_image.h"
#include "platform/windows_path.h"
#include "updater/file_copy.h"

namespace vl40::updater {

namespace {

using platform::ByteReader;

constexpr uint32_t kClrHeaderSize = 72;
constexpr uint32_t kMetadataSignature = 0x424A5342;  // "BSJB"
constexpr size_t kMaxStreamName = 32;                // with its terminator
constexpr size_t kMaxStringBytes = 1024;             // names and cultures
constexpr uint32_t kMaxBlobBytes = 64 * 1024;        // public keys are far smaller
// Tokens hold a row number in 24 bits: a table cannot have more rows.
constexpr uint32_t kMaxRows = 0x00FFFFFF;
constexpr uint8_t kAssemblyTable = 0x20;
constexpr int kTableCount = 64;
// HeapSizes: wide index bits, and the uncompressed stream's extra 4 bytes after the
// row counts.
constexpr uint8_t kWideStrings = 0x01;
constexpr uint8_t kWideGuids = 0x02;
constexpr uint8_t kWideBlobs = 0x04;
constexpr uint8_t kExtraData = 0x40;
// Installing reads the whole file; nothing this large is an assembly an update ships.
constexpr uint64_t kMaxAssemblyFileSize = 512ull * 1024 * 1024;

// ---- The metadata tables' columns -------------------------------------------------------

enum class Coded : uint8_t {
  kTypeDefOrRef,
  kHasConstant,
  kHasCustomAttribute,
  kHasFieldMarshal,
  kHasDeclSecurity,
  kMemberRefParent,
  kHasSemantics,
  kMethodDefOrRef,
  kMemberForwarded,
  kCustomAttributeType,
  kResolutionScope,
};

struct CodedIndex {
  uint8_t tag_bits;
  std::vector<int> tables;  // -1: a tag value no table uses
};

const CodedIndex& CodedIndexOf(Coded coded) {
  static const CodedIndex kIndexes[] = {
      {2, {0x02, 0x01, 0x1B}},  // TypeDefOrRef
      {2, {0x04, 0x08, 0x17}},  // HasConstant
      {5, {0x06, 0x04, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x00, 0x0E, 0x17, 0x14, 0x11,
           0x1A, 0x1B, 0x20, 0x23, 0x26, 0x27, 0x28, 0x2A, 0x2C, 0x2B}},  // HasCustomAttribute
      {1, {0x04, 0x08}},                                                  // HasFieldMarshal
      {2, {0x02, 0x06, 0x20}},                                            // HasDeclSecurity
      {3, {0x02, 0x01, 0x1A, 0x06, 0x1B}},                                // MemberRefParent
      {1, {0x14, 0x17}},                                                  // HasSemantics
      {1, {0x06, 0x0A}},                                                  // MethodDefOrRef
      {1, {0x04, 0x06}},                                                  // MemberForwarded
      {3, {-1, -1, 0x06, 0x0A, -1}},                                      // CustomAttributeType
      {2, {0x00, 0x1A, 0x23, 0x01}},                                      // ResolutionScope
  };
  return kIndexes[static_cast<size_t>(coded)];
}

// One column: a fixed size, a heap index, an index into one table, or a coded index.
struct Column {
  enum Kind : uint8_t { kFixed, kString, kGuid, kBlob, kTable, kCoded } kind;
  uint8_t arg;  // the size, the table, or the coded index
};

constexpr Column U2{Column::kFixed, 2};
constexpr Column U4{Column::kFixed, 4};
constexpr Column Str{Column::kString, 0};
constexpr Column Guid{Column::kGuid, 0};
constexpr Column Blob{Column::kBlob, 0};
constexpr Column Table(uint8_t table) {
  return {Column::kTable, table};
}
constexpr Column Code(Coded coded) {
  return {Column::kCoded, static_cast<uint8_t>(coded)};
}

// The tables that may come before the Assembly table, in table number order.
const std::vector<Column>& ColumnsOf(int table) {
  static const std::vector<Column> kTables[kAssemblyTable] = {
      {U2, Str, Guid, Guid, Guid},                                           // 0x00 Module
      {Code(Coded::kResolutionScope), Str, Str},                             // 0x01 TypeRef
      {U4, Str, Str, Code(Coded::kTypeDefOrRef), Table(0x04), Table(0x06)},  // 0x02 TypeDef
      {Table(0x04)},                                                         // 0x03 FieldPtr
      {U2, Str, Blob},                                                       // 0x04 Field
      {Table(0x06)},                                                         // 0x05 MethodPtr
      {U4, U2, U2, Str, Blob, Table(0x08)},                                  // 0x06 MethodDef
      {Table(0x08)},                                                         // 0x07 ParamPtr
      {U2, U2, Str},                                                         // 0x08 Param
      {Table(0x02), Code(Coded::kTypeDefOrRef)},                             // 0x09 InterfaceImpl
      {Code(Coded::kMemberRefParent), Str, Blob},                            // 0x0A MemberRef
      {U2, Code(Coded::kHasConstant), Blob},                                 // 0x0B Constant
      {Code(Coded::kHasCustomAttribute), Code(Coded::kCustomAttributeType),
       Blob},                                         // 0x0C CustomAttribute
      {Code(Coded::kHasFieldMarshal), Blob},          // 0x0D FieldMarshal
      {U2, Code(Coded::kHasDeclSecurity), Blob},      // 0x0E DeclSecurity
      {U2, U4, Table(0x02)},                          // 0x0F ClassLayout
      {U4, Table(0x04)},                              // 0x10 FieldLayout
      {Blob},                                         // 0x11 StandAloneSig
      {Table(0x02), Table(0x14)},                     // 0x12 EventMap
      {Table(0x14)},                                  // 0x13 EventPtr
      {U2, Str, Code(Coded::kTypeDefOrRef)},          // 0x14 Event
      {Table(0x02), Table(0x17)},                     // 0x15 PropertyMap
      {Table(0x17)},                                  // 0x16 PropertyPtr
      {U2, Str, Blob},                                // 0x17 Property
      {U2, Table(0x06), Code(Coded::kHasSemantics)},  // 0x18 MethodSemantics
      {Table(0x02), Code(Coded::kMethodDefOrRef), Code(Coded::kMethodDefOrRef)},  // 0x19 MethodImpl
      {Str},                                                                      // 0x1A ModuleRef
      {Blob},                                                                     // 0x1B TypeSpec
      {U2, Code(Coded::kMemberForwarded), Str, Table(0x1A)},                      // 0x1C ImplMap
      {U4, Table(0x04)},                                                          // 0x1D FieldRVA
      {U4, U4},                                                                   // 0x1E EncLog
      {U4},                                                                       // 0x1F EncMap
  };
  return kTables[table];
}

struct TableSizes {
  std::array<uint32_t, kTableCount> rows{};
  uint8_t string_index = 2;
  uint8_t guid_index = 2;
  uint8_t blob_index = 2;

  uint64_t ColumnSize(const Column& c) const {
    switch (c.kind) {
      case Column::kFixed:
        return c.arg;
      case Column::kString:
        return string_index;
      case Column::kGuid:
        return guid_index;
      case Column::kBlob:
        return blob_index;
      case Column::kTable:
        return rows[c.arg] < 0x10000 ? 2 : 4;
      case Column::kCoded: {
        const CodedIndex& index = CodedIndexOf(static_cast<Coded>(c.arg));
        uint32_t most = 0;
        for (int t : index.tables) {
          if (t >= 0) most = std::max(most, rows[static_cast<size_t>(t)]);
        }
        return most < (1u << (16 - index.tag_bits)) ? 2 : 4;
      }
    }
    return 4;
  }
  uint64_t RowSize(int table) const {
    uint64_t size = 0;
    for (const Column& c : ColumnsOf(table)) size += ColumnSize(c);
    return size;
  }
};

// ---- Reads bounded by one part of the file ----------------------------------------------

// [offset, offset + size) of the file, a metadata stream or the metadata itself.
struct Extent {
  uint64_t offset = 0;
  uint64_t size = 0;

  // The part [at, at + length) of this extent, when it lies wholly inside it.
  std::optional<Extent> Sub(uint64_t at, uint64_t length) const {
    if (at > size || length > size - at) return std::nullopt;
    return Extent{offset + at, length};
  }
};

bool ReadIndex(const ByteReader& r, uint64_t at, uint64_t width, uint32_t* value) {
  if (width == 2) {
    uint16_t small = 0;
    if (!r.U16(at, &small)) return false;
    *value = small;
    return true;
  }
  return r.U32(at, value);
}

// The NUL-terminated string at `index` of the "#Strings" heap.
std::optional<std::string> HeapString(const ByteReader& r, const Extent& heap, uint32_t index) {
  std::string text;
  for (uint64_t at = index; at < heap.size; ++at) {
    uint8_t c = 0;
    if (!r.U8(heap.offset + at, &c)) return std::nullopt;
    if (c == 0) return text;
    if (text.size() == kMaxStringBytes) return std::nullopt;
    text.push_back(static_cast<char>(c));
  }
  return std::nullopt;  // no terminator inside the heap
}

// The blob at `index` of the "#Blob" heap: a compressed length (1, 2 or 4 bytes) and
// that many bytes.
std::optional<std::vector<uint8_t>> HeapBlob(const ByteReader& r, const Extent& heap,
                                             uint32_t index) {
  const std::optional<Extent> first = heap.Sub(index, 1);
  uint8_t lead = 0;
  if (!first || !r.U8(first->offset, &lead)) return std::nullopt;
  uint64_t header = 1;
  uint32_t length = 0;
  if ((lead & 0x80) == 0) {
    length = lead;
  } else if ((lead & 0xC0) == 0x80) {
    header = 2;
  } else if ((lead & 0xE0) == 0xC0) {
    header = 4;
  } else {
    return std::nullopt;
  }
  if (header > 1) {
    const std::optional<Extent> bytes = heap.Sub(index, header);
    uint8_t b[4] = {};
    if (!bytes || !r.Bytes(bytes->offset, header, b)) return std::nullopt;
    length = lead & (header == 2 ? 0x3Fu : 0x1Fu);
    for (uint64_t i = 1; i < header; ++i) length = length << 8 | b[i];
  }
  if (length > kMaxBlobBytes) return std::nullopt;
  const std::optional<Extent> data = heap.Sub(static_cast<uint64_t>(index) + header, length);
  if (!data) return std::nullopt;
  std::vector<uint8_t> blob(length);
  if (length > 0 && !r.Bytes(data->offset, length, blob.data())) return std::nullopt;
  return blob;
}

std::optional<AssemblyIdentity> Walk(const ByteReader& r) {
  const std::optional<platform::PeHeaders> headers = platform::PeHeaders::Read(r);
  if (!headers) return std::nullopt;
  const std::optional<platform::PeDataDirectory> clr =
      headers->Directory(platform::PeHeaders::kClrRuntimeDirectory);
  if (!clr || clr->rva == 0 || clr->size < kClrHeaderSize) return std::nullopt;
  const std::optional<uint64_t> clr_at = headers->RvaToOffset(clr->rva, kClrHeaderSize);
  uint32_t cb = 0;
  uint32_t metadata_rva = 0;
  uint32_t metadata_size = 0;
  if (!clr_at || !r.U32(*clr_at, &cb) || cb < kClrHeaderSize ||
      !r.U32(*clr_at + 8, &metadata_rva) || !r.U32(*clr_at + 12, &metadata_size))
    return std::nullopt;
  // The metadata is loaded whole: all of it must be in one section and in the file.
  if (metadata_rva == 0 || metadata_size < 20) return std::nullopt;
  const std::optional<uint64_t> metadata_at = headers->RvaToOffset(metadata_rva, metadata_size);
  uint8_t last = 0;
  if (!metadata_at || !r.U8(*metadata_at + metadata_size - 1, &last)) return std::nullopt;
  const Extent metadata{*metadata_at, metadata_size};

  // The root: signature, versions, reserved, the version string's length and the
  // string, flags, the stream count, then the stream headers.
  uint32_t signature = 0;
  uint32_t version_length = 0;
  if (!r.U32(metadata.offset, &signature) || signature != kMetadataSignature ||
      !r.U32(metadata.offset + 12, &version_length))
    return std::nullopt;
  uint64_t at = 16 + static_cast<uint64_t>(version_length);
  uint16_t stream_count = 0;
  const std::optional<Extent> counts = metadata.Sub(at, 4);
  if (!counts || !r.U16(counts->offset + 2, &stream_count)) return std::nullopt;
  at += 4;
  std::optional<Extent> tables_stream;
  std::optional<Extent> strings;
  std::optional<Extent> blobs;
  for (uint16_t i = 0; i < stream_count; ++i) {
    const std::optional<Extent> fixed = metadata.Sub(at, 8);
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!fixed || !r.U32(fixed->offset, &offset) || !r.U32(fixed->offset + 4, &size))
      return std::nullopt;
    std::string name;
    for (;;) {
      const std::optional<Extent> c = metadata.Sub(at + 8 + name.size(), 1);
      uint8_t byte = 0;
      if (!c || !r.U8(c->offset, &byte)) return std::nullopt;
      if (byte == 0) break;
      if (name.size() + 1 == kMaxStreamName) return std::nullopt;
      name.push_back(static_cast<char>(byte));
    }
    at += 8 + ((name.size() + 1 + 3) & ~size_t{3});
    const std::optional<Extent> stream = metadata.Sub(offset, size);
    if (!stream) return std::nullopt;  // a stream outside the metadata: damaged
    // The first stream of each name is the one the runtime uses.
    if ((name == "#~" || name == "#-") && !tables_stream) tables_stream = stream;
    if (name == "#Strings" && !strings) strings = stream;
    if (name == "#Blob" && !blobs) blobs = stream;
  }
  if (!tables_stream || !strings) return std::nullopt;

  // The table stream: reserved, versions, HeapSizes, reserved, Valid, Sorted, then one
  // row count per present table.
  uint8_t heap_sizes = 0;
  uint64_t valid = 0;
  const std::optional<Extent> table_header = tables_stream->Sub(0, 24);
  if (!table_header || !r.U8(table_header->offset + 6, &heap_sizes) ||
      !r.U64(table_header->offset + 8, &valid))
    return std::nullopt;
  if ((valid & (1ull << kAssemblyTable)) == 0) return std::nullopt;
  TableSizes sizes;
  sizes.string_index = (heap_sizes & kWideStrings) ? 4 : 2;
  sizes.guid_index = (heap_sizes & kWideGuids) ? 4 : 2;
  sizes.blob_index = (heap_sizes & kWideBlobs) ? 4 : 2;
  uint64_t next = 24;
  for (int t = 0; t < kTableCount; ++t) {
    if ((valid & (1ull << t)) == 0) continue;
    const std::optional<Extent> count = tables_stream->Sub(next, 4);
    if (!count || !r.U32(count->offset, &sizes.rows[static_cast<size_t>(t)])) return std::nullopt;
    if (sizes.rows[static_cast<size_t>(t)] > kMaxRows) return std::nullopt;
    next += 4;
  }
  if (heap_sizes & kExtraData) next += 4;
  // An assembly has exactly one Assembly row.
  if (sizes.rows[kAssemblyTable] != 1) return std::nullopt;
  uint64_t row_at = next;
  for (int t = 0; t < kAssemblyTable; ++t)
    row_at += static_cast<uint64_t>(sizes.rows[static_cast<size_t>(t)]) * sizes.RowSize(t);

  // The Assembly row: HashAlgId, four version parts, Flags, PublicKey, Name, Culture.
  const uint64_t row_size = 4 + 8 + 4 + sizes.blob_index + 2ull * sizes.string_index;
  const std::optional<Extent> row = tables_stream->Sub(row_at, row_size);
  if (!row) return std::nullopt;
  AssemblyIdentity identity;
  for (size_t i = 0; i < 4; ++i) {
    if (!r.U16(row->offset + 4 + 2 * i, &identity.version[i])) return std::nullopt;
  }
  uint32_t key_index = 0;
  uint32_t name_index = 0;
  uint32_t culture_index = 0;
  const uint64_t key_at = row->offset + 16;
  const uint64_t name_at = key_at + sizes.blob_index;
  const uint64_t culture_at = name_at + sizes.string_index;
  if (!r.U32(row->offset + 12, &identity.flags) ||
      !ReadIndex(r, key_at, sizes.blob_index, &key_index) ||
      !ReadIndex(r, name_at, sizes.string_index, &name_index) ||
      !ReadIndex(r, culture_at, sizes.string_index, &culture_index))
    return std::nullopt;
  std::optional<std::string> name = HeapString(r, *strings, name_index);
  std::optional<std::string> culture = HeapString(r, *strings, culture_index);
  if (!name || name->empty() || !culture) return std::nullopt;
  identity.name = std::move(*name);
  identity.culture = platform::SameIgnoringCase(*culture, "neutral") ? "" : std::move(*culture);
  if (key_index != 0) {
    if (!blobs) return std::nullopt;
    std::optional<std::vector<uint8_t>> key = HeapBlob(r, *blobs, key_index);
    if (!key) return std::nullopt;
    identity.publicKey = std::move(*key);
  }
  return identity;
}

// ---- Names in the cache ----------------------------------------------------------------

void Say(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// A name that is one folder below GAC_MSIL and nothing else: no separators, no drive,
// no "." or "..", no control characters.
bool IsSafeAssemblyName(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// A culture such as "en-US" or "zh-Hans": letters, digits and '-', which keeps the
// version folder's '_' separators unambiguous.
bool IsSafeCulture(std::string_view culture) {
  for (const char c : culture) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

// "a.b.c.d", each part 0-65535.
std::optional<std::array<uint16_t, 4>> ParseVersion(std::string_view text) {
  std::array<uint16_t, 4> parts{};
  size_t pos = 0;
  for (size_t i = 0; i < 4; ++i) {
    size_t end = text.find('.', pos);
    if ((end == std::string_view::npos) != (i == 3)) return std::nullopt;
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(pos, end - pos);
    if (piece.empty() || piece.size() > 5) return std::nullopt;
    uint32_t value = 0;
    for (const char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    parts[i] = static_cast<uint16_t>(value);
    pos = end + 1;
  }
  return parts;
}

bool IsToken(std::string_view text) {
  return text.size() == 16 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// What a version folder's name says: "<version>_<culture>_<token>".
struct VersionFolder {
  std::array<uint16_t, 4> version{};
  std::string culture;  // empty: neutral
  std::string token;
};

std::optional<VersionFolder> ParseVersionFolder(std::string_view name) {
  const size_t first = name.find('_');
  const size_t last = name.rfind('_');
  if (first == std::string_view::npos || last == first) return std::nullopt;
  const std::optional<std::array<uint16_t, 4>> version = ParseVersion(name.substr(0, first));
  const std::string_view token = name.substr(last + 1);
  if (!version || !IsToken(token)) return std::nullopt;
  VersionFolder folder;
  folder.version = *version;
  folder.culture = std::string(name.substr(first + 1, last - first - 1));
  if (platform::SameIgnoringCase(folder.culture, "neutral")) folder.culture.clear();
  folder.token = std::string(token);
  return folder;
}

// A simple or display name, as uninstalling takes it.
struct NameQuery {
  std::string name;
  std::optional<std::array<uint16_t, 4>> version;
  std::optional<std::string> culture;  // empty: neutral
  std::optional<std::string> token;    // empty: "null", which nothing in the cache has
};

std::optional<NameQuery> ParseNameQuery(const std::string& text, std::string* error) {
  NameQuery query;
  size_t comma = text.find(',');
  query.name = Trim(std::string_view(text).substr(0, comma));
  if (!IsSafeAssemblyName(query.name)) {
    Say(error, "\"" + text + "\" does not name an assembly in the cache");
    return std::nullopt;
  }
  bool architecture = false;
  while (comma != std::string::npos) {
    const size_t start = comma + 1;
    comma = text.find(',', start);
    const std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t equals = part.find('=');
    const std::string key = Trim(std::string_view(part).substr(0, equals));
    std::string value =
        equals == std::string::npos ? "" : Trim(std::string_view(part).substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    auto refuse = [&](const std::string& why) {
      Say(error, "\"" + text + "\": " + why);
      return std::nullopt;
    };
    if (equals == std::string::npos || value.empty())
      return refuse("\"" + Trim(part) + "\" is not a key=value pair");
    if (platform::SameIgnoringCase(key, "Version")) {
      if (query.version) return refuse("Version given twice");
      query.version = ParseVersion(value);
      if (!query.version) return refuse("the version is not a.b.c.d");
    } else if (platform::SameIgnoringCase(key, "Culture")) {
      if (query.culture) return refuse("Culture given twice");
      query.culture = platform::SameIgnoringCase(value, "neutral") ? "" : value;
    } else if (platform::SameIgnoringCase(key, "PublicKeyToken")) {
      if (query.token) return refuse("PublicKeyToken given twice");
      if (platform::SameIgnoringCase(value, "null"))
        query.token = "";
      else if (IsToken(value))
        query.token = value;
      else
        return refuse("the public key token is not 16 hex digits");
    } else if (platform::SameIgnoringCase(key, "processorArchitecture")) {
      if (architecture) return refuse("processorArchitecture given twice");
      if (!platform::SameIgnoringCase(value, "MSIL"))
        return refuse("only MSIL assemblies are held in this cache");
      architecture = true;
    } else {
      return refuse("unknown key \"" + key + "\"");
    }
  }
  return query;
}

bool Matches(const NameQuery& query, const VersionFolder& folder) {
  if (query.version && *query.version != folder.version) return false;
  if (query.culture && !platform::SameIgnoringCase(*query.culture, folder.culture)) return false;
  if (query.token && !platform::SameIgnoringCase(*query.token, folder.token)) return false;
  return true;
}

bool IsRealDirectory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

// ---- Files ------------------------------------------------------------------------------

std::string ErrnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The whole of a regular file.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* content, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = ErrnoText("cannot open " + path);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) *error = path + " is not a file";
  if (ok && static_cast<uint64_t>(st.st_size) > kMaxAssemblyFileSize) {
    *error = path + " is too large to be an assembly";
    ok = false;
  }
  if (ok) {
    content->clear();
    content->reserve(static_cast<size_t>(st.st_size));
    uint8_t buffer[65536];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *error = ErrnoText("cannot read " + path);
        ok = false;
        break;
      }
      if (got == 0) break;
      if (content->size() + static_cast<size_t>(got) > kMaxAssemblyFileSize) {
        *error = path + " is too large to be an assembly";
        ok = false;
        break;
      }
      content->insert(content->end(), buffer, buffer + got);
    }
  }
  close(fd);
  return ok;
}

// True when `path` is a regular file holding exactly `content`.
bool HoldsContent(const std::string& path, const std::vector<uint8_t>& content) {
  std::vector<uint8_t> existing;
  std::string ignored;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) != content.size())
    return false;
  return ReadWholeFile(path, &existing, &ignored) && existing == content;
}

}  // namespace

// ---- AssemblyIdentity ------------------------------------------------------------------

std::string AssemblyIdentity::VersionText() const {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{version[0]}, unsigned{version[1]},
                unsigned{version[2]}, unsigned{version[3]});
  return text;
}

std::string AssemblyIdentity::PublicKeyToken() const {
  if (publicKey.empty()) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(publicKey.data(), publicKey.size(), digest, &length, EVP_sha1(), nullptr) != 1 ||
      length != 20)
    return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned int i = 0; i < 8; ++i) {
    const unsigned char b = digest[length - 1 - i];
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0xF]);
  }
  return token;
}

std::string AssemblyIdentity::VersionFolderName() const {
  return VersionText() + "_" + culture + "_" + PublicKeyToken();
}

std::string AssemblyIdentity::DisplayName() const {
  const std::string token = PublicKeyToken();
  return name + ", Version=" + VersionText() +
         ", Culture=" + (culture.empty() ? "neutral" : culture) +
         ", PublicKeyToken=" + (token.empty() ? "null" : token);
}

// ---- Reading ---------------------------------------------------------------------------

std::optional<AssemblyIdentity> ReadAssemblyIdentity(std::span<const uint8_t> image) {
  return Walk(platform::MemoryReader(image));
}

std::optional<AssemblyIdentity> ReadAssemblyIdentity(const std::string& path) {
  std::optional<AssemblyIdentity> identity;
  platform::ReadFileWith(path, [&identity](const ByteReader& reader) { identity = Walk(reader); });
  return identity;
}

// ---- Installing ------------------------------------------------------------------------

InstallResult InstallAssembly(const std::string& path, const std::string& cacheFolder,
                              std::string* error) {
  std::string why;
  // Read once: what is identified is what is copied.
  std::vector<uint8_t> content;
  if (!ReadWholeFile(path, &content, &why)) {
    Say(error, why);
    return InstallResult::kFailed;
  }
  const std::optional<AssemblyIdentity> identity = ReadAssemblyIdentity(content);
  if (!identity) {
    Say(error, path + " is not a .NET assembly");
    return InstallResult::kNotAnAssembly;
  }
  if (identity->publicKey.empty()) {
    Say(error, identity->name + " has no public key: only strong-named assemblies go in the cache");
    return InstallResult::kNotStrongNamed;
  }
  if (!IsSafeAssemblyName(identity->name) || !IsSafeCulture(identity->culture)) {
    Say(error, "the assembly's name or culture cannot name a folder of the cache");
    return InstallResult::kFailed;
  }
  const std::string file_name = std::filesystem::path(path).filename().string();

  std::error_code ec;
  std::filesystem::create_directories(cacheFolder, ec);
  if (!std::filesystem::is_directory(cacheFolder, ec)) {
    Say(error, "the assembly cache " + cacheFolder + " is not a folder");
    return InstallResult::kFailed;
  }
  // The folders this install made, removed again should it fail.
  std::vector<std::string> made;
  auto undo = [&made] {
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
  };
  // The folder `name` of `parent` as it exists, spelt in any case, or made.
  auto folder = [&](const std::string& parent,
                    const std::string& name) -> std::optional<std::string> {
    if (const std::optional<std::string> existing = platform::FindEntryIgnoringCase(parent, name)) {
      const std::string at = parent + "/" + *existing;
      if (IsRealDirectory(at)) return at;
      why = at + " is in the way of the cache's folder";
      return std::nullopt;
    }
    const std::string at = parent + "/" + name;
    if (mkdir(at.c_str(), 0755) != 0) {
      why = ErrnoText("cannot make " + at);
      return std::nullopt;
    }
    made.push_back(at);
    return at;
  };
  std::optional<std::string> version_folder;
  if (const auto msil = folder(cacheFolder, kMsilFolder)) {
    if (const auto name_folder = folder(*msil, identity->name))
      version_folder = folder(*name_folder, identity->VersionFolderName());
  }
  if (!version_folder) {
    undo();
    Say(error, why);
    return InstallResult::kFailed;
  }
  const std::string target =
      *version_folder + "/" +
      platform::FindEntryIgnoringCase(*version_folder, file_name).value_or(file_name);
  if (HoldsContent(target, content)) return InstallResult::kAlreadyInstalled;
  if (!WriteFileAtomically(target, content, 0644, &why)) {
    why = "cannot put the assembly at " + target + ": " + why;
    undo();
    Say(error, why);
    return InstallResult::kFailed;
  }
  return InstallResult::kInstalled;
}

// ---- Uninstalling ----------------------------------------------------------------------

size_t UninstallAssembly(const std::string& name, const std::string& cacheFolder,
                         std::string* error) {
  namespace fs = std::filesystem;
  const std::optional<NameQuery> query = ParseNameQuery(name, error);
  if (!query) return 0;
  // Nothing in the cache lacks a public key.
  if (query->token && query->token->empty()) return 0;
  const std::optional<std::string> msil_name =
      platform::FindEntryIgnoringCase(cacheFolder, kMsilFolder);
  if (!msil_name) return 0;
  const fs::path msil = fs::path(cacheFolder) / *msil_name;
  if (!IsRealDirectory(msil)) return 0;

  std::error_code ec;
  // Every folder of the name, whatever its case (a cache copied from a case-sensitive
  // file system may hold several), and in each the matching version folders.
  std::vector<fs::path> name_folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(msil, ec)) {
    if (platform::SameIgnoringCase(entry.path().filename().string(), query->name) &&
        IsRealDirectory(entry.path()))
      name_folders.push_back(entry.path());
  }
  size_t removed = 0;
  for (const fs::path& name_folder : name_folders) {
    std::vector<fs::path> versions;
    for (const fs::directory_entry& entry : fs::directory_iterator(name_folder, ec)) {
      const std::optional<VersionFolder> folder =
          ParseVersionFolder(entry.path().filename().string());
      if (folder && Matches(*query, *folder) && IsRealDirectory(entry.path()))
        versions.push_back(entry.path());
    }
    for (const fs::path& version : versions) {
      // Out of the layout first, in one step, so that the cache never shows a version
      // folder half emptied; then deleted.
      const fs::path doomed = name_folder / ("." + version.filename().string() + ".removed");
      fs::remove_all(doomed, ec);
      if (rename(version.c_str(), doomed.c_str()) != 0) {
        Say(error, ErrnoText("cannot remove " + version.string()));
        continue;
      }
      ++removed;
      if (fs::remove_all(doomed, ec) == static_cast<std::uintmax_t>(-1) || ec)
        Say(error, "cannot delete " + doomed.string() + ": " + ec.message());
    }
    if (fs::is_empty(name_folder, ec) && !ec) fs::remove(name_folder, ec);
  }
  return removed;
}

}  // namespace vl40::updater
