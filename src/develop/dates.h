// Dates, times and field text of the company files: 16-bit day numbers, times as
// fractions of a day, money and quantities rounded to a number of places, and
// fixed-width text fields that are NUL-terminated or blank-padded.
//
// A date number counts days with 1 January 1970 as 1; 0 means no date. Every year
// divisible by 4 is a leap year, which is exact from 1970 to 2099 (the last day of
// 2099 is 47482).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vl40::develop {

// Day, month, year. Given to DateComponentsToNumber the year is the full year (2012);
// returned by DateNumberToComponents it counts from 1900 (112 for 2012).
struct DateComponents {
  int16_t day = 0;
  int16_t month = 0;
  int16_t year = 0;
};

// Hours 0-23, minutes 0-59, seconds 0-59, hundredths 0-99.
struct TimeComponents {
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t hundredths = 0;
};

// The date number of a day (full year), kept to 16 bits; 0 for a null pointer.
uint16_t DateComponentsToNumber(const DateComponents* components);
// Day, month and year from 1900 of a date number; 0 gives 0, 0, 69. Nothing happens
// for a null pointer.
void DateNumberToComponents(uint16_t number, DateComponents* components);
// The date number of "dd/mm/yyyy" (two, two and four digits, nothing around them);
// nullopt for any other text, a day that does not exist, or a year before 1900 or beyond
// the 16-bit day numbers.
std::optional<uint16_t> ParseDateText(std::string_view text);
// Today's date number from the local clock.
uint16_t LocalTimeNumber();
// Days in a month (1-12) of a year, counted from 1900 or in full (a year divisible by
// 4 is a leap year either way); 0 for a month outside 1-12.
int DaysInMonth(int year, int month);

// The fraction of a day: (h*360000 + m*6000 + s*100 + hundredths) / 8640000; -1 when
// a component is out of range, 0 for a null pointer.
double TimeComponentsToNumber(const TimeComponents* components);
// The components of a fraction of a day, to the nearest hundredth (1.0 gives
// 23:59:59.99); all four are 99 for a value outside [0, 1]. Nothing happens for a
// null pointer.
void TimeNumberToComponents(double number, TimeComponents* components);

// Rounds to `places` decimal places the way the company figures were rounded when
// stored: scale by 10 `places` times, add 0.51 to a positive value or subtract 0.49
// otherwise, drop the fraction, scale back. A positive value whose scaled fraction is
// 0.49 or more rounds up; a negative one rounds away from zero only beyond 0.51.
double Round(double value, int places);

// Blank-pads a fixed-width field: from its first NUL every character up to the last
// but one becomes a blank, and the last becomes the terminator.
void FillUp(std::span<char> field);
// Removes trailing blanks from the text in `field` (which ends at its first NUL or at
// the field's end) by writing NULs over them. Returns the index of the last character
// kept, -1 when nothing is left.
int TrimTrailingBlanks(std::span<char> field);
// The text of a fixed-width field read from a record: up to its first NUL, without
// trailing blanks. Changes nothing.
std::string_view FieldText(std::string_view field);
// `count` copies of `character` followed by a NUL, cut so that the NUL still fits in
// `buffer`. Returns how many copies were written.
size_t FillChars(std::span<char> buffer, size_t count, char character);

}  // namespace vl40::develop
