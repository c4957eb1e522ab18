// mendor applying packages that go through: the copy policies against what is installed,
// further destinations, the company folders, the reports folder and its settings, how the
// installation is found or chosen, the configuration file, the removals, the command run
// on completion and the atomic replacement of files.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <set>

#include "mendor_machine.h"

namespace vl40::test {
namespace {

using transcript::Confirm;
using transcript::Success;

constexpr const char* kInstall = MendorMachine::kInstallFolder;
constexpr char kAcme[] = "C:\\Data\\Acme";
constexpr char kBrick[] = "C:\\Data\\Brick Works";

// A file's content: a PE file of a version (or a plain text when none), followed by a tag
// so that two files of the same version still differ.
std::string Content(std::optional<PeVersion> version, const std::string& tag) {
  return (version ? PeBytes(version) : std::string()) + "\n" + tag + "\n";
}

// Every name below the root that looks like one of the updater's temporary copies.
std::vector<std::string> TemporaryCopies(const TreeSnapshot& snapshot) {
  std::vector<std::string> found;
  for (const auto& [path, what] : snapshot) {
    if (fs::path(path).filename().string().find(".mendor-") != std::string::npos)
      found.push_back(path);
  }
  return found;
}

// One file of the package with one or more destinations below the installation folder.
struct PolicyCase {
  const char* fileName;
  const char* policy;  // CopyPolicy text; "" for the default policy
  std::optional<PeVersion> packageVersion;
  bool installed;  // whether a copy lies at the destination already
  std::optional<PeVersion> installedVersion;
  bool copied;  // expected outcome
};

TEST(MendorUpdate, CopyPoliciesCompanyFoldersAndFurtherDestinations) {
  MendorMachine m;
  m.Install({19, 0, 0, 1});
  m.SetCompanies({kAcme, kBrick});

  const std::vector<PolicyCase> cases = {
      // The default policy: copy unless the package's file is older.
      {"Vorn.exe", "", PeVersion{19, 0, 0, 2}, true, PeVersion{19, 0, 0, 1}, true},
      {"Older.dll", "", PeVersion{18, 0, 0, 0}, true, PeVersion{19, 5, 0, 0}, false},
      {"Same.dll", "", PeVersion{7, 0, 0, 0}, true, PeVersion{7, 0, 0, 0}, true},
      {"Readme.txt", "", std::nullopt, true, std::nullopt, true},
      // Only a newer version replaces; "newer" cannot be shown against no version.
      {"Plain.dat", "versionGt", PeVersion{2, 0, 0, 0}, true, std::nullopt, false},
      {"EqualGt.dll", "versionGt", PeVersion{7, 0, 0, 0}, true, PeVersion{7, 0, 0, 0}, false},
      {"NewerGt.dll", "versionGt", PeVersion{7, 0, 0, 1}, true, PeVersion{7, 0, 0, 0}, true},
      {"EqualGe.dll", "versionGe", PeVersion{7, 0, 0, 0}, true, PeVersion{7, 0, 0, 0}, true},
      {"OlderGe.dll", "versionGe", PeVersion{6, 9, 0, 0}, true, PeVersion{7, 0, 0, 0}, false},
      {"Settings.xml", "noOverwrite", std::nullopt, true, std::nullopt, false},
      {"Fresh.xml", "noOverwrite", std::nullopt, false, std::nullopt, true},
      {"Forced.dll", "forceOverwrite", PeVersion{1, 0, 0, 0}, true, PeVersion{30, 0, 0, 0}, true},
      // The first destination of a file that also goes elsewhere (see below).
      {"Shared.dll", "noOverwrite", PeVersion{4, 0, 0, 0}, true, PeVersion{5, 0, 0, 0}, false},
  };
  std::string manifest;  // the file sections; [Program] is put before them at the end
  int n = 0;
  std::vector<std::string> expectedLines;
  for (const PolicyCase& c : cases) {
    ++n;
    manifest += "[File" + std::to_string(n) + "]\nFileName=" + c.fileName + "\nDestinationDir=0\n" +
                (*c.policy != '\0' ? std::string("CopyPolicy=") + c.policy + "\n" : "");
    m.WritePackageFile(c.fileName, Content(c.packageVersion, "package"));
    if (c.installed)
      m.WriteOnRoot(Under(kInstall, c.fileName), Content(c.installedVersion, "installed"));
    expectedLines.push_back((c.copied ? "copied " : "kept ") + Under(kInstall, c.fileName));
  }
  // The file's further destinations take the default policy, not its noOverwrite: an
  // older copy there is replaced, a newer one kept.
  manifest += "DestinationDir2=0\nFullPath2=Plugins\nDestinationDir3=0\nFullPath3=Newer Plugins\n";
  m.WriteOnRoot(Under(kInstall, "Plugins\\Shared.dll"), Content(PeVersion{3, 0, 0, 0}, "old"));
  m.WriteOnRoot(Under(kInstall, "Newer Plugins\\Shared.dll"),
                Content(PeVersion{6, 0, 0, 0}, "newer"));
  expectedLines.push_back("copied " + Under(kInstall, "Plugins\\Shared.dll"));
  expectedLines.push_back("kept " + Under(kInstall, "Newer Plugins\\Shared.dll"));

  // A code the table does not know means the installation folder.
  manifest += "[File" + std::to_string(++n) + "]\nFileName=Extra.dat\nDestinationDir=42\n";
  m.WritePackageFile("Extra.dat", Content(std::nullopt, "extra"));
  expectedLines.push_back("copied " + Under(kInstall, "Extra.dat"));

  // Layouts and letters go to every listed company and to the default company.
  const std::string defaultCompany = MendorMachine::kDefaultCompany;
  manifest += "[File" + std::to_string(++n) + "]\nFileName=Invoice.layout\nDestinationDir=12\n";
  m.WritePackageFile("Invoice.layout", Content(std::nullopt, "layout"));
  manifest += "[File" + std::to_string(++n) + "]\nFileName=Reminder.letter\nDestinationDir=14\n";
  m.WritePackageFile("Reminder.letter", Content(std::nullopt, "letter"));
  const std::vector<std::string> companies = {"C:\\DATA\\ACME", "C:\\DATA\\BRICK WORKS",
                                              defaultCompany};
  for (const char* sub : {"LAYOUTS\\Invoice.layout", "LETTERS\\Reminder.letter"}) {
    for (const std::string& company : companies)
      expectedLines.push_back("copied " + Under(company, sub));
  }
  // Reports, without UseDataPathForReports, go to the default company's folder only.
  manifest += "[File" + std::to_string(++n) + "]\nFileName=Sales.report\nDestinationDir=11\n";
  m.WritePackageFile("Sales.report", Content(std::nullopt, "report"));
  expectedLines.push_back("copied " + Under(defaultCompany, "Reports\\Sales.report"));
  m.WriteManifest(
      "[Program]\nUpdate=Policy Update\nVersion=19.0.0.2\nEnableCrashDump=1\nFileCount=" +
      std::to_string(n) + "\n" + manifest);

  const MendorResult run = m.Run({"yes", "ok"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(kInstall, "yes"), Success()}));
  EXPECT_EQ(run.FileLines(), expectedLines) << run.out;

