/*
 * Keeps the health of a turret that begins as an empty frame and is raised by hits from its own
 * side. StartRun empties the bar and sets the team colours, so the owner must be known by then.
 * From there TakeDamage sorts each hit by the attacker's team: an enemy's lowers currentHealth, an
 * engineer's goes to Build. Build adds health and switches on the stage objects in order, and the
 * last stage wakes turretController. Death ends all this through the death flag, which TakeDamage
 * checks first.
 */
#include "game/heroes/turret_health_controller.h"

#include <algorithm>

#include "game/common/match_events.h"
#include "game/common/types.h"
#include "game/heroes/character.h"
#include "game/heroes/engineer_turret_controller.h"
#include "game/heroes/match_rules.h"
#include "game/heroes/ui_on_health_controller.h"
#include "platform/animation/animator_component.h"
#include "platform/core/visual.h"
#include "platform/physics/physics_scene.h"
#include "platform/ui/ui.h"

namespace sk {

void TurretHealthController::Describe(Fields<TurretHealthController>& f) {
  f("maxHealth", &HealthController::maxHealth)("HeadUI", &HealthController::HeadUI)(
      "fillHealth", &HealthController::fillHealth)("effectDownHealth", &HealthController::effectDownHealth)(
      "effectUpHealth", &HealthController::effectUpHealth)("effectSpeed", &HealthController::effectSpeed)(
      "fires", &HealthController::fires)("turretController", &TurretHealthController::turretController)(
      "components", &TurretHealthController::components)("boxColliders", &TurretHealthController::boxColliders)(
      "mesh", &TurretHealthController::mesh)("mesh1", &TurretHealthController::mesh1)(
      "mesh2", &TurretHealthController::mesh2)("blueTeam", &TurretHealthController::blueTeam)(
      "blue1", &TurretHealthController::blue1);
}

void TurretHealthController::OnCreate() {
  // The owner is given by the Engineer that drops the frame, not found on the turret.
  if (!turretController) turretController = Get<EngineerTurretController>();
}

// Searches from the top because Build leaves earlier stages on: with 1, 2 and 3 active the answer
// is 3. With none active it is -1, so check before using it as an index.
int TurretHealthController::stage() const {
  for (int i = 5; i >= 0; --i)
    if (components[size_t(i)] && components[size_t(i)]->activeSelf()) return i;
  return -1;
}

void TurretHealthController::StartRun() {
  if (character) team = character->team;
  if (turretController) turretController->character = character;
  currentHealth = 0;
  ShowFill();
  if (effectDownHealth) effectDownHealth->fillAmount = 0;
  if (effectUpHealth) effectUpHealth->fillAmount = 0;
  // Only team 1 is recoloured; other teams keep the materials the meshes came with.
  if (team == 1) {
    if (mesh) mesh->materials = {blueTeam};
    for (MeshVisual* m : {mesh1.get(), mesh2.get()})
      if (m) m->materials = {blue1};
  }
  if (HeadUI)
    if (auto* marker = HeadUI->Get<UIOnHealthController>()) marker->SetTeam(team);
}

void TurretHealthController::TakeDamage(Damage* hit) {
  if (death || !hit || MatchOver()) return;
  Character* attacker = hit->character.get();
  if (!attacker) return;
  if (attacker->team != team) {
    currentHealth -= hit->damage;
    if (attacker->damageType == kDamageTypeBurnOnHit) Ignite();
    // Turrets have no player id: -1 stands for one in the trace.
    EnemyHitTaken(attacker, hit, -1);
    return;
  }
  // Full health still passes, since health can reach the maximum while stages are missing.
  if (attacker->heroID == kHeroEngineer && hit->canFix && currentHealth <= maxHealth) Build(attacker, hit->damage);
}

// With maxHealth 100 and hits of 50, the first hit gives health 50 and stage 1, the second gives
// 100 but only stage 2, and three more are needed to reach stage 5.
void TurretHealthController::Build(Character* engineer, float amount) {
  currentHealth = std::min(float(maxHealth), currentHealth + amount);
  auto shown = [&](int i) { return components[size_t(i)] && components[size_t(i)]->activeSelf(); };
  auto show = [&](int i) {
    if (components[size_t(i)]) components[size_t(i)]->SetActive(true);
  };
  float max = float(maxHealth);
  // At most one new stage per hit, the lowest one still missing.
  if (currentHealth > 0 && !shown(1)) {
    // The frame gives way to stage 1; later stages are added on top of the ones before.
    if (components[0]) components[0]->SetActive(false);
    show(1);
  } else if (currentHealth > 0.25f * max && !shown(2)) {
    show(2);
  } else if (currentHealth > 0.5f * max && !shown(3)) {
    show(3);
  } else if (currentHealth > 0.75f * max && !shown(4)) {
    show(4);
  } else if (currentHealth >= max && !shown(5)) {
    show(5);
    if (turretController) {
      turretController->character = engineer;
      turretController->SetEnabled(true);
      turretController->realdy = true;
    }
    if (engineer->gUIController) engineer->gUIController->Play(FighterHud::Cue::kTurretBuilt);
    // The turret now belongs to the side of whoever finished it, and later hits are sorted by that
    // team.
    team = engineer->team;
  }
  SetFires(false);
  if (fillHealth) {
    ShowFill();
    StartRising();
  }
}

void TurretHealthController::Death(Damage*) {
  death = true;
  if (turretController) {
    turretController->death = true;
    if (turretController->gunAnimator) turretController->gunAnimator->SetTrigger("Death");
  }
  if (HeadUI) HeadUI->SetActive(false);
  // Removal is delayed, so the colliders are switched off below at once; otherwise the wreck would
  // stay solid until then.
  world().Destroy(&object(), kRemoveAfterSeconds);
  for (auto& b : boxColliders)
    if (b) b->SetEnabled(false);
}

}  // namespace sk

