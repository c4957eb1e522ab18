// vl40run's player against the headless host: a small list window of the test's own (the
// ledger lists have their own tests) scrolled, sorted, typed into and asked; boxes answered
// by the script's rules and printed; a failed expectation ends the run with status 1.
#include "dialogs/runner/runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/message_box.h"
#include "dialogs/host/message_loop.h"
#include "dialogs/host/resources.h"
#include "mkcompany/company_generator.h"
#include "support/temp_root.h"

namespace vl40::dialogs::runner {
namespace {

using namespace host;

// kList is the dialog resource shown; the opener below accepts only list type 256 and shows this
// dialog for it.
constexpr int kList = 3900;
// Scripts name the grid by this control id, as in "grid 1610 ...".
constexpr int kGrid = 1610;
constexpr int kAskButton = 4000;  // asks a Yes/No question, then an OK box
constexpr int kNameField = 4001;

const DEControlResource kControls[] = {
    {kGrid, DEControlKind::kGrid, 0, 0, "", {0, 0, 300, 200}},
    {kNameField, DEControlKind::kEdit, kTypeText, 31, "", {0, 210, 100, 12}},
    {kAskButton, DEControlKind::kButton, 0, 0, "Ask", {110, 210, 40, 14}},
};
// Both columns belong to kGrid; column 1 is the one a header click sorts.
const DEGridColumnResource kColumns[] = {
    {kGrid, 1, 60, "A/C", "PEDIT"},
    {kGrid, 2, 120, "Name", "PEDIT"},
};
const DEDialogResource kDialogs[] = {
    {kList, "Test list", 300, 230, 256, 0, 0, kControls, kColumns},
};

// Names in the order of the list's column 1 ascending; a heading click on that column (the
// sort column) reverses them.
class TestList : public CDEDialog {
 public:
  TestList() : CDEDialog(kList, kDEKindModeless) {}

  LRESULT OnDECommand(HWND hwnd, int id, HWND control, unsigned code) override {
    if (id == kAskButton) {
      // The Yes/No answer decides which OK box follows. The transcript shows both boxes.
      const int answer = MsgBox(hwnd, 5, "Delete the selected records?");
      MsgBox(hwnd, 3, answer == kAnswerYes ? "Deleted." : "Kept.");
      return 1;
    }
    // Commands from controls other than the grid and the button go to the base dialog.
    if (id != kGrid) return CDEDialog::OnDECommand(hwnd, id, control, code);
    if (code == kGridNotifyPaint) Paint(control);
    if (code == kGridNotifyHeaderClick) {
      // The grid keeps the sort state itself. A nonzero high 16 bits means descending, and the
      // dialog only mirrors that in descending_ so that NameAt reverses the rows.
      const auto state = static_cast<uintptr_t>(DESendGridMessage(control, kGridSortState, 0, 0));
      descending_ = (state >> 16) != 0;
      DESendGridMessage(control, kGridSetSortMark, 0, -1);
    }
    if (code == kGridNotifyTypeAhead || code == kGridNotifyTypeAheadText) TypeAhead(control);
    return 1;
  }

