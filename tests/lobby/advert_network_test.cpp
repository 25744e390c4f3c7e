// The local advert network: start-up that takes time and can fail, placements ready or not,
// shows that end finished, skipped or failed, all reported to the listener in a later frame,
// and the card that a viewer sees and skips through the widget path.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ads/advert_network.h"
#include "platform/audio/audio.h"
#include "platform/core/clock.h"
#include "platform/core/resources.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace sk {
namespace {

// Each callback becomes one line of text, kept in the order it arrived, so a test can look for a
// whole event by its wording. The text of an error is dropped, which lets the tests check that an
// error came but not which one.
struct Recorder : AdvertListener {
  std::vector<std::string> heard;
  void OnAdvertReady(const std::string& p) override { heard.push_back("ready " + p); }
  void OnAdvertError(const std::string&) override { heard.push_back("error"); }
  void OnAdvertStarted(const std::string& p) override { heard.push_back("started " + p); }
  void OnAdvertFinished(const std::string& p, AdvertResult r) override {
    heard.push_back("finished " + p + " " + std::string(AdvertResultName(r)));
  }
  // The whole string has to match: "finished video" is not found in "finished video skipped".
  // Neither the count nor the order of the events is looked at.
  bool Heard(const std::string& what) const {
    for (auto& h : heard)
      if (h == what) return true;
    return false;
  }
};

class AdvertNetworkTest : public ::testing::Test {
 protected:
  // Builds a new world and network around the same recorder, and may be called several times in
  // one test. The recorder is emptied first so that events from an earlier world cannot satisfy a
  // later check.
  void Make(AdvertNetworkSettings s) {
    rec.heard.clear();
    reg.Add<Button>("Button");
    res = std::make_shared<Resources>(std::string(SK_FIXTURES) + "/content", reg);
    std::string err;
    ASSERT_TRUE(res->LoadIndexes(err)) << err;
    world = std::make_unique<World>(clock, res, 3);
    world->AddService(std::make_unique<UiService>());
    net = world->AddService(std::make_unique<AdvertNetwork>(*world, s));
    net->AddListener(&rec);
  }
  // Ticks in sixtieths of a second of real time, so 0.1 s is six ticks. The 1e-9 absorbs rounding
  // in the sum, which could otherwise add one tick too many.
  void RunFor(double seconds) {
    double until = world->time().realtime + seconds;
    while (world->time().realtime + 1e-9 < until) world->Tick(1.0 / 60);
  }
  // Up and loaded: 1.5 s of start-up and 1 s of loading with the default settings.
  void StartUp() {
    net->Initialise("4917302", false);
    RunFor(2.6);
  }

  ComponentRegistry reg;
  VirtualClock clock;
  std::shared_ptr<Resources> res;
  // Declared after the registry, clock and resources, so it is destroyed before the things it was
  // built on.
  std::unique_ptr<World> world;
  // Borrowed: the world owns the service, and each Make puts a new one here.
  AdvertNetwork* net = nullptr;
  Recorder rec;
};

TEST_F(AdvertNetworkTest, EachFillEndsTheShowAsItSays) {
  struct Case {
    AdvertFill fill;
    bool ready;
    const char* end;  // what the listener hears; "" when nothing can be shown
    double endsAfter;  // seconds of real time into the video
  } cases[] = {{AdvertFill::kReady, true, "finished", 10},
               {AdvertFill::kSkip, true, "skipped", 3},
               {AdvertFill::kFail, true, "failed", 2},
               {AdvertFill::kNone, false, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fill));
    AdvertNetworkSettings s;
    s.fill = c.fill;
    Make(s);
    StartUp();
    ASSERT_TRUE(net->IsInitialised());
    EXPECT_EQ(net->IsReady("rewardedVideo"), c.ready);
    EXPECT_EQ(rec.Heard("ready rewardedVideo"), c.ready);
    if (!c.ready) {
      // A show with nothing loaded is still answered, with an error and a failed end, but only
      // once frames have run.
      net->Show("rewardedVideo");
      EXPECT_TRUE(rec.heard.empty() || !rec.Heard("finished rewardedVideo failed")) << "answered inside Show";
      RunFor(0.1);
      EXPECT_TRUE(rec.Heard("error"));
      EXPECT_TRUE(rec.Heard("finished rewardedVideo failed"));
      continue;
    }
    net->Show("rewardedVideo");
    EXPECT_FALSE(rec.Heard("started rewardedVideo")) << "answered inside Show";
    // Show uses the video up at once: it is no longer ready even though the start has not been
    // reported yet.
    EXPECT_FALSE(net->IsReady("rewardedVideo")) << "a video is shown once";
    // Stops 0.2 s before the expected end and then passes it by 0.1 s. For the finished case that
    // is 9.8 s, still showing, and 10.1 s, over.
    RunFor(c.endsAfter - 0.2);
    EXPECT_TRUE(rec.Heard("started rewardedVideo"));
    EXPECT_TRUE(net->IsShowing());
    RunFor(0.3);
    EXPECT_FALSE(net->IsShowing());
    EXPECT_TRUE(rec.Heard(std::string("finished rewardedVideo ") + c.end)) << ::testing::PrintToString(rec.heard);
    EXPECT_EQ(world->Find("AdvertPanel"), nullptr) << "the card goes with the show";
    // Loading takes 1 s, and about 0.1 s has already gone by since the end.
    RunFor(1.1);
    EXPECT_TRUE(net->IsReady("rewardedVideo")) << "the next video loads after a show";
    rec.heard.clear();
  }
}

