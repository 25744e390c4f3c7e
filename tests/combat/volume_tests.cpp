// The heroes that hurt with volumes and throws: the grenade's fuse and contact explosion, the
// flame and the beam per physics step, the knife, and the Spy's invisibility.
#include <gtest/gtest.h>

#include "game/heroes/demoman_nade_controller.h"
#include "game/heroes/medic_controller.h"
#include "game/heroes/pyro_controller.h"
#include "game/heroes/spy_controller.h"
#include "platform/core/visual.h"
#include "tests/combat/combat_world.h"

using namespace sk;
using namespace sk::test;

namespace {

// Places a grenade from the template and sets it up for demo with 55 damage, the amount the health
// checks subtract. The force is written before SetupNade, so a launch made in that call already
// uses it; 0 leaves the grenade to drop where it was put. With zero angles it flies along +z.
DemomanNadeController* Throw(CombatWorld& w, Character* demo, Vec3 from, Vec3 euler, float force = 800) {
  const Template* t = w.world().resources().LoadTemplate("projectiles/Grenade");
  SceneObject* g = w.world().Instantiate(*t, from, Quat::Euler(euler));
  auto* nade = g->Get<DemomanNadeController>();
  nade->force = force;
  nade->SetupNade(demo, 55);
  return nade;
}

// Times from the throw: whole at 4.9 s, exploded at 5.1 s; at 5.3 s the near Heavy is down to 245
// and the second one is moved in; at 5.8 s both stand at 245; at 6.1 s the object is gone.
// Changing one Run shifts the later checks against the five-second fuse and the one-second blast.
TEST(Grenade, LandingAwayFromEnemiesItExplodesOnceAtItsFuseAndHitsEachEnemyOnce) {
  CombatWorld w;
  Character* demo = w.Spawn("Demoman", 0, {0, 0.05f, -10});
  Character* mate = w.Spawn("Soldier", 0, {1.5f, 0.05f, 0});
  Character* near = w.Spawn("Heavy", 1, {-2, 0.05f, 0});    // inside the blast at once
  Character* comer = w.Spawn("Heavy", 1, {-9, 0.05f, 0});   // walks in during its second
  // Dropped at rest among them, out of reach of the enemies' bodies.
  DemomanNadeController* nade = Throw(w, demo, {0, 0.3f, 0}, {0, 0, 0}, 0);
  // The object is destroyed during the test, so its existence is read through a Ref; nade must not
  // be used after that.
  Ref<SceneObject> g = &nade->object();
  w.Run(4.9);
  ASSERT_TRUE(g);
  EXPECT_FALSE(nade->exploded()) << "touching a teammate or the floor does not set it off";
  w.Run(0.2);
  ASSERT_TRUE(g);
  EXPECT_TRUE(nade->exploded());
  EXPECT_TRUE(nade->explosion->activeSelf());
  EXPECT_FALSE(nade->nade->activeSelf());
  w.Run(0.2);
  EXPECT_FLOAT_EQ(near->healthController->currentHealth, 300 - 55);
  EXPECT_FLOAT_EQ(mate->healthController->currentHealth, 200) << "teammates take nothing";
  EXPECT_FLOAT_EQ(demo->healthController->currentHealth, 175);
  comer->object().Get<CapsuleMover>()->Teleport({-1, 0.05f, 1});
  w.Run(0.5);
  EXPECT_FLOAT_EQ(comer->healthController->currentHealth, 300 - 55) << "walked in during the blast: hit once";
  EXPECT_FLOAT_EQ(near->healthController->currentHealth, 300 - 55) << "staying in it: not hit again";
  w.Run(0.3);
  EXPECT_FALSE(g) << "grenade and blast are removed after the blast's second";
}

TEST(Grenade, TouchingAnEnemyExplodesItAtOnceAndTheFuseNeverFiresASecondTime) {
  CombatWorld w;
  Character* demo = w.Spawn("Demoman", 0, {0, 0.05f, -4});
  Character* enemy = w.Spawn("Soldier", 1, {0, 0.05f, 3});
  DemomanNadeController* nade = Throw(w, demo, {0, 1.2f, 0}, {0, 0, 0});
  Ref<SceneObject> g = &nade->object();
  // The loop below stops after 2 s, so a grenade that does not go off fails the assertion instead
  // of hanging the test.
  double thrown = w.Now();
  while (!nade->exploded() && w.Now() < thrown + 2) w.Frame();
  ASSERT_TRUE(nade->exploded());
  EXPECT_LT(w.Now() - thrown, 0.5) << "it went off on the enemy's body, in the air";
  EXPECT_GT(nade->object().position().y, 0.5f);
  w.Run(0.2);
  EXPECT_FLOAT_EQ(enemy->healthController->currentHealth, 200 - 55);
  w.Run(1.0);
  EXPECT_FALSE(g);
  // Five seconds after the throw the fuse would have gone off: nothing more happens.
  w.Run(4.5);
  // The runs after the explosion add up to 5.7 s, so the fuse time has passed however short the
  // flight was. The single entry in w.hits also rules out a second hit that left the health
  // unchanged.
  EXPECT_FLOAT_EQ(enemy->healthController->currentHealth, 200 - 55);
  EXPECT_EQ(w.hits.size(), 1u);
}

TEST(Grenade, TheDemomanThrowsFromItsClipOnFire) {
  CombatWorld w;
  Character* demo = w.Spawn("Demoman", 0, {0, 0.05f, 0});
  demo->characterMovement->SetFPSMode();
  demo->characterController->Fire();
  w.Frame();
  ASSERT_EQ(w.Named("Grenade").size(), 1u);
  EXPECT_EQ(demo->characterController->bulletInClip, demo->characterController->clipBulletAmount - 1);
}

// --- flame and beam: one hit per physics step of overlap, of damage / 15 ---

struct StepCase {
  std::string hero;
  // The attacker is spawned on team 0, so 1 makes the victim an enemy and 0 a teammate. The test's
  // name is built from it too.
  int victimTeam;
  float start;   // the victim's health before
  float perStep; // change per step: negative for damage
};

class PerStep : public ::testing::TestWithParam<StepCase> {};

// A tick of 0.02 s runs one physics step, so ten ticks make ten hits: for the Pyro 10 * -1.2 = -12
// health.
TEST_P(PerStep, TheThirdPersonVolumeActsEveryPhysicsStepItOverlaps) {
  const StepCase& k = GetParam();
  CombatWorld w;
  Character* c = w.Spawn(k.hero, 0, {0, 0.05f, 0});
  Character* v = w.Spawn("Heavy", k.victimTeam, {0, 0.05f, 3});
  HealthController* h = v->healthController.get();
  h->currentHealth = k.start;
  c->characterController->_Shoot();  // the attack clip's event shows the body's volume
  // Overlap begins at the next step (enter), then every step reports it (stay).
  w.world().Tick(0.02);
  float before = h->currentHealth;
  for (int i = 0; i < 10; ++i) w.world().Tick(0.02);
  EXPECT_NEAR(h->currentHealth - before, 10 * k.perStep, 1e-3) << k.hero;
  c->characterController->_EndShoot();
  // One step passes between _EndShoot and the new baseline, so a hit reported while the volume
  // goes away is not taken for a later one.
  w.world().Tick(0.02);
  before = h->currentHealth;
  w.Run(0.5);
  EXPECT_FLOAT_EQ(h->currentHealth, before) << "hidden: no more hits";
}

// The amounts come to -1.2, about -0.67 and about +0.67 a step. The teammate starts at 100, so its
// gain of about 6.7 stays clear of the Heavy's 300 limit. The Medic is listed twice, so the name
// needs the victim's side as well: gtest wants unique names.
INSTANTIATE_TEST_SUITE_P(All, PerStep,
                         ::testing::Values(StepCase{"Pyro", 1, 300, -18.0f / 15}, StepCase{"Medic", 1, 300, -10.0f / 15},
                                           StepCase{"Medic", 0, 100, 10.0f / 15}),
                         [](const auto& i) { return i.param.hero + (i.param.victimTeam ? "OnEnemy" : "OnTeammate"); });

TEST(Beam, AMedicHealsATeammateUpToFullHealthAndNoFurther) {
  CombatWorld w;
  Character* medic = w.Spawn("Medic", 0, {0, 0.05f, 0});
  Character* mate = w.Spawn("Soldier", 0, {0, 0.05f, 3});
  mate->healthController->currentHealth = 199;
  medic->characterController->_Shoot();
  // Half a second is about 25 steps of 0.02 s; at 10 / 15 a step the health would reach about 215
  // without the cap.
  w.Run(0.5);
  EXPECT_FLOAT_EQ(mate->healthController->currentHealth, 200);
}

TEST(Beam, ReleasingFireSwitchesTheFirstPersonVolumeOffAtOnceAndTheBeamSoundStops) {
  for (std::string hero : {"Pyro", "Medic"}) {
    CombatWorld w;
    Character* c = w.Spawn(hero, 0, {0, 0.05f, 0});
    c->characterMovement->SetFPSMode();
    CharacterControllerM* ctl = c->characterController.get();
    // The volume is looked up by name under the object that holds bulletFPS, so the test depends
    // on the names "Flame" and "Beam" in the content.
    SceneObject* fps = hero == "Pyro" ? dynamic_cast<PyroController*>(ctl)->bulletFPS->object().parent()
                                      : dynamic_cast<MedicController*>(ctl)->bulletFPS->object().parent();
    SceneObject* volume = fps->Find(hero == "Pyro" ? "Flame" : "Beam");
    ctl->UITouchFireDown();
    w.Run(0.1);
    EXPECT_TRUE(volume->activeInHierarchy()) << hero;
    if (hero == "Medic") {
      EXPECT_TRUE(c->audioSource->isPlaying());
    }
    ctl->UITouchFireUp();
    EXPECT_FALSE(volume->activeSelf()) << hero << ": off at the release, not a frame later";
    if (hero == "Medic") {
      EXPECT_FALSE(c->audioSource->isPlaying()) << "the beam's sound stops with it";
    }
  }
}

// --- the Spy ---

TEST(Spy, StabsAreNeverCloserThanTheShotIntervalAndTheKnifeIsOutForMostOfEach) {
  CombatWorld w;
  Character* c = w.Spawn("Spy", 0, {0, 0.05f, 0});
  c->characterMovement->SetFPSMode();
  auto* spy = dynamic_cast<SpyController*>(c->characterController.get());
  // Times at which the knife appears and goes away, taken from changes between one frame and the
  // next; wasOut starts false, so a knife shown in the first frame counts as an appearance.
  std::vector<double> outAt, backAt;
  bool wasOut = false;
  double start = w.Now();
  // The loop outlasts the held fire by half a second: the fourth stab starts at 1.8 s and its
  // knife stays out for 0.6 - 0.1 = 0.5 s, to about 2.3 s.
  while (w.Now() < start + 2.5) {
    if (w.Now() < start + 2.0) spy->Fire();  // held for 2 s
    w.Frame();
    bool out = spy->knifeFPS->activeSelf();
    if (out != wasOut) {
      (out ? outAt : backAt).push_back(w.Now());
    }
    wasOut = out;
  }
  ASSERT_EQ(outAt.size(), 4u);  // at 0, 0.6, 1.2 and 1.8 s
  ASSERT_EQ(backAt.size(), 4u);
  EXPECT_EQ(w.audio().Count("Audio/knife"), 4);
  for (size_t i = 0; i < outAt.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(outAt[i] - outAt[i - 1], spy->timeShot - 1e-6);
    }
    // Changes are seen only at frame ends, so a time may be off by a frame; the tolerance is 1.5
    // frames at 60 a second, or 0.025 s.
    EXPECT_NEAR(backAt[i] - outAt[i], spy->timeShot - 0.1, 1.5 / 60) << "stab " << i;
  }
}

