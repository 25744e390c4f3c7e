// The home screen and the shop on a real home scene: panels opening and closing from their
// buttons, the counters' steps, the matchmaking wait, the shop's dialogs, the rewarded video and
// the interstitial with every answer of the advert network, the showcase and the loading bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "game/ads/ads_manager.h"
#include "game/lobby/hero_shop_controller.h"
#include "game/lobby/load_bar_controller.h"
#include "game/lobby/select_hero_first_time.h"
#include "game/match/arena_manager.h"
#include "game/match/coin_end_game.h"
#include "game/registry.h"
#include "platform/core/clock.h"
#include "platform/core/world.h"
#include "platform/ads/advert_network.h"
#include "platform/core/prefs.h"
#include "tests/lobby/lobby_fixture.h"

namespace sk::lobby_test {
namespace {

// Every case seeds one label and the matching balance by hand, starts the counter, and compares
// the sequence of texts the label went through, so a wrong step size or a missing last correction
// fails even when the final number is right.
TEST(HomeScreen, CountersStepTowardTheBalance) {
  struct Case {
    const char* name;
    // Picks the currency: true works on txtCoin and user.coin, false on txtDiamond and
    // user.diamond.
    bool coins;
    // The number the label shows before the counter starts, and the balance it has to arrive at.
    int shown, balance;
    std::function<void(HomeManager&)> start;
    std::vector<std::string> steps;
  };
  // Builds a start function that opens the complete panel with case c and confirms it at once. The
  // rows below use 0 for coins, 1 and 3 for diamonds, and 2 for a panel whose confirmation moves
  // no counter.
  auto okComplete = [](int c) {
    return [c](HomeManager& h) {
      h.ShowCompletePanel("test", c);
      h._OkComplete();
    };
  };
  // The texts for 0 to 45 in steps of 2: the even numbers up to 46, one past the balance, then a
  // last correction to 45. That makes 24 entries. The lambda is called on the spot, so upTo46 is
  // the list itself.
  auto upTo46 = [] {
    std::vector<std::string> s;
    for (int v = 2; v <= 46; v += 2) s.push_back(std::to_string(v));
    s.push_back("45");
    return s;
  }();
  Case cases[] = {
      {"coins up 0 to 45", true, 0, 45, okComplete(0), upTo46},
      {"coins up that dropped: at once", true, 100, 60, okComplete(0), {"60"}},
      {"diamonds up (case 1)", false, 0, 45, okComplete(1), upTo46},
      {"diamonds up (daily, case 3)", false, 10, 13, okComplete(3), {"11", "12", "13"}},
      {"coins down 100 to 40 by 4", true, 100, 40, [](HomeManager& h) { h.SubCoin(); },
       {"96", "92", "88", "84", "80", "76", "72", "68", "64", "60", "56", "52", "48", "44", "40"}},
      {"diamonds down 10 to 7 by 1", false, 10, 7, [](HomeManager& h) { h.SubDiamond(); }, {"9", "8", "7"}},
      {"another case counts nothing", true, 5, 50, okComplete(2), {}},
  };
  ScratchDir dir;
  Home h(DeviceOptions(dir.path()));
  h.Ready();
  // All cases share one Home, so each counter has to be finished before the next case seeds its
  // label.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Label* label = (c.coins ? h.home().txtCoin : h.home().txtDiamond).get();
    label->SetText(std::to_string(c.shown));
    (c.coins ? h.gm().user.coin : h.gm().user.diamond) = c.balance;
    // Taken after the label has been seeded, so that the history compared below holds what the
    // counter wrote and not the starting text.
    size_t from = h.session().trace().size();
    c.start(h.home());
    // A tenth of a second for each expected text and two more: 24 texts run for 2.6 s, and the
    // case that expects none still runs 0.2 s. The slack lets a surplus step show up in the
    // history.
    h.RunFor(0.1 * double(c.steps.size() + 2));
    EXPECT_EQ(h.LabelHistory(c.coins ? "txtCoin" : "txtDiamond", from), c.steps);
    EXPECT_FALSE(h.PanelShown("CompletePanel"));
  }
}

TEST(HomeScreen, PanelsOpenAndCloseFromTheirButtons) {
  ScratchDir dir;
  {
    // This Home lives in its own block so that it is gone before the second one starts on the same
    // directory; what the second finds can then only come from what was stored.
    Home h(DeviceOptions(dir.path()));
    h.Ready();
    Prefs* prefs = h.world().service<Prefs>();
    // A missing quality level is stored as 2 and applied.
    EXPECT_EQ(prefs->GetInt("GraphicSetting", -1), 2);
    EXPECT_EQ(h.world().qualityLevel, 2);

    h.Press("_OpenSetting");
    EXPECT_TRUE(h.PanelShown("SettingPanel"));
    EXPECT_EQ(h.home().settingSlider->value, 2);
    h.Press("_CancelSetting");
    EXPECT_FALSE(h.PanelShown("SettingPanel"));
    h.Press("_OpenSetting");
    // Moving the slider stores nothing by itself in this check; _SetGraphic is what has to close
    // the panel, save level 0 and apply it to the world.
    h.home().settingSlider->SetValue(0);
    h.Press("_SetGraphic");
    EXPECT_FALSE(h.PanelShown("SettingPanel"));
    EXPECT_EQ(prefs->GetInt("GraphicSetting", -1), 0);
    EXPECT_EQ(h.world().qualityLevel, 0);

    h.Press("_SelectMode");
    EXPECT_TRUE(h.PanelShown("GameModesPanel"));
    // The same button opens and closes this panel, so the second press has to hide it.
    h.Press("_SelectMode");
    EXPECT_FALSE(h.PanelShown("GameModesPanel"));

    h.Press("OpenClassesPanel");
    EXPECT_TRUE(h.PanelShown("ClassesPanel"));
    // A helmet is put on first so that the check after the hero change has something to lose; with
    // an empty field it would pass whatever the card did.
    h.gm().user.helmet = "heavy_iron_cap";
    h.Press("HeroShop.Select", "3");
    EXPECT_FALSE(h.PanelShown("ClassesPanel")) << "a card closes the panel";
    EXPECT_EQ(h.shop().heroShopShow->id, 3);
    EXPECT_EQ(h.gm().user.helmet, "") << "helmets belong to heroes";
    EXPECT_EQ(h.Text("BottomPanel/txtSpeed"), "Speed: 4.8");
    EXPECT_EQ(h.Text("BottomPanel/txtHealth"), "Health: 220");
    EXPECT_EQ(h.Text("BottomPanel/txtDamage"), "Damage: 12");

    h.Press("_GetMoreCoin");
    EXPECT_TRUE(h.PanelShown("ConfirmWatchPanel"));
    EXPECT_EQ(h.Text("ConfirmWatchPanel/txtConfirmWatch"), "Watch a video and get 5 diamonds?");
    h.Press("_NoWatchAds");
    EXPECT_FALSE(h.PanelShown("ConfirmWatchPanel"));

    // The hero on show is no fighter: no name or health bar floats over it.
    SceneObject* model = h.home().heroPos->GetChild(h.home().heroPos->childCount() - 1);
    // Stops the test here if the model has no HeadUI, because the next line dereferences the
    // result.
    ASSERT_NE(model->Find("HeadUI"), nullptr);
    EXPECT_FALSE(model->Find("HeadUI")->activeSelf());

    // The shop moves the hero aside, and back when it closes.
    Vec3 start = h.home().heroPos->localPosition();
    h.Press("_OpenShop");
    EXPECT_TRUE(h.PanelShown("ShopPanel"));
    // The move takes time, so the position is read after two seconds and compared within 0.1
    // rather than exactly.
    h.RunFor(2);
    EXPECT_LE(Distance(h.home().heroPos->localPosition(), h.home().openShopHeroPos->localPosition()), 0.1f);
    h.Press("_CloseShop");
    h.RunFor(2);
    EXPECT_FALSE(h.PanelShown("ShopPanel"));
    EXPECT_LE(Distance(h.home().heroPos->localPosition(), start), 0.1f);
  }
  // The stored level 0 is applied at the next start.
  Home again(DeviceOptions(dir.path()));
  again.Ready();
  EXPECT_EQ(again.world().qualityLevel, 0);
}

// A dialog whose button lies under another widget cannot be answered: every button of each open
// screen must be the topmost widget at its centre.
TEST(HomeScreen, EveryButtonOfAnOpenScreenCanBeTouched) {
  ScratchDir dir;
  Home h(DeviceOptions(dir.path()));
  h.Ready();
  UiService* ui = h.world().service<UiService>();
  // Checks one panel that must already be open. An ASSERT inside a lambda leaves only the lambda,
  // so a missing or closed panel fails the test but the panels after it are still checked.
  auto check = [&](const std::string& panel) {
    SCOPED_TRACE(panel);
    SceneObject* root = h.world().Find("Canvas/" + panel);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->activeInHierarchy());
    std::vector<Button*> buttons;
    root->GetAllInChildren<Button>(buttons);
    for (Button* b : buttons) {
      // A button on the panel's own root lies behind the panel's content, so at its centre another
      // widget may rightly be on top.
      if (&b->object() == root) continue;  // the backdrop
      PointerEvent e;
      e.position = b->center;
      // Asks the same question a touch would: which widget is topmost at this point. The
      // comparison is by pointer, so a label or image lying over the button counts as a failure
      // too.
      Widget* top = ui->TopmostAt(h.world(), e);
      EXPECT_EQ(top, b) << b->object().name() << " is under " << (top ? top->object().name() : "nothing");
    }
  };
  for (const char* bar : {"TopPanel", "BottomPanel"}) check(bar);
  h.Press("_OpenSetting");
  check("SettingPanel");
  h.Press("_CancelSetting");
  h.Press("_SelectMode");
  check("GameModesPanel");
  // The bottom bar is checked a second time because the modes panel is now open and could cover
  // its buttons.
  check("BottomPanel");
  h.Press("_SelectMode");
  h.Press("OpenClassesPanel");
  check("ClassesPanel");
  h.Press("ShopManager._Select");
  h.Press("_OpenShop");
  check("ShopPanel");
  h.Press("ItemController._SelectHere", "heavy_iron_cap");
  check("BuyPanel");
  h.Press("BuyWithCoin");
  check("ConfirmPanel");
  h.Press("_CancelConfirm");
  // With no coins left, the same buy button leads to the not-enough notice instead of the
  // confirmation checked just before.
  h.gm().user.coin = 0;
  h.Press("BuyWithCoin");
  check("NotEnoughPanel");
  h.Press("_GetMoreCoin");
  check("ConfirmWatchPanel");
  h.Press("_NoWatchAds");
  // Switched on directly, without going through an advert; the rewarded video test reaches this
  // panel by its real path, with the answer "none".
  h.home().limitAdsPanel->SetActive(true);
  check("LimitAdsPanel");
  h.Press("_OKLimitAds");
  // Case 2 is the one that counts nothing, so confirming this panel starts no counter.
  h.home().ShowCompletePanel("check", 2);
  check("CompletePanel");
  h.Press("_OkComplete");
  h.Press("_CloseShop");
  h.Press("_SelectMode");
  // The matchmaking panel comes last because opening it starts the wait for a match, which would
  // lead away from the home scene.
  h.Press("_BattleCompetitive");
  check("MatchingPanel");
}