 private:
  // Rows here count from 0. For example, with five names and descending_ set, row 0 maps to index
  // 4, "Dune". The script's rows count from 1, so "expect row 1610 1" reads row 0.
  const std::string& NameAt(int32_t row) const {
    const size_t n = names_.size();
    return names_[descending_ ? n - 1 - static_cast<size_t>(row) : static_cast<size_t>(row)];
  }
  void Paint(HWND grid) {
    GridPaintRange range;
    DESendGridMessage(grid, kGridPaintRange, 0, reinterpret_cast<LPARAM>(&range));
    for (int32_t row = range.first; row < range.first + range.count; ++row) {
      // The account cell is the name's first three letters plus "001", so "Bolt" shows as
      // "Bol001".
      const std::string account = NameAt(row).substr(0, 3) + "001";
      const char* cells[] = {account.c_str(), NameAt(row).c_str()};
      const GridRowCells rowCells{cells, 2};
      DESendGridMessage(grid, kGridAddRow, 0, reinterpret_cast<LPARAM>(&rowCells));
    }
  }
  void TypeAhead(HWND grid) {
    const char typed = static_cast<char>(DESendGridMessage(grid, kGridTypedChar, 0, 0));
    const auto current = static_cast<int32_t>(DESendGridMessage(grid, kGridCurrentRow, 0, 0));
    const auto n = static_cast<int32_t>(names_.size());
    // The search starts at the row after the current one, wraps, and checks the current row last.
    // For example, with current 4 and n 5, k 1 gives (4+1+5)%5 = 0. If no name starts with the
    // typed character, the current row stays.
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t row = (current + k + n) % n;
      if (NameAt(row).front() == typed) {
        DESendGridMessage(grid, kGridSetCurrentRow, 0, row);
        return;
      }
    }
  }

  // The names are kept in ascending order; the order of column 1 comes from this vector, not from
  // sorting.
  std::vector<std::string> names_{"Acme", "Bolt", "Brio", "Cask", "Dune"};
  bool descending_ = false;
};

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with a reset framework and no recorded faults or shown boxes. The resources
    // are registered so that ShowDEDialog(kList) finds the dialog.
    DEResetFramework();
    ClearHostFaults();
    ClearShownMsgBoxes();
    RegisterDEDialogResources(kDialogs);
    folder_ = root_.path() + "/company";
    company::GenerateCompany(folder_, {});
  }
  void TearDown() override {
    // The company is closed before the framework is reset, the same order the failure cases use
    // between runs.
    CloseCompany();
    DEResetFramework();
  }

  // Plays `script`; the exit status, and the transcript in *transcript.
  int Play(const std::string& script, std::string* transcript) {
    return Play(folder_, script, transcript);
  }
  int Play(const std::string& folder, const std::string& script, std::string* transcript) {
    const auto parsed = ParseScript(script);
    // A script that does not parse fails the test and returns -1 without running anything.
    if (const auto* error = std::get_if<ScriptError>(&parsed)) {
      ADD_FAILURE() << error->message;
      return -1;
    }
    std::FILE* out = std::tmpfile();
    int status = 0;
    {
      // For any type but 256 the opener sets the error and returns no list. The runner reports
      // this as the failing line, as in "no list 257 in this test".
      ScenarioRunner runner(folder, out, [](int32_t type, std::string* error) {
        if (type != 256) {
          *error = "no list " + std::to_string(type) + " in this test";
          return std::optional<OpenedList>();
        }
        auto* list = new TestList();
        const auto window = static_cast<HWND>(list->ShowDEDialog(0));
        const HWND grid = list->GetDlgItem(kGrid);
        // The grid is given five virtual rows, one per name, which it then asks Paint to fill.
        DESendGridMessage(grid, kGridSetVirtualRows, 0, 5);
        return std::optional<OpenedList>(OpenedList{window, kList});
      });
      // The runner is scoped so that it is destroyed before the file is rewound and read back.
      status = runner.Run(std::get<std::vector<ScriptLine>>(parsed));
    }
    std::rewind(out);
    transcript->clear();
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0) transcript->append(buffer, got);
    std::fclose(out);
    return status;
  }

  vl40::test::TempMachineRoot root_;
  std::string folder_;
};

