// Full file names over the global block's folders.
#include "dialogs/host/file_names.h"

#include <cctype>

#include "develop/company_file_set.h"
#include "dialogs/host/globvar.h"

namespace vl40::host {

namespace {
// A leading '/' or '\\' is absolute, and so is a letter followed by ':' (as in "C:"). A single
// letter alone, or a name such as "1:", stays relative.
bool IsAbsolute(std::string_view name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) != 0 &&
         name[1] == ':';
}
}  // namespace

// The order of the tests matters. An absolute name wins even over an empty base, an empty name
// returns the base unchanged, and both empty give "". Only the remaining case is joined, by
// develop::DataFilePath.
std::string GetFullFileName(std::string_view base, std::string_view name) {
  if (IsAbsolute(name)) return std::string(name);
  if (name.empty()) return std::string(base);
  if (base.empty()) return std::string(name);
  return develop::DataFilePath(base, name);
}

std::string ExportFolder() {
  // A null global block means no company is open, so the result is empty rather than a path built
  // over nothing.
  if (g_lpGlobVar == nullptr) return {};
  return GetFullFileName(g_lpGlobVar->dataPath, g_lpGlobVar->exportFolder);
}

}  // namespace vl40::host
