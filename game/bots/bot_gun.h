// Passes the shot events of a robot's gun animation on to the robot's weapon controller, one
// gun (shoot point) per component.
#pragma once

#include "platform/core/content.h"

namespace sk {

class RobotController;

class BotGun : public Component {
 public:
  Ref<RobotController> robotController;
  int indexGun = 0;  // this gun's shoot point in the controller's shootPoints

  static void Describe(Fields<BotGun>& f);
  static void DescribeMethods(Methods& m);
  void _Shoot();
  void _EndShoot();
};

}  // namespace sk
