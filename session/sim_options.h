// What one run of the game is asked to do: the mode and the arena's choices, the seed, the
// clock, the profile's folders and backend, the bots, the pictures and the devices. The
// simulator's flags and the window client fill it; the session and its helpers read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sk {

class AudioDevice;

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

}  // namespace sk
