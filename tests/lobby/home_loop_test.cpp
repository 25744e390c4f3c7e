// The simulator's home loop: scripts of button presses, whole rounds of home -> match -> home,
// and the account as the backend holds it before and after, across restarts.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/lobby/lobby_fixture.h"
#include "platform/ads/advert_network.h"
#include "game/ads/ads_manager.h"
#include "platform/core/clock.h"

namespace sk::lobby_test {
namespace {

using json = nlohmann::json;

// Parses a script that is expected to be good. A parse error fails the test but does not stop it,
// and the presses read so far are returned.
std::vector<UiPress> Script(const std::string& text) {
  std::istringstream in(text);
  std::vector<UiPress> out;
  std::string error;
  EXPECT_TRUE(ParseUiScript(in, "test.ui", out, error)) << error;
  return out;
}

HomeLoopResult RunLoop(const fs::path& dataDir, HomeLoopOptions loop, const std::string& ads = "ready",
                       std::vector<std::string>* trace = nullptr) {
  SimOptions o = DeviceOptions(dataDir, ads);
  o.autopilot = true;
  SimSession s(o);
  std::string error;
  EXPECT_TRUE(s.Start(error)) << error;
  if (loop.name.empty()) loop.name = "Looper";
  HomeLoopResult r = RunHomeLoop(s, loop);
  if (trace) *trace = s.trace();
  return r;
}

// The texts a label showed, in order.
std::vector<std::string> LabelTexts(const std::vector<std::string>& trace, const std::string& widget) {
  std::vector<std::string> out;
  for (const std::string& line : trace) {
    json e = json::parse(line);
    if (e["event"] == "label" && e["widget"] == widget) out.push_back(e["text"]);
  }
  return out;
}

// The first start of a new account closes its two notices before anything else.
const char* kFirstStart =
    "0 press SelectHeroFirstTime._OK\n"
    "0 press _OkComplete\n";

TEST(UiScript, BadLinesAreNamed) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {{"x press _OkComplete", "test.ui:1: \"x\" is not a time"},
               {"1 touch _OkComplete", "test.ui:1: expected \"press\""},
               {"# fine\n2 press", "test.ui:2: press needs an operation"},
               {"1 press Nobody.Select", "test.ui:1: unknown class \"Nobody\""},
               {"5 press _OkComplete\n1 press _OkComplete", "test.ui:2: the times go back"},
               {"1 press HeroShop.Select 3 4", "test.ui:1: unexpected \"4\""}};
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::vector<UiPress> out;
    std::string error;
    EXPECT_FALSE(ParseUiScript(in, "test.ui", out, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::vector<UiPress> ok = Script("0.5 press HeroShop.Select 3\n\n2 press _BattleCompetitive\n");
  ASSERT_EQ(ok.size(), 2u);
  EXPECT_EQ(ok[0].cls, "HeroShop");
  EXPECT_EQ(ok[0].method, "Select");
  EXPECT_EQ(ok[0].arg, "3");
  EXPECT_EQ(ok[1].line, 3);
}

TEST(HomeLoop, AWholeRoundCreditsTheMatchAwardAndEndsAtHome) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    HomeLoopOptions loop;
    loop.play = mode;
    std::vector<std::string> trace;
    HomeLoopResult r = RunLoop(dir.path(), loop, "ready", &trace);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.matches.size(), 1u);
    // A new account's first match opens with its hints, the last saying what wins this mode.
    EXPECT_EQ(std::count(r.screens.begin(), r.screens.end(), "tutorialPanel"), 1);
    EXPECT_EQ(LabelTexts(trace, "txtTutorialGoal"),
              std::vector<std::string>{mode == 1 ? "Goal: carry the enemy's briefcase to your own stand; the first "
                                                   "team to 3 captures wins"
                                                 : "Goal: outscore the enemy team before the time is up, or down all "
                                                   "five at once"});
    // They go at the battle start at the latest: the countdown is 30 s at most.
    std::vector<double> shownHidden;
    for (const std::string& line : trace) {
      json e = json::parse(line);
      if (e["event"] == "panel" && e["name"] == "tutorialPanel") shownHidden.push_back(e["t"]);
    }
    ASSERT_EQ(shownHidden.size(), 2u);
    EXPECT_LE(shownHidden[1] - shownHidden[0], 30.5);
    json before = json::parse(r.accountBefore), after = json::parse(r.accountAfter), match = json::parse(r.matches[0]);
    EXPECT_NE(match["end"], "none");
    EXPECT_EQ(match["mode"], mode == 1 ? "ctf" : "competitive");
    EXPECT_EQ(match.contains("captures"), mode == 1);
    int award = match["coin_award"];
    EXPECT_GE(award, 50);
    EXPECT_LE(award, 120) << "the title data's cap";
    EXPECT_EQ(after["coin"], before["coin"].get<int>() + award);
    EXPECT_EQ(after["diamond"], before["diamond"]);
    // The screens in the loop's order.
    std::vector<std::string> order{"TopPanel",     "GameModesPanel", "MatchingPanel", "LoadingPanel",
                                   "endGamePanel", "coinPanel",      "TopPanel"};
    size_t at = 0;
    for (const std::string& s : r.screens)
      if (at < order.size() && s == order[at]) ++at;
    EXPECT_EQ(at, order.size()) << ::testing::PrintToString(r.screens);
    // One loading screen, and it went: nothing covers the arena's controls after it.
    EXPECT_EQ(std::count(r.screens.begin(), r.screens.end(), "LoadingPanel"), 1);
    EXPECT_EQ(json::parse(r.record)["matchs"][mode], 1);