TEST(HomeScreen, TheFirstStartPickerShowsOnceForANewAccount) {
  ScratchDir dir;
  {
    Home h(DeviceOptions(dir.path()));
    std::string error;
    // Called directly instead of through Ready, because this test needs the home scene to stop
    // with the picker still on screen. The second start below passes an empty string and must not
    // meet the picker at all.
    ASSERT_TRUE(RunHomeToReady(h.session(), "Picker", error, {60, 20000ms})) << error;
    ASSERT_TRUE(h.PanelShown("SelectHeroFirstTimePanel"));
    h.Press("SelectHeroFirstTime._Select", "3");
    auto* picker = h.world().Find("Canvas/SelectHeroFirstTimePanel")->Get<SelectHeroFirstTime>();
    EXPECT_EQ(picker->selected(), 3);
    // All ten borders are compared, so a border left on from an earlier choice fails as well as a
    // missing one on card 3.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(picker->boderSelect[size_t(i)]->activeSelf(), i == 3) << i;
    EXPECT_EQ(h.Text("SelectHeroFirstTimePanel/txtName"), "Robot");
    // The hero pressed is on show behind the picker, and the picker says what it is.
    ASSERT_TRUE(h.shop().heroShopShow);
    EXPECT_EQ(h.shop().heroShopShow->id, 3);
    EXPECT_EQ(h.Text("BottomPanel/txtHealth"), "Health: 220");
    EXPECT_EQ(h.Text("SelectHeroFirstTimePanel/txtSpeed"), "Speed: 4.8");
    EXPECT_EQ(h.Text("SelectHeroFirstTimePanel/txtHealth"), "Health: 220");
    EXPECT_EQ(h.Text("SelectHeroFirstTimePanel/txtDamage"), "Damage: 12");
    // rfind with position 0 returns 0 only when the text starts with the given words, so whatever
    // follows "Twin guns" is left open.
    EXPECT_EQ(h.Text("SelectHeroFirstTimePanel/txtWeapon").rfind("Twin guns", 0), 0u)
        << h.Text("SelectHeroFirstTimePanel/txtWeapon");
    // Goes to another hero and back, which shows that the model and the texts follow each press
    // and that _OK takes the last choice, not the first.
    h.Press("SelectHeroFirstTime._Select", "7");
    EXPECT_EQ(h.shop().heroShopShow->id, 7);
    EXPECT_EQ(h.Text("SelectHeroFirstTimePanel/txtSpeed"), "Speed: 7");
    h.Press("SelectHeroFirstTime._Select", "3");
    h.Press("SelectHeroFirstTime._OK");
    EXPECT_FALSE(h.PanelShown("SelectHeroFirstTimePanel"));
    EXPECT_TRUE(h.PanelShown("TopPanel"));
    EXPECT_EQ(h.shop().heroShopShow->id, 3) << "the choice stays on show";
    EXPECT_EQ(h.gm().user.character_use, 3);
    h.RunFor(1);
  }
  // Stored at once: the next start (before any match) finds the Robot.
  Home again(DeviceOptions(dir.path()));
  std::string error;
  ASSERT_TRUE(RunHomeToReady(again.session(), "", error, {60, 20000ms})) << error;
  EXPECT_FALSE(again.PanelShown("SelectHeroFirstTimePanel"));
  EXPECT_EQ(again.gm().user.character_use, 3);
  ASSERT_TRUE(again.shop().heroShopShow);
  EXPECT_EQ(again.shop().heroShopShow->id, 3);
}

