#include "game/match/match_properties.h"

#include <algorithm>

#include "game/heroes/character.h"
#include "game/profile/game_manager_all.h"
#include "platform/backend/backend_client.h"
#include "platform/core/check.h"

namespace sk {

MatchProperties* MatchProperties::instance = nullptr;

void MatchProperties::OnCreate() {
  // Unlike the other arena singletons the first living one is kept.
  if (!instance) instance = this;
}

void MatchProperties::OnBegin() {
  damages.fill(0);
  kills.fill(0);
  deaths.fill(0);
}

void MatchProperties::OnDestroyed() {
  if (instance == this) instance = nullptr;
}

void MatchProperties::AddDamage(int playerID, float damage) {
  if (playerID >= 0 && playerID < 10) damages[size_t(playerID)] += damage;
}

void MatchProperties::AddKill(int playerDeathID, int playerKilledID) {
  // Killer 15 is the enemy base: the death counts, no one gets the kill.
  if (playerKilledID >= 0 && playerKilledID < 10) kills[size_t(playerKilledID)] += 1;
  if (playerDeathID >= 0 && playerDeathID < 10) deaths[size_t(playerDeathID)] += 1;
}

bool MatchProperties::CheckDeathAll(int team) const {
  SK_ASSERT(team == 0 || team == 1, "a team is 0 or 1");
  for (int i = 5 * team; i < 5 * team + 5; ++i) {
    // The arena only asks once all ten have joined; a missing fighter is not a dead one.
    if (i < 0 || i >= int(characters.size()) || !characters[size_t(i)]) return false;
    if (!characters[size_t(i)]->death) return false;
  }
  return true;
}

int MatchProperties::GetTeamScore(int team) const {
  SK_ASSERT(team == 0 || team == 1, "a team is 0 or 1");
  float sum = 0;
  for (int i = 5 * team; i < 5 * team + 5; ++i) {
    if (i < 0 || i >= 10) continue;
    size_t k = size_t(i);
    sum += float(kills[k]) + 0.01f * damages[k] - float(deaths[k]);
  }
  return static_cast<int>(std::max(sum, 0.0f));
}

float MatchProperties::GetPlayerCharacter(int playerID) const {
  if (playerID < 0 || playerID >= 10) return float(kMatchCoinFloor);
  size_t i = size_t(playerID);
  float cap = GameManagerAll::instan ? float(GameManagerAll::instan->maxCoinPerMatch) : 0.0f;
  float v = float(25 * kills[i] + 50) + 0.25f * damages[i] - float(25 * deaths[i]);
  if (v > cap) v = cap;
  return std::max(v, float(kMatchCoinFloor));
}

Character* MatchProperties::getCharacter(int playerID) const {
  for (auto& c : characters)
    if (c && c->playerID == playerID) return c.get();
  return nullptr;
}

}  // namespace sk
