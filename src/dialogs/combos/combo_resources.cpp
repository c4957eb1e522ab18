// The pop-up lists' resource tables.
#include "dialogs/combos/combo_resources.h"

#include "dialogs/combos/auto_complete.h"
#include "dialogs/combos/combo_popup.h"
#include "dialogs/combos/record_popup.h"

#include <vector>

namespace vl40::dialogs {

namespace {

using host::DEControlKind;
using host::DEControlResource;
using host::DEGridColumnResource;

// All pop-ups here share this size, and the control rectangles below are laid out from it, so
// changing it moves the grid's bottom edge and the button row together.
constexpr int kWidth = 180;
constexpr int kHeight = 150;

// Every pop-up gets these controls: the grid inset 3 on each side (174 by 124 at the 180 by 150
// size), a row of four 20-high buttons along the bottom at y 130, and a storage control sized to
// hold one PopupRequest as text.
const DEControlResource kPopupControls[] = {
    {kPopupGrid, DEControlKind::kGrid, 0, 0, "", {3, 3, kWidth - 6, kHeight - 26}},
    {host::kIdOk, DEControlKind::kButton, 0, 0, "OK", {0, kHeight - 20, 45, 20}},
    {host::kIdCancel, DEControlKind::kButton, 0, 0, "Cancel", {45, kHeight - 20, 45, 20}},
    {kPopupUp, DEControlKind::kButton, 0, 0, "&Up", {90, kHeight - 20, 45, 20}},
    {kPopupDown, DEControlKind::kButton, 0, 0, "&Down", {135, kHeight - 20, 48, 20}},
    {kPopupRequestControl,
     DEControlKind::kStorage,
     host::kTypeText,
     static_cast<int>(sizeof(PopupRequest)),
     "",
     {}},
};

// Each list's grid columns all belong to the same grid control; the widths of each set add up to
// 150 or 170, so they fit inside the 174-wide grid.
const DEGridColumnResource kTaxColumns[] = {
    {kPopupGrid, 1, 50, "Code", "PEDIT"},
    {kPopupGrid, 2, 100, "Rate", "PEDIT"},
};
const DEGridColumnResource kCountryColumns[] = {
    {kPopupGrid, 1, 40, "Code", "PEDIT"},
    {kPopupGrid, 2, 130, "Country", "PEDIT"},
};
const DEGridColumnResource kDeptColumns[] = {
    {kPopupGrid, 1, 40, "No.", "PEDIT"},
    {kPopupGrid, 2, 130, "Name", "PEDIT"},
};
const DEGridColumnResource kCisColumns[] = {
    {kPopupGrid, 1, 60, "Nominal", "PEDIT"},
    {kPopupGrid, 2, 110, "Analysis", "PEDIT"},
};
const DEGridColumnResource kPaymentTypeColumns[] = {
    {kPopupGrid, 1, 170, "Payment Type", "PEDIT"},
};

const DEGridColumnResource kAddressColumns[] = {
    {kPopupGrid, 1, 80, "Name", "PEDIT"},
    {kPopupGrid, 2, 90, "Address", "PEDIT"},
};

// One dialog per list, each with the shared controls and with startup and command procedures the
// host resolves through ComboOrdinal; the EU and full country lists reuse one column set.
const host::DEDialogResource kDialogs[] = {
    {3227, "Tax Codes", kWidth, kHeight, 0, kOrdinalPopupStartup, kOrdinalPopupCommand,
     kPopupControls, kTaxColumns},
    {3232, "EU Countries", kWidth, kHeight, 0, kOrdinalPopupStartup, kOrdinalPopupCommand,
     kPopupControls, kCountryColumns},
    {3220, "Departments", kWidth, kHeight, 0, kOrdinalPopupStartup, kOrdinalPopupCommand,
     kPopupControls, kDeptColumns},
    {3243, "CIS Nominal Codes", kWidth, kHeight, 0, kOrdinalPopupStartup, kOrdinalPopupCommand,
     kPopupControls, kCisColumns},
    {3242, "Countries", kWidth, kHeight, 0, kOrdinalPopupStartup, kOrdinalPopupCommand,
     kPopupControls, kCountryColumns},
    {2096, "Payment Types", kWidth, kHeight, 0, kOrdinalPopupStartup, kOrdinalPopupCommand,
     kPopupControls, kPaymentTypeColumns},
    {3247, "Delivery Addresses", kWidth, kHeight, 0, kOrdinalPopupStartup, kOrdinalPopupCommand,
     kPopupControls, kAddressColumns},
};

const host::DEStringResource kStrings[] = {
    {kStringInsufficientMemory, "Insufficient Memory"},
    {kStringNoAdditional, "No additional"},
    {kStringInvoiceValue, "Invoice Value"},
};

}  // namespace

// The vector is static, so it is built on the first call and the returned span stays valid
// afterwards.
std::span<const host::DEDialogResource> ComboDialogResources() {
  // The members' pop-ups and the ledger lists' record pop-ups, all with the same controls.
  static const std::vector<host::DEDialogResource> dialogs = [] {
    // The fixed dialogs come first, then one record pop-up per list type; passing kPopupControls
    // gives the record pop-ups the same controls as these dialogs.
    std::vector<host::DEDialogResource> all(std::begin(kDialogs), std::end(kDialogs));
    for (const host::DEDialogResource& d : RecordPopupResources(kPopupControls)) all.push_back(d);
    return all;
  }();
  return dialogs;
}

std::span<const host::DEStringResource> ComboStrings() {
  return kStrings;
}

// Maps an ordinal to its procedure's address for the host to call; any other ordinal gives null,
// so a caller must check before calling.
void* ComboOrdinal(int ordinal) {
  switch (ordinal) {
    case kOrdinalReferenceAutoComplete:
      return reinterpret_cast<void*>(&ReferenceAutoComplete);
    case kOrdinalPopupStartup:
      return reinterpret_cast<void*>(&PopupStartupProc);
    case kOrdinalPopupCommand:
      return reinterpret_cast<void*>(&PopupCommandProc);
    default:
      return nullptr;
  }
}

}  // namespace vl40::dialogs
