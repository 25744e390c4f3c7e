// Carrying out a script's steps through the HUD, apart from the reading of the script, which
// needs nothing of the game.
#include "session/input_script.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/match/arena_manager.h"
#include "game/match/gui_controller.h"
#include "platform/core/world.h"

namespace sk {

// Steps are consumed in order as they fall due, several in one frame if need be. next_ moves on
// before the HUD is checked, so a step due while there is no arena or HUD is dropped, not held
// back. The 1e-9 absorbs rounding in the clock: a step at 31.0 still runs when t is 30.9999999999.
void InputScript::Apply(World&, double t) {
  ArenaManager* arena = ArenaManager::instan;
  GUIController* hud = arena ? arena->gUIController.get() : nullptr;
  while (next_ < steps_.size() && steps_[next_].t <= t + 1e-9) {
    const InputStep& s = steps_[next_++];
    if (!hud) continue;
    if (s.action == "joystick") {
      if (hud->moveJoystick) hud->moveJoystick->SetDirection({s.a, s.b});
    } else if (s.action == "look") {
      PointerEvent e;
      e.delta = {s.a, s.b};
      if (hud->roateCharacter) hud->roateCharacter->Aim(e);
    } else if (s.action == "jump") {
      hud->Jump();
    } else if (s.action == "fire") {
      if (s.down)
        hud->ButtonFireDown();
      else
        hud->ButtonFireUp();
    } else if (s.action == "ultimate") {
      hud->_Roll();
    } else if (s.action == "dance") {
      // arena needs no check here, since a non-null hud was taken from it.
      if (arena->playerCharacter && arena->playerCharacter->characterController)
        arena->playerCharacter->characterController->Dance(int(s.a));
    }
  }
}

}  // namespace sk
