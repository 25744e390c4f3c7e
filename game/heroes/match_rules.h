// What a fighter sees of the match it fights in. The match's objects (the arena, its HUD, the
// bases and the medkits) sit above the fighters and implement these; a fighter knows only what
// it asks for here, so a hero can fight in a showcase, a test scene or an arena alike.
#pragma once

#include <cstddef>

#include "platform/core/math.h"

namespace sk {

class Character;
class CameraController;
class Label;
struct LifeToken;
class SceneObject;
class UIOnHealthController;

// The player's HUD, as far as the player's own fighter drives it.
class FighterHud {
 public:
  // The HUD is held by a weak handle (Character.gUIController): it may go with its scene.
  virtual LifeToken* lifeToken() const = 0;
  virtual void HideButtonUltimate(int time) = 0;
  virtual Label* KilledLine() const = 0;   // the message line: who killed the player, the briefcase
  virtual Label* RespawnLine() const = 0;  // "Respawn in Ns"
  virtual SceneObject* BlockPanel() const = 0;  // covers the controls while the player watches
  virtual UIOnHealthController* HealthPanel() const = 0;  // the player's health panel
  // Per player id 0..9 on the board: the respawn seconds and the cover over the avatar.
  virtual Label* RespawnTimeOf(size_t playerID) const = 0;
  virtual SceneObject* AvatarCoverOf(size_t playerID) const = 0;
  // In the frame a hit is dealt: one the player's fighter (or its turret) landed, a kill when it
  // took the last health; and one it took from a fighter standing at `from`, `killed` when it
  // was the last.
  virtual void HitGiven(bool kill) = 0;
  virtual void HitTaken(Vec3 from, bool killed) = 0;
  // Something the player's fighter did that the HUD answers with a sound.
  enum class Cue { kPickup, kTurretBuilt };
  virtual void Play(Cue cue) = 0;

 protected:
  ~FighterHud() = default;
};

// The rules of the match, as a fighter needs them: the arena's ArenaManager implements them and
// is `current` exactly while it is ArenaManager::instan.
class MatchRules {
 public:
  static inline MatchRules* current = nullptr;

  virtual bool BattleStarted() const = 0;  // ArenaManager.startedGame
  virtual bool MatchEnded() const = 0;     // ArenaManager.endGame
  virtual int RespawnSeconds() const = 0;  // ArenaManager.maxTimeRespawn, the current delay
  virtual SceneObject* ArenaCamera() const = 0;
  virtual CameraController* ArenaCameraController() const = 0;
  virtual FighterHud* Hud() const = 0;

  // Gives a fighter that starts in the arena its player id and lists it with the match's
  // statistics; false where the arena keeps none (the fighter then registers nowhere).
  virtual bool Enlist(Character& fighter) = 0;
  virtual void AddDamageGaven(int playerID, float damage) = 0;
  virtual void AddKilled(int playerDeathID, int playerKilledID) = 0;
  virtual void GetTeamMate() = 0;
  virtual void PlayerCharacterTPS() = 0;
  virtual void PlayerCharacterFPS() = 0;

 protected:
  ~MatchRules() = default;
};

// A base's "Home" volume tells whose base it is.
class HomeBase {
 public:
  virtual int HomeTeam() const = 0;

 protected:
  ~HomeBase() = default;
};

// A health pickup the fighter's hit volume can take.
class HealthPickup {
 public:
  virtual float HealthAmount() const = 0;
  virtual bool taken() const = 0;
  virtual void Pickuped() = 0;

 protected:
  ~HealthPickup() = default;
};

}  // namespace sk
