// The Windows-shaped types and numbers through which the dialog library talks to its host:
// window handles (opaque integers handed out by the host's handle table, never pointers),
// message parameters, the framework's message numbers, notification codes and the type
// codes of control storage.
#pragma once

#include <cstdint>

namespace vl40::host {

// A window: a dialog, one of its controls, a meter or the frame. 0 is no window.
using HWND = uint32_t;
using HINSTANCE = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Messages the framework delivers to ProcessDEMessage.
constexpr unsigned kWmCommand = 0x0111;
constexpr unsigned kWmTimer = 0x0113;
// Window messages registered by name (RegisterWindowMessage) start here.
constexpr unsigned kFirstRegisteredMessage = 0xC000;

// Command ids every dialog knows.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Notification codes of data controls, carried in the high word of a command.
constexpr unsigned kNotifyOpenList = 101;     // the list of a field is asked for (F4, its button)
constexpr unsigned kNotifyConfirm = 103;      // the field's text is confirmed (Enter)
constexpr unsigned kNotifyFieldLeft = 512;    // the field lost the focus after a change
constexpr unsigned kNotifySelChange = 9;      // a combo box entry was chosen
constexpr unsigned kNotifyEditChange = 1024;  // the text of an edit changed as typed

// Grid notifications to the grid's owner (command id = the grid's control id).
constexpr unsigned kGridNotifyDoubleClick = 1;
constexpr unsigned kGridNotifyCurrentRow = 2;      // the current row changed
constexpr unsigned kGridNotifyPaint = 6;           // rows in view are wanted (1830, 1803)
constexpr unsigned kGridNotifySelection = 7;       // the selection changed
constexpr unsigned kGridNotifyTypeAhead = 8;       // a character was typed (1851)
constexpr unsigned kGridNotifyRecordWanted = 10;   // the current row's record is wanted (1861)
constexpr unsigned kGridNotifyHeaderClick = 11;    // a column heading was clicked (1862)
constexpr unsigned kGridNotifyTypeAheadText = 18;  // text typed into the find edit (1898)

// Type codes of control storage (GetControlPtr).
constexpr int kTypeDouble = 1;
constexpr int kTypeText = 3;
constexpr int kTypeInt16 = 4;
constexpr int kTypeInt32 = 5;  // a 32-bit integer or a pointer: pointer-wide here
constexpr int kTypeListInfo = 10;
constexpr int kTypeObject = 15;
constexpr int kTypeWindow = 32;

constexpr uintptr_t MakeWParam(int low, unsigned high) {
  return (static_cast<uintptr_t>(high & 0xFFFF) << 16) | (static_cast<uintptr_t>(low) & 0xFFFF);
}
constexpr int LowWord(uintptr_t value) {
  return static_cast<int>(value & 0xFFFF);
}
constexpr unsigned HighWord(uintptr_t value) {
  return static_cast<unsigned>((value >> 16) & 0xFFFF);
}

struct DERect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const DERect&) const = default;
};

}  // namespace vl40::host
