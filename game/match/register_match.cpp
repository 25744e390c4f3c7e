/*
 * Binds the match's component types to the names the registry knows them by.
 */
#include "game/match/arena_competitive_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/coin_end_game.h"
#include "game/match/dance_button.h"
#include "game/match/fire_button_controller.h"
#include "game/match/free_camera_button.h"
#include "game/match/gui_controller.h"
#include "game/match/hit_feedback.h"
#include "game/match/home_conrtoller.h"
#include "game/match/ignore_ui_raycast_when_inactive.h"
#include "game/match/item_pick_up.h"
#include "game/match/match_properties.h"
#include "game/match/medkit_controller.h"
#include "game/match/medkit_spot.h"
#include "game/match/pick_up_field.h"

namespace sk {

// Each string is independent of its C++ type, so renaming a class leaves the registered name as it
// was, odd spellings included. TimeCounter, SetPhysicsLayersMatrix, Joystick and
// RoateCharacterDrag have no include of their own above; their definitions arrive through the
// other headers, so removing an include that looks unused can break one of these lines.
void RegisterMatchComponents(ComponentRegistry& r) {
  r.Add<ArenaManager>("ArenaManager");
  r.Add<TimeCounter>("TimeCounter");
  r.Add<SetPhysicsLayersMatrix>("SetPhysicsLayersMatrix");
  r.Add<MatchProperties>("MatchProperties");
  r.Add<ArenaCompetitiveController>("ArenaCompetitiveController");
  r.Add<GUIController>("GUIController");
  r.Add<HitFeedback>("HitFeedback");
  r.Add<Joystick>("Joystick");
  r.Add<RoateCharacterDrag>("RoateCharacterDrag");
  r.Add<FireButtonController>("FireButtonController");
  r.Add<FreeCameraButton>("FreeCameraButton");
  r.Add<DanceButton>("DanceButton");
  r.Add<IgnoreUiRaycastWhenInactive>("IgnoreUiRaycastWhenInactive");
  r.Add<CoinEndGame>("CoinEndGame");
  r.Add<HomeConrtoller>("HomeConrtoller");
  r.Add<MedkitController>("MedkitController");
  r.Add<MedkitSpot>("MedkitSpot");
  r.Add<ItemPickUp>("ItemPickUp");
  r.Add<PickUpField>("PickUpField");
}

}  // namespace sk
