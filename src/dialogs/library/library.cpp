// The dialog library's start-up and ordinal table. The host calls the start-up once when
// it loads the library: it records the module instance, registers the library's dialog
// resources and strings, initialises the application bar, gives the lists the host's
// filter library for their sort and search state and their criteria indexes' upkeep, and
// makes the lists follow global updates.
#include "dialogs/combos/combo_resources.h"
#include "dialogs/export/glcoat_export.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/resources.h"
#include "dialogs/ledger/ledger_resources.h"
#include "dialogs/library/list_filter_services.h"
#include "dialogs/updates/global_updates.h"
#include "dialogs/updates/host_criteria_upkeep.h"

namespace {
vl40::host::HINSTANCE g_hInstance = 0;
}

extern "C" int vl40DialogStartup(vl40::host::HINSTANCE instance) {
  g_hInstance = instance;
  vl40::host::RegisterDEDialogResources(vl40::dialogs::LedgerDialogResources());
  vl40::host::RegisterStringTable(instance, vl40::dialogs::LedgerStrings());
  vl40::host::RegisterStringTable(instance, vl40::dialogs::ExportStrings());
  vl40::host::RegisterDEDialogResources(vl40::dialogs::ComboDialogResources());
  vl40::host::RegisterStringTable(instance, vl40::dialogs::ComboStrings());
  vl40::host::InitAppBar();
  vl40::dialogs::InstallHostListFilter();
  vl40::dialogs::InstallHostCriteriaUpkeep();
  vl40::dialogs::InstallGlobalUpdates();
  return 1;
}

// Procedures the host finds by ordinal: the list windows are classes and need none; the
// combo and pop-up lists have the reference auto-complete and the pop-ups' procedures.
extern "C" void* vl40DialogOrdinal(int ordinal) {
  return vl40::dialogs::ComboOrdinal(ordinal);
}
