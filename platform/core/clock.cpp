/*
 * Takes elapsed time from the steady clock and the date from the system clock, so resetting the
 * machine's time does not bend Realtime.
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

RealClock::RealClock() : start_(SteadySeconds()) {}

double RealClock::UtcNow() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double RealClock::Realtime() const { return SteadySeconds() - start_; }

int UtcDayOfYear(double utcSeconds) {
  std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm_yday starts at 0, so 1 January gives 1.
  return tm.tm_yday + 1;
}

}  // namespace sk
