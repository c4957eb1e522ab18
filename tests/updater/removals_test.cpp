// Removals after the copy: report-type files retired into OldReports without losing any,
// other files deleted, assemblies handed on, failures not stopping the rest.
#include "updater/removals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/file_contents.h"
#include "support/temp_root.h"

namespace vl40::updater {
namespace {

namespace fs = std::filesystem;
using Action = RemovalOutcome::Action;

// Fixture: codes 0, 11 and 12 map to folders under the root. The OldReports backup folder sits
// inside the code 0 folder.
class RemovalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_ = {{0, root_.path() + "/install"},
                {11, root_.path() + "/data/reports"},
                {12, root_.path() + "/data/layouts"}};
    for (const auto& [code, folder] : folders_) fs::create_directories(folder);
  }
  // Put creates sub folders as needed, so "Sales/Monthly.report" lands inside its own folder.
  void Put(int32_t code, const std::string& name, const std::string& text) {
    const fs::path path = folders_[code] + "/" + name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  std::string Backup() const { return root_.path() + "/install/OldReports"; }
  // ProcessRemovals gets the code-to-folder lookup as a function, the backup folder, and a
  // callback for assemblies, which the test records. folders_.at throws for a code it lacks, such
  // as 17, so an assembly entry must reach the callback without a folder lookup.
  std::vector<RemovalOutcome> Run(const std::vector<RemovalEntry>& removals) {
    return ProcessRemovals(
        removals, [this](int32_t code) { return folders_.at(code); }, Backup(),
        [this](const std::string& name) { assemblies_.push_back(name); });
  }
  test::TempMachineRoot root_;
  std::map<int32_t, std::string> folders_;
  std::vector<std::string> assemblies_;
};

// A retired file moves below OldReports, keeping its path relative to its folder, with no leading
// backslash. If that name is taken, " (2)" goes before the extension. This is how "Old Invoice"
// avoids the earlier backup, and how code 12's Statement.layout avoids code 11's.
TEST_F(RemovalsTest, RetiresReportsDeletesTheRestAndKeepsEveryBackup) {
  Put(11, "Old Invoice.report", "invoice");
  Put(11, "Sales/Monthly.report", "sales monthly");
  Put(11, "Purchase/Monthly.report", "purchase monthly");
  Put(11, "Statement.layout", "report statement");
  Put(12, "Statement.layout", "layout statement");
  Put(0, "old.dll", "dll");
  Put(0, "Keep.txt", "keep");
  // Deleting busy.dll as a file fails, so its outcome is kFailed, and the entries after it still
  // run.
  fs::create_directories(folders_[0] + "/busy.dll");  // a folder: not deleted as a file
  // Left by an earlier update: never overwritten.
  fs::create_directories(Backup());
  std::ofstream(Backup() + "/Old Invoice.report") << "earlier";

  // Each removal is handled in list order, and the outcomes come back in the same order.
  const auto outcomes = Run({
      {11, "\\Old Invoice.report"},
      {11, "Sales\\Monthly.report"},
      {11, "Purchase\\Monthly.report"},
      {11, "Statement.layout"},
      {12, "Statement.layout"},
      {0, "busy.dll"},
      {0, "OLD.DLL"},  // written with another case than the file has
      {0, "missing.dll"},
      {17, "Vorn.Interop, Version=1.0.0.0"},
  });
  struct Expected {
    Action action;
    const char* backup;  // below OldReports, for retired files
    const char* text;
  } expected[] = {
      {Action::kRetired, "Old Invoice (2).report", "invoice"},
      {Action::kRetired, "Sales/Monthly.report", "sales monthly"},
      {Action::kRetired, "Purchase/Monthly.report", "purchase monthly"},
      {Action::kRetired, "Statement.layout", "report statement"},
      {Action::kRetired, "Statement (2).layout", "layout statement"},
      {Action::kFailed, nullptr, nullptr},
      {Action::kDeleted, nullptr, nullptr},
      {Action::kMissing, nullptr, nullptr},
      {Action::kAssembly, nullptr, nullptr},
  };
  ASSERT_EQ(outcomes.size(), std::size(expected));
  for (size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].action, expected[i].action) << i;
    if (expected[i].backup == nullptr) continue;
    EXPECT_EQ(outcomes[i].backup, Backup() + "/" + expected[i].backup) << i;
    EXPECT_EQ(test::FileContents(outcomes[i].backup), expected[i].text) << i;
    // A retired original is gone: it was moved, not copied.
    EXPECT_FALSE(fs::exists(outcomes[i].target)) << i;
  }
  EXPECT_EQ(test::FileContents(Backup() + "/Old Invoice.report"), "earlier");
  EXPECT_FALSE(fs::exists(folders_[0] + "/old.dll"));
  EXPECT_TRUE(fs::is_directory(folders_[0] + "/busy.dll"));
  EXPECT_EQ(test::FileContents(folders_[0] + "/Keep.txt"), "keep");
  EXPECT_EQ(assemblies_, std::vector<std::string>{"Vorn.Interop, Version=1.0.0.0"});

  // Running the same removals again finds nothing and touches no backup.
  for (const RemovalOutcome& again : Run({{11, "\\Old Invoice.report"}, {0, "old.dll"}}))
    EXPECT_EQ(again.action, Action::kMissing);
  EXPECT_EQ(test::FileContents(Backup() + "/Old Invoice.report"), "earlier");
  EXPECT_EQ(test::FileContents(Backup() + "/Old Invoice (2).report"), "invoice");
}

// An empty list gives no outcomes, yet OldReports is still created.
TEST_F(RemovalsTest, CreatesTheBackupFolderEvenWithNothingToRetire) {
  EXPECT_TRUE(Run({}).empty());
  EXPECT_TRUE(fs::is_directory(Backup()));
}

// A name is retired when it contains a marker anywhere, in exact case. "x.report.bak" counts,
// "Invoice.Report" does not, and the bare word "report" does not.
TEST(RetiredFileTest, MarkersMatchAnywhereWithTheirCase) {
  struct Case {
    const char* name;
    bool retired;
  } cases[] = {
      {"Invoice.report", true},  {"Sub\\A.layout", true},  {"Letter.letter", true},
      {"Address.label", true},   {"Quote.template", true}, {"x.report.bak", true},
      {"Invoice.Report", false}, {"Invoice.rpt", false},   {"report", false},
      {"Vorn.dll", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRetiredFile(c.name), c.retired) << c.name;
}

}  // namespace
}  // namespace vl40::updater
