// Medkits (their sizes, one fighter per kit, the arena's spots), the hold-to-collect pickup and
// the health of fighters that leave the match when they die.
#include <gtest/gtest.h>

#include <array>

#include "game/bots/bot_health.h"
#include "game/match/item_pick_up.h"
#include "game/match/medkit_controller.h"
#include "game/match/medkit_spot.h"
#include "game/match/pick_up_field.h"
#include "platform/ui/ui.h"
#include "tests/bots/bot_fixture.h"

namespace sk::bottest {
namespace {

// Objects already marked destroyed can still be in the world's list, so they are skipped; a count
// then reflects what is really left.
int CountNamed(World& w, const std::string& name) {
  int n = 0;
  for (auto& o : w.objects())
    if (o->name() == name && !o->destroyed()) ++n;
  return n;
}

TEST(Medkit, SizesAreDrawnThreeToTwoToOneAndFortyPercentVanish) {
  // Each pair holds the first and last draw of one range: 0-29 is size 0, 30-49 size 1, 50-59 size
  // 2, and 60-99 gives -1, no kit. That is 30, 20, 10 and 40 draws out of 100.
  struct { int r, size; } table[] = {{0, 0}, {29, 0}, {30, 1}, {49, 1}, {50, 2}, {59, 2}, {60, -1}, {99, -1}};
  for (auto c : table) EXPECT_EQ(MedkitController::SizeForDraw(c.r), c.size) << c.r;

  BotWorld w;
  const Template* kit = w.resources->LoadTemplate("pickups/Medkit");
  ASSERT_NE(kit, nullptr);
  const int n = 1000;
  // The kits stand on a 1 m grid, x from -20 to 19 and z from -12 to 12 (i / 40 is an integer
  // division), so no two share a place.
  for (int i = 0; i < n; ++i) w.world->Instantiate(*kit, {float(i % 40) - 20, 0, float(i / 40) - 12}, Quat::Identity());
  w.Frame();
  std::array<int, 3> sizes{};
  int kept = 0;
  std::vector<MedkitController*> kits;
  w.world->FindAllComponents(kits);
  for (MedkitController* m : kits) {
    ++kept;
    for (size_t s = 0; s < 3; ++s)
      if (m->healthAmount == MedkitController::kHealthAmounts[s]) {
        ++sizes[s];
        // The model of its size is the one shown, and it spins.
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(m->medkit[k]->activeSelf(), k == s);
        EXPECT_EQ(m->visualObj.get(), m->medkit[s].get());
      }
  }
  // Fails if a surviving kit carries an amount outside the three known ones.
  EXPECT_EQ(sizes[0] + sizes[1] + sizes[2], kept);
  // About 40 % gone at once; the rest 25 : 50 : 100 as 3 : 2 : 1 (three standard deviations).
  EXPECT_NEAR(n - kept, 400, 47);
  // Each margin is three times sqrt(n p (1 - p)), rounded up: for p = 0.3 that is 3 * sqrt(210) =
  // 43.5, so 44.
  EXPECT_NEAR(sizes[0], 300, 44);
  EXPECT_NEAR(sizes[1], 200, 38);
  EXPECT_NEAR(sizes[2], 100, 29);
}

TEST(Medkit, OneKitHealsOneFighterEvenWhenTwoTouchItInOneStep) {
  BotWorld w;
  SceneObject* o = w.world->Create("Kit");
  auto* m = o->Add<MedkitController>();
  // Sets the size directly, so the test does not depend on a draw that could make the kit vanish.
  m->Init(2);
  EXPECT_EQ(m->healthAmount, 100);
  // The amount must drop to zero inside this call, since the object's removal is only checked
  // after the next frame; a repeated call has to be harmless.
  m->Pickuped();
  EXPECT_EQ(m->healthAmount, 0) << "a second toucher in the same step would be healed again";
  m->Pickuped();
  w.Frame();
  EXPECT_EQ(CountNamed(*w.world, "Kit"), 0);
}

TEST(Medkit, ASpotPutsAKitBackAWhileAfterItWasTaken) {
  BotWorld w;
  SceneObject* o = w.world->Create("Spot");
  auto* spot = o->Add<MedkitSpot>();
  spot->medkitTemplate.tmpl = w.resources->LoadTemplate("pickups/Medkit");
  // At 5 s a try, the 60 s wait below leaves room for about twelve draws.
  spot->respawnSeconds = 5;
  // Until a kit survives its draw (60 %), each one that vanished is replaced 5 s later.
  ASSERT_TRUE(w.RunUntil(60, [&] { return spot->current() && spot->current()->Get<MedkitController>()->healthAmount > 0; }));
  spot->current()->Get<MedkitController>()->Pickuped();
  double taken = w.now();
  w.Frame();
  EXPECT_EQ(spot->current(), nullptr);
  ASSERT_TRUE(w.RunUntil(10, [&] { return spot->current() != nullptr; }));
  EXPECT_NEAR(w.now() - taken, 5, 1.1);
}

// A fighter carries the trigger sphere as a child object, and the tests move the item in and out
// of its reach while the fighter is left where it is.
struct HoldToCollect : ::testing::Test {
  BotWorld w;
  Character* fighter = nullptr;
  ItemPickUp* item = nullptr;
  PickUpField* field = nullptr;
  Image* fill = nullptr;
  void SetUp() override {
    fighter = w.Fighter("Soldier", 0, {0, 0, 0});
    SceneObject* f = w.world->Create("Field", &fighter->object());
    f->SetLayer(8);
    auto* sphere = f->Add<SphereVolume>();
    sphere->isTrigger = true;
    sphere->radius = 1.0f;
    field = f->Add<PickUpField>();
    field->healthController = fighter->healthController;
    field->speed = 0.8f;  // 1.25 s to fill
    SceneObject* it = w.world->Create("Item");
    it->SetTag("HealthItem");
    it->SetLayer(12);
    it->SetPosition({10, 0, 0});
    it->Add<BoxVolume>()->isTrigger = true;
    item = it->Add<ItemPickUp>();
    SceneObject* circle = w.world->Create("Circle", it);
    fill = circle->Add<Image>();
    fill->fillAmount = 0;
    circle->SetActive(false);
    item->cicle = circle;
    item->cicleFill = fill;
    // The item is still 10 m away here, so each test starts with no contact made.
    w.Run(0.1);
  }
  // 0.5 m lies inside the field's 1 m radius, 10 m far outside it.
  void Near(bool near) { item->object().SetPosition(near ? Vec3{0.5f, 0, 0} : Vec3{10, 0, 0}); }
};

TEST_F(HoldToCollect, StayingCloseFillsTheCircleAndTakesTheItem) {
  Near(true);
  ASSERT_TRUE(w.RunUntil(0.2, [&] { return item->pickuping; }));
  EXPECT_TRUE(field->hasPickUp);
  EXPECT_TRUE(item->cicle->activeSelf());
  // The taken item is deactivated, not destroyed, so its fill can still be read below.
  ASSERT_TRUE(w.RunUntil(2, [&] { return !item->object().activeSelf(); }));
  EXPECT_FALSE(field->hasPickUp);
  EXPECT_GE(fill->fillAmount, 1);
}

TEST_F(HoldToCollect, LeavingOrDyingReleasesTheItem) {
  Near(true);
  ASSERT_TRUE(w.RunUntil(0.2, [&] { return item->pickuping; }));
  w.Run(0.4);
  // 0.4 s at 0.8 per second is about 0.32, partly filled and well short of taking the item.
  EXPECT_GT(fill->fillAmount, 0.2f);
  Near(false);
  ASSERT_TRUE(w.RunUntil(0.2, [&] { return !item->pickuping; }));
  EXPECT_EQ(fill->fillAmount, 0);
  EXPECT_FALSE(item->cicle->activeSelf());
  EXPECT_FALSE(field->hasPickUp);
  EXPECT_TRUE(item->object().activeSelf());

  // A released item must be open to a second attempt.
  Near(true);
  ASSERT_TRUE(w.RunUntil(0.2, [&] { return item->pickuping; }));
  w.Run(0.3);
  // Only the flag is set and the item stays within reach, so the release has to come from the
  // field noticing the death, within one frame.
  fighter->healthController->death = true;
  w.Frame();
  EXPECT_FALSE(item->pickuping);
  EXPECT_EQ(fill->fillAmount, 0);
  EXPECT_TRUE(item->object().activeSelf());
}

TEST(BotHealthDeath, LeavesACorpseAndAnEffectForFiveSecondsAndSometimesAPickup) {
  int drops = 0;
  const int deaths = 40;
  for (int i = 0; i < deaths; ++i) {
    // Each death gets its own world and seed, so the drops vary between rounds but repeat from run
    // to run.
    BotWorld w(uint64_t(100 + i));
    SceneObject* o = w.world->Create("Dummy");
    o->SetPosition({2, 0, 3});
    auto* c = o->Add<Character>();
    auto* h = o->Add<BotHealth>();
    h->character = c;
    c->healthController = h;
    SceneObject* head = w.world->Create("Head", o);
    h->HeadUI = head;
    const Template* marker = w.resources->LoadTemplate("ui/DanceButton");  // any small template
    ASSERT_NE(marker, nullptr);
    // All three slots share one template, so counting a single name gives 2 without a pickup and 3
    // with one.
    h->DeathEffect.tmpl = marker;
    h->xac.tmpl = marker;
    h->HealthItem.tmpl = marker;
    w.Frame();
    h->Death(nullptr);
    // Checked before any frame runs: the flag, the hidden head and the spawned objects are all due
    // within the Death call itself.
    EXPECT_TRUE(c->death);
    EXPECT_FALSE(head->activeSelf());
    int made = CountNamed(*w.world, "DanceButton");
    ASSERT_TRUE(made == 2 || made == 3) << made;
    bool dropped = made == 3;
    drops += dropped;
    w.Run(0.2);
    EXPECT_EQ(CountNamed(*w.world, "Dummy"), 0) << "the fighter leaves the match";
    // By now 5.2 s have passed since the death: the two lasting five seconds are gone, and a
    // dropped pickup remains.
    w.Run(5);
    EXPECT_EQ(CountNamed(*w.world, "DanceButton"), dropped ? 1 : 0);
  }
  // Of 40 deaths, 11 to 29 must drop something; this rules out a drop that is rare or nearly
  // certain without fixing its exact chance.
  EXPECT_GT(drops, deaths / 4);
  EXPECT_LT(drops, deaths * 3 / 4);
}

}  // namespace
}  // namespace sk::bottest
