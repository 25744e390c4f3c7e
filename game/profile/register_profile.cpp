/*
 * Ties the content names of the two profile components to their C++ types.
 */
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"

namespace sk {

void RegisterProfileComponents(ComponentRegistry& r) {
  r.Add<GameManagerAll>("GameManagerAll");
  r.Add<LoginManager>("LoginManager");
}

}  // namespace sk
