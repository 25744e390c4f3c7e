// Wall-clock time for the game. The desktop client reads the real clock; headless runs use a
// virtual clock that advances with each simulated frame, so a match run at hundreds of times
// real speed sees the same wall-clock arithmetic as one played by a person.
#pragma once

#include <cstdint>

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

class RealClock final : public Clock {
 public:
  RealClock();
  double UtcNow() const override;
  double Realtime() const override;
  void AdvanceFrame(double) override {}

 private:
  double start_;
};

class VirtualClock final : public Clock {
 public:
  // Starts at the given UTC moment (seconds since the epoch).
  explicit VirtualClock(double utcStart = 1798156800.0 /* 2026-12-25 00:00 UTC */)
      : utc_(utcStart) {}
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

}  // namespace sk
