// mendor refusing or failing an update: no administrator, no installation, the wrong
// version of the installed program, the accounts program or another of the maker's
// programs running, a package naming files outside their folders, a file that cannot be
// installed, and the silent mode. A refusal before the copy leaves the machine root as it
// was, byte for byte.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mendor_machine.h"

namespace vl40::test {
namespace {

using transcript::Browse;
using transcript::Confirm;
using transcript::Failed;
using transcript::FileFailed;
using transcript::Success;

constexpr const char* kInstall = MendorMachine::kInstallFolder;
constexpr char kOneFile[] = "[Program]\nFileCount=1\n[File1]\nFileName=New.dll\nDestinationDir=0\n";

// The root after a run is the root before it, byte for byte.
void ExpectUnchanged(const MendorMachine& m, const TreeSnapshot& before) {
  const TreeSnapshot after = m.Snapshot();
  EXPECT_EQ(MendorMachine::Changes(before, after), "");
  EXPECT_EQ(MendorMachine::Hash(before), MendorMachine::Hash(after));
}

// A machine with the installation and a package of one file.
void SetUpOneFile(MendorMachine& m) {
  m.Install();
  m.WriteManifest(kOneFile);
  m.WritePackageFile("New.dll", "new\n");
}

TEST(MendorRefusal, NotAdministrator) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs the superuser";
  MendorMachine m;
  SetUpOneFile(m);
  const TreeSnapshot before = m.Snapshot();

  MendorOptions options;
  options.answers = {"yes", "ok"};
  options.user = std::make_pair(uid_t{65534}, gid_t{65534});  // nobody, in no group
  const MendorResult run = m.Run(options);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.transcript, std::vector<std::string>{transcript::NotAdministrator()});
  ExpectUnchanged(m, before);
}

// A member of the group "sudo" is an administrator: the same user as above, with that
// group, applies the update (to a machine root it owns).
TEST(MendorRefusal, SudoGroupMemberIsAnAdministrator) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs the superuser";
  const group* sudo = getgrnam("sudo");
  if (sudo == nullptr) GTEST_SKIP() << "this machine has no group sudo";
  MendorMachine m;
  SetUpOneFile(m);
  m.GiveRootTo(65534, 65534);

  MendorOptions options;
  options.answers = {"yes", "ok"};
  options.user = std::make_pair(uid_t{65534}, gid_t{65534});
  options.groups = {sudo->gr_gid};
  const MendorResult run = m.Run(options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(kInstall, "yes"), Success()}));
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "New.dll")), "new\n");
}

TEST(MendorRefusal, NoInstallationFound) {
  const std::vector<std::pair<const char*, std::string>> registries = {
      {"no registry at all", ""},
      {"other programs only",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other.exe]\n"
       "InstallLocation=C:\\Program Files\\Other\\\n"
       "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OTHER.EXE]\n"
       "@=C:\\Program Files\\Other\\OTHER.EXE\n"},
  };
  for (const auto& [what, registry] : registries) {
    SCOPED_TRACE(what);
    MendorMachine m;
    if (!registry.empty()) m.WriteRegistry(registry);
    m.WriteOnRoot(Under(kInstall, "Vorn.exe"), PeBytes(PeVersion{19, 0, 0, 1}));
    m.WriteManifest(kOneFile);
    m.WritePackageFile("New.dll", "new\n");
    const TreeSnapshot before = m.Snapshot();

    const MendorResult run = m.Run({"yes", "ok"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.transcript, std::vector<std::string>{transcript::NoInstallation()});
    ExpectUnchanged(m, before);
  }
}

