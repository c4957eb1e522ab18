/*
 * Chooses the driver library to register, the installed one only when the running program's folder
 * is the install folder and the build tree's otherwise, and finds the running program through
 * /proc/self/exe.
 */
#include "odbc/driver_location.h"

#include <system_error>

namespace vl40::odbc_tool {

std::string DefaultDriverFile(const std::filesystem::path& executable,
                              const std::filesystem::path& install_bindir,
                              const std::string& installed_driver,
                              const std::string& build_driver) {
  if (executable.empty() || install_bindir.empty()) return build_driver;
  // The same folder however it is reached (a link, a trailing '/', "..").
  std::error_code ec;
  const bool installed = std::filesystem::equivalent(executable.parent_path(), install_bindir, ec);
  // If equivalent fails, for example because either folder does not exist, the build tree's driver
  // is chosen.
  return !ec && installed ? installed_driver : build_driver;
}

std::filesystem::path RunningExecutable() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty result makes DefaultDriverFile choose the build tree's driver.
  if (ec) return {};
  return self;
}

}  // namespace vl40::odbc_tool
