// Files an update takes away after its copy: report-type files (reports, layouts,
// letters, labels, templates) are retired into the backup folder "OldReports" of the
// installation, other files are deleted, and assemblies are handed to the assembly cache.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/manifest.h"

namespace vl40::updater {

// The backup folder below the installation folder.
inline constexpr const char* kOldReportsFolder = "OldReports";

// True when the name marks a file the user may still want: it holds ".report",
// ".layout", ".letter", ".label" or ".template" (case included) anywhere.
bool IsRetiredFile(std::string_view name);

struct RemovalOutcome {
  enum class Action {
    kAssembly,  // handed to the assembly cache
    kRetired,   // moved into the backup folder
    kDeleted,
    kMissing,  // nothing at the target
    kFailed,   // the move or delete failed; the file is still there
  };
  Action action = Action::kMissing;
  std::string target;  // path on this machine
  std::string backup;  // for kRetired: where it went
};

// The folder (a path on this machine) of a destination code; empty when the code has
// none here, and then nothing is removed for it.
using FolderOfCode = std::function<std::string(int32_t code)>;
using AssemblyRemover = std::function<void(const std::string& name)>;

// Carries out the removals in order; a failure never stops the ones after it. A retired
// file keeps its sub-folder below `backupFolder`, and a file already at that place is
// never overwritten: the newcomer gets a numbered suffix (" (2)", " (3)", ...), so that
// two removals of the same name from different folders are both kept, as is what an
// earlier update retired.
std::vector<RemovalOutcome> ProcessRemovals(const std::vector<RemovalEntry>& removals,
                                            const FolderOfCode& folderOf,
                                            const std::string& backupFolder,
                                            const AssemblyRemover& uninstallAssembly);

}  // namespace vl40::updater
