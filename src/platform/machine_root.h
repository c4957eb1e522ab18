// The machine root: one folder standing in for the parts of a Windows machine the
// system reaches by name - "the Windows folder", the drives behind "c:\..." paths and
// the registry - laid out the way Wine keeps drive_c:
//   <root>/windows/        the Windows folder (VORN.INI, VFXODBC.INI, ...)
//   <root>/drive_c/        what "c:\..." means (one folder per drive letter)
//   <root>/registry.ini    registry keys as sections, values as keys
// The folder is named by the environment variable VL40_ROOT; without it,
// $XDG_DATA_HOME/vl40, else $HOME/.local/share/vl40. Tests point it at a temporary
// folder. Shared-memory and mutex names are also made unique per machine root, so that
// tests with their own roots never meet each other's log blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vl40::platform {

// The machine root folder, without a trailing '/'. Read from the environment at each
// call unless a test set it with SetMachineRoot.
std::string MachineRoot();
// Overrides the environment for this process (tests); an empty text removes the
// override. Returns the previous override (empty when there was none).
std::string SetMachineRoot(const std::string& root);

// "<root>/windows" (created when missing).
std::string WindowsFolder();
// "<root>/drive_<letter>" for a drive letter, lower case (created when missing).
std::string DriveFolder(char letter);

// Creates the root's folders if they are missing; false when that is impossible.
bool EnsureMachineRoot();

// A short tag unique to the machine root, for names that are global to the machine
// (POSIX shared memory and semaphores).
std::string MachineRootTag();

// Registry values kept in <root>/registry.ini. `key` is the full path, for example
// "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorn\\Accounts"; key paths and value names are
// compared ignoring case. A key's default value is stored under the name "@"; an empty
// value name means it too. A DWORD value is stored as "Name=dword:0000002a" (eight hex
// digits); any other text is a string value.
// RegGetString gives the stored text unbounded (a DWORD value's text included).
std::optional<std::string> RegGetString(const std::string& key, const std::string& value);
// Refuses (false) key paths or names the file cannot hold (line breaks, "]" in a key,
// "=" in a name) and data with line breaks; blanks and quotes around data are kept.
bool RegSetString(const std::string& key, const std::string& value, const std::string& data);
// A string value read into a caller's buffer of `buffer_chars` characters, terminator
// included, as a program reads it into a fixed array: 0 and *data set when it fits;
// kErrorMoreData (nothing stored, never a cut value) when it does not;
// kErrorFileNotFound when absent; kErrorDatatypeMismatch for a DWORD value.
uint32_t RegQueryString(const std::string& key, const std::string& value, size_t buffer_chars,
                        std::string* data);
// A DWORD value; nullopt when absent or not a DWORD.
std::optional<uint32_t> RegGetDword(const std::string& key, const std::string& value);
bool RegSetDword(const std::string& key, const std::string& value, uint32_t data);
// The names of the keys directly below `key` (also those that exist only as the path of
// a deeper key), once each ignoring case, in the order they first appear in the file.
std::vector<std::string> RegEnumSubkeys(const std::string& key);
bool RegDeleteValue(const std::string& key, const std::string& value);
// Deletes the key and every key below it.
bool RegDeleteKey(const std::string& key);
bool RegKeyExists(const std::string& key);

}  // namespace vl40::platform