// Only "opened", "rows", "current" and box lines are printed; a passing expect adds nothing. After
// two B keys the current row moves from 0 to Bolt (1), then to Brio (2). It is printed as 3.
TEST_F(RunnerTest, PlaysAListAsAUserAndPrintsWhatItSees) {
  std::string transcript;
  const int status = Play(
      "host date 31/03/2024 user MANAGER\n"
      "open list 256\n"
      "grid 1610 rows 1-3\n"
      "expect rows 1610 5\n"
      "expect count 5\n"
      "expect row 1610 2 \"Bol001 | Bolt\"\n"
      "grid 1610 key B\n"
      "grid 1610 key B\n"
      "grid 1610 current\n"
      "expect current 1610 3\n"
      "grid 1610 header 1\n"
      "expect row 1610 1 \"Dun001 | Dune\"\n"
      "on box 5 \"Delete the selected records?\" answer yes\n"
      "click 4000\n"
      "click 4000\n",
      &transcript);
  EXPECT_EQ(status, 0) << transcript;
  // The rule matched the first box 5 only. The later boxes went unmatched, got a default answer
  // and were marked unexpected, so the second click answered no and showed "Kept.".
  EXPECT_EQ(transcript,
            "opened list 256 dialog 3900 rows 5\n"
            "row 1: Acm001 | Acme\n"
            "row 2: Bol001 | Bolt\n"
            "row 3: Bri001 | Brio\n"
            "current 3\n"
            "box 5 \"Delete the selected records?\" -> yes\n"
            "box 3 \"Deleted.\" -> ok (unexpected)\n"
            "box 5 \"Delete the selected records?\" -> no (unexpected)\n"
            "box 3 \"Kept.\" -> ok (unexpected)\n");
}

TEST_F(RunnerTest, AFailedExpectationOrImpossibleCommandEndsTheRun) {
  struct Case {
    const char* script;
    const char* last;  // the transcript's last line
  };
  const Case cases[] = {
      {"open list 256\n",
       "FAILED line 1: open list 256: the first command must be host date ... user ..."},
      {"host date 31/03/2024 user MANAGER\nopen list 257\n",
       "FAILED line 2: open list 257: no list 257 in this test"},
      {"host date 31/03/2024 user MANAGER\nopen list 256\nexpect rows 1610 6\npump\n",
       "FAILED line 3: expect rows 1610 6: the grid has 5 rows"},
      {"host date 31/03/2024 user MANAGER\nopen list 256\nexpect row 1610 1 \"Acm001 | Acne\"\n",
       "FAILED line 3: expect row 1610 1 \"Acm001 | Acne\": row 1 is \"Acm001 | Acme\""},
      {"host date 31/03/2024 user MANAGER\nopen list 256\nexpect current 1610 2\n",
       "FAILED line 3: expect current 1610 2: the current row is 0"},
      {"host date 31/03/2024 user MANAGER\nopen list 256\nexpect count 4\n",
       "FAILED line 3: expect count 4: the last count printed is 5"},
      {"host date 31/03/2024 user MANAGER\nopen list 256\ngrid 1700 rows 1-2\n",
       "FAILED line 3: grid 1700 rows 1-2: no grid 1700 in the window worked on"},
  };
  for (const Case& c : cases) {
    std::string transcript;
    EXPECT_EQ(Play(c.script, &transcript), 1) << c.script;
    ASSERT_FALSE(transcript.empty()) << c.script;
    // The trailing newline is dropped first, so rfind finds the end of the previous line. A
    // one-line transcript gives npos + 1 = 0, which takes the whole line. The check after that is
    // a prefix match.
    transcript.pop_back();
    const std::string last = transcript.substr(transcript.rfind('\n') + 1);
    EXPECT_EQ(last.rfind(c.last, 0), 0u) << c.script << "\n" << transcript;
    // Each case plays a new run in the same test, so the framework and company are reset here as
    // TearDown would between tests.
    DEResetFramework();
    CloseCompany();
  }
}

TEST_F(RunnerTest, AFolderThatIsNoCompanyIsSaidAtOnce) {
  std::string transcript;
  EXPECT_EQ(
      Play(folder_ + "/missing", "host date 31/03/2024 user MANAGER\nopen list 256\n", &transcript),
      1);
  EXPECT_EQ(transcript, "FAILED line 1: host date 31/03/2024 user MANAGER: the company " + folder_ +
                            "/missing cannot be opened for MANAGER\n");
}

}  // namespace
}  // namespace vl40::dialogs::runner
