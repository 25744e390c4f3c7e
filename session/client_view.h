// What the window client reads of the running game to draw it and to tell a page's script about
// it: the camera the player looks through, the fighters by id, whether the home screen is up,
// and the fighters the camera sees.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace sk {

class Character;
class SceneObject;
class World;

// The first-person camera while the fighter is in first-person view, else the rig's lens; in
// the home scene its own camera. Null when none is shown.
const SceneObject* ActiveCamera(World& w);
// The match's fighter of this id, or null.
const Character* Fighter(int id);
// Signed in, the player record read: the home screen's top and bottom bars are up.
bool HomeReady(World& w);
// A development switch: every match started from the home screen lasts this many seconds.
void SetHomeMatchTime(World& w, int seconds);
// The other fighters the player's camera sees (in its view and not behind a wall), each as a
// point of the canvas in fractions, so a script can tell a picture of the arena shows fighters.
nlohmann::json FightersInView(World& w, const SceneObject* camera, float aspect);

}  // namespace sk
