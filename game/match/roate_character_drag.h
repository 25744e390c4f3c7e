// The drag-to-look surface: screen drags become look input for the player's fighter.
#pragma once

#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class CharacterMovement;

class RoateCharacterDrag : public Widget, public PointerReceiver {
 public:
  Ref<CharacterMovement> characterMovement;
  static void Describe(Fields<RoateCharacterDrag>& f);
  void OnPointerDrag(const PointerEvent& e) override { Aim(e); }
  void Aim(const PointerEvent& e);
};

}  // namespace sk
