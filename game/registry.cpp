#include "game/registry.h"

#include "game/bots/ai_controller.h"
#include "game/camera/camera_controller.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_ik.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/health_controller.h"
#include "game/match/arena_competitive_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/coin_end_game.h"
#include "game/match/gui_controller.h"
#include "game/match/home_conrtoller.h"
#include "game/match/match_properties.h"
#include "game/match/ui_on_health_controller.h"
#include "game/profile/game_manager_all.h"
#include "platform/animation/animator_component.h"
#include "platform/audio/audio.h"
#include "platform/core/visual.h"
#include "platform/physics/physics_scene.h"
#include "platform/ui/ui.h"

namespace sk {

void RegisterGameComponents(ComponentRegistry& r) {
  // profile
  r.Add<GameManagerAll>("GameManagerAll");
  // heroes
  r.Add<Character>("Character");
  r.Add<CharacterStat>("CharacterStat");
  r.Add<Damage>("Damage");
  r.Add<CharacterMovement>("CharacterMovement");
  r.Add<CharacterControllerM>("CharacterControllerM");
  r.Add<HealthController>("HealthController");
  r.Add<CharacterIK>("CharacterIK");
  // match
  r.Add<ArenaManager>("ArenaManager");
  r.Add<TimeCounter>("TimeCounter");
  r.Add<SetPhysicsLayersMatrix>("SetPhysicsLayersMatrix");
  r.Add<MatchProperties>("MatchProperties");
  r.Add<ArenaCompetitiveController>("ArenaCompetitiveController");
  r.Add<GUIController>("GUIController");
  r.Add<Joystick>("Joystick");
  r.Add<RoateCharacterDrag>("RoateCharacterDrag");
  r.Add<FireButtonController>("FireButtonController");
  r.Add<FreeCameraButton>("FreeCameraButton");
  r.Add<DanceButton>("DanceButton");
  r.Add<IgnoreUiRaycastWhenInactive>("IgnoreUiRaycastWhenInactive");
  r.Add<UIOnHealthController>("UIOnHealthController");
  r.Add<CoinEndGame>("CoinEndGame");
  r.Add<HomeConrtoller>("HomeConrtoller");
  // bots
  r.Add<AIController>("AIController");
  // camera
  r.Add<CameraController>("CameraController");
}

void RegisterAllComponents(ComponentRegistry& r) {
  RegisterUiComponents(r);
  RegisterPhysicsComponents(r);
  r.Add<AudioSourceComponent>("AudioSource");
  r.Add<AudioListenerComponent>("AudioListener");
  r.Add<AnimatorComponent>("Animator");
  r.Add<MeshVisual>("MeshVisual");
  r.Add<CameraView>("CameraView");
  RegisterGameComponents(r);
}

}  // namespace sk
