// A base gate: closed until the battle starts.
#pragma once

#include <vector>

#include "game/heroes/match_rules.h"
#include "platform/animation/animator_component.h"
#include "platform/core/content.h"

namespace sk {

class HomeConrtoller : public Component, public HomeBase {
 public:
  int team = 0;  // whose base: the "Home" volume under the gate hurts the other team
  ObjRef door;   // the gate's blocking part, hidden when it opens
  std::vector<Ref<AnimatorComponent>> animator;  // the gate's animations: "Open" is triggered
  ObjRef music;  // plays the base's music before the battle; may be empty
  bool opened = false;
  static void Describe(Fields<HomeConrtoller>& f) {
    f("team", &HomeConrtoller::team)("door", &HomeConrtoller::door)("animator", &HomeConrtoller::animator)(
        "music", &HomeConrtoller::music);
  }
  int HomeTeam() const override { return team; }
  void Open() {
    opened = true;
    for (auto& a : animator)
      if (a) a->SetTrigger("Open");
    if (music) music->SetActive(false);
    if (door) door->SetActive(false);
  }
};

}  // namespace sk
