/*
 * Picks a quality level by timing real frames, stepping down until the median frame time fits the
 * budget. QualityChoice runs the probe frame by frame and returns the level to use now;
 * QualityStore keeps the result in the preferences with a marker of who chose it. Once that marker
 * exists, no further measuring takes place.
 */
#include "platform/core/quality_choice.h"

#include <algorithm>

#include "platform/core/prefs.h"
#include "platform/core/strict_reader.h"

namespace sk {

bool ReadQualityProbeRule(const std::string& path, QualityProbeRule& rule, std::string& error) {
  StrictReader r;
  if (!r.Load(path, error)) return false;
  const Value& doc = r.root();
  bool ok = r.Object(doc, "", {"skipFrames", "sampleFrames", "sampleSeconds", "fitMs", "longestMs"}, {"description"}) &&
            r.Integer(doc, "", "skipFrames", rule.skipFrames, 0, 100000) &&
            r.Integer(doc, "", "sampleFrames", rule.sampleFrames, 1, 100000) &&
            r.Number(doc, "", "sampleSeconds", rule.sampleSeconds, 0.1, 600) &&
            r.Number(doc, "", "fitMs", rule.fitMs, 1, 1000) && r.Number(doc, "", "longestMs", rule.longestMs, 1, 60000);
  // Frame caps times at longestMs, so with 20 against a fitMs of 33 every median would pass.
  if (ok && rule.longestMs < rule.fitMs) ok = r.Fail("longestMs", "is below fitMs: no frame could fail to fit");
  if (!ok) error = r.error();
  return ok;
}

QualityProbe::QualityProbe(const QualityProbeRule& rule, int level) : rule_(rule), level_(std::max(level, 0)) {}

void QualityProbe::Frame(double ms) {
  if (done_) return;
  if (skipped_ < rule_.skipFrames) {
    ++skipped_;
    return;
  }
  double t = std::clamp(ms, 0.0, double(rule_.longestMs));
  window_.push_back(t);
  summed_ += t;
  // Whichever limit comes first closes the window: with 120 frames or 4 seconds, steady 50 ms
  // frames close it after 80.
  if (int(window_.size()) < rule_.sampleFrames && summed_ < 1000.0 * rule_.sampleSeconds) return;
  // The median, not the mean: a few hitches (a burst of effects, the page's garbage collector)
  // say little about the level, and one frame in two over the budget says a lot.
  auto mid = window_.begin() + std::ptrdiff_t(window_.size() / 2);
  // Only the middle element needs its sorted place. An even count takes the upper middle: 10, 20,
  // 30, 40 gives 30.
  std::nth_element(window_.begin(), mid, window_.end());
  lastMedian_ = *mid;
  window_.clear();
  summed_ = 0;
  // The next level discards its own first skipFrames frames before sampling.
  skipped_ = 0;
  // Level 0 ends the probe even when it misses the budget, as nothing lower is left.
  if (lastMedian_ <= rule_.fitMs || level_ == 0)
    done_ = true;
  else
    --level_;
}

bool QualityStore::LeftToMeasure(const Prefs& prefs) {
  if (prefs.HasKey(kChosenKey)) return false;
  // A stored level other than the default counts as a choice even without the marker.
  return !prefs.HasKey(kLevelKey) || prefs.GetInt(kLevelKey, kDefaultLevel) == kDefaultLevel;
}

int QualityStore::Level(const Prefs& prefs) { return prefs.GetInt(kLevelKey, kDefaultLevel); }

void QualityStore::PlayerChose(Prefs& prefs, int level) {
  prefs.SetInt(kLevelKey, level);
  prefs.SetString(kChosenKey, "player");
}

void QualityStore::Measured(Prefs& prefs, int level) {
  prefs.SetInt(kLevelKey, level);
  prefs.SetString(kChosenKey, "measured");
}

QualityChoice::QualityChoice(const QualityProbeRule& rule, const Prefs& prefs, bool measure) {
  if (measure && QualityStore::LeftToMeasure(prefs)) probe_.emplace(rule, QualityStore::Level(prefs));
}

int QualityChoice::Frame(Prefs& prefs, double ms, bool timed) {
  // A settings panel's choice while measuring ends it: the player's level stands.
  if (probe_ && !QualityStore::LeftToMeasure(prefs)) probe_.reset();
  if (!probe_) return QualityStore::Level(prefs);
  if (timed) probe_->Frame(ms);
  // Read before the probe is reset below. Until it is done the level is only a trial and is not
  // stored, so a run cut short leaves the preferences unchanged.
  int level = probe_->level();
  if (probe_->done()) {
    QualityStore::Measured(prefs, level);
    measured_ = level;
    measuredMs_ = probe_->lastMedianMs();
    probe_.reset();
  }
  return level;
}

}  // namespace sk
