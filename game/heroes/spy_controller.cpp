#include "game/heroes/spy_controller.h"

#include "game/heroes/character.h"
#include "game/heroes/health_controller.h"
#include "platform/animation/animator_component.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"

namespace sk {

void SpyController::Describe(Fields<SpyController>& f) {
  DescribeBase(f);
  f("damageManager", &SpyController::damageManager)("throwMaterials", &SpyController::throwMaterials)(
      "botThrowMaterial", &SpyController::botThrowMaterial)("knifeDefaultMaterial", &SpyController::knifeDefaultMaterial)(
      "timeUltimate", &SpyController::timeUltimate)("knifeFPS", &SpyController::knifeFPS)(
      "FPSSkin", &SpyController::FPSSkin)("violon", &SpyController::violon)("pole", &SpyController::pole);
}

void SpyController::DescribeMethods(Methods& m) {
  CharacterControllerM::DescribeMethods(m);
  m("_OffKnife", &SpyController::_OffKnife);
}

void SpyController::StartRun() {
  if (!damageManager && bulletPrefap.obj) damageManager = bulletPrefap.obj->Get<Damage>();
  if (knifeFPS) damageFPS = knifeFPS->Get<Damage>();
  for (Damage* d : {damageManager.get(), damageFPS.get()}) {
    if (!d) continue;
    d->character = character;
    d->damage = StatDamage();
  }
  if (FPSSkin) FPSMaterials = FPSSkin->materials;
  // The team colours are on by now (SetTeam runs before SetInfor).
  defaultMaterials.clear();
  if (character && character->skinned)
    for (size_t i = 0; i < 3 && i < character->skinned->materials.size(); ++i)
      defaultMaterials.push_back(character->skinned->materials[i]);
}

void SpyController::_Shoot() {
  CharacterControllerM::_Shoot();
  Show(bulletPrefap.obj, true);
}

void SpyController::_EndShoot() {
  CharacterControllerM::_EndShoot();
  _OffKnife();
}

void SpyController::_OffKnife() { Show(bulletPrefap.obj, false); }

// Two stabs are never closer than the shot interval; the knife is out for all but the last
// moment of each.
void SpyController::Fire() {
  if (Now() < timeNextShot) return;
  timeNextShot = Now() + timeShot;
  if (AnimatorComponent* a = CurrentAnimator()) {
    a->SetInteger("Random", world().random().Range(0, 2));
    a->SetTrigger("Fire");
  }
  Show(knifeFPS, true);
  PlayShootSound();
  StartRoutine(StabEnd());
}

Routine SpyController::StabEnd() {
  co_await WaitSeconds(timeShot - kKnifeLead);
  EndFire();
}

void SpyController::EndFire() { Show(knifeFPS, false); }

void SpyController::HideMarker(bool hidden) {
  if (IsPlayer() || !character || !character->healthController) return;
  if (SceneObject* head = character->healthController->HeadUI.get()) head->SetActive(!hidden);
}

void SpyController::Ultimate() {
  if (!canUltimate) return;
  if (!UseUltimate()) return;
  if (!BattleStarted()) {
    Fun();
    return;
  }
  currentTimeUltimate = 0;
  ultimated = true;
  if (character && character->healthController) character->healthController->hided = true;
  if (IsPlayer() && character->FPSMode) {
    if (FPSSkin && throwMaterials.size() >= 2) FPSSkin->materials = {throwMaterials[0], throwMaterials[1]};
  } else {
    if (character && character->skinned) character->skinned->materials = IsPlayer() ? throwMaterials : botThrowMaterial;
    Show(helmetObj, false);
    HideMarker(true);
  }
  StartRoutine(Invisibility());
}

// A little over timeUltimate seconds: the count goes up by 0.1 every frame and 0.1 s.
Routine SpyController::Invisibility() {
  co_await WaitSeconds(0.1);
  while (ultimated) {
    if (currentTimeUltimate > timeUltimate) {
      FinishUltimate();
      co_return;
    }
    currentTimeUltimate += 0.1f;
    co_await WaitFrame();
    co_await WaitSeconds(0.1);
  }
}

void SpyController::FinishUltimate() {
  if (!ultimated) return;
  if (character && character->healthController) character->healthController->hided = false;
  if (!IsDead()) HideMarker(false);
  // Both looks go back: the view may have changed since the start (a death in a base, a dance),
  // and restoring only the current one would leave the other invisible for good.
  if (FPSSkin) FPSSkin->materials = FPSMaterials;
  if (character && character->skinned) character->skinned->materials = defaultMaterials;
  Show(helmetObj, true);
  ultimated = false;
}

void SpyController::Fun() {
  PoseWithProp("Sing", true, weapon, violon);
  Show(pole, true);
}

void SpyController::ReCanUltimate() {
  CharacterControllerM::ReCanUltimate();
  PoseWithProp("Sing", false, weapon, violon);
  Show(pole, false);
}

}  // namespace sk
