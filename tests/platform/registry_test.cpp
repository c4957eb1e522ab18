// The text registry: DWORD and default values, names ignoring case, bounded reads,
// values that the profile format would otherwise alter, and subkey enumeration.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/win_error.h"
#include "support/temp_root.h"

namespace vl40::platform {
namespace {

// Subkeys are added under this key to test enumeration.
constexpr char kUninstall[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The key name contains a space, so names are not split on blanks.
constexpr char kVorn[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorn\\Lumo 40";

class RegistryTest : public ::testing::Test {
 protected:
  std::string FileText() const {
    std::ifstream in(root_.path() + "/registry.ini");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  test::TempMachineRoot root_;
};

TEST_F(RegistryTest, DwordValuesAreStoredAsEightHexDigits) {
  ASSERT_TRUE(RegSetDword(kVorn, "DumpPermitted", 42));
  // A DWORD is stored as "dword:" followed by eight lowercase hex digits, so 42 is written as
  // 0000002a.
  EXPECT_NE(FileText().find("DumpPermitted=dword:0000002a"), std::string::npos) << FileText();
  EXPECT_EQ(RegGetDword("hkey_local_machine\\software\\VORN\\lumo 40", "dumppermitted"), 42u);
  // The edge values 0, 1, the maximum and the lone high bit must all round-trip.
  for (uint32_t value : {0u, 1u, 0xFFFFFFFFu, 0x80000000u}) {
    ASSERT_TRUE(RegSetDword(kVorn, "DumpPermitted", value));
    EXPECT_EQ(RegGetDword(kVorn, "DumpPermitted"), value);
  }
  // Written by hand with upper-case digits: still a DWORD.
  ASSERT_TRUE(RegSetString(kVorn, "Hand", "DWORD:0000FFFF"));
  // Both the prefix and the hex digits ignore case.
  EXPECT_EQ(RegGetDword(kVorn, "Hand"), 0xFFFFu);
  // Not DWORDs: absent, a plain string, a wrong number of digits, non-hex digits.
  EXPECT_FALSE(RegGetDword(kVorn, "Missing").has_value());
  // A value reads as a DWORD only with the prefix and exactly eight hex digits. The texts here
  // fail on: no prefix, two digits, nine digits, a non-hex 'g', and no digits.
  for (const char* text : {"42", "dword:2a", "dword:00000002a", "dword:0000002g", "dword:"}) {
    ASSERT_TRUE(RegSetString(kVorn, "Text", text));
    EXPECT_FALSE(RegGetDword(kVorn, "Text").has_value()) << text;
  }
}

TEST_F(RegistryTest, DefaultValueIsTheAtName) {
  const std::string key =
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VORN.EXE";
  // The empty value name is the key's default value and is stored under the name "@".
  ASSERT_TRUE(RegSetString(key, "", "C:\\Program Files\\Vorn\\VORN.EXE"));
  EXPECT_NE(FileText().find("@=C:\\Program Files\\Vorn\\VORN.EXE"), std::string::npos);
  EXPECT_EQ(RegGetString(key, "@"),
            std::optional<std::string>("C:\\Program Files\\Vorn\\VORN.EXE"));
  // "" and "@" name the same value when reading.
  EXPECT_EQ(RegGetString(key, ""), RegGetString(key, "@"));
  ASSERT_TRUE(RegSetDword(key, "@", 7));
  // The same holds for DWORDs: a value set under "@" is read back under "".
  EXPECT_EQ(RegGetDword(key, ""), 7u);
  // Deleting through "" removes the "@" line.
  ASSERT_TRUE(RegDeleteValue(key, ""));
  EXPECT_FALSE(RegGetString(key, "@").has_value());
}

TEST_F(RegistryTest, BoundedReadsNeverCutAValue) {
  const std::string key = std::string(kUninstall) + "\\Vorn.exe";
  // With a bound of 260, 259 characters fit and 260 do not, so the value's length must be below
  // the bound.
  const std::string fits(259, 'a');
  const std::string too_long(260, 'b');
  std::string out = "unchanged";
  ASSERT_TRUE(RegSetString(key, "InstallLocation", fits));
  EXPECT_EQ(RegQueryString(key, "installlocation", 260, &out), kErrorSuccess);
  EXPECT_EQ(out, fits);
  ASSERT_TRUE(RegSetString(key, "InstallLocation", too_long));
  out = "unchanged";
  // A value too long for the bound is not cut: the call fails and `out` keeps its old text.
  EXPECT_EQ(RegQueryString(key, "InstallLocation", 260, &out), kErrorMoreData);
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(RegQueryString(key, "Missing", 260, &out), kErrorFileNotFound);
  // A zero bound leaves room for nothing, not even an empty value.
  EXPECT_EQ(RegQueryString(key, "InstallLocation", 0, &out), kErrorMoreData);
  ASSERT_TRUE(RegSetDword(key, "Number", 3));
  // A DWORD value read as a string gives a type error and is not converted to text.
  EXPECT_EQ(RegQueryString(key, "Number", 260, &out), kErrorDatatypeMismatch);
}

TEST_F(RegistryTest, StringValuesSurviveTheFileFormat) {
  // The profile reader would otherwise strip these quotes and trim these blanks, and could treat
  // the ';' line as a comment or split at the first '='. Each value here must come back unchanged.
  const char* values[] = {
      "\"C:\\Program Files\\Vorn\\Vorn.exe\" /s",  // quoted command line
      "\"quoted\"",
      "'single'",
      "  leading and trailing  ",
      "a=b=c",
      ";not a comment",
      "",
  };
  for (const char* value : values) {
    ASSERT_TRUE(RegSetString(kVorn, "Value", value)) << value;
    EXPECT_EQ(RegGetString(kVorn, "VALUE"), std::optional<std::string>(value));
  }
  // What the file cannot hold is refused rather than written wrongly.
  EXPECT_FALSE(RegSetString(kVorn, "Value", "two\nlines"));
  EXPECT_FALSE(RegSetString(kVorn, "Na=me", "x"));
  EXPECT_FALSE(RegSetString(kVorn + std::string("\\A]B"), "Name", "x"));
  // The refused writes left the last stored value, the empty string, in place.
  EXPECT_EQ(RegGetString(kVorn, "Value"), std::optional<std::string>(""));
}

TEST_F(RegistryTest, EnumeratesDirectSubkeysOnceEach) {
  ASSERT_TRUE(RegSetString(std::string(kUninstall) + "\\{1111}", "DisplayName", "One"));
  ASSERT_TRUE(RegSetString(std::string(kUninstall) + "\\Vorn.exe", "InstallLocation", "C:\\V\\"));
  // VORN.EXE matches the earlier Vorn.exe ignoring case, so the two are listed as one subkey.
  ASSERT_TRUE(RegSetString(std::string(kUninstall) + "\\VORN.EXE\\Deeper", "X", "1"));
  // Only a deeper key exists: its parent still counts as a subkey.
  ASSERT_TRUE(RegSetString(std::string(kUninstall) + "\\Implied\\Child", "X", "1"));
  // "UninstallX" is a sibling key whose name only starts like Uninstall, so NotBelow must not be
  // listed.
  ASSERT_TRUE(RegSetString(std::string(kUninstall) + "X\\NotBelow", "X", "1"));
  // Subkeys come in the order they were first written, with the spelling first used. The query
  // path may differ in case and end with a backslash.
  EXPECT_EQ(RegEnumSubkeys(
                "hkey_local_machine\\software\\microsoft\\windows\\currentversion\\uninstall\\"),
            (std::vector<std::string>{"{1111}", "Vorn.exe", "Implied"}));
  EXPECT_EQ(RegEnumSubkeys(std::string(kUninstall) + "\\vorn.exe"),
            std::vector<std::string>{"Deeper"});
  // A key with values but no subkeys gives an empty list, and so does a key that does not exist.
  EXPECT_TRUE(RegEnumSubkeys(std::string(kUninstall) + "\\{1111}").empty());
  EXPECT_TRUE(RegEnumSubkeys("HKEY_LOCAL_MACHINE\\Nothing").empty());
}

}  // namespace
}  // namespace vl40::platform
