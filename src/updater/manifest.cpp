// Reading the update manifest into its model.
#include "updater/manifest.h"

#include <cctype>

#include "platform/profile.h"
#include "platform/windows_path.h"

namespace vl40::updater {

namespace {

constexpr size_t kMaxString = 259;  // a 260-character buffer less its terminator
constexpr const char* kProgram = "Program";

// "File", "DestinationDir", ...: the name followed by the number in decimal.
std::string Numbered(const char* name, int n) {
  // Numbered("File", 3) is "File3", and Numbered("DestinationDir", 2) is "DestinationDir2".
  return name + std::to_string(n);
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

class Reader {
 public:
  explicit Reader(std::string path) : path_(std::move(path)) {}

  // Present only when non-empty, as with a one-blank default that comes back trimmed.
  std::optional<std::string> Optional(const std::string& section, const std::string& key) const {
    std::string value = platform::GetProfileString(path_, section, key, "", kMaxString);
    if (value.empty()) return std::nullopt;
    return value;
  }
  std::string String(const std::string& section, const std::string& key,
                     const std::string& def) const {
    // An empty value, whether written that way or absent, yields def.
    return Optional(section, key).value_or(def);
  }
  int32_t Int(const std::string& section, const std::string& key, int32_t def = 0) const {
    return platform::GetProfileInt(path_, section, key, def);
  }
  bool Flag(const std::string& section, const std::string& key) const {
    // Any non-zero number sets the flag; a missing key reads as 0, which means off.
    return Int(section, key) != 0;
  }

 private:
  std::string path_;
};

// Appends the refusal message for section/key when `name` cannot be used; true if so.
bool Refused(const std::string& section, const char* key, const std::string& name,
             bool leadingSeparatorAllowed, std::vector<std::string>* refused) {
  const auto why = RefuseOutsideName(name, leadingSeparatorAllowed);
  if (!why) return false;
  // Example message: File2: FileName "..\x.dll" climbs out of its folder; the entry is refused.
  refused->push_back(section + ": " + key + " \"" + name + "\" " + *why + "; the entry is refused");
  return true;
}

void ReadFiles(const Reader& ini, Manifest* manifest) {
  for (int n = 1;; ++n) {
    const std::string section = Numbered("File", n);
    const std::string fileName = ini.String(section, "FileName", "");
    // File sections are read from File1 upward and stop at the first one with no FileName, so
    // sections after a gap in the numbers are never read.
    if (fileName.empty()) break;

    FileEntry entry;
    // Needs manifest->packageFolder to be set before ReadFiles runs, as ReadManifest does.
    entry.packageFolder = manifest->packageFolder;
    entry.fileName = fileName;
    // A missing DestinationDir reads as 0, the installation folder.
    entry.destinationCode = ini.Int(section, "DestinationDir");
    entry.subFolder = ini.String(section, "FullPath", "");
    entry.dllRegister = ini.Flag(section, "DLLRegister");
    entry.addToGac = ini.Flag(section, "AddToGAC");
    entry.assemblyRegister = ini.Flag(section, "AssemblyRegister");
    entry.postCopyScript = ini.String(section, "PostCopyScript", "");
    entry.copyPolicy = CopyPolicyFromText(ini.String(section, "CopyPolicy", ""));

    // A bad file name spoils every destination of the file; a bad sub-folder only its own.
    const bool fileRefused = Refused(section, "FileName", fileName, false, &manifest->refused);
    // After a refused file name the loop still reads the further destinations but keeps no entry
    // for them. Because of the &&, their FullPath values are then neither checked nor reported.
    if (!fileRefused && !Refused(section, "FullPath", entry.subFolder, false, &manifest->refused))
      manifest->files.push_back(entry);
    // A first DestinationDir equal to kEndOfList means no further destinations are read.
    if (entry.destinationCode == kEndOfList) continue;

    // Further destinations share the file, its flags and script, but not its policy.
    for (int k = 2;; ++k) {
      // Further destinations are DestinationDir2, DestinationDir3 and so on, up to the first
      // missing key, which reads as kEndOfList.
      const int32_t code = ini.Int(section, Numbered("DestinationDir", k), kEndOfList);
      if (code == kEndOfList) break;
      const std::string fullPathKey = Numbered("FullPath", k);
      FileEntry further = entry;
      further.destinationCode = code;
      further.subFolder = ini.String(section, fullPathKey, "");
      // The policy is reset, so the file's CopyPolicy applies only to its first destination.
      further.copyPolicy = CopyPolicy::kDefault;
      if (!fileRefused &&
          !Refused(section, fullPathKey.c_str(), further.subFolder, false, &manifest->refused))
        manifest->files.push_back(further);
    }
  }
}

std::vector<std::string> ReadNames(const Reader& ini, const char* sectionName, const char* key) {
  std::vector<std::string> names;
  for (int n = 1;; ++n) {
    // Reads Service1/Name, Service2/Name and so on, stopping at the first empty name.
    std::string name = ini.String(Numbered(sectionName, n), key, "");
    if (name.empty()) break;
    names.push_back(std::move(name));
  }
  return names;
}

void ReadRemovals(const Reader& ini, Manifest* manifest) {
  for (int n = 1;; ++n) {
    const std::string section = Numbered("Remove", n);
    RemovalEntry removal;
    // A missing LocationDir reads as kEndOfList and ends the list; it is LocationDir, not Name,
    // that decides where removals stop.
    removal.locationDir = ini.Int(section, "LocationDir", kEndOfList);
    if (removal.locationDir == kEndOfList) break;
    removal.name = ini.String(section, "Name", "");
    // Removal names are written with a leading backslash ("\Old Invoice.report"), read
    // below the folder of their code.
    if (!Refused(section, "Name", removal.name, true, &manifest->refused))
      manifest->removals.push_back(std::move(removal));
  }
}

}  // namespace

CopyPolicy CopyPolicyFromText(std::string_view text) {
  // Matching is exact and case-sensitive; any other text, including empty text, maps to kDefault.
  if (text == "noOverwrite") return CopyPolicy::kNoOverwrite;
  if (text == "forceOverwrite") return CopyPolicy::kForceOverwrite;
  if (text == "versionGt") return CopyPolicy::kVersionGt;
  if (text == "versionGe") return CopyPolicy::kVersionGe;
  return CopyPolicy::kDefault;
}

std::optional<std::string> RefuseOutsideName(std::string_view name, bool leadingSeparatorAllowed) {
  // The drive check comes first, so "C:x" gets the drive message rather than the general ':' one.
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    return std::string("is absolute (it names a drive)");
  if (name.find(':') != std::string_view::npos)
    return std::string("holds a ':', which no file name may");
  // Two leading separators are checked before one, so "\\server\share" gets the network message.
  if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]))
    return std::string("is absolute (it names a network path)");
  // leadingSeparatorAllowed affects only this single-separator case.
  if (!name.empty() && IsSeparator(name[0]) && !leadingSeparatorAllowed)
    return std::string("is absolute (it starts at the root of a drive)");
  size_t start = 0;
  // The name is split on either separator, and any component exactly equal to ".." is refused:
  // "a\..\b" is refused, while "a..b" passes. The <= means the part after a trailing separator is
  // checked too.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return std::string("climbs out of its folder");
    start = end + 1;
  }
  return std::nullopt;
}

