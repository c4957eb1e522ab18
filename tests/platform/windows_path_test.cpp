// Windows paths on the machine root: drive and Windows folders, lookup ignoring case,
// refusal of paths that could leave the root, and the reverse mapping.
#include "platform/windows_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_root.h"

namespace vl40::platform {
namespace {

namespace fs = std::filesystem;

class WindowsPathTest : public ::testing::Test {
 protected:
  // create_directories makes every missing parent and does nothing for folders that already exist.
  void MakeFolder(const std::string& relative) {
    fs::create_directories(root_.path() + "/" + relative);
  }
  test::TempMachineRoot root_;
};

TEST_F(WindowsPathTest, MapsDrivesAndTheWindowsFolder) {
  MakeFolder("drive_c/Program Files/Vorn");
  MakeFolder("windows/system32");
  // Windows.old is made so that only the whole component "Windows" is shown to map to the windows
  // folder.
  MakeFolder("drive_c/Windows.old");
  const std::string r = root_.path();
  // Drive letter x maps to drive_x, C:\Windows maps to the root's windows folder and Z: maps to
  // the real "/". Existing components are found whatever their case and are given in their own
  // spelling; components that don't exist, such as Vorn.exe or all of D:, stay as typed. Forward
  // slashes, doubled separators and "." are normalised away, and "C:" and "C:\" both give drive_c
  // with no trailing slash. D:\Windows is an ordinary folder, because only C: has the Windows
  // folder.
  struct Case {
    const char* windows;
    std::string linux_path;
  } cases[] = {
      {"C:\\Program Files\\Vorn", r + "/drive_c/Program Files/Vorn"},
      {"c:\\PROGRAM FILES\\vorn\\Vorn.exe", r + "/drive_c/Program Files/Vorn/Vorn.exe"},
      {"C:/Program Files//Vorn/.", r + "/drive_c/Program Files/Vorn"},
      {"D:\\data\\x.dta", r + "/drive_d/data/x.dta"},
      {"C:\\", r + "/drive_c"},
      {"C:", r + "/drive_c"},
      {"C:\\Windows", r + "/windows"},
      {"c:\\WINDOWS\\System32\\regsvr32.exe", r + "/windows/system32/regsvr32.exe"},
      {"C:\\Windows.old\\a", r + "/drive_c/Windows.old/a"},
      {"D:\\Windows\\a", r + "/drive_d/Windows/a"},
      // Below a missing component nothing is looked up: the rest stays as spelt.
      {"C:\\New Folder\\PROGRAM FILES", r + "/drive_c/New Folder/PROGRAM FILES"},
      {"Z:\\usr\\bin", "/usr/bin"},
  };
  for (const Case& c : cases) {
    std::string error;
    // `error` is filled only on refusal and is printed to explain a mismatch; comparing optionals
    // makes a refusal show as nullopt.
    EXPECT_EQ(ResolveWindowsPath(c.windows, &error), std::optional<std::string>(c.linux_path))
        << c.windows << " " << error;
  }
}

TEST_F(WindowsPathTest, ExactSpellingWinsThenOneCaseInsensitiveMatch) {
  MakeFolder("drive_c/Data/REPORTS");
  MakeFolder("drive_c/Data/reports");
  MakeFolder("drive_c/Data/Reports2");
  const std::string r = root_.path();
  // Both exact spellings exist, and each resolves to itself rather than to the other.
  EXPECT_EQ(ResolveWindowsPath("C:\\Data\\reports"), r + "/drive_c/Data/reports");
  EXPECT_EQ(ResolveWindowsPath("C:\\Data\\REPORTS"), r + "/drive_c/Data/REPORTS");
  // No exact match: the smallest byte-order name among equal ones, whatever readdir says.
  EXPECT_EQ(ResolveWindowsPath("C:\\Data\\Reports"), r + "/drive_c/Data/REPORTS");
  // No other name matches reports2 when case is ignored, so it resolves to Reports2, and "data"
  // resolves to Data.
  EXPECT_EQ(ResolveWindowsPath("C:\\data\\reports2"), r + "/drive_c/Data/Reports2");
}

TEST_F(WindowsPathTest, RefusesPathsItCannotMapSafely) {
  // Each refusal falls into one of these groups: an empty path, ".." reaching above the drive
  // folder, a "..." component, UNC and device prefixes, a path rooted without a drive, relative
  // and drive-relative forms, a drive that is not a letter, a stream colon, a wildcard or a
  // control character.
  const char* refused[] = {
      "",
      "C:\\Program Files\\..\\..\\..\\etc\\passwd",
      "C:\\..",
      "C:\\a\\...\\b",
      "\\\\server\\share\\file",
      "\\\\?\\C:\\file",
      "\\\\.\\PhysicalDrive0",
      "\\Windows\\win.ini",
      "relative\\path",
      "C:relative",
      "1:\\x",
      "C:\\a\\file.txt:stream",
      "C:\\a\\wild*.txt",
      "C:\\a\nb",
  };
  for (const char* path : refused) {
    std::string error;
    EXPECT_FALSE(ResolveWindowsPath(path, &error).has_value()) << path;
    // A refusal always comes with a message.
    EXPECT_FALSE(error.empty()) << path;
    // CreateWindowsFolder refuses the same paths, so it makes no folders for them.
    EXPECT_FALSE(CreateWindowsFolder(path).has_value()) << path;
  }
  // Nothing was created outside the drive folders by the attempts.
  EXPECT_FALSE(fs::exists(root_.path() + "/etc"));
}

TEST_F(WindowsPathTest, CreatesMissingFoldersAsSpeltAndReusesExistingOnes) {
  MakeFolder("drive_c/ProgramData/Vorn");
  const std::string r = root_.path();
  // The existing ProgramData and Vorn are reused in their own case; Accounts, 2008 and Reports are
  // created as typed.
  const auto made = CreateWindowsFolder("C:\\PROGRAMDATA\\vorn\\Accounts\\2008\\Reports");
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(*made, r + "/drive_c/ProgramData/Vorn/Accounts/2008/Reports");
  EXPECT_TRUE(fs::is_directory(*made));
  // No second folder is made in the typed upper case.
  EXPECT_FALSE(fs::exists(r + "/drive_c/PROGRAMDATA"));
  // Again: nothing new, the same folder.
  EXPECT_EQ(CreateWindowsFolder("c:\\programdata\\VORN\\accounts\\2008\\reports"), made);
  // A file in the way is an error, not a success.
  std::ofstream(r + "/drive_c/ProgramData/file.txt") << "x";
  // A file in the path fails whether it is used as a folder on the way or is the folder asked for.
  EXPECT_FALSE(CreateWindowsFolder("C:\\ProgramData\\file.txt\\sub").has_value());
  EXPECT_FALSE(CreateWindowsFolder("C:\\ProgramData\\file.txt").has_value());
}

// WindowsPathOf maps drive_x to "X:\", the windows folder to C:\Windows and any other path to Z:.
// Before mapping, the Linux path is normalised, so "a/../b" becomes "b" and a trailing slash is
// dropped. Near-miss names such as windowsx or drive_cc go under Z:.
TEST_F(WindowsPathTest, ReverseMappingAndRoundTrip) {
  const std::string r = root_.path();
  struct Case {
    std::string linux_path;
    const char* windows;
  } cases[] = {
      {r + "/drive_c/Program Files/Vorn/Vorn.exe", "C:\\Program Files\\Vorn\\Vorn.exe"},
      {r + "/drive_d", "D:\\"},
      {r + "/drive_d/", "D:\\"},
      {r + "/windows", "C:\\Windows"},
      {r + "/windows/system32/x.dll", "C:\\Windows\\system32\\x.dll"},
      {r + "/drive_c/a/../b", "C:\\b"},
      {"/tmp/package/INSTALL.INI", "Z:\\tmp\\package\\INSTALL.INI"},
      {"/", "Z:\\"},
      {r + "/windowsx/a", nullptr},  // not the Windows folder: under Z:
      {r + "/drive_cc/a", nullptr},
  };
  for (const Case& c : cases) {
    const std::string windows = WindowsPathOf(c.linux_path);
    // For nullptr cases only the Z: prefix is checked, since the test leaves their full spelling
    // open.
    if (c.windows != nullptr) {
      EXPECT_EQ(windows, c.windows) << c.linux_path;
    } else {
      EXPECT_EQ(windows.rfind("Z:\\", 0), 0u) << c.linux_path << " -> " << windows;
    }
    // lexically_normal keeps a trailing slash, so "r/drive_d/" stays as it is; the loop below
    // strips it to match what "D:\" resolves to, and "/" keeps its only slash.
    const std::string normal = fs::path(c.linux_path).lexically_normal().string();
    // A refused path shows up as "?" in the mismatch instead of throwing.
    std::string back = ResolveWindowsPath(windows).value_or("?");
    std::string expected = normal;
    while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
    EXPECT_EQ(back, expected) << windows;
  }
}

TEST_F(WindowsPathTest, KnownFoldersResolveInsideTheRoot) {
  const std::string r = root_.path();
  // These constants must resolve under the machine root, with the Windows folder and the drive
  // folders chosen as for typed paths.
  EXPECT_EQ(ResolveWindowsPath(kSystemFolderPath), r + "/windows/system32");
  EXPECT_EQ(ResolveWindowsPath(kWindowsFolderPath), r + "/windows");
  EXPECT_EQ(ResolveWindowsPath(kProgramFilesPath), r + "/drive_c/Program Files");
  EXPECT_EQ(ResolveWindowsPath(kCommonFilesPath), r + "/drive_c/Program Files/Common Files");
  EXPECT_EQ(ResolveWindowsPath(kCommonAppDataPath), r + "/drive_c/ProgramData");
  EXPECT_EQ(ResolveWindowsPath(kDesktopPath), r + "/drive_c/Users/Public/Desktop");
}

}  // namespace
}  // namespace vl40::platform
