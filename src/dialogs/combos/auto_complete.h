// The reference auto-complete: the callback a reference field's drop-down list calls while
// the user types. On message 100 the list is made 300 pixels wide with one tab stop; on
// message 101 the lines of the records whose code begins with the typed text are added:
// the code, a tab and the record's name, each keeping its data record number as item data
// (the cash register payment types, list 364, are matched without regard to case and keep
// their position).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/host/host_types.h"

namespace vl40::dialogs {

using host::HWND;

constexpr int kOrdinalReferenceAutoComplete = 1028;
constexpr uint32_t kAutoCompleteInit = 100;
constexpr uint32_t kAutoCompleteTyped = 101;
constexpr int kAutoCompleteWidth = 300;
constexpr int kAutoCompleteTabStop = 60;
constexpr int32_t kCashRegisterPaymentTypeList = 364;

struct AutoCompleteRequest {
  int32_t listType = 0;
  uint32_t message = 0;
  HWND list = 0;  // the drop-down list (a combo box)
  const char* typed = nullptr;
};

// The lines for a list type and typed text, each with its item data, as the callback adds
// them (no company open or files that cannot be opened: none).
struct AutoCompleteLine {
  std::string text;
  intptr_t data = 0;
};
std::vector<AutoCompleteLine> AutoCompleteLines(int32_t listType, const std::string& typed);

// The callback (by ordinal only): the number of lines added for 101, 1 for 100, else 0.
host::LRESULT ReferenceAutoComplete(AutoCompleteRequest* request);

}  // namespace vl40::dialogs
