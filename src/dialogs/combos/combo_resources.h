// The compiled-in resources of the pop-up lists (one dialog per member, with its grid's
// columns, the four buttons and the request's storage), the lists' strings, and the
// procedures the host finds by ordinal. The library's start-up registers them.
#pragma once

#include <span>

#include "dialogs/host/resources.h"

namespace vl40::dialogs {

std::span<const host::DEDialogResource> ComboDialogResources();
std::span<const host::DEStringResource> ComboStrings();
// The combo and pop-up lists' procedures by ordinal (the auto-complete callback 1028, the
// pop-up dialogs' start-up and command procedures); null for another ordinal.
void* ComboOrdinal(int ordinal);

}  // namespace vl40::dialogs
