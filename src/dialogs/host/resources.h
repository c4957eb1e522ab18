// The compiled-in resources of data-entry dialogs and string tables. The library that owns
// a dialog registers its resources at start-up; the framework builds dialogs only from what
// was registered and never names another library's resources itself. Positions and sizes
// are kept so that a graphical host can draw the same dialogs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dialogs/host/host_types.h"

namespace vl40::host {

enum class DEControlKind : uint8_t {
  kStatic,    // a label: text only
  kEdit,      // a text, number or date field
  kButton,    // a push button: clicking it sends its id as a command
  kCheckBox,  // checked state; a click toggles and sends its id
  kRadio,     // checked state; a click checks it and sends its id
  kCombo,     // a list of entries, one chosen (notification 9)
  kGrid,      // a grid control (grid.h)
  kIcon,      // a picture named by its text
  kStorage,   // storage only, never shown (object pointers, blocks, handles)
};

struct DEControlResource {
  int id = 0;
  DEControlKind kind = DEControlKind::kStatic;
  int typeCode = 0;    // storage type code (host_types.h); 0: no storage
  int bufferSize = 0;  // bytes of a type-3 text buffer (with its terminator); 0: the default
  const char* caption = "";
  DERect rect;
};

// One column of a grid control: edit kinds are "PEDIT" (read only), "@EDIT" (text)...
struct DEGridColumnResource {
  int gridId = 0;
  int columnId = 0;
  int width = 0;
  const char* title = "";
  const char* editKind = "PEDIT";
};

struct DEDialogResource {
  int dialogId = 0;
  const char* caption = "";
  int width = 0;
  int height = 0;
  int type = 0;  // the list or ledger type the dialog shows (GetDEDialogType); 0 none
  // Procedures of a dialog without a class of its own, exported by ordinal (0: none).
  int startupOrdinal = 0;
  int commandOrdinal = 0;
  std::span<const DEControlResource> controls;
  std::span<const DEGridColumnResource> columns;
};

struct DEStringResource {
  int id = 0;
  const char* text = "";
};

// Registers dialogs (kept by reference: the tables must be static). A dialog id that is
// registered again is replaced. Called by a library's start-up.
void RegisterDEDialogResources(std::span<const DEDialogResource> dialogs);
// Registers a string table under a module instance.
void RegisterStringTable(HINSTANCE instance, std::span<const DEStringResource> strings);
// Forgets every registration (tests).
void ClearDEResources();

// The registered dialog, or null.
const DEDialogResource* FindDEDialogResource(int dialogId);

// The text of string `id` of the instance's table (0: any registered table). An unknown id
// gives "" and is recorded as a host fault: every text a dialog shows must exist.
const char* GetResourceString(int id, HINSTANCE instance);

}  // namespace vl40::host
