// Our own video-advert network, run locally: it behaves as a hosted network would towards the
// game. Initialisation takes a while and can fail; each placement loads a video and is ready or
// not; a show plays a full-screen advert card (a countdown, and a skip button after a few
// seconds) and ends finished, skipped or failed. Everything it has to say goes to the registered
// listeners, on the main thread, at the start of a later frame (BeforeFrame): never inside the
// call that caused it.
//
// Time is real time (the world's realtime), since an interstitial runs while the game's time
// scale is 0. Headless runs have a virtual clock, so a ten-second advert costs ten virtual
// seconds, not ten real ones.
//
// Which answer the network gives is a setting (AdvertFill), so every branch of a game's advert
// handling can be run on purpose: a network with videos, one without, one whose shows break off,
// and a viewer who skips at the first chance.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/world.h"

namespace sk {

enum class AdvertResult { kFailed = 0, kSkipped = 1, kFinished = 2 };
std::string_view AdvertResultName(AdvertResult r);  // "failed", "skipped", "finished"

// What the network does: `ready` fills every placement and the viewer watches to the end;
// `none` has no video to give (no placement is ever ready); `fail` fills placements but every
// show breaks off (failed); `skip` fills them and the viewer skips as soon as the skip button
// shows.
enum class AdvertFill { kReady, kNone, kFail, kSkip };
// Parses "ready", "none", "fail", "skip"; nullopt for anything else.
std::optional<AdvertFill> ParseAdvertFill(std::string_view text);

// The game's side of the network. Callbacks run at the start of a frame on the main thread; a
// listener may show another advert or remove itself from inside one.
class AdvertListener {
 public:
  virtual ~AdvertListener() = default;
  virtual void OnAdvertReady(const std::string& placementId) = 0;
  virtual void OnAdvertError(const std::string& message) = 0;
  virtual void OnAdvertStarted(const std::string& placementId) = 0;
  virtual void OnAdvertFinished(const std::string& placementId, AdvertResult result) = 0;
};

struct AdvertNetworkSettings {
  AdvertFill fill = AdvertFill::kReady;
  double initialiseSeconds = 1.5;  // from Initialise to the network being up
  double loadSeconds = 1.0;        // a placement's video loads this long once the network is up
  double videoSeconds = 10.0;      // length of every advert
  double skipAfterSeconds = 3.0;   // the skip button shows this long into a video
  double failAfterSeconds = 2.0;   // a `fail` show breaks off this long into the video
  // Placements the network serves; a show or ready test of any other is answered with an error.
  std::vector<std::string> placements{"video", "rewardedVideo"};
  // Initialisation accepts only a game identifier of this many decimal digits.
  size_t gameIdDigits = 7;
  // Breaks initialisation on purpose (as a network that is down would): for tests.
  bool failInitialise = false;
};

class AdvertNetwork final : public Service {
 public:
  AdvertNetwork(World& world, AdvertNetworkSettings settings = {});
  ~AdvertNetwork() override;

  const AdvertNetworkSettings& settings() const { return settings_; }

  // --- the client's operations (main thread) ---
  // Listeners are held until removed; a listener must remove itself before it goes.
  void AddListener(AdvertListener* l);
  void RemoveListener(AdvertListener* l);
  // Starts the network up for game `gameId`. Test mode changes nothing but the card's caption.
  // A second call while up or starting changes nothing.
  void Initialise(const std::string& gameId, bool testMode);
  bool IsInitialised() const { return state_ == State::kUp; }
  bool IsReady(const std::string& placementId) const;
  // Shows the placement's video if it is ready; otherwise the listeners hear an error and the
  // show ends failed. While a video plays, another show is refused the same way.
  void Show(const std::string& placementId);
  bool IsShowing() const { return show_.has_value(); }

  // The viewer's skip (the card's skip button): ends the show skipped, once skipping is allowed.
  void Skip();

  void BeforeFrame() override;
  void SceneUnloading() override;

 private:
  enum class State { kDown, kStarting, kUp, kBroken };
  struct Playing {
    std::string placement;
    double startedAt;
  };
  struct Event {
    enum Kind { kReady, kError, kStarted, kFinished } kind;
    std::string text;  // placement, or the error message
    AdvertResult result = AdvertResult::kFailed;
  };
  double Now() const;
  void Post(Event e) { events_.push_back(std::move(e)); }
  void EndShow(AdvertResult r);
  void BuildCard();
  void UpdateCard(double elapsed);
  bool Serves(const std::string& placementId) const;

  World& world_;
  AdvertNetworkSettings settings_;
  std::vector<AdvertListener*> listeners_;
  State state_ = State::kDown;
  double upAt_ = 0;
  struct Video {
    double at;  // realtime when the placement's video is loaded
    bool announced = false;
  };
  std::map<std::string, Video> readyAt_;
  std::optional<Playing> show_;
  bool testMode_ = false;
  std::vector<Event> events_;
  ObjRef card_;
};

}  // namespace sk
