// The movement component of a bot: it takes the place of the fighter's own. It moves nothing
// (the navigation agent walks the bot root); it turns the root towards the aimed enemy, drives
// the fighter's animation and hands death and respawn on to the brain.
#pragma once

#include "game/heroes/character_movement.h"

namespace sk {

class AIController;

class BotMovement : public CharacterMovement {
 public:
  Ref<sk::AIController> AIController;        // the competitive brain of this bot root
  // The capture brain (an AICTFController), on capture-mode bot roots; held by its base so that
  // a build without the capture mode still has the competitive bots.
  Ref<sk::AIController> aICTFController;

  static void Describe(Fields<BotMovement>& f);

  void Death(int type) override;
  void Respawn() override;
  void Move(Vec3 input) override;
  void UpdateSpeed(float s) override;

  // Takes the fighter over; called once, right after the brain created it.
  void SetCharacter(Character* c);
  using CharacterMovement::Aim;
  // Aims at a target: the attack animation runs (its events fire the weapon) and "H" tilts
  // the aim up or down towards it.
  void Aim(SceneObject* target);
  SceneObject* enemyAimed() const { return enemy.get(); }

  // The "H" value for a fighter aiming at a target.
  static float AimTilt(const SceneObject& fighter, Vec3 target);

 private:
  bool CaptureMode() const;
  ObjRef enemy;
};

}  // namespace sk