TEST(HomeScreen, TheMatchmakingWaitRunsItsLengthAndCanBeCancelledUntilTheStart) {
  ScratchDir dir;
  // The length of the wait is drawn at random, so several seeds are tried; each must stay within
  // the same bounds.
  for (uint64_t seed : {1, 2, 3, 4}) {
    SCOPED_TRACE(seed);
    SimOptions o = DeviceOptions(dir.path());
    o.seed = seed;
    Home h(o);
    h.Ready();
    // Sets the middle of the range: with 10 here, the waits accepted below run from 6 to 15
    // seconds.
    h.gm().timeWaitMatch = 10;
    h.Press("_SelectMode");
    h.Press("_BattleCompetitive");
    double started = h.world().time().time;
    EXPECT_TRUE(h.PanelShown("MatchingPanel"));
    EXPECT_EQ(h.Text("MatchingPanel/txtGameMode"), "Competitive");
    while (!h.home().loadedMatch() && h.world().time().time - started < 30) h.Frame();
    // Read when the match has been asked for, or after 30 s if it never was; in the second case
    // the upper bound below fails instead of the loop running on.
    int waited = h.home().timeMatchingSeconds();
    EXPECT_GE(waited, 6);
    EXPECT_LE(waited, 15);
    // The match starts one second after the drawn maximum is reached. With a maximum of 9 the
    // label ends at 10 and about 10 s of game time have passed, so the drawn values lie between 5
    // and 14.
    EXPECT_EQ(waited, h.home().maxTimeMatchingSeconds() + 1);
    EXPECT_EQ(h.Text("MatchingPanel/txtTimeMatching"), std::to_string(waited));
    EXPECT_NEAR(h.world().time().time - started, waited, 0.1);
    h.home()._CancelBattle();  // too late: the start was asked for
    EXPECT_TRUE(h.PanelShown("MatchingPanel"));
    // The scene changes some frames after it is asked for, so up to 20 frames are allowed before
    // the index is checked.
    for (int i = 0; i < 20 && h.world().sceneIndex() == 0; ++i) h.Frame();
    EXPECT_EQ(h.world().sceneIndex(), 1);
  }
  // Cancelled in time: back home, the hero on show again, no match started.
  Home h(DeviceOptions(dir.path()));
  h.Ready();
  // A copy of the counters and not a reference, so that the comparison at the end is against the
  // values from before the cancelled match.
  auto counters = *h.gm().user.matchs;
  h.Press("_SelectMode");
  h.Press("_BattleCompetitive");
  h.RunFor(2);
  h.Press("_CancelBattle");
  EXPECT_FALSE(h.PanelShown("MatchingPanel"));
  // Twice the longest wait accepted above, so that a countdown of such a length, had it survived
  // the cancel, would have changed the scene by now.
  h.RunFor(30);
  EXPECT_EQ(h.world().sceneIndex(), 0);
  EXPECT_FALSE(h.home().loadedMatch());
  EXPECT_EQ(*h.gm().user.matchs, counters);
  EXPECT_NE(h.shop().heroShopShow.get(), nullptr);
}

