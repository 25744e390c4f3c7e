/*
 * Removes a fighter for good: Death drops what it carries, marks it dead, spawns the leftovers at
 * its last pose and then schedules its own object for destruction.
 */
#include "game/bots/bot_health.h"

#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "platform/core/world.h"

namespace sk {

void BotHealth::Describe(Fields<BotHealth>& f) {
  f("HeadUI", &HealthController::HeadUI)("DeathEffect", &HealthController::DeathEffect)(
      "isSuper", &HealthController::isSuper)("HealthItem", &BotHealth::HealthItem)("xac", &BotHealth::xac);
}

void BotHealth::Death(Damage*) {
  SceneObject& body = character ? character->object() : object();
  // The body leaves the match: a briefcase it carries falls here rather than going with it.
  if (character && character->characterController) character->characterController->DropVali();
  if (character) character->death = true;
  death = true;
  if (HeadUI) HeadUI->SetActive(false);
  const Vec3 at = body.position();
  const Quat rot = body.rotation();
  if (DeathEffect)
    if (SceneObject* fx = world().Instantiate(*DeathEffect.tmpl, at, Quat::Identity())) world().Destroy(fx, 5);
  if (xac)
    if (SceneObject* corpse = world().Instantiate(*xac.tmpl, at, rot)) world().Destroy(corpse, 5);
  // The upper bound is exclusive, so the draw gives 0 or 1 and about half the deaths leave a
  // pickup, just ahead of the body. The draw comes first, so it happens even without a HealthItem.
  if (world().random().Range(0, 2) == 0 && HealthItem)
    world().Instantiate(*HealthItem.tmpl, at + body.forward(), rot);
  if (HeadUI) world().Destroy(HeadUI.get(), 0.1f);
  world().Destroy(&object(), 0.1f);
}

}  // namespace sk
