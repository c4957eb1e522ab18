// Filling the folder table and resolving destination codes against it.
#include "updater/destinations.h"

namespace vl40::updater {

// Each slot takes a known folder or a folder derived from one. The start-up edition changes only
// the data root's last folder: common app data "D" gives "D\Vorn\Start-up" instead of
// "D\Vorn\Accounts". kUnused is never set and stays an empty string. An empty desktop falls back
// to kDesktopFallback.
FolderTable FillFolderTable(const KnownFolders& known, bool isStartUp) {
  FolderTable table;
  // The lambda turns the enum slot into its array index, so each call below pairs a slot with its
  // value.
  auto set = [&table](FolderSlot slot, std::string value) {
    table[static_cast<size_t>(slot)] = std::move(value);
  };
  set(FolderSlot::kInstall, known.install);
  set(FolderSlot::kContactManager, known.contactManager);
  set(FolderSlot::kSystem, known.system);
  set(FolderSlot::kRegServer, known.regServer);
  set(FolderSlot::kLumo40, known.commonFiles + "\\Vorn Lumo40");
  set(FolderSlot::kKdw, known.commonFiles + "\\Vorn KDW");
  set(FolderSlot::kReportDesigner, known.commonFiles + "\\Vorn Report Designer 2007");
  set(FolderSlot::kContactManagerKey, kContactManagerAppPath);
  set(FolderSlot::kPackage, known.package);
  set(FolderSlot::kRegServerKey, kRegServerAppPath);
  set(FolderSlot::kWindows, known.windows);
  set(FolderSlot::kProgramFiles, known.programFiles);
  set(FolderSlot::kCommonFiles, known.commonFiles);
  set(FolderSlot::kDataRoot,
      known.commonAppData + (isStartUp ? "\\Vorn\\Start-up" : "\\Vorn\\Accounts"));
  set(FolderSlot::kDesktop, known.desktop.empty() ? kDesktopFallback : known.desktop);
  return table;
}

std::string ReportsPathKey(const std::string& configuration) {
  // With configuration "2008" the key is "Software\Vorn\Accounts 2008\Settings"; the name follows
  // exactly one blank.
  return "Software\\Vorn\\Accounts " + configuration + "\\Settings";
}

std::string ResolveDestination(int32_t code, const DestinationFolders& folders, bool startUp) {
  const DestinationRule* rule = nullptr;
  // A linear scan in which a later rule with the same code would win; the codes in the table are
  // distinct.
  for (const DestinationRule& r : kDestinationRules)
    if (r.code == code) rule = &r;
  // A code with no rule resolves to the installation folder.
  if (rule == nullptr) return folders.Slot(FolderSlot::kInstall);

  // The company folder is the data root plus "\" plus the configuration, e.g. "<data root>\2008"
  // with the default configuration.
  const std::string company = folders.Slot(FolderSlot::kDataRoot) + folders.Cfg();
  // The start-up edition keeps reports, layouts and letters together in one folder.
  const std::string startUpReports = company + "\\Reports";
  switch (rule->base) {
    case DestinationBase::kSlot:
      return folders.Slot(rule->slot) + rule->suffix;
    case DestinationBase::kReports:
      if (startUp) return startUpReports;
      // Outside the start-up edition, a non-empty ReportsPath setting replaces the default folder;
      // an empty setting counts as absent.
      if (folders.reportsPath && !folders.reportsPath->empty()) return *folders.reportsPath;
      return company + "\\company.000\\Reports";
    case DestinationBase::kLayouts:
      // Example: code 12 outside the start-up edition with configuration "2008" gives "<data
      // root>\2008\company.000\Layouts"; in the start-up edition it gives "<data
      // root>\2008\Reports".
      return startUp ? startUpReports : company + "\\company.000\\Layouts";
    case DestinationBase::kLetters:
      return startUp ? startUpReports : company + "\\company.000\\Letters";
    case DestinationBase::kAssembly:
      return folders.Slot(FolderSlot::kWindows) + "\\Assembly";
    case DestinationBase::kProductPrograms:
      return folders.Slot(FolderSlot::kProgramFiles) + "\\Vorn";
  }
  // Reached only when rule->base holds a value outside the enumerators handled above.
  return folders.Slot(FolderSlot::kInstall);
}

}  // namespace vl40::updater
