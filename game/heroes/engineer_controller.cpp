/*
 * Arms and swings the wrench and drops the turret. StartRun gives both wrench volumes their owner
 * and damage. The third-person volume is opened by _Shoot and closed by _EndShoot or _OffKnife,
 * while Fire opens the first-person one and leaves a timed routine to close it. Ultimate either
 * strikes the guitar pose before the battle or stands a turret on the ground ahead, and
 * ReCanUltimate undoes what both hid.
 */
#include "game/heroes/engineer_controller.h"

#include "game/heroes/character.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/engineer_turret_controller.h"
#include "game/heroes/turret_health_controller.h"
#include "platform/animation/animator_component.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void EngineerController::Describe(Fields<EngineerController>& f) {
  DescribeBase(f);
  f("toolBox", &EngineerController::toolBox)("toolBoxPrefap", &EngineerController::toolBoxPrefap)(
      "toolBox0", &EngineerController::toolBox0)("toolBox1", &EngineerController::toolBox1)(
      "blueMat", &EngineerController::blueMat)("guitar", &EngineerController::guitar)(
      "wrenchFPS", &EngineerController::wrenchFPS)("timeSwing", &EngineerController::timeSwing);
}

void EngineerController::DescribeMethods(Methods& m) {
  // This static method hides the base's one, so without this call whatever the base registers
  // would be missing here.
  CharacterControllerM::DescribeMethods(m);
  m("_OffKnife", &EngineerController::_OffKnife);
}

void EngineerController::StartRun() {
  CharacterControllerM::StartRun();
  if (bulletPrefap.obj) damageManager = bulletPrefap.obj->Get<Damage>();
  if (wrenchFPS) damageManagerFPS = wrenchFPS->object().Get<Damage>();
  for (Damage* d : {damageManager.get(), damageManagerFPS.get()}) {
    if (!d) continue;
    d->character = character;
    // The damage is copied once, so a later change of StatDamage reaches the volumes only when
    // StartRun runs again.
    d->damage = StatDamage();
    d->canFix = true;
  }
  if (character && character->team == 1)
    for (MeshVisual* m : {toolBox0.get(), toolBox1.get()})
      if (m) m->materials = {blueMat};
}

void EngineerController::_Shoot() {
  CharacterControllerM::_Shoot();
  Show(bulletPrefap.obj, true);
}

void EngineerController::_EndShoot() {
  CharacterControllerM::_EndShoot();
  _OffKnife();
}

void EngineerController::_OffKnife() { Show(bulletPrefap.obj, false); }

void EngineerController::Fire() {
  // Only the shot interval gates a swing; the wrench uses neither clip nor reload.
  if (Now() < timeNextShot) return;
  timeNextShot = Now() + timeShot;
  if (AnimatorComponent* a = CurrentAnimator()) a->SetTrigger("Fire");
  if (wrenchFPS) wrenchFPS->SetEnabled(true);
  StartRoutine(SwingEnd());
  PlayShootSound();
}

Routine EngineerController::SwingEnd() {
  // The volume closes 0.1 s before the swing ends: a timeSwing of 0.5 keeps it open for 0.4 s.
  co_await WaitSeconds(timeSwing - 0.1f);
  EndFire();
}

void EngineerController::EndFire() {
  if (wrenchFPS) wrenchFPS->SetEnabled(false);
}

void EngineerController::Ultimate() {
  if (!canUltimate || IsDead()) return;
  if (!UseUltimate()) return;
  if (!BattleStarted()) {
    Show(toolBox, false);
    Fun();
    return;
  }
  Vec3 at = object().position() + object().forward() * kDropAhead;
  auto* ps = world().service<PhysicsScene>();
  // Without a movement component the ray tests layer 0 alone (mask 1).
  uint32_t ground = character && character->characterMovement ? uint32_t(character->characterMovement->groundMask) : 1u;
  auto hit = ps ? ps->Raycast(at, Vec3{0, -1, 0}, kDropReach, ground) : std::nullopt;
  if (!hit || !toolBoxPrefap) {
    // Nowhere to stand the frame: the ultimate is ready again, though its countdown runs on.
    canUltimate = true;
    return;
  }
  Show(toolBox, false);
  // Only the height comes from the hit: ground at y = 2 puts the turret at y = 2.28.
  SceneObject* t = world().Instantiate(*toolBoxPrefap.tmpl, {at.x, hit->point.y + kDropLift, at.z}, object().rotation());
  if (!t) return;
  turret = t->Get<EngineerTurretController>();
  if (auto* h = t->Get<TurretHealthController>()) {
    // The owner is set first so that it is already there when StartRun runs.
    h->character = character;
    h->StartRun();
  }
}

void EngineerController::Fun() {
  CharacterControllerM::Fun();
  // The wrench goes with the hand that holds it.
  ObjRef wrenchHand(bulletPrefap.obj ? bulletPrefap.obj->parent() : nullptr);
  PoseWithProp("PlayGuitar", true, wrenchHand, guitar);
}

void EngineerController::ReCanUltimate() {
  CharacterControllerM::ReCanUltimate();
  Show(toolBox, true);
  ObjRef wrenchHand(bulletPrefap.obj ? bulletPrefap.obj->parent() : nullptr);
  PoseWithProp("PlayGuitar", false, wrenchHand, guitar);
}

}  // namespace sk
