// The pop-up lists: opening one for a request, the pop-up dialog's start-up, commands and
// loss of activation, and the members.
#include "dialogs/combos/combo_popup.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "dialogs/combos/combo_lists.h"
#include "dialogs/combos/record_popup.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/de_driver.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/grid_combo.h"
#include "dialogs/host/message_box.h"
#include "dialogs/host/message_loop.h"
#include "dialogs/host/resources.h"
#include "dialogs/ledger/list_data.h"
#include "dialogs/ledger/list_types.h"

namespace vl40::dialogs {

namespace {

using host::LPARAM;
using host::LRESULT;

// Combo members: each pairs a pop-up dialog id with its grid-combo start-up, get-item and row
// source. Their list type is left at its default 0, which is what sends Choose, PopupCommandProc
// and SetPosInPopupList down the combo path rather than the ledger-list path.
const PopupMember kMembers[] = {
    {3227, "Tax", TaxComboStartup, TaxComboGetItem, TaxRows},
    {3232, "EUCountry", EUCountryCodeComboStartup, EUCountryCodeComboGetItem, EUCountryRows},
    {3220, "Dept", DeptComboStartup, DeptComboGetItem, DeptRows},
    {3243, "CISNominal", CISNominalComboStartup, CISNominalComboGetItem, CISNominalRows},
    {3242, "Country", CountryPopup_Startup, CountryPopup_GetItem, CountryRows},
    {2096, "CashRegisterPaymentType", CashRegisterPaymentTypeComboStartup,
     CashRegisterPaymentTypeComboGetItem, CashRegisterPaymentTypeRows},
    {3247, "TraderAddress", TraderAddressComboStartup, TraderAddressComboGetItem,
     TraderAddressRows},
};

// What an open pop-up keeps beside its controls.
struct PopupState {
  // Points into kMembers or at a record pop-up member; PopupStartupProc only stores a state once a
  // member has been found, so code reached through StateOf can dereference it.
  const PopupMember* member = nullptr;
  // A copy of the caller's request, so the owner, field id and owning grid stay readable while the
  // pop-up is open.
  PopupRequest request;
  std::vector<uint8_t> recordBuffer;
  // The grid combo that owns the field, or 0; when 0, Close sends no closed message and losing
  // activation always cancels.
  HWND combo = 0;
  // What the combo answered to the attach message when the pop-up started.
  bool wasModified = false;
};

// The open pop-ups, keyed by the pop-up dialog window. An entry is added in PopupStartupProc and
// erased in Close, so a window with no entry is not an open pop-up.
std::map<HWND, PopupState>& OpenPopups() {
  static std::map<HWND, PopupState> popups;
  return popups;
}

// The pointer points into the map and stays valid only until Close erases that dialog's entry.
PopupState* StateOf(HWND popup) {
  auto found = OpenPopups().find(popup);
  return found != OpenPopups().end() ? &found->second : nullptr;
}

HWND PopupGridOf(HWND dialog) {
  host::CDEDialog* object = host::CDEDialog::GetCDEDialogInstance(dialog);
  return object != nullptr ? object->GetDlgItem(kPopupGrid) : 0;
}

// True only while a global block exists and its list-update lock is set; with no global block, the
// lists are treated as unlocked.
bool ListsLocked() {
  return host::g_lpGlobVar != nullptr && host::g_lpGlobVar->listUpdateLock;
}

// Strips only spaces, not tabs, from both ends: "  ab " becomes "ab", and a text made only of
// spaces becomes "". That empty result is what makes Choose refuse a blank row.
std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  text.erase(0, first);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The pop-up's corner under the field, kept on the screen.
host::DERect PlacePopup(const host::DERect& field, int width, int height,
                        const host::DERect& screen) {
  // Starts one pixel left of the field and just below it; the popup is flipped above the field
  // only when it would run past the screen's bottom.
  int x = field.x - 1;
  int y = field.y + field.height;
  const int right = screen.x + screen.width;
  const int bottom = screen.y + screen.height;
  // Shifts left by the overhang. For example, with screen right 800, x 700 and width 150, x
  // becomes 650.
  if (x + width > right) x -= x + width - right;
  if (y + height > bottom) y = field.y - height;
  // The clamps run last, so a popup wider or taller than the screen is pinned to the screen's
  // top-left rather than going off it.
  x = std::max(x, screen.x);
  y = std::max(y, screen.y);
  return host::DERect{x, y, width, height};
}

void LayOut(HWND dialog, const host::DERect& rect) {
  host::CDEDialog* object = host::CDEDialog::GetCDEDialogInstance(dialog);
  if (object == nullptr) return;
  const int w = rect.width;
  const int h = rect.height;
  // The grid fills the dialog inside the margin and leaves a button row at the bottom.
  object->MoveControl(kPopupGrid, kPopupMargin, kPopupMargin, w - 2 * kPopupMargin,
                      h - 2 * kPopupMargin - kPopupButtonRow);
  const int buttons[] = {host::kIdOk, host::kIdCancel, kPopupUp, kPopupDown};
  // The first three buttons each take a quarter of the width, and the fourth takes the rest plus
  // 3. For w = 201: quarter is 50, so the widths are 50, 50, 50 and 54.
  const int quarter = w / 4;
  for (int i = 0; i < 4; ++i) {
    const int width = i < 3 ? quarter : w - 3 * quarter + 3;
    object->MoveControl(buttons[i], i * quarter, h - kPopupButtonRow, width, kPopupButtonRow);
  }
}

void Close(HWND dialog, int exitCode) {
  PopupState* state = StateOf(dialog);
  // The combo is told the popup closed while the state still exists; the entry must be erased
  // before the dialog is destroyed so that no later lookup finds a dead pop-up.
  if (state != nullptr && state->combo != 0)
    host::DESendControlMessage(state->combo, host::kComboPopupClosed, 0, 0);
  OpenPopups().erase(dialog);
  host::DestroyDEDialog(dialog, exitCode);
}

void Choose(HWND dialog) {
  PopupState* state = StateOf(dialog);
  if (state == nullptr) return;
  const HWND gridWindow = PopupGridOf(dialog);
  const auto row = static_cast<int32_t>(
      host::DESendDlgItemGridMessage(dialog, kPopupGrid, host::kGridCurrentRow, 0, 0));
  std::string text;
  uint32_t tag = 0;
  // A record pop-up needs both a non-blank code in the row's first cell and a record for the row;
  // otherwise nothing happens and the pop-up stays open.
  if (state->member->listType != 0) {
    // A record pop-up: the row's code and the record it shows.
    text = row >= 0 && gridWindow != 0 ? Trimmed(host::GetGRIDValue(gridWindow, row, 0)) : "";
    tag = RecordOfListRow(state->member->listType, row);
    if (text.empty() || tag == 0) return;
  } else {
    // Combo rows are rebuilt from the member's row source so the tag matches the grid row index.
    // The painted first cell is preferred, and the row's own first cell is used when the grid
    // gives nothing.
    const std::vector<ComboRow> rows = state->member->rows(dialog);
    // No current row: nothing is chosen and the field keeps its text.
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return;
    text = gridWindow != 0 ? Trimmed(host::GetGRIDValue(gridWindow, row, 0)) : "";
    if (text.empty()) text = Trimmed(rows[static_cast<size_t>(row)].cells.front());
    tag = rows[static_cast<size_t>(row)].tag;
  }
  const PopupRequest& request = state->request;
  // The text is written and then marked modified, so the owner sees a change even if the text is
  // unchanged.
  host::DESetControlText(request.owner, request.editId, text);
  host::DESetModified(request.owner, request.editId, true);
  // For a field editing a grid cell, the owning grid is refreshed and its current row is tagged
  // with the chosen row's tag or record. With no current row (negative), no tag is set.
  if (request.ownerGrid != 0) {
    host::DESendControlMessage(request.ownerGrid, host::kGridRefresh, 0, 0);
    const auto current = host::DESendGridMessage(request.ownerGrid, host::kGridCurrentRow, 0, 0);
    if (current >= 0)
      host::DESendGridMessage(request.ownerGrid, host::kGridTagRow,
                              static_cast<host::WPARAM>(current), static_cast<LPARAM>(tag));
  }
  Close(dialog, kPopupChosen);
}

void Cancel(HWND dialog) {
  PopupState* state = StateOf(dialog);
  // Notification 1 exits with a separate code; DoMemberPopup handles both cancel codes the same
  // way.
  const bool notify1 = state != nullptr && state->request.notification == 1;
  Close(dialog, notify1 ? kPopupCancelledOnNotify1 : kPopupCancelled);
}

void Step(HWND dialog, int by) {
  const auto count = static_cast<int32_t>(
      host::DESendDlgItemGridMessage(dialog, kPopupGrid, host::kGridRowCount, 0, 0));
  const auto row = static_cast<int32_t>(
      host::DESendDlgItemGridMessage(dialog, kPopupGrid, host::kGridCurrentRow, 0, 0));
  // On an empty grid the step is skipped. With no current row, the first row is made current
  // whatever the direction. Otherwise the step is clamped: moving down from the last of 5 rows
  // stays at row 4.
  if (count <= 0) return;
  const int32_t next = std::clamp(row < 0 ? 0 : row + by, 0, count - 1);
  host::DESendDlgItemGridMessage(dialog, kPopupGrid, host::kGridSetCurrentRow, 0, next);
}

// The pop-up dialog's class: its procedures, and the loss of activation.
class CComboPopupDlg : public host::CDEDialog {
 public:
  explicit CComboPopupDlg(int dialogId) : CDEDialog(dialogId, host::kDEKindModalChild) {}
  LRESULT OnDEInit(HWND hwnd, LPARAM lParam) override { return PopupStartupProc(hwnd, lParam); }
  LRESULT OnDECommand(HWND hwnd, int id, HWND control, unsigned code) override {
    return PopupCommandProc(hwnd, id, control, code);
  }
  // Only a deactivation counts, and never while the lists are locked.
  void OnDEActivate(HWND hwnd, bool active) override {
    if (active || ListsLocked()) return;
    PopupState* state = StateOf(hwnd);
    if (state == nullptr) return;
    // The pop-up goes unless the field keeps the activation (its list button, say).
    if (state->combo == 0 ||
        host::DESendControlMessage(state->combo, host::kComboKeepsActivation, 0, 0) == 0)
      Cancel(hwnd);
  }
};

}  // namespace

const PopupMember* FindPopupMember(int dialogId) {
  for (const PopupMember& member : kMembers)
    if (member.dialogId == dialogId) return &member;
  return nullptr;
}

std::vector<const PopupMember*> PopupMembers() {
  std::vector<const PopupMember*> members;
  for (const PopupMember& member : kMembers) members.push_back(&member);
  return members;
}

// Checks the field itself and then up to four ancestors (levels 0 to 4), stopping early at a null
// parent.
HWND FindOwningGridCombo(HWND edit) {
  HWND window = edit;
  for (int level = 0; level <= 4 && window != 0; ++level) {
    if (host::DEGetClassName(window) == host::kGridComboClass) return window;
    window = host::DEGetParent(window);
  }
  return 0;
}

const PopupRequest* PopupRequestOf(HWND dialog) {
  const PopupState* state = StateOf(dialog);
  return state != nullptr ? &state->request : nullptr;
}

std::string OwningFieldText(HWND dialog) {
  const PopupState* state = StateOf(dialog);
  if (state == nullptr) return {};
  return Trimmed(host::DEGetControlText(state->request.owner, state->request.editId));
}

LRESULT PopupStartupProc(HWND dialog, LPARAM lParam) {
  const auto* request = reinterpret_cast<const PopupRequest*>(lParam);
  const int dialogId = host::GetDEDialogID(dialog);
  const PopupMember* member = FindPopupMember(dialogId);
  // Record pop-ups have dialog ids offset by kRecordPopupBase, so the base is subtracted to get
  // the list type.
  if (member == nullptr) member = FindRecordPopupMember(dialogId - kRecordPopupBase);
  // A start-up without a request or a known member ends the dialog at once as cancelled and
  // records no state.
  if (request == nullptr || member == nullptr) {
    host::DestroyDEDialog(dialog, kPopupCancelled);
    return 0;
  }
  // The whole request is kept: a copy short of its last byte would cut the record pointer.
  if (void* copy = host::GetControlPtr(dialog, kPopupRequestControl, host::kTypeText))
    std::memcpy(copy, request, sizeof *request);
  PopupState state;
  state.member = member;
  state.request = *request;
  try {
    // The buffer is sized before the state is stored. If the allocation fails, the user gets the
    // memory message and the dialog ends cancelled, with no map entry and no attach sent.
    state.recordBuffer.resize(kPopupRecordBufferSize);
  } catch (const std::bad_alloc&) {
    host::MsgBox(dialog, host::kMsgBoxError, host::GetResourceString(kStringInsufficientMemory, 0));
    host::DestroyDEDialog(dialog, kPopupCancelled);
    return 0;
  }
  state.combo = FindOwningGridCombo(request->edit);
  if (state.combo != 0)
    state.wasModified =
        host::DESendControlMessage(state.combo, host::kComboAttachPopup, 0, dialog) != 0;
  // The state must be in the map before the member start-up runs, because its grid requests come
  // through PopupCommandProc, which looks the state up.
  OpenPopups()[dialog] = std::move(state);

  const host::DERect own = host::DEGetDialogRect(dialog);
  // Placed from the field's window rectangle using the dialog's own size, then the controls are
  // laid out for that size.
  const host::DERect placed = PlacePopup(host::DEGetWindowRect(request->edit), own.width,
                                         own.height, host::GetScreenBounds(request->edit));
  host::DEMoveDialog(dialog, placed);
  LayOut(dialog, placed);
  if (member->listType != 0) {
    LedgerListStartup(dialog, kPopupGrid, -1, -1, member->listType);
  } else {
    member->startup(dialog, kPopupGrid, 0);
  }
  host::DESetStartupFocus(dialog, kPopupGrid);
  return 1;
}

LRESULT PopupCommandProc(HWND dialog, int id, HWND, unsigned code) {
  // While the host updates the lists, the pop-up takes no request at all.
  if (ListsLocked()) return 1;
  PopupState* state = StateOf(dialog);
  if (state == nullptr) return 0;
  switch (id) {
    case kPopupGrid:
      // Record pop-ups pass paint, type-ahead and record requests to the ledger list's row
      // provider. Other codes fall through to the handling below.
      if (state->member->listType != 0 &&
          (code == host::kGridNotifyPaint || code == host::kGridNotifyTypeAhead ||
           code == host::kGridNotifyTypeAheadText || code == host::kGridNotifyRecordWanted)) {
        LedgerListRequest list{dialog, PopupGridOf(dialog), static_cast<int32_t>(code),
                               state->member->listType};
        return LedgerListGetItem(&list);
      }
      if (code == host::kGridNotifyPaint) {
        const HWND grid = PopupGridOf(dialog);
        // Combo members paint with request code 6 of their get-item; returns 0 when the grid
        // window cannot be found.
        return grid != 0 ? state->member->getItem(grid, kComboPaintCode, 0) : 0;
      }
      if (code == host::kGridNotifyDoubleClick) Choose(dialog);
      return 1;
    case host::kIdOk:
      Choose(dialog);
      return 1;
    case host::kIdCancel:
      Cancel(dialog);
      return 1;
    case kPopupUp:
      Step(dialog, -1);
      return 1;
    case kPopupDown:
      Step(dialog, 1);
      return 1;
    default:
      return 0;
  }
}

int DoMemberPopup(const PopupMember& member, PopupRequest* request) {
  // Only the open notification opens a pop-up, and only for a field inside a grid combo; otherwise
  // it returns 0 and touches nothing.
  if (request == nullptr || request->notification != kPopupOpen) return 0;
  const HWND combo = FindOwningGridCombo(request->edit);
  if (combo == 0) return 0;
  // The modified mark is read before the pop-up can change it, so a cancel can restore it.
  const bool wasModified = host::DEGetModified(request->owner, request->editId);
  if (request->ownerGrid != 0)
    host::DESendControlMessage(request->ownerGrid, host::kGridSetRedraw, 1, 0);
  host::DESendControlMessage(combo, host::kComboPopupOpening,
                             static_cast<host::WPARAM>(member.dialogId), 0);
  // The reference taken here keeps the dialog object alive through the modal CreateDEDialog run;
  // it is released once the exit code is back.
  auto* popup = new CComboPopupDlg(member.dialogId);
  popup->AddRef();
  const LRESULT exitCode =
      host::CreateDEDialog(request->owner, host::kDEKindModalChild, member.dialogId,
                           reinterpret_cast<LPARAM>(request), -1, popup);
  popup->Release();
  int replaced = 0;
  switch (exitCode) {
    case kPopupChosen:
      host::DESetModified(request->owner, request->editId, true);
      replaced = 1;
      break;
    case kPopupUnmodified:
      host::DESetModified(request->owner, request->editId, false);
      break;
    case kPopupCancelled:
    case kPopupCancelledOnNotify1:
      // The field gets back the mark it had before the pop-up opened (a plain "unmodified"
      // would lose a change typed before the list was opened).
      host::DEPostMessage(request->edit, host::kComboSetModified, wasModified ? 1 : 0, 0);
      break;
    default:
      break;
  }
  // The redraw message sent with 1 before opening is matched here with 0 on every exit path.
  if (request->ownerGrid != 0)
    host::DESendControlMessage(request->ownerGrid, host::kGridSetRedraw, 0, 0);
  return replaced;
}

extern "C" int DoPopupForField(HWND dialog, int controlId, int popupDialogId, HWND ownerGrid) {
  const PopupMember* member = FindPopupMember(popupDialogId);
  if (member == nullptr) member = FindRecordPopupMember(popupDialogId - kRecordPopupBase);
  host::CDEDialog* object = host::CDEDialog::GetCDEDialogInstance(dialog);
  const HWND edit = object != nullptr ? object->GetDlgItem(controlId) : 0;
  if (member == nullptr || edit == 0) return -1;
  // A field that is not yet inside a grid combo is converted first; if the conversion fails, -1 is
  // returned.
  if (FindOwningGridCombo(edit) == 0 && !host::DEMakeGridCombo(dialog, controlId, ownerGrid))
    return -1;
  // Built like a list-button request; the result is DoMemberPopup's 1 or 0.
  PopupRequest request;
  request.owner = dialog;
  request.editId = static_cast<uint16_t>(controlId);
  request.notification = kPopupOpen;
  request.edit = edit;
  request.ownerGrid = ownerGrid;
  request.listType = static_cast<uint16_t>(member->listType);
  return DoMemberPopup(*member, &request);
}

std::vector<std::string> PopupRows(HWND popup) {
  std::vector<std::string> lines;
  host::CDEDialog* object = host::CDEDialog::GetCDEDialogInstance(popup);
  if (object == nullptr) return lines;
  const HWND grid = object->GetDlgItem(kPopupGrid);
  const auto count = static_cast<int32_t>(host::DESendGridMessage(grid, host::kGridRowCount, 0, 0));
  if (count <= 0) return lines;
  // Scrolling over the whole range from 0 to count-1 returns every row as painted, so rows that
  // were never on screen are included too.
  for (const host::GridShownRow& row : host::DEGridScrollTo(grid, 0, count - 1)) {
    std::string line;
    for (size_t i = 0; i < row.cells.size(); ++i) line += (i > 0 ? "\t" : "") + row.cells[i];
    lines.push_back(std::move(line));
  }
  return lines;
}

// The six ledger list types that IsInvSOPPOPPopup counts as invoice or order lists.
bool IsOrderOrInvoiceList(int32_t listType) {
  switch (listType) {
    case 261:
    case 267:
    case 268:
    case 334:
    case 338:
    case 339:
      return true;
    default:
      return false;
  }
}

extern "C" {
int DoPopup(PopupRequest* request) {
  if (request == nullptr) return 0;
  // Here listType is the ledger list type itself, not a dialog id, so no base is subtracted.
  const PopupMember* member = FindRecordPopupMember(request->listType);
  if (member == nullptr) return 0;
  switch (request->notification) {
    case kPopupOpen:
      return DoMemberPopup(*member, request);
    case kPopupFieldLeft:
      // Leaving a field that edits a grid cell does not trigger completion; leaving any other
      // field completes like codes 1, 5 and 12.
      if (request->ownerGrid != 0) return 0;
      [[fallthrough]];
    case 1:
    case 5:
    case 12:
      return CompleteReference(*request);
    default:
      return 0;
  }
}

int IsInvSOPPOPPopup() {
  for (const auto& [popup, state] : OpenPopups()) {
    // Combo members have list type 0, so only record pop-ups can match.
    if (IsOrderOrInvoiceList(state.member->listType)) return 1;
  }
  return 0;
}

int SetPosInPopupList(HWND popup, const char* reference) {
  const PopupState* state = StateOf(popup);
  if (state == nullptr || state->member->listType == 0 || reference == nullptr) return 0;
  // A reference not found in the list, or a pop-up that is not a record pop-up, leaves the current
  // row unchanged and returns 0.
  const int32_t row = ListRowOfReference(state->member->listType, reference);
  if (row < 0) return 0;
  host::DESendDlgItemGridMessage(popup, kPopupGrid, host::kGridSetCurrentRow, 0, row);
  return 1;
}

int DoTaxPopup(PopupRequest* request) {
  // Each of these ids is in kMembers, so the lookup never returns null here.
  return DoMemberPopup(*FindPopupMember(3227), request);
}
int DoEUCountryPopup(PopupRequest* request) {
  return DoMemberPopup(*FindPopupMember(3232), request);
}
int DoDeptPopup(PopupRequest* request) {
  return DoMemberPopup(*FindPopupMember(3220), request);
}
int DoCISNominalPopup(PopupRequest* request) {
  return DoMemberPopup(*FindPopupMember(3243), request);
}
int DoCountryPopup(PopupRequest* request) {
  return DoMemberPopup(*FindPopupMember(3242), request);
}
int DoCashRegisterPaymentTypePopup(PopupRequest* request) {
  return DoMemberPopup(*FindPopupMember(2096), request);
}
int DoTraderAddressPopup(PopupRequest* request) {
  return DoMemberPopup(*FindPopupMember(3247), request);
}
}

}  // namespace vl40::dialogs
