// mendor changing the system around its copy: libraries registered through its regsvr32
// stand-in, post-copy scripts with their four arguments, services stopped before the copy
// and running again after it, whatever the outcome.
#include <gtest/gtest.h>

#include "mendor_machine.h"
#include "platform/machine_root.h"
#include "platform/services.h"

namespace vl40::test {
namespace {

constexpr const char* kInstall = MendorMachine::kInstallFolder;
constexpr const char* kServers = "HKEY_LOCAL_MACHINE\\SOFTWARE\\vl40\\Registered Servers";

std::string LibraryBytes() {
  pe::PeOptions options;
  options.library = true;
  options.file_version = {2, 0, 0, 0};
  const pe::PeImage image = pe::BuildPe(options);
  return std::string(image.bytes.begin(), image.bytes.end());
}

std::string RunLine(const std::string& commandLine) {
  return "run\t" + commandLine;
}

TEST(MendorRegistration, CopiedLibrariesAreRegisteredAndDeclinedOnesAreNot) {
  MendorMachine m;
  m.Install();
  m.WritePackageFile("Vorn Server.dll", LibraryBytes());
  m.WritePackageFile("Old.dll", LibraryBytes());
  m.WritePackageFile("Notes.dll", "not a library");
  // Old.dll is already installed in a newer version: its copy is declined.
  pe::PeOptions newer;
  newer.library = true;
  newer.file_version = {9, 0, 0, 0};
  const pe::PeImage installed = pe::BuildPe(newer);
  m.WriteOnRoot(Under(kInstall, "Old.dll"),
                std::string(installed.bytes.begin(), installed.bytes.end()));
  m.WriteManifest(
      "[Program]\nFileCount=3\n"
      "[File1]\nFileName=Vorn Server.dll\nDestinationDir=0\nDLLRegister=1\n"
      "[File2]\nFileName=Old.dll\nDestinationDir=0\nDLLRegister=1\n"
      "[File3]\nFileName=Notes.dll\nDestinationDir=0\nDLLRegister=1\n");

  const MendorResult run = m.Run({"yes", "ok"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::string server = Under(kInstall, "Vorn Server.dll");
  const std::string notes = Under(kInstall, "Notes.dll");
  EXPECT_EQ(run.transcript, (std::vector<std::string>{
                                run.transcript.empty() ? "" : run.transcript[0],
                                RunLine("regsvr32 /s \"" + server + "\""),
                                RunLine("regsvr32 /s \"" + notes + "\""),
                                "box\tVorn Software Update\tProgram successfully updated.\tok",
                            }));
  // The stand-in runs on by itself; its record appears once it has.
  EXPECT_TRUE(WaitUntil([&] {
    platform::SetMachineRoot(m.root());
    return platform::RegGetString(kServers, server).has_value();
  }));
  platform::SetMachineRoot(m.root());
  EXPECT_EQ(platform::RegGetString(kServers, server), "registered");
  // Neither the declined copy nor the file that is no library is registered (the latter
  // fails to load, which the updater ignores).
  EXPECT_EQ(platform::RegGetString(kServers, Under(kInstall, "Old.dll")), std::nullopt);
  EXPECT_EQ(platform::RegGetString(kServers, notes), std::nullopt);
}

TEST(MendorPostCopyScript, GetsItsFourArgumentsWholeAndNothingElseRuns) {
  MendorMachine m;
  m.Install();
  const fs::path record = m.work() / "script args";
  // The script writes its name and each argument on a line of its own. The first of the
  // four is the program itself: argv[0], which a script sees as the path it was run from.
  m.WritePackageFile("after copy.sh",
                     "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done >'" +
                         record.string() + "'\n");
  fs::permissions(m.package() / "after copy.sh", fs::perms(0755));
  // No quote or bar: Windows names cannot hold them. Everything else a shell acts on.
  const std::string hostile = "a;touch pwned&$(touch pwned2) `touch pwned3` x.txt";
  m.WritePackageFile(hostile, "data");
  m.WriteManifest("[Program]\nFileCount=1\n[File1]\nFileName=" + hostile +
                  "\nDestinationDir=0\nFullPath=Data Files\nPostCopyScript=after copy.sh\n");

  const MendorResult run = m.Run({"yes", "ok"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(record); }));
  ASSERT_TRUE(WaitUntil([&] { return Lines(FileContents(record)).size() == 4; }))
      << FileContents(record);
  const std::string destination = Under(Under(kInstall, "Data Files"), hostile);
  EXPECT_EQ(Lines(FileContents(record)),
            (std::vector<std::string>{(m.package() / "after copy.sh").string(), m.PackageWindows(),
                                      hostile, destination}));
  EXPECT_EQ(run.transcript[1], "run\t\"" + m.PackageWindows() + "after copy.sh\" \"" +
                                   m.PackageWindows() + "\\\" \"" + hostile + "\" \"" +
                                   destination + "\"");
  EXPECT_FALSE(fs::exists(m.work() / "cwd" / "pwned"));
  EXPECT_FALSE(fs::exists(m.work() / "cwd" / "pwned2"));
  EXPECT_FALSE(fs::exists(m.work() / "cwd" / "pwned3"));
  EXPECT_EQ(m.ReadOnRoot(destination), "data");
}

// A service running before the update: stopped before anything is copied, running after
// the update whether it succeeded or failed.
TEST(MendorServices, AreStoppedBeforeTheCopyAndStartedAfterEveryOutcome) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing update" : "successful update");
    MendorMachine m;
    m.Install();
    const std::string key = std::string(platform::kServicesKey) + "VornSync";
    platform::SetMachineRoot(m.root());
    ASSERT_TRUE(platform::RegSetDword(key, "State", platform::kServiceRunning));
    m.WritePackageFile("ReadMe.txt", "new");
    m.WriteManifest(
        std::string("[Program]\nFileCount=1\n[File1]\nFileName=") +
        (fails ? "Missing.txt" : "ReadMe.txt") +
        "\nDestinationDir=0\n[Service1]\nName=VornSync\n[Service2]\nName=NoSuchService\n");

    const MendorResult run = m.Run({"yes", "no", "ok"});
    EXPECT_EQ(run.status, fails ? 1 : 0) << run.out << run.err;
    const size_t stopped = run.out.find("Stopping VornSync.\nVornSync stopped.\n");
    const size_t copy = run.out.find(fails ? "failed " : "copied ");
    const size_t started = run.out.find("Srarting VornSync.\nVornSync started.\n");
    ASSERT_NE(stopped, std::string::npos) << run.out;
    ASSERT_NE(copy, std::string::npos) << run.out;
    ASSERT_NE(started, std::string::npos) << run.out;
    EXPECT_LT(stopped, copy);
    EXPECT_LT(copy, started);
    EXPECT_EQ(run.out.find("NoSuchService"), std::string::npos) << run.out;
    platform::SetMachineRoot(m.root());
    EXPECT_EQ(platform::QueryServiceState("VornSync"), platform::kServiceRunning);
    EXPECT_FALSE(platform::RegKeyExists(std::string(platform::kServicesKey) + "NoSuchService"));
  }
  platform::SetMachineRoot("");
}

}  // namespace
}  // namespace vl40::test