    // A second run starts where the first ended.
    HomeLoopResult again = RunLoop(dir.path(), {});
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(json::parse(again.accountBefore)["coin"], after["coin"]);
  }
}

// The hero picked at the first start is the one on show, stored and played.
TEST(HomeLoop, TheFirstHeroPickedIsShownStoredAndPlayed) {
  ScratchDir dir;
  HomeLoopOptions loop;
  loop.play = 0;
  loop.script = Script("0 press SelectHeroFirstTime._Select 3\n"
                       "0 press SelectHeroFirstTime._OK\n"
                       "0 press _OkComplete\n");
  HomeLoopResult r = RunLoop(dir.path(), loop);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.matches.size(), 1u);
  json match = json::parse(r.matches[0]);
  EXPECT_EQ(match["player_hero"], 3);
  bool played = false;
  for (auto& f : match["fighters"])
    if (!f["bot"].get<bool>()) played = f["hero"] == 3;
  EXPECT_TRUE(played) << match["fighters"].dump();
  EXPECT_EQ(json::parse(r.accountAfter)["hero"], 3);
}

TEST(HomeLoop, RoundsFollowEachOther) {
  ScratchDir dir;
  HomeLoopOptions loop;
  loop.play = 0;
  loop.matches = 2;
  HomeLoopResult r = RunLoop(dir.path(), loop);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.matches.size(), 2u);
  EXPECT_EQ(std::count(r.screens.begin(), r.screens.end(), "tutorialPanel"), 1) << "the hints are shown once";
  int awards = 0;
  for (auto& m : r.matches) {
    json j = json::parse(m);
    awards += j["coin_award"].get<int>();
    EXPECT_GT(j["frames"].get<int>(), 60 * 30) << "each match counts its own frames";
    EXPECT_LT(j["game_seconds"].get<double>(), 400);
  }
  EXPECT_EQ(json::parse(r.accountAfter)["coin"], json::parse(r.accountBefore)["coin"].get<int>() + awards);
  EXPECT_EQ(json::parse(r.record)["matchs"][0], 2);
}

