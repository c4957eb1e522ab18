// The company file set of a connection: building it for a data folder, opening and
// closing groups of its files in FileOpenOrder, and the data-version check.
#include "develop/company_file_set.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "develop/bytes.h"

namespace vl40::develop {

namespace {

// The listed entries that FileOpenOrder names, in that order: the first entry of each
// file, up to the first -1 entry. Cheaper than walking the whole order for every group.
std::vector<const FileOpenEntry*> InOpenOrder(std::span<const FileOpenEntry> list) {
  static const std::vector<int32_t> rank = [] {
    std::vector<int32_t> r;
    const std::span<const int32_t> order = FileOpenOrder();
    for (size_t i = 0; i < order.size(); ++i) {
      const auto file = static_cast<size_t>(order[i]);
      if (file >= r.size()) r.resize(file + 1, -1);
      if (r[file] < 0) r[file] = static_cast<int32_t>(i);
    }
    return r;
  }();
  std::vector<std::pair<int32_t, const FileOpenEntry*>> ranked;
  ranked.reserve(list.size());
  for (const FileOpenEntry& entry : list) {
    if (entry.file_number == -1) break;
    const auto file = static_cast<size_t>(entry.file_number);
    if (entry.file_number < 0 || file >= rank.size() || rank[file] < 0) continue;
    const bool seen = std::any_of(ranked.begin(), ranked.end(), [&](const auto& r) {
      return r.second->file_number == entry.file_number;
    });
    if (!seen) ranked.emplace_back(rank[file], &entry);
  }
  std::sort(ranked.begin(), ranked.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const FileOpenEntry*> ordered;
  ordered.reserve(ranked.size());
  for (const auto& r : ranked) ordered.push_back(r.second);
  return ordered;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

namespace {

int OpenInOrder(CompanyFileSet* set, std::span<const FileOpenEntry> list, bool from_images) {
  const std::vector<const FileOpenEntry*> ordered = InOpenOrder(list);
  for (size_t i = 0; i < ordered.size(); ++i) {
    const FileOpenEntry& entry = *ordered[i];
    RecordFile* file = set->File(entry.file_number);
    if (from_images && FileOpenFromImage(file, entry.access, entry.share)) continue;
    if (FileOpen(file, entry.access, entry.share)) continue;
    // Undo what this call opened. The failing file itself is not closed: its open
    // failed, and closing it would drop an open its owner still holds.
    for (size_t j = i; j-- > 0;) FileClose(set->File(ordered[j]->file_number));
    return 0;
  }
  if (!from_images) return 1;
  // Files opened from their images are confirmed once the others are admitted: from
  // then on the others cannot change, and an image that still shows its file shows it
  // as it is beside them. When one no longer does, the group is opened again the usual
  // way, in order, which also keeps waits for busy files in the agreed order.
  std::vector<RecordFile*> stale;
  std::vector<std::string_view> folders;  // those with a file compared by name
  for (const FileOpenEntry* entry : ordered) {
    RecordFile* file = set->File(entry->file_number);
    if (file == nullptr || !file->image_only) continue;
    const std::string_view path = file->path;
    const std::string_view folder = path.substr(0, path.find_last_of("/\\") + 1);
    const bool by_name = std::find(folders.begin(), folders.end(), folder) == folders.end();
    if (by_name) folders.push_back(folder);
    if (!ConfirmImage(file, by_name)) stale.push_back(file);
  }
  if (stale.empty()) return 1;
  for (size_t j = ordered.size(); j-- > 0;) FileCloseKeep(set->File(ordered[j]->file_number));
  for (RecordFile* file : stale) {
    if (file->handle == platform::kInvalidHandle) file->image.reset();
  }
  return OpenInOrder(set, list, false);
}

}  // namespace

int OpenFiles(CompanyFileSet* set, std::span<const FileOpenEntry> list) {
  if (set == nullptr) return 0;
  return OpenInOrder(set, list, true);
}

int CloseFiles(CompanyFileSet* set, std::span<const FileOpenEntry> list, bool keep) {
  if (set == nullptr) return 0;
  const std::vector<const FileOpenEntry*> ordered = InOpenOrder(list);
  for (size_t j = ordered.size(); j-- > 0;) {
    RecordFile* file = set->File(ordered[j]->file_number);
    if (keep) {
      FileCloseKeep(file);
    } else {
      FileClose(file);
    }
  }
  return 1;
}

void DropKeptHandles(CompanyFileSet* set) {
  if (set == nullptr) return;
  for (RecordFile& file : set->files) DropKeptHandle(&file);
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
