// A statement's file group: building its list, opening and closing it as one group, and
// letting go of everything it holds when the statement goes.
#include "develop/statement_files.h"

#include <algorithm>
#include <utility>

#include "develop/network_copy.h"
#include "develop/report_files.h"

namespace vl40::develop {

namespace {

// Everything a group holds: copies first (they give the descriptors back their company
// files), then the open group and its stand-in files.
void ReleaseAll(StatementFiles* files) {
  if (files->set == nullptr) return;
  CloseAllSourceTable(files, true);
  CloseStatementFiles(files);
}

void TakeOver(StatementFiles* to, StatementFiles* from) {
  to->set = std::exchange(from->set, nullptr);
  to->list = std::move(from->list);
  to->files_on_network = std::exchange(from->files_on_network, false);
  to->files_copied = std::exchange(from->files_copied, false);
  to->access_record_count = std::exchange(from->access_record_count, 0);
  to->open = std::exchange(from->open, false);
  to->keep_descriptors = std::exchange(from->keep_descriptors, false);
  to->copy_folder = std::move(from->copy_folder);
  to->copies = std::move(from->copies);
  to->stand_ins = std::move(from->stand_ins);
  from->list.clear();
  from->copy_folder.clear();
  from->copies.clear();
  from->stand_ins.clear();
}

}  // namespace

StatementFiles::~StatementFiles() {
  ReleaseAll(this);
}

StatementFiles::StatementFiles(StatementFiles&& other) noexcept {
  TakeOver(this, &other);
}

StatementFiles& StatementFiles::operator=(StatementFiles&& other) noexcept {
  if (this != &other) {
    ReleaseAll(this);
    TakeOver(this, &other);
  }
  return *this;
}

int AddStatementFile(StatementFiles* files, FileNumber number, uint32_t access, uint32_t share) {
  if (files == nullptr || files->set == nullptr || files->set->File(number) == nullptr) return 0;
  const bool listed =
      std::any_of(files->list.begin(), files->list.end(),
                  [number](const FileOpenEntry& e) { return e.file_number == number; });
  if (!listed) files->list.push_back(FileOpenEntry{number, access, share});
  return 1;
}

std::vector<FileOpenEntry> ListedFiles(const StatementFiles& files) {
  std::vector<FileOpenEntry> listed;
  listed.reserve(files.list.size());
  for (const FileOpenEntry& entry : files.list) {
    if (entry.file_number != -1) listed.push_back(entry);
  }
  return listed;
}

int OpenStatementFiles(StatementFiles* files) {
  if (files == nullptr || files->set == nullptr) return 0;
  if (files->open) return 1;
  if (!OpenFiles(files->set, ListedFiles(*files))) return 0;
  files->open = true;
  DetermineNetworkFilePaths(files);
  // The access file's record count matters only to the network copy rule. ACCESS.DTA is
  // not an essential file: a company without one has no record of it (and looking for
  // a missing file searches the folder for another spelling of its name).
  files->access_record_count = 0;
  if (files->files_on_network) {
    RecordFile* access = files->set->File(kAccessDta);
    if (platform::Files().FileExists(access->path)) files->access_record_count = RecCount(access);
  }
  return 1;
}

int CloseStatementFiles(StatementFiles* files) {
  if (files == nullptr || files->set == nullptr) return 0;
  if (files->open) {
    CloseFiles(files->set, ListedFiles(*files), files->keep_descriptors);
    files->open = false;
  }
  ReleaseStandInFiles(files);
  return 1;
}

}  // namespace vl40::develop
