// Network copies of a statement's files: the network test, the private copy folder,
// copying and switching descriptors, and giving the company files back.
#include "develop/network_copy.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "log/log.h"
#include "develop/report_files.h"
#include "platform/clock.h"
#include "platform/network_path.h"

namespace vl40::develop {

using platform::Files;

namespace {

// How many folder names are tried before copy-all gives up.
constexpr int kFolderAttempts = 16;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// "VDB" and a random number in lower-case hexadecimal, padded on the right with '0' to at
// least four digits. The generator is seeded from the time and the system's entropy: the
// time alone gives two statements started in the same second the same name.
std::string CopyFolderName() {
  static std::mutex mutex;
  static std::mt19937 generator = [] {
    std::random_device entropy;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    std::seed_seq seed{entropy(), entropy(), static_cast<uint32_t>(now),
                       static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32)};
    return std::mt19937(seed);
  }();
  uint32_t value = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    value = static_cast<uint32_t>(generator());
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", value);
  std::string name = std::string("VDB") + hex;
  while (name.size() < 3 + 4) name += '0';
  return name;
}

// Creates the folder and any missing folders above it. Returns the error of creating
// the folder itself (kErrorAlreadyExists when it was there).
uint32_t CreateFolders(const std::string& folder) {
  for (size_t i = 1; i < folder.size(); ++i) {
    if (!IsSeparator(folder[i]) || IsSeparator(folder[i - 1]) || folder[i - 1] == ':') continue;
    const std::string above = folder.substr(0, i);
    if (!Files().DirectoryExists(above)) Files().CreateDirectory(above);
  }
  return Files().CreateDirectory(folder);
}

// A new copy folder of this process, or empty. A name that exists already belongs to
// another statement (of this process or another): sharing it would let one statement's
// copies overwrite, and its release delete, the other's. So a fresh name is drawn.
std::string MakeCopyFolder() {
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    const std::string name = CopyFolderName();
    const std::string folder = platform::TempFolder() + name;
    uint32_t error = CreateFolders(folder);
    if (error == platform::kErrorSuccess) return folder;
    if (error == platform::kErrorAlreadyExists) continue;
    // The temporary folder cannot be used: the fallback on drive C.
    const std::string fallback = std::string("C:\\Temp\\") + name;
    error = CreateFolders(fallback);
    if (error == platform::kErrorSuccess) return fallback;
    if (error != platform::kErrorAlreadyExists) return std::string();
  }
  return std::string();
}

std::string FileNameOf(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1]) && path[start - 1] != ':') --start;
  return path.substr(start);
}

bool HasFiles(const StatementFiles& files) {
  for (const FileOpenEntry& entry : files.list) {
    if (entry.file_number != -1) return true;
  }
  return false;
}

// Reopens the company file into a descriptor that was open on its copy, keeping the open
// count that the group and its joiners hold. Waits while the file is busy, as every open
// of a company file does.
void ReopenCompanyFile(RecordFile* file, int32_t open_count, int32_t mode, int32_t share) {
  file->open_count = 0;
  file->held_mode = -1;
  if (FileOpen(file, static_cast<uint32_t>(mode), static_cast<uint32_t>(share))) {
    file->open_count = open_count;
    return;
  }
  // Left closed: later operations open it themselves, as for any closed descriptor.
  VL40_LOGF(log::kLogNormal, "ReleaseRemapQueryTables Error Reopening File %s , %d",
            file->path.c_str(), static_cast<int>(file->last_open_error));
}

}  // namespace

bool DetermineNetworkFilePaths(StatementFiles* files) {
  if (files == nullptr) return false;
  files->files_on_network = false;
  if (files->set != nullptr) {
    for (const FileOpenEntry& entry : files->list) {
      RecordFile* file = files->set->File(entry.file_number);
      if (file == nullptr || IsStandInFile(*files, entry.file_number)) continue;
      const std::optional<bool> forced = platform::NetworkPathOverride();
      if (forced.has_value()) {
        files->files_on_network = *forced;
      } else {
        // Asked once per descriptor: a kept one still names the same file.
        if (file->on_network < 0) file->on_network = platform::IsNetworkPath(file->path) ? 1 : 0;
        files->files_on_network = file->on_network == 1;
      }
      break;
    }
  }
  VL40_LOGF(log::kLogNormal, "DetermineNetworkFilePaths returning %s ",
            files->files_on_network ? "true" : "false");
  return files->files_on_network;
}

