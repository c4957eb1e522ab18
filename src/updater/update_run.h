// The update run: from the administrator check to the completion message, in the order
// the updater has always followed, and the application of the manifest's files with
// their copy policies. Paths stay in Windows form ("C:\Program Files\Vorn") throughout,
// as messages and the journal show them; they become paths on this machine only where a
// file is touched.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "updater/administrator.h"
#include "updater/destinations.h"
#include "updater/launcher.h"
#include "updater/manifest.h"
#include "updater/progress.h"
#include "updater/prompts.h"
#include "updater/running_programs.h"
#include "updater/system_steps.h"
#include "updater/version.h"

namespace vl40::updater {

// Message texts and captions, exactly as the updater shows them.
inline constexpr const char* kAdminCaption = "Administratve rights Required";
inline constexpr const char* kAdminText =
    "This application requires that you are an administrator on the local PC. Please log in "
    "as an administrator and try again.";
inline constexpr const char* kNoInstallationText =
    "Could not locate installation directory. You should reinstall your original Vorn Accounts "
    "program files then run this update.";
inline constexpr const char* kConfirmFolderFormat =
    "This program will update your application files in %s.\n\nIf this is the correct "
    "directory then choose 'Yes' to continue, otherwise choose 'No' to specify another "
    "directory";
inline constexpr const char* kWrongVersionText =
    "The selected directory is invalid or has an incorrect version of Vorn Accounts.";
// Followed by the manifest's Minimum, its four parts each written with at least two digits.
inline constexpr const char* kWrongVersionMinimumText =
    "The selected directory is invalid or has an incorrect version of Vorn Accounts.\n\nPlease "
    "select a directory containing Vorn Accounts version ";
inline constexpr const char* kBrowseTitle = "Please select your Vorn Accounts program folder";
inline constexpr const char* kFileFailedFormat =
    "Failed to update file %s. Do you wish to continue with the update?";
inline constexpr const char* kAssemblyFailedFormat =
    "Failed to add assembly %s to the Global Assembly Cache. Do you wish to continue with the "
    "update?";
inline constexpr const char* kSuccessText = "Program successfully updated.";
inline constexpr const char* kFailedText = "Installation failed.";
// Said when the manifest names files outside their folders; the package is refused.
inline constexpr const char* kRefusedPackageText =
    "This update package cannot be applied: some of its entries name files outside the "
    "folders they belong in.";

// Where the updater records crash-dump consent (value "DumpPermitted", a DWORD).
inline constexpr const char* kLumoKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorn\\Lumo 40";
inline constexpr const char* kUninstallKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr const char* kAccountsAppPathKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VORN.EXE";

// What the run takes from its surroundings; tests replace parts of it.
struct UpdateServices {
  Prompts* prompts = nullptr;          // required
  UpdateProgress* progress = nullptr;  // required
  std::function<bool()> isAdministrator = IsUserAdministrator;
  ProcessLister processes = platform::EnumerateProcesses;
  std::function<std::tm()> localTime;  // empty: the clock's local time
  // The services stopped before the copy and started after it; null: the services of
  // the registry file.
  ServiceControl* serviceControl = nullptr;
  Pacing pacing;
  // Stand-ins for programs Windows provides (regsvr32), see launcher.h.
  std::vector<ProgramSearch::StandIn> standIns;
  // Whether every program started is waited for. The updater waits only where it always
  // has; tests that look at what the programs did wait for all of them.
  bool waitForPrograms = false;
};

// The state of one run.
struct UpdateContext {
  Manifest manifest;
  DestinationFolders folders;
  std::string packageFolder;  // Windows form, with its trailing backslash
  std::vector<std::string> companyFolders;
  bool useDataPathForReports = false;

  const std::string& InstallFolder() const { return folders.Slot(FolderSlot::kInstall); }
  std::string DataRoot() const { return folders.Slot(FolderSlot::kDataRoot); }
};

// The installation folder recorded by the installer: "InstallLocation" of the uninstall
// key named `installGuid` (a trailing backslash dropped), else the accounts program's App
// Paths entry cut before "\VORN.EXE"; empty when neither is there.
std::string FindInstallDir(const std::string& installGuid);

// Whether the version of the indicator file (a Windows path) lies in the manifest's
// Minimum..Maximum range, each bound also requiring the same first part; true without
// looking at the file when neither bound is given.
bool CheckIndicatorVersion(const Manifest& manifest, const std::string& indicatorPath);

// The folder table and what the destination codes need, for an installation folder.
DestinationFolders SetUpFolders(const Manifest& manifest, const std::string& installFolder,
                                const std::string& packageFolder);

// Copies every file entry to its destinations; true when all were installed or needed no
// copy, false when any failed or the user stopped the update.
bool ApplyFiles(UpdateContext& context, UpdateServices& services);

// The whole run for the package in `packageFolder` (a path on this machine); 0 when the
// update completed, 1 when it failed, was refused or was cancelled.
int RunUpdate(const std::string& packageFolder, UpdateServices& services);

}  // namespace vl40::updater