TEST(HeroShop, ItemsAndBuyDialogs) {
  ScratchDir dir;
  Home h(DeviceOptions(dir.path()));
  h.Ready();
  // Finds the shop entry for a catalogue id, or null when the shop does not list it. Empty
  // references in the list are skipped.
  auto entryFor = [&](const std::string& id) -> ItemController* {
    for (auto& e : h.shop().itemControllers)
      if (e && e->catalogItem.ItemId == id) return e.get();
    return nullptr;
  };
  h.Press("_OpenShop");
  // The Heavy's items: its own, those tagged "All", and those naming it among others.
  for (const char* id : {"heavy_iron_cap", "heavy_horned_helm", "party_hat", "1_Victory", "3_Salute"})
    EXPECT_NE(entryFor(id), nullptr) << id;
  EXPECT_EQ(entryFor("spy_fedora"), nullptr);
  // Entries lie side by side, not on top of each other.
  EXPECT_NE(entryFor("heavy_iron_cap")->Get<Button>()->center.x, entryFor("heavy_horned_helm")->Get<Button>()->center.x);
  // A diamonds-only item.
  EXPECT_EQ(entryFor("heavy_horned_helm")->txtCoin->text, "Not coin");
  h.Press("ItemController._SelectHere", "heavy_horned_helm");
  EXPECT_TRUE(h.PanelShown("BuyPanel"));
  EXPECT_FALSE(h.PanelShown("BuyPanel/CoinGroup"));
  EXPECT_EQ(h.Text("BuyPanel/DiamondGroup/txtBuyDiamond"), "60");
  // An unowned helmet is a preview: it takes off the one worn, and goes with the shop.
  ASSERT_NE(h.shop().currentHelmet(), nullptr);
  EXPECT_EQ(h.gm().user.helmet, "");
  // A dance plays its number.
  h.Press("ItemController._SelectHere", "3_Salute");
  EXPECT_EQ(h.home().animatorCharacterShow->GetInteger("DanceId"), 3);
  h.Press("ItemController._SelectHere", "heavy_iron_cap");
  ASSERT_NE(h.shop().currentHelmet(), nullptr);

  // The price against the balance, as whole numbers.
  struct Case {
    // The item on offer costs 300 coins: exactly 300 is enough, 299 is one short, and a negative
    // balance must count as too little.
    int coins;
    bool confirms;
  } cases[] = {{300, true}, {299, false}, {-5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coins);
    // Only the balance held by the game is changed here, which is what the buy button compares
    // with the price.
    h.gm().user.coin = c.coins;
    h.Press("BuyWithCoin");
    EXPECT_TRUE(h.PanelShown("HidePanel"));
    EXPECT_EQ(h.PanelShown("ConfirmPanel"), c.confirms);
    EXPECT_EQ(h.PanelShown("NotEnoughPanel"), !c.confirms);
    if (c.confirms) {
      EXPECT_EQ(h.Text("ConfirmPanel/txtConfirmTitle"), "Buy Iron Cap with 300 coins ?");
      h.Press("_CancelConfirm");
    } else {
      h.Press("_CancelNotEnough");
    }
    EXPECT_FALSE(h.PanelShown("HidePanel"));
    EXPECT_FALSE(h.PanelShown("ConfirmPanel"));
    EXPECT_FALSE(h.PanelShown("NotEnoughPanel"));
  }
  // The notice leads to the rewarded-video offer.
  h.gm().user.diamond = 10;
  // With 10 diamonds the item cannot be paid for, so this button has to raise the same notice as
  // the coin button did.
  h.Press("BuyWithDiamond");
  ASSERT_TRUE(h.PanelShown("NotEnoughPanel"));
  h.Press("_GetMoreCoin");
  EXPECT_FALSE(h.PanelShown("NotEnoughPanel"));
  EXPECT_TRUE(h.PanelShown("ConfirmWatchPanel"));
  h.Press("_NoWatchAds");
  EXPECT_FALSE(h.PanelShown("HidePanel"));
  // These are still the starting amounts although user.coin was left at -5 and user.diamond at 10
  // above, so Balances does not read those fields. It would show a purchase that had gone through.
  EXPECT_EQ(h.Balances(), std::make_pair(500, 30)) << "nothing was bought";

  h.Press("_CloseShop");
  EXPECT_EQ(h.shop().currentHelmet(), nullptr) << "the preview ends with the shop";

  // The celebration: confetti above the hero for five seconds, the card marked as the player's.
  h.shop().BuyComplete();
  EXPECT_NE(h.world().Find("Confetti"), nullptr);
  EXPECT_EQ(h.Text("ClassesPanel/Card0/Coin"), "your");
  EXPECT_EQ(h.Text("ClassesPanel/Card0/Diamond"), "character");
  // Just past the five seconds, so that the confetti has had time to be removed.
  h.RunFor(5.1);
  EXPECT_EQ(h.world().Find("Confetti"), nullptr);
}

