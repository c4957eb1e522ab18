// The update manifest "INSTALL.INI": every key it may hold, read into one model. The
// manifest lies in the package folder beside the updater and is read with the platform's
// profile rules (case-insensitive names, strings cut to 259 characters, integers
// defaulting to 0). Numbered sections and keys form lists that end at the first gap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl40::updater {

inline constexpr const char* kManifestName = "INSTALL.INI";
// A destination or removal code that ends its list.
inline constexpr int32_t kEndOfList = 99;

// How an existing copy at the destination is treated; the codes are the ones the
// manifest's texts map to.
enum class CopyPolicy : int32_t {
  kDefault = 0,         // empty or any other text: copy when the package's file is not older
  kNoOverwrite = 1,     // "noOverwrite": never replace an existing file
  kForceOverwrite = 2,  // "forceOverwrite": always copy
  kVersionGt = 3,       // "versionGt": copy only over an older versioned file
  kVersionGe = 4,       // "versionGe": copy over an older or equal versioned file
};

// The text must match exactly, case included; anything else is the default policy.
CopyPolicy CopyPolicyFromText(std::string_view text);

// One destination of one file of the package.
struct FileEntry {
  std::string packageFolder;    // with its trailing separator
  std::string fileName;         // in the package folder
  int32_t destinationCode = 0;  // see destinations.h
  std::string subFolder;        // below the destination folder; may hold backslashes
  bool dllRegister = false;
  bool addToGac = false;
  bool assemblyRegister = false;  // read and kept; nothing acts on it
  std::string postCopyScript;
  CopyPolicy copyPolicy = CopyPolicy::kDefault;
};

// A file (or, with code 17, an assembly) to take away after the copy.
struct RemovalEntry {
  int32_t locationDir = kEndOfList;
  std::string name;  // relative to the folder of locationDir
};

struct Manifest {
  std::string packageFolder;  // with its trailing separator
  std::string path;           // packageFolder + "INSTALL.INI"

  // [Program]. Strings that are absent (or empty) are nullopt where the callers tell
  // absence from a value; the others hold their default.
  int32_t fileCount = 0;
  std::optional<std::string> update;
  std::optional<std::string> version;
  std::string indicator = "Vorn.exe";
  std::optional<std::string> minimum;
  std::optional<std::string> maximum;
  std::string installGuid = "Vorn.exe";
  std::string configuration = "2008";
  bool silent = false;
  bool noAskPath = false;
  bool installPdf = false;
  bool checkExcel = false;
  bool enableCrashDump = false;
  bool isStartUp = false;
  bool isSwiftel = false;  // read and kept; no step depends on it
  std::optional<std::string> runOnCompletion;

  // One entry per destination, in manifest order.
  std::vector<FileEntry> files;
  std::vector<std::string> services;     // [ServiceN] Name
  std::vector<std::string> directories;  // [DirectoryN] Path
  std::vector<RemovalEntry> removals;

  // One message for each entry left out because a name in it would reach outside its
  // folder. A package with refused entries is not what its maker meant to ship: the run
  // ought to stop rather than install part of it.
  std::vector<std::string> refused;

  // The update's name as the progress dialog shows it and as the configuration file
  // records it: the two places default differently.
  std::string UpdateForTitle() const { return update.value_or("Update"); }
  std::string UpdateForConfig() const { return update.value_or("0"); }
  std::string VersionForConfig() const { return version.value_or("0"); }
};

// Reads packageFolder + "INSTALL.INI" (packageFolder ends with a separator). A missing
// manifest reads as an empty one: no files, every flag 0.
Manifest ReadManifest(const std::string& packageFolder);

// "UseDataPathForReports" of section "VL40" in "Vorn.ini" of the Windows folder.
bool ReadUseDataPathForReports();

// Why a name from the manifest cannot be used below its folder, or nullopt when it can:
// a drive ("C:..."), a network path ("\\server\..."), a ".." step anywhere, or - unless
// leadingSeparatorAllowed - a leading separator, which names the root of a drive.
std::optional<std::string> RefuseOutsideName(std::string_view name, bool leadingSeparatorAllowed);

}  // namespace vl40::updater