  for (const PolicyCase& c : cases) {
    const std::string expected =
        c.copied ? Content(c.packageVersion, "package") : Content(c.installedVersion, "installed");
    EXPECT_EQ(m.ReadOnRoot(Under(kInstall, c.fileName)), expected) << c.fileName;
  }
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "Plugins\\Shared.dll")),
            Content(PeVersion{4, 0, 0, 0}, "package"));
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "Newer Plugins\\Shared.dll")),
            Content(PeVersion{6, 0, 0, 0}, "newer"));
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "Extra.dat")), Content(std::nullopt, "extra"));
  for (const std::string& company : {std::string(kAcme), std::string(kBrick), defaultCompany}) {
    EXPECT_EQ(m.ReadOnRoot(Under(company, "LAYOUTS\\Invoice.layout")),
              Content(std::nullopt, "layout"))
        << company;
    EXPECT_EQ(m.ReadOnRoot(Under(company, "LETTERS\\Reminder.letter")),
              Content(std::nullopt, "letter"))
        << company;
  }
  EXPECT_EQ(m.ReadOnRoot(Under(defaultCompany, "Reports\\Sales.report")),
            Content(std::nullopt, "report"));
  EXPECT_FALSE(m.ExistsOnRoot(Under(kAcme, "REPORTS")));
  EXPECT_FALSE(m.ExistsOnRoot(Under(kBrick, "REPORTS")));
  // The crash-dump consent of the manifest is recorded.
  EXPECT_NE(
      FileContents(fs::path(m.root()) / "registry.ini")
          .find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorn\\Lumo 40]\nDumpPermitted=dword:00000001\n"),
      std::string::npos);
  // Every replacement went through a temporary copy; none is left behind.
  EXPECT_EQ(TemporaryCopies(m.Snapshot()), std::vector<std::string>{});
}

