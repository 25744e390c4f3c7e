/*
 * Turns contacts with bullets, flames, bases and medkits into health changes, and carries a
 * fighter through death and back to life. The volume's trigger callbacks sort contacts by tag and
 * call the health component, which changes `currentHealth`, redraws the bars and, at zero, starts
 * a death. A death raises the flags, reports the kill, takes the fighter out of play and starts a
 * countdown routine that ends in the respawn. The `death` flag and the end of the match gate hits
 * and bases alike, while the bars are moved by separate routines that read the health and never
 * change it.
 */
#include "game/heroes/health_controller.h"

#include <algorithm>

#include "game/camera/camera_controller.h"
#include "game/common/match_events.h"
#include "game/common/types.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/match_rules.h"
#include "game/heroes/ui_on_health_controller.h"
#include "platform/physics/physics_scene.h"
#include "platform/ui/ui.h"

namespace sk {

void HealthController::Describe(Fields<HealthController>& f) {
  f("maxHealth", &HealthController::maxHealth)("upHealthEffect", &HealthController::upHealthEffect)(
      "DeathEffect", &HealthController::DeathEffect)("HeadUI", &HealthController::HeadUI)(
      "fillHealth", &HealthController::fillHealth)("effectDownHealth", &HealthController::effectDownHealth)(
      "effectUpHealth", &HealthController::effectUpHealth)("effectSpeed", &HealthController::effectSpeed)(
      "checkCage", &HealthController::checkCage)("reliveMaterial", &HealthController::reliveMaterial)(
      "isSuper", &HealthController::isSuper)("fires", &HealthController::fires);
}

void HealthController::OnCreate() {
  if (!character) character = Get<Character>();
}

// The bars must be known before StartRun, which draws them. The head marker supplies them only
// when no fill image was assigned. The starting position is kept because the player is put back
// there on respawn.
void HealthController::OnBegin() {
  if (!fillHealth && HeadUI) SetUIOnHealth(HeadUI->Get<UIOnHealthController>());
  if (character) StartRun();
  defaltPos = object().position();
}

void HealthController::SetUIOnHealth(UIOnHealthController* ui) {
  if (!ui) return;
  uIOnHealth = ui;
  fillHealth = ui->fillHealth;
  effectDownHealth = ui->effectDownHealth;
  effectUpHealth = ui->effectUpHealth;
}

// The character's stats replace the preset maximum when there are any; the current health is then
// filled from whichever maximum won. The trailing bar is set level with the fill so that nothing
// animates at the start.
void HealthController::StartRun() {
  if (character) {
    team = character->team;
    if (character->characterStat) maxHealth = character->characterStat->maxHealth;
  }
  currentHealth = maxHealth;
  ShowFill();
  if (effectDownHealth && fillHealth) effectDownHealth->fillAmount = fillHealth->fillAmount;
  if (effectUpHealth) effectUpHealth->fillAmount = 0;
}

bool HealthController::IsPlayer() const { return character && character->isPlayer(); }

std::string HealthController::KilledByText(const Character* killer) {
  return killer ? "Killed by " + killer->heroName : std::string("Killed by Enemy Home");
}

// ---------------------------------------------------------------- hits

void HealthController::EnemyHitTaken(Character* attacker, Damage* hit, int victimId) {
  // The whole hit counts, also beyond the health that was left.
  if (MatchRules::current) MatchRules::current->AddDamageGaven(attacker->playerID, hit->damage);
  if (auto* ev = Events(world()); ev && ev->onDamage) ev->onDamage(attacker->playerID, victimId, hit->damage);
  // Read before the clamp below, but zero counts as well as less than zero: 5 health minus a hit
  // of 5 is already the last hit.
  const bool last = currentHealth <= 0;
  if (attacker->gUIController) attacker->gUIController->HitGiven(last);
  // Only a health component on the character's own object reports here. One that merely refers to
  // a character on another object leaves that character's HUD alone.
  if (character && character->gUIController && character.get() == object().Get<Character>())
    character->gUIController->HitTaken(attacker->object().position(), last);
  if (fillHealth) {
    ShowFill();
    StartTrailing();
  }
  // The clamp comes first, so death code and bars see 0 and not a negative rest. Death(hit) is
  // virtual, so a derived class can answer a fatal hit in its own way.
  if (currentHealth <= 0) {
    currentHealth = 0;
    Death(hit);
  }
}

bool HealthController::MatchOver() {
  return MatchRules::current && MatchRules::current->MatchEnded();
}

// Once the match has ended the board is final: shots still in flight, flames, beams and bases
// change no health, statistics or result.
void HealthController::TakeDamage(Damage* hit) {
  if (death || isSuper || !hit || MatchOver()) return;
  // A volume whose fighter has left the match has no team to judge by.
  Character* attacker = hit->character.get();
  if (!attacker) return;
  if (attacker->team != team) {
    // The health must be lowered before EnemyHitTaken, which judges the last hit and death by what
    // is left. A victim without a character is reported with id -1.
    isTakeDamage = true;
    currentHealth -= hit->damage;
    if (attacker->damageType == kDamageTypeBurnOnHit) Ignite();
    if (character && character->characterController) character->characterController->FinishUltimate();
    EnemyHitTaken(attacker, hit, character ? character->playerID : -1);
    return;
  }
  // Same team: only the healer's hits do anything, and never on itself.
  if (attacker->heroID != kHeroMedic || attacker == character.get() || currentHealth >= maxHealth) return;
  // Healing stops at the maximum: 95 of 100 plus a hit of 8 gives 100, not 103. A heal also puts
  // out the burning effects.
  currentHealth = std::min(float(maxHealth), currentHealth + hit->damage);
  SetFires(false);
  if (fillHealth) {
    ShowFill();
    StartRising();
  }
}

// Runs once per physics step and contact, so the amounts add up quickly: at 0.75 a step, 100
// health is gone on the 134th step. No attacker is involved, so no damage is credited to anyone.
void HealthController::TouchHome(int homeTeam) {
  if (death || isSuper || MatchOver()) return;
  if (homeTeam != team) {
    isTakeDamage = true;
    currentHealth -= kHomeDamagePerStep;
    if (fillHealth) {
      ShowFill();
      StartTrailing();
    }
    if (currentHealth <= 0) {
      currentHealth = 0;
      // This overload is not virtual: a death in a base runs the body in this class, even for a
      // derived one.
      Death();
    }
    return;
  }
  if (currentHealth >= maxHealth) return;
  // Not capped: a fighter just below full ends up to one step's worth above it.
  currentHealth += kHomeDamagePerStep;
  SetFires(false);
  if (fillHealth) {
    ShowFill();
    StartRising();
  }
}

void HealthController::UpHealth(float amount) {
  // Adds the amount or stops at the maximum. With a maximum of 100 and an amount of 30, 60 becomes
  // 90, while 70 and above become 100. The fill is not redrawn here, which leaves Rising a gap to
  // climb.
  currentHealth = currentHealth < maxHealth - amount ? currentHealth + amount : float(maxHealth);
  StartRising();
}

// Switches the whole set at once, unlike Ignite, which lights a single effect. Passing true also
// sets `activeFire`, which keeps Ignite from starting another.
void HealthController::SetFires(bool state) {
  for (auto& f : fires)
    if (f) f->SetActive(state);
  activeFire = state;
}

void HealthController::Ignite() {
  if (activeFire || fires.empty()) return;
  int i = world().random().Range(0, int(fires.size()));
  if (SceneObject* effect = fires[size_t(i)].get()) StartRoutine(FireFor(effect));
}

Routine HealthController::FireFor(SceneObject* effect) {
  // The wait below outlasts this call's raw pointer, so a reference is held and tested again
  // afterwards.
  ObjRef e = effect;
  activeFire = true;
  effect->SetActive(true);
  co_await WaitSeconds(kFireSeconds);
  activeFire = false;
  // A fighter that died meanwhile keeps its flames; Respawn puts them out.
  if (!death && e) e->SetActive(false);
}

// ---------------------------------------------------------------- death

void HealthController::BeginDeath(int killerId) {
  if (character) character->death = true;
  // Set before anything is reported, so that further hits or base contacts return at their first
  // check and one life gives one death.
  death = true;
  int victim = character ? character->playerID : -1;
  if (auto* ev = Events(world()); ev && ev->onDeath) ev->onDeath(victim, killerId);
  // In the competitive mode this may end the match at once.
  if (MatchRules::current && character) MatchRules::current->AddKilled(victim, killerId);
}

void HealthController::Death(Damage* hit) {
  Character* killer = hit ? hit->character.get() : nullptr;
  // A death without a known killer is booked under the enemy base's id.
  BeginDeath(killer ? killer->playerID : kEnemyBaseKillerId);
  CharacterControllerM* ctl = character ? character->characterController.get() : nullptr;
  if (ctl) {
    ctl->_EndShoot();
    ctl->CancelDance();
    ctl->DropVali();
  }
  LeaveTheFight(ctl);
  // Lights every effect on the body, whereas a burning hit lights one. Both burning damage types
  // count here, but only the on-hit type ignites a living victim.
  if (killer && (killer->damageType == kDamageTypeBurnOnHit || killer->damageType == kDamageTypeBurnOnKill))
    SetFires(true);
  ShowKilledBy(killer, ctl);
  if (killer) killer->PlayAudioRandom();
  if (character && character->characterMovement)
    character->characterMovement->Death(killer ? int(killer->damageType) : 0);
  StartRespawnCountdown();
}

void HealthController::Death() {
  BeginDeath(kEnemyBaseKillerId);
  CharacterControllerM* ctl = character ? character->characterController.get() : nullptr;
  if (ctl) {
    ctl->_EndShoot();
    ctl->CancelDance();
  }
  LeaveTheFight(ctl);
  ShowKilledBy(nullptr, ctl);
  if (character && character->characterMovement) character->characterMovement->Death(0);
  if (ctl) ctl->DropVali();
  StartRespawnCountdown();
}

// The player's controls go dead; a bot's body stops blocking the way.
void HealthController::LeaveTheFight(CharacterControllerM* ctl) {
  if (IsPlayer()) {
    if (ctl) ctl->SetEnabled(false);
  } else if (character && character->capsuleCollider) {
    character->capsuleCollider->SetEnabled(false);
  }
}

// The player reads who killed it and watches from behind; a bot's head marker goes.
void HealthController::ShowKilledBy(const Character* killer, CharacterControllerM* ctl) {
  if (IsPlayer()) {
    if (Label* line = character->gUIController->KilledLine()) {
      line->SetText(KilledByText(killer));
      line->object().SetActive(true);
    }
    if (ctl) ctl->SwitchTPS();
  } else if (HeadUI) {
    HeadUI->SetActive(false);
  }
}

// ---------------------------------------------------------------- respawn

void HealthController::StartRespawnCountdown() {
  // Only one countdown may run; a second one left alive would respawn the fighter twice.
  if (respawnRoutine_) StopRoutine(respawnRoutine_);
  respawnRoutine_ = StartRoutine(RespawnCountdown());
}

Routine HealthController::RespawnCountdown() {
  MatchRules* arena = MatchRules::current;
  FighterHud* hud = arena ? arena->Hud() : nullptr;
  // The board has slots 0 to 9, so 10 stands for no slot and the lookups below are skipped.
  size_t slot = character ? character->playerID : 10;
  Label* slotLabel = hud && slot < 10 ? hud->RespawnTimeOf(slot) : nullptr;
  SceneObject* cover = hud && slot < 10 ? hud->AvatarCoverOf(slot) : nullptr;
  Label* respawnLabel = IsPlayer() && hud ? hud->RespawnLine() : nullptr;
  int R = arena ? arena->RespawnSeconds() : 10;
  if (cover) cover->SetActive(true);
  if (slotLabel) slotLabel->SetText(std::to_string(R));
  timeRespawn = R;
  if (respawnLabel) respawnLabel->object().SetActive(true);
  // The label shows the full delay at once and then changes after each second: with a delay of 3
  // it reads 3, 2, 1, 0 and the respawn follows the 0 without a further wait.
  while (timeRespawn > 0) {
    timeRespawn -= 1;
    co_await WaitSeconds(1);
    // The match may have ended, or the scene gone, during the wait.
    arena = MatchRules::current;
    if (arena && arena->MatchEnded()) co_return;
    hud = arena ? arena->Hud() : nullptr;
    slotLabel = hud && slot < 10 ? hud->RespawnTimeOf(slot) : nullptr;
    if (slotLabel) slotLabel->SetText(std::to_string(timeRespawn));
    if (IsPlayer() && hud) {
      if (Label* respawnLine = hud->RespawnLine())
        respawnLine->SetText("Respawn in " + std::to_string(timeRespawn) + "s");
      Label* line = hud->KilledLine();
      // With a delay of 10 this first holds at 5 seconds left, five seconds after the death.
      // Hiding the line makes the test fail from then on, so GetTeamMate is called once per death.
      if (arena && arena->RespawnSeconds() - timeRespawn > 4 && line && line->object().activeSelf()) {
        arena->GetTeamMate();
        line->object().SetActive(false);
      }
    }
  }
  arena = MatchRules::current;
  hud = arena ? arena->Hud() : nullptr;
  if (IsPlayer() && hud) {
    if (Label* respawnLine = hud->RespawnLine()) respawnLine->object().SetActive(false);
    // `hud` can only be set when `arena` is, so the arena needs no test of its own. The camera is
    // turned back to the player's own fighter.
    if (CameraController* cam = arena->ArenaCameraController()) cam->targetLook = &character->object();
  }
  cover = hud && slot < 10 ? hud->AvatarCoverOf(slot) : nullptr;
  if (cover) cover->SetActive(false);
  // Cleared before respawning, so that the next death does not try to stop a routine that has
  // already finished.
  respawnRoutine_ = 0;
  Respawn();
}

void HealthController::Respawn() {
  // Respawn is public and can be called without the countdown, so it checks the end of the match
  // itself.
  if (MatchRules::current && MatchRules::current->MatchEnded()) return;
  if (character) character->death = false;
  death = false;
  CharacterControllerM* ctl = character ? character->characterController.get() : nullptr;
  if (IsPlayer()) {
    if (ctl) ctl->SetEnabled(true);
  } else if (character && character->capsuleCollider) {
    character->capsuleCollider->SetEnabled(true);
  }
  if (character && character->characterMovement) character->characterMovement->Respawn();
  if (IsPlayer()) {
    if (ctl) ctl->SwitchFPS();
  } else if (HeadUI) {
    HeadUI->SetActive(true);
  }
  SetFires(false);
  // Only the player is moved here. A body with a CapsuleMover is placed through it, and the
  // object's position is set directly only when there is none.
  if (IsPlayer()) {
    if (auto* mover = Get<CapsuleMover>())
      mover->Teleport(defaltPos);
    else
      object().SetPosition(defaltPos);
  }
  if (character) character->PlayAudioRandom();
  // Must precede StartRising, which takes its target from the current health as it starts.
  currentHealth = maxHealth;
  StartRising();
  if (auto* ev = Events(world()); ev && ev->onRespawn && character) ev->onRespawn(character->playerID);
}

// ---------------------------------------------------------------- bars

void HealthController::ShowFill() {
  // A maximum of 0 gives an empty bar instead of a division by zero. Otherwise 45 of 60 fills
  // 0.75.
  if (fillHealth) fillHealth->fillAmount = maxHealth > 0 ? currentHealth / float(maxHealth) : 0;
}

void HealthController::StartTrailing() {
  if (effectDownHealth && fillHealth) StartRoutine(Trailing());
}

void HealthController::StartRising() {
  if (fillHealth) StartRoutine(Rising());
}

// Each hit starts its own trail, so several hits in a row shrink it faster.
Routine HealthController::Trailing() {
  // At the default speed of 0.005, a hit for a fifth of the health trails for about 40 steps; two
  // trails running together need about half that. The fill is read anew each step, so the trail
  // follows later changes.
  while (effectDownHealth && fillHealth && effectDownHealth->fillAmount > fillHealth->fillAmount) {
    effectDownHealth->fillAmount -= effectSpeed;
    co_await WaitStep();
  }
  if (effectDownHealth && fillHealth) effectDownHealth->fillAmount = fillHealth->fillAmount;
}

// Once the fighter has been hit the rise is skipped: it completes at once.
Routine HealthController::Rising() {
  // The target is fixed at the start, and a later heal starts a routine with its own. The closing
  // ShowFill uses the health of that moment, so a change during the climb still ends in the right
  // fill.
  float target = maxHealth > 0 ? currentHealth / float(maxHealth) : 0;
  if (effectUpHealth) effectUpHealth->fillAmount = target;
  while (fillHealth && fillHealth->fillAmount < target && !isTakeDamage) {
    fillHealth->fillAmount += 2 * effectSpeed;
    co_await WaitStep();
  }
  ShowFill();
  if (effectDownHealth && fillHealth) effectDownHealth->fillAmount = fillHealth->fillAmount;
  if (effectUpHealth) effectUpHealth->fillAmount = 0;
}

// ---------------------------------------------------------------- the hit volume

Damage* DamageOf(const ColliderComponent& c) {
  // The collider's own object wins over its parents. The result is null when neither has a Damage,
  // which HealthController::TakeDamage accepts and ignores.
  if (auto* d = c.object().Get<Damage>()) return d;
  return c.object().GetInParent<Damage>();
}

namespace {
// The team of the base a "Home" volume belongs to (the volume sits under its base's gate), or -1
// when it names none.
int BaseTeamOf(const ColliderComponent& c) {
  const HomeBase* gate = c.object().GetInParent<HomeBase>();
  return gate ? gate->HomeTeam() : -1;
}
}  // namespace

void TakeDamage::TakeMedkit(ColliderComponent& other) {
  HealthController* h = healthController.get();
  HealthPickup* kit = other.object().GetInParent<HealthPickup>();
  // A body lying dead on a kit does not use it up.
  if (!kit || kit->taken() || h->death) return;
  // A fighter at full health leaves the kit where it is for someone else.
  if (h->currentHealth >= h->maxHealth) return;
  h->UpHealth(kit->HealthAmount());
  kit->Pickuped();
  if (h->character && h->character->gUIController) h->character->gUIController->Play(FighterHud::Cue::kPickup);
}

void TakeDamage::Describe(Fields<TakeDamage>& f) { f("healthController", &TakeDamage::healthController); }

void TakeDamage::OnCreate() {
  if (!healthController) healthController = object().GetInParent<HealthController>();
}

// A volume switched off earlier in the same physics step (a flame put out by its fighter's
// death) still has its overlaps in that step's list; it hits no more.
void TakeDamage::OnTriggerBegin(ColliderComponent& other) {
  if (!healthController || !other.IsActiveAndEnabled()) return;
  const SceneObject& o = other.object();
  // Bullets and medkits act once, on entering the volume. Flames and bases are handled in
  // OnTriggerStay and act on every step of contact.
  if (o.CompareTag("Bullet")) {
    healthController->TakeDamage(DamageOf(other));
  } else if (o.CompareTag("Medkit")) {
    TakeMedkit(other);
  }
}

void TakeDamage::OnTriggerStay(ColliderComponent& other) {
  if (!healthController || !other.IsActiveAndEnabled()) return;
  const SceneObject& o = other.object();
  if (o.CompareTag("ThrowFire")) {
    healthController->TakeDamage(DamageOf(other));
  } else if (o.CompareTag("Home")) {
    int t = BaseTeamOf(other);
    // The check keeps out the -1 of a volume without a base, which would differ from either team
    // and so hurt everyone.
    if (t == 0 || t == 1) healthController->TouchHome(t);
  }
}

}  // namespace sk
