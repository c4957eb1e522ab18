// The company folder list: line rules, over-long lines, relative and missing folders.
#include "updater/company_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_root.h"

namespace vl40::updater {
namespace {

class CompanyFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"vorn/company.000", "vorn/company.001", "Shared/Data"})
      std::filesystem::create_directories(root_.path() + "/drive_c/" + folder);
  }
  std::string List() const { return root_.path() + "/company"; }
  void WriteList(const std::string& text) { std::ofstream(List(), std::ios::binary) << text; }
  std::vector<std::string> Read() {
    std::vector<std::string> folders;
    const size_t added = ReadCompanyFolders(List(), &folders);
    EXPECT_EQ(added, folders.size());
    return folders;
  }
  test::TempMachineRoot root_;
};

TEST_F(CompanyFoldersTest, ReadsExistingFoldersInUpperCase) {
  struct Case {
    const char* why;
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"the same folder twice, as written and as stored",
       "c:\\vorn\\company.000\nC:\\VORN\\COMPANY.000\\\n",
       {"C:\\VORN\\COMPANY.000\\", "C:\\VORN\\COMPANY.000\\"}},
      {"carriage returns, tabs and blank lines vanish",
       "\r\n\tc:\\vorn\\company.001\r\n\r\nc:\\shared\\data\t\r\n",
       {"C:\\VORN\\COMPANY.001\\", "C:\\SHARED\\DATA\\"}},
      {"a missing folder is left out",
       "c:\\vorn\\company.002\nc:\\vorn\\company.001\n",
       {"C:\\VORN\\COMPANY.001\\"}},
      {"a last line without a line feed is not a line",
       "c:\\vorn\\company.000\nc:\\vorn\\company.001",
       {"C:\\VORN\\COMPANY.000\\"}},
      {"the only line without a line feed", "c:\\vorn\\company.000", {}},
      {"relative folders are refused",
       "vorn\\company.000\n\\vorn\\company.000\n.\\company.000\nc:vorn\\company.000\n",
       {}},
      {"a folder on this machine's own file system",
       root_.path() + "/drive_c/Shared/Data\n",
       {[this] {
         std::string upper = root_.path() + "/DRIVE_C/SHARED/DATA\\";
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       }()}},
  };
  for (const Case& c : cases) {
    WriteList(c.text);
    EXPECT_EQ(Read(), c.expected) << c.why;
  }
}

TEST_F(CompanyFoldersTest, OverLongLineIsDroppedWhole) {
  // Were a new line started after 259 bytes, the tail below would become a folder of its
  // own, and an existing one at that.
  const std::string tail = "c:\\vorn\\company.001";
  WriteList(std::string(259, 'x') + tail + "\nc:\\vorn\\company.000\n");
  EXPECT_EQ(Read(), std::vector<std::string>{"C:\\VORN\\COMPANY.000\\"});
  // Nor is what fits of an over-long line taken for the folder it cuts short.
  WriteList("c:\\vorn\\company.000\\" + std::string(300, 'y') + "\n");
  EXPECT_TRUE(Read().empty());

  // The limit itself: 259 bytes (control bytes not counted) is a line, 260 is not.
  std::vector<std::string> tested;
  const FolderExists any = [&tested](const std::string& folder) {
    tested.push_back(folder);
    return true;
  };
  const std::string fits = "C:\\" + std::string(255, 'D') + "\\";
  WriteList(fits + "\r\n" + fits + "E\n");
  std::vector<std::string> folders;
  EXPECT_EQ(ReadCompanyFolders(List(), &folders, any), 1u);
  EXPECT_EQ(folders, std::vector<std::string>{fits});
  EXPECT_EQ(tested, std::vector<std::string>{fits});  // the long one is not even looked at
}

TEST_F(CompanyFoldersTest, KeepsOtherBytesAndTheCurrentFolder) {
  // Only ASCII letters change case; bytes of other characters stay as they are.
  std::vector<std::string> folders;
  static const char kLine[] = "c:\\soci\xc3\xa9t\xc3\xa9\\a\0b\n";
  WriteList(std::string(kLine, sizeof kLine - 1));
  const FolderExists any = [](const std::string&) { return true; };
  EXPECT_EQ(ReadCompanyFolders(List(), &folders, any), 1u);
  EXPECT_EQ(folders, std::vector<std::string>{"C:\\SOCI\xc3\xa9T\xc3\xa9\\AB\\"});

  // The existence test never moves the process into the folder; a folder relative to the
  // current one is refused even when it exists there.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(root_.path() + "/drive_c");
  WriteList("vorn\nc:\\vorn\\company.000\n");
  EXPECT_EQ(Read(), std::vector<std::string>{"C:\\VORN\\COMPANY.000\\"});
  EXPECT_EQ(std::filesystem::current_path(), root_.path() + "/drive_c");
  std::filesystem::current_path(before);
}

TEST_F(CompanyFoldersTest, AppendsAndCountsWhatItAdds) {
  std::vector<std::string> folders = {"EARLIER\\"};
  WriteList("c:\\vorn\\company.000\n");
  EXPECT_EQ(ReadCompanyFolders(List(), &folders), 1u);
  EXPECT_EQ(folders, (std::vector<std::string>{"EARLIER\\", "C:\\VORN\\COMPANY.000\\"}));
  std::filesystem::remove(List());
  EXPECT_EQ(ReadCompanyFolders(List(), &folders), 0u);
  EXPECT_EQ(folders.size(), 2u);
}

TEST(CompanyListPathTest, InsertsOneBackslash) {
  EXPECT_EQ(CompanyListPath("C:\\ProgramData\\Vorn\\Accounts", "\\2008"),
            "C:\\ProgramData\\Vorn\\Accounts\\2008\\company");
  EXPECT_EQ(CompanyListPath("C:\\Data", "\\2008\\"), "C:\\Data\\2008\\company");
}

}  // namespace
}  // namespace vl40::updater
