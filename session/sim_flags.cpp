/*
 * Declares the shared options on the command line and checks their text. DeclareSessionOptions
 * binds most options straight to SimOptions, but the calendar and the bots' level land in
 * SessionFlags as text, and ApplySessionFlags converts them once parsing is done. The checks
 * return an empty string for a good value, so they can serve both as parser validators and as
 * direct calls.
 */
#include "session/sim_flags.h"

#include "platform/cli/command_line.h"
#include "platform/core/clock.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sk {

bool ParseDecimalU64(const std::string& text, uint64_t& out) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // With only digits left, overflow is what can still fail: 18446744073709551616 gives
  // result_out_of_range and leaves out unchanged.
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
  // from_chars stops at the first character it cannot use, so the end test rejects "5s"; it also
  // accepts "inf" and "nan", which isfinite rejects. "1e1" passes as 10.
  bool number = !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(v);
  if (number && v >= kMinSnapshotEvery && v <= kMaxSnapshotEvery) return {};
  char range[96];
  std::snprintf(range, sizeof range, "a number of seconds from %g to %g", kMinSnapshotEvery, kMaxSnapshotEvery);
  return "\"" + text + "\" is not " + range;
}

std::string DeviceIdFlagError(const std::string& text) {
  if (text.empty()) return "the device identifier must not be empty";
  if (text.size() > 128) return "the device identifier is longer than 128 bytes";
  // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, are not negative
  // and caught by the test against the space.
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7f) return "the device identifier may hold only visible characters, no spaces";
  return {};
}

std::string UtcFlagError(const std::string& text) {
  if (ParseUtcMoment(text)) return {};
  return "\"" + text + "\" is not a UTC date and time such as 2027-01-03 or 2027-01-03T09:30:00Z";
}

// o and f are written during parsing, so both must outlive it.
void DeclareSessionOptions(cli::CommandLine& app, SimOptions& o, SessionFlags& f) {
  app.Flag("--test-arena", o.testArena, "development switch: scene team and hero, test settings");
  app.Option("--seed", o.seed, "random seed");
  app.Option("--content", o.contentDir, "the content folder (default: the one the game was built with)");
  app.Option("--input", o.inputFile, "replay a script of player input (see session/input_script.h)");
  app.Option("--name", f.name, "the display name typed when the backend asks for one (home screen)");
  app.Option("--data-dir", o.dataDir, "the user's data folder: key-value store and embedded backend");
  app.Option("--backend-url", o.backendUrl, "a backend server (http://host:port) instead of the embedded one");
  app.Option("--device-id", o.deviceId, "stands in for this device's identifier");
  app.Flag("--autopilot", o.autopilot, "fly the player's fighter through the HUD with a bot-like pilot");
  app.Option("--utc", f.utc, "the calendar at the start, ISO 8601 UTC (e.g. 2027-01-03T09:00:00Z); "
             "default: now. Matches play the same on any day; the account's days follow it");
  app.Option("--ads", o.ads, "the advert network's answer: ready (default), none, fail or skip",
             {"ready", "none", "fail", "skip"});
  app.Option("--difficulty", f.difficulty, "the bots' level, stored as the settings store it (default: the settings', "
             "Easy for a new account's first three matches, else Normal)", {"easy", "normal", "hard"});
  app.Validate("--seed", SeedFlagError, "0 to 2^64-1");
  app.Validate("--utc", UtcFlagError, "an ISO 8601 UTC date and time");
  app.Validate("--device-id", DeviceIdFlagError, "1 to 128 visible characters");
}

void ApplySessionFlags(const cli::CommandLine& app, const SessionFlags& f, SimOptions& o) {
  // Without the flag utcStart stays unset, which means the real time now.
  if (app.Given("--utc")) o.utcStart = ParseUtcMoment(f.utc);
  // The parser's list of choices leaves only "normal" for the last case, 1. An empty text leaves
  // the level unset, so the stored settings decide.
  if (!f.difficulty.empty()) o.difficulty = f.difficulty == "easy" ? 0 : f.difficulty == "hard" ? 2 : 1;
}

}  // namespace sk
