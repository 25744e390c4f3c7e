// Capture The Flag: a pointer at the edge of the screen for each briefcase out of view, on the
// side and at the height where it is, so the player can always turn towards one. A briefcase in
// view, or the one the player carries, has none.
#pragma once

#include <array>

#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class ValiController;

class BriefcasePointer : public Component {
 public:
  std::array<Ref<ValiController>, 2> valies;  // by team
  std::array<Ref<Image>, 2> pointers;         // by team
  float margin = 48;      // canvas pixels between a pointer's centre and the screen's edge
  float aboveGround = 1;  // m above the briefcase's origin, where it is aimed at

  static void Describe(Fields<BriefcasePointer>& f);
  void OnLateFrame() override;

  // Where on the 1280 x 720 canvas (y up) the pointer to a point seen from a camera goes, or
  // false when the point is in view. `local` is the point in the camera's frame (z ahead).
  static bool EdgePosition(Vec3 local, float verticalFovDegrees, float margin, Vec2& at);
};

}  // namespace sk
