/*
 * Plays out the animation events of the model on show. Shots leave from the muzzle points in turn,
 * with shotIndex carrying the turn from one _Shoot to the next until _EndShoot resets it. Throws
 * only show and hide heldObject, and the end of a dance is passed to HomeManager.
 */
#include "game/lobby/hero_shop_controller.h"

#include "game/lobby/home_manager.h"
#include "platform/core/world.h"

namespace sk {

void HeroShopController::OnBegin() { audio = Get<AudioSourceComponent>(); }

// Answers only the showcase's events; the fighter's own controller answers the same names in
// an arena, so nothing here claims them as handled.
void HeroShopController::DescribeMethods(Methods& m) {
  m.PassOn("_Shoot", &HeroShopController::_Shoot).PassOn("_EndShoot", &HeroShopController::_EndShoot)
      .PassOn("_Throw", &HeroShopController::_Throw).PassOn("_EndThrow", &HeroShopController::_EndThrow)
      .PassOn("_DanceEnd", &HeroShopController::_DanceEnd);
}

void HeroShopController::_Shoot() {
  if (shotPoint.empty()) return;
  // Checked against the list's present size before indexing.
  if (shotIndex < 0 || shotIndex >= static_cast<int>(shotPoint.size())) shotIndex = 0;
  const ObjRef& at = shotPoint[size_t(shotIndex)];
  if (bulletPrefap && at) world().Instantiate(*bulletPrefap.tmpl, at->position(), at->rotation());
  // Moves on even when no projectile was made: three points give 0, 1, 2, 0.
  shotIndex = (shotIndex + 1) % static_cast<int>(shotPoint.size());
  if (shootSound && audio) audio->PlayOneShot(shootSound);
}

void HeroShopController::_EndShoot() { shotIndex = 0; }

void HeroShopController::_Throw() {
  if (heldObject) heldObject->SetActive(true);
  if (shootSound && audio) audio->PlayOneShot(shootSound);
}

void HeroShopController::_EndThrow() {
  if (heldObject) heldObject->SetActive(false);
}

void HeroShopController::_DanceEnd() {
  if (HomeManager::instan) HomeManager::instan->ResetHeroPosShow();
}

}  // namespace sk
