// The showcase model's answers to the events of its animation clips on the home screen: shots
// from its muzzle points in turn, the throw of the object held in the hand, the end of a dance.
#pragma once

#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/content.h"

namespace sk {

class HeroShopController : public Component {
 public:
  // Shooting heroes: the projectile template made at each shot. Throwing heroes: the object
  // held in the hand, shown by the throw and hidden at its end.
  TemplateRef bulletPrefap;
  ObjRef heldObject;
  std::vector<ObjRef> shotPoint;  // muzzle points, used in turn
  const AudioClip* shootSound = nullptr;  // may be absent for shots

  static void Describe(Fields<HeroShopController>& f) {
    f("bulletPrefap", &HeroShopController::bulletPrefap)("heldObject", &HeroShopController::heldObject)(
        "shotPoint", &HeroShopController::shotPoint)("shootSound", &HeroShopController::shootSound);
  }

  void OnBegin() override;
  static void DescribeMethods(Methods& m);

  void _Shoot();
  void _EndShoot();
  void _Throw();
  void _EndThrow();
  void _DanceEnd();

  int nextShotPoint() const { return shotIndex; }

 private:
  AudioSourceComponent* audio = nullptr;
  int32_t shotIndex = 0;
};

}  // namespace sk
