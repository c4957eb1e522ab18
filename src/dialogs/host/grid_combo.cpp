// Combo windows, the controls' own messages and the screen of the headless host.
#include "dialogs/host/grid_combo.h"

#include <algorithm>
#include <map>

#include "dialogs/host/framework_internal.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/host_faults.h"

namespace vl40::host {

namespace {

using detail::Window;
using detail::WindowKind;

// Extra state for a control or grid handle, made on first use by States()[...]. Its entries are
// the grid combo's own list, filled by kComboAddEntry; the combo-box entries are the window's
// `combo`.
struct ComboState {
  bool gridCombo = false;
  HWND ownerGrid = 0;
  HWND popup = 0;
  int openingDialog = 0;
  int popupsClosed = 0;
  bool keepsActivation = false;
  int redrawSuspended = 0;
  int droppedWidth = 0;
  std::vector<int> tabStops;
  std::vector<std::string> entries;
  // Grids.
  int gridRedrawSuspended = 0;
  int gridRefreshes = 0;
};

struct Screen {
  int width = 1024;
  int height = 768;
};

// Window handles are never reused, so a handle's state cannot pass to a later window.
std::map<HWND, ComboState>& States() {
  static std::map<HWND, ComboState> states;
  return states;
}

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

// Only control windows; dialogs, frames and unknown handles give null.
Window* Control(HWND hwnd) {
  Window* window = detail::Find(hwnd);
  return window != nullptr && window->kind == WindowKind::kControl ? window : nullptr;
}

LRESULT Unhandled(HWND control, unsigned message) {
  RecordHostFault(
      HostFaultKind::kUnhandledMessage,
      "control " + std::to_string(control) + " does not take message " + std::to_string(message));
  return 0;
}

LRESULT GridWindowMessage(Window& grid, unsigned message, WPARAM wParam) {
  ComboState& state = States()[grid.hwnd];
  switch (message) {
    // A nonzero wParam suspends and zero resumes here, the opposite of 835. Suspensions nest and
    // the count never drops below 0.
    case kGridSetRedraw:
      if (wParam != 0) {
        ++state.gridRedrawSuspended;
      } else if (state.gridRedrawSuspended > 0) {
        --state.gridRedrawSuspended;
      }
      return 1;
    case kGridRefresh:
      // Counted, and the grid is only marked; it paints later.
      ++state.gridRefreshes;
      DEInvalidateGrid(grid.hwnd);
      return 1;
    default:
      return Unhandled(grid.hwnd, message);
  }
}

LRESULT ComboBoxMessage(Window& control, unsigned message, WPARAM wParam, LPARAM lParam) {
  ComboState& state = States()[control.hwnd];
  auto& entries = control.combo;
  // The wParam is read as a signed index, so -1 is out of range.
  const auto index = static_cast<int>(static_cast<intptr_t>(wParam));
  const bool inRange = index >= 0 && index < static_cast<int>(entries.size());
  switch (message) {
    case kWmSetRedraw:
      if (wParam == 0) {
        ++state.redrawSuspended;
      } else if (state.redrawSuspended > 0) {
        --state.redrawSuspended;
      }
      return 0;
    case kCbAddString: {
      const char* text = reinterpret_cast<const char*>(lParam);
      // A new entry's data is 0; the result is its index.
      entries.push_back(detail::ComboEntry{text != nullptr ? text : "", 0});
      return static_cast<LRESULT>(entries.size()) - 1;
    }
    case kCbGetCount:
      return static_cast<LRESULT>(entries.size());
    case kCbGetCurSel:
      return control.comboSelection;
    case kCbResetContent:
      entries.clear();
      control.comboSelection = -1;
      return 0;
    case kCbSetCurSel:
      // An out-of-range index clears the selection and leaves the text; the result is -1.
      control.comboSelection = inRange ? index : -1;
      if (inRange) control.text = entries[static_cast<size_t>(index)].text;
      return inRange ? index : -1;
    case kCbGetItemData:
      return inRange ? entries[static_cast<size_t>(index)].data : -1;
    case kCbSetItemData:
      if (!inRange) return -1;
      entries[static_cast<size_t>(index)].data = lParam;
      return 0;
    case kCbSetDroppedWidth:
      // The width comes from wParam.
      state.droppedWidth = index;
      return index;
    case kLbSetTabStops: {
      const int* stops = reinterpret_cast<const int*>(lParam);
      // wParam is the number of stops; a null pointer gives an empty list.
      state.tabStops.assign(stops, stops != nullptr ? stops + index : stops);
      return 1;
    }
    default:
      return Unhandled(control.hwnd, message);
  }
}

// Grid-combo messages. Any other message falls through to the combo-box messages.
LRESULT ComboWindowMessage(Window& control, ComboState& state, unsigned message, WPARAM wParam,
                           LPARAM lParam) {
  switch (message) {
    case kComboPopupClosed:
      state.popup = 0;
      state.openingDialog = 0;
      ++state.popupsClosed;
      return 1;
    case kComboAttachPopup:
      state.popup = static_cast<HWND>(lParam);
      // The result tells whether the control was modified when the popup was attached.
      return control.modified ? 1 : 0;
    case kComboSetModified:
      control.modified = wParam != 0;
      return 1;
    case kComboKeepsActivation:
      return state.keepsActivation ? 1 : 0;
    case kComboPopupOpening:
      state.openingDialog = static_cast<int>(wParam);
      return 1;
    case kComboEmptyEntries:
      state.entries.clear();
      return 1;
    case kComboAddEntry: {
      const char* text = reinterpret_cast<const char*>(lParam);
      state.entries.emplace_back(text != nullptr ? text : "");
      return static_cast<LRESULT>(state.entries.size()) - 1;
    }
    default:
      return ComboBoxMessage(control, message, wParam, lParam);
  }
}

}  // namespace

namespace detail {
// Messages sent or posted to a control window (DESendMessage of a window that is no
// dialog). A window that is gone takes nothing.
LRESULT ControlMessage(HWND hwnd, unsigned message, WPARAM wParam, LPARAM lParam) {
  // A missing or non-control window gives 0 here without a recorded fault, unlike a direct
  // DESendControlMessage.
  Window* control = Control(hwnd);
  if (control == nullptr) return 0;
  return DESendControlMessage(hwnd, message, wParam, lParam);
}
}  // namespace detail

bool DEMakeGridCombo(HWND dialog, int controlId, HWND ownerGrid) {
  Window* control = detail::FindControl(dialog, controlId);
  if (control == nullptr) {
    RecordHostFault(HostFaultKind::kBadControl,
                    "DEMakeGridCombo: no control " + std::to_string(controlId));
    return false;
  }
  // From here the class name reports the grid combo, and messages route through
  // ComboWindowMessage.
  ComboState& state = States()[control->hwnd];
  state.gridCombo = true;
  state.ownerGrid = ownerGrid;
  return true;
}

std::string DEGetClassName(HWND hwnd) {
  Window* window = detail::Find(hwnd);
  if (window == nullptr) return {};
  // Dialogs and frames report the standard dialog class, and other non-control windows "Static".
  // The grid-combo mark is checked before the control kind.
  if (window->kind == WindowKind::kDialog || window->kind == WindowKind::kFrame) return "#32770";
  if (window->kind != WindowKind::kControl) return "Static";
  auto found = States().find(hwnd);
  if (found != States().end() && found->second.gridCombo) return kGridComboClass;
  switch (window->controlKind) {
    case DEControlKind::kGrid:
      return "#VN32GRIDVIEW";
    case DEControlKind::kEdit:
      return "Edit";
    case DEControlKind::kButton:
    case DEControlKind::kCheckBox:
    case DEControlKind::kRadio:
      return "Button";
    case DEControlKind::kCombo:
      return "ComboBox";
    default:
      return "Static";
  }
}

HWND DEGetParent(HWND hwnd) {
  Window* window = detail::Find(hwnd);
  // A frame has no parent, and a parent is reported only while it still exists.
  if (window == nullptr || window->kind == WindowKind::kFrame) return 0;
  return detail::Find(window->parent) != nullptr ? window->parent : 0;
}

LRESULT DESendControlMessage(HWND hwnd, unsigned message, WPARAM wParam, LPARAM lParam) {
  Window* control = Control(hwnd);
  if (control == nullptr) {
    RecordHostFault(HostFaultKind::kBadControl,
                    "DESendControlMessage: no control " + std::to_string(hwnd));
    return 0;
  }
  // Grids take only redraw and refresh. Every other kind of control takes the combo-box messages,
  // and anything else is recorded as unhandled.
  if (control->controlKind == DEControlKind::kGrid)
    return GridWindowMessage(*control, message, wParam);
  auto found = States().find(hwnd);
  if (found != States().end() && found->second.gridCombo)
    return ComboWindowMessage(*control, found->second, message, wParam, lParam);
  return ComboBoxMessage(*control, message, wParam, lParam);
}

DERect DEGetWindowRect(HWND hwnd) {
  Window* window = detail::Find(hwnd);
  if (window == nullptr) return {};
  DERect rect = window->rect;
  // A control's rect is relative to its dialog, so the dialog's origin is added. Example: dialog
  // at (100, 50), control at (10, 20) gives (110, 70).
  if (window->kind == WindowKind::kControl) {
    if (Window* dialog = detail::FindDialog(window->parent)) {
      rect.x += dialog->rect.x;
      rect.y += dialog->rect.y;
    }
  }
  return rect;
}

DERect GetScreenBounds(HWND) {
  // The same bounds for every handle.
  return DERect{0, 0, TheScreen().width, TheScreen().height};
}

void DESetScreenSize(int width, int height) {
  TheScreen() = Screen{width, height};
}

GridComboView DEComboView(HWND control) {
  GridComboView view;
  auto found = States().find(control);
  // A handle with no state gives the default view.
  if (found == States().end()) return view;
  const ComboState& s = found->second;
  view.isGridCombo = s.gridCombo;
  view.ownerGrid = s.ownerGrid;
  view.popup = s.popup;
  view.openingDialog = s.openingDialog;
  view.popupsClosed = s.popupsClosed;
  view.keepsActivation = s.keepsActivation;
  view.redrawSuspended = s.redrawSuspended;
  view.droppedWidth = s.droppedWidth;
  view.tabStops = s.tabStops;
  view.entries = s.entries;
  return view;
}

void DESetComboKeepsActivation(HWND control, bool keeps) {
  // Creates the state when the handle has none.
  States()[control].keepsActivation = keeps;
}

int DEGridRedrawSuspended(HWND grid) {
  auto found = States().find(grid);
  return found != States().end() ? found->second.gridRedrawSuspended : 0;
}

int DEGridRefreshCount(HWND grid) {
  auto found = States().find(grid);
  return found != States().end() ? found->second.gridRefreshes : 0;
}

void DEResetGridCombos() {
  // Drops every handle's state and puts the screen back to 1024 by 768.
  States().clear();
  TheScreen() = Screen{};
}

}  // namespace vl40::host
