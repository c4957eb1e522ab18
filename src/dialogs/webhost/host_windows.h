// The host's own windows, drawn by the page like the library's: the main window with the
// ledgers (a button per list type that opens its list window through the library) and the
// chart of accounts export (the library's, with a meter over the main window), and the
// record window of a customer or supplier (reference, name, default tax code with its
// pop-up list), which saves through the business objects and tells the open lists with
// GlobalUpdate. Record windows of the library come later; until then this one lets a
// person change a record and see the lists follow.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "dialogs/host/host_types.h"

namespace vl40::webhost {

using host::HWND;

// Opens the list window of a list type through the dialog library; 0 when it cannot.
using ListWindowOpener = std::function<HWND(int32_t listType)>;

// The ledgers of the main window.
struct LedgerEntry {
  int32_t listType;
  const char* name;
};
std::span<const LedgerEntry> MainWindowLedgers();

// Dialog ids and controls of the host's windows.
constexpr int kMainWindowDialog = 9000;
constexpr int kFirstLedgerButton = 9100;  // + the entry's position in MainWindowLedgers
constexpr int kExportChartButton = 9150;  // "Export chart of accounts"
constexpr int kRecordWindowDialog = 9001;
constexpr int kRecordReference = 9201;
constexpr int kRecordName = 9202;
constexpr int kRecordTaxCode = 9203;
constexpr int kRecordTaxCodeList = 9204;  // the field's list button
// The tax codes' pop-up list of the dialog library.
constexpr int kTaxCodePopup = 3227;

// Registers the windows' resources with the host (once, before opening them).
void RegisterHostWindows();
// Opens the main window; `openList` opens the ledgers' list windows. The window, or 0.
HWND OpenMainWindow(ListWindowOpener openList);
// Opens the record window of record `recordNumber` of list type 256 (customers) or 257
// (suppliers) in the open company; 0 for another type or a record that cannot be read.
HWND OpenRecordWindow(int32_t listType, uint32_t recordNumber);
// Whether the host has a record window for the list type.
bool HasRecordWindow(int32_t listType);
// Places a newly opened top-level window beside the main window, cascaded.
void PlaceNewWindow(HWND window);

}  // namespace vl40::webhost