int CopyTable(RecordFile* file, const std::string& folder) {
  if (file == nullptr || folder.empty()) return -1;
  if (!Files().FileExists(file->path) || !Files().DirectoryExists(folder)) return -1;
  const std::string target = DataFilePath(folder, FileNameOf(file->path));
  if (target == file->path) return 0;
  VL40_LOGF(log::kLogNormal, "CopyTable - %s -> %s", file->path.c_str(), target.c_str());
  if (Files().CopyFile(file->path, target, false) != platform::kErrorSuccess) return -1;
  if (file->handle != platform::kInvalidHandle) {
    // The copy is opened before the company file is let go, so that a failure leaves
    // the descriptor open on the company file rather than open on nothing.
    uint32_t error = 0;
    const platform::FileHandle copy = Files().Open(
        target, static_cast<uint32_t>(file->held_mode) | static_cast<uint32_t>(file->held_share),
        &error);
    if (copy == platform::kInvalidHandle) {
      Files().DeleteFile(target);
      return -1;
    }
    Files().Close(file->handle);
    file->handle = copy;
    file->held_locks.clear();  // locks belonged to the company file's open
    // Reads go to the copy from now on, not to an image of the company file.
    file->image_only = false;
    file->stamp_known = false;
  }
  SetPathName(file, target);
  return 0;
}

int CopyQueryTables(StatementFiles* files) {
  if (files == nullptr || files->set == nullptr || !HasFiles(*files)) return -1;
  if (!files->copies.empty()) return 0;  // copied already in this execution
  const std::string folder = MakeCopyFolder();
  if (folder.empty() || !Files().DirectoryExists(folder)) return -1;
  files->copy_folder = folder;
  for (const FileOpenEntry& entry : files->list) {
    if (entry.file_number == -1) continue;
    RecordFile* file = files->set->File(entry.file_number);
    const std::string company_path = file != nullptr ? file->path : std::string();
    if (CopyTable(file, folder) != 0) {
      // Half a set of copies would stay switched for good (the flag stays clear, so
      // nothing would release them): give everything back now.
      ReleaseRemapQueryTables(files);
      return -1;
    }
    if (file->path != company_path) {
      files->copies.push_back(CopiedFile{entry.file_number, company_path, file->path});
    }
  }
  return 0;
}

void ReleaseRemapQueryTables(StatementFiles* files) {
  if (files == nullptr) return;
  VL40_LOG_SCOPE(log::kLogNormal, "ReleaseRemapQueryTables");
  for (const CopiedFile& copy : files->copies) {
    RecordFile* file = files->set != nullptr ? files->set->File(copy.file_number) : nullptr;
    if (file == nullptr) continue;
    // Only the copy is ever closed and deleted: a descriptor that names something else
    // by now is not touched, and no company file is deleted whatever the list holds.
    const bool names_copy = file->path == copy.copy_path;
    const bool was_open = names_copy && file->handle != platform::kInvalidHandle;
    const int32_t open_count = file->open_count;
    const int32_t mode = file->held_mode;
    const int32_t share = file->held_share;
    VL40_LOGF(log::kLogNormal, "ReleaseRemapQueryTables Closing File %s", copy.copy_path.c_str());
    if (was_open) {
      Files().Close(file->handle);
      file->handle = platform::kInvalidHandle;
      file->held_locks.clear();
    }
    const uint32_t error = Files().DeleteFile(copy.copy_path);
    if (error == platform::kErrorSuccess) {
      VL40_LOGF(log::kLogNormal, "ReleaseRemapQueryTables Deleted File %s", copy.copy_path.c_str());
    } else {
      VL40_LOGF(log::kLogNormal, "ReleaseRemapQueryTables Error Deleting File %s , %d",
                copy.copy_path.c_str(), static_cast<int>(error));
    }
    if (!names_copy) continue;
    // Later opens on this connection expect the company files again.
    SetPathName(file, copy.company_path);
    if (was_open) ReopenCompanyFile(file, open_count, mode, share);
  }
  files->copies.clear();
  if (!files->copy_folder.empty()) {
    const uint32_t error = Files().RemoveDirectory(files->copy_folder);
    if (error != platform::kErrorSuccess) {
      VL40_LOGF(log::kLogNormal, "ReleaseRemapQueryTables Error Removing Folder %s , %d",
                files->copy_folder.c_str(), static_cast<int>(error));
    }
    files->copy_folder.clear();
  }
}

int CloseAllSourceTable(StatementFiles* files, bool close_files_on_execute) {
  if (files == nullptr) return 0;
  if (files->files_copied || !files->copies.empty() || !files->copy_folder.empty()) {
    ReleaseRemapQueryTables(files);
    files->files_copied = false;
  }
  if (close_files_on_execute && files->open) CloseStatementFiles(files);
  return 1;
}

bool MaybeCopyToLocal(StatementFiles* files, uint64_t scan_start_ms, uint32_t threshold_ms) {
  if (files == nullptr || files->files_copied || !files->files_on_network ||
      files->access_record_count == 0)
    return false;
  const uint64_t now = platform::GetClock().TickMs();
  if (now < scan_start_ms || now - scan_start_ms <= threshold_ms) return false;
  if (CopyQueryTables(files) != 0) return false;
  files->files_copied = true;
  return true;
}

}  // namespace vl40::develop
