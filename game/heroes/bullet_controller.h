// A straight-flying projectile: the gun heroes' and the turret's shots. It only flies, shows
// the muzzle flash and the impact, and removes itself; the damage is dealt by the victim's hit
// volume when the projectile (tagged "Bullet") enters it.
#pragma once

#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/content.h"

namespace sk {

class Damage;
class BodyComponent;
struct ContactInfo;

class BulletController : public Component {
 public:
  float speed = 0;  // m/s; 0: does not move by itself
  float timeLife = 5;  // s before an unspent projectile removes itself
  float accuracy = 0;
  float fireRate = 0;
  TemplateRef muzzleTemplate;
  TemplateRef hitTemplate;
  const AudioClip* hitSFX = nullptr;
  std::vector<ObjRef> trails;
  float timeVFX = 1;               // s, muzzle flash and impact on scenery
  float timeTouchTakeDamage = 0.1f;  // s, impact on a fighter
  float speedRandomness = 0;
  Vec3 offset;  // added to the forward direction for flight and flash
  bool collided = false;
  Ref<Damage> damageManager;
  ObjRef muzzleVFX;
  bool nonFx = false;

  static void Describe(Fields<BulletController>& f);
  void OnCreate() override;
  void OnBegin() override;
  void OnFrame() override;
  void OnContactBegin(const ContactInfo& c) override;

  // Back to how the template made it, for a shot taken again from the pool (which also runs
  // its life time anew).
  void Rearm();

  // The muzzle flash of this shot, following the muzzle it left from.
  void SpawnMuzzle(SceneObject* shotPoint);

  Vec3 FlightDirection() const;

 private:
  Ref<BodyComponent> body_;
  float launchSpeed_ = 0;
  Vec3 launchOffset_;
};

}  // namespace sk
