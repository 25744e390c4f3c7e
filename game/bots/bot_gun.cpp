/*
 * Turns the messages "_Shoot" and "_EndShoot" into calls on the robot's controller; the start
 * passes indexGun, the end names no gun, and both count as handled even without a controller.
 */
#include "game/bots/bot_gun.h"

#include "game/heroes/robot_controller.h"

namespace sk {

void BotGun::Describe(Fields<BotGun>& f) {
  f("robotController", &BotGun::robotController)("indexGun", &BotGun::indexGun);
}

bool BotGun::OnMessage(const Message& m) {
  if (m.name == "_Shoot") {
    _Shoot();
    return true;
  }
  if (m.name == "_EndShoot") {
    _EndShoot();
    return true;
  }
  return false;
}

void BotGun::_Shoot() {
  if (robotController) robotController->_Shoot(indexGun);
}

void BotGun::_EndShoot() {
  if (robotController) robotController->_EndShoot();
}

}  // namespace sk
