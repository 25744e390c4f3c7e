// The delivery volume of a team's base: the other team's briefcase brought into it is a capture.
#pragma once

#include "platform/core/content.h"

namespace sk {

class CTFCheckWin : public Component {
 public:
  int team = 0;  // whose base this is

  static void Describe(Fields<CTFCheckWin>& f) { f("team", &CTFCheckWin::team); }
  void OnTriggerBegin(ColliderComponent& other) override;
};

}  // namespace sk