// Where reports (code 11) go: the companies' folders with UseDataPathForReports, else the
// ReportsPath setting of the current user, then of the machine, else the default company.
TEST(MendorUpdate, ReportsFolderFollowsTheSettings) {
  const std::string hklm =
      "[HKEY_LOCAL_MACHINE\\Software\\Vorn\\Accounts 2008\\Settings]\n"
      "ReportsPath=C:\\Machine Reports\n";
  const std::string hkcu =
      "[HKEY_CURRENT_USER\\Software\\Vorn\\Accounts 2008\\Settings]\n"
      "ReportsPath=C:\\User Reports\n";
  const std::string defaultReports =
      std::string(MendorMachine::kDefaultCompany) + "\\Reports\\Sales.report";
  const std::vector<std::string> companyReports = {
      "C:\\Data\\Acme\\REPORTS\\Sales.report", "C:\\Data\\Brick Works\\REPORTS\\Sales.report",
      std::string(MendorMachine::kDefaultCompany) + "\\REPORTS\\Sales.report"};
  struct Case {
    const char* what;
    std::string registry;  // added to the installation's keys
    const char* vornIni;   // nullptr: no C:\Windows\Vorn.ini
    std::vector<std::string> destinations;
  };
  const std::vector<Case> cases = {
      {"no setting", "", nullptr, {defaultReports}},
      {"the machine's setting", hklm, nullptr, {"C:\\Machine Reports\\Sales.report"}},
      {"the user's setting first", hklm + hkcu, nullptr, {"C:\\User Reports\\Sales.report"}},
      {"UseDataPathForReports=0",
       hklm,
       "[VL40]\nUseDataPathForReports=0\n",
       {"C:\\Machine Reports\\Sales.report"}},
      {"UseDataPathForReports=1", hklm + hkcu, "[VL40]\nUseDataPathForReports=1\n", companyReports},
  };
  std::set<std::string> everywhere = {defaultReports, "C:\\Machine Reports\\Sales.report",
                                      "C:\\User Reports\\Sales.report"};
  everywhere.insert(companyReports.begin(), companyReports.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MendorMachine m;
    m.Install();
    m.WriteRegistry(FileContents(fs::path(m.root()) / "registry.ini") + c.registry);
    if (c.vornIni != nullptr) m.WriteOnRoot("C:\\Windows\\Vorn.ini", c.vornIni);
    m.SetCompanies({kAcme, kBrick});
    m.WriteManifest("[Program]\nFileCount=1\n[File1]\nFileName=Sales.report\nDestinationDir=11\n");
    m.WritePackageFile("Sales.report", "report\n");

    const MendorResult run = m.Run({"yes", "ok"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(kInstall, "yes"), Success()}));
    for (const std::string& place : everywhere) {
      // Compared ignoring case: "Reports" and "REPORTS" of the default company are one.
      const bool wanted =
          std::any_of(c.destinations.begin(), c.destinations.end(),
                      [&](const std::string& d) { return SameIgnoringCase(d, place); });
      EXPECT_EQ(m.ReadOnRoot(place), wanted ? "report\n" : "<missing>") << place;
    }
  }
}

// The installation is the uninstall key's InstallLocation (of the manifest's InstallGUID),
// else the accounts program's App Paths entry; the confirmation names it.
TEST(MendorUpdate, InstallationFoundInTheRegistry) {
  const std::string uninstall =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  const std::string appPaths =
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VORN.EXE]\n"
      "@=C:\\Apps\\Vorn\\VORN.EXE\n";
  struct Case {
    const char* what;
    std::string registry;
    const char* guidLine;  // added to [Program]
    const char* folder;    // the installation expected
  };
  const std::vector<Case> cases = {
      {"App Paths alone", appPaths, "", "C:\\Apps\\Vorn"},
      {"the uninstall key before App Paths",
       appPaths + uninstall + "Vorn.exe]\nInstallLocation=C:\\Program Files\\Vorn\\\n", "",
       kInstall},
      {"the manifest's InstallGUID",
       uninstall + "Vorn.exe]\nInstallLocation=C:\\Program Files\\Vorn\\\n" + uninstall +
           "{4A1B}]\nInstallLocation=C:\\Guid Vorn\\\n",
       "InstallGUID={4A1B}\n", "C:\\Guid Vorn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MendorMachine m;
    m.WriteRegistry(c.registry);
    for (const char* folder : {"C:\\Apps\\Vorn", kInstall, "C:\\Guid Vorn"})
      m.WriteOnRoot(Under(folder, "Vorn.exe"), PeBytes(PeVersion{19, 0, 0, 1}));
    m.WriteManifest(std::string("[Program]\nFileCount=1\n") + c.guidLine +
                    "[File1]\nFileName=New.dll\nDestinationDir=0\n");
    m.WritePackageFile("New.dll", "new\n");

    const MendorResult run = m.Run({"yes", "ok"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(c.folder, "yes"), Success()}));
    for (const char* folder : {"C:\\Apps\\Vorn", kInstall, "C:\\Guid Vorn"}) {
      EXPECT_EQ(m.ExistsOnRoot(Under(folder, "New.dll")), std::string(folder) == c.folder)
          << folder;
    }
  }
}

