#include "session/sim_flags.h"

#include "platform/core/clock.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sk {

bool ParseDecimalU64(const std::string& text, uint64_t& out) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string SeedFlagError(const std::string& text) {
  uint64_t v;
  if (ParseDecimalU64(text, v)) return {};
  return "\"" + text + "\" is not a whole number from 0 to 18446744073709551615";
}

std::string SnapshotEveryFlagError(const std::string& text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  bool number = !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(v);
  if (number && v >= kMinSnapshotEvery && v <= kMaxSnapshotEvery) return {};
  char range[96];
  std::snprintf(range, sizeof range, "a number of seconds from %g to %g", kMinSnapshotEvery, kMaxSnapshotEvery);
  return "\"" + text + "\" is not " + range;
}

std::string DeviceIdFlagError(const std::string& text) {
  if (text.empty()) return "the device identifier must not be empty";
  if (text.size() > 128) return "the device identifier is longer than 128 bytes";
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7f) return "the device identifier may hold only visible characters, no spaces";
  return {};
}

std::string UtcFlagError(const std::string& text) {
  if (ParseUtcMoment(text)) return {};
  return "\"" + text + "\" is not a UTC date and time such as 2027-01-03 or 2027-01-03T09:30:00Z";
}

}  // namespace sk
