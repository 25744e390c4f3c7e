// The delivery volume of a team's base: the other team's briefcase carried into it is a capture.
#pragma once

#include "platform/core/content.h"

namespace sk {

class CTFCheckWin : public Component {
 public:
  int team = 0;  // whose base this is

  static void Describe(Fields<CTFCheckWin>& f) { f("team", &CTFCheckWin::team); }
  // Both run in the physics step. A delivery that cannot count yet (the team's pause after its
  // last capture) is tried again at every step the carrier stays inside.
  void OnTriggerBegin(ColliderComponent& other) override { Deliver(other); }
  void OnTriggerStay(ColliderComponent& other) override { Deliver(other); }

 private:
  void Deliver(ColliderComponent& other);
};

}  // namespace sk
