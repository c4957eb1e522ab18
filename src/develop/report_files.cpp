// Report data files named by UFID, and the empty stand-in that a UFID of 0 reads.
#include "develop/report_files.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"

namespace vl40::develop {

namespace {

// Prefix of the stand-in files' names (the platform keeps its first three characters).
constexpr char kStandInPrefix[] = "V40";

StandInFile* FindStandIn(StatementFiles* files, FileNumber descriptor) {
  for (StandInFile& stand_in : files->stand_ins) {
    if (stand_in.file_number == descriptor) return &stand_in;
  }
  return nullptr;
}

}  // namespace

int PrepareReportFile(StatementFiles* files, FileNumber descriptor, int32_t record_length,
                      std::string_view data_folder, uint16_t ufid) {
  if (files == nullptr || files->set == nullptr || ReportFilePrefix(descriptor) == nullptr)
    return 0;
  const std::string wanted =
      ufid != 0 ? ReportFileName(DataFilePath(data_folder, ""), descriptor, ufid) : std::string();
  return PrepareGroupFile(files, descriptor, record_length, wanted);
}

int PrepareGroupFile(StatementFiles* files, FileNumber descriptor, int32_t record_length,
                     const std::string& path_wanted) {
  if (files == nullptr || files->set == nullptr) return 0;
  RecordFile* file = files->set->File(descriptor);
  if (file == nullptr) return 0;
  if (files->open) return 1;

  StandInFile* stand_in = FindStandIn(files, descriptor);
  const std::string wanted =
      !path_wanted.empty() ? path_wanted
                           : (stand_in != nullptr ? stand_in->path : std::string());

  if (file->handle != platform::kInvalidHandle) {
    // Statements of one connection share the descriptors. Resetting one that another
    // statement has open would lose its handle; joining it is right only when it names
    // the same file with the same record length.
    if (!wanted.empty() && file->path == wanted && file->record_length == record_length) return 1;
    VL40_LOGF(log::kLogNormal, "PrepareReportFile - %s is in use by another statement",
              file->path.c_str());
    return 0;
  }

  std::string path = wanted;
  if (path.empty()) {
    // No file to read: an empty file of our own, never one in the company folder.
    const uint32_t error =
        platform::Files().TempFileName(platform::TempFolder(), kStandInPrefix, &path);
    if (error != platform::kErrorSuccess) {
      VL40_LOGF(log::kLogNormal, "PrepareReportFile - cannot create an empty file, %d",
                static_cast<int>(error));
      return 0;
    }
    files->stand_ins.push_back(StandInFile{descriptor, path});
  }
  if (file->path != path) DropKeptHandle(file);
  InitialiseFile(file);
  SetLength(file, record_length);
  SetPathName(file, path);
  return 1;
}

int RepointGroupFile(StatementFiles* files, FileNumber descriptor, int32_t record_length,
                     const std::string& path) {
  if (files == nullptr || files->set == nullptr) return 0;
  RecordFile* file = files->set->File(descriptor);
  if (file == nullptr) return 0;
  if (file->path == path && file->record_length == record_length) return 1;
  const FileOpenEntry* entry = nullptr;
  for (const FileOpenEntry& listed : files->list) {
    if (listed.file_number == descriptor) entry = &listed;
  }
  const bool reopen = files->open && entry != nullptr;
  if (reopen) {
    // Only the group's own open may be let go of: another statement's would lose its file.
    if (file->open_count > 1) return 0;
    FileClose(file);
  }
  if (file->handle != platform::kInvalidHandle) return 0;
  const bool was_open = files->open;
  files->open = false;
  const int named = PrepareGroupFile(files, descriptor, record_length, path);
  files->open = was_open;
  if (!named) return 0;
  return reopen ? FileOpen(file, entry->access, entry->share) : 1;
}

bool IsStandInFile(const StatementFiles& files, FileNumber descriptor) {
  if (files.set == nullptr) return false;
  const RecordFile* file = files.set->File(descriptor);
  if (file == nullptr) return false;
  return std::any_of(files.stand_ins.begin(), files.stand_ins.end(), [&](const StandInFile& s) {
    return s.file_number == descriptor && s.path == file->path;
  });
}

void ReleaseStandInFiles(StatementFiles* files) {
  if (files == nullptr) return;
  std::vector<StandInFile> kept;
  for (StandInFile& stand_in : files->stand_ins) {
    const uint32_t error = platform::Files().DeleteFile(stand_in.path);
    if (error != platform::kErrorSuccess && error != platform::kErrorFileNotFound) {
      // Still open somewhere (another statement joined it): try again at the next close.
      kept.push_back(std::move(stand_in));
      continue;
    }
    RecordFile* file = files->set != nullptr ? files->set->File(stand_in.file_number) : nullptr;
    // Nothing should go on naming a file that no longer exists.
    if (file != nullptr && file->path == stand_in.path && file->handle == platform::kInvalidHandle)
      InitialiseFile(file);
  }
  files->stand_ins = std::move(kept);
}

}  // namespace vl40::develop
