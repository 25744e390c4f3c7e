// Base of every hero's weapon and ability controller: hold-to-fire, the clip and reload cycle,
// the melee flash, the ultimate cooldown and the pre-battle pose, dances, first/third-person
// switching, helmets and carrying the enemy briefcase.
//
// Two ways to fire. The player in first-person view holds the HUD fire button, and `Fire` runs
// every frame; each hero's `Fire` decides from its shot interval whether a shot leaves, and only
// this path uses the clip. A body driven by animation (a bot) fires from its attack clip's events
// `_Shoot`, `_EndShoot`, `_StartReload`, `_EndReload`, `_OffKnife` and `_DanceEnd`, which arrive
// as messages: the clip's rhythm is the bot's rate of fire, and it uses no ammunition.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/heroes/character.h"  // Damage, which the content fields name
#include "platform/audio/audio.h"
#include "platform/core/content.h"

namespace sk {

class AnimatorComponent;

// A content reference that is either a template to copy ("@path": the gun heroes' projectiles,
// the grenade) or an object of the hero itself ("#Path": the volume of the flame, beam, knife
// and wrench heroes).
struct TemplateOrObject {
  TemplateRef tmpl;
  ObjRef obj;
};
template <>
struct FieldCodec<TemplateOrObject> {
  static void Read(TemplateOrObject& f, const Value& v, FieldReader& r);
};

class CharacterControllerM : public Component {
 public:
  Ref<Character> character;
  std::vector<ObjRef> shootPoints;  // muzzles of the third-person weapon
  ObjRef shotPointFPS;              // muzzle of the first-person weapon
  TemplateOrObject bulletPrefap;
  int nextShootPoint = 0;
  const AudioClip* shootSound = nullptr;
  Ref<AnimatorComponent> animator;  // the movement's animator at start
  float damage = 0;
  int timeWaitUltimate = 10;    // s, cooldown in battle
  int timeWaitUltimateIn = 10;  // s, the cooldown in force: 10 before the battle
  bool canUltimate = false;
  bool isHoldVali = false;
  // The carried briefcase. It answers "Drop" (the carrier's death lets it fall).
  Ref<Component> valiHold;
  float defaultSpeed = 0;  // m/s, walking speed at the battle start
  std::array<ObjRef, 2> valiVisuals;
  ObjRef weapon;     // hidden while dancing
  ObjRef helmetObj;
  Ref<Damage> damageNear;  // optional melee volume flashed on each third-person shot
  float timeNextShot = 0;  // s, game time before which the first-person weapon cannot fire
  float timeShot = 0.2f;   // s between first-person shots
  float timeReload = 1.5f; // s
  float timeFireDelay = 0; // s between pressing fire and the first shot attempt
  int clipBulletAmount = 10;
  int bulletInClip = 10;
  bool isReloading = false;
  // Degrees by which a bot's shots stray at random (its difficulty level; 0 for the player and
  // at Normal, when no draw is made at all, so a seeded match replays as before).
  float aimSpread = 0;
  // A bot that leads its target (its difficulty level): the point its shots go for, and how far
  // ahead of a moving target, as a fraction of the target's travel while the shot flies.
  float aimLead = 0;
  bool hasAimPoint = false;
  Vec3 aimPoint, aimPointVelocity;  // m, m/s
  bool isShoting = false;

  // The base's content fields, for every hero's own Describe.
  template <class T>
  static void DescribeBase(Fields<T>& f) {
    f("shootPoints", &CharacterControllerM::shootPoints)("shotPointFPS", &CharacterControllerM::shotPointFPS)(
        "bulletPrefap", &CharacterControllerM::bulletPrefap)("shootSound", &CharacterControllerM::shootSound)(
        "timeWaitUltimate", &CharacterControllerM::timeWaitUltimate, Span{0, 600})(
        "valiVisuals", &CharacterControllerM::valiVisuals)("weapon", &CharacterControllerM::weapon)(
        "damageNear", &CharacterControllerM::damageNear)("timeShot", &CharacterControllerM::timeShot, Span{0, 60})(
        "timeReload", &CharacterControllerM::timeReload, Span{0, 60})(
        "timeFireDelay", &CharacterControllerM::timeFireDelay, Span{0, 60})(
        "clipBulletAmount", &CharacterControllerM::clipBulletAmount, Span{0, 1000});
  }
  static void Describe(Fields<CharacterControllerM>& f) { DescribeBase(f); }
  void OnCreate() override;
  void OnBegin() override;
  static void DescribeMethods(Methods& m);

