// The simulator's home loop: scripts of button presses, whole rounds of home -> match -> home,
// and the account as the backend holds it before and after, across restarts.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/lobby/lobby_fixture.h"

namespace sk::lobby_test {
namespace {

using json = nlohmann::json;

std::vector<UiPress> Script(const std::string& text) {
  std::istringstream in(text);
  std::vector<UiPress> out;
  std::string error;
  EXPECT_TRUE(ParseUiScript(in, "test.ui", out, error)) << error;
  return out;
}

HomeLoopResult RunLoop(const fs::path& dataDir, HomeLoopOptions loop, const std::string& ads = "ready") {
  SimOptions o = DeviceOptions(dataDir, ads);
  o.autopilot = true;
  SimSession s(o);
  std::string error;
  EXPECT_TRUE(s.Start(error)) << error;
  if (loop.name.empty()) loop.name = "Looper";
  return RunHomeLoop(s, loop);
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
    HomeLoopResult r = RunLoop(dir.path(), loop);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.matches.size(), 1u);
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

TEST(HomeLoop, RoundsFollowEachOther) {
  ScratchDir dir;
  HomeLoopOptions loop;
  loop.play = 0;
  loop.matches = 2;
  HomeLoopResult r = RunLoop(dir.path(), loop);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.matches.size(), 2u);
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

TEST(HomeLoop, AHelmetBoughtWithCoinsIsOwnedWornAndKept) {
  ScratchDir dir;
  HomeLoopOptions loop;
  loop.script = Script(std::string(kFirstStart) +
                       "1 press _OpenShop\n"
                       "1 press ItemController._SelectHere heavy_iron_cap\n"
                       "1 press BuyWithCoin\n"
                       "1 press _ConfirmBuy\n"
                       "1 press _OkComplete\n"
                       "2 press OpenClassesPanel\n"
                       "2 press ShopManager._Select\n");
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
  ASSERT_NE(ShopManager::instan->currentHelmet(), nullptr);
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
  EXPECT_EQ(json::parse(r.accountAfter), json::parse(r.accountBefore));
  EXPECT_NE(std::find(r.screens.begin(), r.screens.end(), "NotEnoughPanel"), r.screens.end());
  EXPECT_EQ(std::find(r.screens.begin(), r.screens.end(), "ConfirmPanel"), r.screens.end());
}

TEST(HomeLoop, OnlyAWatchedRewardedVideoAddsDiamonds) {
  struct Case {
    const char* ads;
    int added;
  } cases[] = {{"ready", 5}, {"skip", 0}, {"fail", 0}, {"none", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ads);
    ScratchDir dir;
    HomeLoopOptions loop;
    // The network is up and its video loaded 2.5 s into the start.
    loop.script = Script(std::string(kFirstStart) + "3 press _GetMoreCoin\n3 press _YesWatchAds\n");
    if (c.added) loop.script.push_back(Script("15 press _OkComplete\n")[0]);
    HomeLoopResult r = RunLoop(dir.path(), loop, c.ads);
    ASSERT_TRUE(r.ok) << r.error;
    json before = json::parse(r.accountBefore), after = json::parse(r.accountAfter);
    EXPECT_EQ(after["diamond"], before["diamond"].get<int>() + c.added);
    EXPECT_EQ(after["coin"], before["coin"]);
  }
}

TEST(HomeLoop, ACancelledWaitReturnsHomeWithoutAMatch) {
  ScratchDir dir;
  HomeLoopOptions loop;
  loop.script = Script(std::string(kFirstStart) +
                       "1 press _SelectMode\n"
                       "1 press _BattleCompetitive\n"
                       "3 press _CancelBattle\n"
                       "40 press _SelectMode\n");
  HomeLoopResult r = RunLoop(dir.path(), loop);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.matches.empty());
  EXPECT_EQ(json::parse(r.record)["matchs"], json::array({0, 0, 0, 0, 0}));
  EXPECT_EQ(std::find(r.screens.begin(), r.screens.end(), "LoadingPanel"), r.screens.end());

  // A step whose button never shows is an error naming its line.
  HomeLoopOptions bad;
  bad.script = Script(std::string(kFirstStart) + "1 press _CancelBattle\n");
  bad.stepWaitSeconds = 5;
  ScratchDir fresh;
  HomeLoopResult failed = RunLoop(fresh.path(), bad);
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error.find("line 3"), std::string::npos) << failed.error;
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
