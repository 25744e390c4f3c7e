// The graphics quality level a player starts with, chosen by measuring their own machine: the
// first seconds of the first match are timed, and the level steps down until the frame fits a
// 60 Hz display. The choice is then stored like the player's own ("GraphicSetting"), so later
// runs start at it and the settings can still change it. A level the player has set is never
// measured over.
//
// No clock here: the client hands in each frame's time, so tests drive it with made-up costs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sk {

class Prefs;

// How a level is measured (content/render/measure.json).
struct QualityProbeRule {
  int skipFrames = 45;       // the first frames at a level are not its cost: left out
  int sampleFrames = 90;     // then its frames are taken, up to this many...
  float sampleSeconds = 4;   // ...or until they add up to this long, whichever comes first
  float fitMs = 18;          // the median frame at most this long fits a 60 Hz display
  float longestMs = 250;     // a longer frame counts as this long (a stall is one slow frame)
};

// Reads a rule strictly: false with the file and the value named.
bool ReadQualityProbeRule(const std::string& path, QualityProbeRule& rule, std::string& error);

// Measures from a starting level downwards, one level at a time.
class QualityProbe {
 public:
  QualityProbe(const QualityProbeRule& rule, int level);
  // One whole frame, in milliseconds, drawn at `level()`. Afterwards `level()` may be lower
  // (measure that one next) or `done()` may hold.
  void Frame(double ms);
  int level() const { return level_; }
  bool done() const { return done_; }
  // The median of the last window measured, milliseconds (0 before the first).
  double lastMedianMs() const { return lastMedian_; }

 private:
  QualityProbeRule rule_;
  int level_;
  bool done_ = false;
  int skipped_ = 0;
  double summed_ = 0;
  std::vector<double> window_;
  double lastMedian_ = 0;
};

// The store's side of it. "GraphicSetting" holds the level; "GraphicChosen" says who set it
// ("player" from a settings panel, "measured" by the probe). Without a chooser, a level other
// than the default was set by a player before the probe existed and is kept too; the default
// (which the home screen stores on a first start) is measured.
struct QualityStore {
  static constexpr const char* kLevelKey = "GraphicSetting";
  static constexpr const char* kChosenKey = "GraphicChosen";
  static constexpr int kDefaultLevel = 2;
  // Whether the level is still to be measured.
  static bool LeftToMeasure(const Prefs& prefs);
  // The level, as the settings panels read it.
  static int Level(const Prefs& prefs);
  // A settings panel's choice.
  static void PlayerChose(Prefs& prefs, int level);
  static void Measured(Prefs& prefs, int level);
};

// What the client runs each frame: the probe while the store leaves the level to be measured,
// then the stored level.
class QualityChoice {
 public:
  // Measures only if `prefs` leaves the level to be measured, and only when `measure` (a
  // picture or a benchmark stepping the game a frame at a time has no frame times to go by).
  QualityChoice(const QualityProbeRule& rule, const Prefs& prefs, bool measure);
  // One frame of `ms` milliseconds; `timed`: a match's frame with the game running (only those
  // are measured). The level to draw from now on.
  int Frame(Prefs& prefs, double ms, bool timed);
  bool measuring() const { return probe_.has_value(); }
  // The level the last measuring stored, with its window's median; -1 before.
  int measuredLevel() const { return measured_; }
  double measuredMs() const { return measuredMs_; }

 private:
  std::optional<QualityProbe> probe_;
  int measured_ = -1;
  double measuredMs_ = 0;
};

}  // namespace sk