TEST(Spy, InvisibilityLastsALittleOverItsTimeAndAnEnemyHitEndsItAtOnce) {
  CombatWorld w;
  Character* spy = w.Spawn("Spy", 1, {0, 0.05f, 0});
  Character* enemy = w.Spawn("Soldier", 0, {0, 0.05f, 5});
  auto* ctl = dynamic_cast<SpyController*>(spy->characterController.get());
  HealthController* h = spy->healthController.get();
  // A copy, taken before Ultimate swaps the materials, to compare with after both ways the
  // invisibility ends.
  std::vector<std::string> own = spy->skinned->materials;
  ctl->Ultimate();
  EXPECT_TRUE(ctl->ultimated && h->hided);
  EXPECT_EQ(spy->skinned->materials, ctl->botThrowMaterial) << "a bot's body turns invisible";
  EXPECT_FALSE(h->HeadUI->activeSelf()) << "and its head marker goes";
  w.Run(10.0);
  EXPECT_TRUE(h->hided) << "still hidden at " << ctl->timeUltimate << " s";
  // The count goes up by 0.1 for every frame and 0.1 s: at 60 frames a second, about 11.8 s.
  w.Run(3.0);
  EXPECT_FALSE(h->hided);
  EXPECT_EQ(spy->skinned->materials, own);
  EXPECT_TRUE(h->HeadUI->activeSelf());

  // Ready again after the cooldown; this time a hit ends it.
  w.Run(double(ctl->timeWaitUltimate));
  ASSERT_TRUE(ctl->canUltimate);
  ctl->Ultimate();
  ASSERT_TRUE(h->hided);
  w.Run(1);
  SceneObject* o = w.world().Create("Hit");
  Damage* d = o->Add<Damage>();
  d->character = enemy;
  d->damage = 10;
  h->TakeDamage(d);
  EXPECT_FALSE(h->hided) << "visible at once";
  EXPECT_FALSE(ctl->ultimated);
  EXPECT_EQ(spy->skinned->materials, own);
  w.Run(10);
  EXPECT_FALSE(h->hided) << "the rest of the invisibility is lost";
}

TEST(Spy, AnUltimatePressedTwiceWithinItsCooldownDoesNothingTheSecondTime) {
  CombatWorld w;
  Character* spy = w.Spawn("Spy", 0, {0, 0.05f, 0});
  auto* ctl = dynamic_cast<SpyController*>(spy->characterController.get());
  ctl->Ultimate();
  // The first invisibility has to be over before the second press; otherwise ultimated would still
  // be true from the first, and a refused press could not be told from an accepted one.
  w.Run(ctl->timeUltimate + 3);
  ASSERT_FALSE(ctl->ultimated);
  ctl->Ultimate();  // within the cooldown
  EXPECT_FALSE(ctl->ultimated);
  EXPECT_FALSE(ctl->canUltimate);
}

}  // namespace
