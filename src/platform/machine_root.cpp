// The machine root folder and the registry file kept in it.
#include "platform/machine_root.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/profile.h"

namespace vl40::platform {

namespace {

std::mutex g_root_mutex;
std::string g_root_override;

std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string EnsureFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::string RegistryFile() { return MachineRoot() + "/registry.ini"; }

bool SameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// True when `section` is the key `key` or a key below it.
bool IsKeyOrBelow(const std::string& section, const std::string& key) {
  if (section.size() == key.size()) return SameKey(section, key);
  return section.size() > key.size() && section[key.size()] == '\\' &&
         SameKey(section.substr(0, key.size()), key);
}

// Registry paths are written with '\'; a trailing one names the same key.
std::string NormalKey(std::string key) {
  for (char& c : key)
    if (c == '/') c = '\\';
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

}  // namespace

std::string MachineRoot() {
  {
    std::lock_guard<std::mutex> lock(g_root_mutex);
    if (!g_root_override.empty()) return g_root_override;
  }
  if (const char* root = std::getenv("VL40_ROOT"); root != nullptr && *root != '\0')
    return Trimmed(root);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0')
    return Trimmed(std::string(xdg) + "/vl40");
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return Trimmed(std::string(home) + "/.local/share/vl40");
  return "/tmp/vl40";
}

std::string SetMachineRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(g_root_mutex);
  std::string previous = g_root_override;
  g_root_override = root.empty() ? std::string() : Trimmed(root);
  return previous;
}

std::string WindowsFolder() { return EnsureFolder(MachineRoot() + "/windows"); }

std::string DriveFolder(char letter) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  return EnsureFolder(MachineRoot() + "/drive_" + std::string(1, lower));
}

bool EnsureMachineRoot() {
  std::error_code ec;
  const std::string root = MachineRoot();
  std::filesystem::create_directories(root + "/windows", ec);
  if (ec) return false;
  std::filesystem::create_directories(root + "/drive_c", ec);
  return !ec;
}

std::string MachineRootTag() {
  // FNV-1a over the root's path: short, stable, and different for each root.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : MachineRoot()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(text, 12);
}

std::optional<std::string> RegGetString(const std::string& key, const std::string& value) {
  const std::string file = RegistryFile();
  const std::string section = NormalKey(key);
  for (const std::string& name : GetProfileKeys(file, section)) {
    if (SameKey(name, value)) return GetProfileString(file, section, name, "", 65535);
  }
  return std::nullopt;
}

bool RegSetString(const std::string& key, const std::string& value, const std::string& data) {
  EnsureFolder(MachineRoot());
  return WriteProfileString(RegistryFile(), NormalKey(key), value, data);
}

bool RegDeleteValue(const std::string& key, const std::string& value) {
  const std::string section = NormalKey(key);
  return WriteProfileString(RegistryFile(), section, &value, nullptr);
}

bool RegDeleteKey(const std::string& key) {
  const std::string file = RegistryFile();
  const std::string target = NormalKey(key);
  bool ok = true;
  for (const std::string& section : GetProfileSections(file)) {
    if (IsKeyOrBelow(section, target))
      ok = WriteProfileString(file, section, nullptr, nullptr) && ok;
  }
  return ok;
}

bool RegKeyExists(const std::string& key) {
  const std::string target = NormalKey(key);
  for (const std::string& section : GetProfileSections(RegistryFile())) {
    if (IsKeyOrBelow(section, target)) return true;
  }
  return false;
}

}  // namespace vl40::platform
