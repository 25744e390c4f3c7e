// One headless run of the game: a world on the virtual clock with silent devices, the
// bootstrap the home scene would do, and the trace and summary of the match.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/input_script.h"
#include "session/sim_options.h"

namespace sk {

class World;
class Clock;
class Resources;
class ComponentRegistry;
class SilentAudioDevice;
class GameManagerAll;
class Autopilot;
class Snapshotter;
class NavWatch;


// A fighter's damage as the score board shows it, which the summary follows.
int BoardDamage(float damage);

struct SimFighter {
  int id, team, hero;
  std::string name;
  bool bot;
  int kills, deaths;
  float damage;
  double offMeshSeconds = 0, longestStillSeconds = 0;  // from the navigation watch
};

struct SimSummary {
  std::string end;  // timeout, wipeout, capture, or "none" when the safety stop hit
  std::string result;
  int playerTeam = 0, playerHero = 0, matchTime = 0;
  double gameSeconds = 0;
  uint64_t frames = 0;
  int scores[2] = {0, 0};
  int captures[2] = {0, 0};  // Capture The Flag: counted captures by team, and the target
  int playTo = 0;
  int coins = 0;
  std::string difficulty;  // the bots' level: Easy, Normal or Hard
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
  // An arena was loaded by the game itself (the home loop): the autopilot, if asked for, and the
  // navigation watch start afresh for it.
  void ArenaLoaded();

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
  void TraceDifficulty();
  std::unique_ptr<Autopilot> autopilot_;
  std::unique_ptr<Snapshotter> snapshots_;
  std::unique_ptr<NavWatch> navWatch_;
  double endAt_ = -1;
  uint64_t endFrames_ = 0;
  uint64_t arenaStartFrame_ = 0;  // the frame the arena of this summary loaded in
};

}  // namespace sk
