// Absolute Windows paths ("C:\Program Files\Vorn\Vorn.exe") and the Linux paths under
// the machine root that stand for them, both ways, plus the shell's known folders.
//   "X:\a\b"              <root>/drive_x/a/b      (drive letter in lower case)
//   "C:\Windows\a"        <root>/windows/a        (the Windows folder, not drive_c)
//   "Z:\a\b"              /a/b                    (the whole Linux tree, as Wine does)
// Each component is looked up as spelt, else as the existing entry equal to it ignoring
// case; a missing component is kept as spelt. Paths this layer cannot map safely
// (relative, drive-relative, UNC or device paths, ".." components, characters no Windows
// name may hold) are refused, so a caller cannot land outside the root by accident.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vl40::platform {

// Known folders, each in its Windows form.
inline constexpr std::string_view kWindowsFolderPath = "C:\\Windows";
inline constexpr std::string_view kSystemFolderPath = "C:\\Windows\\system32";
inline constexpr std::string_view kProgramFilesPath = "C:\\Program Files";
inline constexpr std::string_view kCommonFilesPath = "C:\\Program Files\\Common Files";
// The common application-data folder (CSIDL 35).
inline constexpr std::string_view kCommonAppDataPath = "C:\\ProgramData";
// The common desktop folder.
inline constexpr std::string_view kDesktopPath = "C:\\Users\\Public\\Desktop";

// The Linux path of an absolute Windows path, or nullopt when it is refused; *error
// (optional) then says why. Nothing is created.
std::optional<std::string> ResolveWindowsPath(std::string_view windows_path,
                                              std::string* error = nullptr);

// As ResolveWindowsPath for a folder, and creates every missing folder of the chain as
// spelt (an existing folder is no error). nullopt when refused or when a folder could
// not be created.
std::optional<std::string> CreateWindowsFolder(std::string_view windows_folder,
                                               std::string* error = nullptr);

// The Windows form of a Linux path (made absolute and lexically normal first).
std::string WindowsPathOf(const std::string& linux_path);

// The entry of `folder` (empty: the current folder) whose name equals `name` ignoring
// case (ASCII); when several do, the smallest in byte order, so that the choice does
// not depend on directory order (a folder that came from a case-sensitive file system).
std::optional<std::string> FindEntryIgnoringCase(const std::string& folder, std::string_view name);

}  // namespace vl40::platform
