// Builds small but valid .NET assemblies, for vl40-mkpe and for tests of the assembly
// cache: a PE file from BuildPe (PE32 or PE32+, with or without a version resource) and
// one more section, ".clr", holding the CLR header, the metadata and, for a strong-named
// assembly, room for its signature. The metadata holds the streams "#~" (or "#-"),
// "#Strings", "#US", "#GUID" and "#Blob", and the tables Module (one row), TypeDef (the
// "<Module>" row) and Assembly (one row of the chosen name, version, culture and public
// key). Tests may add rows of other tables (filler bytes of a row size they work out
// themselves) to move the Assembly row as the row sizes of those tables say. The offsets
// of the parts are returned so that tests can damage them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "mkpe/pe_builder.h"

namespace vl40::pe {

// A 160-byte RSA public key blob (a PublicKeyBlob header and a 1024-bit key whose
// modulus is a fixed pattern), for assemblies that need a key and do not care which.
inline std::vector<uint8_t> SampleKey() {
  std::vector<uint8_t> key = {0x00, 0x24, 0x00, 0x00, 0x04, 0x80, 0x00, 0x00, 0x94, 0x00, 0x00,
                              0x00, 0x06, 0x02, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x52, 0x53,
                              0x41, 0x31, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
  for (unsigned i = 0; i < 128; ++i) key.push_back(static_cast<uint8_t>(i * 37 + 11));
  return key;
}

// Rows of a table besides the builder's own (Module, TypeDef, Assembly), each `row_size`
// bytes of filler.
struct ClrTable {
  uint8_t table = 0;
  uint32_t rows = 0;
  uint32_t row_size = 0;
};

struct ClrOptions {
  PeOptions pe;  // the PE format and the version resource
  std::string name = "Vorn.Reports";
  std::array<uint16_t, 4> version{1, 0, 0, 0};
  std::string culture;                            // empty: neutral
  std::vector<uint8_t> public_key = SampleKey();  // empty: not strong-named
  uint32_t flags = 0x0001;                        // afPublicKey
  // 4-byte indexes into every heap (HeapSizes 0x07).
  bool wide_heaps = false;
  // The uncompressed table stream "#-", with the 4 bytes of extra data its HeapSizes
  // bit 0x40 announces.
  bool uncompressed_tables = false;
  // In table number order; not Module (0x00), TypeDef (0x02) or Assembly (0x20).
  std::vector<ClrTable> extra_tables;
};

struct ClrImage {
  std::vector<uint8_t> bytes;
  PeImage pe;                      // the offsets of BuildPe's parts (bytes left empty)
  size_t clr_directory_entry = 0;  // the optional header's data directory 14 (RVA, size)
  size_t clr_section_header = 0;   // the ".clr" section's entry in the section table
  size_t clr_header = 0;           // IMAGE_COR20_HEADER
  size_t metadata = 0;             // the metadata root ("BSJB")
  size_t metadata_end = 0;
  size_t stream_headers = 0;  // the first stream header (the table stream's)
  size_t strings_header = 0;  // the "#Strings" stream header
  size_t blob_header = 0;     // the "#Blob" stream header
  size_t tables_stream = 0;
  size_t row_counts = 0;  // the first table's row count
  size_t assembly_row = 0;
  size_t strings_heap = 0;
  size_t blob_heap = 0;
  size_t public_key = 0;  // the key's blob (its length first) in the blob heap; 0 without
};

inline ClrImage BuildClr(const ClrOptions& options) {
  constexpr size_t kAlign = 0x200;
  constexpr uint32_t kSectionAlign = 0x1000;
  ClrImage image;
  image.pe = BuildPe(options.pe);
  image.bytes = std::move(image.pe.bytes);
  image.pe.bytes.clear();
  PeWriter w(&image.bytes);
  auto u32_at = [&](size_t at) {
    return static_cast<uint32_t>(image.bytes[at]) |
           static_cast<uint32_t>(image.bytes[at + 1]) << 8 |
           static_cast<uint32_t>(image.bytes[at + 2]) << 16 |
           static_cast<uint32_t>(image.bytes[at + 3]) << 24;
  };

  // Where BuildPe put its headers, and the next section's place.
  const size_t file_header = u32_at(0x3C) + 4;
  const size_t optional = file_header + 20;
  const uint16_t sections =
      static_cast<uint16_t>(image.bytes[file_header + 2] | image.bytes[file_header + 3] << 8);
  image.clr_directory_entry = image.pe.resource_directory_entry - 8 * 2 + 8 * 14;
  image.clr_section_header = image.pe.section_table + 40 * sections;
  uint32_t rva = 0;
  for (uint16_t i = 0; i < sections; ++i) {
    const size_t at = image.pe.section_table + 40 * i;
    const uint32_t end = u32_at(at + 12) + u32_at(at + 8);
    rva = std::max(rva, (end + kSectionAlign - 1) / kSectionAlign * kSectionAlign);
  }
  const size_t raw = (image.bytes.size() + kAlign - 1) / kAlign * kAlign;
  auto rva_of = [&](size_t at) { return static_cast<uint32_t>(rva + (at - raw)); };
  auto align4 = [](size_t n) { return (n + 3) & ~size_t{3}; };

  // The heaps first, in memory, so that the tables can index them.
  std::vector<uint8_t> strings(1, 0);
  auto add_string = [&strings](const std::string& text) -> uint32_t {
    if (text.empty()) return 0;
    const auto index = static_cast<uint32_t>(strings.size());
    strings.insert(strings.end(), text.begin(), text.end());
    strings.push_back(0);
    return index;
  };
  const uint32_t module_type = add_string("<Module>");
  const uint32_t module_name = add_string(options.name + ".dll");
  const uint32_t assembly_name = add_string(options.name);
  const uint32_t culture = add_string(options.culture);
  strings.resize(align4(strings.size()), 0);

  std::vector<uint8_t> blobs(1, 0);
  uint32_t key_index = 0;
  size_t key_in_heap = 0;
  if (!options.public_key.empty()) {
    key_index = static_cast<uint32_t>(blobs.size());
    key_in_heap = blobs.size();
    const size_t n = options.public_key.size();
    if (n < 0x80) {
      blobs.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x4000) {
      blobs.push_back(static_cast<uint8_t>(0x80 | n >> 8));
      blobs.push_back(static_cast<uint8_t>(n));
    } else {
      blobs.push_back(static_cast<uint8_t>(0xC0 | n >> 24));
      blobs.push_back(static_cast<uint8_t>(n >> 16));
      blobs.push_back(static_cast<uint8_t>(n >> 8));
      blobs.push_back(static_cast<uint8_t>(n));
    }
    blobs.insert(blobs.end(), options.public_key.begin(), options.public_key.end());
  }
  blobs.resize(align4(blobs.size()), 0);

  std::vector<uint8_t> guids(16);
  for (size_t i = 0; i < guids.size(); ++i)
    guids[i] = static_cast<uint8_t>(i * 17 + (options.name.empty() ? 0 : options.name[0]));

  // The table stream.
  std::array<uint32_t, 64> rows{};
  rows[0x00] = 1;
  rows[0x02] = 1;
  rows[0x20] = 1;
  for (const ClrTable& extra : options.extra_tables) rows[extra.table] = extra.rows;
  const size_t heap_index = options.wide_heaps ? 4 : 2;
  auto index_size = [&rows](std::initializer_list<int> tables, int tag_bits) -> size_t {
    uint32_t most = 0;
    for (int t : tables) most = std::max(most, rows[static_cast<size_t>(t)]);
    return most < (1u << (16 - tag_bits)) ? 2 : 4;
  };
  const size_t type_def_or_ref = index_size({0x02, 0x01, 0x1B}, 2);
  const size_t field_index = index_size({0x04}, 0);
  const size_t method_index = index_size({0x06}, 0);

  std::vector<uint8_t> tables;
  PeWriter t(&tables);
  uint64_t valid = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] != 0) valid |= 1ull << i;
  }
  const uint8_t heap_sizes = static_cast<uint8_t>((options.wide_heaps ? 0x07 : 0x00) |
                                                  (options.uncompressed_tables ? 0x40 : 0x00));
  t.U32(0, 0);
  tables.push_back(2);  // major version
  tables.push_back(0);
  tables.push_back(heap_sizes);
  tables.push_back(1);
  t.U64(8, valid);
  t.U64(16, 0x000016003301FA00ull);  // sorted tables
  size_t at = 24;
  const size_t row_counts = at;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == 0) continue;
    t.U32(at, rows[i]);
    at += 4;
  }
  if (options.uncompressed_tables) {
    t.U32(at, 0x5EEDDA7A);
    at += 4;
  }
  auto put_index = [&t, &at](uint32_t value, size_t size) {
    if (size == 2)
      t.U16(at, static_cast<uint16_t>(value));
    else
      t.U32(at, value);
    at += size;
  };
  auto filler = [&](uint8_t table) {
    for (const ClrTable& extra : options.extra_tables) {
      if (extra.table != table) continue;
      const size_t size = static_cast<size_t>(extra.rows) * extra.row_size;
      t.Grow(at + size);
      for (size_t i = 0; i < size; ++i) tables[at + i] = static_cast<uint8_t>(0xA5 ^ i);
      at += size;
    }
  };
  size_t assembly_row = 0;
  for (uint8_t table = 0; table < 64; ++table) {
    if (table == 0x00) {  // Module: Generation, Name, Mvid, EncId, EncBaseId
      t.U16(at, 0);
      at += 2;
      put_index(module_name, heap_index);
      put_index(1, heap_index);
      put_index(0, heap_index);
      put_index(0, heap_index);
    } else if (table == 0x02) {  // TypeDef: Flags, Name, Namespace, Extends, FieldList, MethodList
      t.U32(at, 0);
      at += 4;
      put_index(module_type, heap_index);
      put_index(0, heap_index);
      put_index(0, type_def_or_ref);
      put_index(1, field_index);
      put_index(1, method_index);
    } else if (table == 0x20) {  // Assembly
      assembly_row = at;
      t.U32(at, 0x8004);  // SHA-1
      for (size_t i = 0; i < 4; ++i) t.U16(at + 4 + 2 * i, options.version[i]);
      t.U32(at + 12, options.flags);
      at += 16;
      put_index(key_index, heap_index);
      put_index(assembly_name, heap_index);
      put_index(culture, heap_index);
    } else {
      filler(table);
    }
  }
  tables.resize(align4(at), 0);

  // The section: CLR header, metadata root, stream headers, streams, signature room.
  const size_t clr = raw;
  const size_t root = clr + 72;
  const std::string runtime = "v4.0.30319";
  const size_t runtime_length = align4(runtime.size() + 1);
  w.Grow(root);
  w.Text(root, "BSJB");
  w.U16(root + 4, 1);
  w.U16(root + 6, 1);
  w.U32(root + 12, static_cast<uint32_t>(runtime_length));
  w.Text(root + 16, runtime);
  const size_t stream_count_at = root + 16 + runtime_length;
  w.U16(stream_count_at + 2, 5);
  struct Stream {
    std::string name;
    const std::vector<uint8_t>* data;
  };
  const std::vector<uint8_t> user_strings(4, 0);
  const Stream streams[] = {{options.uncompressed_tables ? "#-" : "#~", &tables},
                            {"#Strings", &strings},
                            {"#US", &user_strings},
                            {"#GUID", &guids},
                            {"#Blob", &blobs}};
  size_t header = stream_count_at + 4;
  size_t headers_size = 0;
  for (const Stream& s : streams) headers_size += 8 + align4(s.name.size() + 1);
  size_t data = header + headers_size;
  image.stream_headers = header;
  for (const Stream& s : streams) {
    w.U32(header, static_cast<uint32_t>(data - root));
    w.U32(header + 4, static_cast<uint32_t>(s.data->size()));
    w.Grow(header + 8 + align4(s.name.size() + 1));
    w.Text(header + 8, s.name);
    w.Grow(data + s.data->size());
    std::copy(s.data->begin(), s.data->end(), image.bytes.begin() + static_cast<long>(data));
    if (s.data == &tables) image.tables_stream = data;
    if (s.data == &strings) {
      image.strings_header = header;
      image.strings_heap = data;
    }
    if (s.data == &blobs) {
      image.blob_header = header;
      image.blob_heap = data;
    }
    header += 8 + align4(s.name.size() + 1);
    data += s.data->size();
  }
  image.metadata = root;
  image.metadata_end = data;
  image.row_counts = image.tables_stream + row_counts;
  image.assembly_row = image.tables_stream + assembly_row;
  image.public_key = key_index == 0 ? 0 : image.blob_heap + key_in_heap;
  size_t end = data;
  uint32_t signature_rva = 0;
  uint32_t signature_size = 0;
  if (!options.public_key.empty()) {
    signature_rva = rva_of(end);
    signature_size = 128;
    end += signature_size;
  }

  // IMAGE_COR20_HEADER: cb, runtime 2.5, metadata, flags (IL only, strong-name signed),
  // no entry point, the strong-name signature.
  image.clr_header = clr;
  w.U32(clr, 72);
  w.U16(clr + 4, 2);
  w.U16(clr + 6, 5);
  w.U32(clr + 8, rva_of(root));
  w.U32(clr + 12, static_cast<uint32_t>(image.metadata_end - root));
  w.U32(clr + 16, options.public_key.empty() ? 0x1 : 0x9);
  w.U32(clr + 32, signature_rva);
  w.U32(clr + 36, signature_size);

  const uint32_t size = static_cast<uint32_t>(end - raw);
  const size_t raw_size = (size + kAlign - 1) / kAlign * kAlign;
  w.Grow(raw + raw_size);
  w.Text(image.clr_section_header, ".clr");
  w.U32(image.clr_section_header + 8, size);
  w.U32(image.clr_section_header + 12, rva);
  w.U32(image.clr_section_header + 16, static_cast<uint32_t>(raw_size));
  w.U32(image.clr_section_header + 20, static_cast<uint32_t>(raw));
  w.U32(image.clr_section_header + 36, 0x60000020);  // code, readable, executable
  w.U16(file_header + 2, static_cast<uint16_t>(sections + 1));
  w.U32(optional + 56, rva + (size + kSectionAlign - 1) / kSectionAlign * kSectionAlign);
  w.U32(image.clr_directory_entry, rva);
  w.U32(image.clr_directory_entry + 4, 72);
  return image;
}

inline bool WriteClr(const std::string& path, const ClrImage& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.bytes.data()),
            static_cast<std::streamsize>(image.bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace vl40::pe
