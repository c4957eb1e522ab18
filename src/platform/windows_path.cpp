// Absolute Windows paths mapped onto the machine root and back (see windows_path.h).
#include "platform/windows_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/machine_root.h"

namespace vl40::platform {

namespace {

// lstat does not follow links, so a dangling symlink counts as an existing entry.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Lets callers pass a null error pointer; always returns false so it can end a Parse branch.
bool Refuse(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

// A parsed absolute Windows path: the Linux folder it starts from and the components
// below it, each checked.
struct Parsed {
  std::string base;
  std::vector<std::string> parts;
};

// For example "c:/Windows/System32" gives base MachineRoot()+"/windows" and parts {"System32"},
// and "D:\\x\\y" gives base MachineRoot()+"/drive_d" and parts {"x","y"}.
bool Parse(std::string_view path, Parsed* out, std::string* error) {
  if (path.empty()) return Refuse(error, "empty path");
  std::string text(path);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return Refuse(error, "control character in path");
    if (c == '/') c = '\\';
  }
  // "\\server\share", "\\?\..." and "\\.\device" have no place under the root.
  if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\')
    return Refuse(error, "UNC and device paths are not supported: " + text);
  if (text.size() < 2 || !std::isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':')
    return Refuse(error, "not an absolute path with a drive letter: " + text);
  // "C:name" is relative to the drive's current folder, which this layer does not keep.
  if (text.size() > 2 && text[2] != '\\') return Refuse(error, "drive-relative path: " + text);

  std::vector<std::string> parts;
  size_t pos = 2;
  while (pos < text.size()) {
    size_t end = text.find('\\', pos);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(pos, end - pos);
    pos = end + 1;
    // Doubled separators and "." are dropped, so "C:\\a\\\\b\\." gives parts {"a","b"}.
    if (part.empty() || part == ".") continue;
    // Any all-dot component is refused, so "..", and "..." as well.
    if (part.find_first_not_of('.') == std::string::npos)
      return Refuse(error, "\"..\" components are not allowed: " + text);
    if (part.find_first_of("<>:\"|?*") != std::string::npos)
      return Refuse(error, "character not allowed in a Windows name: " + text);
    parts.push_back(std::move(part));
  }

  // The drive letter is lowercased, so "D:" and "d:" reach the same drive_d folder.
  const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  if (drive == 'c' && !parts.empty() && SameIgnoringCase(parts.front(), "Windows")) {
    out->base = MachineRoot() + "/windows";
    parts.erase(parts.begin());
  } else if (drive == 'z') {
    // The reverse mapping names every path outside the drive folders "Z:\...", so Z:
    // must lead back to the Linux tree itself for the round trip to hold.
    out->base = "/";
  } else {
    out->base = MachineRoot() + "/drive_" + std::string(1, drive);
  }
  out->parts = std::move(parts);
  return true;
}

// Avoids a doubled slash when the folder is "/", as it is for the Z: drive.
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

std::optional<std::string> FindEntryIgnoringCase(const std::string& folder, std::string_view name) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(dir.get())) {
    if (!SameIgnoringCase(name, entry->d_name)) continue;
    // When several entries match apart from case, the smallest in byte order wins, so the result
    // does not depend on readdir order.
    if (!found || *found > entry->d_name) found = entry->d_name;
  }
  return found;
}

// Each component is tried as written first and only then case-insensitively; for example
// "C:\\WINDOWS\\system.ini" with a file SYSTEM.INI gives MachineRoot()+"/windows/SYSTEM.INI".
std::optional<std::string> ResolveWindowsPath(std::string_view windows_path, std::string* error) {
  Parsed parsed;
  if (!Parse(windows_path, &parsed, error)) return std::nullopt;
  std::string result = parsed.base;
  // Below a missing component the remaining parts are appended as written, so the result may name
  // something that does not exist yet.
  bool resolving = true;  // false once a component is missing: nothing below it exists
  for (const std::string& part : parsed.parts) {
    std::string component = part;
    if (resolving && !Exists(Join(result, part))) {
      if (std::optional<std::string> found = FindEntryIgnoringCase(result, part))
        component = *found;
      else
        resolving = false;
    }
    result = Join(result, component);
  }
  return result;
}

std::optional<std::string> CreateWindowsFolder(std::string_view windows_folder,
                                               std::string* error) {
  std::optional<std::string> folder = ResolveWindowsPath(windows_folder, error);
  if (!folder) return std::nullopt;
  std::error_code ec;
  // create_directories reports no error for an existing folder; the is_directory test then rejects
  // a path that exists as a plain file.
  std::filesystem::create_directories(*folder, ec);
  if (ec || !std::filesystem::is_directory(*folder, ec)) {
    if (error != nullptr) *error = "cannot create folder " + *folder;
    return std::nullopt;
  }
  return folder;
}

std::string WindowsPathOf(const std::string& linux_path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(linux_path, ec);
  // When absolute fails, the given path is used as it is.
  if (ec) absolute = linux_path;
  // lexically_normal removes "." and ".." without touching the disk, and the loop below drops
  // trailing slashes so "/x/" and "/x" compare alike.
  std::string path = absolute.lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string root = std::filesystem::path(MachineRoot()).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  // Matches only on a '/' boundary, so root+"/drive_dx" is not taken for drive_d; rest is empty
  // when the path is the folder itself.
  auto under = [&path](const std::string& folder, std::string* rest) {
    if (path == folder) {
      rest->clear();
      return true;
    }
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        path[folder.size()] == '/') {
      *rest = path.substr(folder.size() + 1);
      return true;
    }
    return false;
  };
  auto backslashes = [](std::string text) {
    for (char& c : text)
      if (c == '/') c = '\\';
    return text;
  };

  std::string rest;
  // The windows folder is tested before the drives, so its files map to kWindowsFolderPath, not to
  // a drive letter.
  if (under(root + "/windows", &rest))
    return std::string(kWindowsFolderPath) + (rest.empty() ? "" : "\\" + backslashes(rest));
  // drive_z is not a drive here: Z: is the Linux tree (see Parse).
  for (char letter = 'a'; letter < 'z'; ++letter) {
    if (under(root + "/drive_" + std::string(1, letter), &rest)) {
      const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
      // A drive folder itself has an empty rest and becomes "D:\\".
      return std::string(1, upper) + ":\\" + backslashes(rest);
    }
  }
  std::string tail = path;
  while (!tail.empty() && tail.front() == '/') tail.erase(tail.begin());
  return "Z:\\" + backslashes(tail);
}

}  // namespace vl40::platform
