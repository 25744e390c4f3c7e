// A hold-to-collect item (tag "HealthItem"): a fighter's pick-up field fills its circle while
// the fighter stays close; when the circle is full the item is taken away.
#pragma once

#include "platform/core/content.h"

namespace sk {

class Image;

class ItemPickUp : public Component {
 public:
  Ref<Image> cicleFill;  // fill amount 0..1 shows the progress
  ObjRef cicle;          // the circle, hidden while nobody collects
  bool pickuping = false;

  static void Describe(Fields<ItemPickUp>& f);
  // Back to idle: nobody collecting, empty and hidden circle.
  void Defaul();
  // Starts the watchdog that resets an item still being collected 2 seconds later.
  void StartCheck();

 private:
  Routine Check();
};

}  // namespace sk
