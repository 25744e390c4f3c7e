// Spy: a knife ("Bullet", one hit per entry) on the body and on the first-person rig, and an
// ultimate that makes it invisible for a while: turrets and bases ignore it and bots do not see
// it. Any enemy hit ends the invisibility at once.
#pragma once

#include <string>
#include <vector>

#include "game/heroes/character_controller_m.h"

namespace sk {

class MeshVisual;

class SpyController : public CharacterControllerM {
 public:
  Ref<Damage> damageManager;  // the third-person knife's
  Ref<Damage> damageFPS;      // the first-person knife's, found on knifeFPS
  std::vector<std::string> throwMaterials;    // the invisible look: arms (first two) and body
  std::vector<std::string> botThrowMaterial;  // the invisible look of a bot's body
  std::vector<std::string> defaultMaterials;  // the body's own first three, saved at StartRun
  std::string knifeDefaultMaterial;
  bool ultimated = false;  // invisible now
  float timeUltimate = 10;  // s of invisibility
  float currentTimeUltimate = 0;
  ObjRef knifeFPS;
  Ref<MeshVisual> FPSSkin;  // the first-person arms
  std::vector<std::string> FPSMaterials;  // the arms' own, saved at StartRun
  ObjRef violon;
  ObjRef pole;

  static void Describe(Fields<SpyController>& f);
  static void DescribeMethods(Methods& m);

  void StartRun() override;
  void _Shoot() override;
  void _EndShoot() override;
  void _OffKnife();
  void Fire() override;
  void EndFire();
  void Ultimate() override;
  void FinishUltimate() override;
  void Fun() override;
  void ReCanUltimate() override;

  // Seconds before the end of each stab at which the first-person knife goes back.
  static constexpr float kKnifeLead = 0.1f;

 private:
  Routine StabEnd();
  Routine Invisibility();
  void HideMarker(bool hidden);
};

}  // namespace sk
