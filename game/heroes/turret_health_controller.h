// The turret's health. A dropped frame starts empty; wrench hits of its team's Engineers fill it
// and each quarter shows the next building stage; at full health the turret is completed and
// its brain starts. Enemy hits hurt it like a fighter; destroyed, it is removed 5 s later.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/heroes/health_controller.h"

namespace sk {

class EngineerTurretController;
class BoxVolume;
class MeshVisual;

class TurretHealthController : public HealthController {
 public:
  Ref<EngineerTurretController> turretController;
  std::array<ObjRef, 6> components;  // building stages 0 to 5
  std::vector<Ref<BoxVolume>> boxColliders;  // the solid parts
  Ref<MeshVisual> mesh;
  Ref<MeshVisual> mesh1;
  Ref<MeshVisual> mesh2;
  std::string blueTeam;  // materials of team 1
  std::string blue1;

  static void Describe(Fields<TurretHealthController>& f);
  void OnCreate() override;

  void StartRun() override;
  void TakeDamage(Damage* otherDamage) override;
  void Death(Damage* otherDamage) override;
  using HealthController::Death;

  // The building stage showing now (the highest stage object that is active).
  int stage() const;

  static constexpr float kRemoveAfterSeconds = 5;

 private:
  void Build(Character* engineer, float amount);
};

}  // namespace sk
