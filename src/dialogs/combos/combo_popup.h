// Pop-up lists that open under an edit field: a small modal data-entry dialog (kind 13)
// with a grid and four buttons, placed under the field and kept on the screen, filled
// through a member's grid-combo start-up. OK or a double click puts the current row's
// first cell into the field and marks it modified; Cancel leaves the field as it was.
//
// The field must be a grid combo window ("__03Combo__") or lie inside one (up to four
// ancestors up). The pop-up talks to it with 1131 (attach), 1134 (opening), 1130 (closed)
// and 1132 (modified mark); the owning grid, when the field edits a grid cell, has its
// redraw suspended while the pop-up is open (1849) and is refreshed on a choice (1892).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/combos/combo_rows.h"
#include "dialogs/host/host_types.h"

namespace vl40::dialogs {

using host::HWND;

// Notification codes of a pop-up request.
constexpr uint16_t kPopupOpen = 101;
constexpr uint16_t kPopupFieldLeft = 512;
// The pop-up's controls.
constexpr int kPopupGrid = 1610;
constexpr int kPopupRequestControl = 1809;
constexpr int kPopupUp = 20001;
constexpr int kPopupDown = 20002;
// Height of the button row under the grid and the margin round the grid.
constexpr int kPopupButtonRow = 20;
constexpr int kPopupMargin = 3;
// Exit codes of a pop-up.
constexpr int kPopupChosen = 1;
constexpr int kPopupCancelled = 2;
constexpr int kPopupCancelledOnNotify1 = 3;
constexpr int kPopupUnmodified = 4;
// The record buffer a pop-up holds for the record it shows.
constexpr size_t kPopupRecordBufferSize = 5404;
// Strings 1008, 1016 and 1017.
constexpr int kStringInsufficientMemory = 1008;
constexpr int kStringNoAdditional = 1016;
constexpr int kStringInvoiceValue = 1017;

// The request a caller gives: the owning dialog, the field (id and window), the
// notification, the list type of a record pop-up, two flags, the restriction flag, the
// owning grid when the field edits a grid cell, and the caller's record buffer.
struct PopupRequest {
  HWND owner = 0;
  uint16_t editId = 0;
  uint16_t notification = 0;
  uint16_t listType = 0;
  uint16_t flag1 = 0;
  uint16_t flag2 = 0;
  uint16_t restricted = 0;
  HWND edit = 0;
  HWND ownerGrid = 0;
  void* record = nullptr;
};

// One member: its pop-up dialog, grid-combo start-up and get-item, and its rows; or, for
// the record pop-up of a ledger list, the list type whose rows the ledger lists' row
// provider paints.
struct PopupMember {
  int dialogId;
  const char* name;
  int (*startup)(HWND dialog, int gridId, int flag);
  int (*getItem)(HWND grid, int code, int flag);
  ComboRowSource rows;
  int32_t listType = 0;
};
// The record pop-ups' dialogs: one per ledger list type, kRecordPopupBase + the type.
constexpr int kRecordPopupBase = 7000;
const PopupMember* FindRecordPopupMember(int32_t listType);
// The member of a pop-up dialog id, or null.
const PopupMember* FindPopupMember(int dialogId);
std::vector<const PopupMember*> PopupMembers();

// Opens a member's pop-up for a request: 1 when the field's text was replaced, else 0.
int DoMemberPopup(const PopupMember& member, PopupRequest* request);

// The grid combo window that owns a field: the field itself or one of its first four
// ancestors of class "__03Combo__"; 0 when there is none.
HWND FindOwningGridCombo(HWND edit);

// The request an open pop-up was opened for; null for a dialog that is no open pop-up.
const PopupRequest* PopupRequestOf(HWND dialog);
// The text of the field a pop-up dialog was opened for ("" for a dialog without a request).
std::string OwningFieldText(HWND dialog);
// Paints the rows a grid asks for from a row list (1830, 1803, 1822).
void PaintComboRows(HWND grid, const std::vector<ComboRow>& rows);

// For a headless caller (the scenario player): opens pop-up `popupDialogId` under field
// `controlId` of an open dialog, as the field's list button would. The field is made a
// grid combo first when it is not one. The pop-up is modal: the caller's modal driver
// (de_driver.h) sees it, reads its rows with PopupRows and ends it with DEClick (OK,
// Cancel) or a double click in its grid. A ledger list's record pop-up is asked for by its
// dialog id, kRecordPopupBase + the list type. Returns what the pop-up returns; -1 for an
// unknown pop-up id or field.
extern "C" int DoPopupForField(HWND dialog, int controlId, int popupDialogId, HWND ownerGrid);
// The rows a pop-up shows (its grid painted first): each row's cells joined by a tab.
std::vector<std::string> PopupRows(HWND popup);

// Procedures of the pop-up dialogs, also found by ordinal (a host that builds the dialog
// from its resource without a class).
constexpr int kOrdinalPopupStartup = 1029;
constexpr int kOrdinalPopupCommand = 1030;
host::LRESULT PopupStartupProc(HWND dialog, host::LPARAM lParam);
host::LRESULT PopupCommandProc(HWND dialog, int id, HWND control, unsigned code);

extern "C" {
// The record pop-up of a ledger list for the request's list type: 101 opens it; 1, 5 and
// 12 look the typed reference up in the list and complete it, as 512 does unless the
// field edits a grid cell. 1 when the field's text was replaced.
int DoPopup(PopupRequest* request);
// Whether a pop-up of invoices or orders is open.
int IsInvSOPPOPPopup();
// Makes the row of the record with the reference current in an open record pop-up; 1
// when there is one.
int SetPosInPopupList(HWND popup, const char* reference);
int DoTaxPopup(PopupRequest* request);
int DoEUCountryPopup(PopupRequest* request);
int DoDeptPopup(PopupRequest* request);
int DoCISNominalPopup(PopupRequest* request);
int DoCountryPopup(PopupRequest* request);
int DoCashRegisterPaymentTypePopup(PopupRequest* request);
// The delivery addresses of the account whose record the request's record buffer holds
// (a supplier's for list type 257, otherwise a customer's).
int DoTraderAddressPopup(PopupRequest* request);
}

}  // namespace vl40::dialogs
