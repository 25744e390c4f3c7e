/*
 * Passes the movement of a drag, not its position, on as look input; without a fighter it is
 * dropped.
 */
#include "game/match/roate_character_drag.h"

#include "game/heroes/character_movement.h"

namespace sk {

void RoateCharacterDrag::Describe(Fields<RoateCharacterDrag>& f) {
  f("center", &Widget::center)("size", &Widget::size);
}

void RoateCharacterDrag::Aim(const PointerEvent& e) {
  if (characterMovement) characterMovement->Look({e.delta.x, e.delta.y, 0});
}

}  // namespace sk
