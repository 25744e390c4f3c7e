#include "game/bots/ai_controller.h"
#include "game/bots/ai_run_around.h"
#include "game/bots/bot_gun.h"
#include "game/bots/bot_health.h"
#include "game/bots/bot_movement.h"
#include "game/bots/field_of_view.h"
#include "platform/navigation/nav_scene.h"

namespace sk {

void RegisterBotComponents(ComponentRegistry& r) {
  r.Add<AIController>("AIController");
  r.Add<BotMovement>("BotMovement");
  r.Add<FieldOfView>("FieldOfView");
  r.Add<AIRunAround>("AIRunAround");
  r.Add<BotHealth>("BotHealth");
  r.Add<BotGun>("BotGun");
  // The agent is the platform's, but only bot roots walk on the mesh.
  r.Add<NavAgent>("NavAgent");
}

}  // namespace sk
