// mendor with a package that lacks a file its manifest names.
#include <gtest/gtest.h>

#include "mendor_machine.h"

namespace vl40::test {
namespace {

constexpr const char* kInstall = MendorMachine::kInstallFolder;

// A file the package does not hold cannot be installed, whatever lies at its destination:
// an absent file is not an older one, and an update that left it out must not complete
// as if it had been applied.
TEST(MendorPackageFile, MissingFileFailsOverAVersionedDestination) {
  const std::string config = std::string(MendorMachine::kDataFolder) + "\\Application.config";
  const std::string configText =
      "<VORNCONFIGSETTINGS><GENERAL><FULLVERSION>18.2.0.5</FULLVERSION></GENERAL>"
      "<UPDATES/></VORNCONFIGSETTINGS>\n";
  for (const char* policy : {"", "versionGe", "versionGt"}) {
    SCOPED_TRACE(policy);
    MendorMachine m;
    m.Install();
    m.WriteOnRoot(config, configText);
    m.WriteOnRoot(Under(kInstall, "Gone.dll"), PeBytes(PeVersion{5, 0, 0, 0}));
    m.WriteManifest(std::string("[Program]\nUpdate=Broken Update\nVersion=18.3.0.0\n"
                                "FileCount=1\n[File1]\nFileName=Gone.dll\nDestinationDir=0\n") +
                    (*policy != '\0' ? std::string("CopyPolicy=") + policy + "\n" : ""));
    const std::string registry = FileContents(fs::path(m.root()) / "registry.ini");

    const MendorResult run = m.Run({"yes", "no", "ok"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.transcript,
              (std::vector<std::string>{transcript::Confirm(kInstall, "yes"),
                                        transcript::FileFailed(Under(kInstall, "Gone.dll"), "no"),
                                        transcript::Failed()}));
    ASSERT_EQ(run.FileLines().size(), 1u) << run.out;
    EXPECT_TRUE(run.FileLines()[0].starts_with("failed " + Under(kInstall, "Gone.dll"))) << run.out;
    EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "Gone.dll")), PeBytes(PeVersion{5, 0, 0, 0}));
    EXPECT_EQ(m.ReadOnRoot(config), configText);
    EXPECT_EQ(FileContents(fs::path(m.root()) / "registry.ini"), registry);
  }
}

}  // namespace
}  // namespace vl40::test