// A card says what the player can do with it: the chosen one is marked, an owned item shows
// "Owned" and no price, a price shows only in the currencies the item is sold for, and the buy
// buttons go with the shop.
TEST(HeroShop, CardsMarkTheChosenAndTheOwnedAndTheBuyButtonsGoWithTheShop) {
  ScratchDir dir;
  Home h(DeviceOptions(dir.path()));
  h.Ready();
  auto entryFor = [&](const std::string& id) -> ItemController* {
    for (auto& e : h.shop().itemControllers)
      if (e && e->catalogItem.ItemId == id) return e.get();
    return nullptr;
  };
  // False for an empty reference, and false as well when the object itself is on but one of its
  // parents is hidden, so it tells what the player really sees.
  auto shown = [](const ObjRef& o) { return o && o->activeInHierarchy(); };
  h.Press("_OpenShop");
  ItemController* cap = entryFor("heavy_iron_cap");
  ItemController* horned = entryFor("heavy_horned_helm");
  // Both entries are dereferenced from here on, so a missing one has to end the test.
  ASSERT_TRUE(cap && horned);
  EXPECT_TRUE(cap->txtCoin->object().activeInHierarchy() && cap->txtDiamond->object().activeInHierarchy());
  EXPECT_FALSE(horned->txtCoin->object().activeInHierarchy()) << "a diamonds-only item shows no coin price";
  EXPECT_TRUE(horned->txtDiamond->object().activeInHierarchy());
  for (auto& e : h.shop().itemControllers) EXPECT_FALSE(shown(e->selected)) << e->catalogItem.ItemId;
  h.Press("ItemController._SelectHere", "heavy_iron_cap");
  // Two cards are pressed one after the other because the mark has to move: the loop below expects
  // it on the second card and nowhere else.
  h.Press("ItemController._SelectHere", "heavy_horned_helm");
  for (auto& e : h.shop().itemControllers)
    EXPECT_EQ(shown(e->selected), e.get() == horned) << e->catalogItem.ItemId;

  // Bought: "Owned", no price; the card stays chosen.
  h.Press("ItemController._SelectHere", "heavy_iron_cap");
  h.Press("BuyWithCoin");
  h.Press("_ConfirmBuy");
  // The purchase needs time to complete before its panel can be confirmed; the card is examined
  // only after that.
  h.RunFor(2);
  h.Press("_OkComplete");
  // Looked up again after the purchase, so the checks do not depend on the entry object from
  // before it still being the one in the list.
  cap = entryFor("heavy_iron_cap");
  ASSERT_NE(cap, nullptr);
  EXPECT_TRUE(cap->bought);
  EXPECT_TRUE(shown(cap->useIt));
  EXPECT_FALSE(shown(cap->prices));
  EXPECT_TRUE(shown(cap->selected));

  // An unowned item brings the buy buttons up again. The ASSERT below makes sure they are visible,
  // or the check after closing the shop would prove nothing.
  h.Press("ItemController._SelectHere", "heavy_horned_helm");
  ASSERT_TRUE(h.PanelShown("BuyPanel"));
  h.Press("_CloseShop");
  EXPECT_FALSE(h.PanelShown("BuyPanel")) << "the buy buttons stayed on the home screen";
}

