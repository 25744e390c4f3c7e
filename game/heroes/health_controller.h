// A fighter's health: hits by volume, death, respawn, and the bars.
#pragma once

#include "platform/core/content.h"

namespace sk {

class Character;
class UIOnHealthController;
class Image;

class HealthController : public Component {
 public:
  Ref<Character> character;
  ObjRef HeadUI;  // the head marker's object
  uint16_t maxHealth = 100;
  float currentHealth = 100;
  int team = 0;
  Ref<Image> fillHealth;
  Ref<Image> effectDownHealth;
  Ref<Image> effectUpHealth;

  static void Describe(Fields<HealthController>& f);
  void OnCreate() override;
  virtual void StartRun();
  // The bar images of a head marker or of the player's health panel.
  void SetUIOnHealth(UIOnHealthController* ui);
};

}  // namespace sk
