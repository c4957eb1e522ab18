// Profile files and the registry file of the machine root.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine_root.h"
#include "support/spawn.h"
#include "support/temp_root.h"

namespace vl40::platform {
namespace {

// Each test gets its own machine root, and its profile files live in that root's windows folder.
class ProfileTest : public ::testing::Test {
 protected:
  // Binary mode keeps "\r\n" exactly as given, so the tests control the line ends.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_.path() + "/windows/" + name, std::ios::binary) << text;
  }
  // Reads the whole file raw, so tests can compare the exact bytes and line ends left by writes.
  std::string Read(const std::string& name) {
    std::ifstream in(root_.path() + "/windows/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  test::TempMachineRoot root_;
};

TEST_F(ProfileTest, ReadsWithWindowsRules) {
  // The file has two sections that differ only in case ("VL40" and "vl40") and a third section
  // named Other. This lets the cases check which section a lookup picks.
  Write("vorn.ini",
        "; comment\r\n[VL40]\r\n  InvText =  Goods/Services  \r\nQuoted=\"  spaced  \"\r\n"
        "Single='x'\r\nHalf=\"open\r\nEmpty=\r\n[vl40]\r\nInvText=second section\r\n"
        "[Other]\r\nInvText=other\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"VL40", "InvText", "Goods/Services"},  // blanks around key and value dropped
      {"vl40", "INVTEXT", "Goods/Services"},  // names ignore case; first section wins
      {"VL40", "Quoted", "  spaced  "},       // one pair of quotes removed, inside kept
      {"VL40", "Single", "x"},
      {"VL40", "Half", "\"open"},      // unmatched quote kept
      {"VL40", "Empty", ""},           // present but empty: not the default
      {"VL40", "Missing", "dflt"},     // absent key
      {"Nowhere", "InvText", "dflt"},  // absent section
      {"Other", "InvText", "other"},
  };
  for (const Case& c : cases) {
    // The bare file name is looked up in the Windows folder, whatever its case on disk.
    EXPECT_EQ(GetProfileString("VORN.INI", c.section, c.key, "dflt"), c.expected)
        << c.section << "/" << c.key;
  }
  // The last argument bounds the result, so "Goods/Services" with a bound of 5 comes back as
  // "Goods".
  EXPECT_EQ(GetProfileString("VORN.INI", "VL40", "InvText", "", 5), "Goods");
  // A file that does not exist gives the default, just as an absent key does.
  EXPECT_EQ(GetProfileString("NOFILE.INI", "VL40", "InvText", "dflt"), "dflt");
}

TEST_F(ProfileTest, ReadsIntegers) {
  // Only leading digits with an optional sign count: "12abc" gives 12 and "+3" gives 3.
  // Non-numeric and empty values give 0, while the absent key G gives the default 99.
  Write("a.ini", "[S]\nA=42\nB=-7\nC=12abc\nD=abc\nE=\nF=+3\n");
  struct Case {
    const char* key;
    int32_t expected;
  } cases[] = {{"A", 42}, {"B", -7}, {"C", 12}, {"D", 0}, {"E", 0}, {"F", 3}, {"G", 99}};
  for (const Case& c : cases)
    EXPECT_EQ(GetProfileInt("a.ini", "S", c.key, 99), c.expected) << c.key;
}

TEST_F(ProfileTest, WritesKeepOtherLinesAndLineEnds) {
  Write("t.ini", "; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  // Section "a" finds [A], and the line x=1 is rewritten as X=10 with the spelling of this call.
  ASSERT_TRUE(WriteProfileString("t.ini", "a", "X", "10"));  // replaced in place
  // The new key goes right after the last key of [A], before the blank line.
  ASSERT_TRUE(WriteProfileString("t.ini", "A", "z", "3"));   // added to the section
  // A missing section is added at the end after a blank line, and its lines use the file's "\r\n"
  // ends.
  ASSERT_TRUE(WriteProfileString("t.ini", "C", "w", "4"));   // new section at the end
  EXPECT_EQ(Read("t.ini"),
            "; keep me\r\n[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nw=4\r\n");

  const std::string key = "y";
  // A null value removes the key's line but keeps its section header.
  ASSERT_TRUE(WriteProfileString("t.ini", "B", &key, nullptr));     // delete a key
  // A null key removes the whole section. The blank line that followed [A]'s keys goes with it, so
  // "; keep me" is now followed directly by [B].
  ASSERT_TRUE(WriteProfileString("t.ini", "A", nullptr, nullptr));  // delete a section
  EXPECT_EQ(Read("t.ini"), "; keep me\r\n[B]\r\n\r\n[C]\r\nw=4\r\n");
  // Sections are listed in file order. [B] is still listed although it no longer has any keys.
  EXPECT_EQ(GetProfileSections("t.ini"), (std::vector<std::string>{"B", "C"}));
  // The section name is matched ignoring case, so "c" finds [C].
  EXPECT_EQ(GetProfileKeys("t.ini", "c"), (std::vector<std::string>{"w"}));
}

TEST_F(ProfileTest, WritesNewFileAndFullPaths) {
  const std::string path = root_.path() + "/elsewhere.ini";
  // A full path is used as given, not looked up in the windows folder, and a missing file is
  // created.
  ASSERT_TRUE(WriteProfileString(path, "Debug", "Trace", "Yes"));
  EXPECT_EQ(GetProfileString(path, "DEBUG", "trace", ""), "Yes");
  // A write fails when the folder does not exist; no folders are created.
  EXPECT_FALSE(WriteProfileString(root_.path() + "/no/such/folder/x.ini", "S", "k", "v"));
}

// Processes writing different keys of one file at the same time all keep theirs, and
// nothing is left beside the file.
TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
  // 4 processes × 40 keys gives 160 distinct values written into one registry file at the same
  // time.
  constexpr int kWriters = 4;
  constexpr int kKeys = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    children.push_back(test::Spawn([w] {
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
        if (!RegSetDword("HKEY_LOCAL_MACHINE\\SOFTWARE\\Shared", key, static_cast<uint32_t>(k)))
          return 1;
      }
      return 0;
    }));
  }
  // Every writer must finish all of its writes before any value is checked.
  for (const pid_t child : children) EXPECT_EQ(test::ExitStatus(child), 0);
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
      // Each key must hold its own k. A write that rewrote the file from a stale copy would lose
      // other writers' keys.
      EXPECT_EQ(RegGetDword("HKEY_LOCAL_MACHINE\\SOFTWARE\\Shared", key),
                std::optional<uint32_t>(k))
          << key;
    }
  }
  std::vector<std::string> files;
  // Only regular files directly in the root are listed, so folders such as windows and drive_c are
  // skipped. Any temporary or lock file left beside registry.ini would show up here.
  for (const auto& entry : std::filesystem::directory_iterator(root_.path()))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"registry.ini"});
}

