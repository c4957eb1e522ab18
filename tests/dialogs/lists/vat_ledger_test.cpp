// The VAT ledger rows: return type names, periods, amounts, statuses and paid flags.
#include "dialogs/lists/vat_ledger.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "develop/dates.h"

namespace vl40::dialogs::Vat {
namespace {

// Dates are 16-bit day numbers, so adding 1 to a date gives the following day.
uint16_t Day(int day, int month, int year) {
  develop::DateComponents c{static_cast<int16_t>(day), static_cast<int16_t>(month),
                            static_cast<int16_t>(year)};
  return develop::DateComponentsToNumber(&c);
}

// The field is read up to its first NUL, which relies on FillLedgerMap always terminating it.
template <size_t N>
std::string Text(const std::array<char, N>& field) {
  return std::string(field.data());
}

// The deadline is the period end plus one day, plus one month, minus one day. For example,
// 30/01/2023 becomes 31/01, then 28/02 because February has no 31st, then 27/02.
TEST(FilingDeadline, OneMonthAfterTheDayFollowingThePeriodLessOneDay) {
  struct Case {
    uint16_t end, deadline;
  };
  const Case cases[] = {
      {Day(31, 3, 2024), Day(30, 4, 2024)},
      {Day(30, 6, 2024), Day(31, 7, 2024)},
      {Day(31, 12, 2023), Day(31, 1, 2024)},  // into the next year
      {Day(31, 1, 2024), Day(29, 2, 2024)},   // leap February
      {Day(31, 1, 2023), Day(28, 2, 2023)},
      {Day(30, 1, 2023), Day(27, 2, 2023)},  // 31 January plus a month: 28 February
      {Day(15, 5, 2024), Day(15, 6, 2024)},
  };
  for (const Case& c : cases) EXPECT_EQ(FilingDeadline(c.end), c.deadline) << c.end;
}

TEST(FillLedgerMap, EveryReturnType) {
  std::map<uint32_t, bool> archive = {{1, true}, {2, false}};
  LedgerSettings settings;
  // An id missing from the archive gives nullopt, which the row shows as "?"; true and false show
  // as "Y" and "N".
  settings.archivePaid = [&](uint32_t id) -> std::optional<bool> {
    auto it = archive.find(id);
    if (it == archive.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    uint32_t id;
    int32_t type;
    bool irish;
    const char* typeName;
    const char* amount;
    const char* paid;
  };
  // Only type 0 shows a paid flag. Types 1 to 3 show "-" for both amount and paid, and type 1
  // takes its name from the locale. Type 4 has no name but still shows its amount, 1234.567
  // rounded to "1234.57".
  const Case cases[] = {
      {1, 0, false, "VAT Return", "1234.57", "Y"},
      {2, 0, false, "VAT Return", "1234.57", "N"},
      {3, 0, false, "VAT Return", "1234.57", "?"},  // not in the archive
      {1, 1, false, "EC Sales List", "-", "-"},
      {1, 1, true, "VIES Return", "-", "-"},
      {1, 2, false, "Reverse Charge List", "-", "-"},  // no amount, no paid flag
      {1, 2, true, "Reverse Charge List", "-", "-"},
      {1, 3, false, "Intrastat Return", "-", "-"},
      {1, 4, false, "", "1234.57", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " id " << c.id);
    settings.irishLocale = c.irish;
    LedgerEntry entry{c.id, c.type, Day(1, 1, 2024), Day(31, 3, 2024), 1234.567, 2};
    vatledgerfillmap row;
    // Paid starts as "X", so each case also proves the field is overwritten.
    row.paid = {'X', 0};
    FillLedgerMap(entry, settings, row);
    EXPECT_EQ(row.uniqueId, c.id);
    EXPECT_EQ(Text(row.returnType), c.typeName);
    EXPECT_EQ(Text(row.period), "01/01/2024 to 31/03/2024");
    EXPECT_EQ(Text(row.amount), c.amount);
    EXPECT_EQ(Text(row.status), "Submitted");
    EXPECT_EQ(Text(row.paid), c.paid);
  }
  // Without an archive reader a VAT return's payment is unknown.
  vatledgerfillmap row;
  FillLedgerMap(LedgerEntry{9, 0, 1, 2, 0, 0}, LedgerSettings{}, row);
  EXPECT_EQ(Text(row.paid), "?");
  // With no archive reader set, a zero amount still formats with two decimals.
  EXPECT_EQ(Text(row.amount), "0.00");
}

// A dash appears only when the type is 0 or 1, the status is 1, and the deadline falls strictly
// before the online start day. A start of 0 means the dash never applies.
TEST(FillLedgerMap, UnsentReturnsDueBeforeOnlineSubmissionShowNoStatus) {
  // Period ending 31/03/2024: filing deadline 30/04/2024.
  struct Case {
    int32_t type;
    int32_t status;
    uint16_t onlineFrom;
    bool dash;
  };
  const uint16_t deadline = Day(30, 4, 2024);
  const Case cases[] = {
      {0, 1, static_cast<uint16_t>(deadline + 1), true},
      {1, 1, static_cast<uint16_t>(deadline + 1), true},
      {0, 1, deadline, false},  // due the day online submission began: not before it
      {0, 1, 0, false},         // the company never went online
      {2, 1, static_cast<uint16_t>(deadline + 1), false},  // only VAT returns and EC lists
      {0, 2, static_cast<uint16_t>(deadline + 1), false},  // only unsent returns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.status << "/" << c.onlineFrom);
    LedgerSettings settings;
    settings.onlineSubmissionFrom = c.onlineFrom;
    vatledgerfillmap row;
    FillLedgerMap(LedgerEntry{5, c.type, Day(1, 1, 2024), Day(31, 3, 2024), 10, c.status}, settings,
                  row);
    // When no dash applies, the row shows the ordinary status name.
    EXPECT_EQ(Text(row.status), c.dash ? "-" : std::string(StatusName(c.status)));
  }
}

TEST(FillLedgerMap, TextsStayWithinTheirFields) {
  // An amount of 1e300 formats far wider than the field. The text must be cut to fill every byte
  // but the last, which stays NUL. Status 99 is outside the known names.
  LedgerEntry entry{1, 0, Day(1, 1, 2024), Day(31, 3, 2024), 1e300, 99};
  vatledgerfillmap row;
  FillLedgerMap(entry, LedgerSettings{}, row);
  EXPECT_EQ(row.amount.back(), '\0');
  EXPECT_EQ(Text(row.amount).size(), row.amount.size() - 1);
  EXPECT_EQ(Text(row.status), "");  // a status the list does not know
  // Each status name for 0..4, and each return type name for types 0..3 in both locales, must be
  // strictly shorter than its field, leaving room for the terminator.
  for (int32_t status = 0; status <= 4; ++status)
    EXPECT_LT(StatusName(status).size(), row.status.size()) << status;
  for (int32_t type = 0; type <= 3; ++type) {
    EXPECT_LT(ReturnTypeName(type, false).size(), row.returnType.size()) << type;
    EXPECT_LT(ReturnTypeName(type, true).size(), row.returnType.size()) << type;
  }
}

}  // namespace
}  // namespace vl40::dialogs::Vat
