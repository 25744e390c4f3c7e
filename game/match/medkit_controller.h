// A medkit: draws its size (or removes itself) when it appears, spins in place, and is taken
// by the first hurt fighter whose hit volume touches it (the hit volume does the healing).
#pragma once

#include <array>

#include "game/heroes/match_rules.h"
#include "platform/core/content.h"

namespace sk {

class MedkitController : public Component, public HealthPickup {
 public:
  float healthAmount = 0;  // health this medkit gives; read by the fighter's hit volume
  ObjRef visualObj;        // the model that spins
  std::array<ObjRef, 3> medkit;  // the models of the three sizes, hidden in the template

  static void Describe(Fields<MedkitController>& f);
  void OnBegin() override;
  void OnFrame() override;

  void Init(int index);
  // Taken: the medkit goes at the end of the frame. It gives nothing more from now on, so a
  // second fighter touching it in the same physics step is not healed by the same kit.
  void Pickuped() override;
  bool taken() const override { return taken_; }
  float HealthAmount() const override { return healthAmount; }

  // The size a draw r in 0..99 gives: 0, 1 or 2, or -1 when the medkit removes itself.
  static int SizeForDraw(int r);
  static constexpr std::array<float, 3> kHealthAmounts{25, 50, 100};

 private:
  std::array<float, 3> healthAmounts{kHealthAmounts};
  float speedRotate = 180;  // degrees per second
  bool taken_ = false;
};

}  // namespace sk
