// A base gate: closed until the battle starts.
#pragma once

#include "platform/core/content.h"

namespace sk {

class HomeConrtoller : public Component {
 public:
  ObjRef door;  // the gate's blocking part, hidden when it opens
  bool opened = false;
  static void Describe(Fields<HomeConrtoller>& f) { f("door", &HomeConrtoller::door); }
  void Open() {
    opened = true;
    if (door) door->SetActive(false);
  }
};

}  // namespace sk