// The installed program's version outside the manifest's Minimum..Maximum (each bound
// also needing the same first part): the message, then the browser; cancelling it ends
// the run with nothing changed.
TEST(MendorRefusal, IndicatorVersionOutOfRange) {
  struct Case {
    const char* what;
    std::string bounds;                  // lines of [Program]
    std::optional<PeVersion> installed;  // nullopt: an unversioned file
    std::string message;
  };
  const std::vector<Case> cases = {
      {"older first part than Minimum's", "Minimum=18.0.0.0\n", PeVersion{19, 0, 0, 1},
       transcript::WrongVersionMinimum("18.00.00.00")},
      {"below Minimum", "Minimum=19.1.0.0\nMaximum=19.9.0.0\n", PeVersion{19, 0, 0, 1},
       transcript::WrongVersionMinimum("19.01.00.00")},
      {"above Maximum", "Maximum=19.0.0.0\n", PeVersion{19, 0, 0, 1}, transcript::WrongVersion()},
      {"no version resource", "Minimum=19.0.0.0\n", std::nullopt,
       transcript::WrongVersionMinimum("19.00.00.00")},
      {"another indicator file", "Minimum=19.0.0.0\nIndicator=Other.exe\n", PeVersion{19, 0, 0, 1},
       transcript::WrongVersionMinimum("19.00.00.00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MendorMachine m;
    m.Install();
    m.WriteOnRoot(Under(kInstall, "Vorn.exe"),
                  c.installed ? PeBytes(c.installed) : std::string("not a program\n"));
    m.WriteOnRoot(Under(kInstall, "Other.exe"), PeBytes(PeVersion{18, 5, 0, 0}));
    m.WriteManifest("[Program]\nFileCount=1\n" + c.bounds +
                    "[File1]\nFileName=New.dll\nDestinationDir=0\n");
    m.WritePackageFile("New.dll", "new\n");
    const TreeSnapshot before = m.Snapshot();

    const MendorResult run = m.Run({"yes", "ok", "cancel"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.transcript,
              (std::vector<std::string>{Confirm(kInstall, "yes"), c.message, Browse("cancel")}));
    ExpectUnchanged(m, before);
  }
}

// Both bounds are inclusive.
TEST(MendorRefusal, IndicatorVersionOnTheBoundsFits) {
  MendorMachine m;
  m.Install({19, 0, 0, 1});
  m.WriteManifest(
      "[Program]\nFileCount=1\nMinimum=19.0.0.1\nMaximum=19.0.0.1\n"
      "[File1]\nFileName=New.dll\nDestinationDir=0\n");
  m.WritePackageFile("New.dll", "new\n");
  const MendorResult run = m.Run({"yes", "ok"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.transcript, (std::vector<std::string>{Confirm(kInstall, "yes"), Success()}));
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "New.dll")), "new\n");
}

// After the version message the user browses, until a folder with a fitting program is
// chosen; the update goes there and the installation found is left alone.
TEST(MendorRefusal, BrowsedFolderWithAFittingVersionIsUpdated) {
  MendorMachine m;
  m.Install({19, 0, 0, 1});
  m.WriteOnRoot("C:\\Wrong\\Vorn.exe", PeBytes(PeVersion{17, 9, 0, 0}));
  m.WriteOnRoot("C:\\Old\\Vorn\\Vorn.exe", PeBytes(PeVersion{18, 0, 0, 0}));
  m.WriteManifest(
      "[Program]\nFileCount=1\nMinimum=18.0.0.0\n"
      "[File1]\nFileName=New.dll\nDestinationDir=0\n");
  m.WritePackageFile("New.dll", "new\n");
  const TreeSnapshot installed = m.Snapshot(m.OnRoot(kInstall));

  const MendorResult run =
      m.Run({"yes", "ok", "folder C:\\Wrong", "ok", "folder C:\\Old\\Vorn\\", "ok"});
  const std::string message = transcript::WrongVersionMinimum("18.00.00.00");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.transcript,
            (std::vector<std::string>{Confirm(kInstall, "yes"), message, Browse("folder C:\\Wrong"),
                                      message, Browse("folder C:\\Old\\Vorn"), Success()}));
  EXPECT_EQ(m.ReadOnRoot("C:\\Old\\Vorn\\New.dll"), "new\n");
  EXPECT_FALSE(m.ExistsOnRoot("C:\\Wrong\\New.dll"));
  EXPECT_EQ(MendorMachine::Changes(installed, m.Snapshot(m.OnRoot(kInstall))), "");
}

