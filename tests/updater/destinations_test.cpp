// The folder table and the destination codes that map onto it.
#include "updater/destinations.h"

#include <gtest/gtest.h>

namespace vl40::updater {
namespace {

// Each known folder is a distinct string so that every slot of the table can be traced back to it.
// Only the package folder ends in a backslash, and the expected table keeps it unchanged.
KnownFolders Known() {
  KnownFolders k;
  k.install = "C:\\Vorn";
  k.contactManager = "C:\\Cmgr";
  k.system = "C:\\Windows\\System32";
  k.regServer = "C:\\RegSvr";
  k.package = "D:\\Update\\";
  k.windows = "C:\\Windows";
  k.programFiles = "C:\\Program Files";
  k.commonFiles = "C:\\Program Files\\Common Files";
  k.commonAppData = "C:\\ProgramData";
  k.desktop = "C:\\Users\\Public\\Desktop";
  return k;
}

// The expected table shows that the known folders are placed in sixteen slots. Three slots are
// product folders derived under commonFiles, one is a data root under commonAppData, one is left
// empty, and two hold App Paths registry key paths rather than folders.
TEST(DestinationsTest, FillsTheSixteenSlots) {
  const FolderTable t = FillFolderTable(Known(), false);
  const FolderTable expected = {
      "C:\\Vorn",
      "C:\\Cmgr",
      "C:\\Windows\\System32",
      "C:\\RegSvr",
      "C:\\Program Files\\Common Files\\Vorn Lumo40",
      "C:\\Program Files\\Common Files\\Vorn KDW",
      "C:\\Program Files\\Common Files\\Vorn Report Designer 2007",
      "",
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\cmgr.exe",
      "D:\\Update\\",
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VNRegSvr.Exe",
      "C:\\Windows",
      "C:\\Program Files",
      "C:\\Program Files\\Common Files",
      "C:\\ProgramData\\Vorn\\Accounts",
      "C:\\Users\\Public\\Desktop",
  };
  EXPECT_EQ(t, expected);

  // With no desktop folder given, the start-up edition falls back to a fixed All Users desktop,
  // and its data root becomes Start-up instead of Accounts.
  KnownFolders noDesktop = Known();
  noDesktop.desktop.clear();
  const FolderTable s = FillFolderTable(noDesktop, true);
  EXPECT_EQ(s[static_cast<size_t>(FolderSlot::kDataRoot)], "C:\\ProgramData\\Vorn\\Start-up");
  EXPECT_EQ(s[static_cast<size_t>(FolderSlot::kDesktop)],
            "C:\\Documents and Settings\\All Users\\Desktop");
}

// Codes are not slot indices: code 1 yields the system folder, which is slot 2, and code 3 yields
// the contact manager folder, which is slot 1. Codes 7, 16, 17 and 18 add a subfolder to a slot.
// Codes outside the range, here 42, 99 and -1, fall back to the install folder. For example, code
// 11 joins the data root, "\2010" and "\company.000\Reports".
TEST(DestinationsTest, ResolvesEveryCode) {
  DestinationFolders folders;
  folders.slots = FillFolderTable(Known(), false);
  folders.configuration = "2010";
  const std::string data = "C:\\ProgramData\\Vorn\\Accounts\\2010";
  struct Case {
    int32_t code;
    const char* expected;
  } cases[] = {
      {0, "C:\\Vorn"},
      {1, "C:\\Windows\\System32"},
      {2, "C:\\Program Files\\Common Files\\Vorn Lumo40"},
      {3, "C:\\Cmgr"},
      {4, "C:\\RegSvr"},
      {5, "C:\\Windows"},
      {6, "C:\\Program Files\\Common Files\\Vorn KDW"},
      {7, "C:\\Vorn\\Dovel"},
      {8, "C:\\Program Files\\Common Files\\Vorn Report Designer 2007"},
      {9, "C:\\Program Files"},
      {10, "C:\\Program Files\\Common Files"},
      {11, "C:\\ProgramData\\Vorn\\Accounts\\2010\\company.000\\Reports"},
      {12, "C:\\ProgramData\\Vorn\\Accounts\\2010\\company.000\\Layouts"},
      {13, "C:\\Users\\Public\\Desktop"},
      {14, "C:\\ProgramData\\Vorn\\Accounts\\2010\\company.000\\Letters"},
      {15, "C:\\ProgramData\\Vorn\\Accounts"},
      {16, "C:\\Vorn\\Tutorials"},
      {17, "C:\\Windows\\Assembly"},
      {18, "C:\\Program Files\\Vorn"},
      {42, "C:\\Vorn"},
      {99, "C:\\Vorn"},
      {-1, "C:\\Vorn"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveDestination(c.code, folders, false), c.expected);

  // A reports folder set for the configuration wins over the default one.
  folders.reportsPath = "R:\\Shared Reports";
  // A non-empty reportsPath replaces the whole derived path for code 11.
  EXPECT_EQ(ResolveDestination(11, folders, false), "R:\\Shared Reports");
  folders.reportsPath = "";
  // An empty reportsPath counts as unset, so the derived path returns.
  EXPECT_EQ(ResolveDestination(11, folders, false), data + "\\company.000\\Reports");
  // The configuration name follows "Accounts " inside the key path.
  EXPECT_EQ(ReportsPathKey("2010"), "Software\\Vorn\\Accounts 2010\\Settings");
}

// The configuration is not set here, yet codes 11, 12 and 14 all resolve to the same 2008\Reports
// folder under the Start-up data root, and reportsPath is ignored. Code 15 gives the data root
// itself.
TEST(DestinationsTest, StartUpEditionKeepsReportTypesTogether) {
  DestinationFolders folders;
  folders.slots = FillFolderTable(Known(), true);
  folders.reportsPath = "R:\\Shared Reports";  // not used by the start-up edition
  for (int32_t code : {11, 12, 14})
    EXPECT_EQ(ResolveDestination(code, folders, true),
              "C:\\ProgramData\\Vorn\\Start-up\\2008\\Reports")
        << code;
  EXPECT_EQ(ResolveDestination(15, folders, true), "C:\\ProgramData\\Vorn\\Start-up");
}

}  // namespace
}  // namespace vl40::updater
