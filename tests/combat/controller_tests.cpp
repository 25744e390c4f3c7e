// The controller family's shared rules: dances and the views they switch, helmets, and
// carrying the briefcase.
#include <gtest/gtest.h>

#include "game/heroes/ui_on_health_controller.h"
#include "platform/animation/animator.h"
#include "tests/combat/combat_world.h"

using namespace sk;
using namespace sk::test;

namespace {

// One fighter goes through three cases in turn: a dance left to run out, a dance cut short, and a
// dance refused because the death flag is set.
TEST(Controller, ADanceHidesTheWeaponAndMovesTheBodyUntilItsEndOrADeath) {
  CombatWorld w;
  Character* c = w.Spawn("Soldier", 0, {0, 0.05f, 0});
  CharacterControllerM* ctl = c->characterController.get();
  AnimatorComponent* body = c->characterMovement->TPSAnimatoe.get();
  ctl->Dance(2);
  // No frame has run since Dance, so these four checks prove that the weapon, the movement flag,
  // root motion and the animator parameter all change inside the call itself.
  EXPECT_FALSE(ctl->weapon->activeSelf());
  EXPECT_TRUE(c->characterMovement->dancing);
  EXPECT_TRUE(body->applyRootMotion);
  EXPECT_EQ(body->GetInteger("DanceId"), 2);
  // The animator changes state only as the world ticks, so the state check needs a short run that
  // the checks above did without.
  w.Run(0.3);
  EXPECT_TRUE(body->IsInState(0, "Dance2"));
  w.Run(5.0);  // the clip's _DanceEnd event
  EXPECT_TRUE(ctl->weapon->activeSelf());
  EXPECT_FALSE(c->characterMovement->dancing);
  EXPECT_FALSE(body->applyRootMotion);
  ctl->Dance(1);
  w.Run(0.5);
  ctl->CancelDance();  // as a death does
  EXPECT_TRUE(ctl->weapon->activeSelf());
  // The weapon is back as soon as CancelDance returns, but the body still needs some frames to get
  // from the dance to Idle.
  w.Run(0.3);
  EXPECT_TRUE(body->IsInState(0, "Idle"));
  // The flag is set by hand, without a killing hit, so that the refusal inside Dance is tested
  // alone. The weapon was showing before the call and must still show after it.
  c->death = true;
  ctl->Dance(1);
  EXPECT_TRUE(ctl->weapon->activeSelf()) << "the dead do not dance";
}

// The hand goals are set by the IK pass only while something wants them (nothing in the game
// reads them); once wanted, the left hand follows its target from the next frame.
TEST(Controller, TheLeftHandGoalFollowsItsTargetOnlyWhileHandGoalsAreWanted) {
  CombatWorld w;
  Character* c = w.Spawn("Soldier", 0, {0, 0.05f, 0});
  AnimatorComponent* body = c->characterMovement->TPSAnimatoe.get();
  ASSERT_NE(body, nullptr);
  CharacterIK* ik = body->object().Get<CharacterIK>();
  ASSERT_NE(ik, nullptr);
  ASSERT_TRUE(ik->left_Hand_IKtarget);
  // This is the weight the goal is expected to carry at the end. While hand goals are not wanted,
  // the goal must stay at 0 in spite of it.
  ik->IKWeight = 1;
  auto* svc = w.world().service<AnimationService>();
  EXPECT_FALSE(svc->HandGoalsWanted());
  w.Run(0.2);
  // The goal is held by reference, so the checks after the second run read the updated values
  // without fetching it again.
  const anim::HandGoal& goal = body->animator()->GetHandGoal(anim::Hand::Left);
  EXPECT_EQ(goal.positionWeight, 0.0f);
  svc->SetHandGoalsWanted(true);
  w.Run(0.2);
  EXPECT_EQ(goal.positionWeight, 1.0f);
  EXPECT_LT(Distance(goal.position, ik->left_Hand_IKtarget->position()), 1e-4f);
}

// Wears a known helmet, replaces it with another known one, then asks for a name that does not
// exist.
TEST(Controller, AHelmetSitsOnTheHelmetPointAndAMissingOneIsReportedNotWorn) {
  CombatWorld w;
  Character* c = w.Spawn("Spy", 0, {0, 0.05f, 0});
  CharacterControllerM* ctl = c->characterController.get();
  ctl->WearHelmet("spy_fedora");
  ASSERT_TRUE(ctl->helmetObj);
  EXPECT_EQ(ctl->helmetObj->parent(), c->characterStat->helmetPos.get());
  // A local offset of zero under the helmet point means the helmet sits exactly on it, wherever
  // the fighter stands or faces.
  EXPECT_LT(ctl->helmetObj->localPosition().Magnitude(), 1e-6f);
  SceneObject* first = ctl->helmetObj.get();
  ctl->WearHelmet("party_hat");
  w.Frame();
  EXPECT_NE(ctl->helmetObj.get(), first) << "a new helmet replaces the old one";
  ctl->WearHelmet("no_such_helmet");
  EXPECT_TRUE(ctl->helmetObj) << "an unknown item leaves the helmet on";
}

// A stand-in for the briefcase: it only records that it was let fall.
struct Briefcase : Component {
  int drops = 0;
  // Letting go reaches the briefcase as a message named "Drop", so this small component can take
  // its place. Messages with other names return false and leave the count alone.
  bool OnMessage(const Message& m) override {
    if (m.name != "Drop") return false;
    ++drops;
    return true;
  }
};

TEST(Controller, CarryingTheBriefcaseSlowsTheCarrierAndDeathDropsIt) {
  CombatWorld w;
  Character* c = w.Spawn("Scout", 0, {0, 0.05f, 0});
  CharacterControllerM* ctl = c->characterController.get();
  // The speed is read before the pickup, as it is the base for both later checks: three quarters
  // of it while carrying (4 would become 3), and the full value again after delivery.
  float speed = c->characterMovement->speed;
  ASSERT_FLOAT_EQ(ctl->defaultSpeed, speed);
  auto* vali = w.world().Create("Briefcase")->Add<Briefcase>();
  ctl->PickupValies(vali);
  EXPECT_TRUE(ctl->isHoldVali);
  EXPECT_FLOAT_EQ(c->characterMovement->speed, speed * 0.75f);
  ctl->ValiBackHome();  // delivered: no drop
  EXPECT_EQ(vali->drops, 0);
  EXPECT_FLOAT_EQ(c->characterMovement->speed, speed);
  // Delivery ended the first carry, so the fighter must pick the briefcase up again before the
  // death can drop it.
  ctl->PickupValies(vali);
  Character* enemy = w.Spawn("Soldier", 1, {0, 0.05f, 5});
  SceneObject* o = w.world().Create("Hit");
  Damage* d = o->Add<Damage>();
  d->character = enemy;
  // The hit is made far larger than an ordinary one so that it kills at once. The drop is checked
  // right after TakeDamage, with no frame between.
  d->damage = 1000;
  c->healthController->TakeDamage(d);
  EXPECT_EQ(vali->drops, 1);
  EXPECT_FALSE(ctl->isHoldVali);
  // The death has already cleared isHoldVali, so this call must send nothing and the count stays
  // at 1.
  ctl->DropVali();
  EXPECT_EQ(vali->drops, 1) << "only a carrier drops";
}

TEST(Controller, TheHeadMarkerNamesTheFighterInItsTeamColour) {
  CombatWorld w;
  Character* c = w.Spawn("Medic", 1, {0, 0.05f, 0});
  UIOnHealthController* marker = c->UIOnHead.get();
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->txtName->text, c->characterName);
  // The colours are indexed by team. The fighter is on team 1, so a marker that kept the colour of
  // team 0 would fail here.
  EXPECT_EQ(marker->fillHealth->color, marker->fillColor[1]);
  EXPECT_EQ(c->skinned->materials, c->blueTeamMats) << "team 1 wears the blue materials";
}

}  // namespace
