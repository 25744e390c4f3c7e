#include "game/bots/ai_controller.h"

namespace sk {

void RegisterBotComponents(ComponentRegistry& r) { r.Add<AIController>("AIController"); }

}  // namespace sk
