// The headless grid: its messages, painting of virtual rows through the owner, and what
// the user does to it.
#include "dialogs/host/grid.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "dialogs/host/de_driver.h"
#include "dialogs/host/framework_internal.h"
#include "dialogs/host/host_faults.h"

namespace vl40::host {

using detail::GridModel;
using detail::Window;

namespace {

// Looks the handle up and checks that the window carries a grid model. An unknown handle, or a
// window with no grid, is recorded as a bad-control fault tagged with the caller's operation name
// and gives null, so each caller returns its empty result.
Window* GridWindow(HWND grid, const char* operation) {
  Window* window = detail::Find(grid);
  if (window == nullptr || window->grid == nullptr) {
    RecordHostFault(HostFaultKind::kBadControl,
                    std::string(operation) + ": window " + std::to_string(grid) + " is no grid");
    return nullptr;
  }
  return window;
}

// A row is valid only in [0, rowCount): with a count of 0 no row is valid, and -1 never is.
bool ValidRow(const GridModel& grid, int32_t row) {
  return row >= 0 && row < grid.rowCount;
}

// Keeps rows, selection and the current row inside the row count.
void ClipToCount(GridModel& grid) {
  // Rows and selection are ordered by row number, so lower_bound(rowCount) is the first entry past
  // the end and everything from there is dropped. Example: count 3, held rows {0, 2, 5} become {0,
  // 2}.
  grid.rows.erase(grid.rows.lower_bound(grid.rowCount), grid.rows.end());
  grid.selection.erase(grid.selection.lower_bound(grid.rowCount), grid.selection.end());
  // With a count of 0 the current row becomes -1, none.
  if (grid.current >= grid.rowCount) grid.current = grid.rowCount - 1;
}

// kGridLastAddedRow (-1 as a WPARAM) names the row AddRow placed last, which is -1 when none was
// added since the last reset. Any other value is taken as a row number.
int32_t ResolveRow(const GridModel& grid, WPARAM row) {
  return row == kGridLastAddedRow ? grid.lastAdded : static_cast<int32_t>(row);
}

// Copies the cell texts (a null text becomes "") and picks the row's place. While painting it
// takes the next slot of the paint range; in a grid that holds its rows it goes at the end and the
// count grows. Gives the row number, or -1 when the row has no place.
LRESULT AddRow(GridModel& grid, const GridRowCells* cells) {
  detail::GridRowData data;
  if (cells != nullptr && cells->cells != nullptr) {
    for (int32_t i = 0; i < cells->count; ++i) {
      data.cells.emplace_back(cells->cells[i] != nullptr ? cells->cells[i] : "");
    }
  }
  int32_t row;
  if (grid.painting) {
    // Rows past those wanted or past the count are not shown.
    if (grid.paintNext >= grid.paint.first + grid.paint.count || grid.paintNext >= grid.rowCount) {
      return -1;
    }
    // Painting never changes rowCount; a virtual grid's count comes only from 1831.
    row = grid.paintNext++;
  } else if (grid.virtualRows) {
    // Outside a paint a virtual grid has no place for a row: the owner paints on request.
    RecordHostFault(HostFaultKind::kOther, "a row added to a virtual grid outside painting");
    return -1;
  } else {
    row = grid.rowCount++;
  }
  // operator[] replaces any row already held at that number.
  grid.rows[row] = std::move(data);
  // Remembered so 1822 and 1824 with kGridLastAddedRow address this row.
  grid.lastAdded = row;
  return row;
}

// 1894: moves the rows after `row` one place down (insert after it) or up (remove it).
LRESULT InsertOrRemoveRow(GridModel& grid, WPARAM what, int32_t row) {
  if (what == kGridInsertRow) {
    // Row -1 inserts before row 0. Because row must stay below rowCount, the new row lands at the
    // end at the latest: with count 3 and row 2, the new row is 3 and nothing shifts.
    if (row < -1 || row >= grid.rowCount) return 0;
    const int32_t first = row + 1;  // the new row
    std::map<int32_t, detail::GridRowData> rows;
    // Example: held rows {0, 1, 2}, insert after 0: first is 1, the rows become {0, 2, 3}, and the
    // new row 1 is added empty below.
    for (auto& [at, data] : grid.rows) rows[at >= first ? at + 1 : at] = std::move(data);
    grid.rows = std::move(rows);
    std::set<int32_t> selection;
    for (int32_t at : grid.selection) selection.insert(at >= first ? at + 1 : at);
    grid.selection = std::move(selection);
    if (grid.current >= first) ++grid.current;
    if (grid.lastAdded >= first) ++grid.lastAdded;
    // A grid that holds its rows holds the new one, empty until it is written (1808); a
    // virtual grid's owner paints it.
    if (!grid.virtualRows) grid.rows[first] = detail::GridRowData{};
    ++grid.rowCount;
    return 1;
  }
  if (what == kGridRemoveRow) {
    if (!ValidRow(grid, row)) return 0;
    std::map<int32_t, detail::GridRowData> rows;
    for (auto& [at, data] : grid.rows) {
      // Example: removing row 1 from {0, 1, 2} keeps 0 and moves 2 to 1.
      if (at != row) rows[at > row ? at - 1 : at] = std::move(data);
    }
    grid.rows = std::move(rows);
    std::set<int32_t> selection;
    for (int32_t at : grid.selection) {
      if (at != row) selection.insert(at > row ? at - 1 : at);
    }
    grid.selection = std::move(selection);
    if (grid.current > row) --grid.current;
    // A removed last-added row is forgotten, so kGridLastAddedRow then finds nothing.
    if (grid.lastAdded == row) grid.lastAdded = -1;
    if (grid.lastAdded > row) --grid.lastAdded;
    --grid.rowCount;
    // A current row equal to the removed one keeps its number, which now names the row that moved
    // up. When it was the last row it is past the count and is clipped: count 3, current 2, remove
    // 2 gives current 1.
    ClipToCount(grid);
    return 1;
  }
  return 0;
}

// Row -1 starts the walk at the first selected row (forwards) or the last (backwards). Otherwise
// upper_bound finds the first selected row after block->row, and the predecessor of lower_bound
// gives the last one before it. The result is stored back in the block, so repeated calls walk the
// set. Example: selection {2, 5, 7} forwards from -1 gives 2, 5, 7, then -1, which restarts the
// walk. A null block gives -1.
LRESULT StepSelection(const GridModel& grid, GridEnumBlock* block, bool forwards) {
  if (block == nullptr) return -1;
  int32_t found = -1;
  if (forwards) {
    auto it = block->row < 0 ? grid.selection.begin() : grid.selection.upper_bound(block->row);
    if (it != grid.selection.end()) found = *it;
  } else {
    auto it = block->row < 0 ? grid.selection.end() : grid.selection.lower_bound(block->row);
    if (it != grid.selection.begin()) found = *std::prev(it);
  }
  block->row = found;
  return found;
}

}  // namespace

LRESULT DESendGridMessage(HWND hwnd, unsigned message, WPARAM wParam, LPARAM lParam, LPARAM extra) {
  (void)extra;
  Window* window = GridWindow(hwnd, "DESendGridMessage");
  if (window == nullptr) return 0;
  GridModel& grid = *window->grid;
  switch (message) {
    // The view returns to the top; a virtual grid stays virtual, with no rows until 1831 sets a
    // count.
    case kGridEmpty:
      grid.rows.clear();
      grid.selection.clear();
      grid.rowCount = 0;
      grid.current = -1;
      grid.lastAdded = -1;
      grid.viewFirst = 0;
      return 1;
    case kGridRowCount:
      return grid.rowCount;
    case kGridCurrentRow:
    case kGridRecordRow:
      return grid.current;
    case kGridSetCurrentRow: {
      const auto row = static_cast<int32_t>(lParam);
      if (!ValidRow(grid, row)) return 0;
      grid.current = row;
      // Keep the current row in view.
      if (row < grid.viewFirst || row >= grid.viewFirst + grid.viewCount) grid.viewFirst = row;
      return 1;
    }
    case kGridAddRow:
      return AddRow(grid, reinterpret_cast<const GridRowCells*>(lParam));
    case kGridSetRowCells: {
      // Only a row the grid holds can be rewritten. A row never added, or a virtual row outside a
      // paint, gives 0.
      auto found = grid.rows.find(static_cast<int32_t>(wParam));
      const auto* cells = reinterpret_cast<const GridRowCells*>(lParam);
      if (found == grid.rows.end() || cells == nullptr) return 0;
      found->second.cells.clear();
      // The cells are replaced, so a shorter list shrinks the row.
      for (int32_t i = 0; cells->cells != nullptr && i < cells->count; ++i) {
        found->second.cells.emplace_back(cells->cells[i] != nullptr ? cells->cells[i] : "");
      }
      return 1;
    }
    case kGridIsRowSelected:
      return grid.selection.count(static_cast<int32_t>(lParam)) > 0 ? 1 : 0;
    case kGridInsertRemoveRow:
      return InsertOrRemoveRow(grid, wParam, static_cast<int32_t>(lParam));
    case kGridTagRow:
    case kGridColourRow: {
      // Right after AddRow, including inside a paint, kGridLastAddedRow tags or colours the row
      // just added.
      auto found = grid.rows.find(ResolveRow(grid, wParam));
      if (found == grid.rows.end()) return 0;
      (message == kGridTagRow ? found->second.tag : found->second.colour) =
          static_cast<uint32_t>(lParam);
      return 1;
    }
    case kGridSelectRow: {
      const auto row = static_cast<int32_t>(lParam);
      if (!ValidRow(grid, row)) return 0;
      if (wParam != 0) {
        grid.selection.insert(row);
      } else {
        grid.selection.erase(row);
      }
      return 1;
    }
    case kGridSelectedCount:
      return static_cast<LRESULT>(grid.selection.size());
    case kGridNextSelected:
    case kGridPrevSelected:
      return StepSelection(grid, reinterpret_cast<GridEnumBlock*>(lParam),
                           message == kGridNextSelected);
    case kGridPaintRange: {
      // Inside a paint the range is the one PaintGrid set up. Outside it, the view is clipped to
      // the rows that exist: viewFirst 8, viewCount 10 and rowCount 12 give {8, 4}. A null out
      // pointer still gets the count.
      GridPaintRange range =
          grid.painting
              ? grid.paint
              : GridPaintRange{
                    grid.viewFirst,
                    std::max(0, std::min(grid.viewCount, grid.rowCount - grid.viewFirst))};
      if (auto* out = reinterpret_cast<GridPaintRange*>(lParam)) *out = range;
      return range.count;
    }
    case kGridSetVirtualRows:
      grid.virtualRows = true;
      // A negative count becomes 0. Rows, selection and the current row are clipped, and a view
      // starting past the end moves to the last row: count 5 with viewFirst 9 gives viewFirst 4.
      grid.rowCount = std::max<int32_t>(0, static_cast<int32_t>(lParam));
      ClipToCount(grid);
      if (grid.viewFirst >= grid.rowCount) grid.viewFirst = std::max(0, grid.rowCount - 1);
      return 1;
    case kGridColumnPosition:
      // Takes a column id, not a position, and gives the position of the first column with that
      // id.
      for (size_t i = 0; i < grid.columns.size(); ++i) {
        if (grid.columns[i].id == static_cast<int>(lParam)) return static_cast<LRESULT>(i);
      }
      return -1;
    case kGridColumnCount:
      return static_cast<LRESULT>(grid.columns.size());
    case kGridTypedChar:
      // Cast through unsigned char so characters above 127 come back positive.
      return static_cast<unsigned char>(grid.typedChar);
    case kGridDeselectAll:
      grid.selection.clear();
      return 1;
    case kGridInvertSelection:
      for (int32_t row = 0; row < grid.rowCount; ++row) {
        // Toggles each row of [0, rowCount): erase gives 0 when the row was not selected, and the
        // row is then added.
        if (!grid.selection.erase(row)) grid.selection.insert(row);
      }
      return 1;
    case kGridSetRecord:
      grid.record = static_cast<uint32_t>(lParam);
      return 1;
    case kGridSortState:
      // Example: order 1 and column 3 give 0x10003.
      return (static_cast<LRESULT>(grid.sortOrder) << 16) | grid.sortColumn;
    case kGridSetSortMark:
      // With -1 the stored column and order are kept. markShown counts every call, so the driver
      // can see the mark shown again.
      if (lParam != -1) {
        grid.sortColumn = static_cast<int>(lParam & 0xFFFF);
        grid.sortOrder = static_cast<int>((lParam >> 16) & 0xFFFF);
      }
      ++grid.markShown;
      return 1;
    case kGridShowColumn: {
      const auto column = static_cast<size_t>(lParam);
      // lParam is a position (0 = first), and positions at or past the column count are rejected.
      if (lParam < 0 || column >= grid.columns.size()) return 0;
      grid.columns[column].visible = wParam != 0;
      return 1;
    }
    case kGridSetAppearance:
      grid.appearance = static_cast<int>(lParam);
      return 1;
    case kGridEditText: {
      auto* buffer = reinterpret_cast<char*>(lParam);
      if (buffer == nullptr || wParam == 0) return 0;
      // wParam is the buffer size including the terminator, so at most wParam - 1 bytes are copied
      // and the text is cut. Example: "ABCDE" into a size of 4 gives "ABC" and 3.
      const size_t n = std::min(grid.editText.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(buffer, grid.editText.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case kGridFlags:
      return grid.flags;
    default:
      RecordHostFault(HostFaultKind::kUnhandledMessage, "grid message " + std::to_string(message));
      return 0;
  }
}

LRESULT DESendDlgItemGridMessage(HWND dialog, int gridId, unsigned message, WPARAM wParam,
                                 LPARAM lParam, LPARAM extra) {
  // A control id missing from the dialog is recorded as a fault; otherwise the message goes to
  // that control's window.
  Window* control = detail::FindControl(dialog, gridId);
  if (control == nullptr) {
    RecordHostFault(HostFaultKind::kBadControl, "DESendDlgItemGridMessage: no control " +
                                                    std::to_string(gridId) + " in window " +
                                                    std::to_string(dialog));
    return 0;
  }
  return DESendGridMessage(control->hwnd, message, wParam, lParam, extra);
}

bool SetGRIDValue(HWND hwnd, int32_t row, int column, const char* text) {
  Window* window = GridWindow(hwnd, "SetGRIDValue");
  if (window == nullptr) return false;
  GridModel& grid = *window->grid;
  auto found = grid.rows.find(row);
  if (found == grid.rows.end() || column < 0 ||
      static_cast<size_t>(column) >= std::max(grid.columns.size(), found->second.cells.size())) {
    return false;
  }
  auto& cells = found->second.cells;
  if (cells.size() <= static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column) + 1);
  cells[static_cast<size_t>(column)] = text != nullptr ? text : "";
  return true;
}

bool CtrlGRIDValue(HWND dialog, int gridId, int32_t row, int column, const char* text) {
  Window* control = detail::FindControl(dialog, gridId);
  // A missing control gives false without a recorded fault, unlike DESendDlgItemGridMessage.
  return control != nullptr && SetGRIDValue(control->hwnd, row, column, text);
}

std::string GetGRIDValue(HWND hwnd, int32_t row, int column) {
  Window* window = GridWindow(hwnd, "GetGRIDValue");
  if (window == nullptr) return {};
  auto found = window->grid->rows.find(row);
  if (found == window->grid->rows.end() || column < 0 ||
      static_cast<size_t>(column) >= found->second.cells.size()) {
    return {};
  }
  return found->second.cells[static_cast<size_t>(column)];
}

void DEInvalidateGrid(HWND hwnd) {
  // Only marks the grid; the owner is asked for rows later, by PaintGrid.
  if (Window* window = GridWindow(hwnd, "DEInvalidateGrid")) window->grid->dirty = true;
}

namespace detail {

// For a virtual grid, each round drops the held rows and sets the paint range from the view. It
// sets painting so AddRow fills that range, then sends the paint code to the owner, which answers
// with 1803 per row. A grid that holds its rows only has its mark cleared.
void PaintGrid(Window& control) {
  GridModel& grid = *control.grid;
  // An owner that changes the row count while painting asks for a repaint; a few rounds
  // settle any list, and one that never settles is a fault.
  for (int round = 0; round < 4; ++round) {
    grid.dirty = false;
    if (!grid.virtualRows) return;
    grid.rows.clear();
    grid.lastAdded = -1;
    // The first row is clamped to an existing row. A count of 0 gives first 0 and count 0, and the
    // round stops on the next check.
    grid.paint.first = std::clamp(grid.viewFirst, 0, std::max(0, grid.rowCount - 1));
    grid.paint.count = std::max(0, std::min(grid.viewCount, grid.rowCount - grid.paint.first));
    grid.paintNext = grid.paint.first;
    if (grid.paint.count == 0) return;
    grid.painting = true;
    ++grid.paintCount;
    // Owner code run here may call DEInvalidateGrid, setting dirty again, and that causes another
    // round.
    NotifyOwner(control, kGridNotifyPaint);
    // The owner may have gone (the dialog destroyed itself while painting).
    if (Find(control.hwnd) == nullptr) return;
    // Painting ends before dirty is tested, so AddRow outside a paint is again refused by a
    // virtual grid.
    grid.painting = false;
    if (!grid.dirty) return;
  }
  // Still dirty after four rounds: recorded, with painting already off.
  RecordHostFault(HostFaultKind::kOther, "a grid that asks to be painted again and again");
}

void PaintDirtyGrids() {
  // Collected first: painting may open or close windows.
  std::vector<HWND> dirty;
  // CollectDirtyGrids fills the list with the handles; the handles themselves are kept, not window
  // pointers.
  CollectDirtyGrids(dirty);
  for (HWND hwnd : dirty) {
    // Each handle is looked up again, because an earlier paint may have destroyed the window or
    // already painted it.
    if (Window* window = Find(hwnd); window != nullptr && window->grid && window->grid->dirty) {
      PaintGrid(*window);
    }
  }
}

}  // namespace detail

// ---- what the user does to a grid ----

namespace {

Window* Grid(HWND hwnd) {
  return GridWindow(hwnd, "grid operation");
}

// Lists the rows in view that the grid holds; numbers it does not hold, such as virtual rows the
// owner did not add, are skipped.
std::vector<GridShownRow> Shown(const GridModel& grid) {
  std::vector<GridShownRow> rows;
  const int32_t last = std::min(grid.viewFirst + grid.viewCount, grid.rowCount);
  for (int32_t row = grid.viewFirst; row < last; ++row) {
    auto found = grid.rows.find(row);
    if (found == grid.rows.end()) continue;
    rows.push_back(GridShownRow{row, found->second.cells, found->second.tag, found->second.colour,
                                grid.selection.count(row) > 0});
  }
  return rows;
}

void SetCurrent(Window& control, int32_t row) {
  GridModel& grid = *control.grid;
  // The owner is told only when the current row really changes.
  if (grid.current == row) return;
  grid.current = row;
  detail::NotifyOwner(control, kGridNotifyCurrentRow);
}

}  // namespace

std::vector<GridShownRow> DEGridScrollTo(HWND hwnd, int32_t first, int32_t last) {
  Window* window = Grid(hwnd);
  if (window == nullptr) return {};
  GridModel& grid = *window->grid;
  // first and last are inclusive: 5 and 14 give viewFirst 5 and viewCount 10, and a last below
  // first gives count 0. The grid is painted each time, dirty or not, and looked up again
  // afterwards.
  grid.viewFirst = std::max(0, first);
  grid.viewCount = std::max(0, last - grid.viewFirst + 1);
  detail::PaintGrid(*window);
  window = detail::Find(hwnd);
  return window != nullptr ? Shown(*window->grid) : std::vector<GridShownRow>{};
}

std::vector<GridShownRow> DEGridShownRows(HWND hwnd) {
  Window* window = Grid(hwnd);
  if (window == nullptr) return {};
  // Paints only when a repaint was asked for since the last paint.
  if (window->grid->dirty) detail::PaintGrid(*window);
  window = detail::Find(hwnd);
  return window != nullptr ? Shown(*window->grid) : std::vector<GridShownRow>{};
}

void DEGridClickHeader(HWND hwnd, int column) {
  Window* window = Grid(hwnd);
  if (window == nullptr) return;
  GridModel& grid = *window->grid;
  if (column < 0 || static_cast<size_t>(column) >= grid.columns.size()) return;
  // Clicking the sorted column flips its order between 0 and 1; another column sorts with order 0.
  // A click on a column that does not exist changes nothing and sends no notification.
  if (grid.sortColumn == column) {
    grid.sortOrder = grid.sortOrder == 0 ? 1 : 0;
  } else {
    grid.sortColumn = column;
    grid.sortOrder = 0;
  }
  detail::NotifyOwner(*window, kGridNotifyHeaderClick);
}

void DEGridTypeAhead(HWND hwnd, const std::string& text) {
  Window* window = Grid(hwnd);
  if (window == nullptr || text.empty()) return;
  GridModel& grid = *window->grid;
  // One character is kept for 1851. Longer text goes to editText for 1898, with kGridFlagEditText
  // set in 1899's flags. Empty text is ignored.
  if (text.size() == 1) {
    grid.typedChar = text[0];
    grid.editText.clear();
    grid.flags &= ~kGridFlagEditText;
    detail::NotifyOwner(*window, kGridNotifyTypeAhead);
  } else {
    grid.typedChar = 0;
    grid.editText = text;
    grid.flags |= kGridFlagEditText;
    detail::NotifyOwner(*window, kGridNotifyTypeAheadText);
  }
}

void DEGridClickRow(HWND hwnd, int32_t row, bool extend) {
  Window* window = Grid(hwnd);
  if (window == nullptr || !ValidRow(*window->grid, row)) return;
  GridModel& grid = *window->grid;
  const std::set<int32_t> before = grid.selection;
  // An extended click toggles the row; a plain click makes it the only selected row.
  if (extend) {
    if (!grid.selection.erase(row)) grid.selection.insert(row);
  } else {
    grid.selection = {row};
  }
  const bool selectionChanged = grid.selection != before;
  // The current-row notice goes first. The grid is then looked up again, since the owner may have
  // destroyed the window, and the selection notice follows only when the set changed.
  SetCurrent(*window, row);
  window = detail::Find(hwnd);
  if (window != nullptr && selectionChanged) detail::NotifyOwner(*window, kGridNotifySelection);
}

void DEGridDoubleClickRow(HWND hwnd, int32_t row) {
  // The double-click notice is sent whenever the window still has a grid, even when the click
  // itself was out of range and did nothing.
  DEGridClickRow(hwnd, row);
  if (Window* window = detail::Find(hwnd); window != nullptr && window->grid) {
    detail::NotifyOwner(*window, kGridNotifyDoubleClick);
  }
}

void DEGridSelectRows(HWND hwnd, const std::vector<int32_t>& rows) {
  Window* window = Grid(hwnd);
  if (window == nullptr) return;
  GridModel& grid = *window->grid;
  std::set<int32_t> selection;
  for (int32_t row : rows) {
    // Rows outside the count are dropped and duplicates merge. The owner is told only when the
    // resulting set differs.
    if (ValidRow(grid, row)) selection.insert(row);
  }
  if (selection == grid.selection) return;
  grid.selection = std::move(selection);
  detail::NotifyOwner(*window, kGridNotifySelection);
}

uint32_t DEGridRequestRecord(HWND hwnd) {
  Window* window = Grid(hwnd);
  if (window == nullptr) return 0;
  // Cleared first, so an owner that does not answer with 1861 gives 0.
  window->grid->record = 0;
  detail::NotifyOwner(*window, kGridNotifyRecordWanted);
  window = detail::Find(hwnd);
  return window != nullptr ? window->grid->record : 0;
}

std::vector<int32_t> DEGridSelection(HWND hwnd) {
  Window* window = Grid(hwnd);
  if (window == nullptr) return {};
  // In ascending row order.
  return {window->grid->selection.begin(), window->grid->selection.end()};
}

GridSortMark DEGridSortMark(HWND hwnd) {
  Window* window = Grid(hwnd);
  if (window == nullptr) return {};
  return GridSortMark{window->grid->sortColumn, window->grid->sortOrder, window->grid->markShown};
}

bool DEGridColumnVisible(HWND hwnd, int column) {
  Window* window = Grid(hwnd);
  return window != nullptr && column >= 0 &&
         static_cast<size_t>(column) < window->grid->columns.size() &&
         window->grid->columns[static_cast<size_t>(column)].visible;
}

int DEGridAppearance(HWND hwnd) {
  Window* window = Grid(hwnd);
  return window != nullptr ? window->grid->appearance : 0;
}

std::vector<std::string> DEGridColumnTitles(HWND hwnd) {
  Window* window = Grid(hwnd);
  std::vector<std::string> titles;
  if (window != nullptr) {
    for (const auto& column : window->grid->columns) titles.push_back(column.title);
  }
  return titles;
}

int DEGridPaintCount(HWND hwnd) {
  Window* window = Grid(hwnd);
  return window != nullptr ? window->grid->paintCount : 0;
}

GridPaintRange DEGridLastPaint(HWND hwnd) {
  Window* window = Grid(hwnd);
  return window != nullptr ? window->grid->paint : GridPaintRange{};
}

}  // namespace vl40::host
