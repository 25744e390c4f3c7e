// Pyro: a flame thrower; its flame sets victims alight (damage type 3).
#pragma once

#include "game/heroes/spray_controller.h"

namespace sk {

class PyroController : public SprayController {
 public:
  static void Describe(Fields<PyroController>& f) { DescribeSpray(f); }
};

}  // namespace sk