// The installation declined and no folder chosen in its place (cancelled, a folder that
// does not exist, or no answer at all): nothing changes.
TEST(MendorRefusal, ConfirmationDeclinedAndNoFolderChosen) {
  for (const std::vector<std::string>& answers :
       {std::vector<std::string>{"no", "cancel"},
        std::vector<std::string>{"no", "folder C:\\Nowhere\\Vorn"},
        std::vector<std::string>{"no"}}) {
    SCOPED_TRACE(answers.back());
    MendorMachine m;
    SetUpOneFile(m);
    const TreeSnapshot before = m.Snapshot();
    const MendorResult run = m.Run(answers);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.transcript,
              (std::vector<std::string>{Confirm(kInstall, "no"), Browse("cancel")}));
    ExpectUnchanged(m, before);
  }
}

// The accounts program holds its mutex while it runs: Retry asks again while it still
// runs, Cancel ends the run with nothing changed.
TEST(MendorRefusal, AccountsProgramRunning) {
  MendorMachine m;
  SetUpOneFile(m);
  MutexHolder holder(VL40_HOLDMUTEX_COMMAND, m.root(), kAccountsMutex);
  ASSERT_TRUE(holder.WaitFor("holding"));
  const TreeSnapshot before = m.Snapshot();

  const MendorResult run = m.Run({"retry", "cancel", "yes", "ok"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.transcript, (std::vector<std::string>{transcript::AccountsRunning("retry"),
                                                      transcript::AccountsRunning("cancel")}));
  ExpectUnchanged(m, before);
}

// The accounts program closed while its message is shown: Retry goes on with the update.
// The transcript is a pipe kept full, so that mendor stops at its first message until the
// program has been closed; only then is the pipe drained.
TEST(MendorRefusal, AccountsProgramClosedBeforeRetry) {
  MendorMachine m;
  SetUpOneFile(m);
  MutexHolder holder(VL40_HOLDMUTEX_COMMAND, m.root(), kAccountsMutex);
  ASSERT_TRUE(holder.WaitFor("holding"));

  const std::string fifo = m.transcriptPath().string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int transcriptPipe = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(transcriptPipe, 0);
  size_t filled = 0;
  char block[4096] = {};
  for (const size_t size : {sizeof block, size_t{1}}) {
    while (write(transcriptPipe, block, size) == static_cast<ssize_t>(size)) filled += size;
  }

  MendorOptions options;
  options.answers = {"retry", "yes", "ok"};
  const pid_t child = m.Start(options);
  ASSERT_GT(child, 0);
  // mendor holds the transcript open once it has found the program running. (Until its
  // exec the child is a copy of this process, with the pipe open: the program it runs
  // must be mendor before its open files count.)
  const std::string proc = "/proc/" + std::to_string(child);
  const bool asked = WaitUntil([&] {
    std::error_code ec;
    if (fs::read_symlink(proc + "/exe", ec) != m.package() / "mendor") return false;
    for (const fs::directory_entry& fd : fs::directory_iterator(proc + "/fd", ec)) {
      if (fs::read_symlink(fd.path(), ec) == fifo) return true;
    }
    return false;
  });
  EXPECT_TRUE(asked);
  EXPECT_TRUE(holder.Release());

  std::string data;
  auto drain = [&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(transcriptPipe, buffer, sizeof buffer)) > 0)
      data.append(buffer, static_cast<size_t>(n));
  };
  const bool ended = WaitUntil([&] {
    drain();
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
  });
  if (!ended) kill(child, SIGKILL);
  const MendorResult run = m.Finish(child, false);
  drain();
  close(transcriptPipe);
  ASSERT_TRUE(ended);
  ASSERT_GE(data.size(), filled);
  EXPECT_EQ(Lines(data.substr(filled)),
            (std::vector<std::string>{transcript::AccountsRunning("retry"),
                                      Confirm(kInstall, "yes"), Success()}));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "New.dll")), "new\n");
}