// A helmet bought with coins is owned and worn at once, and still worn after a restart: whether
// the player then chooses a hero, or does nothing else at all (no hero chosen, no battle).
TEST(HomeLoop, AHelmetBoughtWithCoinsIsOwnedWornAndKept) {
  const std::string buy = std::string(kFirstStart) +
                          "1 press _OpenShop\n"
                          "1 press ItemController._SelectHere heavy_iron_cap\n"
                          "1 press BuyWithCoin\n"
                          "1 press _ConfirmBuy\n"
                          "1 press _OkComplete\n";
  for (const std::string& then : {std::string("2 press OpenClassesPanel\n2 press ShopManager._Select\n"), std::string()}) {
    SCOPED_TRACE(then.empty() ? "nothing after" : "a hero chosen after");
    ScratchDir dir;
    HomeLoopOptions loop;
    loop.script = Script(buy + then);
    HomeLoopResult r = RunLoop(dir.path(), loop);
    ASSERT_TRUE(r.ok) << r.error;
    json before = json::parse(r.accountBefore), after = json::parse(r.accountAfter);
    EXPECT_EQ(after["coin"], before["coin"].get<int>() - 300);
    EXPECT_EQ(after["inventory"], json::array({"heavy_iron_cap"}));
    EXPECT_EQ(after["helmet"], "heavy_iron_cap");

    // After a restart the account is the same and the helmet is on the hero on show.
    SimSession s(DeviceOptions(dir.path()));
    std::string error;
    ASSERT_TRUE(s.Start(error)) << error;
    HomeLoopResult again = RunHomeLoop(s, {});
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(json::parse(again.accountAfter), after);
    EXPECT_EQ(GameManagerAll::instan->user.helmet, "heavy_iron_cap");
    ASSERT_NE(ShopManager::instan->currentHelmet(), nullptr) << "on the hero on show after a restart";
  }
}

TEST(HomeLoop, APurchaseWithoutEnoughCurrencyChangesNothing) {
  ScratchDir dir;
  HomeLoopOptions loop;
  // The Horned Helm costs 60 diamonds; a new account has 30.
  loop.script = Script(std::string(kFirstStart) +
                       "1 press _OpenShop\n"
                       "1 press ItemController._SelectHere heavy_horned_helm\n"
                       "1 press BuyWithDiamond\n"
                       "1 press _CancelNotEnough\n");
  HomeLoopResult r = RunLoop(dir.path(), loop);
  ASSERT_TRUE(r.ok) << r.error;
  // The whole account is compared, not just the diamonds, so an item granted without payment would
  // show up as well.
  EXPECT_EQ(json::parse(r.accountAfter), json::parse(r.accountBefore));
  EXPECT_NE(std::find(r.screens.begin(), r.screens.end(), "NotEnoughPanel"), r.screens.end());
  // The refusal has to come before the confirmation: with 30 diamonds against a price of 60, the
  // confirm panel never opens.
  EXPECT_EQ(std::find(r.screens.begin(), r.screens.end(), "ConfirmPanel"), r.screens.end());
}

TEST(HomeLoop, OnlyAWatchedRewardedVideoAddsDiamonds) {
  struct Case {
    const char* ads;
    int added;
  } cases[] = {{"ready", 5}, {"skip", 0}, {"fail", 0}, {"none", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ads);
    // A new account for each advert outcome, so no case starts from diamonds added by the one
    // before.
    ScratchDir dir;
    HomeLoopOptions loop;
    // The network is up and its video loaded 2.5 s into the start.
    loop.script = Script(std::string(kFirstStart) + "3 press _GetMoreCoin\n3 press _YesWatchAds\n");
    // Only the watched video leads to a notice that needs closing. In the other cases this press
    // would wait for a button that does not come and fail the run. It is parsed by itself, so its
    // line number is 1, not 5.
    if (c.added) loop.script.push_back(Script("15 press _OkComplete\n")[0]);
    HomeLoopResult r = RunLoop(dir.path(), loop, c.ads);
    ASSERT_TRUE(r.ok) << r.error;
    json before = json::parse(r.accountBefore), after = json::parse(r.accountAfter);
    EXPECT_EQ(after["diamond"], before["diamond"].get<int>() + c.added);
    EXPECT_EQ(after["coin"], before["coin"]);
  }
}

