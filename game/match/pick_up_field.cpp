/*
 * Starts a collection when a tagged item enters the trigger, then advances it once a frame in a
 * coroutine until the item's circle is full, the fighter is dead or the item has left. The trigger
 * callbacks steer the coroutine through item and outPickup, while the coroutine keeps its own
 * reference to the item it began with.
 */
#include "game/match/pick_up_field.h"

#include "game/heroes/character.h"
#include "game/heroes/health_controller.h"
#include "game/match/item_pick_up.h"
#include "platform/physics/physics_scene.h"
#include "platform/ui/ui.h"

namespace sk {

void PickUpField::Describe(Fields<PickUpField>& f) {
  f("healthController", &PickUpField::healthController)("speed", &PickUpField::speed);
}

void PickUpField::OnTriggerBegin(ColliderComponent& other) {
  if (!other.object().CompareTag("HealthItem")) return;
  ItemPickUp* it = other.object().Get<ItemPickUp>();
  if (!it || it->pickuping || !healthController) return;
  // One held health item still allows a collection; two or more refuse it.
  if (healthController->healthItems.size() > 1) return;
  outPickup = false;
  hasPickUp = true;
  item = it;
  StartRoutine(Collect());
}

void PickUpField::OnTriggerEnd(ColliderComponent& other) {
  if (!other.object().CompareTag("HealthItem")) return;
  if (item && other.object().Get<ItemPickUp>() == item.get()) outPickup = true;
}

Routine PickUpField::Collect() {
  Ref<ItemPickUp> it = item;
  if (!it) co_return;
  it->pickuping = true;
  if (it->cicle) it->cicle->SetActive(true);
  it->StartCheck();
  for (;;) {
    if (!it) {  // the item went away under us
      hasPickUp = false;
      co_return;
    }
    // At the default speed of 0.5 an empty circle takes 2 seconds to fill.
    if (it->cicleFill) it->cicleFill->fillAmount += speed * world().time().deltaTime;
    bool dead = !healthController || healthController->death;
    // Tested before the full circle, so if both come true in one frame the item is not taken.
    if (dead || outPickup) {
      hasPickUp = false;
      it->Defaul();
      co_return;
    }
    if (it->cicleFill && it->cicleFill->fillAmount >= 1) {
      hasPickUp = false;
      it->object().SetActive(false);
      co_return;
    }
    co_await WaitFrame();
  }
}

}  // namespace sk
