/*
 * Sets a fighter up for the match. On begin it enlists with the current match rules and, if
 * accepted, reports its spawn. SetTeam picks the materials and the health display for its side,
 * and SetInfor writes the name on that display and starts the controller and health. The player's
 * HUD must be set before SetTeam, because isPlayer() depends on it and decides which display is
 * used.
 */
#include "game/heroes/character.h"

#include "game/common/match_events.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/health_controller.h"
#include "game/heroes/match_rules.h"
#include "game/heroes/ui_on_health_controller.h"
#include "platform/core/check.h"
#include "platform/physics/physics_scene.h"
#include "platform/ui/ui.h"

namespace sk {

void Character::Describe(Fields<Character>& f) {
  f("characterController", &Character::characterController)("characterMovement", &Character::characterMovement)(
      "characterStat", &Character::characterStat)("healthController", &Character::healthController)(
      "indicator", &Character::indicator)("equipments", &Character::equipments)("skin", &Character::skin)(
      "skinned", &Character::skinned)("blueTeamMats", &Character::blueTeamMats)("heroID", &Character::heroID)(
      "heroName", &Character::heroName)("targetLook", &Character::targetLook)(
      "distanceActtack", &Character::distanceActtack, Span{0, 500})("takeDamage", &Character::takeDamage)(
      "heroAvatar", &Character::heroAvatar)("ultimateIcon", &Character::ultimateIcon)(
      "heroPic", &Character::heroPic)("heroClass", &Character::heroClass)("hasUltimate", &Character::hasUltimate)(
      "audioClips", &Character::audioClips)("camFPSPos", &Character::camFPSPos)("FPSMesh", &Character::FPSMesh)(
      "handBlue", &Character::handBlue)("damageType", &Character::damageType, Span{0, 3})("cicleBottom", &Character::cicleBottom)(
      "imgOnMinimap", &Character::imgOnMinimap);
}

void Character::OnCreate() {
  // Found at creation, so that SetTeam already has a head marker to colour or to hide.
  if (healthController && healthController->HeadUI)
    UIOnHead = healthController->HeadUI->Get<UIOnHealthController>();
  audioSource = Get<AudioSourceComponent>();
  capsuleCollider = Get<CapsuleMover>();
  characterIK = Get<CharacterIK>();
}

void Character::OnBegin() {
  MatchRules* match = MatchRules::current;
  // A showcase fighter outside an arena registers nowhere.
  if (!match || !match->Enlist(*this)) return;
  registered = true;
  // registered is set first, so a listener sees the fighter as a full member of the match.
  if (auto* ev = Events(world()); ev && ev->onSpawn) ev->onSpawn(*this);
  PlayAudioRandom();
}

void Character::SetTeam(int t) {
  SK_ASSERT(t == 0 || t == 1, "a fighter is on team 0 or team 1");
  team = t;
  enemyTeam = t == 0 ? 1 : 0;
  // Team 0 keeps the materials of its template. Nothing here puts them back, so a fighter moved
  // from team 1 to team 0 would keep the team 1 look.
  if (team == 1) {
    if (skinned) skinned->materials = blueTeamMats;
    if (FPSMode && FPSMesh) FPSMesh->materials = handBlue;
  }
  if (!isPlayer()) {
    if (UIOnHead) UIOnHead->SetTeam(team);
  } else {
    // The marker over the head is hidden before UIOnHead is pointed at the HUD panel; afterwards
    // this reference no longer reaches it. The health controller is then given the same panel.
    if (UIOnHead) UIOnHead->object().SetActive(false);
    UIOnHead = gUIController->HealthPanel();
    if (healthController) healthController->SetUIOnHealth(UIOnHead.get());
  }
}

void Character::SetInfor(const std::string& name) {
  characterName = name;
  // The head marker shows whose fighter it is (the player's panel has no name label).
  if (UIOnHead && UIOnHead->txtName) UIOnHead->txtName->SetText(name);
  if (characterController) characterController->StartRun();
  if (healthController) healthController->StartRun();
}

void Character::PlayAudioRandom() {
  int n = int(audioClips.size());
  // r in 0..n inclusive; r == n stays silent, so with three lines a quarter of calls are quiet.
  int r = world().random().Range(0, n + 1);
  // Without clips n and r are both 0, so nothing plays.
  if (r < n && audioSource) audioSource->PlayOneShot(audioClips[size_t(r)]);
}

// Can also be called by its registered name; an index outside the list is ignored.
void Character::PlayAudioOnShot(int index) {
  if (index >= 0 && index < int(audioClips.size()) && audioSource)
    audioSource->PlayOneShot(audioClips[size_t(index)]);
}

// Works on whatever UIOnHead refers to at the time, which for the player is the HUD panel once
// SetTeam has run. A teammate's locator keeps the sprite it has.
void Character::SetTeamWithPlayer(bool isMine) {
  UIOnHealthController* marker = UIOnHead.get();
  if (!marker || !marker->local) return;
  if (isMine) marker->local->SetSprite(marker->mineLocal);
  marker->local->object().SetActive(true);
}

void Character::DescribeMethods(Methods& m) {
  m("PlayAudioOnShot", &Character::PlayAudioOnShot);
}

}  // namespace sk
