// The list dialogs' resource tables, built once from the list table and the column tables.
#include "dialogs/ledger/ledger_resources.h"

#include <deque>
#include <string>
#include <vector>

#include "dialogs/ledger/criteria_files.h"
#include "dialogs/ledger/ledger_dlg.h"
#include "dialogs/ledger/list_types.h"
#include "dialogs/lists/list_columns.h"

namespace vl40::dialogs {

namespace {

using host::DEControlKind;
using host::DEControlResource;

// Every list dialog shares this one control table. The grid sits between the ledger bar and the
// button bar. The storage controls have no rectangle; they hold the list information, the
// enumerator, the browse position and the selection buffer, which the list data reaches through
// the host. The two total edits sit just above the button bar.
const DEControlResource kListControls[] = {
    {kListGrid, DEControlKind::kGrid, 0, 0, "", {0, 24, 480, 240}},
    {kListLedgerBar, DEControlKind::kStatic, 0, 0, "", {0, 0, 480, 22}},
    {kListToolBar, DEControlKind::kButton, 0, 0, "", {440, 2, 18, 18}},
    {kListButtonBar, DEControlKind::kStatic, 0, 0, "", {0, 268, 480, 20}},
    {kCmdSearch, DEControlKind::kButton, 0, 0, "Sea&rch", {0, 270, 52, 16}},
    {kCmdSwap, DEControlKind::kButton, 0, 0, "&Swap", {54, 270, 52, 16}},
    {kCmdClear, DEControlKind::kButton, 0, 0, "&Clear", {108, 270, 52, 16}},
    {kCmdDelete, DEControlKind::kButton, 0, 0, "Dele&te", {162, 270, 52, 16}},
    {kCmdPrintList, DEControlKind::kButton, 0, 0, "&Print List", {216, 270, 52, 16}},
    {kCmdDuplicate, DEControlKind::kButton, 0, 0, "&Duplicate", {270, 270, 52, 16}},
    {kCmdBatchChange, DEControlKind::kButton, 0, 0, "&Batch Change", {324, 270, 60, 16}},
    {kCmdClose, DEControlKind::kButton, 0, 0, "Close", {428, 270, 52, 16}},
    {kListInformation, DEControlKind::kStorage, host::kTypeListInfo, 0, "", {}},
    {kListEnumerator, DEControlKind::kStorage, host::kTypeInt32, 0, "", {}},
    {kListBrowsePosition, DEControlKind::kStorage, host::kTypeInt32, 0, "", {}},
    {kListSelectionBuffer, DEControlKind::kStorage, host::kTypeObject, 0, "", {}},
    {kListTotalCount, DEControlKind::kEdit, host::kTypeInt32, 0, "", {300, 250, 40, 12}},
    {kListTotalAmount, DEControlKind::kEdit, host::kTypeDouble, 0, "", {360, 250, 80, 12}},
};

// These are handed to the host by LedgerStrings. The criteria filter string has two %s fields, one
// for the description pattern and one for the filter pattern.
const host::DEStringResource kStrings[] = {
    {kStringApplySearch, "Apply Search"},
    {kStringViewAll, "View All Records"},
    {kStringCriteriaFilter, "Criteria (*.%s)|*.%s|"},
    {kStringCriteriaTemplate, "SAVEDLG"},
    {kStringCriteriaFolder, "CRITERIA"},
    {kStringLoadCriteria, "Load Criteria"},
    {kStringSaveCriteria, "Save Criteria"},
    {kStringDeleteCriteria, "Delete Criteria"},
    {kStringCriteriaNoWrite, "Could not open file %s for write mode"},
    {kStringCriteriaNoRead, "Could not read criteria file"},
};

// Owns the caption and column-title texts and the column vectors that the dialog resources point
// into. Deques are used because emplace_back on a deque never moves existing elements, so the
// c_str pointers kept in earlier resources stay valid while more are added.
struct Built {
  std::deque<std::string> texts;
  std::deque<std::vector<host::DEGridColumnResource>> columns;
  std::vector<host::DEDialogResource> dialogs;
};

// The function-local static builds the tables once, on the first call, and every later call
// returns the same object.
const Built& Build() {
  static const Built built = [] {
    Built b;
    for (const ListTypeInfo& info : ListTypes()) {
      // A list type whose listDialog is 0 gets no dialog.
      if (info.listDialog == 0) continue;
      const ListGridLayout* layout = FindListGridLayout(info.listType);
      // A column vector is added even without a layout. A type with no grid layout still gets a
      // dialog, with an empty caption and no columns.
      auto& columns = b.columns.emplace_back();
      const char* caption = "";
      if (layout != nullptr) {
        caption = b.texts.emplace_back(layout->name).c_str();
        for (const GridColumn& column : layout->columns) {
          columns.push_back(
              host::DEGridColumnResource{kListGrid, static_cast<int>(column.id), column.width,
                                         b.texts.emplace_back(column.title).c_str(), "PEDIT"});
        }
      }
      // Each dialog is 480 by 290 and carries its list type. All dialogs use the shared control
      // table.
      b.dialogs.push_back(host::DEDialogResource{info.listDialog, caption, 480, 290, info.listType,
                                                 0, 0, kListControls, columns});
    }
    return b;
  }();
  return built;
}

}  // namespace

std::span<const host::DEDialogResource> LedgerDialogResources() {
  return Build().dialogs;
}

std::span<const host::DEStringResource> LedgerStrings() {
  return kStrings;
}

}  // namespace vl40::dialogs
