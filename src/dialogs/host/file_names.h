// Full file names of the host: a name or folder given relative to a base folder (the data
// folder, the program folder) made into a path. Folders may be written with '\' or '/'.
#pragma once

#include <string>
#include <string_view>

namespace vl40::host {

// `name` when it is absolute ('/' or '\' first, or a drive letter and colon); the base folder
// when `name` is empty; otherwise the base folder, one separator and `name`.
std::string GetFullFileName(std::string_view base, std::string_view name);

// The folder export files for other programs go to: the global block's export folder over
// its data folder. Empty when no company is open.
std::string ExportFolder();

}  // namespace vl40::host