// Another of the maker's programs (the desktop companion) running refuses the update.
TEST(MendorRefusal, VornProcessRunning) {
  MendorMachine m;
  SetUpOneFile(m);
  NamedProcess companion(m.work() / "programs", "KDWDesktop.exe");
  ASSERT_TRUE(companion.Started());
  const TreeSnapshot before = m.Snapshot();

  const MendorResult run = m.Run({"yes", "ok"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.transcript, std::vector<std::string>{transcript::VornProcessesRunning()});
  ExpectUnchanged(m, before);
}

// A manifest naming a file outside its folder is not what its maker shipped: the whole
// package is refused before anything is copied, the good entries included.
TEST(MendorRefusal, NamesOutsideTheirFoldersRefuseThePackage) {
  struct Case {
    const char* entry;  // a second [File2] or [Remove1] section
    const char* name;   // the name the message quotes
  };
  const std::string escape = "vl40-escape-" + std::to_string(getpid());
  const std::string escapeFullPath = "..\\..\\..\\..\\" + escape;
  const std::vector<Case> cases = {
      {"[File2]\nFileName=..\\Evil.dll\nDestinationDir=0\n", "..\\Evil.dll"},
      {"[File2]\nFileName=Sub/../../Evil.dll\nDestinationDir=0\n", "Sub/../../Evil.dll"},
      {"[File2]\nFileName=Evil.dll\nDestinationDir=0\nFullPath=Sub\\..\\..\\Windows\n",
       "Sub\\..\\..\\Windows"},
      {"[File2]\nFileName=Evil.dll\nDestinationDir=0\nDestinationDir2=0\nFullPath2=..\\Elsewhere\n",
       "..\\Elsewhere"},
      {"[File2]\nFileName=Evil.dll\nDestinationDir=0\nFullPath=C:\\Windows\n", "C:\\Windows"},
      {"[Remove1]\nLocationDir=0\nName=\\..\\..\\Windows\\win.ini\n", "\\..\\..\\Windows\\win.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    MendorMachine m;
    m.Install();
    m.WriteOnRoot("C:\\Windows\\win.ini", "[windows]\n");
    m.WriteManifest(std::string("[Program]\nFileCount=2\n[File1]\nFileName=New.dll\n"
                                "DestinationDir=0\n") +
                    c.entry);
    m.WritePackageFile("New.dll", "new\n");
    m.WritePackageFile("Evil.dll", "evil\n");
    const TreeSnapshot before = m.Snapshot();

    const MendorResult run = m.Run({"yes", "ok"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.transcript.size(), 1u);
    const std::string& line = run.transcript[0];
    // The reasons follow the message, one a line.
    EXPECT_TRUE(line.starts_with(std::string("box\tVorn Software Update\t") +
                                 transcript::kRefusedPackage + "\\n"))
        << line;
    EXPECT_TRUE(line.ends_with("\tok")) << line;
    EXPECT_NE(line.find(std::string("\"") + c.name + "\""), std::string::npos) << line;
    ExpectUnchanged(m, before);
  }
  // Nothing landed outside the root either.
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / escape));
}

// NoAskPath with no installation: the installation folder is unknown, so entries bound
// for it are not installed anywhere (neither at the root of drive C nor of this machine),
// and the run fails.
TEST(MendorRefusal, NoAskPathWithoutInstallation) {
  MendorMachine m;
  const std::string name = "vl40-stray-" + std::to_string(getpid());
  m.WriteManifest("[Program]\nNoAskPath=1\nFileCount=2\n[File1]\nFileName=" + name +
                  ".dll\nDestinationDir=0\n[File2]\nFileName=" + name +
                  ".dll\nDestinationDir=0\nFullPath=" + name + "\n");
  m.WritePackageFile(name + ".dll", "stray\n");
  const TreeSnapshot before = m.Snapshot();

  const MendorResult run = m.Run({"yes", "yes", "ok"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.transcript.size(), 3u) << run.out;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(run.transcript[i].starts_with("box\tVorn Software Update\tFailed to update file "))
        << run.transcript[i];
    EXPECT_TRUE(run.transcript[i].ends_with(". Do you wish to continue with the update?\tyes"))
        << run.transcript[i];
  }
  EXPECT_EQ(run.transcript[2], Failed());
  ExpectUnchanged(m, before);
  EXPECT_FALSE(fs::exists("/" + name + ".dll"));
  EXPECT_FALSE(fs::exists("/" + name));
}

// A file that cannot be installed (missing from the package): No stops the update there,
// Yes goes on with the rest; either way the update has failed, so it is not recorded in
// the configuration or the registry.
TEST(MendorFailure, FailedFileStopsOrContinues) {
  const std::string config = std::string(MendorMachine::kDataFolder) + "\\Application.config";
  const std::string configText =
      "<VORNCONFIGSETTINGS><GENERAL><FULLVERSION>18.2.0.5</FULLVERSION></GENERAL>"
      "<UPDATES/></VORNCONFIGSETTINGS>\n";
  for (const char* answer : {"no", "yes"}) {
    SCOPED_TRACE(answer);
    MendorMachine m;
    m.Install();
    m.WriteOnRoot(config, configText);
    m.WriteManifest(
        "[Program]\nUpdate=Failing Update\nVersion=18.3.0.0\nFileCount=3\n"
        "[File1]\nFileName=First.dll\nDestinationDir=0\n"
        "[File2]\nFileName=x.dll\nDestinationDir=0\n"
        "[File3]\nFileName=Third.dll\nDestinationDir=0\n");
    m.WritePackageFile("First.dll", "first\n");
    m.WritePackageFile("Third.dll", "third\n");
    const std::string registry = FileContents(fs::path(m.root()) / "registry.ini");

    const MendorResult run = m.Run({"yes", answer, "ok"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.transcript,
              (std::vector<std::string>{Confirm(kInstall, "yes"),
                                        FileFailed(Under(kInstall, "x.dll"), answer), Failed()}));
    const bool goOn = std::string(answer) == "yes";
    const std::vector<std::string> lines = run.FileLines();
    ASSERT_EQ(lines.size(), goOn ? 3u : 2u) << run.out;
    EXPECT_EQ(lines[0], "copied " + Under(kInstall, "First.dll"));
    EXPECT_TRUE(lines[1].starts_with("failed " + Under(kInstall, "x.dll"))) << lines[1];
    EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "First.dll")), "first\n");
    EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "Third.dll")), goOn ? "third\n" : "<missing>");
    EXPECT_FALSE(m.ExistsOnRoot(Under(kInstall, "x.dll")));
    EXPECT_EQ(m.ReadOnRoot(config), configText);
    EXPECT_EQ(FileContents(fs::path(m.root()) / "registry.ini"), registry);
  }
}

