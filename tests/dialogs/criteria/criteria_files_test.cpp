// Criteria files loaded, saved and deleted through the host's file dialog; the search
// editor's choice lists; the main lists' state reset.
#include "dialogs/ledger/criteria_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialogs/host/file_dialog.h"
#include "dialogs/host/host_fixture.h"
#include "dialogs/ledger/ledger_resources.h"
#include "dialogs/ledger/list_filter.h"
#include "support/file_contents.h"
#include "support/temp_root.h"

namespace vl40::dialogs {
namespace {

namespace fs = std::filesystem;
using host::test::HostTest;

class CriteriaFilesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    host::RegisterStringTable(0, LedgerStrings());
    host::ClearFileDialogAnswers();
    host::ClearShownFileDialogs();
    // The trailing slash matters, because Criteria() and the tests append names straight onto
    // folder_.
    folder_ = root_.path() + "/company/";
    fs::create_directories(folder_);
    list_ = static_cast<host::HWND>(
        host::CreateDEDialog(0, host::kDEKindModeless, host::test::kListDialog, 0, -1, nullptr));
    ASSERT_NE(list_, 0u);
    // Type 256 is the list whose criteria kind is SLC in the kind table tested below, so files
    // saved from this dialog get the .SLC extension.
    ASSERT_EQ(host::GetDEDialogType(list_), 256);
  }
  void TearDown() override {
    // ClearFileDialogAnswers returns how many queued answers were left over, so a nonzero count
    // means a test queued a file dialog answer that no call consumed.
    EXPECT_EQ(host::ClearFileDialogAnswers(), 0u) << "a file dialog answer was not used";
    // Every test must leave VNSIsEnabled true when it ends, whatever path the criteria code took.
    EXPECT_TRUE(host::VNSIsEnabled());
    HostTest::TearDown();
  }

  // Queues the name the file dialog will return, then passes the whole block and its size to the
  // function under test. The tests treat a return of 1 as done and 0 as cancelled or refused, and
  // name, when given, receives the loaded file's name.
  int Run(int mode, std::string typed, std::vector<uint8_t>* block, char* name = nullptr) {
    host::AnswerFileDialog(std::move(typed));
    return OpenSaveDeleteCriteria(list_, mode, block->data(), static_cast<int>(block->size()),
                                  folder_.c_str(), name);
  }
  // Criteria files are expected in a CRITERIA subfolder under the company folder.
  std::string Criteria(const std::string& file) const { return folder_ + "CRITERIA/" + file; }

  test::TempMachineRoot root_;
  std::string folder_;
  host::HWND list_ = 0;
};

