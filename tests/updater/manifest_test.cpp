// The update manifest read into its model: every key, numbered lists that end at the
// first gap, further destinations, and names that would reach outside their folder.
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_root.h"

namespace vl40::updater {
namespace {

// Fixture: each test gets a fresh temp machine root, and the manifest is written into its
// "package/" folder. That folder is what ReadManifest is handed.
class ManifestTest : public ::testing::Test {
 protected:
  // Package() ends in a slash, so expected paths are built by plain concatenation. For example,
  // m.path is Package() + "INSTALL.INI".
  std::string Package() const { return root_.path() + "/package/"; }
  // Binary mode makes the "\r\n" line ends reach the file byte for byte, with no translation.
  void WriteManifest(const std::string& text) {
    // The ofstream alone does not create missing folders; without this line the write would fail
    // quietly and ReadManifest would see no file.
    std::filesystem::create_directories(Package());
    std::ofstream(Package() + "INSTALL.INI", std::ios::binary) << text;
  }
  test::TempMachineRoot root_;
};

// Every key of [Program] is set to a value that differs from its default, so a key that was not
// read would fail its check.
TEST_F(ManifestTest, ReadsEveryProgramKey) {
  // CRLF line ends are used here, while the other tests use bare "\n", so both kinds are read.
  WriteManifest(
      "[Program]\r\nFileCount=12\r\nUpdate=Spring Update\r\nVersion=18.3.0.0\r\n"
      "Indicator=Lumo.exe\r\nMinimum=18.0.0.0\r\nMaximum=18.9.0.0\r\nInstallGUID={ABC}\r\n"
      "Configuration=2010\r\nSilent=1\r\nNoAskPath=2\r\nInstallPDF=1\r\nCheckExcel=1\r\n"
      "EnableCrashDump=1\r\nIsStartUp=1\r\nIsSwiftel=1\r\nRunOnCompletion=notes.exe /x\r\n");
  const Manifest m = ReadManifest(Package());
  EXPECT_EQ(m.path, Package() + "INSTALL.INI");
  EXPECT_EQ(m.fileCount, 12);
  EXPECT_EQ(m.update, "Spring Update");
  // With Update set, UpdateForTitle and UpdateForConfig both return it as written. Their fallbacks
  // differ, as the next test shows.
  EXPECT_EQ(m.UpdateForTitle(), "Spring Update");
  EXPECT_EQ(m.UpdateForConfig(), "Spring Update");
  EXPECT_EQ(m.version, "18.3.0.0");
  EXPECT_EQ(m.indicator, "Lumo.exe");
  EXPECT_EQ(m.minimum, "18.0.0.0");
  EXPECT_EQ(m.maximum, "18.9.0.0");
  EXPECT_EQ(m.installGuid, "{ABC}");
  EXPECT_EQ(m.configuration, "2010");
  EXPECT_TRUE(m.silent);
  EXPECT_TRUE(m.noAskPath);  // any non-zero value
  EXPECT_TRUE(m.installPdf);
  EXPECT_TRUE(m.checkExcel);
  EXPECT_TRUE(m.enableCrashDump);
  EXPECT_TRUE(m.isStartUp);
  EXPECT_TRUE(m.isSwiftel);
  EXPECT_EQ(m.runOnCompletion, "notes.exe /x");
  // No value here is a path, so nothing is refused.
  EXPECT_TRUE(m.refused.empty());
}

// Runs the same checks twice. The first pass has no INSTALL.INI at all, because nullptr skips the
// write. The second has the keys present but empty, and FileCount not a number.
TEST_F(ManifestTest, MissingManifestAndEmptyValuesGiveDefaults) {
  for (const char* text : {static_cast<const char*>(nullptr),
                           "[Program]\nUpdate=\nVersion=\nIndicator=\nConfiguration=\n"
                           "Minimum=\nSilent=\nFileCount=abc\n"}) {
    // The nullptr pass must run first, because once the file is written it stays in the fixture
    // root for the rest of the test.
    if (text != nullptr) WriteManifest(text);
    const Manifest m = ReadManifest(Package());
    // "abc" is not a number, so fileCount falls back to 0; the read does not fail.
    EXPECT_EQ(m.fileCount, 0);
    EXPECT_FALSE(m.update.has_value());
    // An absent or empty Update gives "Update" for the title and "0" for the config value. An
    // empty Version also gives "0" from VersionForConfig.
    EXPECT_EQ(m.UpdateForTitle(), "Update");
    EXPECT_EQ(m.UpdateForConfig(), "0");
    EXPECT_EQ(m.VersionForConfig(), "0");
    // An empty Indicator takes the value "Vorn.exe". The unset InstallGUID takes the same value,
    // and an empty Configuration gives "2008".
    EXPECT_EQ(m.indicator, "Vorn.exe");
    EXPECT_EQ(m.installGuid, "Vorn.exe");
    EXPECT_EQ(m.configuration, "2008");
    // An empty value for Minimum, Maximum or RunOnCompletion reads as no value at all, not as an
    // empty string.
    EXPECT_FALSE(m.minimum.has_value());
    EXPECT_FALSE(m.maximum.has_value());
    EXPECT_FALSE(m.runOnCompletion.has_value());
    EXPECT_FALSE(m.silent || m.noAskPath || m.installPdf || m.checkExcel || m.enableCrashDump ||
                 m.isStartUp || m.isSwiftel);
    EXPECT_TRUE(m.files.empty());
    EXPECT_TRUE(m.services.empty());
    EXPECT_TRUE(m.directories.empty());
    EXPECT_TRUE(m.removals.empty());
  }
}

// 300 characters go in and 259 come out: an over-long value is cut, not refused.
TEST_F(ManifestTest, StringsAreCutTo259Characters) {
  WriteManifest("[Program]\nUpdate=" + std::string(300, 'u') + "\n");
  EXPECT_EQ(ReadManifest(Package()).update, std::string(259, 'u'));
}

// Each DestinationDir, DestinationDir2, DestinationDir3 and so on becomes its own FileEntry with
// the same file name. The numbered [FileN] sections stop at the first missing number, so [File5]
// after the absent [File4] is never read.
TEST_F(ManifestTest, ReadsFileEntriesWithFurtherDestinations) {
  WriteManifest(
      "[File1]\nFileName=Vorn.exe\nDestinationDir=0\nCopyPolicy=versionGe\nDLLRegister=1\n"
      "AddToGAC=1\nAssemblyRegister=1\nPostCopyScript=after.bat\n"
      "[File2]\nFileName=Invoice.report\nDestinationDir=11\nFullPath=Sales\\Monthly\n"
      "CopyPolicy=noOverwrite\nDestinationDir2=12\nFullPath2=Old\nDestinationDir3=0\n"
      "DestinationDir5=5\n"  // after the gap at 4: not read
      "[File3]\nFileName=Help.chm\nDestinationDir=99\nDestinationDir2=1\n"
      "[File5]\nFileName=After the gap.dll\n");
  const Manifest m = ReadManifest(Package());
  // Five entries in all. File1 gives one and File2 gives three (DestinationDir, 2 and 3; 5 lies
  // past the gap at 4). File3 gives one.
  ASSERT_EQ(m.files.size(), 5u);

  const FileEntry& exe = m.files[0];
  // Each entry keeps the folder passed to ReadManifest exactly as given, trailing slash included.
  EXPECT_EQ(exe.packageFolder, Package());
  EXPECT_EQ(exe.fileName, "Vorn.exe");
  EXPECT_EQ(exe.destinationCode, 0);
  // With no FullPath key, the sub folder is empty.
  EXPECT_EQ(exe.subFolder, "");
  EXPECT_EQ(exe.copyPolicy, CopyPolicy::kVersionGe);
  EXPECT_TRUE(exe.dllRegister && exe.addToGac && exe.assemblyRegister);
  EXPECT_EQ(exe.postCopyScript, "after.bat");

  // The expected values for File2's three destinations, in order. FullPath2 pairs with
  // DestinationDir2, and DestinationDir3 has no FullPath3, so its sub folder is empty.
  struct Expected {
    int32_t code;
    const char* subFolder;
    CopyPolicy policy;
  } report[] = {
      {11, "Sales\\Monthly", CopyPolicy::kNoOverwrite},
      {12, "Old", CopyPolicy::kDefault},  // further destinations take the default policy
      {0, "", CopyPolicy::kDefault},
  };
  // files[1] to files[3] are File2's entries. The index is streamed into each check so a failure
  // shows which destination broke.
  for (size_t i = 0; i < 3; ++i) {
    const FileEntry& e = m.files[1 + i];
    EXPECT_EQ(e.fileName, "Invoice.report") << i;
    EXPECT_EQ(e.destinationCode, report[i].code) << i;
    EXPECT_EQ(e.subFolder, report[i].subFolder) << i;
    EXPECT_EQ(e.copyPolicy, report[i].policy) << i;
  }
  // DestinationDir 99 is itself an entry, and no further destination is read after it.
  EXPECT_EQ(m.files[4].fileName, "Help.chm");
  // Had File3's DestinationDir2=1 been read, the size checked above would be 6, not 5.
  EXPECT_EQ(m.files[4].destinationCode, 99);
}

// Matching is exact and case-sensitive. A different case, a trailing space or an empty string all
// fall back to kDefault.
TEST_F(ManifestTest, CopyPolicyTextMustMatchExactly) {
  struct Case {
    const char* text;
    CopyPolicy policy;
  } cases[] = {
      {"noOverwrite", CopyPolicy::kNoOverwrite},
      {"forceOverwrite", CopyPolicy::kForceOverwrite},
      {"versionGt", CopyPolicy::kVersionGt},
      {"versionGe", CopyPolicy::kVersionGe},
      {"", CopyPolicy::kDefault},
      {"NoOverwrite", CopyPolicy::kDefault},
      {"versionge", CopyPolicy::kDefault},
      {"versionGt ", CopyPolicy::kDefault},
  };
  for (const Case& c : cases) EXPECT_EQ(CopyPolicyFromText(c.text), c.policy) << c.text;
}

// Each list has its own gap: Service3 and Directory2 are missing, and Remove3 ends the removals
// although Remove4 exists. So "Late", "C:\\Late" and "Late.dll" are never read.
TEST_F(ManifestTest, NumberedListsEndAtTheFirstGap) {
  WriteManifest(
      "[Service1]\nName=VornSync\n[Service2]\nName=VornMail\n[Service4]\nName=Late\n"
      "[Directory1]\nPath=C:\\Vorn\\New\n[Directory3]\nPath=C:\\Late\n"
      "[Remove1]\nLocationDir=11\nName=\\Old Invoice.report\n"
      "[Remove2]\nLocationDir=0\nName=Old.dll\n"
      "[Remove3]\nName=NoLocation.dll\n"  // LocationDir defaults to 99: the list ends
      "[Remove4]\nLocationDir=0\nName=Late.dll\n");
  const Manifest m = ReadManifest(Package());
  EXPECT_EQ(m.services, (std::vector<std::string>{"VornSync", "VornMail"}));
  EXPECT_EQ(m.directories, (std::vector<std::string>{"C:\\Vorn\\New"}));
  ASSERT_EQ(m.removals.size(), 2u);
  EXPECT_EQ(m.removals[0].locationDir, 11);
  // The leading backslash stays in the name as written. The refusal test shows this same name is
  // accepted.
  EXPECT_EQ(m.removals[0].name, "\\Old Invoice.report");
  EXPECT_EQ(m.removals[1].locationDir, 0);
  EXPECT_EQ(m.removals[1].name, "Old.dll");
}

// Every value holding a path is checked: FileName, FullPath and FullPathN in file sections, and
// Name in removals. A bad FileName drops every destination of that file. A bad FullPath or
// FullPathN drops only its own destination. Each refusal adds one message to m.refused.
TEST_F(ManifestTest, RefusesNamesOutsideTheirFolder) {
  WriteManifest(
      "[File1]\nFileName=..\\..\\evil.dll\nDestinationDir=0\nDestinationDir2=1\n"
      "[File2]\nFileName=good.dll\nFullPath=Sub\\..\\..\\System32\nDestinationDir2=5\n"
      "FullPath2=Fonts\n"
      "[File3]\nFileName=two.dll\nDestinationDir2=5\nFullPath2=C:\\Windows\n"
      "[File4]\nFileName=C:\\boot.ini\n"
      "[File5]\nFileName=\\\\server\\share\\x.dll\n"
      "[File6]\nFileName=/etc/passwd\n"
      "[File7]\nFileName=a..b.dll\nFullPath=.\\Sub\n"
      "[Remove1]\nLocationDir=0\nName=..\\Vorn.ini\n"
      "[Remove2]\nLocationDir=11\nName=\\Old Invoice.report\n"
      "[Remove3]\nLocationDir=0\nName=D:\\data.dta\n");
  const Manifest m = ReadManifest(Package());

  // What is left: good.dll's second destination, two.dll's first, and a..b.dll.
  ASSERT_EQ(m.files.size(), 3u);
  // good.dll keeps only its second destination, with sub folder "Fonts" from FullPath2.
  EXPECT_EQ(m.files[0].fileName, "good.dll");
  EXPECT_EQ(m.files[0].subFolder, "Fonts");
  // two.dll has no DestinationDir key, yet its first destination is kept with code 0.
  EXPECT_EQ(m.files[1].fileName, "two.dll");
  EXPECT_EQ(m.files[1].destinationCode, 0);
  // Two dots inside a name ("a..b.dll") and a leading "." folder (".\\Sub") are not taken as
  // leaving the folder.
  EXPECT_EQ(m.files[2].fileName, "a..b.dll");
  ASSERT_EQ(m.removals.size(), 1u);
  EXPECT_EQ(m.removals[0].name, "\\Old Invoice.report");

  // Each message gives the section, the key, the value as written and the reason. File1 gets one
  // message although two destinations were dropped. Remove2's leading backslash raises none, while
  // File6's leading slash is refused.
  const std::vector<std::string> expected = {
      "File1: FileName \"..\\..\\evil.dll\" climbs out of its folder; the entry is refused",
      "File2: FullPath \"Sub\\..\\..\\System32\" climbs out of its folder; the entry is refused",
      "File3: FullPath2 \"C:\\Windows\" is absolute (it names a drive); the entry is refused",
      "File4: FileName \"C:\\boot.ini\" is absolute (it names a drive); the entry is refused",
      "File5: FileName \"\\\\server\\share\\x.dll\" is absolute (it names a network path); the "
      "entry is refused",
      "File6: FileName \"/etc/passwd\" is absolute (it starts at the root of a drive); the entry "
      "is refused",
      "Remove1: Name \"..\\Vorn.ini\" climbs out of its folder; the entry is refused",
      "Remove3: Name \"D:\\data.dta\" is absolute (it names a drive); the entry is refused",
  };
  EXPECT_EQ(m.refused, expected);
}

// With no Vorn.ini under the root's windows folder, the setting reads false. After
// UseDataPathForReports=1 is written under [VL40], the next call reads true, so the file is read
// again on each call.
TEST_F(ManifestTest, ReadsUseDataPathForReportsFromTheWindowsFolder) {
  EXPECT_FALSE(ReadUseDataPathForReports());
  std::ofstream(root_.path() + "/windows/Vorn.ini") << "[VL40]\nUseDataPathForReports=1\n";
  EXPECT_TRUE(ReadUseDataPathForReports());
}

}  // namespace
}  // namespace vl40::updater
