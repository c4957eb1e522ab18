// Date numbers, time numbers, rounding and fixed-width field text.
#include "develop/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace vl40::develop {
namespace {

// A date with its full year and its 16-bit date number, counting 1 January 1970 as 1. For example,
// 1/1/1971 is 366 after 1970's 365 days, and 29/2/1972 is 730 + 31 + 29 = 790.
struct DateCase {
  int16_t day, month, full_year;
  uint16_t number;
};

// Full years in, date numbers out; the components come back with the year from 1900.
constexpr DateCase kDateCases[] = {
    {1, 1, 1970, 1},      {2, 1, 1970, 2},      {31, 12, 1970, 365},  {1, 1, 1971, 366},
    {29, 2, 1972, 790},   {31, 12, 1972, 1096}, {29, 2, 2000, 11017}, {1, 3, 2000, 11018},
    {19, 1, 2012, 15359}, {28, 2, 2013, 15765}, {1, 3, 2013, 15766},  {31, 12, 2099, 47482},
};

TEST(DateNumbers, ComponentsToNumber) {
  for (const DateCase& c : kDateCases) {
    const DateComponents components{c.day, c.month, c.full_year};
    // The cases include each leap day and the day after it (11017 and 11018 in 2000) and the end
    // of February in a common year (15765 and 15766 in 2013). This checks February's length both
    // ways.
    EXPECT_EQ(DateComponentsToNumber(&components), c.number)
        << c.day << "/" << c.month << "/" << c.full_year;
  }
  // A null components pointer yields 0, the same value as no date.
  EXPECT_EQ(DateComponentsToNumber(nullptr), 0);
  // The day before the first date number is "no date".
  const DateComponents eve{31, 12, 1969};
  EXPECT_EQ(DateComponentsToNumber(&eve), 0);
}

TEST(DateNumbers, NumberToComponentsCountsYearsFrom1900) {
  for (const DateCase& c : kDateCases) {
    DateComponents out{-1, -1, -1};
    DateNumberToComponents(c.number, &out);
    EXPECT_EQ(out.day, c.day) << c.number;
    EXPECT_EQ(out.month, c.month) << c.number;
    EXPECT_EQ(out.year, c.full_year - 1900) << c.number;
  }
  DateComponents none{5, 5, 5};
  // Number 0 decodes to day 0, month 0 and year 69. The zero day and month mark no date, while the
  // year is that of the eve, 1969.
  DateNumberToComponents(0, &none);
  EXPECT_EQ(none.day, 0);
  EXPECT_EQ(none.month, 0);
  EXPECT_EQ(none.year, 69);
  // A null output pointer is ignored.
  DateNumberToComponents(1, nullptr);  // must not crash
}

// Every date number decodes to a real day of the calendar the numbers use (every
// fourth year a leap year), one day after the previous number, and encodes back.
TEST(DateNumbers, EveryNumberRoundTripsThroughConsecutiveDays) {
  // The walk starts from the eve, 31/12/1969, with its year in the from-1900 form the decoder
  // returns.
  DateComponents previous{31, 12, 69};
  // n is 32-bit so the loop ends after 65535; a 16-bit counter would wrap to 0 and never pass the
  // bound.
  for (uint32_t n = 1; n <= 65535; ++n) {
    DateComponents c;
    DateNumberToComponents(static_cast<uint16_t>(n), &c);
    ASSERT_GE(c.month, 1) << n;
    ASSERT_LE(c.month, 12) << n;
    ASSERT_GE(c.day, 1) << n;
    // DaysInMonth is given the from-1900 year exactly as the decoder returns it.
    ASSERT_LE(c.day, DaysInMonth(c.year, c.month)) << n;
    const bool next_day =
        c.year == previous.year && c.month == previous.month && c.day == previous.day + 1;
    const bool next_month = c.year == previous.year && c.month == previous.month + 1 &&
                            c.day == 1 &&
                            previous.day == DaysInMonth(previous.year, previous.month);
    const bool next_year = c.year == previous.year + 1 && c.month == 1 && c.day == 1 &&
                           previous.month == 12 && previous.day == 31;
    // Exactly one of the day, month or year rollovers must hold, so no number skips or repeats a
    // day.
    ASSERT_TRUE(next_day || next_month || next_year) << n;
    // 1900 is added back because the encoder takes only full years.
    const DateComponents full{c.day, c.month, static_cast<int16_t>(c.year + 1900)};
    ASSERT_EQ(DateComponentsToNumber(&full), n);
    previous = c;
  }
}

// DaysInMonth takes either a from-1900 or a full year, so 112 and 2012 agree and 100 (2000) is a
// leap year. A month outside 1-12 gives 0 days.
TEST(DateNumbers, DaysInMonthTakesEitherYearForm) {
  struct Case {
    int year, month, days;
  };
  constexpr Case kCases[] = {
      {112, 2, 29}, {2012, 2, 29}, {113, 2, 28}, {2013, 2, 28}, {100, 2, 29}, {70, 1, 31},
      {70, 4, 30},  {70, 12, 31},  {70, 0, 0},   {70, 13, 0},   {70, -1, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << " " << c.month;
  }
}

TEST(DateNumbers, LocalTimeNumberIsToday) {
  // The local day differs from the UTC day by at most one, whatever the time zone.
  const auto utc_days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const int64_t utc_number = utc_days.time_since_epoch().count() + 1;
  const int64_t local_number = LocalTimeNumber();
  // Allowing a gap of one covers any time zone offset.
  EXPECT_LE(std::llabs(local_number - utc_number), 1) << local_number << " " << utc_number;
}

// Time parts with the expected fraction of a day; -1 marks parts the encoder must refuse.
struct TimeCase {
  int32_t hours, minutes, seconds, hundredths;
  double number;
};

// ParseDateText takes exactly DD/MM/YYYY: two-digit day and month, digits only, no blanks and a
// day that exists. It returns the same number as DateComponentsToNumber. Anything else, including
// the years 1899 and 2200, gives nullopt.
TEST(DateNumbers, ParseDateTextTakesDdMmYyyyOfRealDaysOnly) {
  DateComponents leap{29, 2, 2024};
  EXPECT_EQ(ParseDateText("29/02/2024"), DateComponentsToNumber(&leap));
  DateComponents first{1, 1, 1970};
  EXPECT_EQ(ParseDateText("01/01/1970"), DateComponentsToNumber(&first));
  for (const char* wrong : {"", "1/3/2024", "29/02/2023", "31/04/2024", "00/01/2024",
                            "01/13/2024", "01/01/1899", "01/01/2200", "01-01-2024",
                            "01/01/2024 ", " 01/01/2024", "01/01/20x4"}) {
    EXPECT_EQ(ParseDateText(wrong), std::nullopt) << wrong;
  }
}

TEST(TimeNumbers, ComponentsToNumber) {
  // A time number is hundredths since midnight divided by 8,640,000, the hundredths in a day. For
  // example, 1:02:03.04 is 360000 + 12000 + 300 + 4 = 372304 hundredths. Any part out of range,
  // such as 24 hours or 60 minutes, makes the result -1.
  constexpr TimeCase kCases[] = {
      {0, 0, 0, 0, 0.0},
      {12, 0, 0, 0, 0.5},
      {6, 0, 0, 0, 0.25},
      {0, 0, 0, 1, 1.0 / 8640000},
      {23, 59, 59, 99, 8639999.0 / 8640000},
      {1, 2, 3, 4, (360000 + 2 * 6000 + 3 * 100 + 4) / 8640000.0},
      {24, 0, 0, 0, -1},
      {0, 60, 0, 0, -1},
      {0, 0, 60, 0, -1},
      {0, 0, 0, 100, -1},
      {-1, 0, 0, 0, -1},
      {0, -1, 0, 0, -1},
      {0, 0, -1, 0, -1},
      {0, 0, 0, -1, -1},
  };
  for (const TimeCase& c : kCases) {
    const TimeComponents components{c.hours, c.minutes, c.seconds, c.hundredths};
    EXPECT_DOUBLE_EQ(TimeComponentsToNumber(&components), c.number)
        << c.hours << ":" << c.minutes << ":" << c.seconds << "." << c.hundredths;
  }
  // A null pointer gives 0.0, which is midnight.
  EXPECT_EQ(TimeComponentsToNumber(nullptr), 0.0);
}

TEST(TimeNumbers, NumberToComponents) {
  // Decoding rounds to the nearest hundredth but never reaches the next day. For example,
  // 0.99999995 is 8639999.568 hundredths, which would round to 8640000; like 1.0, it gives
  // 23:59:59.99. Values below 0, above 1, NaN and infinity set every part to 99.
  constexpr TimeCase kCases[] = {
      {0, 0, 0, 0, 0.0},
      {12, 0, 0, 0, 0.5},
      {23, 59, 59, 99, 1.0},  // the end of the day stays within the day
      {23, 59, 59, 99, 0.99999995},
      {0, 0, 0, 1, 0.6 / 8640000},  // to the nearest hundredth
      {0, 0, 0, 0, 0.4 / 8640000},
      {99, 99, 99, 99, -0.0001},
      {99, 99, 99, 99, 1.0001},
      {99, 99, 99, 99, std::numeric_limits<double>::quiet_NaN()},
      {99, 99, 99, 99, std::numeric_limits<double>::infinity()},
  };
  for (const TimeCase& c : kCases) {
    // Parts start at -7 so that a field the decoder leaves unwritten cannot pass for an expected
    // value.
    TimeComponents out{-7, -7, -7, -7};
    TimeNumberToComponents(c.number, &out);
    EXPECT_EQ(out.hours, c.hours) << c.number;
    EXPECT_EQ(out.minutes, c.minutes) << c.number;
    EXPECT_EQ(out.seconds, c.seconds) << c.number;
    EXPECT_EQ(out.hundredths, c.hundredths) << c.number;
  }
  // A null output pointer is ignored.
  TimeNumberToComponents(0.5, nullptr);  // must not crash
}

TEST(TimeNumbers, EveryHundredthRoundTrips) {
  // A step of 37 is coprime with 100, so across the roughly 233,500 samples the hundredths take
  // every value from 0 to 99.
  for (int32_t b = 0; b < 8640000; b += 37) {
    // b splits into hours, minutes, seconds and hundredths; for example, b = 372304 gives 1, 2, 3
    // and 4.
    const TimeComponents in{b / 360000, (b / 6000) % 60, (b / 100) % 60, b % 100};
    TimeComponents out;
    TimeNumberToComponents(TimeComponentsToNumber(&in), &out);
    ASSERT_EQ(out.hours, in.hours) << b;
    ASSERT_EQ(out.minutes, in.minutes) << b;
    ASSERT_EQ(out.seconds, in.seconds) << b;
    ASSERT_EQ(out.hundredths, in.hundredths) << b;
  }
}

// Round scales by the places and rounds differently by sign. 0.125 scales to 12.5 and becomes
// 0.13, and 2.4849 scales to 248.49 and rises to 2.49. But -1.005 scales to -100.5, which is not
// beyond .51, so it stays -1.00. Likewise -2.5 at 0 places stays -2.0 while -2.52 becomes -3.0.
TEST(Rounding, RoundsTheWayStoredFiguresWereRounded) {
  struct Case {
    double value;
    int places;
    double expected;
  };
  constexpr Case kCases[] = {
      {2.494, 2, 2.49},
      {2.495, 2, 2.50},
      {1.00492, 2, 1.01},  // positive: a scaled fraction of 0.49 already rounds up
      {2.4849, 2, 2.49},
      {-2.495, 2, -2.49},  // negative: only beyond 0.51 goes away from zero
      {-2.496, 2, -2.50},
      {-1.005, 2, -1.00},
      {0.125, 2, 0.13},
      {2.5, 0, 3.0},
      {-2.5, 0, -2.0},
      {-2.52, 0, -3.0},
      {3.14159, 4, 3.1416},
      {7.0, 2, 7.0},
      // Larger than a 32-bit integer once scaled: must not overflow.
      {123456789.125, 2, 123456789.13},
      {-98765432109.996, 2, -98765432110.0},
      {1e300, 2, 1e300},
  };
  for (const Case& c : kCases) {
    // Exact: the result is the double nearest to the decimal figure, so that it
    // compares equal to the same figure written as a literal.
    EXPECT_EQ(Round(c.value, c.places), c.expected) << c.value << " to " << c.places;
  }
}

TEST(Rounding, ZeroIsNeverNegative) {
  // -0.001 and -0.0049 scale to -0.1 and -0.49, which round to zero, as does the tiny negative
  // difference at the end.
  for (double value : {0.0, -0.0, -0.001, -0.0049, 0.0001 - 0.00015}) {
    const double rounded = Round(value, 2);
    EXPECT_EQ(rounded, 0.0) << value;
    // EXPECT_EQ alone would accept -0.0, so the sign bit is checked separately.
    EXPECT_FALSE(std::signbit(rounded)) << value;
  }
  // NaN stays NaN rather than becoming a number.
  EXPECT_TRUE(std::isnan(Round(std::numeric_limits<double>::quiet_NaN(), 2)));
}

// FillUp blanks every byte from the first NUL up to the last byte and puts a NUL in the last byte,
// so the field always ends terminated. A field with no NUL loses only its last character.
TEST(FieldText, FillUpBlankPadsFromTheFirstNul) {
  struct Case {
    const char* before;  // 8 bytes
    const char* after;
  };
  // Each literal holds the 8 field bytes plus its own terminator; only the 8 are copied in.
  const Case kCases[] = {
      {"AB\0xxxxx", "AB     \0"},
      {"\0xxxxxxx", "       \0"},
      {"ABCDEFGH", "ABCDEFG\0"},  // no NUL: only the terminator is written
      {"ABCDEFG\0", "ABCDEFG\0"},
  };
  for (const Case& c : kCases) {
    char field[8];
    std::memcpy(field, c.before, sizeof field);
    FillUp(field);
    EXPECT_EQ(std::string(field, sizeof field), std::string(c.after, sizeof field)) << c.before;
  }
  char one[1] = {'x'};
  // A one-byte field becomes just the terminator.
  FillUp(one);
  EXPECT_EQ(one[0], '\0');
  FillUp(std::span<char>());  // must not write anywhere
}

// TrimTrailingBlanks works on the text up to the first NUL, or on the whole field if there is
// none. It turns trailing blanks into NULs and returns the index of the last non-blank byte, or -1
// when there is none. Bytes after the first NUL are untouched, as the blank in the last byte of
// the final case shows.
TEST(FieldText, TrimTrailingBlanksInPlace) {
  struct Case {
    const char* before;  // 6 bytes
    int last;
    const char* after;
  };
  const Case kCases[] = {
      {"AB    ", 1, "AB\0\0\0\0"},    {"A B \0\0", 2, "A B\0\0\0"},
      {"      ", -1, "\0\0\0\0\0\0"}, {"\0\0\0\0\0\0", -1, "\0\0\0\0\0\0"},
      {"ABCDEF", 5, "ABCDEF"},        {"AB\0 CD", 1, "AB\0 CD"},  // text ends at the NUL
      {" A  \0 ", 1, " A\0\0\0 "},
  };
  for (const Case& c : kCases) {
    char field[6];
    std::memcpy(field, c.before, sizeof field);
    EXPECT_EQ(TrimTrailingBlanks(field), c.last) << c.before;
    EXPECT_EQ(std::string(field, sizeof field), std::string(c.after, sizeof field)) << c.before;
  }
  // An empty span has no text, so the result is -1.
  EXPECT_EQ(TrimTrailingBlanks(std::span<char>()), -1);
}

// FieldText views the text up to the first NUL with trailing blanks dropped; inner blanks stay, as
// in A CO.
TEST(FieldText, FieldTextOfARecordField) {
  using namespace std::string_view_literals;
  EXPECT_EQ(FieldText("ACME    "sv), "ACME"sv);
  EXPECT_EQ(FieldText("ACME\0junk"sv), "ACME"sv);
  EXPECT_EQ(FieldText("A CO \0  "sv), "A CO"sv);
  EXPECT_EQ(FieldText("     "sv), ""sv);
  EXPECT_EQ(FieldText("\0ACME"sv), ""sv);
  EXPECT_EQ(FieldText(""sv), ""sv);
}

// FillChars writes the fill byte count times but at most size - 1 times, then a NUL, and returns
// the number of fill bytes written. The ninth byte of key lies outside the span and stays '#' to
// show nothing is written past it.
TEST(FieldText, FillCharsEndsWithANulThatFits) {
  char key[9];
  std::memset(key, '#', sizeof key);
  // The highest text key of an index entry of length 12: 7 'z' and the terminator.
  EXPECT_EQ(FillChars(std::span<char>(key, 8), 7, 'z'), 7u);
  EXPECT_EQ(std::string(key, 9), std::string("zzzzzzz\0#", 9));

  std::memset(key, '#', sizeof key);
  EXPECT_EQ(FillChars(std::span<char>(key, 4), 10, 'z'), 3u);  // cut, never past the buffer
  EXPECT_EQ(std::string(key, 5), std::string("zzz\0#", 5));

  // A count of 0 still writes the terminator.
  EXPECT_EQ(FillChars(std::span<char>(key, 4), 0, 'z'), 0u);
  EXPECT_EQ(key[0], '\0');
  // An empty span has no room even for the terminator, so nothing is written and 0 comes back.
  EXPECT_EQ(FillChars(std::span<char>(), 3, 'z'), 0u);
}

}  // namespace
}  // namespace vl40::develop
