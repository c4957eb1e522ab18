/*
 * Builds the rows of the VAT ledger list from ledger entries: names for return types and statuses,
 * a filing deadline derived from the period end, and FillLedgerMap, which puts each text into the
 * row's fixed-size character arrays. FillLedgerMap first resets the row and then writes every
 * field through Put, which truncates the text and pads it with NUL characters. The status column
 * shows "-" for an unsent VAT return or EC sales list whose deadline fell before the online
 * submission date. The paid column asks the settings callback only for VAT returns.
 */
#include "dialogs/lists/vat_ledger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "develop/dates.h"
#include "dialogs/lists/record_fields.h"

namespace vl40::dialogs::Vat {
namespace {

template <size_t N>
void Put(std::array<char, N>& out, std::string_view text) {
  // At most N - 1 characters are copied, and the rest is zero-filled, so the array always ends in
  // NUL. For example, the 26-byte returnType holds up to 25 characters.
  const size_t n = std::min(text.size(), N - 1);
  if (n > 0) std::memcpy(out.data(), text.data(), n);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), '\0');
}

// The return types whose amount is no payment: the lists of sales and other returns.
bool ShowsNoAmount(int32_t returnType) {
  // Types 1, 2 and 3 show "-" as their amount.
  return returnType >= 1 && returnType <= 3;
}

}  // namespace

// The Irish locale changes only the name of type 1.
std::string_view ReturnTypeName(int32_t returnType, bool irishLocale) {
  switch (returnType) {
    case 0:
      return "VAT Return";
    case 1:
      return irishLocale ? "VIES Return" : "EC Sales List";
    case 2:
      return "Reverse Charge List";
    case 3:
      return "Intrastat Return";
    default:
      return {};
  }
}

std::string_view StatusName(int32_t status) {
  switch (status) {
    case 0:
      return "Pending";
    case 1:
      return "Unsent";
    case 2:
      return "Submitted";
    case 3:
      return "Accepted";
    case 4:
      return "Rejected";
    default:
      return {};
  }
}

uint16_t FilingDeadline(uint16_t periodEnd) {
  develop::DateComponents day;
  // The period end plus one, for example 1 April for a period ending 31 March. Then one month is
  // added, with December wrapping to January of the next year.
  develop::DateNumberToComponents(static_cast<uint16_t>(periodEnd + 1), &day);
  int month = day.month + 1;
  int year = day.year + 1900;
  if (month > 12) {
    month = 1;
    ++year;
  }
  // The day is clamped to the target month's length, so 31 January moves to February's last day.
  develop::DateComponents next{
      static_cast<int16_t>(std::min<int>(day.day, develop::DaysInMonth(year, month))),
      static_cast<int16_t>(month), static_cast<int16_t>(year)};
  // Going back one day from 1 May gives 30 April as the deadline for a period ending 31 March.
  return static_cast<uint16_t>(develop::DateComponentsToNumber(&next) - 1);
}

void FillLedgerMap(const LedgerEntry& entry, const LedgerSettings& settings,
                   vatledgerfillmap& row) {
  // The reset zeroes every array, so no text from an earlier row survives.
  row = vatledgerfillmap{};
  row.uniqueId = entry.uniqueId;
  Put(row.returnType, ReturnTypeName(entry.returnType, settings.irishLocale));
  Put(row.period, DateText(entry.periodStart) + " to " + DateText(entry.periodEnd));
  Put(row.amount, ShowsNoAmount(entry.returnType) ? std::string("-") : AmountText(entry.amount));
  // An unsent return of a period whose filing deadline passed before the company went
  // online was never to be sent from here.
  const bool beforeOnline = entry.status == 1 && (entry.returnType == 0 || entry.returnType == 1) &&
                            FilingDeadline(entry.periodEnd) < settings.onlineSubmissionFrom;
  Put(row.status, beforeOnline ? std::string_view("-") : StatusName(entry.status));
  if (entry.returnType != 0) {
    Put(row.paid, "-");
  } else {
    // Without a callback, paid is nullopt and the column shows "?".
    const std::optional<bool> paid =
        settings.archivePaid ? settings.archivePaid(entry.uniqueId) : std::nullopt;
    Put(row.paid, !paid ? "?" : (*paid ? "Y" : "N"));
  }
}

}  // namespace vl40::dialogs::Vat
