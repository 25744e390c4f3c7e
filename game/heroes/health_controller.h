// A fighter's health: takes every hit, heals, decides death, credits damage and kills to the
// match statistics and runs the respawn countdown. `TakeDamage` is the hit volume that turns
// contacts with damage volumes, medkits and bases into calls here. The turret
// (TurretHealthController) and the bots (BotHealth) derive from HealthController.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/content.h"

namespace sk {

class Character;
class CharacterControllerM;
class Damage;
class UIOnHealthController;
class Image;
class ColliderComponent;

class HealthController : public Component {
 public:
  uint16_t maxHealth = 100;
  float currentHealth = 100;
  Ref<Character> character;
  ObjRef upHealthEffect;
  TemplateRef DeathEffect;  // used by the bot variant
  ObjRef HeadUI;            // the head marker above the fighter
  Ref<Image> fillHealth;
  Ref<Image> effectDownHealth;  // trailing bar after a hit
  Ref<Image> effectUpHealth;    // target level while healing
  float effectSpeed = 0.005f;   // fill amount moved per physics step by the bar animations
  bool isTakeDamage = false;    // set by the first damaging hit, never cleared
  ObjRef checkCage;
  std::string reliveMaterial;
  Ref<UIOnHealthController> uIOnHealth;
  int team = 0;
  bool isSuper = false;  // takes no damage from anything
  bool activeFire = false;
  std::vector<ObjRef> healthItems;
  std::vector<ObjRef> fires;  // fire effects on the body
  bool death = false;
  bool hided = false;  // invisible (the Spy's ultimate): turrets and bases ignore the fighter
  Vec3 defaltPos;      // the player respawns here
  int timeRespawn = 0; // seconds left in the respawn countdown

  static void Describe(Fields<HealthController>& f);

  void OnCreate() override;
  void OnBegin() override;

  virtual void StartRun();
  virtual void TakeDamage(Damage* otherDamage);
  // Killed by a fighter.
  virtual void Death(Damage* otherDamage);
  // Killed by standing in the enemy base.
  void Death();

  // Keeps the marker and takes its fill, trailing and rising images as the three bars.
  void SetUIOnHealth(UIOnHealthController* ui);
  // Every physics step inside a base: the enemy's hurts, the own one heals.
  void TouchHome(int homeTeam);
  void UpHealth(float amount);
  void SetFires(bool state);
  void Respawn();

  // What the victim's message line reads for a kill by this fighter (null: the enemy base).
  static std::string KilledByText(const Character* killer);
  // The arena has ended the match: from then on nothing is hurt, healed or counted.
  static bool MatchOver();

  // Per-hit amounts of the bases: damage to intruders and healing for owners, per step.
  static constexpr float kHomeDamagePerStep = 0.75f;
  // Seconds a fire effect set by a burning hit lasts.
  static constexpr float kFireSeconds = 5;

 protected:
  // After an enemy's hit has lowered the health: statistics, trace, bars and a death at zero.
  void EnemyHitTaken(Character* attacker, Damage* hit, int victimId);
  void ShowFill();
  void StartTrailing();
  void StartRising();
  void StartRespawnCountdown();
  // The first steps of both kinds of death: the flags, the trace and the statistics.
  void BeginDeath(int killerId);
  void LeaveTheFight(CharacterControllerM* ctl);
  void ShowKilledBy(const Character* killer, CharacterControllerM* ctl);
  bool IsPlayer() const;
  // Sets one fire effect, drawn at random, burning for kFireSeconds (unless one burns already).
  void Ignite();

 private:
  Routine Trailing();
  Routine Rising();
  Routine FireFor(SceneObject* effect);
  Routine RespawnCountdown();
  RoutineId respawnRoutine_ = 0;
};

// The hit volume: a trigger on a child of the fighter (layer 9, shown when the battle starts).
class TakeDamage : public Component {
 public:
  Ref<HealthController> healthController;
  static void Describe(Fields<TakeDamage>& f);
  void OnCreate() override;
  void OnTriggerBegin(ColliderComponent& other) override;
  void OnTriggerStay(ColliderComponent& other) override;

 private:
  void TakeMedkit(ColliderComponent& medkit);
};

// The Damage of a damage volume: on the collider's own object, or on the object that carries it.
Damage* DamageOf(const ColliderComponent& c);

}  // namespace sk
