#include "game/bots/ai_controller.h"

#include "game/heroes/character.h"
#include "game/profile/game_manager_all.h"
#include "platform/core/world.h"

namespace sk {

void AIController::CreateCharacter(const Template& hero, int t) {
  team = t;
  SceneObject* o = world().Instantiate(hero, &object());
  if (!o) return;
  o->SetLocalPosition({});
  o->SetLocalRotation({});
  character = o->Get<Character>();
  if (!character) return;
  character->SetTeam(t);
  std::string name = GameManagerAll::instan ? GameManagerAll::instan->TakeARandomName() : "Bot";
  character->SetInfor(name);
}

}  // namespace sk