// Answering No to the installation found lets the user pick another folder; the update
// goes there and leaves the one found alone.
TEST(MendorUpdate, AnotherFolderChosenInTheBrowser) {
  MendorMachine m;
  m.Install({19, 0, 0, 1});
  m.WriteOnRoot("C:\\Other\\Vorn\\Vorn.exe", PeBytes(PeVersion{19, 0, 0, 1}));
  m.WriteManifest(
      "[Program]\nFileCount=2\n[File1]\nFileName=Vorn.exe\nDestinationDir=0\n"
      "[File2]\nFileName=Help.chm\nDestinationDir=0\nFullPath=Help\n");
  m.WritePackageFile("Vorn.exe", PeBytes(PeVersion{19, 0, 0, 2}));
  m.WritePackageFile("Help.chm", "help\n");
  const TreeSnapshot before = m.Snapshot(m.OnRoot(kInstall));

  const MendorResult run = m.Run({"no", "folder C:\\Other\\Vorn", "ok"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.transcript,
            (std::vector<std::string>{Confirm(kInstall, "no"),
                                      transcript::Browse("folder C:\\Other\\Vorn"), Success()}));
  EXPECT_EQ(m.ReadOnRoot("C:\\Other\\Vorn\\Vorn.exe"), PeBytes(PeVersion{19, 0, 0, 2}));
  EXPECT_EQ(m.ReadOnRoot("C:\\Other\\Vorn\\Help\\Help.chm"), "help\n");
  EXPECT_EQ(MendorMachine::Changes(before, m.Snapshot(m.OnRoot(kInstall))), "");
}

// Without a manifest there is nothing to copy, and the update still completes.
TEST(MendorUpdate, MissingManifestCompletesWithNoFiles) {
  MendorMachine m;
  m.Install();
  m.WriteOnRoot(std::string(MendorMachine::kDataFolder) + "\\Application.config",
                "<VORNCONFIGSETTINGS><GENERAL><FULLVERSION>18.2.0.5</FULLVERSION></GENERAL>"
                "<UPDATES/></VORNCONFIGSETTINGS>\n");
  const TreeSnapshot before = m.Snapshot();

  const MendorResult run = m.Run({"yes", "ok"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(kInstall, "yes"), Success()}));
  EXPECT_EQ(run.FileLines(), std::vector<std::string>{});
  // Only the registry may change (the crash-dump consent is recorded).
  EXPECT_EQ(MendorMachine::ChangedPaths(before, m.Snapshot()),
            (std::set<std::string>{"registry.ini"}))
      << MendorMachine::Changes(before, m.Snapshot());
}

// NoAskPath with the installation found: nothing is asked before the copy.
TEST(MendorUpdate, NoAskPathSkipsTheConfirmation) {
  MendorMachine m;
  m.Install();
  m.WriteManifest(
      "[Program]\nNoAskPath=1\nFileCount=1\n[File1]\nFileName=New.dll\n"
      "DestinationDir=0\n");
  m.WritePackageFile("New.dll", "new\n");
  const MendorResult run = m.Run({"ok"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.transcript, std::vector<std::string>{Success()});
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "New.dll")), "new\n");
}

