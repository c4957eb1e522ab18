// The rows of the combo and pop-up lists, one source per member: tax codes from the
// control record, EU countries, departments, countries, the CIS settings' nominal codes,
// the cash register payment types. Each row has its cells (the first is the text a choice
// puts into the field) and a tag (the tax code number, the record number...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/host/host_types.h"

namespace vl40::dialogs {

using host::HWND;

struct ComboRow {
  std::vector<std::string> cells;
  uint32_t tag = 0;
};

// Sources of rows. `owner` is the dialog the list is shown in (a pop-up names its field
// through its request); sources that do not need it ignore it.
using ComboRowSource = std::vector<ComboRow> (*)(HWND owner);

std::vector<ComboRow> TaxRows(HWND owner);
std::vector<ComboRow> EUCountryRows(HWND owner);
std::vector<ComboRow> DeptRows(HWND owner);
std::vector<ComboRow> CountryRows(HWND owner);
std::vector<ComboRow> CISNominalRows(HWND owner);
std::vector<ComboRow> CashRegisterPaymentTypeRows(HWND owner);
// The delivery addresses of the account of an open pop-up's request (name and first line;
// tag the address's record number); none for another dialog or a request without a record.
std::vector<ComboRow> TraderAddressRows(HWND owner);
// The same for an account reference of the sales (false) or purchase ledger (true).
std::vector<ComboRow> TraderAddressRowsOf(const std::string& account, bool supplier);

// The tax code count and the rate of code n (0 when no company is open).
constexpr int kTaxCodes = 100;
double TaxRate(int code);

// The fixed cash register payment types, "Cash" first.
const std::vector<std::string>& CashRegisterPaymentTypes();

// Every EU member of the country file, in the country index's order: count and the n-th
// (0-based) as code and name.
int GetMaxEUCounties();
bool GetNthEUCounty(int n, std::string& code, std::string& name);

}  // namespace vl40::dialogs
