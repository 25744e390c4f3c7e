// The Demoman's grenade: a body that flies under physics and explodes once, after its fuse or at
// once when it touches an enemy fighter. The explosion opens the blast volume ("Bullet") for a
// second, so every enemy hit volume it reaches takes the thrower's damage once; then the
// grenade and its blast are removed.
#pragma once

#include "platform/core/content.h"

namespace sk {

class Character;
class Damage;
class BodyComponent;
class ColliderComponent;
struct ContactInfo;

class DemomanNadeController : public Component {
 public:
  Ref<BodyComponent> body;
  float force = 800;  // N, one step's push along the grenade's forward axis
  Ref<Character> character;
  ObjRef explosion;  // the blast effect, hidden until the explosion
  ObjRef nade;       // the grenade model, hidden at the explosion
  Ref<Damage> damageManager;  // the blast volume's damage
  ObjRef colliderDamage;      // the blast volume, open for a second
  Ref<ColliderComponent> capsule;

  static void Describe(Fields<DemomanNadeController>& f);
  void OnCreate() override;
  void OnContactBegin(const ContactInfo& c) override;

  void SetupNade(Character* thrower, float damage);
  void Explode();
  bool exploded() const { return exploded_; }

  static constexpr float kFuseSeconds = 5;
  static constexpr float kBlastSeconds = 1;

 private:
  Routine Fuse();
  Routine Blast();
  RoutineId fuse_ = 0;
  bool exploded_ = false;
  bool fuseBurnt_ = false;
  int throwerTeam_ = -1;
};

}  // namespace sk
