// The list of company data folders that the accounts program keeps in a plain text file
// "company" under its configuration folder: one folder per line. Reports, layouts and
// letters of an update go into every listed folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vl40::updater {

// Longest folder a line may name (a 260-character path less its terminator).
inline constexpr size_t kMaxFolderLine = 259;

// Windows-style path of the list: data root + cfg + "\company" (one backslash between).
std::string CompanyListPath(const std::string& dataRoot, const std::string& cfg);

// Whether a listed folder exists; the default tests it with stat on its path on this
// machine, without ever changing the process's current folder.
using FolderExists = std::function<bool(const std::string& folder)>;
bool FolderExistsOnDisk(const std::string& folder);

// Reads the list at `listPath` (a path on this machine) and appends to `folders` every
// folder that is absolute ("C:\...", "\\server\share\...", "/...") and exists, in upper
// case with a trailing backslash, in file order; returns how many were appended. A
// missing file adds none. Control bytes other than the line feed are dropped; a line
// longer than kMaxFolderLine is dropped whole, since what fits of it names some other
// folder; a last line without a line feed is not taken.
size_t ReadCompanyFolders(const std::string& listPath, std::vector<std::string>* folders,
                          const FolderExists& exists = FolderExistsOnDisk);

}  // namespace vl40::updater
