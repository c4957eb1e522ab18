// Grid combos and combo fillers of the dialog library.
//
// A grid combo is a virtual grid: its start-up (dialog, grid id, flag) gives the grid its
// row count (1831), and its get-item (grid, request code, flag) paints, on request code 6,
// the rows the grid asks for (1830), adding each (1803) and tagging it with its key (1822).
// The pop-up lists (combo_popup.h) show the same rows.
//
// A combo filler fills a combo window: a grid combo ("__03Combo__") is emptied and filled
// with its own messages (1796, 1804), an ordinary combo box with the usual combo messages.
#pragma once

#include "dialogs/host/host_types.h"

namespace vl40::dialogs {

using host::HWND;

// The grid a list is painted into, and the request code that paints.
constexpr int kComboPaintCode = 6;

extern "C" {
int TaxComboStartup(HWND dialog, int gridId, int flag);
int TaxComboGetItem(HWND grid, int code, int flag);
int EUCountryCodeComboStartup(HWND dialog, int gridId, int flag);
int EUCountryCodeComboGetItem(HWND grid, int code, int flag);
int DeptComboStartup(HWND dialog, int gridId, int flag);
int DeptComboGetItem(HWND grid, int code, int flag);
int CISNominalComboStartup(HWND dialog, int gridId, int flag);
int CISNominalComboGetItem(HWND grid, int code, int flag);
// The row equal to the owning field's text becomes the grid's current row.
int CashRegisterPaymentTypeComboStartup(HWND dialog, int gridId, int flag);
int CashRegisterPaymentTypeComboGetItem(HWND grid, int code, int flag);
int TraderAddressComboStartup(HWND dialog, int gridId, int flag);
int TraderAddressComboGetItem(HWND grid, int code, int flag);
int CountryPopup_Startup(HWND dialog, int gridId, int flag);
int CountryPopup_GetItem(HWND grid, int code, int flag);

// Fillers. Each returns the number of entries added.
// 100 entries "T%-2d %-2.2f" (code, rate).
int TaxComboList(HWND combo);
// Every currency record as "%-3d %s" (number, name), item data the number; redraw
// suspended while filling; the first entry made current.
int CurrencyComboList(HWND combo);
// String 1016 "No additional", string 1017 "Invoice Value", then the names of the five
// quantity discount tables of the company's setup.
int DiscountTypesList(HWND combo);
// Each account status record that exists, by its status text; item data the status number.
int FillAccStatusCombo(HWND combo);
// Each country record as "%s%s" (code and name), item data the record number; the first
// entry selected.
int FillCountryCombo(HWND combo);
// As FillCountryCombo with "%s %s"; then the country with the default code is selected
// (null or not found: the first).
int FillCountryComboAndSetDefault(HWND combo, const char* defaultCode);
// Currency, courier and bureau records by name, item data the record number.
int FillCurrencyCombo(HWND combo);
int CourierComboList(HWND combo);
int BureauComboList(HWND combo);

// Project statuses (in the order of their references) and cost types, by name with their
// ids as item data; the select operations choose the entry of an id (its index, or -1 when
// there is none), GetSelectedProjectCostTypeID reads the chosen entry's id (0: none).
int ProjectStatusCombo_Startup(HWND combo);
int ProjectCostTypeCombo_Startup(HWND combo);
int ComboSelectProjectStatus(HWND combo, int statusId);
int ComboSelectProjectCostType(HWND combo, int costTypeId);
int GetSelectedProjectCostTypeID(HWND combo);
}

}  // namespace vl40::dialogs
