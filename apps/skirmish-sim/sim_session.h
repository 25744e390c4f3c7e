// One headless run of the game: a world on the virtual clock with silent devices, the
// bootstrap the home scene would do, and the trace and summary of the match.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/skirmish-sim/input_script.h"

namespace sk {

class World;
class Clock;
class Resources;
class ComponentRegistry;
class SilentAudioDevice;
class GameManagerAll;

struct SimOptions {
  int mode = 0;  // game mode
  bool testArena = false;
  std::optional<int> hero;
  std::optional<int> team;
  std::optional<int> matchTime;  // seconds
  uint64_t seed = 1;
  std::string contentDir;
  std::string traceFile;
  std::string inputFile;  // a script of player input (input_script.h)
  double maxGameSeconds = 3600;  // a safety stop
  double frameSeconds = 1.0 / 60.0;
  bool realClock = false;  // the window: wall-clock time instead of the virtual clock
};

struct SimFighter {
  int id, team, hero;
  std::string name;
  bool bot;
  int kills, deaths;
  float damage;
};

struct SimSummary {
  std::string end;  // timeout, wipeout, capture, or "none" when the safety stop hit
  std::string result;
  int playerTeam = 0, playerHero = 0, matchTime = 0;
  double gameSeconds = 0;
  uint64_t frames = 0;
  int scores[2] = {0, 0};
  int coins = 0;
  std::vector<SimFighter> fighters;
};

class SimSession {
 public:
  explicit SimSession(SimOptions o);
  ~SimSession();

  // Builds the world and loads the arena. False with a message on a content or option error.
  bool Start(std::string& error);
  // Runs frames until the match has ended (and its end sequence has run), or the stop.
  void RunToEnd();
  void Frame();
  void Frame(double seconds);
  bool ended() const;

  SimSummary Summary() const;
  std::string SummaryJson() const;

  World& world() { return *world_; }
  SilentAudioDevice& audio() { return *audio_; }
  // Trace lines written so far (also kept in memory for tests).
  const std::vector<std::string>& trace() const { return trace_; }
  void Trace(const std::string& jsonLine);
  double SceneTime() const;

 private:
  SimOptions o_;
  std::unique_ptr<ComponentRegistry> registry_;
  std::shared_ptr<Resources> resources_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<SilentAudioDevice> audioDev_;
  std::unique_ptr<World> world_;
  SilentAudioDevice* audio_ = nullptr;
  std::vector<std::string> trace_;
  std::ofstream traceOut_;
  InputScript input_;
  double nextPlayerTrace_ = 0;
  void TracePlayer();
  double endAt_ = -1;
  uint64_t endFrames_ = 0;
};

}  // namespace sk
