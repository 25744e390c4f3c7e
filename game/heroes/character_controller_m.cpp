/*
 * Holds what hero controllers share: firing, reloading, the ultimate, dances, the two views,
 * helmets and carrying a briefcase. A press starts a routine that calls Fire() every frame until
 * release or death, and the shot helpers aim, arm and launch projectiles and count down the clip.
 * Timed steps run as routines, while the methods with a leading underscore can also be called by
 * name. StartBattle moves the ultimate from its short posing cooldown to the real one and records
 * the walking speed that the briefcase code slows down and restores.
 */
#include "game/heroes/character_controller_m.h"

#include "game/heroes/bullet_controller.h"
#include "game/heroes/character.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/match_rules.h"
#include "game/heroes/shot_pool.h"
#include "platform/animation/animator.h"
#include "platform/animation/animator_component.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace sk {

void FieldCodec<TemplateOrObject>::Read(TemplateOrObject& f, const Value& v, FieldReader& r) {
  // A leading @ marks a template, as in "@Name"; any other value is read as an object reference.
  // The empty check must come first, since the first character is read after it.
  if (v.IsString() && !v.AsString().empty() && v.AsString()[0] == '@') {
    FieldCodec<TemplateRef>::Read(f.tmpl, v, r);
    return;
  }
  FieldCodec<ObjRef>::Read(f.obj, v, r);
}

void CharacterControllerM::OnCreate() {
  if (!character) character = Get<Character>();
}

void CharacterControllerM::OnBegin() {
  if (character && character->characterMovement) animator = character->characterMovement->animator;
  canUltimate = true;
  damage = StatDamage();
  // Before the battle the ultimate is just a pose, so it comes back after this shorter time;
  // StartBattle sets the real one.
  timeWaitUltimateIn = kPoseCooldown;
  if (damageNear) {
    damageNear->damage = damage;
    // The melee volume needs an owner and an amount of its own, as projectiles do, since both are
    // read from the volume that hits.
    damageNear->character = character;
  }
  bulletInClip = clipBulletAmount;
}

void CharacterControllerM::DescribeMethods(Methods& m) {
  // These names are the link to callers that use text, such as animation events, so renaming one
  // here breaks them without a build error.
  m("_Shoot", &CharacterControllerM::_Shoot)("_EndShoot", &CharacterControllerM::_EndShoot)
      ("_StartReload", &CharacterControllerM::_StartReload)("_EndReload", &CharacterControllerM::_EndReload)
      ("_DanceEnd", &CharacterControllerM::_DanceEnd);
}

// ---------------------------------------------------------------- helpers

bool CharacterControllerM::IsPlayer() const { return character && character->isPlayer(); }
bool CharacterControllerM::IsDead() const { return character && character->death; }

bool CharacterControllerM::BattleStarted() {
  // Without match rules the battle counts as started, so the ultimate does not turn into a pose
  // there.
  return !MatchRules::current || MatchRules::current->BattleStarted();
}

AnimatorComponent* CharacterControllerM::TPSAnimator() const {
  if (!character || !character->characterMovement) return nullptr;
  return character->characterMovement->TPSAnimatoe.get();
}

AnimatorComponent* CharacterControllerM::CurrentAnimator() const {
  // Asks the movement first, as its animator may have changed since OnBegin; the copy taken then
  // is the fallback.
  if (character && character->characterMovement && character->characterMovement->animator)
    return character->characterMovement->animator.get();
  return animator.get();
}

float CharacterControllerM::Now() const { return float(world().time().time); }

float CharacterControllerM::StatDamage() const {
  return character && character->characterStat ? character->characterStat->damage : damage;
}

void CharacterControllerM::SetRootMotion(bool on) {
  if (!animator) return;
  // The component's flag is set even when its animator does not exist yet; a live animator has to
  // be told as well.
  animator->applyRootMotion = on;
  if (animator->animator()) animator->animator()->SetRootMotion(on);
}

void CharacterControllerM::Show(const ObjRef& o, bool on) {
  if (o) o->SetActive(on);
}

SceneObject* CharacterControllerM::SpawnAt(const TemplateRef& t, SceneObject* muzzle, bool lead) {
  if (!t || !muzzle) return nullptr;
  return world().Instantiate(*t.tmpl, muzzle->position(), AimFrom(muzzle, lead));
}

