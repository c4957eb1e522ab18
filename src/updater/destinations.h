// Where the files of an update go: the table of sixteen folders the run fills once, and
// the destination codes of the manifest that map onto it. Both are kept as data, the
// way the manifest's authors read them. Folders here are Windows-style texts joined with
// backslashes; turning them into paths on this machine is the platform layer's work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vl40::updater {

// Slots of the folder table.
enum class FolderSlot : size_t {
  kInstall = 0,            // installation folder
  kContactManager = 1,     // "Path" of the contact manager's App Paths key
  kSystem = 2,             // system folder
  kRegServer = 3,          // "Path" of the registration server's App Paths key
  kLumo40 = 4,             // common files + "\Vorn Lumo40"
  kKdw = 5,                // common files + "\Vorn KDW"
  kReportDesigner = 6,     // common files + "\Vorn Report Designer 2007"
  kUnused = 7,             // never filled
  kContactManagerKey = 8,  // the App Paths key name itself (for lookups only)
  kPackage = 9,            // package folder
  kRegServerKey = 10,      // the App Paths key name itself (for lookups only)
  kWindows = 11,           // Windows folder
  kProgramFiles = 12,      // program files folder
  kCommonFiles = 13,       // common files folder
  kDataRoot = 14,          // common application data + "\Vorn\Accounts" or "\Vorn\Start-up"
  kDesktop = 15,           // desktop folder
};
inline constexpr size_t kFolderSlotCount = 16;
using FolderTable = std::array<std::string, kFolderSlotCount>;

inline constexpr const char* kContactManagerAppPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\cmgr.exe";
inline constexpr const char* kRegServerAppPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VNRegSvr.Exe";
// Under HKEY_LOCAL_MACHINE: values "CommonFilesDir" and "ProgramFilesDir".
inline constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr const char* kDesktopFallback = "C:\\Documents and Settings\\All Users\\Desktop";

// What the run learns from the system before filling the table; empty when unknown.
struct KnownFolders {
  std::string install;
  std::string contactManager;  // "Path" of kContactManagerAppPath
  std::string system;
  std::string regServer;  // "Path" of kRegServerAppPath
  std::string package;
  std::string windows;
  std::string programFiles;
  std::string commonFiles;
  std::string commonAppData;  // the common application-data folder
  std::string desktop;        // empty when the shell could not say
};

FolderTable FillFolderTable(const KnownFolders& known, bool isStartUp);

// How a destination code finds its base folder.
enum class DestinationBase {
  kSlot,             // a slot of the table, plus a suffix
  kReports,          // the reports folder (a setting, else below the data root)
  kLayouts,          // below the data root
  kLetters,          // below the data root
  kAssembly,         // Windows folder + "\Assembly"
  kProductPrograms,  // program files + "\Vorn"
};

struct DestinationRule {
  int32_t code;
  DestinationBase base;
  FolderSlot slot;     // for kSlot
  const char* suffix;  // for kSlot
};

inline constexpr DestinationRule kDestinationRules[] = {
    {0, DestinationBase::kSlot, FolderSlot::kInstall, ""},
    {1, DestinationBase::kSlot, FolderSlot::kSystem, ""},
    {2, DestinationBase::kSlot, FolderSlot::kLumo40, ""},
    {3, DestinationBase::kSlot, FolderSlot::kContactManager, ""},
    {4, DestinationBase::kSlot, FolderSlot::kRegServer, ""},
    {5, DestinationBase::kSlot, FolderSlot::kWindows, ""},
    {6, DestinationBase::kSlot, FolderSlot::kKdw, ""},
    {7, DestinationBase::kSlot, FolderSlot::kInstall, "\\Dovel"},
    {8, DestinationBase::kSlot, FolderSlot::kReportDesigner, ""},
    {9, DestinationBase::kSlot, FolderSlot::kProgramFiles, ""},
    {10, DestinationBase::kSlot, FolderSlot::kCommonFiles, ""},
    {11, DestinationBase::kReports, FolderSlot::kDataRoot, ""},
    {12, DestinationBase::kLayouts, FolderSlot::kDataRoot, ""},
    {13, DestinationBase::kSlot, FolderSlot::kDesktop, ""},
    {14, DestinationBase::kLetters, FolderSlot::kDataRoot, ""},
    {15, DestinationBase::kSlot, FolderSlot::kDataRoot, ""},
    {16, DestinationBase::kSlot, FolderSlot::kInstall, "\\Tutorials"},
    {17, DestinationBase::kAssembly, FolderSlot::kWindows, ""},
    {18, DestinationBase::kProductPrograms, FolderSlot::kProgramFiles, ""},
};
// Destination codes of the company folders' sub-folders.
inline constexpr int32_t kReportsCode = 11;
inline constexpr int32_t kLayoutsCode = 12;
inline constexpr int32_t kLettersCode = 14;
inline constexpr int32_t kAssemblyCode = 17;

// The folder table and what the codes need besides it.
struct DestinationFolders {
  FolderTable slots;
  std::string configuration = "2008";  // the manifest's "Configuration"
  // "ReportsPath" of the configuration's settings key (see ReportsPathKey), the first
  // non-empty of the current user's and the machine's; nullopt when neither has one.
  std::optional<std::string> reportsPath;

  const std::string& Slot(FolderSlot slot) const { return slots[static_cast<size_t>(slot)]; }
  std::string Cfg() const { return "\\" + configuration; }
};

// "Software\Vorn\Accounts <configuration>\Settings" (one blank before the name).
std::string ReportsPathKey(const std::string& configuration);

// The base folder of a destination code; a code not in the table means the installation
// folder.
std::string ResolveDestination(int32_t code, const DestinationFolders& folders, bool startUp);

}  // namespace vl40::updater
