// Loading the dialog library with dlopen.
#include "dialogs/host/loader.h"

#include <dlfcn.h>

#include "dialogs/host/de_dialog.h"

namespace vl40::host {

namespace {
DialogOrdinalFunction& CurrentOrdinals() {
  static DialogOrdinalFunction ordinals = nullptr;
  return ordinals;
}

void*& CurrentModule() {
  static void* module = nullptr;
  return module;
}

DialogExportLookup& ExportLookup() {
  static DialogExportLookup lookup = nullptr;
  return lookup;
}

// Handed to SetDEOrdinalLookup as a plain function; it forwards to whichever ordinal table is
// current and gives null once that table is cleared.
void* LookupCurrent(int ordinal) {
  return CurrentOrdinals() != nullptr ? CurrentOrdinals()(ordinal) : nullptr;
}
}  // namespace

LoadedDialogLibrary LoadDialogLibrary(const std::string& path) {
  LoadedDialogLibrary library;
  // RTLD_NOW resolves every symbol now, so an unresolved dependency fails here and not at a later
  // call; RTLD_LOCAL keeps the library's symbols out of the global scope.
  library.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.module == nullptr) {
    const char* error = dlerror();
    library.error = error != nullptr ? error : "cannot load " + path;
    return library;
  }
  // dlsym gives object pointers; the exports are functions (POSIX guarantees the cast).
  auto startup =
      reinterpret_cast<DialogStartupFunction>(dlsym(library.module, kDialogStartupExport));
  auto ordinal =
      reinterpret_cast<DialogOrdinalFunction>(dlsym(library.module, kDialogOrdinalExport));
  // Only one missing export is named, the start-up before the ordinal table; the module is closed
  // so the failed result holds no handle.
  if (startup == nullptr || ordinal == nullptr) {
    library.error = std::string("missing export ") +
                    (startup == nullptr ? kDialogStartupExport : kDialogOrdinalExport);
    dlclose(library.module);
    library.module = nullptr;
    return library;
  }
  // The module handle stands for the instance, as the module handle does on Windows.
  library.instance = reinterpret_cast<HINSTANCE>(library.module);
  library.ordinal = ordinal;
  // The globals are set before start-up runs, so start-up code that looks up procedures by ordinal
  // or by name already reaches this library.
  CurrentOrdinals() = ordinal;
  CurrentModule() = library.module;
  SetDEOrdinalLookup(&LookupCurrent);
  library.startupResult = startup(library.instance);
  return library;
}

void* DialogOrdinal(const LoadedDialogLibrary& library, int ordinal) {
  return library.ordinal != nullptr ? library.ordinal(ordinal) : nullptr;
}

void UnloadDialogLibrary(LoadedDialogLibrary& library) {
  if (library.module == nullptr) return;
  // The globals are cleared only while they still belong to this library, so unloading an older
  // one leaves a newer library's lookup in place.
  if (CurrentOrdinals() == library.ordinal) {
    CurrentOrdinals() = nullptr;
    SetDEOrdinalLookup(nullptr);
  }
  if (CurrentModule() == library.module) CurrentModule() = nullptr;
  dlclose(library.module);
  // Every field is reset, so a second unload returns at once.
  library = LoadedDialogLibrary{};
}

void* DialogExport(const char* name) {
  if (name == nullptr) return nullptr;
  // An installed lookup wins even while a library is loaded.
  if (ExportLookup() != nullptr) return ExportLookup()(name);
  return CurrentModule() != nullptr ? dlsym(CurrentModule(), name) : nullptr;
}

DialogExportLookup SetDialogExportLookup(DialogExportLookup lookup) {
  const DialogExportLookup previous = ExportLookup();
  ExportLookup() = lookup;
  return previous;
}

}  // namespace vl40::host
