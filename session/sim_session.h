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

namespace sk {

class World;
class Clock;
class Resources;
class ComponentRegistry;
class SilentAudioDevice;
class AudioDevice;
class GameManagerAll;
class Autopilot;
class Snapshotter;
class NavWatch;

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
  // What the calendar reads when the run starts (seconds since the epoch, UTC); unset: the real
  // time now. The account's days (daily reward, tickets, advert limits) run on it; a match only
  // ever takes differences of the clock, so a seed plays the same whatever the day.
  std::optional<double> utcStart;
  // The profile: the user's data folder (key-value store and the embedded backend's database),
  // a backend server instead of the embedded one, a stand-in for the device's identifier, and a
  // run of the home scene instead of an arena (session/home_run.h).
  std::string dataDir;
  std::string backendUrl;
  std::string deviceId;
  bool home = false;
  bool autopilot = false;      // fly the player's fighter through the HUD (autopilot.h)
  // The bots' level (0 Easy, 1 Normal, 2 Hard), stored as the settings store the player's choice;
  // none: whatever the settings say (Normal for an arena run without sign-in).
  std::optional<int> difficulty;
  bool bots = true;            // false: the arena's bot roots never join (the player alone)
  std::string snapshotDir;     // top-down pictures go here (snapshot.h)
  double snapshotEvery = 5;    // seconds of scene time between pictures
  std::optional<std::string> navCacheDir;  // navigation mesh cache; default the user's cache
  std::vector<int> targets;  // hero ids of practice targets (practice_target.h)
  // The advert network's answer: "ready", "none", "fail" or "skip" (platform/ads).
  std::string ads = "ready";
  // The window's sound device (not owned); headless runs keep the silent one.
  AudioDevice* audioDevice = nullptr;
};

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