// The player's shots leave exactly along the muzzle. A bot's may first be turned to where the
// target will be and then scattered.
Quat CharacterControllerM::AimFrom(SceneObject* muzzle, bool lead) {
  Quat aim = muzzle->rotation();
  if (lead && aimLead > 0 && hasAimPoint && !IsPlayer()) {
    // Every gun's shot flies at 28 to 30 m/s: near enough for a lead.
    constexpr float kLeadShotSpeed = 29;
    Vec3 from = muzzle->position();
    float flightSeconds = Distance(from, aimPoint) / kLeadShotSpeed;
    // For a target 14.5 m away the flight takes 0.5 s. If it runs at 4 m/s, a lead of 1 aims 2 m
    // ahead of it and a lead of 0.5 aims 1 m ahead.
    Vec3 to = aimPoint + aimPointVelocity * (flightSeconds * aimLead);
    // Closer than half a metre the direction says little, so the muzzle's rotation stays.
    if ((to - from).Magnitude() > 0.5f) aim = Quat::LookRotation(to - from);
  }
  if (aimSpread > 0 && !IsPlayer()) {
    // Scatter is twice as wide sideways as up and down: a spread of 4 gives a yaw within 4 either
    // way and a pitch within 2.
    float yaw = world().random().Range(-aimSpread, aimSpread);
    float pitch = world().random().Range(-aimSpread / 2, aimSpread / 2);
    aim = aim * Quat::Euler(pitch, yaw, 0);
  }
  return aim;
}

void CharacterControllerM::ArmProjectile(SceneObject* projectile, float amount) {
  if (!projectile) return;
  // A pooled projectile may still carry the owner and amount of its last shot, so both are written
  // for every launch.
  if (auto* d = projectile->Get<Damage>()) {
    d->character = character;
    d->damage = amount;
  }
}

// Takes the shot from the pool, where SpawnAt makes a new object. The result is null without a
// template or a muzzle, so callers must check it.
SceneObject* CharacterControllerM::ShootProjectile(SceneObject* muzzle, float amount, SceneObject* flashAt) {
  const TemplateRef& shot = bulletPrefap.tmpl;
  SceneObject* p = shot && muzzle ? ShotPool::Of(world()).Take(*shot.tmpl, muzzle->position(), AimFrom(muzzle, true))
                                  : nullptr;
  ArmProjectile(p, amount);
  if (p && flashAt)
    if (auto* b = p->Get<BulletController>()) b->SpawnMuzzle(flashAt);
  return p;
}

void CharacterControllerM::Pose(std::string_view param, bool on) {
  AnimatorComponent* a = TPSAnimator();
  if (!a) return;
  // The pose plays on layer 2, so the weight and the parameter change together: with weight 0 the
  // layer would not show, whatever the parameter says.
  a->SetLayerWeight(2, on ? 1.0f : 0.0f);
  a->SetBool(param, on);
}

void CharacterControllerM::PoseWithProp(std::string_view param, bool on, const ObjRef& weapon,
                                        const ObjRef& prop) {
  Pose(param, on);
  Show(weapon, !on);
  Show(prop, on);
}

void CharacterControllerM::PoseOnlyUltimate() {
  // The cooldown is spent even after the battle has begun, when no pose follows.
  if (!UseUltimate()) return;
  if (!BattleStarted()) Fun();
}

void CharacterControllerM::AfterClipShot() {
  bulletInClip -= 1;
  if (AnimatorComponent* a = CurrentAnimator()) a->SetTrigger("Fire");
  PlayShootSound();
  // The count drops before the test, so the shot that empties the clip starts the reload itself:
  // with a clip of 3, the third shot.
  if (bulletInClip <= 0) Reload();
}

void CharacterControllerM::PlayShootSound() {
  if (shootSound && character && character->audioSource) character->audioSource->PlayOneShot(shootSound);
}

// ---------------------------------------------------------------- firing

void CharacterControllerM::UITouchFireDown() {
  if (IsDead()) return;
  isShoting = true;
  StartRoutine(HoldToFire());
}

void CharacterControllerM::UITouchFireUp() { isShoting = false; }

