// A connection's set of company file descriptors, built from the company file table for
// one data folder; opening and closing groups of its files in the agreed order; and the
// checks made at connect time: the essential files exist and the data version fits.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "develop/company_file_table.h"
#include "develop/record_file.h"

namespace vl40::develop {

using FileNumber = int32_t;

// Descriptor k (k < 247) describes row k of the company file table; 247-296 are spare
// (the report data files use some of them).
struct CompanyFileSet {
  std::array<RecordFile, kCompanyFileSetSize> files{};

  // Descriptor `number`, or null outside the set.
  RecordFile* File(FileNumber number) {
    return number >= 0 && number < kCompanyFileSetSize ? &files[static_cast<size_t>(number)]
                                                       : nullptr;
  }
};

// One entry of a group to open: file number, access, share. A list ends at its last
// element or at an entry whose file number is -1, whichever comes first.
struct FileOpenEntry {
  FileNumber file_number = -1;
  uint32_t access = kFileRead;
  uint32_t share = platform::kShareDenyNone;
};

// Opens the listed files in FileOpenOrder. When one fails, the files this call opened
// are closed again in reverse order and 0 is returned; otherwise 1. Files that are not
// in the order are not touched.
int OpenFiles(CompanyFileSet* set, std::span<const FileOpenEntry> list);
// Closes the listed files in reverse FileOpenOrder; 1 (0 for a null set).
// `keep`: descriptors are kept for the next open of the same files (FileCloseKeep).
int CloseFiles(CompanyFileSet* set, std::span<const FileOpenEntry> list, bool keep = false);
// Closes every kept descriptor of the set (when the connection ends).
void DropKeptHandles(CompanyFileSet* set);

// The path of a file of the data folder: the folder, a separator unless it ends in one,
// the name. Folders may be written with '\' or '/'; the separator added is the one the
// folder already uses ('\' when it has none).
std::string DataFilePath(std::string_view data_path, std::string_view name);

// Fills descriptors 0-246 from the company file table for the data folder, empties the
// spare ones, then checks that files 0-53 exist (ACCESS.DTA and QUEUE.DTA excepted).
// 1 on success; 0 when a file is missing or the set or folder is missing.
int InitVornFiles(CompanyFileSet* set, std::string_view data_path);

// The data version: the first two bytes of SETUP.DTA as an unsigned 16-bit
// little-endian value, whose low byte must be 18 and whole value below 512. 1 when
// acceptable, with the value stored in *version; 0 otherwise (*version untouched).
constexpr uint8_t kDataFormatVersion = 18;
constexpr uint16_t kDataVersionLimit = 512;
int PlmVerCheck(CompanyFileSet* set, uint16_t* version);

}  // namespace vl40::develop