Manifest ReadManifest(const std::string& packageFolder) {
  Manifest manifest;
  manifest.packageFolder = packageFolder;
  // kManifestName is appended directly, without adding a separator.
  manifest.path = packageFolder + kManifestName;
  const Reader ini(manifest.path);

  manifest.fileCount = ini.Int(kProgram, "FileCount");
  manifest.update = ini.Optional(kProgram, "Update");
  manifest.version = ini.Optional(kProgram, "Version");
  // Each default is the member's own initial value, which is kept when the key is missing or
  // empty.
  manifest.indicator = ini.String(kProgram, "Indicator", manifest.indicator);
  manifest.minimum = ini.Optional(kProgram, "Minimum");
  manifest.maximum = ini.Optional(kProgram, "Maximum");
  manifest.installGuid = ini.String(kProgram, "InstallGUID", manifest.installGuid);
  manifest.configuration = ini.String(kProgram, "Configuration", manifest.configuration);
  manifest.silent = ini.Flag(kProgram, "Silent");
  manifest.noAskPath = ini.Flag(kProgram, "NoAskPath");
  manifest.installPdf = ini.Flag(kProgram, "InstallPDF");
  manifest.checkExcel = ini.Flag(kProgram, "CheckExcel");
  manifest.enableCrashDump = ini.Flag(kProgram, "EnableCrashDump");
  manifest.isStartUp = ini.Flag(kProgram, "IsStartUp");
  manifest.isSwiftel = ini.Flag(kProgram, "IsSwiftel");
  manifest.runOnCompletion = ini.Optional(kProgram, "RunOnCompletion");

  // Files come first, then services, directories and removals, and refusal messages accumulate in
  // that order.
  ReadFiles(ini, &manifest);
  manifest.services = ReadNames(ini, "Service", "Name");
  manifest.directories = ReadNames(ini, "Directory", "Path");
  ReadRemovals(ini, &manifest);
  return manifest;
}

bool ReadUseDataPathForReports() {
  // The file of the Windows folder, found without creating the folder when it is missing.
  const std::optional<std::string> path =
      platform::ResolveWindowsPath(std::string(platform::kWindowsFolderPath) + "\\Vorn.ini");
  // If the file has no local path the setting is off; a missing key reads as 0, which is off as
  // well.
  if (!path) return false;
  return platform::GetProfileInt(*path, "VL40", "UseDataPathForReports", 0) != 0;
}

}  // namespace vl40::updater