// The backend pays "max_ads_per_day" (10) rewarded videos a day. The eleventh is refused
// before it plays, with a notice, also after a restart; if the game's count falls behind the
// backend's, the refused grant says so and the next video is refused first; the next day pays
// again.
TEST(HomeLoop, TheDaysLastRewardedVideoIsTheTenth) {
  ScratchDir dir;
  auto count = [](const std::vector<std::string>& screens, const char* name) {
    return std::count(screens.begin(), screens.end(), std::string(name));
  };
  auto notice = [] { return HomeManager::instan->txtLimitAds->text; };
  const std::string usedUp = "You have watched today's 10 videos. Come back tomorrow!";
  {
    std::string text = kFirstStart;
    for (int k = 0; k < 10; ++k) {
      std::string t = std::to_string(3 + 14 * k);
      text += t + " press _GetMoreCoin\n" + t + " press _YesWatchAds\n" + t + " press _OkComplete\n";
    }
    text += "143 press _GetMoreCoin\n143 press _OKLimitAds\n";
    SimSession s(DeviceOptions(dir.path()));
    std::string error;
    ASSERT_TRUE(s.Start(error)) << error;
    HomeLoopOptions loop;
    loop.name = "Watcher";
    loop.script = Script(text);
    HomeLoopResult r = RunHomeLoop(s, loop);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(json::parse(r.accountAfter)["diamond"], json::parse(r.accountBefore)["diamond"].get<int>() + 50);
    EXPECT_EQ(count(r.screens, "AdvertPanel"), 10) << "the eleventh never plays";
    EXPECT_EQ(count(r.screens, "ConfirmWatchPanel"), 10) << "nor is it offered";
    EXPECT_EQ(count(r.screens, "LimitAdsPanel"), 1);
    EXPECT_EQ(notice(), usedUp);
    EXPECT_EQ(GameManagerAll::instan->RewardedVideosToday(), 10);
  }
  {
    // A restart on the same day knows the count.
    SimSession s(DeviceOptions(dir.path()));
    std::string error;
    ASSERT_TRUE(s.Start(error)) << error;
    HomeLoopOptions loop;
    loop.script = Script("1 press _GetMoreCoin\n1 press _OKLimitAds\n");
    HomeLoopResult r = RunHomeLoop(s, loop);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(count(r.screens, "LimitAdsPanel"), 1);
    EXPECT_EQ(count(r.screens, "ConfirmWatchPanel"), 0);
    EXPECT_EQ(notice(), usedUp);

    // The game's count behind the backend's (here: it thinks the limit is higher): the video
    // plays, the backend refuses the grant, the notice says why, and the next one is refused
    // before it plays.
    GameManagerAll::instan->maxAdsPerDay = 20;
    loop.script = Script("4 press _GetMoreCoin\n4 press _YesWatchAds\n4 press _OKLimitAds\n"
                         "20 press _GetMoreCoin\n20 press _OKLimitAds\n");
    HomeLoopResult behind = RunHomeLoop(s, loop);
    ASSERT_TRUE(behind.ok) << behind.error;
    EXPECT_EQ(json::parse(behind.accountAfter)["diamond"], json::parse(behind.accountBefore)["diamond"]);
    EXPECT_EQ(count(behind.screens, "AdvertPanel"), 1);
    EXPECT_EQ(count(behind.screens, "ConfirmWatchPanel"), 1);
    EXPECT_EQ(count(behind.screens, "LimitAdsPanel"), 2);
    EXPECT_EQ(GameManagerAll::instan->RewardedVideosToday(), 20);
  }
  {
    // The next day pays again.
    SimSession s(DeviceOptions(dir.path()));
    std::string error;
    ASSERT_TRUE(s.Start(error)) << error;
    auto& clock = dynamic_cast<VirtualClock&>(s.world().clock());
    clock.SetUtc(clock.UtcNow() + 86400);
    HomeLoopOptions loop;
    loop.script = Script("0 press _OkComplete\n3 press _GetMoreCoin\n3 press _YesWatchAds\n3 press _OkComplete\n");
    HomeLoopResult r = RunHomeLoop(s, loop);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(json::parse(r.accountAfter)["diamond"], json::parse(r.accountBefore)["diamond"].get<int>() + 5);
    EXPECT_EQ(GameManagerAll::instan->RewardedVideosToday(), 1);
  }
}

