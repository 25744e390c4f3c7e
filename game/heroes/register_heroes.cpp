/*
 * Enters the hero components in the registry, each type under a fixed string name. It holds no
 * state of its own; the caller supplies the registry to fill.
 */
#include "game/heroes/bullet_controller.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/demoman_controller.h"
#include "game/heroes/demoman_nade_controller.h"
#include "game/heroes/engineer_controller.h"
#include "game/heroes/engineer_turret_controller.h"
#include "game/heroes/health_controller.h"
#include "game/heroes/heavy_controller.h"
#include "game/heroes/medic_controller.h"
#include "game/heroes/pooling.h"
#include "game/heroes/pyro_controller.h"
#include "game/heroes/robot_controller.h"
#include "game/heroes/scout_controller.h"
#include "game/heroes/sniper_controller.h"
#include "game/heroes/soldier_controller.h"
#include "game/heroes/spy_controller.h"
#include "game/heroes/turret_health_controller.h"
#include "game/heroes/ui_on_health_controller.h"

namespace sk {

// A new component needs its header included above and a line here. The names are string literals,
// so renaming a class does not change the name it is registered under.
void RegisterHeroComponents(ComponentRegistry& r) {
  r.Add<Character>("Character");
  r.Add<CharacterStat>("CharacterStat");
  r.Add<Damage>("Damage");
  r.Add<CharacterMovement>("CharacterMovement");
  // The shared controller has its own entry besides the heroes derived from it.
  r.Add<CharacterControllerM>("CharacterControllerM");
  r.Add<HeavyController>("HeavyController");
  r.Add<SoldierController>("SoldierController");
  r.Add<ScoutController>("ScoutController");
  r.Add<SniperController>("SniperController");
  r.Add<RobotController>("RobotController");
  r.Add<DemomanController>("DemomanController");
  r.Add<DemomanNadeController>("DemomanNadeController");
  // Pyro and Medic get their firing from SprayController, which has no entry in this list itself.
  r.Add<PyroController>("PyroController");
  r.Add<MedicController>("MedicController");
  r.Add<SpyController>("SpyController");
  r.Add<EngineerController>("EngineerController");
  r.Add<EngineerTurretController>("EngineerTurretController");
  // Registered in its own right as well as through the turret's variant, which derives from it.
  r.Add<HealthController>("HealthController");
  r.Add<TurretHealthController>("TurretHealthController");
  // The hit volume is a separate component that sits on a child of the fighter and is declared in
  // the same header as HealthController.
  r.Add<TakeDamage>("TakeDamage");
  r.Add<BulletController>("BulletController");
  r.Add<Pooling>("Pooling");
  r.Add<CharacterIK>("CharacterIK");
  r.Add<UIOnHealthController>("UIOnHealthController");
  r.Add<IK>("IK");
  r.Add<IKControlLeft>("IKControlLeft");
  r.Add<IKControlRight>("IKControlRight");
}

}  // namespace sk
