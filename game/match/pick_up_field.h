// A fighter's pick-up field: a trigger around the fighter that collects the hold-to-collect
// item it stays close to. The item is only taken away; what it grants is left to the item.
#pragma once

#include "platform/core/content.h"

namespace sk {

class HealthController;
class ItemPickUp;

class PickUpField : public Component {
 public:
  Ref<HealthController> healthController;  // of the fighter this field belongs to
  float speed = 0.5f;                      // circle fill per second
  Ref<ItemPickUp> item;                    // the item being collected
  bool hasPickUp = false;                  // a collection is running

  static void Describe(Fields<PickUpField>& f);
  void OnTriggerBegin(ColliderComponent& other) override;
  void OnTriggerEnd(ColliderComponent& other) override;

 private:
  Routine Collect();
  bool outPickup = false;  // the fighter has left the item
};

}  // namespace sk
