// Paths as the system writes them, resolved on this machine; finding files by pattern.
#include <algorithm>

#include "files_support.h"

namespace vl40::platform::test {
namespace {

// Two folders that differ only in case, Mixed and MIXED, force the lookup to choose between
// spellings. Data with Sales.DTA gives every case-insensitive match a single on-disk spelling.
class NativePathTest : public FilesTest {
 protected:
  void SetUp() override {
    mkdir(Native("Data").c_str(), 0777);
    WriteText("Data/Sales.DTA", "s");
    mkdir(Native("Mixed").c_str(), 0777);
    mkdir(Native("MIXED").c_str(), 0777);
  }
  // Drive letters map to drive_<letter> folders under the test root; the fixture's Native paths
  // lie under Drive('c') + "/Company", as the expectations show.
  std::string Drive(char letter) const { return root_.path() + "/drive_" + letter; }
};

// Each existing component takes its on-disk spelling. "mixed" matches both folders exactly as far
// as case goes but spells neither, so MIXED wins: its second byte 'I' (0x49) sorts before 'i'
// (0x69). A trailing separator is kept, and a native path with backslashes and "DRIVE_C" still
// resolves to drive_c.
TEST_F(NativePathTest, Resolution) {
  const std::string c = Drive('c');
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"c:\\Company\\Data\\Sales.DTA", c + "/Company/Data/Sales.DTA"},
      {"C:\\COMPANY\\data\\SALES.dta", c + "/Company/Data/Sales.DTA"},
      {"c:/company/DATA/sales.dta", c + "/Company/Data/Sales.DTA"},
      // Components that do not exist yet keep the spelling they were given.
      {"c:\\company\\data\\New.DTA", c + "/Company/Data/New.DTA"},
      {"c:\\COMPANY\\NoSuch\\Deeper\\x.Dta", c + "/Company/NoSuch/Deeper/x.Dta"},
      // The exact spelling wins; otherwise the smallest name in byte order.
      {"c:\\Company\\Mixed", c + "/Company/Mixed"},
      {"c:\\Company\\MIXED", c + "/Company/MIXED"},
      {"c:\\Company\\mixed", c + "/Company/MIXED"},
      {"c:\\Company\\Data\\", c + "/Company/Data/"},
      {"c:\\company\\data\\", c + "/Company/Data/"},
      {"d:\\Files\\A.TXT", Drive('d') + "/Files/A.TXT"},
      // Paths of this machine are resolved the same way.
      {c + "/COMPANY/Data/SALES.DTA", c + "/Company/Data/Sales.DTA"},
      {root_.path() + "\\DRIVE_C\\Company", c + "/Company"},
  };
  for (const auto& t : cases) EXPECT_EQ(NativePath(t.path), t.expected) << t.path;
}

// Long paths simply work: there are no short names to fall back on.
TEST_F(NativePathTest, LongPaths) {
  // Each level adds about 48 characters, so six levels plus the file name pass the 300 that the
  // assertion checks.
  std::string path = "c:\\Company";
  for (int i = 0; i < 6; ++i) {
    path += "\\A Rather Long Folder Name For Company Reports " + std::to_string(i);
    ASSERT_EQ(files().CreateDirectory(path), 0u) << path;
  }
  path += "\\Quarterly Sales Analysis With A Long Name.DTA";
  ASSERT_GT(path.size(), 300u);
  const FileHandle h = MustOpen(path, kOpenCreate | kShareExclusive);
  size_t done = 0;
  EXPECT_EQ(files().Write(h, "long", 4, &done), 0u);
  files().Close(h);
  // Upper-casing the whole path makes every long component resolve case-insensitively on reopen;
  // "c:" becomes "C:".
  std::string shouted = path;
  std::transform(shouted.begin(), shouted.end(), shouted.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  const FileHandle again = MustOpen(shouted, kOpenRead | kShareDenyNone);
  char back[4] = {};
  EXPECT_EQ(files().Read(again, back, 4, &done), 0u);
  EXPECT_EQ(std::string(back, 4), "long");
  files().Close(again);
}

TEST(TempFolderTest, EndsWithSeparator) {
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  // The trailing '/' lets callers append a file name directly.
  EXPECT_EQ(folder.back(), '/');
}

class FindFilesTest : public FilesTest {
 protected:
  // Each file holds its own name as content, so its size equals the length of its name; Data is
  // the only folder.
  void SetUp() override {
    for (const char* name : {"SALES.DTA", "sales2.dta", "README", "notes.txt", "a.b.c"})
      WriteText(name, name);
    mkdir(Native("Data").c_str(), 0777);
  }
  // The expected lists are in case-insensitive alphabetical order, and Names keeps FindFiles'
  // order, so the order is checked as well as the set.
  std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> names;
    for (const FindEntry& e : files().FindFiles(pattern)) names.push_back(e.name);
    return names;
  }
};

TEST_F(FindFilesTest, Patterns) {
  using V = std::vector<std::string>;
  const V all = {"a.b.c", "Data", "notes.txt", "README", "SALES.DTA", "sales2.dta"};
  const struct {
    std::string pattern;
    V expected;
  } cases[] = {
      {"*.*", all},
      {"*", all},
      {"*.DTA", {"SALES.DTA", "sales2.dta"}},
      {"sales?.dta", {"sales2.dta"}},
      {"SALES.DTA", {"SALES.DTA"}},
      {"Sales.Dta", {"SALES.DTA"}},
      {"readme.*", {"README"}},
      {"*.c", {"a.b.c"}},
      {"a*c", {"a.b.c"}},
      {"?????", {"a.b.c"}},
      {"*s*", {"notes.txt", "SALES.DTA", "sales2.dta"}},
      {"x*", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(Win(c.pattern)), c.expected) << c.pattern;
  EXPECT_EQ(Names("C:\\COMPANY\\*.dta"), (V{"SALES.DTA", "sales2.dta"}));
  EXPECT_EQ(Names(Native("") + "/*.txt"), V{"notes.txt"});
  // A missing folder yields an empty list rather than an error.
  EXPECT_TRUE(Names("c:\\Nowhere\\*.*").empty());
}

TEST_F(FindFilesTest, EntriesCarryKindAndSize) {
  for (const FindEntry& e : files().FindFiles(Win("*.*"))) {
    if (e.name == "Data") {
      EXPECT_TRUE(e.is_directory);
    } else {
      EXPECT_FALSE(e.is_directory) << e.name;
      EXPECT_EQ(e.size, e.name.size()) << e.name;  // each file holds its own name
    }
  }
}

}  // namespace
}  // namespace vl40::platform::test
