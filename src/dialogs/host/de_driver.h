// What whoever drives the headless model does as the user: type into fields, leave them,
// click buttons, choose combo entries, and work a grid (scroll, click headings, type ahead,
// select rows, read the cells shown). Each operation sends the dialog the notifications the
// real controls would. Modal dialogs call the modal driver, which acts until the dialog ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/host/grid.h"
#include "dialogs/host/host_types.h"

namespace vl40::host {

// Called by a modal dialog's loop whenever its queue is empty, with the modal dialog on top;
// returns false when it has nothing more to do (the dialog is then cancelled as the Escape
// key would, and that is a recorded fault).
using DEModalDriver = std::function<bool(HWND dialog)>;
// Installs the driver; returns the previous one. None installed: modal dialogs are cancelled.
DEModalDriver SetDEModalDriver(DEModalDriver driver);

// Fields. Typing replaces the text (cut to a text buffer's size), stores it into the
// control's storage, marks the field modified and sends notification 1024; false for a
// disabled, hidden or unknown control.
bool DETypeText(HWND dialog, int controlId, const std::string& text);
// Leaving a modified field sends 512 (unless validation is suspended); Enter sends 103; the
// list request (F4) sends 101.
bool DELeaveField(HWND dialog, int controlId);
bool DEConfirmField(HWND dialog, int controlId);
bool DERequestList(HWND dialog, int controlId);
// Buttons, check boxes and radio buttons: the command with the control's id.
bool DEClick(HWND dialog, int controlId);
// Chooses combo entry `index` and sends notification 9.
bool DEChooseEntry(HWND dialog, int controlId, int index);
// Activates a dialog (the previous active one hears it is deactivated).
void DEActivate(HWND dialog);

// Grids (the grid window: GetDlgItem of its control id).
// Scrolls so that rows first..last are in view and paints: the owner is asked for exactly
// those rows (clipped to the row count). Returns the rows then shown.
std::vector<GridShownRow> DEGridScrollTo(HWND grid, int32_t first, int32_t last);
// The rows shown now (painting first when a repaint is due).
std::vector<GridShownRow> DEGridShownRows(HWND grid);
// Clicks a column heading: the same column flips the order, another becomes the sort
// column ascending; the owner hears 11.
void DEGridClickHeader(HWND grid, int column);
// Types ahead: one character is a key in the grid (1851, notification 8); longer text goes
// to the grid's find edit (1898 with flag 0x100, notification 18).
void DEGridTypeAhead(HWND grid, const std::string& text);
// Clicks a row: it becomes the current row and the only selected one (2 and 7 as they
// change). With `extend` (Ctrl) the row's selection flips instead.
void DEGridClickRow(HWND grid, int32_t row, bool extend = false);
// Double-clicks a row (current row, then notification 1).
void DEGridDoubleClickRow(HWND grid, int32_t row);
// Selects exactly these rows (one notification 7 when the selection changed).
void DEGridSelectRows(HWND grid, const std::vector<int32_t>& rows);
// Asks the owner for the current row's record (notification 10); the record number the
// owner gave (1861), or 0.
uint32_t DEGridRequestRecord(HWND grid);
std::vector<int32_t> DEGridSelection(HWND grid);
// The sort state (column, order 0 ascending / 1 descending) and whether the mark is shown.
struct GridSortMark {
  int column = 0;
  int order = 0;
  int shown = 0;  // times the owner showed the mark (1863)
};
GridSortMark DEGridSortMark(HWND grid);
bool DEGridColumnVisible(HWND grid, int column);
int DEGridAppearance(HWND grid);
// Column titles in position order.
std::vector<std::string> DEGridColumnTitles(HWND grid);
// How many times the owner was asked to paint, and the last range it was asked for.
int DEGridPaintCount(HWND grid);
GridPaintRange DEGridLastPaint(HWND grid);

}  // namespace vl40::host