// Silent: only the confirmation is asked. A failure is not asked about, but the run still
// fails: the version is not recorded and the completion command is not run.
TEST(MendorFailure, SilentRuns) {
  const std::string config = std::string(MendorMachine::kDataFolder) + "\\Application.config";
  const std::string configText =
      "<VORNCONFIGSETTINGS><GENERAL><FULLVERSION>18.2.0.5</FULLVERSION></GENERAL>"
      "<UPDATES/></VORNCONFIGSETTINGS>\n";
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing" : "succeeding");
    MendorMachine m;
    m.Install();
    m.WriteOnRoot(config, configText);
    const fs::path marker = m.work() / "completed";
    const std::string command = "Z:\\bin\\touch " + marker.string();
    m.WriteManifest(
        "[Program]\nSilent=1\nUpdate=Quiet Update\nVersion=18.3.0.0\nFileCount=2\n"
        "RunOnCompletion=" +
        command +
        "\n[File1]\nFileName=First.dll\nDestinationDir=0\n"
        "[File2]\nFileName=Second.dll\nDestinationDir=0\n");
    m.WritePackageFile("First.dll", "first\n");
    if (!failing) m.WritePackageFile("Second.dll", "second\n");

    const MendorResult run = m.Run({"yes", "yes", "yes"});
    EXPECT_EQ(run.err, "");
    if (!failing) {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(run.transcript,
                (std::vector<std::string>{Confirm(kInstall, "yes"), transcript::Run(command)}));
      EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "Second.dll")), "second\n");
      EXPECT_NE(m.ReadOnRoot(config).find("<FULLVERSION>18.3.0.0</FULLVERSION>"),
                std::string::npos);
      EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker); }));
    } else {
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_EQ(run.transcript, std::vector<std::string>{Confirm(kInstall, "yes")});
      EXPECT_EQ(m.ReadOnRoot(config), configText);
      EXPECT_FALSE(fs::exists(marker));
    }
  }
}

}  // namespace
}  // namespace vl40::test
