// Which driver library `vl40-odbc register` names when it is not told (--driver): the
// driver built next to the command in a build tree, or, once the command runs from the
// folder it is installed to, the driver installed with it.
#pragma once

#include <filesystem>
#include <string>

namespace vl40::odbc_tool {

// The installed driver when `executable` lies directly in `install_bindir` (the same
// folder however either is spelled: through a symbolic link, with a trailing '/'); the
// build tree's driver otherwise, and when `executable` is empty.
std::string DefaultDriverFile(const std::filesystem::path& executable,
                              const std::filesystem::path& install_bindir,
                              const std::string& installed_driver, const std::string& build_driver);

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path RunningExecutable();

}  // namespace vl40::odbc_tool
