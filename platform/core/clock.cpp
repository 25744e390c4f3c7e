/*
 * Reads real time and turns UTC dates into epoch seconds and back into a day of the year. Elapsed
 * time comes from the steady clock, which adjustments to the system clock do not move. Parsing
 * checks the layout first, then the ranges, and only then counts days.
 */
#include "platform/core/clock.h"

#include <chrono>
#include <ctime>

namespace sk {
namespace {
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

double SystemUtcNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

RealClock::RealClock(std::optional<double> utcStart) : start_(SteadySeconds()), utcStart_(utcStart) {}

// With a given start the calendar follows the steady clock; without one it follows system time,
// jumps included.
double RealClock::UtcNow() const { return utcStart_ ? *utcStart_ + Realtime() : SystemUtcNow(); }

double RealClock::Realtime() const { return SteadySeconds() - start_; }

int UtcDayOfYear(double utcSeconds) {
  std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm.tm_yday + 1;
}

namespace {
// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (H. Hinnant's algorithm), so
// the parse needs neither the process's time zone nor timegm.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so a leap day falls at the year's end.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves day zero to 1970-01-01: that date gives era 4 and doe 135080, and 584388 + 135080
  // - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool Digits(const std::string& s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}
}  // namespace

std::optional<double> ParseUtcMoment(const std::string& text) {
  std::string s = text;
  if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s.pop_back();
  int y, mo, d, h = 0, mi = 0, sec = 0;
  // The size test must precede s[4] and s[7]; Digits checks its own bounds.
  if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d))
    return std::nullopt;
  if (s.size() > 10) {
    if ((s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !Digits(s, 11, 2, h) || s.size() < 16 || s[13] != ':' ||
        !Digits(s, 14, 2, mi))
      return std::nullopt;
    if (s.size() > 16 && (s.size() != 19 || s[16] != ':' || !Digits(s, 17, 2, sec))) return std::nullopt;
  }
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is checked before it indexes kDays; 2027-02-29 passes the table but fails the leap
  // test.
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 ||
      mi > 59 || sec > 59)
    return std::nullopt;
  return double(DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + sec);
}

}  // namespace sk
