// The host's grid control, headless: columns from the dialog's resources, rows either added
// one by one or virtual (the grid knows only a row count and asks its owner for the rows in
// view when it paints), the current row, the selection, the sort mark and type-ahead text.
// The grid tells its owner dialog what the user did as a command with the grid's control id
// and a notification code (host_types.h: 2 current row, 6 paint, 7 selection, 8 and 18
// type-ahead, 10 record wanted, 11 heading clicked).
//
// Rows are numbered from 0. Column arguments are positions (0 = first shown column) unless
// a message says it takes a column id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/host/host_types.h"

namespace vl40::host {

// Grid messages.
enum GridMessage : unsigned {
  kGridEmpty = 1796,           // removes every row; row count 0
  kGridRowCount = 1797,        // -> the row count
  kGridCurrentRow = 1798,      // -> the current row, -1 none
  kGridSetCurrentRow = 1800,   // lParam row
  kGridAddRow = 1803,          // lParam const GridRowCells*: appends a row; -> its row or -1
  kGridSetRowCells = 1808,     // wParam row, lParam const GridRowCells*: a held row's cells
  kGridTagRow = 1822,          // wParam row (kGridLastAddedRow), lParam tag (record number)
  kGridColourRow = 1824,       // wParam row (kGridLastAddedRow), lParam colour
  kGridIsRowSelected = 1826,   // lParam row -> 1 when it is selected
  kGridSelectRow = 1827,       // wParam 1 select, 0 deselect; lParam row
  kGridSelectedCount = 1828,   // -> number of selected rows
  kGridNextSelected = 1829,    // lParam GridEnumBlock*: -> next selected row, -1 at the end
  kGridPaintRange = 1830,      // lParam GridPaintRange*: the rows wanted; -> their count
  kGridSetVirtualRows = 1831,  // lParam row count (the grid becomes virtual)
  kGridColumnPosition = 1842,  // lParam column id -> its position, -1 unknown
  kGridColumnCount = 1848,     // -> the number of columns
  kGridTypedChar = 1851,       // -> the character typed last (type-ahead)
  kGridPrevSelected = 1852,    // lParam GridEnumBlock*: -> previous selected row, -1
  kGridDeselectAll = 1858,
  kGridInvertSelection = 1859,
  kGridRecordRow = 1860,        // -> the current row, for a record request (code 10)
  kGridSetRecord = 1861,        // lParam the data record number of the current row
  kGridSortState = 1862,        // -> order << 16 | column
  kGridSetSortMark = 1863,      // lParam order << 16 | column; -1 shows the stored mark again
  kGridShowColumn = 1873,       // wParam 1 show, 0 hide; lParam column position
  kGridInsertRemoveRow = 1894,  // wParam +1: a row after row lParam (-1: first); -1: row lParam
  kGridSetAppearance = 1896,    // lParam the host's list appearance setting
  kGridEditText = 1898,         // wParam buffer size, lParam char*: the type-ahead text
  kGridFlags = 1899,            // -> flags: kGridFlagEditText when the text is in the edit
};

constexpr WPARAM kGridLastAddedRow = static_cast<WPARAM>(-1);
// wParam of 1894: insert one row, or remove one. Rows after the place move with their
// cells, tags, selection and the current row; the row count follows.
constexpr WPARAM kGridInsertRow = 1;
constexpr WPARAM kGridRemoveRow = static_cast<WPARAM>(-1);
constexpr LRESULT kGridFlagEditText = 0x100;

// The cells of one row as texts, in column order.
struct GridRowCells {
  const char* const* cells = nullptr;
  int32_t count = 0;
};

// An enumeration of selected rows: start with row -1, step with 1829 or 1852.
struct GridEnumBlock {
  int32_t row = -1;
};

struct GridPaintRange {
  int32_t first = 0;
  int32_t count = 0;
};

// Sends a grid message to a grid window (`extra` is passed through unused). An unknown
// window or message number is a recorded fault (host_faults.h) and gives 0.
LRESULT DESendGridMessage(HWND grid, unsigned message, WPARAM wParam, LPARAM lParam,
                          LPARAM extra = 0);
LRESULT DESendDlgItemGridMessage(HWND dialog, int gridId, unsigned message, WPARAM wParam,
                                 LPARAM lParam, LPARAM extra = 0);

// Sets the text of one cell of a row the grid holds (column by position).
bool SetGRIDValue(HWND grid, int32_t row, int column, const char* text);
bool CtrlGRIDValue(HWND dialog, int gridId, int32_t row, int column, const char* text);
// The text of a cell ("" when the grid does not hold the row).
std::string GetGRIDValue(HWND grid, int32_t row, int column);

// Asks for a repaint: the grid paints again (asking its owner for the rows in view) when
// the driver next looks at it or the queue is pumped.
void DEInvalidateGrid(HWND grid);

// What the grid holds, for the driver and tests.
struct GridShownRow {
  int32_t row = 0;
  std::vector<std::string> cells;
  uint32_t tag = 0;
  uint32_t colour = 0;
  bool selected = false;
};

}  // namespace vl40::host
