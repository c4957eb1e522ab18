// The machine root folder and the registry file kept in it.
#include "platform/machine_root.h"
#include "platform/ascii_case.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/profile.h"
#include "platform/win_error.h"

namespace vl40::platform {

namespace {

// Guards g_root_override, which MachineRoot and SetMachineRoot may touch from different threads.
std::mutex g_root_mutex;
std::string g_root_override;

std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string EnsureFolder(const std::string& folder) {
  std::error_code ec;
  // Errors are ignored here; the folder's path is returned whether or not it could be created.
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::string RegistryFile() {
  return MachineRoot() + "/registry.ini";
}

// True when `section` is the key `key` or a key below it.
bool IsKeyOrBelow(const std::string& section, const std::string& key) {
  // At equal length the whole name must match; if the section is longer, the next character must
  // be '\', so "A\B" matches "a\b\c" but not "A\Bx".
  if (section.size() == key.size()) return SameIgnoringCase(section, key);
  return section.size() > key.size() && section[key.size()] == '\\' &&
         SameIgnoringCase(section.substr(0, key.size()), key);
}

// Registry paths are written with '\'; a trailing one names the same key.
std::string NormalKey(std::string key) {
  // For example, "HKLM/Software\" becomes "HKLM\Software", so both spellings name the same
  // section.
  for (char& c : key)
    if (c == '/') c = '\\';
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

// Registry values are read whole; RegQueryString applies the caller's bound.
constexpr size_t kUnbounded = static_cast<size_t>(-1) / 2;

// The default value of a key: "@" in the file, as the registry's export format has it.
std::string ValueName(const std::string& value) {
  return value.empty() ? "@" : value;
}

// The text written for a string value. The profile reader trims blanks around a value
// and takes off one pair of surrounding quotes, so a value that would lose either is
// written inside one more pair of quotes.
std::string Stored(const std::string& data) {
  // Both checks need at least one character, so empty data is stored as it is.
  if (data.empty()) return data;
  const bool blank_edge = std::isspace(static_cast<unsigned char>(data.front())) ||
                          std::isspace(static_cast<unsigned char>(data.back()));
  const bool quoted = data.size() >= 2 && (data.front() == '"' || data.front() == '\'') &&
                      data.back() == data.front();
  // For example, " a" is stored as "" a"" and 'x' as "'x'" inside double quotes, so the reader's
  // trimming or unquoting gives back the original data.
  if (blank_edge || quoted) return "\"" + data + "\"";
  return data;
}

// "dword:" and exactly eight hex digits (either case).
std::optional<uint32_t> ParseDword(const std::string& text) {
  constexpr size_t kPrefix = 6;
  if (text.size() != kPrefix + 8 || !SameIgnoringCase(text.substr(0, kPrefix), "dword:"))
    return std::nullopt;
  uint32_t value = 0;
  for (size_t i = kPrefix; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isxdigit(c)) return std::nullopt;
    // For example, "dword:0000002a" reads its digits in order and builds 2*16+10 = 42.
    const uint32_t digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::string MachineRoot() {
  {
    std::lock_guard<std::mutex> lock(g_root_mutex);
    // The override wins, and it is read under the lock; the environment is consulted again on
    // every call.
    if (!g_root_override.empty()) return g_root_override;
  }
  if (const char* root = std::getenv("VL40_ROOT"); root != nullptr && *root != '\0')
    return Trimmed(root);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0')
    return Trimmed(std::string(xdg) + "/vl40");
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return Trimmed(std::string(home) + "/.local/share/vl40");
  // This is used only when none of the three variables is set or non-empty.
  return "/tmp/vl40";
}

std::string SetMachineRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(g_root_mutex);
  std::string previous = g_root_override;
  // Only the override is trimmed and stored; an empty text clears it, so the environment applies
  // again.
  g_root_override = root.empty() ? std::string() : Trimmed(root);
  return previous;
}

std::string WindowsFolder() {
  return EnsureFolder(MachineRoot() + "/windows");
}

std::string DriveFolder(char letter) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  return EnsureFolder(MachineRoot() + "/drive_" + std::string(1, lower));
}

bool EnsureMachineRoot() {
  std::error_code ec;
  const std::string root = MachineRoot();
  std::filesystem::create_directories(root + "/windows", ec);
  // The same error_code is reused, so it is checked after each create_directories before it is
  // overwritten.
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
  // 16 hex digits are printed and the first 12 are kept, the high 48 bits of the hash.
  return std::string(text, 12);
}

std::optional<std::string> RegGetString(const std::string& key, const std::string& value) {
  const std::string file = RegistryFile();
  const std::string section = NormalKey(key);
  const std::string name = ValueName(value);
  // Value names are matched ignoring case by scanning the section's stored keys; the stored
  // spelling is then passed to the reader.
  for (const std::string& stored : GetProfileKeys(file, section)) {
    if (SameIgnoringCase(stored, name))
      return GetProfileString(file, section, stored, "", kUnbounded);
  }
  return std::nullopt;
}

bool RegSetString(const std::string& key, const std::string& value, const std::string& data) {
  const std::string section = NormalKey(key);
  const std::string name = ValueName(value);
  // These characters would break the file's layout: "]" or a line break would end a section
  // header, "=" would split the name, and a leading ";" or "[" would read as a comment or a
  // section. name is never empty because ValueName turns "" into "@".
  if (section.empty() || section.find_first_of("]\r\n") != std::string::npos ||
      name.find_first_of("=\r\n") != std::string::npos || name.front() == ';' ||
      name.front() == '[' || data.find_first_of("\r\n") != std::string::npos)
    return false;
  EnsureFolder(MachineRoot());
  return WriteProfileString(RegistryFile(), section, name, Stored(data));
}

uint32_t RegQueryString(const std::string& key, const std::string& value, size_t buffer_chars,
                        std::string* data) {
  const std::optional<std::string> text = RegGetString(key, value);
  if (!text) return kErrorFileNotFound;
  // Any text that parses as a DWORD counts as a DWORD value, so it is refused as a string.
  if (ParseDword(*text)) return kErrorDatatypeMismatch;
  // The terminator needs room too: "abc" needs 4 characters, so a buffer of 3 returns
  // kErrorMoreData and leaves *data untouched.
  if (text->size() + 1 > buffer_chars) return kErrorMoreData;
  *data = *text;
  return kErrorSuccess;
}

std::optional<uint32_t> RegGetDword(const std::string& key, const std::string& value) {
  const std::optional<std::string> text = RegGetString(key, value);
  if (!text) return std::nullopt;
  return ParseDword(*text);
}

bool RegSetDword(const std::string& key, const std::string& value, uint32_t data) {
  char text[32];
  // For example, 42 is written as "dword:0000002a", the exact form ParseDword accepts.
  std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(data));
  return RegSetString(key, value, text);
}

std::vector<std::string> RegEnumSubkeys(const std::string& key) {
  const std::string target = NormalKey(key);
  std::vector<std::string> names;
  for (const std::string& section : GetProfileSections(RegistryFile())) {
    const std::string normal = NormalKey(section);
    // The length test skips the key's own section, so only sections with at least one character
    // after the key and its '\' remain.
    if (normal.size() <= target.size() + 1 || !IsKeyOrBelow(normal, target)) continue;
    const size_t start = target.size() + 1;
    const size_t end = normal.find('\\', start);
    // For target "A" and section "A\B\C", start is 2, end is 3 and the name is "B"; with no
    // further '\', npos takes the rest of the section.
    const std::string name = normal.substr(start, end == std::string::npos ? end : end - start);
    if (name.empty()) continue;
    bool seen = false;
    // The scan is linear over the names found so far, comparing them ignoring case.
    for (const std::string& known : names) seen = seen || SameIgnoringCase(known, name);
    if (!seen) names.push_back(name);
  }
  return names;
}

bool RegDeleteValue(const std::string& key, const std::string& value) {
  const std::string section = NormalKey(key);
  const std::string name = ValueName(value);
  return WriteProfileString(RegistryFile(), section, &name, nullptr);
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
    // A key exists if its own section or any deeper section is present, even when that section has
    // no values.
    if (IsKeyOrBelow(section, target)) return true;
  }
  return false;
}

}  // namespace vl40::platform