  virtual void StartRun() {}
  virtual void _StartReload() {}
  virtual void _EndReload();
  virtual void _Shoot();
  virtual void UITouchFireDown();
  virtual void UITouchFireUp();
  virtual void Fire() {}
  virtual void _EndShoot();
  virtual void Ultimate();
  virtual void FinishUltimate() {}
  virtual void Fun() {}
  virtual void ReCanUltimate();
  virtual void PickupValies(Component* vali);
  virtual void DropVali();

  void StartBattle();
  void Reload();
  void Dance(int danceId);
  void CancelDance();
  void _DanceEnd();
  void SwitchTPS();
  void SwitchFPS();
  // Puts on the helmet template "Items/Helmets/" + id at the helmet point.
  void WearHelmet(const std::string& id);
  void ValiBackHome();

  // The fighter is the player's (it has the HUD).
  bool IsPlayer() const;
  bool IsDead() const;
  // The arena's battle has started (outside an arena there is no waiting: always true).
  static bool BattleStarted();
  // The third-person body's animator (the bots' only one).
  AnimatorComponent* TPSAnimator() const;
  // The animator in use now: the first-person rig's in first-person view.
  AnimatorComponent* CurrentAnimator() const;

  // Multiplier of the walking speed while carrying the briefcase.
  static constexpr float kCarrySpeedFactor = 0.75f;
  // Seconds the melee volume is out on each third-person shot.
  static constexpr float kMeleeFlashSeconds = 0.06f;
  // Seconds of the pre-battle pose's cooldown.
  static constexpr int kPoseCooldown = 10;

 protected:
  // The base part of the ultimate: false when it is not ready or the fighter is dead, so the
  // hero adds its effect only when this returns true.
  bool UseUltimate();
  // Copies a template at a muzzle's pose (nullptr when either is missing).
  // A copy of `t` at the muzzle, turned by a bot's spread; `lead`: a straight shot, which a bot
  // of a leading level aims at where its target is going (a lobbed grenade keeps its arc).
  SceneObject* SpawnAt(const TemplateRef& t, SceneObject* muzzle, bool lead = false);
  // The muzzle's aim, turned by a bot's spread and lead as SpawnAt says.
  Quat AimFrom(SceneObject* muzzle, bool lead);
  // Fills a fresh projectile's Damage with this fighter and `amount`.
  void ArmProjectile(SceneObject* projectile, float amount);
  void PlayShootSound();
  float Now() const;
  float StatDamage() const;
  void SetRootMotion(bool on);
  // Shows or hides an object held in a reference.
  static void Show(const ObjRef& o, bool on);
  // The pre-battle pose on the third-person body: layer 2 and its bool parameter.
  void Pose(std::string_view param, bool on);
  // The pose with a prop in hand (a microphone, a violin) in place of the weapon.
  void PoseWithProp(std::string_view param, bool on, const ObjRef& weapon, const ObjRef& prop);
  // The ultimate of a hero whose only ultimate is the pre-battle pose: once the battle is on
  // it spends the cooldown and nothing shows.
  void PoseOnlyUltimate();
  // A fresh projectile from `muzzle`, armed with this fighter and `amount`, its muzzle flash
  // shown at `flashAt` when given. Returns the projectile (nullptr without template or muzzle).
  SceneObject* ShootProjectile(SceneObject* muzzle, float amount, SceneObject* flashAt);
  // Fire of a weapon with a clip: at the shot interval and never while reloading, `shot` lets
  // one round leave; the clip loses it, the body plays the shot, and an empty clip reloads.
  template <class Shot>
  void FireFromClip(Shot&& shot) {
    if (Now() < timeNextShot || isReloading) return;
    timeNextShot = Now() + timeShot;
    shot();
    AfterClipShot();
  }

 private:
  void AfterClipShot();
  Routine HoldToFire();
  Routine ReloadRoutine();
  Routine MeleeFlash();
  Routine UltimateCooldown();
  void ReleaseVali();
};

}  // namespace sk
