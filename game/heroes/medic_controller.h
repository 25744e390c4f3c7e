// Medic: a beam that hurts enemies and heals teammates. Its sound lasts as long as the beam.
#pragma once

#include "game/heroes/spray_controller.h"

namespace sk {

class MedicController : public SprayController {
 public:
  static void Describe(Fields<MedicController>& f) { DescribeSpray(f); }
  void UITouchFireUp() override;

 protected:
  void OnSprayStart() override;
  void OnSprayStop() override;
};

}  // namespace sk
