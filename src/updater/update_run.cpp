// The update run and the application of the manifest's files (see update_run.h).
#include "updater/update_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/pe_version.h"
#include "platform/win_error.h"
#include "platform/windows_path.h"
#include "updater/app_config.h"
#include "updater/assembly_cache.h"
#include "updater/company_folders.h"
#include "updater/copy_policy.h"
#include "updater/file_copy.h"
#include "updater/launcher.h"
#include "updater/removals.h"

namespace vl40::updater {

namespace {

// Folder names read from the registry fit a 260-character buffer or are not taken.
constexpr size_t kMaxPathBuffer = 260;

// A message with `text` in place of its "%s".
std::string Format(std::string_view format, const std::string& text) {
  const size_t at = format.find("%s");
  if (at == std::string_view::npos) return std::string(format);
  return std::string(format.substr(0, at)) + text + std::string(format.substr(at + 2));
}

// The version message naming the lowest version the package fits: each part in decimal,
// at least two digits.
std::string WrongVersionText(const Version& minimum) {
  std::string text = kWrongVersionMinimumText;
  for (size_t i = 0; i < minimum.parts.size(); ++i) {
    const std::string part = std::to_string(minimum.parts[i]);
    if (i > 0) text += '.';
    if (part.size() < 2) text += '0';
    text += part;
  }
  return text;
}

std::optional<std::string> RegistryText(const std::string& key, const std::string& value) {
  std::string data;
  if (platform::RegQueryString(key, value, kMaxPathBuffer, &data) != platform::kErrorSuccess)
    return std::nullopt;
  return data;
}

std::optional<Version> FileVersionOf(const std::string& path) {
  const std::optional<platform::PeVersionInfo> info = platform::ReadPeVersionFile(path);
  if (!info) return std::nullopt;
  Version version;
  for (size_t i = 0; i < 4; ++i) version.parts[i] = info->file.parts[i];
  return version;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

enum class InstallOutcome { kCopied, kKept, kFailed };

// One file to one destination (a Windows path whose folder exists).
// The programs of a run start through this: recorded in the transcript, found under the
// machine root, started without a shell.
Launch MakeLaunch(const UpdateContext& context, UpdateServices& services) {
  ProgramSearch search;
  search.folders = {context.packageFolder.substr(0, context.packageFolder.size() - 1),
                    std::string(platform::kSystemFolderPath),
                    std::string(platform::kWindowsFolderPath)};
  search.standIns = services.standIns;
  return [search, &services](const std::string& commandLine, bool wait) {
    services.prompts->NoteRun(commandLine);
    const StartResult started =
        StartCommandLine(commandLine, search, wait || services.waitForPrograms);
    if (!started.started)
      services.progress->Note("failed to run " + commandLine + ": " + started.error);
  };
}

// What a file's installation needs besides the file itself.
struct Installer {
  const UpdateContext& context;
  UpdateServices& services;
  Launch launch;
};

// The Linux path of the assembly cache, the Windows folder's "assembly".
std::string AssemblyCacheFolder() {
  return platform::ResolveWindowsPath(std::string(platform::kWindowsFolderPath) + "\\assembly")
      .value_or(std::string());
}

// What follows a copy: the registration of a server, the assembly cache, the script of
// the entry. False when the assembly cache refused the file and the user chose to stop.
bool AfterCopy(const Installer& installer, const FileEntry& entry, const std::string& destination,
               const std::string& target, std::string* error) {
  const UpdateContext& context = installer.context;
  if (entry.dllRegister) installer.launch(RegisterCommand(destination, false), false);
  if (entry.addToGac) {
    std::string why;
    const InstallResult result = InstallAssembly(target, AssemblyCacheFolder(), &why);
    if (result == InstallResult::kInstalled || result == InstallResult::kAlreadyInstalled) {
      installer.services.progress->Note("added " + destination + " to the assembly cache");
    } else {
      installer.services.progress->Note("failed to add " + destination +
                                        " to the assembly cache: " + why);
      // Asked even in a silent update: the user decides whether to go on without it.
      if (installer.services.prompts->ShowMessage(kUpdateCaption,
                                                  Format(kAssemblyFailedFormat, entry.fileName),
                                                  BoxStyle::kYesNo) == BoxButton::kNo) {
        *error = "the assembly cache did not take it: " + why;
        return false;
      }
    }
  }
  if (!entry.postCopyScript.empty()) {
    // Four arguments, each quoted so that it arrives whole: the script, the package
    // folder, the file's name and where it went.
    installer.launch(QuoteWindowsArgument(context.packageFolder + entry.postCopyScript) + " " +
                         QuoteWindowsArgument(context.packageFolder) + " " +
                         QuoteWindowsArgument(entry.fileName) + " " +
                         QuoteWindowsArgument(destination),
                     false);
  }
  return true;
}

InstallOutcome InstallFile(const Installer& installer, const FileEntry& entry,
                           const std::string& destination, std::string* error) {
  const UpdateContext& context = installer.context;
  std::string why;
  const std::optional<std::string> source =
      platform::ResolveWindowsPath(context.packageFolder + entry.fileName, &why);
  if (!source) {
    *error = "the package's file cannot be named here: " + why;
    return InstallOutcome::kFailed;
  }
  // A file the package lacks is a failure whatever the policy would say: the policy
  // compares versions, and a missing file's would read as 0.0.0.0 and keep the old file
  // as if the update had been applied.
  struct stat st {};
  if (stat(source->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "the package has no file " + entry.fileName;
    return InstallOutcome::kFailed;
  }
  const std::optional<std::string> target = platform::ResolveWindowsPath(destination, &why);
  if (!target) {
    *error = "the destination cannot be named here: " + why;
    return InstallOutcome::kFailed;
  }
  // A letter is always replaced, whatever its policy and version: the old one goes
  // before the decision. It is replaced here only once the new copy is whole.
  if (entry.destinationCode != kLettersCode && !ShouldCopy(entry, *source, *target, FileVersionOf))
    return InstallOutcome::kKept;
  if (!CopyFileAtomically(*source, *target, error)) return InstallOutcome::kFailed;
  return AfterCopy(installer, entry, destination, *target, error) ? InstallOutcome::kCopied
                                                                  : InstallOutcome::kFailed;
}

bool IsCompanyDestination(const UpdateContext& context, int32_t code) {
  return (context.useDataPathForReports && code == kReportsCode) || code == kLayoutsCode ||
         code == kLettersCode;
}

const char* CompanySubFolder(int32_t code) {
  if (code == kReportsCode) return "REPORTS";
  if (code == kLayoutsCode) return "LAYOUTS";
  return "LETTERS";
}

// Creates `folder` (Windows form) and installs the entry's file into it; the outcome is
// noted on the progress stream.
InstallOutcome InstallInto(const Installer& installer, const FileEntry& entry,
                           const std::string& folder, std::string* destination) {
  UpdateProgress& progress = *installer.services.progress;
  *destination = folder + "\\" + entry.fileName;
  std::string error;
  InstallOutcome outcome = InstallOutcome::kFailed;
  if (folder.empty() || folder.front() == '\\') {
    // A folder the machine does not know (no installation found, a program that is not
    // installed): the file would land in the root of a drive.
    error = "its destination folder (code " + std::to_string(entry.destinationCode) +
            ") is not known on this machine";
  } else if (!platform::CreateWindowsFolder(folder, &error)) {
    error = "the folder cannot be created: " + error;
  } else {
    outcome = InstallFile(installer, entry, *destination, &error);
  }
  switch (outcome) {
    case InstallOutcome::kCopied:
      progress.Note("copied " + *destination);
      break;
    case InstallOutcome::kKept:
      progress.Note("kept " + *destination);
      break;
    case InstallOutcome::kFailed:
      progress.Note("failed " + *destination + ": " + error);
      break;
  }
  return outcome;
}

// Asks whether to go on after a failed file; false when the user says No.
bool AskToContinue(Prompts& prompts, const std::string& destination) {
  return prompts.ShowMessage(kUpdateCaption, Format(kFileFailedFormat, destination),
                             BoxStyle::kYesNo) == BoxButton::kYes;
}

// The Windows path of a removal's folder on this machine; empty when it has none.
std::string RemovalFolder(const UpdateContext& context, int32_t code) {
  const std::string folder = ResolveDestination(code, context.folders, context.manifest.isStartUp);
  if (folder.empty() || folder.front() == '\\') return {};
  return platform::ResolveWindowsPath(folder).value_or(std::string());
}

void FinishUpdate(UpdateContext& context, UpdateServices& services) {
  const Manifest& manifest = context.manifest;
  UpdateProgress& progress = *services.progress;
  if (manifest.installPdf)
    InstallPdfDriver(MakeLaunch(context, services), progress, services.pacing);
  platform::RegSetDword(kLumoKey, "DumpPermitted", manifest.enableCrashDump ? 1 : 0);

  const std::tm now = services.localTime ? services.localTime() : LocalNow();
  const std::string configWindows =
      ApplicationConfigPath(std::string(platform::kCommonAppDataPath), manifest.configuration);
  if (const std::optional<std::string> config = platform::ResolveWindowsPath(configWindows)) {
    if (UpdateApplicationConfig(*config, manifest, now) == ConfigUpdateResult::kSaveFailed)
      progress.Note("failed " + configWindows + ": the configuration could not be saved");
  }

  if (!manifest.removals.empty()) {
    std::string backup;
    const std::string install = context.InstallFolder();
    if (!install.empty() && install.front() != '\\')
      backup = platform::CreateWindowsFolder(install + "\\" + kOldReportsFolder).value_or("");
    std::vector<RemovalEntry> removals;
    for (const RemovalEntry& removal : manifest.removals) {
      // Retired files need the backup folder; without it they stay where they are.
      if (backup.empty() && removal.locationDir != kAssemblyCode && IsRetiredFile(removal.name))
        continue;
      removals.push_back(removal);
    }
    const auto outcomes = ProcessRemovals(
        removals, [&context](int32_t code) { return RemovalFolder(context, code); }, backup,
        [&progress](const std::string& name) {
          std::string error;
          const size_t removed = UninstallAssembly(name, AssemblyCacheFolder(), &error);
          if (removed > 0) progress.Note("removed " + name + " from the assembly cache");
          if (!error.empty()) progress.Note("failed to remove " + name + ": " + error);
        });
    for (const RemovalOutcome& outcome : outcomes) {
      if (outcome.action == RemovalOutcome::Action::kRetired)
        progress.Note("retired " + platform::WindowsPathOf(outcome.target) + " to " +
                      platform::WindowsPathOf(outcome.backup));
      else if (outcome.action == RemovalOutcome::Action::kDeleted)
        progress.Note("deleted " + platform::WindowsPathOf(outcome.target));
      else if (outcome.action == RemovalOutcome::Action::kFailed)
        progress.Note("failed to remove " + platform::WindowsPathOf(outcome.target));
    }
  }

  if (!manifest.silent) services.prompts->ShowMessage(kUpdateCaption, kSuccessText, BoxStyle::kOk);

  if (manifest.runOnCompletion) MakeLaunch(context, services)(*manifest.runOnCompletion, false);
}

}  // namespace

std::string FindInstallDir(const std::string& installGuid) {
  if (std::optional<std::string> location =
          RegistryText(kUninstallKey + installGuid, "InstallLocation")) {
    if (!location->empty() && location->back() == '\\') location->pop_back();
    return *location;
  }
  if (std::optional<std::string> path = RegistryText(kAccountsAppPathKey, "")) {
    const size_t cut = path->find("\\VORN.EXE");
    if (cut != std::string::npos) path->resize(cut);
    return *path;
  }
  return {};
}

bool CheckIndicatorVersion(const Manifest& manifest, const std::string& indicatorPath) {
  if (!manifest.minimum && !manifest.maximum) return true;
  const std::optional<std::string> path = platform::ResolveWindowsPath(indicatorPath);
  if (!path) return false;
  const std::optional<Version> installed = FileVersionOf(*path);
  if (!installed) return false;
  if (manifest.minimum) {
    const Version minimum = ParseVersion(*manifest.minimum);
    if (installed->parts[0] != minimum.parts[0] || *installed < minimum) return false;
  }
  if (manifest.maximum) {
    const Version maximum = ParseVersion(*manifest.maximum);
    if (installed->parts[0] != maximum.parts[0] || maximum < *installed) return false;
  }
  return true;
}

DestinationFolders SetUpFolders(const Manifest& manifest, const std::string& installFolder,
                                const std::string& packageFolder) {
  const std::string machine = "HKEY_LOCAL_MACHINE\\";
  const std::string current = machine + kCurrentVersionKey;
  KnownFolders known;
  known.install = installFolder;
  known.contactManager =
      RegistryText(machine + kContactManagerAppPath, "Path").value_or(std::string());
  known.system = platform::kSystemFolderPath;
  known.regServer = RegistryText(machine + kRegServerAppPath, "Path").value_or(std::string());
  known.package = packageFolder;
  known.windows = platform::kWindowsFolderPath;
  // The registry's folders win; a machine without them has the usual ones.
  known.programFiles =
      RegistryText(current, "ProgramFilesDir").value_or(std::string(platform::kProgramFilesPath));
  known.commonFiles =
      RegistryText(current, "CommonFilesDir").value_or(std::string(platform::kCommonFilesPath));
  known.commonAppData = platform::kCommonAppDataPath;
  known.desktop = platform::kDesktopPath;

  DestinationFolders folders;
  folders.slots = FillFolderTable(known, manifest.isStartUp);
  folders.configuration = manifest.configuration;
  for (const char* hive : {"HKEY_CURRENT_USER\\", "HKEY_LOCAL_MACHINE\\"}) {
    std::optional<std::string> reports =
        RegistryText(hive + ReportsPathKey(manifest.configuration), "ReportsPath");
    if (reports && !reports->empty()) {
      folders.reportsPath = std::move(reports);
      break;
    }
  }
  return folders;
}

bool ApplyFiles(UpdateContext& context, UpdateServices& services) {
  UpdateProgress& progress = *services.progress;
  Prompts& prompts = *services.prompts;
  const Manifest& manifest = context.manifest;
  const Installer installer{context, services, MakeLaunch(context, services)};
  progress.SetPosition(0);
  bool result = true;
  bool abort = false;
  int32_t count = 0;
  for (const FileEntry& entry : manifest.files) {
    if (abort) break;
    progress.SetPosition(++count);
    const int32_t code = entry.destinationCode;
    if (IsCompanyDestination(context, code)) {
      // Every company gets the file, and so does the default company folder.
      std::vector<std::string> companies = context.companyFolders;
      companies.push_back(context.DataRoot() + context.folders.Cfg() + "\\company.000\\");
      for (const std::string& company : companies) {
        std::string folder = company + CompanySubFolder(code);
        if (!entry.subFolder.empty()) folder += "\\" + entry.subFolder;
        std::string destination;
        if (InstallInto(installer, entry, folder, &destination) != InstallOutcome::kFailed)
          continue;
        result = false;
        if (!manifest.silent && !AskToContinue(prompts, destination)) {
          abort = true;
          break;
        }
      }
      continue;
    }
    std::string folder = ResolveDestination(code, context.folders, manifest.isStartUp);
    if (!entry.subFolder.empty()) folder += "\\" + entry.subFolder;
    std::string destination;
    if (InstallInto(installer, entry, folder, &destination) != InstallOutcome::kFailed) continue;
    // A failure under Silent is not asked about but still fails the run: an update that
    // left a file out must not record itself as applied.
    result = false;
    if (!manifest.silent && !AskToContinue(prompts, destination)) abort = true;
  }
  return result && !abort;
}

int RunUpdate(const std::string& packageFolder, UpdateServices& services) {
  Prompts& prompts = *services.prompts;
  UpdateProgress& progress = *services.progress;

  UpdateContext context;
  std::string linuxFolder = packageFolder;
  if (linuxFolder.empty() || linuxFolder.back() != '/') linuxFolder += '/';
  context.manifest = ReadManifest(linuxFolder);
  context.packageFolder = platform::WindowsPathOf(linuxFolder);
  if (context.packageFolder.back() != '\\') context.packageFolder += '\\';
  const Manifest& manifest = context.manifest;

  // The progress dialog as it opens.
  progress.SetTitle("Applying " + manifest.UpdateForTitle() + ", please wait...");
  progress.SetRange(manifest.fileCount);

  if (!services.isAdministrator()) {
    prompts.ShowMessage(kAdminCaption, kAdminText, BoxStyle::kOk);
    return 1;
  }
  if (!manifest.refused.empty()) {
    std::string text = kRefusedPackageText;
    for (const std::string& why : manifest.refused) text += "\n" + why;
    prompts.ShowMessage(kUpdateCaption, text, BoxStyle::kOk);
    return 1;
  }

  context.folders =
      SetUpFolders(manifest, FindInstallDir(manifest.installGuid), context.packageFolder);
  std::string& install = context.folders.slots[static_cast<size_t>(FolderSlot::kInstall)];

  if (!CheckRunningPrograms(prompts, manifest.checkExcel, services.processes)) return 1;

  if (!manifest.noAskPath) {
    if (install.empty()) {
      prompts.ShowMessage(kUpdateCaption, kNoInstallationText, BoxStyle::kOk);
      return 1;
    }
    if (prompts.ShowMessage(kUpdateCaption, Format(kConfirmFolderFormat, install),
                            BoxStyle::kYesNo) == BoxButton::kNo) {
      const std::optional<std::string> chosen = prompts.BrowseForFolder(kBrowseTitle);
      if (!chosen) return 1;
      install = *chosen;
    }
    while (!CheckIndicatorVersion(manifest, install + "\\" + manifest.indicator)) {
      std::string text = kWrongVersionText;
      if (manifest.minimum) text = WrongVersionText(ParseVersion(*manifest.minimum));
      prompts.ShowMessage(kUpdateCaption, text, BoxStyle::kOk);
      const std::optional<std::string> chosen = prompts.BrowseForFolder(kBrowseTitle);
      if (!chosen) return 1;
      install = *chosen;
    }
  }

  // From here on the machine is changed.
  if (const std::optional<std::string> list =
          platform::ResolveWindowsPath(CompanyListPath(context.DataRoot(), context.folders.Cfg())))
    ReadCompanyFolders(*list, &context.companyFolders);
  // A folder of this machine's own tree is used in its Windows form, as every other path.
  for (std::string& company : context.companyFolders) {
    if (company.starts_with("/"))
      company = platform::WindowsPathOf(platform::NativePath(company)) + "\\";
  }
  context.useDataPathForReports = ReadUseDataPathForReports();
  if (manifest.installPdf) RemovePdfDriver(MakeLaunch(context, services), progress);
  CreateManifestDirectories(manifest.directories, progress);

  RegistryServiceControl registryServices;
  ServiceControl& serviceControl =
      services.serviceControl != nullptr ? *services.serviceControl : registryServices;
  StopServices(manifest.services, serviceControl, progress, services.pacing);
  // The services go back to running on every way out from here.
  struct RestartServices {
    const std::vector<std::string>& names;
    ServiceControl& control;
    UpdateProgress& progress;
    const Pacing& pacing;
    ~RestartServices() { StartServices(names, control, progress, pacing); }
  } restart{manifest.services, serviceControl, progress, services.pacing};

  if (ApplyFiles(context, services)) {
    FinishUpdate(context, services);
    return 0;
  }
  if (!manifest.silent) prompts.ShowMessage(kUpdateCaption, kFailedText, BoxStyle::kOk);
  return 1;
}

}  // namespace vl40::updater
