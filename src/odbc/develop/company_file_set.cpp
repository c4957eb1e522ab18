// The company file set of a connection: building it for a data folder, opening and
// closing groups of its files in FileOpenOrder, and the data-version check.
#include "odbc/develop/company_file_set.h"

#include <string>

#include "odbc/develop/bytes.h"

namespace vl40::develop {

namespace {

const FileOpenEntry* FindListed(std::span<const FileOpenEntry> list, FileNumber number) {
  for (const FileOpenEntry& entry : list) {
    if (entry.file_number == -1) break;
    if (entry.file_number == number) return &entry;
  }
  return nullptr;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

int OpenFiles(CompanyFileSet* set, std::span<const FileOpenEntry> list) {
  if (set == nullptr) return 0;
  const std::span<const int32_t> order = FileOpenOrder();
  for (size_t i = 0; i < order.size(); ++i) {
    const FileOpenEntry* entry = FindListed(list, order[i]);
    if (entry == nullptr) continue;
    if (FileOpen(set->File(order[i]), entry->access, entry->share)) continue;
    // Undo what this call opened. The failing file itself is not closed: its open
    // failed, and closing it would drop an open its owner still holds.
    for (size_t j = i; j-- > 0;) {
      if (FindListed(list, order[j]) != nullptr) FileClose(set->File(order[j]));
    }
    return 0;
  }
  return 1;
}

int CloseFiles(CompanyFileSet* set, std::span<const FileOpenEntry> list) {
  if (set == nullptr) return 0;
  const std::span<const int32_t> order = FileOpenOrder();
  for (size_t j = order.size(); j-- > 0;) {
    if (FindListed(list, order[j]) != nullptr) FileClose(set->File(order[j]));
  }
  return 1;
}

std::string DataFilePath(std::string_view data_path, std::string_view name) {
  std::string path(data_path);
  if (!path.empty() && !IsSeparator(path.back())) {
    // Users on Linux write folders with '/', folders of the system's own settings come
    // with '\'; the platform accepts both, and one path keeps one kind.
    path +=
        path.find('/') != std::string::npos && path.find('\\') == std::string::npos ? '/' : '\\';
  }
  path += name;
  return path;
}

int InitVornFiles(CompanyFileSet* set, std::string_view data_path) {
  if (set == nullptr || data_path.empty()) return 0;
  for (FileNumber k = 0; k < kCompanyFileSetSize; ++k) {
    RecordFile* file = set->File(k);
    InitialiseFile(file);
    if (k >= kCompanyFileRows) continue;
    const CompanyFileRow& row = CompanyFileTableRow(k);
    if (row.name == nullptr) continue;
    SetPathName(file, DataFilePath(data_path, row.name));
    file->record_length = row.record_length;
    file->duplicate_keys = row.duplicate_keys ? 1 : 0;
    file->key_type = row.key_type;
  }
  for (FileNumber k = 0; k <= kLastEssentialFile; ++k) {
    if (k == kAccessDta || k == kQueueDta) continue;
    if (!platform::Files().FileExists(set->File(k)->path)) return 0;
  }
  return 1;
}

int PlmVerCheck(CompanyFileSet* set, uint16_t* version) {
  if (set == nullptr || version == nullptr) return 0;
  RecordFile* setup = set->File(kSetupDta);
  if (!FileOpen(setup, kFileRead, platform::kShareDenyWrite)) return 0;
  uint64_t position = 0;
  uint8_t bytes[2] = {0, 0};
  const bool read =
      platform::Files().Seek(setup->handle, 0, platform::SeekFrom::kEnd, &position) == 0 &&
      platform::Files().Seek(setup->handle, 0, platform::SeekFrom::kBegin, &position) == 0 &&
      ReadBytes(setup, bytes) == 1;
  FileClose(setup);
  if (!read) return 0;
  const uint16_t value = DecodeU16(bytes);
  if ((value & 0xFF) != kDataFormatVersion || value >= kDataVersionLimit) return 0;
  *version = value;
  return 1;
}

}  // namespace vl40::develop
