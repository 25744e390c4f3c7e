// Wall-clock time for the game. The desktop client reads the real clock; headless runs use a
// virtual clock that advances with each simulated frame, so a match run at hundreds of times
// real speed sees the same wall-clock arithmetic as one played by a person.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sk {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the Unix epoch, UTC.
  virtual double UtcNow() const = 0;
  // Seconds since the clock was made; never scaled, never paused.
  virtual double Realtime() const = 0;
  // The engine calls this once per frame with the frame's real length (a virtual clock moves
  // by it; the real clock ignores it).
  virtual void AdvanceFrame(double seconds) = 0;
};

// The system's wall clock now, seconds since the Unix epoch (UTC).
double SystemUtcNow();

class RealClock final : public Clock {
 public:
  // `utcStart`, when given, is what the calendar reads at construction; it then runs at the
  // real pace (a fixed day for a reproducible run that still plays in real time).
  explicit RealClock(std::optional<double> utcStart = std::nullopt);
  double UtcNow() const override;
  double Realtime() const override;
  void AdvanceFrame(double) override {}

 private:
  double start_;
  std::optional<double> utcStart_;
};

class VirtualClock final : public Clock {
 public:
  // Starts at the given UTC moment (seconds since the epoch). The default is a fixed day, so a
  // test or tool that needs no particular calendar gets the same one every run; a session the
  // player drives starts it at the real time instead (session/sim_session.h), since its account
  // lives on the real calendar.
  explicit VirtualClock(double utcStart = kFixedUtcStart) : utc_(utcStart) {}
  static constexpr double kFixedUtcStart = 1798156800.0;  // 2026-12-25 00:00 UTC
  double UtcNow() const override { return utc_ + elapsed_; }
  double Realtime() const override { return elapsed_; }
  void AdvanceFrame(double seconds) override { elapsed_ += seconds; }
  // Moves the wall clock without a frame, as if the application slept in the background.
  void Sleep(double seconds) { elapsed_ += seconds; }
  void SetUtc(double utc) { utc_ = utc - elapsed_; }

 private:
  double utc_;
  double elapsed_ = 0;
};

// Day of the year (1..366) of a UTC moment.
int UtcDayOfYear(double utcSeconds);

// Reads an ISO 8601 UTC moment: "2027-01-03", "2027-01-03T09:30", "2027-01-03T09:30:15" (a
// trailing "Z" allowed, a space for the "T" too), seconds since the epoch. Years 1970 to 9999;
// no other offset than UTC, so a day cannot quietly shift. Empty optional when it is not one.
std::optional<double> ParseUtcMoment(const std::string& text);

}  // namespace sk
