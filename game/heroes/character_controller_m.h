// Base of every hero's weapon and ability controller.
#pragma once

#include <string>

#include "platform/core/content.h"

namespace sk {

class Character;

class CharacterControllerM : public Component {
 public:
  Ref<Character> character;
  int timeWaitUltimate = 10;  // seconds of cooldown in battle
  int timeWaitUltimateIn = 10;
  bool canUltimate = false;
  ObjRef weapon;
  ObjRef helmetObj;

  static void Describe(Fields<CharacterControllerM>& f);
  void OnCreate() override;

  virtual void StartRun() {}
  virtual void UITouchFireDown() {}
  virtual void UITouchFireUp() {}
  virtual void Fire() {}
  virtual void Ultimate() {}
  virtual void _EndShoot() {}
  // Puts on the helmet template "Items/Helmets/" + id at the helmet point.
  void WearHelmet(const std::string& id);
  virtual void StartBattle();
  void SwitchFPS();
  void SwitchTPS();
  void Dance(int id);
};

}  // namespace sk
