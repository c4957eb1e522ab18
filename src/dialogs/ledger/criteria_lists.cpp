// The search editor's fixed choice lists (see criteria_files.h).
#include <initializer_list>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/grid_combo.h"
#include "dialogs/ledger/criteria_files.h"

namespace vl40::dialogs {

namespace {

// Empties the grid's combo and then adds the texts in the order given, so an entry's position
// follows the list. The texts are string literals with static storage.
void FillList(host::HWND grid, std::initializer_list<const char*> texts) {
  host::DESendControlMessage(grid, host::kComboEmptyEntries, 0, 0);
  for (const char* text : texts)
    host::DESendControlMessage(grid, host::kComboAddEntry, 0, reinterpret_cast<host::LPARAM>(text));
}

}  // namespace

extern "C" void FillCritCombo1(host::HWND grid) {
  FillList(grid, {"Equal to", "Not equal to"});
}

extern "C" void FillCritCombo2(host::HWND grid) {
  FillList(grid, {"Equal to", "Not equal to", "Less than", "Greater than", "Between"});
}

// The same choices as FillCritCombo2 without Between.
extern "C" void FillCritCombo3(host::HWND grid) {
  FillList(grid, {"Equal to", "Not equal to", "Less than", "Greater than"});
}

extern "C" void FillCritCombo4(host::HWND grid) {
  FillList(grid, {"Yes", "No"});
}

extern "C" void FillSopPopStatusCombo(host::HWND grid) {
  // The purchase order search has control 2610.
  const host::HWND search = host::DEGetParent(grid);
  // The combo's parent dialog is looked up. When it has no dialog object, or has no control 2610,
  // the eleven despatch statuses below are filled instead of the six order statuses.
  const host::CDEDialog* editor = host::CDEDialog::GetCDEDialogInstance(search);
  if (editor != nullptr && editor->GetDlgItem(2610) != 0) {
    FillList(grid, {"Blank Status", "Ordered", "Cancelled", "Ordered/Part Delivered",
                    "Cancelled/Part Delivered", "Fully Delivered (Complete)"});
    return;
  }
  FillList(grid,
           {"Blank Status", "Part Allocated", "Fully Allocated", "Cancelled (none despatched)",
            "Zero Allocated/Part Despatched", "Part Allocated/Part Despatched",
            "Fully Allocated/Part Despatched", "Cancelled/Part Despatched",
            "Fully Despatched (Complete)", "Held/Part Despatched", "On Hold (none despatched)"});
}

}  // namespace vl40::dialogs
