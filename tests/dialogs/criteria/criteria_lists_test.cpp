// The search editor's choice lists, filled into a grid combo.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dialogs/host/grid_combo.h"
#include "dialogs/host/host_fixture.h"
#include "dialogs/ledger/criteria_files.h"

namespace vl40::dialogs {
namespace {

using host::test::HostTest;

// Fixture that sets up a modeless form dialog for each test, turns its combo field into a grid
// combo and keeps that combo's handle for the tests.
class ChoiceListTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The recording dialog is passed to CreateDEDialog and is later asked for the combo field's
    // handle.
    auto* form = new host::test::RecordingDialog(host::test::kFormDialog, host::kDEKindModeless);
    form_ = static_cast<host::HWND>(
        host::CreateDEDialog(0, host::kDEKindModeless, host::test::kFormDialog, 0, -1, form));
    // The field is made a grid combo before its handle is read, and a zero handle stops the setup.
    ASSERT_TRUE(host::DEMakeGridCombo(form_, host::test::kComboField));
    combo_ = form->GetDlgItem(host::test::kComboField);
    ASSERT_NE(combo_, 0u);
  }
  void TearDown() override {
    // The grid combos are reset before the host fixture's own teardown runs.
    host::DEResetGridCombos();
    HostTest::TearDown();
  }
  // Returns the combo's current entries, in the order they are shown.
  std::vector<std::string> Entries() const { return host::DEComboView(combo_).entries; }

  host::HWND form_ = 0;
  host::HWND combo_ = 0;
};

TEST_F(ChoiceListTest, EachListEmptiesTheComboAndAddsItsTexts) {
  using Filler = void (*)(host::HWND);
  const std::pair<Filler, std::vector<std::string>> cases[] = {
      {FillCritCombo1, {"Equal to", "Not equal to"}},
      {FillCritCombo2, {"Equal to", "Not equal to", "Less than", "Greater than", "Between"}},
      {FillCritCombo3, {"Equal to", "Not equal to", "Less than", "Greater than"}},
      {FillCritCombo4, {"Yes", "No"}},
      {FillSopPopStatusCombo,
       {"Blank Status", "Part Allocated", "Fully Allocated", "Cancelled (none despatched)",
        "Zero Allocated/Part Despatched", "Part Allocated/Part Despatched",
        "Fully Allocated/Part Despatched", "Cancelled/Part Despatched",
        "Fully Despatched (Complete)", "Held/Part Despatched", "On Hold (none despatched)"}},
  };
  for (const auto& [fill, texts] : cases) {
    // Putting the Yes/No list in first means each case also checks that a fill clears earlier
    // entries instead of appending to them.
    FillCritCombo4(combo_);  // something there already
    fill(combo_);
    // The vectors must match in count and in order.
    EXPECT_EQ(Entries(), texts);
  }
}

}  // namespace
}  // namespace vl40::dialogs
