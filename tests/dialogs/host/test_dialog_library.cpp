// A small dialog library for the loader tests: its start-up registers a text prompt dialog
// whose procedures are found by ordinal, and a string table. It links nothing of the host:
// the host's functions come from the program that loads it.
#include <cstring>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/resources.h"

namespace {

using namespace vl40::host;

constexpr int kPromptField = 1413;
constexpr int kRequestSlot = 1330;

const DEControlResource kPromptControls[] = {
    {kRequestSlot, DEControlKind::kStorage, kTypeInt32, 0, "", {}},
    {kPromptField, DEControlKind::kEdit, kTypeText, 61, "", {10, 10, 120, 12}},
    {kIdOk, DEControlKind::kButton, 0, 0, "OK", {10, 30, 40, 14}},
    {kIdCancel, DEControlKind::kButton, 0, 0, "Cancel", {60, 30, 40, 14}},
};

const DEDialogResource kDialogs[] = {
    {3210, "", 140, 50, 0, 1008, 1009, kPromptControls, {}},
};

const DEStringResource kStrings[] = {{1023, "+++"}, {2005, "ATH\r"}};

LRESULT PromptStartup(HWND dialog, LPARAM lParam) {
  *static_cast<intptr_t*>(GetControlPtr(dialog, kRequestSlot, kTypeInt32)) = lParam;
  DESetControlText(dialog, kPromptField, reinterpret_cast<const char*>(lParam));
  return 1;
}

LRESULT PromptCommand(HWND dialog, int id, HWND, unsigned) {
  if (id == kIdOk) {
    auto* value = reinterpret_cast<char*>(
        *static_cast<intptr_t*>(GetControlPtr(dialog, kRequestSlot, kTypeInt32)));
    std::strncpy(value, DEGetControlText(dialog, kPromptField).c_str(), 70);
    DestroyDEDialog(dialog, 1);
  } else if (id == kIdCancel) {
    DestroyDEDialog(dialog, 0);
  }
  return 1;
}

}  // namespace

extern "C" int vl40DialogStartup(HINSTANCE instance) {
  RegisterDEDialogResources(kDialogs);
  RegisterStringTable(instance, kStrings);
  InitAppBar();
  return 1;
}

extern "C" void* vl40DialogOrdinal(int ordinal) {
  switch (ordinal) {
    case 1008:
      return reinterpret_cast<void*>(&PromptStartup);
    case 1009:
      return reinterpret_cast<void*>(&PromptCommand);
    default:
      return nullptr;
  }
}
