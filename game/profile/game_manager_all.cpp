/*
 * Holds the player's record, the catalog and the bot names across scene changes and keeps them in
 * step with the backend. The newest copy registers itself as instan and replaces an older one.
 * Requests share one shape: look up the client, stop with a log line when there is none, send,
 * then let the answer update the record and whichever screen is open at that moment. Balances are
 * taken from the backend's answers, not computed here. Choices and counts, by contrast, change in
 * the record first and are written out afterwards.
 */
#include "game/profile/game_manager_all.h"

#include <algorithm>
#include <cmath>

#include "game/common/types.h"
#include "game/profile/profile_screens.h"
#include "game/profile/player_data.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/world.h"

namespace sk {

GameManagerAll* GameManagerAll::instan = nullptr;

void GameManagerAll::OnCreate() {
  matchTime = {0, 0};
  if (testArena) {
    maxCoinPerMatch = 200;
    user.character_use = 5;
    matchTime = {150, 300};
  }
  // Names removed by TakeARandomName come back here, when a new copy is created.
  names = world().resources().nicknames();
  // The newest copy wins, with fresh state.
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
  world().KeepAcrossScenes(&object());
}

// Minus the longest guard in use: a daily grant at time 0 tests 0 < -5 + 5, which is false, so it
// is accepted.
void GameManagerAll::OnBegin() { timeAddDiamond = -5; }

// A stored choice wins over the match counters. Without one, the matches started in all modes are
// added up: if kEasyFirstMatches were 3, counts of 2 and 1 would still give 0, and 3 and 1 would
// give 1.
int GameManagerAll::BotDifficulty() const {
  if (const Prefs* prefs = world().service<Prefs>(); prefs && prefs->HasKey(kBotDifficultyKey))
    return std::clamp(prefs->GetInt(kBotDifficultyKey, 1), 0, 2);
  // Counters not loaded yet say nothing about experience, so the middle level is used.
  if (!user.matchs) return 1;
  int started = 0;
  // A negative counter counts as zero, so it cannot cancel matches of another mode.
  for (int32_t n : *user.matchs) started += std::max(n, 0);
  // The counter of the match about to be played is already raised when its arena loads.
  return started <= kEasyFirstMatches ? 0 : 1;
}

// Once a level is stored, BotDifficulty no longer looks at the match counters.
void GameManagerAll::SetBotDifficulty(int level) {
  if (Prefs* prefs = world().service<Prefs>()) prefs->SetInt(kBotDifficultyKey, std::clamp(level, 0, 2));
}

void GameManagerAll::OnDestroyed() {
  // When a newer copy has already taken over, the old one must not clear its pointer.
  if (instan == this) instan = nullptr;
}

std::string GameManagerAll::GetARandomName() {
  if (names.empty()) return "";
  return names[size_t(world().random().Range(0, int(names.size())))];
}

// Draws without putting back, so the list shrinks with each call; once it is used up the result is
// an empty string, which callers must expect.
std::string GameManagerAll::TakeARandomName() {
  if (names.empty()) return "";
  size_t i = size_t(world().random().Range(0, int(names.size())));
  // This has to be a copy: remove shifts the strings while it compares, and a reference into the
  // list would change under it.
  std::string n = names[i];
  // The list holds some names twice: every copy goes, or a second bot could draw the same one.
  names.erase(std::remove(names.begin(), names.end(), n), names.end());
  return n;
}

BackendClient* BackendOf(World& world) {
  auto* service = world.service<BackendService>();
  return service ? &service->client() : nullptr;
}

namespace {

// Callers that also change the record do so before this call, so a run without a backend still
// keeps the change in memory.
BackendClient* BackendOrLog(World& world, const char* what) {
  BackendClient* client = BackendOf(world);
  if (!client) LogInfo(std::string(what) + ": no backend in this run");
  return client;
}

std::vector<CatalogItem> ToCatalog(const std::vector<CatalogEntry>& entries) {
  std::vector<CatalogItem> items;
  items.reserve(entries.size());
  for (const CatalogEntry& e : entries)
    items.push_back({e.itemId, e.itemClass, e.displayName, e.description, e.tags, e.prices});
  return items;
}

}  // namespace

void GameManagerAll::SetCharacterLastUse(int id) {
  user.character_use = id;
  BackendClient* backend = BackendOrLog(world(), "hero choice kept in the record only");
  if (!backend) return;
  // The helmet goes out with the hero, so one write stores both parts of the current look.
  PlayerData data{{player_data::kCharacterUse, std::to_string(id)}, {player_data::kHelmetLast, user.helmet}};
  backend->WritePlayerData(
      std::move(data), nullptr,
      answers_([](const BackendError& e) { LogError("Could not store the hero last used: " + e.report); }));
}

void GameManagerAll::SetHelmetLast() {
  BackendClient* backend = BackendOrLog(world(), "helmet kept in the record only");
  if (!backend) return;
  backend->WritePlayerData(
      {{player_data::kHelmetLast, user.helmet}}, nullptr,
      answers_([](const BackendError& e) { LogError("Could not store the helmet worn: " + e.report); }));
}

// A failed write does not take the mark back: the hints count as seen in this record even though
// the backend has not stored it.
void GameManagerAll::SetHintsSeen() {
  user.hintsSeen = true;
  BackendClient* backend = BackendOrLog(world(), "first-match hints marked in the record only");
  if (!backend) return;
  backend->WritePlayerData({{player_data::kHintsSeen, "1"}}, nullptr, answers_([](const BackendError& e) {
                             LogWarning("first-match hints not marked as shown: " + e.report);
                           }));
}

void GameManagerAll::AddDiamondReward() {
  GrantDiamonds(2, diamondPerAds, "Receive " + std::to_string(diamondPerAds) + " diamonds", 1, true);
}

// The last argument keeps this grant out of the day's video count; it still shares the guard time
// with the video reward.
void GameManagerAll::AddDiamonDaily() {
  GrantDiamonds(5, diamondDaily, "Daily reward " + std::to_string(diamondDaily) + " diamonds", 3, false);
}

void GameManagerAll::ReadAdsToday(const std::string& text) {
  std::optional<player_data::AdsToday> a = player_data::ParseAdsToday(text);
  if (!a) {
    LogWarning(std::string("player data \"") + player_data::kAdsToday + "\" is not DAY-COUNT: \"" + text +
               "\"; no rewarded video is counted for today");
    return;
  }
  // The day is kept with its count, so a count from an earlier day needs no reset;
  // RewardedVideosToday ignores it.
  adsDay_ = a->day;
  adsCount_ = a->count;
}

// Both values must be taken at the same moment, because ServerDay adds the realtime passed since
// then to the server's time.
void GameManagerAll::SetServerTime(int64_t unixSeconds) {
  serverUnix_ = unixSeconds;
  serverRealtime_ = world().time().realtime;
}

std::optional<int64_t> GameManagerAll::ServerDay() const {
  if (!serverUnix_) return std::nullopt;
  // The server's clock moves on with ours: a home screen left open past midnight is a new day.
  double now = double(*serverUnix_) + (world().time().realtime - serverRealtime_);
  // Whole days since the Unix epoch, so the day changes at midnight UTC. A server time of 86399
  // read 2 seconds ago gives 86401 / 86400, which is day 1.
  return int64_t(std::floor(now / 86400.0));
}

// An empty result means the day is unknown, which differs from zero videos watched.
std::optional<int32_t> GameManagerAll::RewardedVideosToday() const {
  std::optional<int64_t> day = ServerDay();
  if (!day) return std::nullopt;
  // With 3 videos stored for day 100, the answer is 3 on day 100 and 0 on day 101.
  return adsDay_ == *day ? adsCount_ : 0;
}

bool GameManagerAll::RewardedVideosUsedUp() const {
  std::optional<int32_t> today = RewardedVideosToday();
  // Without the title data or the server's day the game cannot tell; the backend still can.
  return maxAdsPerDay > 0 && today && *today >= int32_t(maxAdsPerDay);
}

// The record changes before the write and keeps the new count if the write fails, so the limit
// still holds for this record.
void GameManagerAll::StoreRewardedVideos(int64_t day, int32_t count) {
  adsDay_ = day;
  adsCount_ = count;
  BackendClient* backend = BackendOrLog(world(), "rewarded videos counted in the record only");
  if (!backend) return;
  backend->WritePlayerData(
      {{player_data::kAdsToday, player_data::FormatAdsToday({day, count})}}, nullptr,
      answers_([](const BackendError& e) { LogWarning("today's rewarded videos not stored: " + e.report); }));
}

// The guard length belongs to the new request, while the time of the last grant is shared. After a
// grant at 10 s, a video reward is refused until 12 s and a daily reward until 15 s.
void GameManagerAll::GrantDiamonds(float guardSeconds, int amount, const std::string& panelText, int panelCase,
                                   bool video) {
  float now = static_cast<float>(world().time().time);
  if (now < timeAddDiamond + guardSeconds) {
    LogInfo("diamond grant of " + std::to_string(amount) + " refused: another grant was accepted " +
            std::to_string(now - timeAddDiamond) + " s ago");
    return;
  }
  // Set before the request goes out, so a second tap is refused while the answer is pending. A
  // grant that then fails, or finds no backend, holds the guard just the same.
  timeAddDiamond = now;
  BackendClient* backend = BackendOrLog(world(), "diamond grant not sent");
  if (!backend) return;
  backend->GrantCurrency(
      amount, std::string(backend::kDiamonds), answers_([this, panelText, panelCase, video](const Balance& b) {
        user.diamond = b.amount;
        // Counted only once the backend has granted the diamonds, and only if the server's day is
        // known. A count of 3 for today becomes 4; one from an earlier day becomes 1.
        if (video)
          if (std::optional<int64_t> day = ServerDay()) StoreRewardedVideos(*day, RewardedVideosToday().value_or(0) + 1);
        if (HomeScreen::current) HomeScreen::current->ShowCompletePanel(panelText, panelCase);
      }),
      answers_([this, video](const BackendError& e) {
        LogError("Could not add diamonds: " + e.report);
        // The backend's count of the day was ahead of ours (a count not stored, another device):
        // say so now, and refuse the next video before it plays.
        if (video && e.code == ErrorCode::kLimitReached) {
          // Raises our count to the limit, so RewardedVideosUsedUp turns true: with 3 counted here
          // and a limit of 5, 5 is stored. A count already higher is kept.
          if (std::optional<int64_t> day = ServerDay())
            StoreRewardedVideos(*day, std::max<int32_t>(RewardedVideosToday().value_or(0), maxAdsPerDay));
          if (HomeScreen::current) HomeScreen::current->ShowAdvertLimitNotice(maxAdsPerDay);
        }
      }));
}

// The answer replaces the whole catalog; on an error the one read before stays.
void GameManagerAll::GetCatalogs() {
  BackendClient* backend = BackendOrLog(world(), "catalog not read");
  if (!backend) return;
  backend->ReadCatalog(
      answers_([this](const std::vector<CatalogEntry>& entries) { allItems = ToCatalog(entries); }),
      answers_([](const BackendError& e) { LogError("Could not read the catalog: " + e.report); }));
}

void GameManagerAll::GetUserInventory() {
  BackendClient* backend = BackendOrLog(world(), "inventory not read");
  if (!backend) return;
  backend->ReadInventory(
      answers_([this](const Inventory& inv) {
        // The list is built aside and then replaces the old one, so items no longer owned
        // disappear from the record.
        std::vector<InventoryItem> items;
        items.reserve(inv.items.size());
        for (const OwnedItem& i : inv.items) items.push_back({i.itemId, i.itemClass, i.displayName});
        user.userItems = std::move(items);
        // Writes straight into the record's field. A currency absent from the answer keeps its
        // last value instead of dropping to zero.
        auto balance = [&](std::string_view code, int32_t& into) {
          auto it = inv.balances.find(std::string(code));
          if (it != inv.balances.end())
            into = it->second;
          else
            LogError("the inventory answer has no \"" + std::string(code) + "\" balance; kept " + std::to_string(into));
        };
        balance(backend::kCoins, user.coin);
        balance(backend::kDiamonds, user.diamond);
        // The heroes are refreshed only with a catalog present and a shop open; otherwise just the
        // record is updated.
        if (allItems && ShopScreen::current) ShopScreen::current->RefreshHeroOnShow();
      }),
      answers_([](const BackendError& e) { LogError("Could not read the inventory: " + e.report); }));
}

// The balance is not compared with the price here; a refusal comes back as an error, which is
// logged and leaves the record and the buy panel as they are. A currency code other than coins is
// treated as diamonds.
void GameManagerAll::PurchaseItemToUser(const std::string& itemId, int price, const std::string& VC) {
  BackendClient* backend = BackendOrLog(world(), "purchase not sent");
  if (!backend) return;
  backend->BuyItem(
      itemId, price, VC, answers_([this, VC](const PurchaseReceipt& receipt) {
        // The receipt handler adds no item itself; the purchase enters userItems through this new
        // inventory read.
        GetUserInventory();
        ShopScreen* shop = ShopScreen::current;
        if (shop) shop->BuySuccess();
        // The receipt's balance is the backend's own after this purchase; subtracting the price
        // from a record that another answer has not refreshed yet would drift from it.
        bool coins = VC == backend::kCoins;
        (coins ? user.coin : user.diamond) = receipt.balance;
        if (HomeScreen::current) HomeScreen::current->ShowCompletePanel("Success", coins ? 0 : 1);
        if (shop) shop->HideBuyPanel();
      }),
      answers_([](const BackendError& e) { LogError("Could not buy the item: " + e.report); }));
}

void GameManagerAll::AddCoinForMatch(int coinNumber) {
  BackendClient* backend = BackendOrLog(world(), "match award not credited");
  if (!backend) return;
  backend->GrantCurrency(
      coinNumber, std::string(backend::kCoins), answers_([this](const Balance& b) { user.coin = b.amount; }),
      answers_([coinNumber](const BackendError& e) {
        LogError("Could not credit " + std::to_string(coinNumber) + " match coins: " + e.report);
      }));
}

// Raises the counter, stores it, and loads the arena only when the write has succeeded. Every way
// out without a match calls cancelWait, so the home screen does not go on waiting.
void GameManagerAll::AddMatch(int gameMode) {
  // Captured by value in the error handler, which runs after this method has returned; the screen
  // is looked up at that time and may be gone.
  auto cancelWait = [] {
    if (HomeScreen::current) HomeScreen::current->CancelMatchStart();
  };
  // Only the two modes have an arena. Without counters read from the backend, writing the list
  // would overwrite the stored counters with zeros.
  if (gameMode < 0 || gameMode >= kModeCount || !user.matchs) {
    LogError("Could not start a match of mode " + std::to_string(gameMode) +
             (user.matchs ? ": no such mode" : ": the player data is not loaded yet"));
    cancelWait();
    return;
  }
  // Checked before the counter is raised, so this exit has nothing to undo.
  BackendClient* backend = BackendOrLog(world(), "match counter not stored");
  if (!backend) {
    cancelWait();
    return;
  }
  size_t mode = static_cast<size_t>(gameMode);
  (*user.matchs)[mode] += 1;
  PlayerData data{{player_data::kMatchList, player_data::FormatMatchList(*user.matchs)}};
  // Scene indices sit one above the modes: mode 0 loads scene 1 and mode 1 loads scene 2.
  backend->WritePlayerData(
      std::move(data), answers_([this, gameMode](const WriteDone&) { world().LoadScene(gameMode + 1); }),
      answers_([this, mode, cancelWait](const BackendError& e) {
        // Takes back this one start instead of restoring a saved list, so other changes made
        // meanwhile survive. The counters are tested again because the answer comes later.
        if (user.matchs) (*user.matchs)[mode] -= 1;
        cancelWait();
        LogError("Could not store the match counter: " + e.report);
      }));
}

}  // namespace sk
