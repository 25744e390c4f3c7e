// The command-line options the simulator and the window client share, and the checks of their
// values that the parser's own checks do not make. Each check returns an empty text when the
// value is good, or what is wrong with it.
#pragma once

#include <cstdint>
#include <string>

#include "session/sim_options.h"

namespace sk {

namespace cli {
class CommandLine;
}

// What the shared options leave to be read after parsing.
struct SessionFlags {
  std::string difficulty, utc;
  std::string name;  // the display name typed when the backend asks for one
};

// The options both programs take alike, with the same checks: the seed, the calendar, the
// profile and its backend, the bots' level, the input script, the autopilot, the content.
void DeclareSessionOptions(cli::CommandLine& app, SimOptions& o, SessionFlags& f);
// After parsing: the calendar and the bots' level into `o`.
void ApplySessionFlags(const cli::CommandLine& app, const SessionFlags& f, SimOptions& o);

// A seed is a plain decimal whole number that fits 64 bits: "-1" or "1e23" must not quietly
// become some other seed.
std::string SeedFlagError(const std::string& text);

// Seconds of game time between pictures: a finite number within a sensible range, so that a
// tiny or not-a-number interval can neither hang the run nor write a picture every frame.
std::string SnapshotEveryFlagError(const std::string& text);
inline constexpr double kMinSnapshotEvery = 0.1, kMaxSnapshotEvery = 3600;

// A stand-in for the device's identifier, which becomes the account's key on the backend: 1 to
// 128 bytes of visible characters, as the backend takes it; an empty one is not quietly ignored.
std::string DeviceIdFlagError(const std::string& text);

// The calendar's start: an ISO 8601 moment in UTC (platform/core/clock.h says which forms).
std::string UtcFlagError(const std::string& text);

// Parses `text` as a whole decimal number from 0 to 2^64 - 1; false if it is anything else.
bool ParseDecimalU64(const std::string& text, uint64_t& out);

}  // namespace sk
