// The compiled-in resources of the list dialogs: one dialog per list type of the list table
// that has a list dialog, with its grid's columns from the list's column table, the button
// bar, ledger bar, toolbar and the storage controls the list data uses; and the list's
// strings. The library's start-up registers them with the host.
#pragma once

#include <span>

#include "dialogs/host/resources.h"

namespace vl40::dialogs {

std::span<const host::DEDialogResource> LedgerDialogResources();
std::span<const host::DEStringResource> LedgerStrings();

}  // namespace vl40::dialogs
