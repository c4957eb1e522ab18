// Paths as the system writes them ("c:\Data\SALES.DTA", "..\Reports") turned into
// paths on this machine. Windows names are case-insensitive and company folders are
// often copied over from Windows machines with whatever case they had, so each
// component that exists is looked up ignoring case; the rest is kept as written so
// that files about to be created get the name the caller gave them.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/windows_path.h"

namespace vl40::platform {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string NativePath(const std::string& path) {
  std::string text = path;
  for (char& c : text)
    if (c == '\\') c = '/';

  // The folder the components are resolved against, already a path on this machine.
  std::string base;
  size_t pos = 0;
  std::string direct = text;
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
    base = DriveFolder(text[0]);
    pos = 2;
    while (pos < text.size() && text[pos] == '/') ++pos;
    direct = base + "/" + text.substr(pos);
  } else if (!text.empty() && text[0] == '/') {
    base.push_back('/');  // (assigning "/" trips a false -Wrestrict in GCC 12 at -O3)
    pos = 1;
  }
  // Fast path: the path exists exactly as written.
  if (Exists(direct)) return direct;

  std::vector<std::string> parts;
  while (pos <= text.size()) {
    const size_t slash = text.find('/', pos);
    const size_t end = slash == std::string::npos ? text.size() : slash;
    if (end > pos) parts.push_back(text.substr(pos, end - pos));
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  const bool trailing_slash = text.size() > 1 && text.back() == '/';

  std::string result = base;
  bool resolving = true;  // false once a component is missing: nothing below it exists
  for (const std::string& part : parts) {
    std::string component = part;
    const std::string folder = result;
    if (!result.empty() && result.back() != '/') result += '/';
    if (resolving && part != "." && part != ".." && !Exists(result + part)) {
      if (std::optional<std::string> found = FindEntryIgnoringCase(folder, part))
        component = *found;
      else
        resolving = false;
    }
    result += component;
  }
  if (trailing_slash && !result.empty() && result.back() != '/') result += '/';
  if (result.empty()) return text;
  return result;
}

std::string TempFolder() {
  std::string folder = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') folder = tmp;
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace vl40::platform