// A quick release and press may leave two of these running; each hero's shot interval keeps
// the rate.
Routine CharacterControllerM::HoldToFire() {
  // The flag is tested after this wait, so a tap shorter than timeFireDelay fires nothing.
  co_await WaitSeconds(timeFireDelay);
  while (isShoting && !IsDead()) {
    Fire();
    co_await WaitFrame();
  }
}

void CharacterControllerM::_Shoot() {
  if (damageNear) StartRoutine(MeleeFlash());
  PlayShootSound();
}

Routine CharacterControllerM::MeleeFlash() {
  if (!damageNear) co_return;
  damageNear->object().SetActive(true);
  co_await WaitSeconds(kMeleeFlashSeconds);
  // The volume may be gone after the wait, hence the second test. _EndShoot can switch it off
  // sooner, and this then changes nothing.
  if (damageNear) damageNear->object().SetActive(false);
}

void CharacterControllerM::_EndShoot() {
  if (damageNear) damageNear->object().SetActive(false);
}

// Called by the reload routine and by name; whichever comes first fills the clip and allows the
// next reload.
void CharacterControllerM::_EndReload() {
  isReloading = false;
  bulletInClip = clipBulletAmount;
}

void CharacterControllerM::Reload() {
  if (!isReloading) StartRoutine(ReloadRoutine());
}

Routine CharacterControllerM::ReloadRoutine() {
  // Set before the wait, so that further calls to Reload during it start no second routine.
  isReloading = true;
  if (animator) animator->SetTrigger("Reload");
  co_await WaitSeconds(timeReload);
  _EndReload();
}

// ---------------------------------------------------------------- ultimate

bool CharacterControllerM::UseUltimate() {
  // False means nothing was spent or started, so a hero's own effect should depend on this result.
  if (!canUltimate || IsDead()) return false;
  canUltimate = false;
  StartRoutine(UltimateCooldown());
  if (IsPlayer()) {
    // The button stays hidden for the same time the cooldown routine waits.
    if (character->gUIController) character->gUIController->HideButtonUltimate(timeWaitUltimateIn);
    if (!BattleStarted()) SwitchTPS();  // so the player sees the pose
  }
  return true;
}

void CharacterControllerM::Ultimate() { UseUltimate(); }

Routine CharacterControllerM::UltimateCooldown() {
  // The length is fixed when the wait starts; a change of timeWaitUltimateIn counts from the next
  // use.
  co_await WaitSeconds(timeWaitUltimateIn);
  canUltimate = true;
  ReCanUltimate();
}

// Besides making the ultimate ready, this ends the third-person view the pose switched to.
void CharacterControllerM::ReCanUltimate() {
  canUltimate = true;
  // A dead player stays on the third-person view of its body until it respawns.
  if (IsPlayer() && !character->FPSMode && !IsDead()) SwitchFPS();
}

void CharacterControllerM::StartBattle() {
  if (character && character->takeDamage) character->takeDamage->SetActive(true);
  timeWaitUltimateIn = timeWaitUltimate;
  // Makes the ultimate ready at the start even if a pose has just used it.
  ReCanUltimate();
  if (character && character->characterMovement) defaultSpeed = character->characterMovement->speed;
}

// ---------------------------------------------------------------- dances

void CharacterControllerM::Dance(int danceId) {
  if (IsDead()) return;
  SwitchTPS();
  if (character && character->characterMovement) character->characterMovement->Dance();
  SetRootMotion(true);
  Show(weapon, false);
  if (AnimatorComponent* a = TPSAnimator()) {
    // The id goes in before the trigger, so that the transition finds the right dance.
    a->SetInteger("DanceId", danceId);
    a->SetTrigger("Dance");
  }
}

void CharacterControllerM::CancelDance() {
  if (AnimatorComponent* a = TPSAnimator()) a->SetTrigger("FinishDance");
  // Ends the dance at once instead of waiting for the animation to report its end.
  _DanceEnd();
}

void CharacterControllerM::_DanceEnd() {
  if (IsPlayer()) SwitchFPS();
  SetRootMotion(false);
  Show(weapon, true);
  // A dead fighter gets its view and weapon settings back, but its movement is not resumed here.
  if (!IsDead() && character && character->characterMovement) character->characterMovement->EndDance();
}