// The configuration file records the update: FULLVERSION raised unless the package is
// older, one UPDATE record appended with the update's name and the local time, and the
// rest of the file kept as it was.
TEST(MendorUpdate, ApplicationConfigRecordsTheUpdate) {
  const std::string original =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<VORNCONFIGSETTINGS schema=\"2\">\n"
      "  <LEGACY>\n"
      "    <FULLVERSION>1.0.0.0</FULLVERSION>\n"
      "  </LEGACY>\n"
      "  <GENERAL>\n"
      "    <PRODUCT name=\"Accounts\">Vorn &amp; Co</PRODUCT>\n"
      "    <FULLVERSION>18.2.0.5</FULLVERSION>\n"
      "  </GENERAL>\n"
      "  <!-- kept as written -->\n"
      "  <UPDATES>\n"
      "    <UPDATE><NAME>First</NAME><DATE>01/02/2025 at 10:00</DATE></UPDATE>\n"
      "  </UPDATES>\n"
      "  <OTHER><![CDATA[<raw> & text]]></OTHER>\n"
      "</VORNCONFIGSETTINGS>\n";
  struct Case {
    const char* version;
    const char* fullVersion;  // afterwards
  };
  for (const Case& c : {Case{"18.3.0.0", "18.3.0.0"}, Case{"18.1.0.0", "18.2.0.5"}}) {
    SCOPED_TRACE(c.version);
    MendorMachine m;
    m.Install();
    const std::string config = std::string(MendorMachine::kDataFolder) + "\\Application.config";
    m.WriteOnRoot(config, original);
    m.WriteManifest(std::string("[Program]\nUpdate=Spring Update\nVersion=") + c.version +
                    "\nFileCount=1\n[File1]\nFileName=New.dll\nDestinationDir=0\n");
    m.WritePackageFile("New.dll", "new\n");

    auto dateNow = [] {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      char text[32];
      std::strftime(text, sizeof text, "%d/%m/%Y at %H:%M", &local);
      return std::string(text);
    };
    const std::string dateBefore = dateNow();
    const MendorResult run = m.Run({"yes", "ok"});
    const std::string dateAfter = dateNow();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(kInstall, "yes"), Success()}));

    const std::string saved = m.ReadOnRoot(config);
    const std::regex record(
        "<UPDATE>\\s*<NAME>Spring Update</NAME>\\s*<DATE>([0-9]{2}/[0-9]{2}/[0-9]{4} at "
        "[0-9]{2}:[0-9]{2})</DATE>\\s*</UPDATE>");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(saved, match, record)) << saved;
    EXPECT_TRUE(match[1] == dateBefore || match[1] == dateAfter) << match[1];
    // Exactly one record was added, after the earlier one as the last of UPDATES; without
    // it the file is the original with FULLVERSION (of GENERAL only) changed.
    const std::string before = match.prefix().str();
    const std::string rest = before + match.suffix().str();
    EXPECT_FALSE(std::regex_search(rest, record)) << saved;
    EXPECT_TRUE(
        std::regex_search(before, std::regex("<DATE>01/02/2025 at 10:00</DATE></UPDATE>\\s*$")))
        << saved;
    EXPECT_TRUE(match.suffix().str().starts_with("</UPDATES>")) << saved;
    std::string expected = original;
    expected.replace(expected.find("18.2.0.5"), 8, c.fullVersion);
    EXPECT_EQ(rest, expected);
  }
}

// A report the update retires is moved into the installation's OldReports folder; a plain
// file is deleted.
TEST(MendorUpdate, RemovalsRetireReportsAndDeleteOtherFiles) {
  MendorMachine m;
  m.Install();
  const std::string reports = std::string(MendorMachine::kDefaultCompany) + "\\Reports";
  m.WriteOnRoot(Under(reports, "Old Invoice.report"), "old invoice\n");
  m.WriteOnRoot(Under(reports, "Kept.report"), "kept\n");
  m.WriteOnRoot(Under(kInstall, "obsolete.dll"), "obsolete\n");
  m.WriteManifest(
      "[Program]\nFileCount=1\n[File1]\nFileName=New.dll\nDestinationDir=0\n"
      "[Remove1]\nLocationDir=11\nName=\\Old Invoice.report\n"
      "[Remove2]\nLocationDir=0\nName=\\obsolete.dll\n");
  m.WritePackageFile("New.dll", "new\n");

  const MendorResult run = m.Run({"yes", "ok"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(kInstall, "yes"), Success()}));
  EXPECT_FALSE(m.ExistsOnRoot(Under(reports, "Old Invoice.report")));
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "OldReports\\Old Invoice.report")), "old invoice\n");
  EXPECT_EQ(m.ReadOnRoot(Under(reports, "Kept.report")), "kept\n");
  EXPECT_FALSE(m.ExistsOnRoot(Under(kInstall, "obsolete.dll")));
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "New.dll")), "new\n");
}

