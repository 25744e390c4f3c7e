// The Engineer's turret: dropping the frame, the building stages by wrench hits, completion by
// a teammate Engineer, scanning and firing, and destruction.
#include <gtest/gtest.h>

#include "game/heroes/engineer_controller.h"
#include "game/heroes/engineer_turret_controller.h"
#include "game/heroes/turret_health_controller.h"
#include "tests/combat/combat_world.h"

using namespace sk;
using namespace sk::test;

namespace {

// The cast gives null for a character whose controller is of another class, and callers
// dereference the result at once, so pass only characters spawned as "Engineer".
EngineerController* Engineer(Character* c) { return dynamic_cast<EngineerController*>(c->characterController.get()); }

// Makes a new object carrying one Damage for the test to pass straight to TakeDamage, so a hit
// needs no swing, collider or physics step. canFix alone does not make a hit build: the striker
// must be an Engineer too. With an enemy as the striker the same object does harm.
Damage* Wrench(CombatWorld& w, Character* engineer, float amount, bool canFix = true) {
  SceneObject* o = w.world().Create("Wrench");
  Damage* d = o->Add<Damage>();
  d->character = engineer;
  d->damage = amount;
  d->canFix = canFix;
  return d;
}

TEST(Turret, TheUltimateDropsAFrameOnTheGroundAheadOrStaysReadyOverAGap) {
  CombatWorld w;
  Character* c = w.Spawn("Engineer", 0, {0, 0.05f, 0});
  EngineerController* eng = Engineer(c);
  eng->Ultimate();
  EngineerTurretController* t = eng->turret.get();
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(t->object().position().z, 3, 1e-3);
  EXPECT_NEAR(t->object().position().y, 0.28f, 1e-3) << "on the floor's top, lifted by 0.28";
  EXPECT_FALSE(eng->toolBox->activeSelf()) << "the toolbox is on the ground now";
  EXPECT_FALSE(t->enabled()) << "a frame's brain is off";
  EXPECT_FALSE(eng->canUltimate);
  w.Frame();
  EXPECT_FLOAT_EQ(t->turretHealthController->currentHealth, 0);
  EXPECT_EQ(t->turretHealthController->stage(), 0);

  // Over a gap (the floor ends 100 m out) the drop fails and the ultimate is ready again.
  CombatWorld w2;
  // From z = 98.5 the drop point 3 m ahead is z = 101.5, past the floor's end at 100, so there is
  // no ground to put the frame on.
  Character* edge = w2.Spawn("Engineer", 0, {0, 0.05f, 98.5f});
  Engineer(edge)->Ultimate();
  EXPECT_FALSE(Engineer(edge)->turret);
  EXPECT_TRUE(Engineer(edge)->canUltimate);
  EXPECT_TRUE(w2.Named("Turret").empty());
}

TEST(Turret, WrenchHitsShowOneStageEachAndATeammateEngineerCompletesIt) {
  CombatWorld w;
  Character* owner = w.Spawn("Engineer", 1, {0, 0.05f, 0});
  Character* mate = w.Spawn("Engineer", 1, {2, 0.05f, 0});
  Character* soldier = w.Spawn("Soldier", 1, {-2, 0.05f, 0});
  Engineer(owner)->Ultimate();
  EngineerTurretController* brain = Engineer(owner)->turret.get();
  TurretHealthController* h = brain->turretHealthController.get();
  w.Frame();
  ASSERT_EQ(h->maxHealth, 150);
  // Each of these two hits fails one condition: the Soldier's has canFix but the wrong hero, the
  // mate's has the right hero but canFix off.
  h->TakeDamage(Wrench(w, soldier, 90, true));
  h->TakeDamage(Wrench(w, mate, 90, false));
  EXPECT_FLOAT_EQ(h->currentHealth, 0) << "only an Engineer's fixing wrench builds";
  h->TakeDamage(Wrench(w, mate, 90));  // 0 -> 60 %
  EXPECT_EQ(h->stage(), 1) << "one stage per hit, however far the health jumps";
  EXPECT_FALSE(h->components[0]->activeSelf());
  // Health goes to 91 and then 92 of 150, about 61 % both times, yet each hit brings the next
  // stage: the stage catches up with the health one step per hit.
  h->TakeDamage(Wrench(w, mate, 1));
  EXPECT_EQ(h->stage(), 2);
  h->TakeDamage(Wrench(w, mate, 1));
  EXPECT_EQ(h->stage(), 3);
  EXPECT_FALSE(brain->realdy);
  h->TakeDamage(Wrench(w, mate, 30));  // 122: past 75 %
  EXPECT_EQ(h->stage(), 4);
  h->TakeDamage(Wrench(w, mate, 30));  // full
  EXPECT_EQ(h->stage(), 5);
  EXPECT_TRUE(brain->realdy);
  EXPECT_TRUE(brain->enabled());
  EXPECT_EQ(brain->character.get(), mate) << "the Engineer who completes it takes it over";
  EXPECT_EQ(h->team, 1);
  h->TakeDamage(Wrench(w, mate, 30));
  EXPECT_FLOAT_EQ(h->currentHealth, 150) << "a full turret still takes wrench hits, without change";
}

TEST(Turret, ACompletedTurretTurnsToAnEnemyAndFiresButIgnoresAHiddenOne) {
  CombatWorld w;
  Character* eng = w.Spawn("Engineer", 0, {0, 0.05f, 0});
  Engineer(eng)->Ultimate();
  EngineerTurretController* brain = Engineer(eng)->turret.get();
  TurretHealthController* h = brain->turretHealthController.get();
  w.Frame();
  // 1000 fills the 150 health with the first hit but shows one stage, so four more hits of 1 are
  // needed for stages 2 to 5; realdy comes with the fifth.
  h->TakeDamage(Wrench(w, eng, 1000));
  for (int i = 0; i < 4; ++i) h->TakeDamage(Wrench(w, eng, 1));
  ASSERT_TRUE(brain->realdy);
  // Behind the turret (it faces +z from z = 3), 8 m away: it must turn round.
  // Hidden before it comes within reach (one that hides inside is still targeted).
  Character* spy = w.Spawn("Spy", 1, {60, 0.05f, 3});
  spy->healthController->hided = true;
  spy->object().Get<CapsuleMover>()->Teleport({8, 0.05f, 3});
  w.Run(3);
  EXPECT_FLOAT_EQ(spy->healthController->currentHealth, 125) << "a hidden Spy is not added";
  EXPECT_FALSE(brain->shooting);
  // The Heavy stands 8 m from the turret, as the Spy does on the other side, so distance cannot be
  // why one is shot at and the other left alone.
  Character* enemy = w.Spawn("Heavy", 1, {-8, 0.05f, 3});
  w.Run(4);
  EXPECT_TRUE(brain->shooting);
  EXPECT_LT(enemy->healthController->currentHealth, 300);
  ASSERT_FALSE(w.hits.empty());
  EXPECT_EQ(w.hits.back().attacker, eng->playerID) << "the turret's shots are its owner's";
}

TEST(Turret, EnemyHitsDestroyAFrameAtOnceAndTheTurretGoesFiveSecondsLater) {
  CombatWorld w;
  Character* eng = w.Spawn("Engineer", 0, {0, 0.05f, 0});
  Character* enemy = w.Spawn("Soldier", 1, {5, 0.05f, 5});
  Engineer(eng)->Ultimate();
  // The Ref turns false once the object is destroyed, which the end of the test reads. h is a raw
  // pointer, so its checks come before the turret is removed.
  Ref<SceneObject> turret = &Engineer(eng)->turret->object();
  TurretHealthController* h = Engineer(eng)->turret->turretHealthController.get();
  w.Frame();
  h->TakeDamage(Wrench(w, enemy, 5));
  EXPECT_TRUE(h->death) << "a frame still at 0 health dies at the first enemy hit";
  EXPECT_TRUE(Engineer(eng)->turret->death);
  for (auto& b : h->boxColliders) EXPECT_FALSE(b->enabled());
  EXPECT_TRUE(w.deaths.empty()) << "no kill is credited for a turret";
  // The checks at 4.9 s and 5.1 s lie on either side of the five-second removal.
  w.Run(4.9);
  EXPECT_TRUE(turret);
  w.Run(0.2);
  EXPECT_FALSE(turret);
}

}  // namespace
