// The list data services that every list window and activity view shares: start-up of a
// list's grid, the row provider the virtual grid calls (row counts, painting rows through
// the index in use, the current row's record, type-ahead), the enumeration of a list's
// selection, the record counts and indexes of list types, and closing a list's children.
//
// A list's rows are the entries of one index in order (row r, 1-based, is index position r,
// or N - r + 1 when the list is sorted descending), or the records of its data file where
// the list has no index. Grid rows are numbered from 0, list rows from 1.
#pragma once

#include <cstdint>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/host_types.h"

namespace vl40::dialogs {

using host::HWND;

// A list's own filter, carried by activity views: its name or text, a custom index (with
// the data file it indexes) to show instead of the list type's, and a sort order where
// 255 means "as stored". An activity view whose range has a balance brought forward puts
// record number 0 first in its custom index: that row shows the balance (details by list
// type, the amount in the debit or credit column).
struct ListFilterBlock {
  char name[61] = {};
  int32_t customIndex = 0;  // a position in the table of open data files; 0 none
  int32_t customData = 0;   // the data file the custom index points into
  uint8_t sortOrder = 255;
  bool broughtForward = false;
  uint16_t startDate = 0;
  double broughtForwardAmount = 0;
};

// The request of the list's grid to the row provider.
struct LedgerListRequest {
  HWND dialog = 0;
  HWND grid = 0;
  int32_t code = 0;
  int32_t listType = 0;
  int32_t fromParent = 0;  // take `parentValue` from the parent dialog
  int32_t parentValue = 0;
  ListFilterBlock* filter = nullptr;
};

// Request codes (the grid's notification codes where the grid asks).
constexpr int32_t kListPaint = 6;
constexpr int32_t kListTypeAhead = 8;
constexpr int32_t kListRecordWanted = 10;
constexpr int32_t kListTypeAheadText = 18;

// Longest type-ahead text the grid gives.
constexpr size_t kTypeAheadTextSize = 290;
// Record buffer of a painting request: the longest record of a list's data file.
constexpr size_t kListRecordBufferSize = 5404;

// Modes of GetMListBoxInfo.
constexpr int16_t kEnumFirst = 1;
constexpr int16_t kEnumCount = 2;
constexpr int16_t kEnumNext = 3;
constexpr int16_t kEnumPrevious = 4;
constexpr int16_t kEnumLast = 5;

// Control ids the list dialogs share.
constexpr int kListGrid = 1610;
constexpr int kListLedgerBar = 2494;
constexpr int kListButtonBar = 4258;
constexpr int kListToolBar = 2107;
constexpr int kListInformation = 2260;
constexpr int kListEnumerator = 1613;
constexpr int kListBrowsePosition = 2477;
constexpr int kListTotalCount = 20306;
constexpr int kListTotalAmount = 20305;
constexpr int kListSelectionBuffer = 20307;

extern "C" {
// Starts a list's grid: -1 for column, order or list type means "as stored".
int LedgerListStartup(HWND dialog, int gridId, int column, int order, int listType);
// The row provider; 1 at once while the host's list-update lock is set, 0 for a code it
// does not handle. For type-ahead whether a row was found.
int LedgerListGetItem(LedgerListRequest* request);
// The data record number of the next record of the selection (read into the block's
// record buffer), the count for mode 2, or 0 when there is nothing (further).
intptr_t GetMListBoxInfo(host::ListInformationBlock* block);
// The index a list type is shown in now (standard or criteria); 0 for a list without an
// index, -1 for a list whose index comes with the request or an unknown type.
int GetIndexOnly(int listType);
// As GetIndexOnly, after checking that a criteria index exists: where it does not, the
// list's search and sort are reset and the standard index is chosen.
int GetIndexNumberInUse(int listType);
// The stored record count of the list as it is shown now (criteria count or standard).
uint32_t GetNumberOfRecordsInList(int listType);
// The rows of the list: the live entries of the index in use, or the data file's records.
uint32_t GetMaxNumberInList(int listType);
// 1 when no search or sort is applied; else the record's 1-based row, or 0.
int IsRecordInList(HWND dialog, int listType, int unused1, int unused2, uint32_t recordNumber);
void SetNumberOfRecordsInList(int listType, uint32_t count);
// Closes the list's open record and activity dialogs.
void DestroyLedgerChildDialogs(HWND dialog, int listType);
// The open list dialog of a key (a list type), or 0.
HWND GetActiveLedgerHandle(HWND dialog, int key);
}

// Whether the list is shown in descending order (the filter block's order unless it is
// "as stored").
bool IsListDescending(int listType, const ListFilterBlock* filter = nullptr);

}  // namespace vl40::dialogs
