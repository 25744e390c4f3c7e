#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/health_controller.h"

namespace sk {

void RegisterHeroComponents(ComponentRegistry& r) {
  r.Add<Character>("Character");
  r.Add<CharacterStat>("CharacterStat");
  r.Add<Damage>("Damage");
  r.Add<CharacterMovement>("CharacterMovement");
  r.Add<CharacterControllerM>("CharacterControllerM");
  r.Add<HealthController>("HealthController");
  r.Add<CharacterIK>("CharacterIK");
  r.Add<IK>("IK");
  r.Add<IKControlLeft>("IKControlLeft");
  r.Add<IKControlRight>("IKControlRight");
}

}  // namespace sk
