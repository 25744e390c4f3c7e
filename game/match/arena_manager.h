// Runs one match in an arena: the player's team and hero, spawning through the mode
// controller, the battle countdown, the match clock with the respawn delay, the end of the
// match and the way home.
#pragma once

#include <array>
#include <vector>

#include "platform/audio/audio.h"
#include "game/heroes/match_rules.h"
#include "platform/core/content.h"

namespace sk {

class GUIController;
class CameraController;
class Character;
class HomeConrtoller;
class AnimatorComponent;
class ArenaModeController;

// The wall-clock stopwatch of the arena: not scaled by the time scale, and it keeps going
// while the application is in the background.
class TimeCounter : public Component {
 public:
  static TimeCounter* instan;
  void OnCreate() override;
  void OnBegin() override;
  void OnDestroyed() override;
  float GetTime() const;

 private:
  double epochStart_ = 0;
  bool startedClock_ = false;
};

// Tells physics to ignore collisions between two objects that are both on layer 2, and
// between any further pairs of layers the scene lists.
class SetPhysicsLayersMatrix : public Component {
 public:
  std::vector<std::array<int, 2>> alsoIgnored;  // pairs of layers 0..31
  static void Describe(Fields<SetPhysicsLayersMatrix>& f) { f("alsoIgnored", &SetPhysicsLayersMatrix::alsoIgnored); }
  void OnCreate() override;
};

class ArenaManager : public Component, public MatchRules {
 public:
  static ArenaManager* instan;

  ObjRef camera;
  Ref<GUIController> gUIController;
  Ref<CameraController> cameraController;
  Ref<Character> playerCharacter;
  std::vector<ObjRef> tranformTeams;
  int playerTeam = 0;
  int playerHero = 0;
  float startTime = 0;
  float currentTime = 0;
  int timeOfMatch = 0;
  Ref<AnimatorComponent> timeAnimator;
  bool startedGame = false;
  bool endGame = false;
  Ref<AudioSourceComponent> audioSource;
  std::vector<const AudioClip*> audioClips;
  const AudioClip* victory = nullptr;
  const AudioClip* lose = nullptr;
  std::vector<TemplateRef> heroes;
  uint16_t nextID = 0;
  std::vector<Ref<HomeConrtoller>> homeConrtollers;
  int maxTimeRespawn = 10;
  int timeWaitBattle = 30;
  int startTimeRespawn = 10;
  ObjRef audioListener;
  ObjRef camFPS;
  ObjRef camOverview;
  bool playEndgameAudio = false;
  // The bots' level for this match (0 Easy, 1 Normal, 2 Hard), fixed when the arena loads.
  int botDifficulty = 1;
  static const char* DifficultyName(int level);

  static void Describe(Fields<ArenaManager>& f);
  // An arena's scene must hold what the match cannot run without: one mode controller, the
  // match's statistics, the HUD, the heroes and both teams' spawns.
  void CheckWiring(std::vector<std::string>& problems) const override;

  // The arena's mode, taken from its scene when the arena starts (null before).
  ArenaModeController* Mode() const { return mode_; }

  void OnCreate() override;
  void OnBegin() override;
  void OnDestroyed() override;
  static void DescribeMethods(Methods& m);

  void StartGame();
  void SpawnPlayer();
  void SetAvatarInGUI(int playerID, const Sprite* avt, const Sprite* hrClass);
  void StartBattle();
  void AddDamageGaven(int playerID, float damage) override;
  void AddKilled(int playerDeathID, int playerKilledID) override;
  void GetTeamMate() override;
  void PlayerCharacterTPS() override;
  void PlayerCharacterFPS() override;
  void PlayAudioByScore();
  void BeginEndGame();
  void _OKTutorial();
  // The first match of an account opens with the hints panel (once: it is stored as shown).
  void ShowFirstMatchHints();
  void _GoHome();

  // What the fighters see of the match.
  bool BattleStarted() const override { return startedGame; }
  bool MatchEnded() const override { return endGame; }
  int RespawnSeconds() const override { return maxTimeRespawn; }
  SceneObject* ArenaCamera() const override { return camera.get(); }
  CameraController* ArenaCameraController() const override { return cameraController.get(); }
  FighterHud* Hud() const override;
  bool Enlist(Character& fighter) override;

  // Why the match ended: "timeout", "wipeout" or "capture" (for the simulator's summary).
  std::string endReason;

  // The competitive arena has this as its label format; exposed for tests.
  static std::string ClockText(int remainingSeconds);

 private:
  ArenaModeController* mode_ = nullptr;
  Routine BattleCountdown();
  Routine MatchClock();
  void PlayClip(size_t i);
};

}  // namespace sk
