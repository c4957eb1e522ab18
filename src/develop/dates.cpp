// Date numbers, time numbers, rounding and fixed-width field text (see dates.h).
#include "develop/dates.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

namespace vl40::develop {
namespace {

// Days per month 1-12, with a leading 0 for month 0: not a leap year, leap year.
constexpr int kMonthDays[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

bool IsLeapYear(int year) {
  return year % 4 == 0;
}

}  // namespace

uint16_t DateComponentsToNumber(const DateComponents* components) {
  if (components == nullptr) return 0;
  const int32_t d = components->day;
  const int32_t m = components->month;
  const int32_t y = components->year;
  // t is -1 for January and February, so that they count with the previous year.
  const int32_t t = (m - 9) / 7;
  const int32_t number = (275 * m) / 9 - (7 * (y + 1 + t)) / 4 + 367 * y + d + 1323;
  // Stored in 16 bits: out-of-range components wrap, as the stored numbers always have.
  return static_cast<uint16_t>(number);
}

void DateNumberToComponents(uint16_t number, DateComponents* components) {
  if (components == nullptr) return;
  int32_t n = number;
  int32_t year = 69;
  if (n <= 0) {
    *components = DateComponents{0, 0, static_cast<int16_t>(year)};
    return;
  }
  for (;;) {
    const int32_t next = year + 1;
    const int32_t length = IsLeapYear(next) ? 366 : 365;
    year = next;
    if (n - length <= 0) break;
    n -= length;
  }
  // n is now 1..365 (366), so the month loop ends by December.
  int32_t month = 0;
  int32_t day = 0;
  do {
    ++month;
    day = n;
    n -= DaysInMonth(year, month);
  } while (n > 0);
  *components = DateComponents{static_cast<int16_t>(day), static_cast<int16_t>(month),
                               static_cast<int16_t>(year)};
}

uint16_t LocalTimeNumber() {
  // The standard library's local-time conversion shares one result buffer across the
  // process; the lock keeps two connections asking at once from mixing their answers.
  static std::mutex mutex;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  DateComponents today;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return 0;
    today.day = static_cast<int16_t>(local->tm_mday);
    today.month = static_cast<int16_t>(local->tm_mon + 1);
    today.year = static_cast<int16_t>(local->tm_year + 1900);
  }
  return DateComponentsToNumber(&today);
}

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month];
}

double TimeComponentsToNumber(const TimeComponents* components) {
  if (components == nullptr) return 0;
  const TimeComponents& c = *components;
  if (c.hours < 0 || c.hours > 23 || c.minutes < 0 || c.minutes > 59 || c.seconds < 0 ||
      c.seconds > 59 || c.hundredths < 0 || c.hundredths > 99) {
    return -1;
  }
  const int32_t hundredths = c.hours * 360000 + c.minutes * 6000 + c.seconds * 100 + c.hundredths;
  return hundredths / 8640000.0;
}

void TimeNumberToComponents(double number, TimeComponents* components) {
  if (components == nullptr) return;
  // Written as a negated range test so that NaN (a damaged field) lands here too,
  // instead of reaching the integer conversion below.
  if (!(number >= 0.0 && number <= 1.0)) {
    *components = TimeComponents{99, 99, 99, 99};
    return;
  }
  int32_t b = static_cast<int32_t>(number * 8640000.0 + 0.5);
  if (b == 8640000) b = 8639999;  // the end of the day shows as 23:59:59.99
  *components = TimeComponents{b / 360000, (b / 6000) % 60, (b / 100) % 60, b % 100};
}

double Round(double value, int places) {
  // Scale up one factor of ten at a time, as the stored figures were rounded, so that
  // the same values fall on the same side of the 0.51 / 0.49 thresholds.
  double scale = 1.0;
  double scaled = value;
  for (int i = 0; i < places; ++i) {
    scaled *= 10.0;
    scale *= 10.0;
  }
  scaled = scaled > 0 ? scaled + 0.51 : scaled - 0.49;
  // A floating truncation: an integer conversion would overflow on large amounts.
  scaled = std::trunc(scaled);
  // Zero comes out as -0 for small negative values and for 0 itself; return plain 0 so
  // that it never shows as "-0.00".
  if (scaled == 0) return 0.0;
  // One division by the exact power of ten gives the double nearest to the decimal
  // result (dividing by ten repeatedly can land one unit off, so that 2.494 rounded
  // would not compare equal to 2.49).
  return scaled / scale;
}

void FillUp(std::span<char> field) {
  if (field.empty()) return;
  const size_t last = field.size() - 1;
  size_t i = 0;
  while (i < last && field[i] != '\0') ++i;
  for (; i < last; ++i) field[i] = ' ';
  field[last] = '\0';
}

int TrimTrailingBlanks(std::span<char> field) {
  size_t end = 0;
  while (end < field.size() && field[end] != '\0') ++end;
  while (end > 0 && field[end - 1] == ' ') field[--end] = '\0';
  return static_cast<int>(end) - 1;
}

std::string_view FieldText(std::string_view field) {
  const size_t nul = field.find('\0');
  if (nul != std::string_view::npos) field = field.substr(0, nul);
  const size_t last = field.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : field.substr(0, last + 1);
}

size_t FillChars(std::span<char> buffer, size_t count, char character) {
  if (buffer.empty()) return 0;
  const size_t n = count < buffer.size() ? count : buffer.size() - 1;
  for (size_t i = 0; i < n; ++i) buffer[i] = character;
  buffer[n] = '\0';
  return n;
}

std::optional<uint16_t> ParseDateText(std::string_view text) {
  int parts[3] = {0, 0, 0};
  size_t widths[3] = {2, 2, 4};
  for (int k = 0; k < 3; ++k) {
    if (text.size() < widths[k]) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + widths[k], parts[k]);
    if (ec != std::errc() || end != text.data() + widths[k]) return std::nullopt;
    text.remove_prefix(widths[k]);
    if (k < 2) {
      if (text.empty() || text.front() != '/') return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  const int day = parts[0], month = parts[1], year = parts[2];
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  DateComponents date;
  date.day = static_cast<int16_t>(day);
  date.month = static_cast<int16_t>(month);
  date.year = static_cast<int16_t>(year);
  const uint16_t number = DateComponentsToNumber(&date);
  DateComponents back;
  DateNumberToComponents(number, &back);
  // Dates beyond the 16-bit day numbers wrap: refuse them rather than take another day.
  if (back.day != day || back.month != month || back.year + 1900 != year) return std::nullopt;
  return number;
}

}  // namespace vl40::develop