TEST_F(AdvertNetworkTest, StartUpTakesTimeAndCanFail) {
  Make({});
  net->Initialise("4917302", false);
  // Inside the 1.5 s of start-up; the 1.6 s further down brings the total to 2.6 s, just past
  // start-up and loading together.
  RunFor(1.0);
  EXPECT_FALSE(net->IsInitialised());
  EXPECT_FALSE(net->IsReady("video"));
  RunFor(1.6);
  EXPECT_TRUE(net->IsReady("video"));

  AdvertNetworkSettings down;
  down.failInitialise = true;
  Make(down);
  StartUp();
  EXPECT_FALSE(net->IsInitialised());
  EXPECT_TRUE(rec.Heard("error"));
  EXPECT_FALSE(net->IsReady("video"));

  // A game identifier that is not seven digits is refused at once.
  Make({});
  net->Initialise("abc", false);
  RunFor(3);
  EXPECT_FALSE(net->IsInitialised());
  EXPECT_TRUE(rec.Heard("error"));
  // Showing on a network that never came up also ends in a failed result, so whoever waits for the
  // end gets an answer.
  net->Show("video");
  RunFor(0.1);
  EXPECT_TRUE(rec.Heard("finished video failed"));
}

TEST_F(AdvertNetworkTest, TheViewerSkipsThroughTheCardOnlyOnceTheButtonShows) {
  Make({});
  StartUp();
  net->Show("video");
  RunFor(0.5);
  SceneObject* card = world->Find("AdvertPanel");
  ASSERT_NE(card, nullptr);
  SceneObject* skip = card->Find("SkipButton");
  ASSERT_NE(skip, nullptr);
  // The button is already part of the card but inactive, so it can be found now and checked again
  // later through the same pointer.
  EXPECT_FALSE(skip->activeInHierarchy());
  net->Skip();  // too early: nothing
  RunFor(0.1);
  EXPECT_TRUE(net->IsShowing());
  // Together with the waits above this is 3.2 s into the show, by which time the button is active.
  RunFor(2.6);
  ASSERT_TRUE(skip->activeInHierarchy());
  UiService* ui = world->service<UiService>();
  PointerEvent e;
  // Pressing at the button's own centre sends the skip through the UI service instead of calling
  // Skip on the network.
  e.position = skip->Get<Button>()->center;
  ui->PointerDown(*world, e);
  ui->PointerUp(*world, e);
  RunFor(0.1);
  EXPECT_TRUE(rec.Heard("finished video skipped"));
}

// The card is the panel in front while a video plays: the screen behind it is neither drawn nor
// touched, and the card has its own sound, which ends with it.
TEST_F(AdvertNetworkTest, TheCardHidesTheScreenBehindItAndPlaysItsOwnTune) {
  Make({});
  SilentAudioDevice device;
  device.world = world.get();
  world->AddService(std::make_unique<AudioService>(device));
  SceneObject* shop = world->Create("ShopPanel");
  auto* buy = world->Create("Buy", shop)->Add<Button>();
  buy->center = {1100, 660};  // where the counters and the skip button once met
  StartUp();
  net->Show("video");
  RunFor(3.5);
  SceneObject* card = world->Find("AdvertPanel");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(UiService::FrontBackdrop(*world), card->Get<Backdrop>());
  std::vector<Widget*> shown;
  UiService::WidgetsInDrawOrder(*world, shown);
  EXPECT_EQ(std::find(shown.begin(), shown.end(), buy), shown.end());
  PointerEvent e;
  e.position = buy->center;
  EXPECT_NE(world->service<UiService>()->TopmostAt(*world, e), buy);
  EXPECT_EQ(device.Count("Audio/jingle"), 1);
  RunFor(7);
  EXPECT_EQ(world->Find("AdvertPanel"), nullptr);
  shown.clear();
  UiService::WidgetsInDrawOrder(*world, shown);
  EXPECT_NE(std::find(shown.begin(), shown.end(), buy), shown.end());
}

TEST_F(AdvertNetworkTest, ARemovedListenerHearsNothingMore) {
  Make({});
  net->Initialise("4917302", false);
  // Removed after the start but before any frame has run, so whatever the start-up reports later
  // must find no listener. The 3 s cover start-up and loading.
  net->RemoveListener(&rec);
  RunFor(3);
  EXPECT_TRUE(rec.heard.empty());
  EXPECT_EQ(ParseAdvertFill("skip"), AdvertFill::kSkip);
  EXPECT_EQ(ParseAdvertFill("sometimes"), std::nullopt);
}

}  // namespace
}  // namespace sk