TEST(Adverts, TheRewardedVideoPaysOnlyWhenWatchedToTheEnd) {
  struct Case {
    // The answer the advert network is set to give; it goes into the options the Home is built
    // from.
    const char* ads;
    int diamondsAdded;
    const char* result;
    bool noVideoNotice;
  } cases[] = {{"ready", 5, "finished", false},
               {"skip", 0, "skipped", false},
               {"fail", 0, "failed", false},
               {"none", 0, "not_ready", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ads);
    // A new directory for each case, so that diamonds earned in one do not carry over to the next.
    ScratchDir dir;
    Home h(DeviceOptions(dir.path(), c.ads));
    h.Ready();
    auto before = h.Balances();
    size_t from = h.session().trace().size();
    h.Press("_GetMoreCoin");
    h.Press("_YesWatchAds");
    EXPECT_FALSE(h.PanelShown("ConfirmWatchPanel"));
    // Checked before any more time runs: without a video the notice is there as soon as the player
    // accepts, while for the other answers it must stay away.
    EXPECT_EQ(h.PanelShown("LimitAdsPanel"), c.noVideoNotice);
    h.RunFor(12);
    EXPECT_EQ(h.Adverts(from), std::vector<std::string>{std::string("rewardedVideo ") + c.result});
    // Coins must not move in any case. From 500 coins and 30 diamonds, a video watched to the end
    // gives 500 and 35; the other three answers leave 500 and 30.
    EXPECT_EQ(h.Balances(), std::make_pair(before.first, before.second + c.diamondsAdded));
    EXPECT_EQ(h.PanelShown("CompletePanel"), c.diamondsAdded > 0);
    if (c.diamondsAdded) {
      EXPECT_EQ(h.Text("CompletePanel/txtCompleteTitle"), "Receive 5 diamonds");
    }
    if (c.noVideoNotice) {
      h.Press("_OKLimitAds");
      EXPECT_FALSE(h.PanelShown("LimitAdsPanel"));
    }
  }
}

TEST(Adverts, TheInterstitialHoldsTheGameUntilItEnds) {
  for (const char* ads : {"ready", "skip", "fail", "none"}) {
    SCOPED_TRACE(ads);
    ScratchDir dir;
    Home h(DeviceOptions(dir.path(), ads));
    h.Ready();
    size_t from = h.session().trace().size();
    AdsManager::instan->PlayInterAd();
    bool shown = std::string(ads) != "none";
    // The pause begins within the call itself, before a frame has run. When no advert is available
    // the time scale must stay at 1, since nothing would come along to end the pause.
    EXPECT_EQ(h.world().time().timeScale, shown ? 0.0f : 1.0f);
    h.RunFor(0.5);  // game time stands still meanwhile: run on real time
    // The frame limit keeps a pause that never ends from hanging the test; the time scale check
    // below fails instead.
    for (int i = 0; i < 1200 && h.world().time().timeScale == 0; ++i) h.Frame();
    EXPECT_EQ(h.world().time().timeScale, 1.0f);
    // One advert line is expected for every answer, even when nothing was shown: "ready" ends as
    // finished, "skip" as skipped, "fail" as failed and "none" as not_ready.
    std::vector<std::string> expect{std::string("video ") +
                                    (shown ? (std::string(ads) == "ready" ? "finished" : std::string(ads) == "skip" ? "skipped" : "failed")
                                           : "not_ready")};
    EXPECT_EQ(h.Adverts(from), expect);
  }
}

TEST(Adverts, TheTestSwitchShortensMatchesAndShowsTheDiagnosticLabel) {
  ScratchDir dir;
  Home h(DeviceOptions(dir.path()));
  // Before sign-in reads the title data.
  AdsManager::instan->isTestAd = true;
  h.Ready();
  // Both modes must get the short time. The second Home, which leaves the switch alone, gives 150
  // for the first mode and so shows that 100 is the switch's doing.
  EXPECT_EQ(h.gm().matchTime[0], 100);
  EXPECT_EQ(h.gm().matchTime[1], 100);
  Home plain(DeviceOptions(dir.path()));
  plain.Ready();
  EXPECT_EQ(plain.gm().matchTime[0], 150);
  EXPECT_FALSE(plain.home().txtLog->object().activeInHierarchy());
}

TEST(Showcase, ShotsTakeTheMuzzlesInTurnAndADanceEndPutsTheModelBack) {
  ScratchDir dir;
  Home h(DeviceOptions(dir.path()));
  h.Ready();
  World& w = h.world();
  SceneObject* model = &h.home().characterStatShow->object();
  auto* show = model->Get<HeroShopController>();
  ASSERT_NE(show, nullptr) << "the model on show answers its clips' events";
  std::string error;
  // A hat serves as the bullet: the shot only needs some template that loads, and its looks play
  // no part in the checks.
  const Template* shot = w.resources().LoadTemplate("Items/Helmets/party_hat", &error);
  ASSERT_NE(shot, nullptr) << error;
  show->bulletPrefap.tmpl = shot;
  // Three muzzles are enough to see the order and the wrap back to the first one.
  for (int i = 0; i < 3; ++i) {
    SceneObject* p = w.Create("Muzzle" + std::to_string(i), model);
    p->SetLocalPosition({float(i), 2, 0});
    show->shotPoint.push_back(p);
  }
  std::vector<int> from;
  for (int i = 0; i < 4; ++i) {
    // The index is noted before each shot, so the list holds the muzzle that shot is about to use.
    from.push_back(show->nextShotPoint());
    // The handler is reached by its name through SendMessage, the way the events in an animation
    // clip reach the model.
    Message m;
    m.name = "_Shoot";
    model->SendMessage(m);
  }
  // Four shots over three muzzles use 0, 1 and 2 and then 0 again, which leaves muzzle 1 as the
  // next.
  EXPECT_EQ(from, (std::vector<int>{0, 1, 2, 0}));
  Message end;
  end.name = "_EndShoot";
  model->SendMessage(end);
  // The next muzzle would have been 1, so a 0 here can only come from the reset at the end of
  // shooting.
  EXPECT_EQ(show->nextShotPoint(), 0);

  h.home().Dance(2);
  // Pushes the model off its place, as a dance that moves its root would, so that the return to
  // the origin can be seen.
  model->SetLocalPosition({0.5f, 0, 0.3f});
  Message danceEnd;
  danceEnd.name = "_DanceEnd";
  model->SendMessage(danceEnd);
  EXPECT_EQ(model->localPosition(), Vec3{});
  EXPECT_FALSE(h.home().animatorCharacterShow->applyRootMotion);
}

