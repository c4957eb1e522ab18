// The rows of the VAT ledger list: one line per VAT return, EC sales list or other return
// the company has prepared, with its type, period, amount, status and whether it is paid.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vl40::dialogs::Vat {

// One VAT ledger line as the list shows it, field for field.
struct vatledgerfillmap {
  uint32_t uniqueId = 0;
  std::array<char, 26> returnType{};  // the return type's name
  std::array<char, 26> period{};      // "%s to %s", first and last day as dd/mm/yyyy
  std::array<char, 61> amount{};      // "%.2f", or "-" for types 1, 2 and 3
  std::array<char, 10> status{};      // the status name, or "-"
  std::array<char, 2> paid{};         // "Y", "N", "?" or "-"
};

// A VAT ledger record's values.
struct LedgerEntry {
  uint32_t uniqueId = 0;
  int32_t returnType = 0;    // 0 VAT return, 1 EC sales list, 2 reverse charge list, 3 other
  uint16_t periodStart = 0;  // day numbers
  uint16_t periodEnd = 0;
  double amount = 0;
  int32_t status = 0;
};

// What the row needs beyond the record.
struct LedgerSettings {
  // The program runs with the Irish locale: the EC sales list is called "VIES Return".
  bool irishLocale = false;
  // The date from which the company submits its VAT returns online (0: never).
  uint16_t onlineSubmissionFrom = 0;
  // Whether the VAT return with this unique id is paid, from the VAT return archive;
  // nullopt when the archive holds no such return.
  std::function<std::optional<bool>(uint32_t uniqueId)> archivePaid;
};

// The names the list gives return types and statuses; empty for codes it does not know.
std::string_view ReturnTypeName(int32_t returnType, bool irishLocale);
std::string_view StatusName(int32_t status);

// The day one month after the day following the period end, less one day: the last day
// on which a return for that period could be filed. A month after a day past the end of
// the next month (31 January) is that month's last day.
uint16_t FilingDeadline(uint16_t periodEnd);

// Fills the row from a ledger entry.
void FillLedgerMap(const LedgerEntry& entry, const LedgerSettings& settings, vatledgerfillmap& row);

}  // namespace vl40::dialogs::Vat
