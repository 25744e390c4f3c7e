// Engineer: a wrench that hurts enemies and builds its team's turrets (canFix), and an ultimate
// that drops a turret frame in front of it. The frame is built up by wrench hits.
#pragma once

#include <string>

#include "game/heroes/character_controller_m.h"

namespace sk {

class EngineerTurretController;
class MeshVisual;
class BoxVolume;

class EngineerController : public CharacterControllerM {
 public:
  Ref<Damage> damageManager;     // the third-person wrench volume's (on bulletPrefap)
  Ref<Damage> damageManagerFPS;  // the first-person wrench's (on wrenchFPS)
  ObjRef toolBox;                // carried; hidden from the ultimate until the cooldown ends
  TemplateRef toolBoxPrefap;     // the turret
  Ref<EngineerTurretController> turret;  // the newest turret this Engineer dropped
  Ref<MeshVisual> toolBox0;
  Ref<MeshVisual> toolBox1;
  std::string blueMat;  // toolbox material of team 1
  ObjRef guitar;
  Ref<BoxVolume> wrenchFPS;
  float timeSwing = 0.5f;  // s of a first-person swing

  static void Describe(Fields<EngineerController>& f);
  static void DescribeMethods(Methods& m);

  void StartRun() override;
  void _Shoot() override;
  void _EndShoot() override;
  void _OffKnife();
  void Fire() override;
  void EndFire();
  void Ultimate() override;
  void Fun() override;
  void ReCanUltimate() override;

  // The frame is dropped this far in front of the Engineer, on ground found within the reach.
  static constexpr float kDropAhead = 3;
  static constexpr float kDropReach = 10;
  static constexpr float kDropLift = 0.28f;

 private:
  Routine SwingEnd();
};

}  // namespace sk