TEST(Showcase, TheLoadingBarHandsOverOnlyInTheCompetitiveArena) {
  // The Competitive arena: the bar fills, disappears once and the arena goes on.
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  SimSession arena(o);
  std::string error;
  ASSERT_TRUE(arena.Start(error)) << error;
  SceneObject* panel = arena.world().Find("HUD/LoadingPanel");
  ASSERT_NE(panel, nullptr);
  Image* fill = panel->Find("Fill")->Get<Image>();
  EXPECT_LE(fill->fillAmount, 0.3f + 0.02f);
  // Negative until the panel is first seen hidden; after that the time is kept, so later frames
  // cannot overwrite it.
  double hiddenAt = -1;
  for (int i = 0; i < 600; ++i) {
    arena.Frame();
    if (hiddenAt < 0 && !panel->activeSelf()) hiddenAt = arena.SceneTime();
  }
  EXPECT_GT(fill->fillAmount, 0.98f);
  EXPECT_GT(hiddenAt, 0.5);
  // From about 0.3 to 1 at half a bar a second takes some 1.4 s; the bounds on both sides leave
  // room for the exact start and the hand-over.
  EXPECT_LT(hiddenAt, 4.0) << "about half the bar a second";

  // Elsewhere the bar stays at its last fill.
  ScratchDir dir;
  Home h(DeviceOptions(dir.path()));
  h.Ready();
  SceneObject* screen = h.world().Create("BarScreen");
  SceneObject* bar = h.world().Create("Bar", screen);
  auto* img = bar->Add<Image>();
  auto* lb = screen->Add<LoadBarController>();
  // The controller is given its image by hand because this screen is built in code and not read
  // from a scene.
  lb->fill = img;
  // Filling from empty at half a bar a second takes 2 s, so after 5 s a bar that did not stop
  // would be far past full and fail the upper bound.
  h.RunFor(5);
  EXPECT_TRUE(screen->activeSelf());
  EXPECT_GT(img->fillAmount, 0.98f);
  EXPECT_LT(img->fillAmount, 1.1f) << "the bar stops once full";
}

}  // namespace
}  // namespace sk::lobby_test

