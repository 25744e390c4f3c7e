#include "game/heroes/character_controller_m.h"

#include "game/heroes/character.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace sk {

void CharacterControllerM::Describe(Fields<CharacterControllerM>& f) {
  f("timeWaitUltimate", &CharacterControllerM::timeWaitUltimate)("weapon", &CharacterControllerM::weapon);
}

void CharacterControllerM::OnCreate() {
  if (!character) character = Get<Character>();
}

void CharacterControllerM::WearHelmet(const std::string& id) {
  if (!character || !character->characterStat) return;
  const Template* t = world().resources().LoadTemplate("Items/Helmets/" + id);
  if (!t) {
    LogWarning("no helmet template for item \"" + id + "\"");
    return;
  }
  if (helmetObj) world().Destroy(helmetObj.get());
  SceneObject* at = character->characterStat->helmetPos.get();
  if (!at) at = &object();
  helmetObj = world().Instantiate(*t, at);
}

void CharacterControllerM::StartBattle() { timeWaitUltimateIn = timeWaitUltimate; }

void CharacterControllerM::SwitchFPS() {}
void CharacterControllerM::SwitchTPS() {}
void CharacterControllerM::Dance(int) {}

}  // namespace sk
