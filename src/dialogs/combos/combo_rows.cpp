// Row sources of the combo and pop-up lists.
#include "dialogs/combos/combo_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "develop/bytes.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/combos/combo_popup.h"
#include "dialogs/combos/company_files.h"
#include "dialogs/host/globvar.h"

namespace vl40::dialogs {

namespace {

// Control record: the tax code table, 100 entries of 107 bytes, the rate first.
constexpr size_t kTaxTableOffset = 92;
// Entry n starts at 92 + n * 107 in the control record; entry 2, for example, starts at 306.
constexpr size_t kTaxEntryLength = 107;

// COUNTRY.DTA and its index: code (3) at 0, name (61) at 3, EU member flag at 64.
constexpr int32_t kCountryFile = 70;
constexpr int32_t kCountryIndex = 71;
constexpr size_t kCountryNameOffset = 3;
constexpr size_t kCountryEuOffset = 64;

// DEPARTM.DTA: the number is the record number less one; name (61) at 4.
constexpr int32_t kDepartmentFile = 19;
constexpr size_t kDepartmentNameOffset = 4;

// CISSETUP.DTA record 1: the nominal codes (9 each) a subcontractor's lines are analysed to.
constexpr int32_t kCisSetupFile = 185;
constexpr size_t kCisNominalOffsets[] = {79, 88, 97, 106};
constexpr const char* kCisNominalTitles[] = {"Labour", "Materials", "Other taxable",
                                             "Other non-taxable"};

// SALDA.DTA and PURDA.DTA: account reference (9) at 4, name (61) at 78, first address
// line (61) at 139.
constexpr int32_t kCustomerAddressFile = 60;
constexpr int32_t kSupplierAddressFile = 62;
constexpr int32_t kSupplierList = 257;
constexpr size_t kAddressAccountOffset = 4;
constexpr size_t kAddressNameOffset = 78;
constexpr size_t kAddressLineOffset = 139;

// One country as read from its record; `record` is the data record number, later used as the row
// tag.
struct Country {
  std::string code;
  std::string name;
  bool eu = false;
  uint32_t record = 0;
};

// Reads the whole country file in index order on every call, so each function below that uses it
// rereads the file.
std::vector<Country> Countries() {
  std::vector<Country> countries;
  for (const KeyedRecord& r : RecordsInIndexOrder(kCountryIndex, kCountryFile)) {
    Country c;
    c.code = FieldText(r.record, 0, 3);
    c.name = FieldText(r.record, kCountryNameOffset, 61);
    // The EU flag is a 16-bit value; a record too short to hold both its bytes (under 66) counts
    // as not a member.
    c.eu = r.record.size() >= kCountryEuOffset + 2 &&
           develop::DecodeU16(r.record.data() + kCountryEuOffset) != 0;
    c.record = r.number;
    countries.push_back(std::move(c));
  }
  return countries;
}

}  // namespace

// Reads the rate as a raw double straight from the control record as last loaded, without
// reloading it; a code outside 0 to 99 or a record too short for the entry gives 0.
double TaxRate(int code) {
  if (host::g_lpGlobVar == nullptr || code < 0 || code >= kTaxCodes) return 0;
  const auto& control = host::g_lpGlobVar->control;
  const size_t offset = kTaxTableOffset + static_cast<size_t>(code) * kTaxEntryLength;
  if (control.size() < offset + sizeof(double)) return 0;
  double rate = 0;
  std::memcpy(&rate, control.data() + offset, sizeof rate);
  return rate;
}

std::vector<ComboRow> TaxRows(HWND) {
  std::vector<ComboRow> rows;
  // Reloads the control record first so the rates are current; a failed read gives no rows rather
  // than 100 zero rates.
  if (host::g_lpGlobVar == nullptr || host::ReadControl() != 1) return rows;
  for (int n = 0; n < kTaxCodes; ++n) {
    char code[8];
    char rate[32];
    // Code 3 at a rate of 17.5, for example, gives the cells "T3" and "17.50", with tag 3.
    std::snprintf(code, sizeof code, "T%d", n);
    std::snprintf(rate, sizeof rate, "%.2f", TaxRate(n));
    rows.push_back(ComboRow{{code, rate}, static_cast<uint32_t>(n)});
  }
  return rows;
}

int GetMaxEUCounties() {
  const auto countries = Countries();
  return static_cast<int>(
      std::count_if(countries.begin(), countries.end(), [](const Country& c) { return c.eu; }));
}

// Counts EU members only, so n is a position among them: n 0 is the first EU country in index
// order; a negative n or one at or past their count gives false.
bool GetNthEUCounty(int n, std::string& code, std::string& name) {
  int seen = 0;
  for (const Country& c : Countries()) {
    if (!c.eu) continue;
    if (seen++ == n) {
      code = c.code;
      name = c.name;
      return true;
    }
  }
  return false;
}

std::vector<ComboRow> EUCountryRows(HWND) {
  std::vector<ComboRow> rows;
  for (const Country& c : Countries()) {
    if (c.eu) rows.push_back(ComboRow{{c.code, c.name}, c.record});
  }
  return rows;
}

std::vector<ComboRow> CountryRows(HWND) {
  std::vector<ComboRow> rows;
  for (const Country& c : Countries()) rows.push_back(ComboRow{{c.code, c.name}, c.record});
  return rows;
}

std::vector<ComboRow> DeptRows(HWND) {
  std::vector<ComboRow> rows;
  // Deleted records are skipped, so department numbers can have gaps; record 1 is department 0.
  for (const KeyedRecord& r : RecordsInOrder(kDepartmentFile)) {
    rows.push_back(
        ComboRow{{std::to_string(r.number - 1), FieldText(r.record, kDepartmentNameOffset, 61)},
                 r.number - 1});
  }
  return rows;
}

std::vector<ComboRow> CISNominalRows(HWND) {
  std::vector<ComboRow> rows;
  // Only record 1 is read; a missing or deleted record gives no rows.
  const std::vector<uint8_t> setup = ReadOneRecord(kCisSetupFile, 1);
  if (setup.empty()) return rows;
  // Each of the four rows pairs a stored nominal code with a fixed title, tagged 0 to 3 in that
  // order.
  for (size_t i = 0; i < 4; ++i) {
    rows.push_back(ComboRow{{FieldText(setup, kCisNominalOffsets[i], 9), kCisNominalTitles[i]},
                            static_cast<uint32_t>(i)});
  }
  return rows;
}

const std::vector<std::string>& CashRegisterPaymentTypes() {
  static const std::vector<std::string> types = {"Cash", "Cheque", "Card", "Bank Transfer"};
  return types;
}

std::vector<ComboRow> CashRegisterPaymentTypeRows(HWND) {
  std::vector<ComboRow> rows;
  uint32_t tag = 0;
  for (const std::string& type : CashRegisterPaymentTypes())
    rows.push_back(ComboRow{{type}, tag++});
  return rows;
}

}  // namespace vl40::dialogs

