// Inside the headless framework: the handle table and what each window holds. Shared by
// the framework, the grid, the meters and the driver operations; not for the library.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/grid.h"

namespace vl40::host::detail {

struct GridColumn {
  int id = 0;
  int width = 0;
  std::string title;
  std::string editKind;
  bool visible = true;
};

struct GridRowData {
  std::vector<std::string> cells;
  uint32_t tag = 0;
  uint32_t colour = 0;
};

struct GridModel {
  std::vector<GridColumn> columns;
  bool virtualRows = false;
  int32_t rowCount = 0;
  // The rows whose cells the grid holds: all of them, or for a virtual grid those painted.
  std::map<int32_t, GridRowData> rows;
  std::set<int32_t> selection;
  int32_t current = -1;
  int sortColumn = 0;
  int sortOrder = 0;
  int markShown = 0;  // times the sort mark was shown
  // The rows in view.
  int32_t viewFirst = 0;
  int32_t viewCount = 20;
  // Painting: the range asked for and the next row 1803 fills.
  bool painting = false;
  GridPaintRange paint;
  int32_t paintNext = 0;
  int32_t lastAdded = -1;
  int paintCount = 0;
  bool dirty = false;
  char typedChar = 0;
  std::string editText;
  LRESULT flags = 0;
  int appearance = 0;
  uint32_t record = 0;  // given by the owner for the current row (1861)
};

struct ComboEntry {
  std::string text;
  intptr_t data = 0;
};

enum class WindowKind { kFrame, kDialog, kControl, kMeter };

struct Window {
  HWND hwnd = 0;
  WindowKind kind = WindowKind::kDialog;
  HWND parent = 0;  // a dialog's owner; a control's dialog
  bool destroying = false;
  // Dialogs.
  int dialogId = 0;
  int dialogKind = 0;
  int type = 0;
  const DEDialogResource* resource = nullptr;
  CDEDialog* object = nullptr;
  bool holdsReference = false;
  DECommandProc commandProc = nullptr;
  std::vector<HWND> controls;
  std::string caption;
  DERect rect;
  int focus = 0;
  bool validate = true;
  // Controls.
  int id = 0;
  DEControlKind controlKind = DEControlKind::kStatic;
  int typeCode = 0;
  std::vector<std::max_align_t> storage;
  size_t storageSize = 0;
  std::string text;
  bool enabled = true;
  bool visible = true;
  bool checked = false;
  bool modified = false;
  std::vector<ComboEntry> combo;
  int comboSelection = -1;
  std::unique_ptr<GridModel> grid;
};

// The window of a handle (null when there is none or it is being destroyed and `any` is
// false).
Window* Find(HWND hwnd, bool any = false);
Window* FindDialog(HWND hwnd);
Window* FindControl(HWND dialog, int controlId);
HWND AddWindow(std::unique_ptr<Window> window);
void RemoveWindow(HWND hwnd);
void ClearWindows();

// Delivers a command notification from a control to its dialog.
LRESULT NotifyOwner(Window& control, unsigned code);
// Paints a grid control now (asking its owner for the rows in view).
void PaintGrid(Window& control);
void PaintDirtyGrids();
void CollectDirtyGrids(std::vector<HWND>& out);
void ResetMeters();
// A control's procedure (grid_combo.cpp): messages sent or posted to a control window.
LRESULT ControlMessage(HWND control, unsigned message, WPARAM wParam, LPARAM lParam);
// The open dialogs, in the order they were created.
void CollectDialogs(std::vector<HWND>& out);
// The host's main window's procedure (global_update.cpp): messages sent or posted to the
// frame window.
LRESULT FrameWindowMessage(unsigned message, WPARAM wParam, LPARAM lParam);
void ResetQueue();
void DropTimersOf(HWND dialog);

}  // namespace vl40::host::detail
