/*
 * Registers _Shoot and _EndShoot by name and forwards them to the robot's controller, the shot
 * with this gun's index; without a controller both do nothing.
 */
#include "game/bots/bot_gun.h"

#include "game/heroes/robot_controller.h"

namespace sk {

void BotGun::Describe(Fields<BotGun>& f) {
  f("robotController", &BotGun::robotController)("indexGun", &BotGun::indexGun);
}

void BotGun::DescribeMethods(Methods& m) {
  m("_Shoot", &BotGun::_Shoot)("_EndShoot", &BotGun::_EndShoot);
}

void BotGun::_Shoot() {
  if (robotController) robotController->_Shoot(indexGun);
}

void BotGun::_EndShoot() {
  if (robotController) robotController->_EndShoot();
}

}  // namespace sk