TEST(HomeLoop, ACancelledWaitReturnsHomeWithoutAMatch) {
  ScratchDir dir;
  HomeLoopOptions loop;
  // The last press, long after the cancel, needs the mode button to be pressable again, which
  // shows that home is back and that no match began in the meantime.
  loop.script = Script(std::string(kFirstStart) +
                       "1 press _SelectMode\n"
                       "1 press _BattleCompetitive\n"
                       "3 press _CancelBattle\n"
                       "40 press _SelectMode\n");
  HomeLoopResult r = RunLoop(dir.path(), loop);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.matches.empty());
  // One counter for each mode, all still zero: a cancelled wait is not recorded as a match.
  EXPECT_EQ(json::parse(r.record)["matchs"], json::array({0, 0, 0, 0, 0}));
  EXPECT_EQ(std::find(r.screens.begin(), r.screens.end(), "LoadingPanel"), r.screens.end());

  // A step whose button never shows is an error naming its line.
  HomeLoopOptions bad;
  bad.script = Script(std::string(kFirstStart) + "1 press _CancelBattle\n");
  // Keeps the wait for the absent button short, so that the run gives up soon.
  bad.stepWaitSeconds = 5;
  // A second directory, since the script begins by closing first-start notices and the account in
  // the first one has already closed them.
  ScratchDir fresh;
  HomeLoopResult failed = RunLoop(fresh.path(), bad);
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error.find("line 3"), std::string::npos) << failed.error;
}

// The advert object is made anew with every home scene, but the network and the video it has
// loaded are not: back home from a match (the arena's way home destroys the advert object and
// the game state, then loads the home scene), the offer plays a video at once.
TEST(HomeLoop, ALoadedRewardedVideoSurvivesTheWayHome) {
  ScratchDir dir;
  SimSession s(DeviceOptions(dir.path()));
  std::string error;
  ASSERT_TRUE(s.Start(error)) << error;
  HomeLoopOptions loop;
  loop.name = "Returner";
  loop.script = Script(kFirstStart);
  HomeLoopResult r = RunHomeLoop(s, loop);
  ASSERT_TRUE(r.ok) << r.error;
  World& w = s.world();
  auto* net = w.service<AdvertNetwork>();
  ASSERT_NE(net, nullptr);
  for (int i = 0; i < 300 && !net->IsReady("rewardedVideo"); ++i) s.Frame();
  ASSERT_TRUE(net->IsReady("rewardedVideo"));
  AdsManager* before = AdsManager::instan;
  w.Destroy(&GameManagerAll::instan->object());
  w.Destroy(&AdsManager::instan->object());
  w.LoadScene(0);
  s.Frame();
  ASSERT_NE(AdsManager::instan, nullptr);
  EXPECT_NE(AdsManager::instan, before) << "a new advert object";
  EXPECT_TRUE(net->IsReady("rewardedVideo")) << "the loaded video is still there";
  AdsManager::instan->_PlayRewardedVideoAd();
  EXPECT_TRUE(net->IsShowing());
  EXPECT_FALSE(Shown(HomeManager::instan->limitAdsPanel));
}

// A new account meets Easy bots for its first three matches, then Normal ones; a level the player
// chose (stored with the settings) holds from the first match on, and is still there at the next
// start.
TEST(HomeLoop, ANewAccountsFirstThreeMatchesAreEasyUnlessALevelWasChosen) {
  auto levels = [](const HomeLoopResult& r) {
    std::vector<std::string> out;
    for (auto& m : r.matches) out.push_back(json::parse(m)["difficulty"].get<std::string>());
    return out;
  };
  ScratchDir fresh;
  HomeLoopOptions loop;
  loop.play = 0;
  loop.matches = 4;
  HomeLoopResult r = RunLoop(fresh.path(), loop);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(levels(r), (std::vector<std::string>{"Easy", "Easy", "Easy", "Normal"}));

  ScratchDir chosen;
  SimOptions o = DeviceOptions(chosen.path());
  o.autopilot = true;
  o.difficulty = 2;
  HomeLoopOptions one;
  one.play = 0;
  one.name = "Chooser";
  {
    SimSession s(o);
    std::string error;
    ASSERT_TRUE(s.Start(error)) << error;
    HomeLoopResult first = RunHomeLoop(s, one);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(levels(first), (std::vector<std::string>{"Hard"}));
  }
  HomeLoopResult again = RunLoop(chosen.path(), one);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(levels(again), (std::vector<std::string>{"Hard"})) << "the choice is kept with the settings";
}

}  // namespace
}  // namespace sk::lobby_test
