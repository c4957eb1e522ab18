// Criteria files and the search editor's choice lists (see criteria_files.h).
#include "dialogs/ledger/criteria_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/file_dialog.h"
#include "dialogs/host/message_box.h"
#include "dialogs/host/resources.h"
#include "dialogs/ledger/list_filter.h"

namespace vl40::dialogs {

namespace {

namespace fs = std::filesystem;

const char* Text(int id) {
  return host::GetResourceString(id, 0);
}

// A string table entry with every "%s" filled with one text.
std::string Format(int id, const std::string& value) {
  const std::string pattern = Text(id);
  std::string out;
  size_t at = 0;
  for (size_t next; (next = pattern.find("%s", at)) != std::string::npos; at = next + 2)
    out += pattern.substr(at, next - at) + value;
  return out + pattern.substr(at);
}

// The filter string's pairs: its "|" are the terminators of description and pattern.
std::vector<std::pair<std::string, std::string>> FilterPairs(const std::string& filter) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t bar; (bar = filter.find('|', at)) != std::string::npos; at = bar + 1)
    parts.push_back(filter.substr(at, bar - at));
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
  return pairs;
}

// Writes the block over the start of the file, creating it when missing; a longer file
// keeps its bytes beyond the block.
bool WriteBlock(const std::string& path, const void* block, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const auto* bytes = static_cast<const char*>(block);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == size && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Reads exactly `size` bytes: a file of another size is no criteria file of this list.
bool ReadBlock(const std::string& path, void* block, size_t size) {
  std::error_code error;
  const auto length = fs::file_size(path, error);
  if (error || length != size) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto* bytes = static_cast<char*>(block);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == size;
}

}  // namespace

std::string_view CriteriaFileKind(int32_t listType) {
  switch (listType) {
    case 256:
      return "SLC";
    case 257:
      return "PLC";
    case 258:
      return "NLC";
    case 259:
      return "PRC";
    case 261:
      return "INC";
    case 267:
      return "SOC";
    case 268:
    case 306:
      return "POC";
    default:
      return "";
  }
}

extern "C" int OpenSaveDeleteCriteria(host::HWND dialog, int mode, void* block, int size,
                                      const char* folder, char* nameOut) {
  const std::string kind(CriteriaFileKind(host::GetDEDialogType(dialog)));
  if (kind.empty() || mode < kCriteriaLoad || mode > kCriteriaDelete || folder == nullptr ||
      (mode != kCriteriaDelete && (block == nullptr || size <= 0)))
    return 0;

  host::FileDialogRequest request;
  request.owner = dialog;
  request.save = mode == kCriteriaSave;
  request.title = Text(mode == kCriteriaLoad   ? kStringLoadCriteria
                       : mode == kCriteriaSave ? kStringSaveCriteria
                                               : kStringDeleteCriteria);
  request.filters = FilterPairs(Format(kStringCriteriaFilter, kind));
  request.defaultExtension = kind;
  request.templateName = Text(kStringCriteriaTemplate);
  const fs::path criteriaFolder =
      (fs::path(folder) / Text(kStringCriteriaFolder)).lexically_normal();
  request.initialFolder = criteriaFolder.string();
  request.pathMustExist = true;
  request.overwritePrompt = mode == kCriteriaSave;
  request.fileMustExist = mode != kCriteriaSave;
  if (mode == kCriteriaSave) {
    // The folder of a company that never saved criteria is made on its first save.
    std::error_code error;
    fs::create_directories(criteriaFolder, error);
  }

  host::VNSSetEnabled(false);
  const std::optional<std::string> chosen = host::RunFileDialog(request);
  host::VNSSetEnabled(true);
  if (!chosen) return 0;

  // A criteria file lives in the company's CRITERIA folder: a name that leads elsewhere
  // ("..\x", a full path) is refused rather than written or deleted there.
  const fs::path path = fs::path(*chosen).lexically_normal();
  if (path.parent_path() != criteriaFolder) {
    const std::string text = "Criteria files are kept in the folder " + criteriaFolder.string() +
                             ": " + path.string() + " is not there.";
    host::MsgBox(dialog, host::kMsgBoxError, text.c_str());
    return 0;
  }

  switch (mode) {
    case kCriteriaSave:
      if (!WriteBlock(path.string(), block, static_cast<size_t>(size))) {
        const std::string text = Format(kStringCriteriaNoWrite, path.string());
        host::MsgBox(dialog, host::kMsgBoxError, text.c_str());
        return 0;
      }
      return 1;
    case kCriteriaDelete: {
      std::error_code error;
      return fs::remove(path, error) ? 1 : 0;
    }
    default:
      if (!ReadBlock(path.string(), block, static_cast<size_t>(size))) {
        host::MsgBox(dialog, host::kMsgBoxError, Text(kStringCriteriaNoRead));
        return 0;
      }
      if (nameOut != nullptr) {
        const std::string stem = path.stem().string().substr(0, 3);
        std::memcpy(nameOut, stem.c_str(), stem.size() + 1);
      }
      return 1;
  }
}

extern "C" void ResetSortAndCriteriaIndexes() {
  static const int32_t kLists[] = {256, 257, 258, 260, 259, 267, 268, 261, 288, 306};
  ListFilterServices& filter = ListFilter();
  for (const int32_t type : kLists) filter.SetFilterState(0, type, false);
  for (const int32_t type : kLists) filter.SetSortedColumnIndex(0, type, 0);
  for (const int32_t type : kLists) filter.SetSortedColumnOrder(0, type, 0);
}

}  // namespace vl40::dialogs
