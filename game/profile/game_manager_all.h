// The game state that lives across scene loads: the player record, remote settings, the bot
// nickname list and the catalog.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/content.h"
#include "platform/core/object.h"

namespace sk {

// The backend's catalog record as the game reads it.
struct CatalogItem {
  std::string ItemId;
  std::string ItemClass;
  std::string DisplayName;
  std::string Description;
  std::vector<std::string> Tags;
  std::map<std::string, uint32_t> VirtualCurrencyPrices;  // by currency code
};

// An owned item as the backend's inventory lists it.
struct InventoryItem {
  std::string ItemId;
  std::string ItemClass;
  std::string DisplayName;
};

class GameManagerAll : public Component {
 public:
  // The player record.
  struct User {
    std::optional<std::string> userID;  // none until the login answers
    std::string username = "Vix";
    int32_t coin = 0;
    int32_t diamond = 0;
    int32_t character_use = 0;
    std::string helmet;
    std::optional<std::array<int32_t, 5>> matchs;  // none until player data is read
    int32_t day_last = 0;
    std::optional<std::vector<InventoryItem>> userItems;
  };

  static GameManagerAll* instan;

  User user;
  bool testArena = false;
  uint16_t matchsPerAds = 0;
  uint16_t timeWaitMatch = 0;   // seconds
  uint16_t maxPlayerInRoom = 0;
  uint16_t diamondPerAds = 0;
  uint16_t diamondDaily = 0;
  uint16_t maxCoinPerMatch = 0;
  uint16_t maxAdsPerDay = 0;
  uint16_t adsFrom = 0;
  std::array<int32_t, 2> matchTime{0, 0};  // seconds, by game mode
  std::vector<std::string> names;
  float timeAddDiamond = 0;  // engine seconds since launch of the last accepted diamond grant
  std::optional<std::vector<CatalogItem>> allItems;

  static void Describe(Fields<GameManagerAll>& f) { f("testArena", &GameManagerAll::testArena); }

  void OnCreate() override;
  void OnBegin() override;
  void OnDestroyed() override;

  std::string GetARandomName();
  // Draws a nickname and takes it out of the list, so bots of one life bear distinct names.
  std::string TakeARandomName();
  void SetCharacterLastUse(int id);
  // True when the end of a match should show an interstitial: only in test-arena mode.
  bool IsShowAds() const { return testArena; }
  // Credits a match's coins to the player's "CO" balance.
  void AddCoinForMatch(int coinNumber);

  // The 117 nicknames in their fixed order.
  static const std::vector<std::string>& Nicknames();
};

}  // namespace sk
