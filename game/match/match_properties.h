// The statistics of one match: fighters, damage dealt, kills and deaths by player id, and the
// team score and coin award derived from them.
#pragma once

#include <array>
#include <vector>

#include "platform/core/content.h"

namespace sk {

class Character;

class MatchProperties : public Component {
 public:
  static MatchProperties* instance;

  std::vector<Ref<Character>> characters;
  std::array<float, 10> damages{};
  std::array<int32_t, 10> kills{};
  std::array<int32_t, 10> deaths{};

  void OnCreate() override;
  void OnBegin() override;
  void OnDestroyed() override;

  void AddDamage(int playerID, float damage);
  void AddKill(int playerDeathID, int playerKilledID);
  bool CheckDeathAll(int team) const;
  int GetTeamScore(int team) const;
  // The match coin award of a player id: at least 50, at most the game state's cap.
  float GetPlayerCharacter(int playerID) const;
  Character* getCharacter(int playerID) const;
};

}  // namespace sk
