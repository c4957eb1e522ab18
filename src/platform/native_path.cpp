// Paths as the system writes them ("c:\Data\SALES.DTA", "..\Reports") turned into
// paths on this machine. Windows names are case-insensitive and company folders are
// often copied over from Windows machines with whatever case they had, so each
// component that exists is looked up ignoring case; the rest is kept as written so
// that files about to be created get the name the caller gave them.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/machine_root.h"

namespace vl40::platform {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0') return false;
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return b[i] == '\0';
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The entry of `folder` whose name equals `name` ignoring case; when several do (a
// folder that came from a case-sensitive file system) the smallest name in byte order,
// so that the choice does not depend on the directory's order.
bool FindIgnoringCase(const std::string& folder, const std::string& name, std::string* found) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return false;
  bool any = false;
  while (const dirent* entry = readdir(dir.get())) {
    if (!SameIgnoringCase(name, entry->d_name)) continue;
    if (!any || *found > entry->d_name) *found = entry->d_name;
    any = true;
  }
  return any;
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
      std::string found;
      if (FindIgnoringCase(folder, part, &found))
        component = found;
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