TEST_F(ProfileTest, RegistryKeysAndValues) {
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorn\\Accounts";
  EXPECT_FALSE(RegGetString(key, "Path").has_value());
  ASSERT_TRUE(RegSetString(key, "Path", "C:\\Program Files\\Vorn"));
  ASSERT_TRUE(RegSetString(key + "\\Sub", "Version", "40"));
  // Hive and key names ignore case, and a trailing backslash on the key path is ignored.
  EXPECT_EQ(RegGetString("hkey_local_machine\\software\\vorn\\accounts\\", "PATH"),
            std::optional<std::string>("C:\\Program Files\\Vorn"));
  EXPECT_TRUE(RegKeyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorn"));
  EXPECT_FALSE(RegKeyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vor"));  // not a prefix match
  ASSERT_TRUE(RegDeleteValue(key, "Path"));
  EXPECT_FALSE(RegGetString(key, "Path").has_value());
  // Deleting a key also removes its subkeys, as the check of Sub below shows.
  ASSERT_TRUE(RegDeleteKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorn"));
  EXPECT_FALSE(RegKeyExists(key + "\\Sub"));
}

TEST(MachineRootTest, FoldersAndTagFollowTheRoot) {
  test::TempMachineRoot a;
  EXPECT_EQ(MachineRoot(), a.path());
  EXPECT_EQ(WindowsFolder(), a.path() + "/windows");
  EXPECT_EQ(DriveFolder('C'), a.path() + "/drive_c");
  // Creating the root also creates the C: drive folder.
  EXPECT_TRUE(std::filesystem::is_directory(a.path() + "/drive_c"));
  const std::string tag_a = MachineRootTag();
  {
    test::TempMachineRoot b;
    // While a second root exists it is the current one, and its tag differs from the first root's.
    EXPECT_NE(MachineRootTag(), tag_a);
  }
}

}  // namespace
}  // namespace vl40::platform
