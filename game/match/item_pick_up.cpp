/*
 * Clears an item's collecting state and circle, at once through Defaul or two seconds after
 * StartCheck if pickuping is set at that moment.
 */
#include "game/match/item_pick_up.h"

#include "platform/ui/ui.h"

namespace sk {

void ItemPickUp::Describe(Fields<ItemPickUp>& f) {
  f("cicleFill", &ItemPickUp::cicleFill)("cicle", &ItemPickUp::cicle);
}

void ItemPickUp::Defaul() {
  pickuping = false;
  if (cicleFill) cicleFill->fillAmount = 0;
  if (cicle) cicle->SetActive(false);
}

void ItemPickUp::StartCheck() { StartRoutine(Check()); }

Routine ItemPickUp::Check() {
  co_await WaitSeconds(2);
  if (pickuping) Defaul();
}

}  // namespace sk