// The command run on completion is started after the success message, with its
// arguments as the Windows rules split them and never through a shell.
TEST(MendorUpdate, CompletionCommandRunsWithoutAShell) {
  {
    MendorMachine m;
    m.Install();
    const fs::path marker = m.work() / "with blank" / "done marker";
    fs::create_directories(marker.parent_path());
    const std::string command = "Z:\\bin\\touch \"" + marker.string() + "\"";
    m.WriteManifest("[Program]\nFileCount=0\nRunOnCompletion=" + command + "\n");
    const MendorResult run = m.Run({"yes", "ok"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(kInstall, "yes"), Success(),
                                                        transcript::Run(command)}));
    // The updater does not wait for the command.
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker); })) << run.out;
  }
  {
    MendorMachine m;
    m.Install();
    const std::string command = "Z:\\bin\\touch \"a;b\" $(x) `y` c|d";
    m.WriteManifest("[Program]\nFileCount=0\nRunOnCompletion=" + command + "\n");
    const MendorResult run = m.Run({"yes", "ok"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(kInstall, "yes"), Success(),
                                                        transcript::Run(command)}));
    // Every argument is a file name of its own, in the folder mendor was started in.
    const fs::path cwd = m.work() / "cwd";
    const std::set<std::string> expected = {"a;b", "$(x)", "`y`", "c|d"};
    std::set<std::string> names;
    EXPECT_TRUE(WaitUntil([&] {
      names.clear();
      for (const fs::directory_entry& entry : fs::directory_iterator(cwd))
        names.insert(entry.path().filename().string());
      return names.size() >= expected.size();
    }));
    EXPECT_EQ(names, expected);
  }
  {
    // A program named without a folder is looked for in the package first, ".exe" added.
    MendorMachine m;
    m.Install();
    m.WritePackageFile("Finish.exe", FileContents("/bin/touch"));
    fs::permissions(m.package() / "Finish.exe", fs::perms(0755));
    const fs::path marker = m.work() / "finished";
    const std::string command = "Finish " + marker.string();
    m.WriteManifest("[Program]\nFileCount=0\nRunOnCompletion=" + command + "\n");
    const MendorResult run = m.Run({"yes", "ok"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(kInstall, "yes"), Success(),
                                                        transcript::Run(command)}));
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker); })) << run.out;
  }
}

// A replaced file is renamed over the old one whole: no temporary copy stays beside it,
// and when the rename cannot happen (a folder stands where the file goes) the temporary
// copy is taken away and the folder left as it was.
TEST(MendorUpdate, ReplacementsLeaveNoTemporaryFiles) {
  MendorMachine m;
  m.Install({19, 0, 0, 1});
  m.WriteOnRoot(Under(kInstall, "Blocked.dll\\inside.txt"), "inside\n");
  m.WriteManifest(
      "[Program]\nFileCount=2\n[File1]\nFileName=Vorn.exe\nDestinationDir=0\n"
      "[File2]\nFileName=Blocked.dll\nDestinationDir=0\n");
  m.WritePackageFile("Vorn.exe", PeBytes(PeVersion{19, 0, 0, 2}));
  m.WritePackageFile("Blocked.dll", "blocked\n");
  const std::string blocked = Under(kInstall, "Blocked.dll");

  const MendorResult run = m.Run({"yes", "yes", "ok"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(kInstall, "yes"),
                                                      transcript::FileFailed(blocked, "yes"),
                                                      transcript::Failed()}));
  ASSERT_EQ(run.FileLines().size(), 2u) << run.out;
  EXPECT_EQ(run.FileLines()[0], "copied " + Under(kInstall, "Vorn.exe"));
  EXPECT_TRUE(run.FileLines()[1].starts_with("failed " + blocked)) << run.out;
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "Vorn.exe")), PeBytes(PeVersion{19, 0, 0, 2}));
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "Blocked.dll\\inside.txt")), "inside\n");
  EXPECT_EQ(TemporaryCopies(m.Snapshot()), std::vector<std::string>{});
  // The package's file modes are kept (made writable by the owner).
  EXPECT_EQ(fs::status(m.OnRoot(Under(kInstall, "Vorn.exe"))).permissions(), fs::perms(0644));
}

}  // namespace
}  // namespace vl40::test