// ---------------------------------------------------------------- views

void CharacterControllerM::SwitchTPS() {
  // Does nothing for bots or when the view is already third person, so callers need not test
  // first. The match rules, the movement, the flag and the HUD's block panel have to change
  // together, as in SwitchFPS.
  if (!IsPlayer() || !character->FPSMode) return;
  if (MatchRules::current) MatchRules::current->PlayerCharacterTPS();
  if (character->characterMovement) character->characterMovement->SetTPSMode();
  character->FPSMode = false;
  if (character->gUIController && character->gUIController->BlockPanel())
    character->gUIController->BlockPanel()->SetActive(true);
}

void CharacterControllerM::SwitchFPS() {
  if (!IsPlayer() || character->FPSMode) return;
  if (MatchRules::current) MatchRules::current->PlayerCharacterFPS();
  if (character->characterMovement) character->characterMovement->SetFPSMode();
  character->FPSMode = true;
  if (character->gUIController && character->gUIController->BlockPanel())
    character->gUIController->BlockPanel()->SetActive(false);
}

// ---------------------------------------------------------------- helmets

void CharacterControllerM::WearHelmet(const std::string& id) {
  if (!character || !character->characterStat) return;
  std::string error;
  // Loaded before the old helmet is destroyed, so an unknown id leaves the fighter with the one it
  // wears.
  const Template* t = world().resources().LoadTemplate("Items/Helmets/" + id, &error);
  if (!t) {
    LogWarning("no helmet template for item \"" + id + "\": " + error);
    return;
  }
  if (helmetObj) world().Destroy(helmetObj.get());
  SceneObject* at = character->characterStat->helmetPos.get();
  // Without an attachment point the helmet goes on the fighter's root.
  if (!at) at = &object();
  SceneObject* h = world().Instantiate(*t, at);
  if (!h) return;
  h->SetLocalPosition({});
  h->SetLocalRotation({});
  helmetObj = h;
}

// ---------------------------------------------------------------- the briefcase

void CharacterControllerM::PickupValies(Component* vali) {
  // Before the battle start there is no walking speed to slow down from yet: a carrier would
  // stop dead.
  if (defaultSpeed <= 0 && character && character->characterMovement)
    defaultSpeed = character->characterMovement->speed;
  valiHold = vali;
  isHoldVali = true;
  // The visual is chosen by the enemy's team, since that is whose briefcase is carried: a fighter
  // of team 0 shows entry 1.
  if (character) Show(valiVisuals[size_t(character->enemyTeam == 1 ? 1 : 0)], true);
  if (character && character->characterMovement)
    character->characterMovement->UpdateSpeed(defaultSpeed * kCarrySpeedFactor);
  if (IsPlayer() && character->gUIController && character->gUIController->KilledLine()) {
    Label* line = character->gUIController->KilledLine();
    line->SetText("You are keeping the briefcase!!");
    line->object().SetActive(true);
  }
}

void CharacterControllerM::DropVali() {
  if (!isHoldVali) return;
  // Cleared before the message goes out, so if the answer calls back into DropVali or
  // ValiBackHome, that call returns at once. The message must precede ReleaseVali, which forgets
  // the briefcase.
  isHoldVali = false;
  if (valiHold) {
    Message drop;
    drop.name = "Drop";
    valiHold->object().SendMessage(drop);
  }
  ReleaseVali();
}

void CharacterControllerM::ValiBackHome() {
  // The delivery has already sent the briefcase home; only the carrier's side is left.
  if (!isHoldVali) return;
  ReleaseVali();
}

// The carrier's side of both endings, a drop and a delivery: it hides the visual and gives the
// walking speed back without telling the briefcase anything.
void CharacterControllerM::ReleaseVali() {
  isHoldVali = false;
  valiHold.reset();
  if (character) Show(valiVisuals[size_t(character->enemyTeam == 1 ? 1 : 0)], false);
  if (character && character->characterMovement) character->characterMovement->UpdateSpeed(defaultSpeed);
  // The message line is shared with the death message, which stays while the player is dead.
  if (IsPlayer() && !IsDead() && character->gUIController && character->gUIController->KilledLine())
    character->gUIController->KilledLine()->object().SetActive(false);
}

}  // namespace sk
