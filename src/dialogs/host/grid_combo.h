// Combo windows of the headless host and the screen they lie on.
//
// A data-entry field becomes a grid combo (window class "__03Combo__") when its dialog
// says so: the field keeps its text and modified flag, and the combo window adds what the
// combo and pop-up lists of the dialog library talk to it about: which pop-up list is open
// over it (1131, 1134, 1130), its modified mark (1132), whether the field keeps the
// activation a pop-up loses (1133), and, for a grid combo's own drop-down, its entries
// (1796 empty, 1804 add). Ordinary combo boxes and drop-down lists answer the usual combo
// and list messages (entries with item data, the chosen entry, the drop-down width and
// tab stops), kept on the control's own entries (DEComboText...). Grids take 1849
// (redraw suspended with 1, resumed with 0) and 1892 (rows painted again).
//
// Messages reach these windows with DESendControlMessage, or posted with DEPostMessage
// (delivered when the queue is pumped).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/host/host_types.h"

namespace vl40::host {

constexpr const char* kGridComboClass = "__03Combo__";

// Messages of a grid combo window.
enum GridComboMessage : unsigned {
  kComboPopupClosed = 1130,      // wParam 0: the pop-up over the combo ended
  kComboAttachPopup = 1131,      // lParam the pop-up: -> 1 when the field was modified
  kComboSetModified = 1132,      // wParam 1 or 0: the field's modified mark
  kComboKeepsActivation = 1133,  // -> 1 when the field keeps the activation
  kComboPopupOpening = 1134,     // wParam the pop-up's dialog id (0: none any more)
  kComboEmptyEntries = 1796,     // removes a grid combo's entries
  kComboAddEntry = 1804,         // lParam const char*: appends an entry; -> its index
};

// Grid messages of the combo and pop-up lists.
constexpr unsigned kGridSetRedraw = 1849;  // wParam 1 suspends the redraw, 0 resumes it
constexpr unsigned kGridRefresh = 1892;    // paints the rows again

// Combo box and list messages (the usual numbers).
constexpr unsigned kWmSetRedraw = 0x000B;        // wParam 0 suspends, 1 resumes
constexpr unsigned kCbAddString = 0x0143;        // lParam const char*: -> index
constexpr unsigned kCbGetCount = 0x0146;         // -> entries
constexpr unsigned kCbGetCurSel = 0x0147;        // -> chosen entry or -1
constexpr unsigned kCbResetContent = 0x014B;     // removes every entry
constexpr unsigned kCbSetCurSel = 0x014E;        // wParam index (-1 none)
constexpr unsigned kCbGetItemData = 0x0150;      // wParam index -> data
constexpr unsigned kCbSetItemData = 0x0151;      // wParam index, lParam data
constexpr unsigned kCbSetDroppedWidth = 0x0160;  // wParam pixels
constexpr unsigned kLbSetTabStops = 0x0192;      // wParam count, lParam const int*

// Makes a field of a dialog a grid combo; `ownerGrid` is the grid whose cell it edits
// (0: none). False for an unknown control.
bool DEMakeGridCombo(HWND dialog, int controlId, HWND ownerGrid = 0);
// The window's class: "__03Combo__" for a grid combo, "#VN32GRIDVIEW" for a grid, "Edit",
// "Button", "ComboBox", "Static" for other controls, "#32770" for a dialog; "" for none.
std::string DEGetClassName(HWND window);
// A control's dialog, a dialog's owner; 0 for a top-level window or none.
HWND DEGetParent(HWND window);
// Sends a message to a control (a grid combo, a combo box, a grid or another control);
// a message the control does not take is a recorded fault and gives 0.
LRESULT DESendControlMessage(HWND control, unsigned message, WPARAM wParam, LPARAM lParam);

// The window's rectangle on the screen: a dialog's own, a control's moved by its dialog's.
DERect DEGetWindowRect(HWND window);
// The screen a window lies on (the one screen of the headless host): 1024 x 768 unless
// the driver sets another size.
DERect GetScreenBounds(HWND window);
void DESetScreenSize(int width, int height);

// What a combo window holds, for the driver and tests.
struct GridComboView {
  bool isGridCombo = false;
  HWND ownerGrid = 0;
  HWND popup = 0;         // the pop-up attached (1131) and not yet closed (1130)
  int openingDialog = 0;  // the dialog id of the last 1134
  int popupsClosed = 0;   // 1130s heard
  bool keepsActivation = false;
  int redrawSuspended = 0;  // combo boxes: redraw suspended (WM_SETREDRAW 0)
  int droppedWidth = 0;
  std::vector<int> tabStops;
  std::vector<std::string> entries;  // a grid combo's own entries (1804)
};
GridComboView DEComboView(HWND control);
// Whether the field keeps the activation when a pop-up over it loses it (1133).
void DESetComboKeepsActivation(HWND control, bool keeps);
// A grid's redraw: how deep it is suspended now (1849) and how often it was refreshed (1892).
int DEGridRedrawSuspended(HWND grid);
int DEGridRefreshCount(HWND grid);

// Forgets every combo window's state and restores the screen size (between tests).
void DEResetGridCombos();

}  // namespace vl40::host
