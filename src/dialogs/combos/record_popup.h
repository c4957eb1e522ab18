// The record pop-ups of the ledger lists: their members (one per list type with a list
// dialog), the record behind a row, the row of a reference and the completion of a typed
// reference. The pop-up dialog itself is the pop-up lists' (combo_popup.h).
#pragma once

#include <cstdint>
#include <span>

#include "dialogs/combos/combo_popup.h"
#include "dialogs/host/resources.h"

namespace vl40::dialogs {

// The data record number of a list's row as the list shows it now (0-based row; 0 when
// there is none).
uint32_t RecordOfListRow(int32_t listType, int32_t row);
// The row of the first record whose code begins with `reference`, or -1.
int32_t ListRowOfReference(int32_t listType, const char* reference);
// Completes the request's field from the list: its text, cut to the key's width, is looked
// up as typed and then in capitals; the first code that begins with it replaces the text.
// 1 when the text was replaced.
int CompleteReference(const PopupRequest& request);
// The record pop-ups' dialogs, with the columns of each list.
std::span<const host::DEDialogResource> RecordPopupResources(
    std::span<const host::DEControlResource> controls);

}  // namespace vl40::dialogs
