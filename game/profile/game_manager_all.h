// The game state that lives across scene loads: the player record, remote settings, the bot
// nickname list and the catalog, and the backend operations on the player's economy.
//
// Backend answers arrive on the main thread in a later frame (BackendService), in any order;
// each overwrites the fields it names, so for the balances the last answer wins. An answer that
// arrives after this object was destroyed (the arena destroys it on the way home) is dropped:
// the next copy reads everything afresh at sign-in.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/backend_service.h"
#include "platform/core/content.h"
#include "platform/core/object.h"

namespace sk {

// The backend's catalog record as the game reads it.
struct CatalogItem {
  std::string ItemId;
  std::string ItemClass;  // "helmet", "dance" or another class
  std::string DisplayName;
  std::optional<std::string> Description;
  std::vector<std::string> Tags;          // hero names, or "All"
  std::map<std::string, uint32_t> Prices;  // by currency code ("CO", "DM")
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
    bool hintsSeen = false;  // the first match's hints have been shown ("hints_seen")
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
  // Draws a nickname and takes it (every copy of it) out of the list, so the bots of one life
  // of this object (one match) bear distinct names.
  std::string TakeARandomName();
  // Bot difficulty, 0 Easy, 1 Normal, 2 Hard: the player's choice ("BotDifficulty" in the
  // key-value store, beside the other settings) when one is stored; otherwise Easy while the
  // account has started at most kEasyFirstMatches matches (a new player meets beatable bots),
  // and Normal after them or when the counters are not known (an arena run without sign-in).
  static constexpr const char* kBotDifficultyKey = "BotDifficulty";
  static constexpr int kEasyFirstMatches = 3;
  int BotDifficulty() const;
  // Stores the player's choice of level.
  void SetBotDifficulty(int level);
  // Stores the hero going into battle and the helmet worn ("character_use", "helmet_last").
  void SetCharacterLastUse(int id);
  // Stores the helmet worn ("helmet_last") on its own: a helmet just bought is worn from then on,
  // not only once a battle has stored it with the hero.
  void SetHelmetLast();
  // The first match's hints were shown: never again for this account ("hints_seen").
  void SetHintsSeen();

  // --- economy (each sends one backend operation; the record follows the answer) ---
  // A rewarded video watched to the end: diamondPerAds diamonds. Refused within 2 s of the last
  // accepted diamond grant, so one video is never paid twice.
  void AddDiamondReward();
  // The daily login reward: diamondDaily diamonds. Refused within 5 s of the last accepted
  // diamond grant.
  void AddDiamonDaily();

  // --- the day's rewarded videos ---
  // The backend pays at most maxAdsPerDay rewarded videos a server day. The game keeps the
  // day's count (player data "ads_today") so that a video past the limit is refused before it
  // plays, instead of being watched for nothing.
  // From the player data: the stored count ("DAY-COUNT"); a bad text is logged and ignored.
  void ReadAdsToday(const std::string& text);
  // From the daily check's answer: the server's clock, which decides the day.
  void SetServerTime(int64_t unixSeconds);
  // Rewarded videos granted on the server's current day; nullopt while that day is unknown.
  std::optional<int32_t> RewardedVideosToday() const;
  // True when the limit is known (title data read, server day known) and used up.
  bool RewardedVideosUsedUp() const;
  void GetCatalogs();
  // Items and both balances; rebuilds the shop's entries once the catalog is in.
  void GetUserInventory();
  // `VC` is "CO" or "DM". The backend charges the catalog's price and refuses another one.
  void PurchaseItemToUser(const std::string& itemId, int price, const std::string& VC);
  // Credits a match's coins to the player's "CO" balance.
  void AddCoinForMatch(int coinNumber);
  // Raises the started-match counter of `gameMode`; the confirmed write loads that mode's arena.
  void AddMatch(int gameMode);
  // True when the end of a match should show an interstitial: only in test-arena mode.
  bool IsShowAds() const { return testArena; }
  bool IsShowAdsMatching() const { return false; }

 private:
  void GrantDiamonds(float guardSeconds, int amount, const std::string& panelText, int panelCase, bool video);
  std::optional<int64_t> ServerDay() const;
  // Sets today's count and stores it.
  void StoreRewardedVideos(int64_t day, int32_t count);
  AnswerGuard answers_;
  int64_t adsDay_ = -1;   // the server day adsCount_ counts; -1: none stored
  int32_t adsCount_ = 0;
  std::optional<int64_t> serverUnix_;  // the server's clock at the last time answer...
  double serverRealtime_ = 0;          // ...and the world's realtime then
};

// The world's backend client, or null when the world has none (arena-only runs, some tests).
BackendClient* BackendOf(World& world);

}  // namespace sk
