/*
 * Lets scene files name the profile's components, once RegisterGameComponents calls it.
 */
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"
#include "game/profile/play_settings.h"

namespace sk {

void RegisterProfileComponents(ComponentRegistry& r) {
  // Content finds a type by this string; a scene naming an unregistered one fails to load.
  r.Add<GameManagerAll>("GameManagerAll");
  r.Add<LoginManager>("LoginManager");
  r.Add<PlaySettings>("PlaySettings");
}

}  // namespace sk