namespace sk::lobby_test {
namespace {

TEST(Adverts, ADueInterstitialPlaysBeforeTheCoinAward) {
  struct Case {
    // Decides whether an interstitial is due at the end of the match: the case with it on expects
    // one, the other expects none.
    bool testArena;
    const char* advert;  // what the trace says; "" for no advert asked
  } cases[] = {{true, "video finished"}, {false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.testArena);
    SimOptions o;
    o.contentDir = SK_CONTENT_DIR;
    o.testArena = c.testArena;
    // A short match without bots, since only what follows its end matters here.
    o.matchTime = 5;
    o.bots = false;
    SimSession arena(o);
    std::string error;
    ASSERT_TRUE(arena.Start(error)) << error;
    // The advert object the home scene would have left behind.
    arena.world().Create("AdsManager")->Add<AdsManager>();
    for (int i = 0; i < 60 * 120 && !arena.ended(); ++i) arena.Frame();
    ASSERT_TRUE(arena.ended());
    CoinEndGame* coins = CoinEndGame::instan;
    ASSERT_NE(coins, nullptr);
    // Remembers whether the game stood still in any frame before the coin panel appeared; by the
    // time the panel is up the time scale is back at 1, so looking only then would miss it.
    bool paused = false;
    for (int i = 0; i < 3000 && !Shown(coins->coinPanel); ++i) {
      arena.Frame();
      paused = paused || arena.world().time().timeScale == 0;
    }
    ASSERT_TRUE(Shown(coins->coinPanel));
    EXPECT_EQ(paused, c.testArena) << "the game stands still while the interstitial shows";
    EXPECT_EQ(arena.world().time().timeScale, 1.0f);
    std::vector<std::string> adverts;
    for (const std::string& line : arena.trace()) {
      auto j = nlohmann::json::parse(line);
      if (j["event"] == "advert") adverts.push_back(std::string(j["placement"]) + " " + std::string(j["result"]));
    }
    // An empty advert text stands for an empty list, so the second case fails if the trace holds
    // any advert line at all.
    EXPECT_EQ(adverts, c.advert[0] ? std::vector<std::string>{c.advert} : std::vector<std::string>{});
  }
}

// One of the game's scenes, changed by `edit`, loaded from a content folder of links to the game's
// own: the load's error, empty when it loads.
std::string LoadChangedScene(const std::string& scene, const std::function<void(nlohmann::json&)>& edit) {
  namespace fs = std::filesystem;
  // Gives each call a folder of its own, so that one changed scene does not overwrite another
  // within the run.
  static int n = 0;
  const fs::path dir = fs::path(::testing::TempDir()) / ("changed_scene" + std::to_string(n++));
  fs::remove_all(dir);
  fs::create_directories(dir / "scenes");
  for (auto& e : fs::directory_iterator(SK_CONTENT_DIR))
    if (e.path().filename() != "scenes" && e.path().filename() != "scenes.json")
      fs::create_directory_symlink(e.path(), dir / e.path().filename());
  // The scene is read from the game's own content and written changed into the new folder; the
  // original is not touched.
  std::ifstream in(std::string(SK_CONTENT_DIR) + "/scenes/" + scene);
  nlohmann::json j = nlohmann::json::parse(in);
  edit(j);
  // The unnamed stream is closed at the end of the statement, so the file is complete on disk
  // before Resources reads it. The same goes for the index below.
  std::ofstream(dir / "scenes" / scene) << j.dump(1);
  // The index names only the changed scene, which is why it is scene 0 when the world loads it.
  std::ofstream(dir / "scenes.json") << nlohmann::json::array({"scenes/" + scene}).dump();
  ComponentRegistry reg;
  RegisterAllComponents(reg);
  auto res = std::make_shared<Resources>(dir.string(), reg);
  std::string err;
  // The prefix keeps a failure to read the indexes apart from a failure of the scene itself.
  if (!res->LoadIndexes(err)) return "indexes: " + err;
  VirtualClock clock;
  World world(clock, res, 1);
  if (world.LoadSceneNow(0, err)) return "";
  if (!world.objects().empty()) return "half a scene stays after: " + err;
  return err;
}

// Every value of the scene's tree, depth first.
void EachValue(nlohmann::json& j, const std::function<void(nlohmann::json&)>& f) {
  // The value is handed to f before its children are visited, so f may replace or shrink it and
  // the walk goes on over what is left. f must not change the container that holds the value,
  // because that one is being iterated.
  f(j);
  if (j.is_object() || j.is_array())
    for (auto& v : j) EachValue(v, f);
}

// A scene whose wiring names what is not there, or that lacks what its match needs, stops at the
// load with the file, the object and what is wrong, instead of a press that does nothing or a
// match without bots.
TEST(SceneWiring, WhatAScenesWiringNamesOrNeedsMustBeThere) {
  // Replaces each string that equals the shop button's wiring as a whole. The returned function
  // holds its own copy of the new text, since it is called long after this lambda has returned.
  auto rewire = [](std::string to) {
    return [to](nlohmann::json& j) {
      EachValue(j, [&](nlohmann::json& v) {
        if (v.is_string() && v.get<std::string>() == "#ShopManager:_OpenShop") v = to;
      });
    };
  };
  auto dropComponent = [](std::string type) {
    return [type](nlohmann::json& j) {
      EachValue(j, [&](nlohmann::json& v) {
        // Leaves only this one value alone; EachValue still goes down into its children.
        if (!v.is_object() || !v.contains("components")) return;
        auto& cs = v["components"];
        // After an erase the next component moves into the freed place, so the index steps back to
        // look at it. At index 0 the unsigned value wraps round, and the loop's increment brings
        // it back to 0.
        for (size_t i = 0; i < cs.size(); ++i)
          if (cs[i].value("type", "") == type) cs.erase(i--);
      });
    };
  };
  auto dropField = [](std::string type, std::string field) {
    return [type, field](nlohmann::json& j) {
      EachValue(j, [&](nlohmann::json& v) {
        // Erasing a key that is not there does nothing, so components of this type without the
        // field pass unchanged.
        if (v.is_object() && v.value("type", "") == type) v.erase(field);
      });
    };
  };
  struct Case {
    const char* scene;
    std::function<void(nlohmann::json&)> edit;
    std::vector<std::string> error;  // all of these in the load's error
  } cases[] = {
      {"home.json", [](nlohmann::json&) {}, {}},
      {"home.json", rewire("#ShopManager:_OpenShopp"),
       {"scenes/home.json: object \"", "ShopBtn\": ",
        "onClick \"#ShopManager:_OpenShopp\": nothing on \"ShopManager\" has a method \"_OpenShopp\""}},
      {"home.json", rewire("#ShopManagr:_OpenShop"),
       {"scenes/home.json: object \"", "ShopBtn\": ", "onClick \"#ShopManagr:_OpenShop\": no object \"ShopManagr\""}},
      {"home.json", rewire("#ShopManager"), {"ShopBtn\": ", "onClick \"#ShopManager\" is not #path:Method"}},
      {"arena_competitive.json", dropComponent("ArenaCompetitiveController"),
       {"scenes/arena_competitive.json: object \"Arena\": the arena needs exactly one mode controller in its scene, "
        "and it has 0"}},
      {"arena_ctf.json", dropField("ArenaCTFController", "homes"),
       {"scenes/arena_ctf.json: object \"", "capture mode: homes[0] (team 0's base) is not set",
        "capture mode: homes[1] (team 1's base) is not set"}},
  };
  for (const Case& c : cases) {
    std::string err = LoadChangedScene(c.scene, c.edit);
    // The first row changes nothing and must load without an error. It shows that a failure in the
    // other rows comes from their edit and not from the copied folder.
    if (c.error.empty()) {
      EXPECT_EQ(err, "") << c.scene << " as it stands loads";
    } else {
      EXPECT_NE(err, "") << c.scene << " loads although " << c.error.back();
    }
    // Each piece is searched for on its own, which leaves the text between them open, such as the
    // part of the object's path before "ShopBtn".
    for (auto& e : c.error) EXPECT_NE(err.find(e), std::string::npos) << "want: " << e << "\ngot: " << err;
  }
}

}  // namespace
}  // namespace sk::lobby_test
