// A base gate: closed until the battle starts.
#pragma once

#include "platform/core/content.h"

namespace sk {

class HomeConrtoller : public Component {
 public:
  int team = 0;  // whose base: the "Home" volume under the gate hurts the other team
  ObjRef door;   // the gate's blocking part, hidden when it opens
  bool opened = false;
  static void Describe(Fields<HomeConrtoller>& f) { f("team", &HomeConrtoller::team)("door", &HomeConrtoller::door); }
  void Open() {
    opened = true;
    if (door) door->SetActive(false);
  }
};

}  // namespace sk
