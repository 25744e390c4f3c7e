/*
 * Makes the player's character dance at the press of a button: SetButton stores which dance, and
 * _Dance passes that number to the character's controller and frees the camera.
 */
#include "game/match/dance_button.h"

#include "game/camera/camera_controller.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/match/arena_manager.h"

namespace sk {

void DanceButton::Describe(Fields<DanceButton>& f) {
  f("txtNameDance", &DanceButton::txtNameDance)("avtDance", &DanceButton::avtDance)("idDance", &DanceButton::idDance);
}

void DanceButton::OnCreate() {
  // The listener holds a bare this, so it must not be called after this component is gone.
  if (auto* b = Get<Button>()) b->listeners.push_back([this] { _Dance(); });
}

void DanceButton::SetButton(const std::string& nameDance, int id, const std::string& avtPath) {
  if (txtNameDance) txtNameDance->SetText(nameDance);
  idDance = id;
  if (avtDance) avtDance->SetSprite(world().resources().LoadSprite("Sprites/dance/" + avtPath));
}

void DanceButton::_Dance() {
  ArenaManager* arena = ArenaManager::instan;
  // The character is looked up at each press, so the button acts on whichever one the arena holds
  // then.
  if (!arena || !arena->playerCharacter) return;
  if (arena->playerCharacter->characterController) arena->playerCharacter->characterController->Dance(idDance);
  if (arena->cameraController) arena->cameraController->freeCamera = true;
}

void DanceButton::DescribeMethods(Methods& m) {
  m("_Dance", &DanceButton::_Dance);
}

}  // namespace sk
