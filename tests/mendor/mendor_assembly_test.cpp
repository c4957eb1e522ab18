// mendor and the assembly cache: AddToGAC files installed under their name, version and
// key token after their copy, a file the cache refuses asks whether to go on (even in a
// silent update), and code-17 removals take assemblies out of the cache.
#include <gtest/gtest.h>

#include "mendor_machine.h"
#include "mkpe/clr_builder.h"

namespace vl40::test {
namespace {

constexpr const char* kInstall = MendorMachine::kInstallFolder;

std::string AssemblyBytes(const std::string& name, std::array<uint16_t, 4> version,
                          bool strongNamed = true) {
  pe::ClrOptions options;
  options.name = name;
  options.version = version;
  options.pe.library = true;
  if (!strongNamed) {
    options.public_key.clear();
    options.flags = 0;
  }
  const pe::ClrImage image = pe::BuildClr(options);
  return std::string(image.bytes.begin(), image.bytes.end());
}

// The cache folder of an assembly version built with the sample key.
std::string CacheFolder(const MendorMachine& m, const std::string& name,
                        const std::string& version) {
  const std::string prefix = m.root() + "/windows/assembly/GAC_MSIL/" + name + "/" + version + "__";
  std::error_code ec;
  for (const auto& entry :
       fs::directory_iterator(m.root() + "/windows/assembly/GAC_MSIL/" + name, ec)) {
    if (entry.path().string().starts_with(prefix)) return entry.path().string();
  }
  return {};
}

TEST(MendorAssemblies, AreAddedToTheCacheAndTakenOutByName) {
  MendorMachine m;
  m.Install();
  // An older version of another assembly is in the cache, to be removed by the update.
  m.WritePackageFile("Vorn.Reports.dll", AssemblyBytes("Vorn.Reports", {18, 3, 0, 0}));
  m.WritePackageFile("Vorn.Old.dll", AssemblyBytes("Vorn.Old", {1, 0, 0, 0}));
  m.WriteManifest(
      "[Program]\nFileCount=1\n"
      "[File1]\nFileName=Vorn.Old.dll\nDestinationDir=0\nAddToGAC=1\n");
  ASSERT_EQ(m.Run({"yes", "ok"}).status, 0);
  ASSERT_FALSE(CacheFolder(m, "Vorn.Old", "1.0.0.0").empty());

  m.WriteManifest(
      "[Program]\nFileCount=1\n"
      "[File1]\nFileName=Vorn.Reports.dll\nDestinationDir=0\nFullPath=Bin\nAddToGAC=1\n"
      "[Remove1]\nLocationDir=17\nName=Vorn.Old\n");
  const MendorResult run = m.Run({"yes", "ok"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::string folder = CacheFolder(m, "Vorn.Reports", "18.3.0.0");
  ASSERT_FALSE(folder.empty()) << run.out;
  // Named by its metadata, not by its file name; the token is 16 hex digits.
  EXPECT_EQ(fs::path(folder).filename().string().size(), std::string("18.3.0.0__").size() + 16);
  EXPECT_EQ(FileContents(folder + "/Vorn.Reports.dll"),
            AssemblyBytes("Vorn.Reports", {18, 3, 0, 0}));
  EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "Bin\\Vorn.Reports.dll")),
            AssemblyBytes("Vorn.Reports", {18, 3, 0, 0}));
  EXPECT_FALSE(fs::exists(m.root() + "/windows/assembly/GAC_MSIL/Vorn.Old"));
}

// A file the cache refuses: the question is asked (in a silent update too); Yes goes on
// and the update completes, No fails the entry and the run.
TEST(MendorAssemblies, AFileTheCacheRefusesAsksWhetherToGoOn) {
  struct Case {
    const char* what;
    bool silent;
    std::vector<std::string> answers;
    int status;
  };
  const Case cases[] = {
      {"yes", false, {"yes", "yes", "yes", "ok"}, 0},
      {"no", false, {"yes", "no", "no", "ok"}, 1},
      {"silent, no", true, {"yes", "no"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MendorMachine m;
    m.Install();
    m.WritePackageFile("Plain.dll", PeBytes(PeVersion{1, 0, 0, 0}));
    m.WritePackageFile("Unsigned.dll", AssemblyBytes("Unsigned", {1, 0, 0, 0}, false));
    m.WritePackageFile("ReadMe.txt", "read me");
    m.WriteManifest(std::string("[Program]\nFileCount=3\nVersion=19.0.0.2\n") +
                    (c.silent ? "Silent=1\n" : "") +
                    "[File1]\nFileName=Plain.dll\nDestinationDir=0\nAddToGAC=1\n"
                    "[File2]\nFileName=Unsigned.dll\nDestinationDir=0\nAddToGAC=1\n"
                    "[File3]\nFileName=ReadMe.txt\nDestinationDir=0\n");
    const MendorResult run = m.Run(c.answers);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const std::string question =
        "box\tVorn Software Update\tFailed to add assembly Plain.dll to the Global Assembly "
        "Cache. Do you wish to continue with the update?\t";
    ASSERT_GE(run.transcript.size(), 2u);
    EXPECT_EQ(run.transcript[1], question + c.answers[1]);
    if (c.status == 0) {
      EXPECT_EQ(run.transcript[2],
                "box\tVorn Software Update\tFailed to add assembly "
                "Unsigned.dll to the Global Assembly Cache. Do you wish to "
                "continue with the update?\tyes");
      EXPECT_EQ(m.ReadOnRoot(Under(kInstall, "ReadMe.txt")), "read me");
    } else if (!c.silent) {
      // No to the question, then No to going on after the failed file: nothing after it.
      EXPECT_EQ(run.transcript[2], "box\tVorn Software Update\tFailed to update file " +
                                       Under(kInstall, "Plain.dll") +
                                       ". Do you wish to continue with the update?\tno");
      EXPECT_FALSE(m.ExistsOnRoot(Under(kInstall, "ReadMe.txt")));
    }
    // Neither file is in the cache.
    EXPECT_FALSE(fs::exists(m.root() + "/windows/assembly/GAC_MSIL/Unsigned"));
  }
}

}  // namespace
}  // namespace vl40::test
