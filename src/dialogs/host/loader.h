// Loading the dialog library into the host. Windows hosts find the library's procedures by
// export ordinal; ELF has no ordinals, so the library exports one lookup function from
// ordinal to procedure beside its start-up function, and the host asks it.
#pragma once

#include <string>

#include "dialogs/host/host_types.h"

namespace vl40::host {

// The library's exports (extern "C"): its start-up, told its module instance, and its
// ordinal table.
constexpr const char* kDialogStartupExport = "vl40DialogStartup";
constexpr const char* kDialogOrdinalExport = "vl40DialogOrdinal";
using DialogStartupFunction = int (*)(HINSTANCE instance);
using DialogOrdinalFunction = void* (*)(int ordinal);

struct LoadedDialogLibrary {
  void* module = nullptr;  // the dlopen handle; null when loading failed
  HINSTANCE instance = 0;
  DialogOrdinalFunction ordinal = nullptr;
  int startupResult = 0;
  std::string error;  // why loading failed
};

// dlopens the library, calls its start-up with an instance handle and makes its ordinal
// table the framework's (dialog procedures by ordinal). Fails, with the reason, when the
// file cannot be loaded or either export is missing (the library is unloaded again).
LoadedDialogLibrary LoadDialogLibrary(const std::string& path);
// The procedure of an ordinal of the loaded library, or null.
void* DialogOrdinal(const LoadedDialogLibrary& library, int ordinal);
// Unloads the library (its start-up registrations are forgotten first by the caller).
void UnloadDialogLibrary(LoadedDialogLibrary& library);

// A procedure the loaded library exports by name (its global-update queue, ...), as the
// host's services reach the library; null when no library is loaded or it has no such
// export. A program that links the library's code in instead of loading it (the
// in-process tests) names its procedures with SetDialogExportLookup; null goes back to
// the loaded library.
using DialogExportLookup = void* (*)(const char* name);
void* DialogExport(const char* name);
DialogExportLookup SetDialogExportLookup(DialogExportLookup lookup);

}  // namespace vl40::host