namespace vl40::dialogs {

std::vector<ComboRow> TraderAddressRowsOf(const std::string& account, bool supplier) {
  std::vector<ComboRow> rows;
  // A blank account field trims to an empty text, so an empty reference would match such records;
  // it gives no rows instead.
  if (account.empty()) return rows;
  for (const KeyedRecord& r :
       RecordsInOrder(supplier ? kSupplierAddressFile : kCustomerAddressFile)) {
    // Every address record of the ledger is scanned and compared on the trimmed reference, so rows
    // come out in record order.
    if (FieldText(r.record, kAddressAccountOffset, 9) != account) continue;
    rows.push_back(ComboRow{
        {FieldText(r.record, kAddressNameOffset, 61), FieldText(r.record, kAddressLineOffset, 61)},
        r.number});
  }
  return rows;
}

std::vector<ComboRow> TraderAddressRows(HWND owner) {
  const PopupRequest* request = PopupRequestOf(owner);
  // Exactly the first nine bytes of the request's record are read as the reference, so that record
  // must be at least that long; only the supplier list type picks the purchase ledger file.
  if (request == nullptr || request->record == nullptr) return {};
  // The account record begins with its reference.
  const std::string account =
      FieldText(std::span<const uint8_t>(static_cast<const uint8_t*>(request->record), 9), 0, 9);
  return TraderAddressRowsOf(account, request->listType == kSupplierList);
}

}  // namespace vl40::dialogs
