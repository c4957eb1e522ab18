// Carrying out the manifest's removals.
#include "updater/removals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "updater/destinations.h"

namespace vl40::updater {

namespace {

namespace fs = std::filesystem;

// The manifest's name as a relative path on this machine: backslashes become slashes and
// the leading separator the manifest writes is dropped.
std::string RelativePath(std::string_view name) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  size_t start = 0;
  while (start < path.size() && path[start] == '/') ++start;
  return path.substr(start);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// `path` itself when free, else the first free "<stem> (n)<extension>" beside it.
std::string FreeName(const std::string& path) {
  if (!Exists(path)) return path;
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  for (int n = 2;; ++n) {
    std::string candidate = path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
    if (!Exists(candidate)) return candidate;
  }
}

// Moves a file, copying it across file systems when a rename cannot.
bool MoveFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  std::error_code ec;
  if (!fs::copy_file(from, to, fs::copy_options::none, ec)) return false;
  if (!fs::remove(from, ec)) {
    fs::remove(to, ec);
    return false;
  }
  return true;
}

}  // namespace

bool IsRetiredFile(std::string_view name) {
  for (const char* marker : {".report", ".layout", ".letter", ".label", ".template"})
    if (name.find(marker) != std::string_view::npos) return true;
  return false;
}

std::vector<RemovalOutcome> ProcessRemovals(const std::vector<RemovalEntry>& removals,
                                            const FolderOfCode& folderOf,
                                            const std::string& backupFolder,
                                            const AssemblyRemover& uninstallAssembly) {
  std::vector<RemovalOutcome> outcomes;
  std::error_code ec;
  fs::create_directories(backupFolder, ec);
  for (const RemovalEntry& removal : removals) {
    RemovalOutcome outcome;
    if (removal.locationDir == kAssemblyCode) {
      uninstallAssembly(removal.name);
      outcome.action = RemovalOutcome::Action::kAssembly;
      outcomes.push_back(std::move(outcome));
      continue;
    }
    const std::string relative = RelativePath(removal.name);
    const std::string folder = folderOf(removal.locationDir);
    // Names written on Windows may differ in case from the files here.
    if (!folder.empty()) outcome.target = platform::NativePath(folder + "/" + relative);
    if (folder.empty() || relative.empty() || !Exists(outcome.target)) {
      // Nothing to take away; in particular a backup left by an earlier run of the same
      // update is not touched.
      outcomes.push_back(std::move(outcome));
      continue;
    }
    if (IsRetiredFile(removal.name)) {
      const std::string wanted = backupFolder + "/" + relative;
      fs::create_directories(fs::path(wanted).parent_path(), ec);
      outcome.backup = FreeName(wanted);
      outcome.action = MoveFile(outcome.target, outcome.backup) ? RemovalOutcome::Action::kRetired
                                                                : RemovalOutcome::Action::kFailed;
    } else {
      // unlink, not remove: a folder of that name is not the file the manifest means.
      outcome.action = unlink(outcome.target.c_str()) == 0 ? RemovalOutcome::Action::kDeleted
                                                           : RemovalOutcome::Action::kFailed;
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace vl40::updater
