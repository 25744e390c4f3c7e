#include "platform/ads/advert_network.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "platform/ui/ui.h"

namespace sk {

// The switch has no default, so a value outside the enumeration also reads as "failed".
std::string_view AdvertResultName(AdvertResult r) {
  switch (r) {
    case AdvertResult::kFinished: return "finished";
    case AdvertResult::kSkipped: return "skipped";
    case AdvertResult::kFailed: break;
  }
  return "failed";
}

std::optional<AdvertFill> ParseAdvertFill(std::string_view text) {
  if (text == "ready") return AdvertFill::kReady;
  if (text == "none") return AdvertFill::kNone;
  if (text == "fail") return AdvertFill::kFail;
  if (text == "skip") return AdvertFill::kSkip;
  return std::nullopt;
}

AdvertNetwork::AdvertNetwork(World& world, AdvertNetworkSettings settings)
    : world_(world), settings_(std::move(settings)) {}

AdvertNetwork::~AdvertNetwork() = default;

double AdvertNetwork::Now() const { return world_.time().realtime; }

// Null and an already registered listener are ignored, so nobody hears an event twice and one
// RemoveListener is enough.
void AdvertNetwork::AddListener(AdvertListener* l) {
  if (l && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}

void AdvertNetwork::RemoveListener(AdvertListener* l) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

bool AdvertNetwork::Serves(const std::string& placementId) const {
  return std::find(settings_.placements.begin(), settings_.placements.end(), placementId) !=
         settings_.placements.end();
}

void AdvertNetwork::Initialise(const std::string& gameId, bool testMode) {
  // A broken network passes this test, so Initialise can be called again after a failure.
  if (state_ == State::kStarting || state_ == State::kUp) return;
  testMode_ = testMode;
  bool digits = gameId.size() == settings_.gameIdDigits &&
                std::all_of(gameId.begin(), gameId.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
    state_ = State::kBroken;
    Post({Event::kError, "initialisation refused: the game identifier must be " +
                             std::to_string(settings_.gameIdDigits) + " digits"});
    return;
  }
  state_ = State::kStarting;
  upAt_ = Now() + settings_.initialiseSeconds;
}

// False for every placement while a show runs, not just for the one playing. The 1e-9 here and in
// the other time tests absorbs rounding: ten frames of 0.1 s add up to slightly less than 1.0 and
// must still count as a full second.
bool AdvertNetwork::IsReady(const std::string& placementId) const {
  if (state_ != State::kUp || show_) return false;
  auto it = readyAt_.find(placementId);
  return it != readyAt_.end() && Now() + 1e-9 >= it->second.at;
}

void AdvertNetwork::Show(const std::string& placementId) {
  if (!IsReady(placementId)) {
    // The reasons are tested from the general to the particular, so a placement that is not served
    // is named as such only once the network is up and idle.
    std::string why = state_ != State::kUp ? "the network is not initialised"
                      : show_             ? "another advert is showing"
                      : !Serves(placementId) ? "no such placement"
                                             : "no video is loaded";
    Post({Event::kError, "cannot show \"" + placementId + "\": " + why});
    // A refused show still ends with a finished event, so a game waiting for the end of its advert
    // is not left hanging. No started event comes before it.
    Post({Event::kFinished, placementId, AdvertResult::kFailed});
    return;
  }
  // The video is used up: the placement loads the next one after this show.
  readyAt_.erase(placementId);
  show_ = Playing{placementId, Now()};
  BuildCard();
  Post({Event::kStarted, placementId});
}

void AdvertNetwork::Skip() {
  // The time is checked here as well as in the button's visibility, since Skip is public: with the
  // default 3 seconds, a call at 2.5 does nothing.
  if (!show_ || Now() - show_->startedAt + 1e-9 < settings_.skipAfterSeconds) return;
  EndShow(AdvertResult::kSkipped);
}

// The common end of every show, reached from Skip and from BeforeFrame. The placement's name is
// copied out first because the reset destroys the string that holds it, and both the reload and
// the event need it.
void AdvertNetwork::EndShow(AdvertResult r) {
  if (!show_) return;
  std::string placement = show_->placement;
  show_.reset();
  if (card_) world_.Destroy(card_.get());
  card_ = nullptr;
  // The new entry starts unannounced, so listeners hear ready again once this load is over. With
  // the default times, a video watched to the end at second 20 is followed by the next one at 21.
  if (settings_.fill != AdvertFill::kNone && Serves(placement)) readyAt_[placement] = {Now() + settings_.loadSeconds};
  Post({Event::kFinished, placement, r});
}

void AdvertNetwork::BeforeFrame() {
  double now = Now();
  if (state_ == State::kStarting && now + 1e-9 >= upAt_) {
    if (settings_.failInitialise) {
      state_ = State::kBroken;
      Post({Event::kError, "initialisation failed: the advert network cannot be reached"});
    } else {
      state_ = State::kUp;
      // Loading starts when the network comes up, not at Initialise: by default the placements are
      // ready after 1.5 + 1.0 = 2.5 seconds. With kNone the map stays empty and IsReady stays
      // false.
      if (settings_.fill != AdvertFill::kNone)
        for (const std::string& p : settings_.placements) readyAt_[p] = {now + settings_.loadSeconds};
    }
  }
  // A placement whose video has just loaded says so once.
  for (auto& [placement, video] : readyAt_)
    if (!video.announced && now + 1e-9 >= video.at) {
      Post({Event::kReady, placement});
      video.announced = true;
    }
  if (show_) {
    double elapsed = now - show_->startedAt;
    // One ending at most applies per frame. With the default times a kFail show breaks off at 2
    // seconds, before the skip button appears at 3, and any other show nobody skips runs to 10.
    if (settings_.fill == AdvertFill::kFail && elapsed + 1e-9 >= settings_.failAfterSeconds)
      EndShow(AdvertResult::kFailed);
    else if (settings_.fill == AdvertFill::kSkip && elapsed + 1e-9 >= settings_.skipAfterSeconds)
      EndShow(AdvertResult::kSkipped);
    else if (elapsed + 1e-9 >= settings_.videoSeconds)
      EndShow(AdvertResult::kFinished);
    else
      UpdateCard(elapsed);
  }
  // Deliver what happened; a listener may cause more (another show), which waits for the next
  // frame, and may remove itself, so the list is copied for each event.
  std::vector<Event> events;
  // Swapped after the steps above, so what they posted in this frame is delivered in this frame,
  // in the order it was posted.
  events.swap(events_);
  for (const Event& e : events) {
    auto ls = listeners_;
    for (AdvertListener* l : ls) {
      // An earlier listener may have removed this one during the same event, and the copy would
      // then still hold a pointer to an object that may be gone. A listener added meanwhile starts
      // with the next event.
      if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
      switch (e.kind) {
        case Event::kReady: l->OnAdvertReady(e.text); break;
        case Event::kError: l->OnAdvertError(e.text); break;
        case Event::kStarted: l->OnAdvertStarted(e.text); break;
        case Event::kFinished: l->OnAdvertFinished(e.text, e.result); break;
      }
    }
  }
}

void AdvertNetwork::SceneUnloading() {
  // The card survives loads with the show; nothing else of ours lives in a scene.
}

namespace {
// The card's tune: the game's own short jingle, looped.
constexpr const char* kTune = "Audio/jingle";
}  // namespace

// The full-screen card: an opaque front panel (every screen beneath it hidden and untouched),
// the video's picture, its own sound, the seconds left with a bar, and, after a few seconds, the
// skip button. Made anew for each show, so it is the newest widget and lies over every screen.
void AdvertNetwork::BuildCard() {
  if (card_) world_.Destroy(card_.get());
  SceneObject* card = world_.Create("AdvertPanel");
  world_.KeepAcrossScenes(card);
  auto* backdrop = card->Add<Backdrop>();
  backdrop->color = {0.03f, 0.04f, 0.07f, 1};
  auto image = [&](const char* name, Vec2 c, Vec2 size, Color color) {
    auto* img = world_.Create(name, card)->Add<Image>();
    img->center = c;
    img->size = size;
    img->color = color;
    img->touchable = false;
    return img;
  };
  // The "video": a stage of colour bands, drawn by the client like any panel.
  image("Screen", {640, 390}, {1040, 520}, {0.12f, 0.2f, 0.36f, 1});
  image("Band", {640, 300}, {1040, 140}, {0.2f, 0.34f, 0.56f, 1});
  image("Sun", {880, 520}, {150, 150}, {1, 0.78f, 0.3f, 1})->SetSprite(world_.resources().LoadSprite("Sprites/ui/coin"));
  auto* caption = world_.Create("txtAdvert", card)->Add<Label>();
  caption->center = {560, 440};
  caption->size = {640, 80};
  caption->fontSize = 56;
  caption->SetText(testMode_ ? "Test advert" : "Advert");
  image("TimeBack", {640, 86}, {1040, 14}, {0.2f, 0.22f, 0.27f, 1});
  image("TimeFill", {640, 86}, {1040, 14}, {1, 0.82f, 0.25f, 1})->fillAmount = 0;
  auto* countdown = world_.Create("txtAdvertTime", card)->Add<Label>();
  countdown->center = {200, 40};
  countdown->size = {240, 40};
  countdown->fontSize = 26;
  SceneObject* skip = world_.Create("SkipButton", card);
  auto* skipButton = skip->Add<Button>();
  skipButton->center = {1160, 40};
  skipButton->size = {180, 56};
  skipButton->listeners.push_back([this] { Skip(); });
  auto* skipText = world_.Create("Text", skip)->Add<Label>();
  skipText->center = {1160, 40};
  skipText->size = {160, 40};
  skipText->SetText("Skip");
  skip->SetActive(false);
  // Its own sound: the card's tune, looping while it shows (silent where there is no device).
  if (const AudioClip* tune = world_.resources().LoadClip(kTune)) {
    auto* source = card->Add<AudioSourceComponent>();
    source->clip = tune;
    source->loop = true;
    source->volume = 0.6f;
    source->Play();
  }
  card_ = card;
  UpdateCard(0);
}

void AdvertNetwork::UpdateCard(double elapsed) {
  if (!card_) return;
  int left = static_cast<int>(std::ceil(settings_.videoSeconds - elapsed - 1e-9));
  if (SceneObject* t = card_->Find("txtAdvertTime"))
    if (auto* l = t->Get<Label>()) l->SetText(std::to_string(std::max(left, 0)) + " s");
  if (SceneObject* f = card_->Find("TimeFill"))
    if (auto* img = f->Get<Image>())
      img->fillAmount = settings_.videoSeconds > 0 ? float(std::clamp(elapsed / settings_.videoSeconds, 0.0, 1.0)) : 1;
  if (SceneObject* s = card_->Find("SkipButton")) s->SetActive(elapsed + 1e-9 >= settings_.skipAfterSeconds);
}

}  // namespace sk
