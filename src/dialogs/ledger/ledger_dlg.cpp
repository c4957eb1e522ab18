// The ledger list window: set-up, commands, the grid's notifications and the search state.
#include "dialogs/ledger/ledger_dlg.h"

#include <cstdlib>
#include <string>

#include "dialogs/host/globvar.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/message_loop.h"
#include "dialogs/host/resources.h"
#include "dialogs/ledger/list_filter.h"
#include "dialogs/ledger/list_types.h"
#include "dialogs/lists/list_columns.h"

namespace vl40::dialogs {

using host::LPARAM;
using host::LRESULT;
using host::WPARAM;

namespace {
constexpr uint32_t kButtonWithdrawn = 0;
constexpr int kRecordDialogSave = 1686;
constexpr int kRecordDialogDiscard = 1821;
}  // namespace

// One set of hooks serves every ledger window. Each member starts empty, and every caller checks
// it before calling, so a missing service makes its command do nothing.
LedgerHooks& GetLedgerHooks() {
  static LedgerHooks hooks;
  return hooks;
}

// ---- running totals ----

CSmartTotal::CSmartTotal(HWND dialog, int gridId, int countControl, int amountControl,
                         int32_t listType)
    : dialog_(dialog),
      gridId_(gridId),
      countControl_(countControl),
      amountControl_(amountControl),
      amountColumn_(-1) {
  // amountColumn_ becomes the first kAmount column of the list's layout. A list type with no
  // layout or no amount column keeps -1, and Recompute then only counts rows.
  if (const ListGridLayout* layout = FindListGridLayout(listType)) {
    for (size_t i = 0; i < layout->columns.size(); ++i) {
      if (layout->columns[i].type == CellType::kAmount) {
        amountColumn_ = static_cast<int>(i);
        break;
      }
    }
  }
}

void CSmartTotal::Clear() {
  count_ = 0;
  amount_ = 0;
  Show();
}

// Sums the selected rows the grid holds; rows out of view have no cells to add.
void CSmartTotal::Recompute() {
  count_ = 0;
  amount_ = 0;
  const HWND grid = host::CDEDialog::GetCDEDialogInstance(dialog_) != nullptr
                        ? host::CDEDialog::GetCDEDialogInstance(dialog_)->GetDlgItem(gridId_)
                        : 0;
  // The walk block carries the enumeration's position between kGridNextSelected calls. A negative
  // row ends the walk.
  host::GridEnumBlock walk;
  for (;;) {
    const auto row = static_cast<int32_t>(
        host::DESendGridMessage(grid, host::kGridNextSelected, 0, reinterpret_cast<LPARAM>(&walk)));
    if (row < 0) break;
    ++count_;
    if (amountColumn_ >= 0) {
      const std::string cell = host::GetGRIDValue(grid, row, amountColumn_);
      // Cells are read as text with strtod, and an empty cell adds nothing.
      if (!cell.empty()) amount_ += std::strtod(cell.c_str(), nullptr);
    }
  }
  amount_ = host::Round(amount_, 2);
  Show();
}

void CSmartTotal::Show() {
  // Each total is written only when its control has storage of that type, then UpdateDEControl
  // shows the new value. A control without such storage is skipped.
  if (auto* count =
          static_cast<intptr_t*>(host::GetControlPtr(dialog_, countControl_, host::kTypeInt32))) {
    *count = count_;
    host::UpdateDEControl(dialog_, countControl_);
  }
  if (auto* amount =
          static_cast<double*>(host::GetControlPtr(dialog_, amountControl_, host::kTypeDouble))) {
    *amount = amount_;
    host::UpdateDEControl(dialog_, amountControl_);
  }
}

// ---- the list window ----

const CLedgerDlg::ButtonBarButton CLedgerDlg::m_ButtonBarButtons[8] = {
    {kCmdSearch, "Sea&rch", 2, 1},
    {kCmdSwap, "&Swap", 2, 2},
    {kCmdClear, "&Clear", 2, 3},
    {kCmdDelete, "Dele&te", 2, 4},
    {kCmdPrintList, "&Print List", 0x10, 0},
    {kCmdDuplicate, "&Duplicate", 0, 0},
    {kCmdBatchChange, "&Batch Change", 0x10, 0},
    {kCmdClose, "Close", 0x22, 0},
};

CLedgerDlg::CLedgerDlg(int dialogId, int32_t listType, int recordDialogId)
    : CDEDialog(dialogId, host::kDEKindModeless),
      m_listType(listType),
      m_recordDialogId(recordDialogId) {}

CLedgerDlg::~CLedgerDlg() = default;

// Defaults for subclasses: records are accessible, there is no record dialog id of their own, no
// extra toolbar buttons are added, and batch changes are allowed.
bool CLedgerDlg::IsRecordAccessible() {
  return true;
}

int CLedgerDlg::GetRecordIDD() {
  return 0;
}

void CLedgerDlg::AddToolBarButtons() {}

bool CLedgerDlg::BatchIsAllowed() {
  return true;
}

bool CLedgerDlg::AccessRightsInForce() const {
  // Access rights count only when the global block exists and has access control turned on.
  return host::g_lpGlobVar != nullptr && host::g_lpGlobVar->accessControl;
}

void CLedgerDlg::AddButtonBarButtons() {
  for (const ButtonBarButton& button : m_ButtonBarButtons) {
    host::DESetControlText(m_hWnd, button.command, button.caption);
    host::DEShowControl(m_hWnd, button.command, true);
  }
  // Duplicate and Batch Change start disabled, and EnableDuplicateAndBatch enables them once rows
  // are selected.
  host::DEEnableControl(m_hWnd, kCmdDuplicate, false);
  host::DEEnableControl(m_hWnd, kCmdBatchChange, false);
  // Under access control, a list whose records are not accessible hides the two buttons
  // altogether.
  if (AccessRightsInForce() && !IsRecordAccessible()) {
    host::DEShowControl(m_hWnd, kCmdDuplicate, false);
    host::DEShowControl(m_hWnd, kCmdBatchChange, false);
  }
}

void CLedgerDlg::InitLedgerBar() {
  host::DESetControlText(m_hWnd, kListLedgerBar, host::DEGetCaption(m_hWnd));
  (void)kLedgerBarPicture;
}

void CLedgerDlg::InitListBox() {
  const int appearance = host::g_lpGlobVar != nullptr ? host::g_lpGlobVar->listAppearance : 0;
  host::DESendDlgItemGridMessage(m_hWnd, kListGrid, host::kGridSetAppearance, 0, appearance);
  // LedgerListStartup fills the grid for this list type. OnFilterChanged repeats the same call
  // when the search changes.
  LedgerListStartup(m_hWnd, kListGrid, -1, -1, m_listType);
  host::DESetStartupFocus(m_hWnd, kListGrid);
}

void CLedgerDlg::InitControlPos() {
  // Only the new layout moves controls. The old layout keeps the ledger bar.
  if (host::g_lpGlobVar == nullptr || !host::g_lpGlobVar->newLayout) return;
  const host::DERect bar = host::DEGetControlRect(m_hWnd, kListLedgerBar);
  const host::DERect grid = host::DEGetControlRect(m_hWnd, kListGrid);
  host::DEShowControl(m_hWnd, kListLedgerBar, false);
  // The grid takes the hidden bar's space. With a bar 20 high and a grid at y 40 that is 300 high,
  // the grid moves to y 20 and becomes 320 high.
  MoveControl(kListGrid, grid.x, grid.y - bar.height, grid.width, grid.height + bar.height);
  // The command is posted rather than run now, so the caption update waits for the next pump,
  // after OnDEInit has returned.
  host::PostDECommand(m_hWnd, kCmdUpdateCaption);
}

void CLedgerDlg::EnableDuplicateAndBatch(int32_t selected) {
  // Both buttons are disabled first, so the hidden branch below also leaves them disabled.
  host::DEEnableControl(m_hWnd, kCmdDuplicate, false);
  host::DEEnableControl(m_hWnd, kCmdBatchChange, false);
  if (!AccessRightsInForce() || IsRecordAccessible()) {
    // Duplicate needs exactly one selected row. Batch Change needs one or more and also
    // BatchIsAllowed.
    host::DEEnableControl(m_hWnd, kCmdDuplicate, selected == 1);
    host::DEEnableControl(m_hWnd, kCmdBatchChange, selected >= 1 && BatchIsAllowed());
  } else {
    host::DEShowControl(m_hWnd, kCmdDuplicate, false);
    host::DEShowControl(m_hWnd, kCmdBatchChange, false);
  }
}

int32_t CLedgerDlg::SelectedCount() {
  return static_cast<int32_t>(
      host::DESendDlgItemGridMessage(m_hWnd, kListGrid, host::kGridSelectedCount, 0, 0));
}

void CLedgerDlg::LoadFirstSelectedIntoRecordDialog() {
  // A subclass's GetRecordIDD wins over the id given to the constructor. 0 from both means there
  // is no record dialog.
  const int recordDialogId = GetRecordIDD() != 0 ? GetRecordIDD() : m_recordDialogId;
  if (recordDialogId == 0 || SelectedCount() == 0) return;
  const HWND recordDialog = host::GetDEDialog(m_hWnd, recordDialogId);
  // Nothing loads unless the record dialog is open and a loadRecord hook is installed.
  if (recordDialog == 0 || !GetLedgerHooks().loadRecord) return;
  auto* info = static_cast<host::ListInformationBlock*>(
      host::GetControlPtr(m_hWnd, kListInformation, host::kTypeListInfo));
  if (info == nullptr) return;
  // The list's information block is filled to ask GetMListBoxInfo for the record of the first
  // selected row. dialogId and listType are stored as int16_t.
  info->owner = m_hWnd;
  info->dialogId = static_cast<int16_t>(m_dialogId);
  info->listType = static_cast<int16_t>(m_listType);
  info->mode = kEnumFirst;
  info->wrap = 0;
  info->gridId = kListGrid;
  info->enumeratorId = kListEnumerator;
  info->browsePositionId = kListBrowsePosition;
  info->recordBuffer = nullptr;
  const intptr_t record = GetMListBoxInfo(info);
  if (record > 0) GetLedgerHooks().loadRecord(recordDialog, static_cast<uint32_t>(record));
}

void CLedgerDlg::RecordAction(const char* action) {
  // The action name is the subclass's prefix followed by the action: prefix "AB" with "Close"
  // gives "ABClose".
  if (GetLedgerHooks().recordUserAction)
    GetLedgerHooks().recordUserAction(std::string(GetAnalyticsNamePrefix()) + action);
}

void CLedgerDlg::OnFilterChanged(bool refresh) {
  ListFilterServices& filter = ListFilter();
  const bool applied = filter.GetFilterState(m_listType);
  std::string status = filter.GetFilterStatusText(m_listType);
  if (status.size() > 255) status.resize(255);
  m_searchStatus = status;
  // The toolbar text offers the opposite of the current state: View All while a search is applied,
  // Apply Search otherwise.
  m_searchTooltip = host::GetResourceString(applied ? kStringViewAll : kStringApplySearch, 0);
  host::DESetControlText(m_hWnd, kListToolBar, m_searchTooltip);
  const bool newLayout = host::g_lpGlobVar != nullptr && host::g_lpGlobVar->newLayout;
  if (newLayout) {
    // In the new layout the status goes into the caption, but only while this window is the active
    // dialog. The old layout shows it on the ledger bar.
    if (host::DEGetActiveDialog() == m_hWnd) host::DESetCaption(m_hWnd, status);
  } else {
    host::DESetControlText(m_hWnd, kListLedgerBar, status);
  }
  // A refresh reloads the grid's rows and repaints the grid, then zeroes the running totals.
  if (refresh) {
    LedgerListStartup(m_hWnd, kListGrid, -1, -1, m_listType);
    host::DEInvalidateGrid(GetDlgItem(kListGrid));
    if (m_pSmartTotal) m_pSmartTotal->Clear();
  }
}

LRESULT CLedgerDlg::OnDEInit(HWND hwnd, LPARAM lParam) {
  CDEDialog::OnDEInit(hwnd, lParam);
  // The message id is kept so ProcessDEMessage can recognise it. Until it is set, the 0 guard
  // there keeps every message from matching.
  m_queryAppliedMessage = host::RegisterWindowMessage("VornQueryApplied");
  m_pSmartTotal =
      std::make_unique<CSmartTotal>(hwnd, kListGrid, kListTotalCount, kListTotalAmount, m_listType);
  AddButtonBarButtons();
  AddToolBarButtons();
  InitLedgerBar();
  InitListBox();
  // No rows are selected yet, so Duplicate and Batch Change stay disabled.
  EnableDuplicateAndBatch(0);
  OnFilterChanged(false);
  InitControlPos();
  return 1;
}

LRESULT CLedgerDlg::ProcessDEMessage(HWND hwnd, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (m_queryAppliedMessage != 0 && message == m_queryAppliedMessage) {
    OnFilterChanged(true);
    return 1;
  }
  if (message == host::kWmCommand && host::LowWord(wParam) == kCmdGlobalUpdate) {
    // The global update goes through its hook, and then the totals are recomputed from the
    // selection whether or not a hook ran.
    if (GetLedgerHooks().globalUpdate) GetLedgerHooks().globalUpdate(hwnd, lParam, kListGrid);
    if (m_pSmartTotal) m_pSmartTotal->Recompute();
    return 1;
  }
  return CDEDialog::ProcessDEMessage(hwnd, message, wParam, lParam);
}

LRESULT CLedgerDlg::ProcessListBox(unsigned code) {
  switch (code) {
    // Painting, record requests and type-ahead are answered by LedgerListGetItem, with the
    // notification code passed on.
    case host::kGridNotifyPaint:
    case host::kGridNotifyRecordWanted:
    case host::kGridNotifyTypeAhead:
    case host::kGridNotifyTypeAheadText: {
      LedgerListRequest request;
      request.dialog = m_hWnd;
      request.grid = GetDlgItem(kListGrid);
      request.code = static_cast<int32_t>(code);
      request.listType = m_listType;
      return LedgerListGetItem(&request);
    }
    case host::kGridNotifySelection: {
      // A selection change updates the buttons, then the running totals, then the open record
      // dialog.
      const int32_t selected = SelectedCount();
      EnableDuplicateAndBatch(selected);
      if (m_pSmartTotal) m_pSmartTotal->Recompute();
      LoadFirstSelectedIntoRecordDialog();
      return 1;
    }
    case host::kGridNotifyHeaderClick: {
      // The sort state holds the clicked column in its low word and the requested order in its
      // high word.
      const auto state = static_cast<uintptr_t>(
          host::DESendDlgItemGridMessage(m_hWnd, kListGrid, host::kGridSortState, 0, 0));
      ListFilterServices& filter = ListFilter();
      const int column = static_cast<int>(host::LowWord(state));
      filter.SetSortedColumnIndex(m_hWnd, m_listType, column);
      if (filter.GetSortedColumnIndex(m_listType) != column) {
        // A column the list cannot sort on: the rows keep their order and the mark goes
        // back to it.
        const int order = filter.GetSortedColumnOrder(m_listType);
        // The mark is rebuilt with the order in the high word and the column in the low word:
        // order 1 on column 3 gives 0x00010003.
        host::DESendDlgItemGridMessage(m_hWnd, kListGrid, host::kGridSetSortMark, 0,
                                       (static_cast<host::LPARAM>(order & 0xFFFF) << 16) |
                                           filter.GetSortedColumnIndex(m_listType));
      } else if (filter.SetSortedColumnOrder(m_hWnd, m_listType,
                                             static_cast<int>(host::HighWord(state)))) {
        // When SetSortedColumnOrder returns true the grid gets -1 as its sort mark. Otherwise the
        // running totals are zeroed.
        host::DESendDlgItemGridMessage(m_hWnd, kListGrid, host::kGridSetSortMark, 0, -1);
      } else if (m_pSmartTotal) {
        m_pSmartTotal->Clear();
      }
      // The rows now come in the new order.
      host::DEInvalidateGrid(GetDlgItem(kListGrid));
      return 1;
    }
    default:
      return 0;
  }
}

LRESULT CLedgerDlg::ProcessToolBar(unsigned code) {
  // Only toolbar code 4 is acted on. It turns the search on or off and reloads the list.
  if (code != 4) return 0;
  ListFilterServices& filter = ListFilter();
  filter.SetFilterState(m_hWnd, m_listType, !filter.GetFilterState(m_listType));
  OnFilterChanged(true);
  return 1;
}

LRESULT CLedgerDlg::OnDECommand(HWND hwnd, int id, HWND control, unsigned code) {
  LedgerHooks& hooks = GetLedgerHooks();
  switch (id) {
    case kCmdClose: {
      RecordAction("Close");
      // DestroyLedgerChildDialogs runs first. Then the record dialog's Save and Discard controls
      // are disabled, and only then is this window destroyed.
      DestroyLedgerChildDialogs(hwnd, m_listType);
      const int recordDialogId = GetRecordIDD() != 0 ? GetRecordIDD() : m_recordDialogId;
      if (const HWND record = recordDialogId != 0 ? host::GetDEDialog(hwnd, recordDialogId) : 0) {
        host::DEEnableControl(record, kRecordDialogSave, false);
        host::DEEnableControl(record, kRecordDialogDiscard, false);
      }
      host::DestroyDEDialog(hwnd, 0);
      return 1;
    }
    case kCmdDelete:
      RecordAction("Delete");
      // Record deletion belongs to the deletion service; without it nothing is deleted.
      if (hooks.deleteRecords) hooks.deleteRecords(hwnd, m_listType);
      // After a delete, the button states and totals are taken again from whatever is still
      // selected, and focus returns to the grid.
      EnableDuplicateAndBatch(SelectedCount());
      if (m_pSmartTotal) m_pSmartTotal->Recompute();
      host::DESetFocus(hwnd, kListGrid);
      return 1;
    case kCmdSearch:
      RecordAction("Search");
      if (ListFilter().ModifyFilter(hwnd, m_listType)) OnFilterChanged(true);
      return 1;
    case kCmdSwap:
      RecordAction("Swap");
      // Inverting the selection changes the selected rows, so the buttons, totals and record
      // dialog are updated as for a selection notification.
      host::DESendDlgItemGridMessage(hwnd, kListGrid, host::kGridInvertSelection, 0, 0);
      EnableDuplicateAndBatch(SelectedCount());
      if (m_pSmartTotal) m_pSmartTotal->Recompute();
      LoadFirstSelectedIntoRecordDialog();
      return 1;
    case kCmdClear:
      RecordAction("Clear");
      host::DESendDlgItemGridMessage(hwnd, kListGrid, host::kGridDeselectAll, 0, 0);
      EnableDuplicateAndBatch(0);
      if (m_pSmartTotal) m_pSmartTotal->Clear();
      return 1;
    case kCmdPrintList:
      RecordAction("PrintNow");
      if (hooks.printList) hooks.printList(GetDlgItem(kListGrid));
      return 1;
    case kCmdRefreshSearch:
    case kCmdRefreshSearchToo:
      OnFilterChanged(true);
      return 1;
    case kCmdRefreshSearchState:
      OnFilterChanged(false);
      return 1;
    case kCmdUpdateCaption:
      OnFilterChanged(false);
      if (m_pSmartTotal) m_pSmartTotal->Clear();
      return 1;
    case kListGrid:
      // Notifications from the grid and the toolbars arrive as commands carrying the control id
      // and a code.
      return ProcessListBox(code);
    case kListLedgerBar:
    case kListToolBar:
      return ProcessToolBar(code);
    default:
      if (id >= kCmdFirstExternalProgram && id <= kCmdLastExternalProgram) {
        // An id in the external program range becomes a 0-based index: kCmdFirstExternalProgram +
        // 2 starts program 2. The command counts as handled even when no hook is set.
        if (hooks.startExternalProgram) hooks.startExternalProgram(id - kCmdFirstExternalProgram);
        return 1;
      }
      return CDEDialog::OnDECommand(hwnd, id, control, code);
  }
}

// ---- the generic list ----

CLedgerListDlg::CLedgerListDlg(int dialogId, int32_t listType, int recordDialogId)
    : CLedgerDlg(dialogId, listType, recordDialogId) {
  // The analytics prefix is the layout's name with its spaces dropped. A list type without a
  // layout leaves it empty.
  if (const ListGridLayout* layout = FindListGridLayout(listType)) {
    for (const char c : layout->name)
      if (c != ' ') m_prefix.push_back(c);
  }
}

int CLedgerListDlg::GetAnalyticsId() {
  return m_listType;
}

const char* CLedgerListDlg::GetAnalyticsNamePrefix() {
  return m_prefix.c_str();
}

extern "C" HWND CreateLedgerListDialog(HWND parent, int listType) {
  const ListTypeInfo* info = FindListType(listType);
  if (info == nullptr || info->listDialog == 0) return 0;
  auto* dialog = new CLedgerListDlg(info->listDialog, listType);
  const auto window = static_cast<HWND>(dialog->ShowDEDialog(parent));
  // A dialog that fails to show is deleted here. One that shows is not deleted here and stays with
  // its window.
  if (window == 0) delete dialog;
  return window;
}

}  // namespace vl40::dialogs
