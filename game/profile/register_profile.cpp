#include "game/profile/game_manager_all.h"

namespace sk {

void RegisterProfileComponents(ComponentRegistry& r) { r.Add<GameManagerAll>("GameManagerAll"); }

}  // namespace sk