TEST_F(CriteriaFilesTest, ASavedSearchLoadsBackUnderItsFirstThreeLetters) {
  std::vector<uint8_t> saved(64);
  // Each byte holds i*7 truncated to eight bits, for example 40*7 = 280 stored as 24, so a load
  // that is shifted or partial would not compare equal.
  for (size_t i = 0; i < saved.size(); ++i) saved[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(Run(kCriteriaSave, "ABCD", &saved), 1);
  ASSERT_TRUE(fs::exists(Criteria("ABCD.SLC")));  // the kind is the default extension

  std::vector<uint8_t> loaded(64, 0);
  // name starts as four 'x' bytes with no terminator, so EXPECT_STREQ passes only if the load
  // writes the three letters "ABC" from "ABCD.SLC" and a terminator.
  char name[4] = {'x', 'x', 'x', 'x'};
  ASSERT_EQ(Run(kCriteriaLoad, "ABCD.SLC", &loaded, name), 1);
  EXPECT_EQ(loaded, saved);
  EXPECT_STREQ(name, "ABC");

  // Both dialogs are recorded in the order shown, save first and then load.
  const auto& shown = host::ShownFileDialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Save Criteria");
  EXPECT_TRUE(shown[0].save);
  EXPECT_TRUE(shown[0].overwritePrompt);
  EXPECT_EQ(shown[1].title, "Load Criteria");
  EXPECT_TRUE(shown[1].fileMustExist);
  for (const host::FileDialogRequest& request : shown) {
    EXPECT_EQ(request.filters,
              (std::vector<std::pair<std::string, std::string>>{{"Criteria (*.SLC)", "*.SLC"}}));
    EXPECT_EQ(request.defaultExtension, "SLC");
    EXPECT_EQ(request.templateName, "SAVEDLG");
    EXPECT_EQ(fs::path(request.initialFolder), fs::path(folder_ + "CRITERIA"));
  }
}

// Saving over a longer file writes the block over its start and keeps the rest; the
// overwrite prompt comes first, and No leaves the file as it was.
TEST_F(CriteriaFilesTest, SavingOverAFileKeepsItsTailAndAsksFirst) {
  fs::create_directories(folder_ + "CRITERIA");
  // The file is 10 bytes, longer than the 4-byte block, so any tail that is kept stays visible.
  std::ofstream(Criteria("OLD.SLC"), std::ios::binary) << std::string(10, 'Z');
  std::vector<uint8_t> block = {'a', 'b', 'c', 'd'};

  answerer.AnswerContaining(host::kMsgBoxYesNo, "OLD.SLC already exists", host::kAnswerNo, 1);
  // Answering No must make the save return 0 without touching the file.
  EXPECT_EQ(Run(kCriteriaSave, "OLD.SLC", &block), 0);
  EXPECT_EQ(test::FileContents(Criteria("OLD.SLC")), std::string(10, 'Z'));

  answerer.AnswerContaining(host::kMsgBoxYesNo, "OLD.SLC already exists", host::kAnswerYes, 1);
  EXPECT_EQ(Run(kCriteriaSave, "OLD.SLC", &block), 1);
  // The block replaces the first 4 bytes and the remaining 6 'Z' bytes stay, giving "abcd"
  // followed by ZZZZZZ.
  EXPECT_EQ(test::FileContents(Criteria("OLD.SLC")), "abcd" + std::string(6, 'Z'));
}

// A file whose size is not the block's is no criteria file of this list; a name leading out
// of the CRITERIA folder is refused before anything is written or deleted.
TEST_F(CriteriaFilesTest, ForeignFilesAndNamesOutsideTheFolderAreRefused) {
  fs::create_directories(folder_ + "CRITERIA");
  // At 3 bytes against the 8-byte block, the file fails the size check.
  std::ofstream(Criteria("SHORT.SLC"), std::ios::binary) << "abc";
  std::vector<uint8_t> block(8, 0x55);
  answerer.Answer(host::kMsgBoxError, "Could not read criteria file", host::kAnswerOk, 1);
  EXPECT_EQ(Run(kCriteriaLoad, "SHORT.SLC", &block), 0);
  // A failed load leaves the caller's block unchanged.
  EXPECT_EQ(block, std::vector<uint8_t>(8, 0x55));

  // Both the save and the delete below are refused with this message, which is why it is queued
  // for two answers.
  answerer.AnswerContaining(host::kMsgBoxError, "Criteria files are kept in the folder",
                            host::kAnswerOk, 2);
  // "../ESCAPE" would resolve to ESCAPE.SLC in the company folder, one level above CRITERIA, so it
  // must not be created.
  EXPECT_EQ(Run(kCriteriaSave, "../ESCAPE", &block), 0);
  EXPECT_FALSE(fs::exists(folder_ + "ESCAPE.SLC"));
  std::ofstream(folder_ + "KEEP.SLC") << std::string(8, 'k');
  // The path is absolute and points to an existing file outside CRITERIA, and the delete must
  // still refuse it.
  EXPECT_EQ(Run(kCriteriaDelete, folder_ + "KEEP.SLC", &block), 0);
  EXPECT_TRUE(fs::exists(folder_ + "KEEP.SLC"));
}

TEST_F(CriteriaFilesTest, DeleteRemovesTheFileAndAMissingOneIsNotFound) {
  std::vector<uint8_t> block(8, 1);
  // This test never creates the CRITERIA folder, so the save must create it itself.
  ASSERT_EQ(Run(kCriteriaSave, "GONE", &block), 1);
  EXPECT_EQ(Run(kCriteriaDelete, "GONE", &block), 1);
  EXPECT_FALSE(fs::exists(Criteria("GONE.SLC")));

  // The second delete finds no file and shows a warning instead of failing silently.
  answerer.AnswerContaining(host::kMsgBoxWarning, "File not found", host::kAnswerOk, 1);
  EXPECT_EQ(Run(kCriteriaDelete, "GONE", &block), 0);
}

TEST_F(CriteriaFilesTest, ACancelledDialogOrAListWithoutCriteriaFilesDoesNothing) {
  std::vector<uint8_t> block(8, 1);
  // Queuing std::nullopt stands for the user cancelling the dialog.
  host::AnswerFileDialog(std::nullopt);
  EXPECT_EQ(OpenSaveDeleteCriteria(list_, kCriteriaSave, block.data(), 8, folder_.c_str(), nullptr),
            0);
  // The check passes when the folder is absent or empty, so a cancelled save may create the folder
  // but must write nothing into it.
  EXPECT_FALSE(fs::exists(folder_ + "CRITERIA") && !fs::is_empty(folder_ + "CRITERIA"));

  host::SetDEDialogType(list_, 260);  // bank accounts have no criteria files
  EXPECT_EQ(OpenSaveDeleteCriteria(list_, kCriteriaSave, block.data(), 8, folder_.c_str(), nullptr),
            0);
  // Only the cancelled dialog above was shown, which means the type 260 list never opened one.
  EXPECT_EQ(host::ShownFileDialogs().size(), 1u);
}

TEST(CriteriaFileKinds, EachListHasItsKind) {
  const std::pair<int32_t, const char*> cases[] = {
      {256, "SLC"}, {257, "PLC"}, {258, "NLC"}, {259, "PRC"}, {261, "INC"},
      {267, "SOC"}, {268, "POC"}, {306, "POC"}, {260, ""},    {329, ""},
  };
  for (const auto& [type, kind] : cases) EXPECT_EQ(CriteriaFileKind(type), kind) << type;
}

TEST(SearchEditorLists, ResetClearsTheMainListsStateOnly) {
  // The filter state is shared beyond this test, so it starts from the defaults and is restored at
  // the end.
  ResetDefaultListFilter();
  ListFilterServices& filter = ListFilter();
  for (const int32_t type : {256, 306, 329}) {
    filter.SetSortedColumnIndex(0, type, 2);
    filter.SetSortedColumnOrder(0, type, 1);
  }
  // Only the main list types, here 256 and 306, have their sort column and order set back to 0.
  ResetSortAndCriteriaIndexes();
  for (const int32_t type : {256, 306}) {
    EXPECT_EQ(filter.GetSortedColumnIndex(type), 0) << type;
    EXPECT_EQ(filter.GetSortedColumnOrder(type), 0) << type;
  }
  EXPECT_EQ(filter.GetSortedColumnIndex(329), 2);  // departments are not a main list
  EXPECT_EQ(filter.GetSortedColumnOrder(329), 1);
  ResetDefaultListFilter();
}

}  // namespace
}  // namespace vl40::dialogs
