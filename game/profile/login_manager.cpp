/*
 * Walks the player from start to home screen as a chain of requests in which each answer starts
 * the next step. OnBegin settles the identifier and checks the connection, Login signs in, and
 * RequestLoadAfterLogin sends the loads; the profile answer leads on to GetUserData, and that to
 * the daily check. An unknown device takes a detour through the creation panel: CreateAcc,
 * SetUserProfile and SetUserData, then back to RequestLoadAfterLogin. Results go into
 * GameManagerAll::instan, which the handlers look up when they run. The daily grant joins two
 * independent answers, the title data and the server time, through titleDataRead_ and
 * rewardDayWaiting_.
 */
#include "game/profile/login_manager.h"

#include <algorithm>

#include "game/profile/game_manager_all.h"
#include "game/profile/player_data.h"
#include "game/profile/profile_screens.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/world.h"
#include "platform/net/identity.h"
#include "platform/net/web_request.h"

namespace sk {

LoginManager* LoginManager::instan = nullptr;

namespace pd = player_data;

void LoginManager::OnCreate() {
  // The newest copy wins and the object of the older one is destroyed. instan is assigned after
  // the Destroy call, so it ends up naming this copy even if the old one's OnDestroyed has just
  // cleared it.
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
}

void LoginManager::OnDestroyed() {
  // An older copy destroyed after a newer one took over must not clear the newer one's pointer.
  if (instan == this) instan = nullptr;
}

void LoginManager::DescribeMethods(Methods& m) {
  m("_Retry", &LoginManager::_Retry)("_CreateUser", &LoginManager::_CreateUser);
}

void LoginManager::Show(const ObjRef& panel, bool on) {
  // A panel reference the scene leaves unset is skipped, so callers need no check of their own.
  if (panel) panel->SetActive(on);
}

void LoginManager::OnBegin() {
  auto* service = world().service<BackendService>();
  // With isBuild off the key-value store is left alone and diviceID keeps its configured value.
  if (isBuild) {
    Prefs* prefs = world().service<Prefs>();
    std::string stored = prefs ? prefs->GetString(USERID, "") : std::string();
    if (!stored.empty()) {
      diviceID = stored;
    } else {
      // An empty stored text would sign in as nobody; it is replaced like a missing one.
      if (prefs && prefs->HasKey(USERID)) LogWarning("the stored device identifier is empty; a new one is stored");
      // The identifier is stored as soon as it is chosen, so later starts sign in to the same
      // account. Without a key-value store it is asked for again on each start.
      diviceID = service ? service->DeviceIdentifier() : net::DeviceIdentifier();
      if (prefs) prefs->SetString(USERID, diviceID);
    }
  }
  // Tested only after the identifier is settled, so a run without a backend still stores one.
  if (!service) {
    LogError("LoginManager: no backend in this run; the home screen stays on its start panel");
    return;
  }
  BackendClient& backend = service->client();
  // Only an empty title is filled in; one that was set before this component began is kept.
  if (backend.TitleId().empty()) backend.SetTitleId(net::kDefaultTitleId);
  StartRoutine(CheckConenctInternet());
}

Routine LoginManager::CheckConenctInternet() {
  BackendClient* backend = BackendOf(world());
  if (!backend) co_return;
  // The shared pointer keeps the request alive while this routine is suspended; IsDone is polled
  // once a frame.
  std::shared_ptr<net::WebRequest> request = backend->StartConnectivityCheck();
  while (!request->IsDone()) co_await WaitFrame();
  // Only the backend's own answer counts: a proxy's error page in front of it has bytes too.
  if (request->BytesReceived() > 0 && request->Status() >= 200 && request->Status() < 300) {
    Show(noInternetPanel, false);
    Login();
  } else {
    // The log names the first cause that applies: the request's own error text, then a status of
    // 300 or more, then an empty answer. A 503 with a page in its body and no error text gives
    // "HTTP 503"; a 204 without a body gives "an empty answer".
    LogWarning("no connection: " + (!request->Error().empty() ? request->Error()
                                    : request->Status() >= 300 ? "HTTP " + std::to_string(request->Status())
                                                               : std::string("an empty answer")));
    Show(noInternetPanel, true);
  }
}

void LoginManager::_Retry() {
  // Hidden while the new check runs; CheckConenctInternet shows it again if that check fails too.
  Show(noInternetPanel, false);
  StartRoutine(CheckConenctInternet());
}

void LoginManager::Login() {
  BackendClient* backend = BackendOf(world());
  if (!backend) return;
  // The false asks for a sign-in without creating an account, so an unknown device comes back as
  // an error that OnLoginFailure turns into the creation panel. The handlers capture this, hence
  // the answers_ guard around them.
  backend->SignIn(diviceID, false, answers_([this](const SignInResult& r) {
                    LogInfo("signed in");
                    // Must be set before RequestLoadAfterLogin, because the profile and player
                    // data requests send this id.
                    if (GameManagerAll::instan) GameManagerAll::instan->user.userID = r.playerId;
                    fistTime = false;
                    RequestLoadAfterLogin();
                  }),
                  answers_([this](const BackendError& e) { OnLoginFailure(e); }));
}

// Runs after a sign-in to an existing account and again at the end of account creation. The
// requests go out together and may be answered in any order, so no handler may count on another's
// result; the one real dependency, the daily grant on the title data, is handled by
// rewardDayWaiting_.
void LoginManager::RequestLoadAfterLogin() {
  GetPlayerProfile();
  ClientGetTitleData();
  if (GameManagerAll* gm = GameManagerAll::instan) {
    gm->GetCatalogs();
    gm->GetUserInventory();
  }
}

void LoginManager::OnLoginFailure(const BackendError& error) {
  // Recognised by the message text, not by the code. This is the normal path of a new player, so
  // it returns before the error log; fistTime tells GetUserData later to show the hero picker.
  if (error.message == backend::kUserNotFoundText) {
    Show(loginPanel, true);
    Show(loginHidePanel, false);
    fistTime = true;
    return;
  }
  LogError("Login failed: " + error.report);
  // Lost on the way (the server went away after the check): the player gets Retry, not a
  // home screen that waits for ever.
  if (error.code == ErrorCode::kNetwork) Show(noInternetPanel, true);
}

void LoginManager::_CreateUser() {
  // Clears the message of the previous attempt. Once logined is set the account exists and only
  // its name is still open, so another press resumes at SetUserProfile instead of creating the
  // account again.
  if (txtNotifical) txtNotifical->SetText("");
  if (logined)
    SetUserProfile();
  else
    CreateAcc();
}

void LoginManager::CreateAcc() {
  std::string name = username ? username->text : std::string();
  // The length is counted in characters, not bytes: a name of two letters that take two bytes each
  // is 4 bytes long and still refused.
  if (pd::CountCharacters(name) <= 2) {
    if (txtNotifical) txtNotifical->SetText(kNameTooShort);
    return;
  }
  // A player must not pass for one of the bots, whose names come from this list.
  const auto& bots =
      GameManagerAll::instan ? GameManagerAll::instan->names : world().resources().nicknames();
  if (std::find(bots.begin(), bots.end(), name) != bots.end()) {
    if (txtNotifical) txtNotifical->SetText(kNameTaken);
    return;
  }
  BackendClient* backend = BackendOf(world());
  if (!backend) return;
  // The cover goes up only after the local checks have passed, so a refused name leaves the
  // controls within reach. The failure handlers of the account, name and first-data requests take
  // it down again.
  Show(loginHidePanel, true);
  backend->SignIn(diviceID, true, answers_([this](const SignInResult& r) {
                    if (GameManagerAll::instan) GameManagerAll::instan->user.userID = r.playerId;
                    logined = true;
                    SetUserProfile();
                  }),
                  answers_([this](const BackendError& e) {
                    LogError("Could not create the account: " + e.report);
                    Show(loginHidePanel, false);
                  }));
}

// Reads the text field afresh, so a retry after a refusal sends the corrected name. The record's
// username is not set here; it follows from the profile read at the end of the chain.
void LoginManager::SetUserProfile() {
  BackendClient* backend = BackendOf(world());
  if (!backend) return;
  std::string name = username ? username->text : std::string();
  backend->SetDisplayName(name, answers_([this](const std::string&) { SetUserData(); }),
                          answers_([this](const BackendError& e) {
                            LogError("Could not set the display name: " + e.message);
                            // Any refusal gives the create button back: behind the waiting cover
                            // the player could neither change the name nor try again.
                            if (txtNotifical)
                              txtNotifical->SetText(e.message == backend::kNameNotAvailableText ? kNameTaken
                                                                                                : kNameNotSaved);
                            Show(loginHidePanel, false);
                          }));
}

void LoginManager::SetUserData() {
  BackendClient* backend = BackendOf(world());
  if (!backend) return;
  // These are the keys GetUserData would otherwise warn about or repair. The advert count and the
  // hints flag are left out because their absence is simply read as the record's defaults.
  PlayerData first{{pd::kCharacterUse, "0"}, {pd::kDayLast, "0"}, {pd::kMatchList, pd::kNoMatches},
                   {pd::kHelmetLast, ""}};
  // The loads start from the confirmed write, so that GetUserData does not read the record before
  // its keys exist.
  backend->WritePlayerData(std::move(first), answers_([this](const WriteDone&) { RequestLoadAfterLogin(); }),
                           answers_([this](const BackendError& e) {
                             LogError("Could not write the first player data: " + e.report);
                             Show(loginHidePanel, false);
                           }));
}

void LoginManager::GetPlayerProfile() {
  BackendClient* backend = BackendOf(world());
  GameManagerAll* gm = GameManagerAll::instan;
  if (!backend || !gm) return;
  backend->ReadProfile(gm->user.userID.value_or(""), answers_([this](const Profile& p) {
                         // A display name marks a finished account. One without it, such as an
                         // account whose creation stopped between sign-in and naming, gets the
                         // creation panel again, and its player data is not requested yet.
                         if (p.displayName) {
                           if (GameManagerAll::instan) GameManagerAll::instan->user.username = *p.displayName;
                           if (HomeScreen::current) HomeScreen::current->ShowPlayerName(*p.displayName);
                           Show(loginPanel, false);
                           GetUserData();
                         } else {
                           Show(loginPanel, true);
                           Show(loginHidePanel, false);
                         }
                       }),
                       answers_([](const BackendError& e) { LogError(e.report); }));
}

void LoginManager::GetUserData() {
  BackendClient* backend = BackendOf(world());
  GameManagerAll* gm = GameManagerAll::instan;
  if (!backend || !gm) return;
  backend->ReadPlayerData(
      gm->user.userID.value_or(""), answers_([this](const PlayerData& data) {
        LogInfo("player data read");
        // Looked up again because the game state may have been destroyed or replaced while the
        // request was out; the outer pointer is deliberately not captured.
        GameManagerAll* gm = GameManagerAll::instan;
        if (!gm) return;
        if (data.empty()) LogWarning("the player data is empty; it is read as first-time data");
        auto& user = gm->user;
        // A value that is missing or not a number is read as the record's default; the home
        // screen opens either way.
        auto number = [&](const char* key, int32_t def) {
          auto it = data.find(key);
          // ParseInt refuses trailing text, so a stored "12x" is read as the default and logged,
          // not as 12.
          std::optional<int32_t> v = it == data.end() ? std::nullopt : pd::ParseInt(it->second);
          if (!v) {
            LogWarning(std::string("player data \"") + key + "\" " +
                       (it == data.end() ? "is missing" : "is not a number: \"" + it->second + "\"") +
                       "; read as " + std::to_string(def));
            return def;
          }
          return *v;
        };
        user.character_use = number(pd::kCharacterUse, 0);
        user.day_last = number(pd::kDayLast, 0);
        auto matchList = data.find(pd::kMatchList);
        auto helmet = data.find(pd::kHelmetLast);
        if (helmet != data.end()) user.helmet = helmet->second;
        if (auto ads = data.find(pd::kAdsToday); ads != data.end()) gm->ReadAdsToday(ads->second);
        if (auto hints = data.find(pd::kHintsSeen); hints != data.end()) user.hintsSeen = hints->second == "1";
        if (matchList != data.end()) {
          // A list that cannot be read becomes all zeros in memory only; the stored text stays as
          // it is. A missing list is different: SetUserDataNew below writes it.
          user.matchs = pd::ParseMatchList(matchList->second);
          if (!user.matchs) {
            LogWarning("player data \"match_list\" is not a list of counters: \"" + matchList->second +
                       "\"; read as " + pd::kNoMatches);
            user.matchs = pd::MatchCounters{};
          }
        }
        if (matchList == data.end() || helmet == data.end())
          SetUserDataNew(matchList == data.end(), helmet == data.end());
        if (fistTime) Show(loginPanel, false);
        Show(topPanel, true);
        Show(bottomPanel, true);
        // A new account picks its first hero before anything else.
        if (fistTime) Show(selectHeroFirstTime, true);
        // Has to come after day_last is read above, because OnGetTimeSuccess compares the server's
        // day with it.
        checkDailyReward();
        // The balances come from the inventory request, not from this data, so this shows whatever
        // the record holds by now.
        if (HomeScreen* home = HomeScreen::current) home->ShowBalances(user.coin, user.diamond);
        if (ShopScreen* shop = ShopScreen::current) {
          int count = shop->HeroCount();
          // Keeps the index within the shop's heroes: with 4 heroes a stored 7 becomes 0. The
          // correction is made in the record and not written back.
          if (user.character_use < 0 || user.character_use >= count) {
            LogWarning("player data \"character_use\" " + std::to_string(user.character_use) +
                       " names no hero; hero 0 is shown");
            user.character_use = 0;
          }
          if (count > 0) shop->ShowHero(user.character_use);
        }
      }),
      answers_([](const BackendError& e) { LogError("Could not read the player data: " + e.report); }));
}

// Writes only the keys that were missing: writing both would reset a stored match list whenever
// the helmet key alone was missing.
void LoginManager::SetUserDataNew(bool matchListMissing, bool helmetMissing) {
  BackendClient* backend = BackendOf(world());
  if (!backend) return;
  PlayerData repair;
  if (matchListMissing) repair[pd::kMatchList] = pd::kNoMatches;
  if (helmetMissing) repair[pd::kHelmetLast] = "";
  LogWarning("player data repaired: " + std::string(matchListMissing ? "\"match_list\" " : "") +
             (helmetMissing ? "\"helmet_last\" " : "") + "written afresh");
  backend->WritePlayerData(std::move(repair), answers_([matchListMissing, helmetMissing](const WriteDone&) {
                             // The record takes the repaired values only once the write is
                             // confirmed; until then a missing match list leaves user.matchs
                             // empty.
                             GameManagerAll* gm = GameManagerAll::instan;
                             if (!gm) return;
                             if (matchListMissing) gm->user.matchs = pd::MatchCounters{};
                             if (helmetMissing) gm->user.helmet = "";
                           }),
                           answers_([this](const BackendError& e) {
                             LogError("Could not repair the player data: " + e.report);
                             Show(loginHidePanel, false);
                           }));
}

void LoginManager::ClientGetTitleData() {
  BackendClient* backend = BackendOf(world());
  if (!backend) return;
  backend->ReadTitleData(
      answers_([this](const TitleData& data) {
        GameManagerAll* gm = GameManagerAll::instan;
        if (!gm) return;
        if (data.empty()) {
          LogWarning("the title data is empty; the settings keep their values");
          return;
        }
        struct Key {
          const char* name;
          uint16_t* field;
        };
        // The order matters, since reading stops at the first bad key. A bad "diamond_per_ads"
        // leaves the first two settings updated, the rest unchanged and the daily grant still
        // waiting.
        const Key keys[] = {{"match_per_ads", &gm->matchsPerAds},     {"time_wait_match", &gm->timeWaitMatch},
                            {"diamond_per_ads", &gm->diamondPerAds},  {"diamonds_daily", &gm->diamondDaily},
                            {"max_coin_per_match", &gm->maxCoinPerMatch}, {"max_ads_per_day", &gm->maxAdsPerDay},
                            {"ads_from_new", &gm->adsFrom}};
        auto bad = [](const char* key, const TitleData& d) {
          auto it = d.find(key);
          LogError(std::string("title data \"") + key + "\" " +
                   (it == d.end() ? "is missing" : "is not a valid number: \"" + it->second + "\"") +
                   "; it and the keys after it keep their values");
        };
        bool dailyRead = false;
        // Called on the spot, so that a return inside ends only the reading and the daily-reward
        // step below still runs.
        [&] {
          for (const Key& k : keys) {
            auto it = data.find(k.name);
            std::optional<uint16_t> v = it == data.end() ? std::nullopt : pd::ParseUnsigned16(it->second);
            if (!v) return bad(k.name, data);
            *k.field = *v;
            // Compares the field's address, not a position in the table. A bad key after
            // "diamonds_daily" therefore does not hold back the grant.
            dailyRead = dailyRead || k.field == &gm->diamondDaily;
          }
          // The advert object's test switch is the game's: short matches, whatever is stored.
          if (TestSwitch::current && TestSwitch::current->IsTest()) {
            gm->matchTime = {100, 100};
            return;
          }
          const char* times[] = {"match_time_tf", "match_time_tf_1"};
          for (size_t i = 0; i < 2; ++i) {
            auto it = data.find(times[i]);
            std::optional<int32_t> v = it == data.end() ? std::nullopt : pd::ParseInt(it->second);
            if (!v) return bad(times[i], data);
            gm->matchTime[i] = *v;
          }
        }();
        if (!dailyRead) return;
        titleDataRead_ = true;
        if (rewardDayWaiting_ != 0) {
          int day = rewardDayWaiting_;
          // Cleared before the grant, so a further title data answer does not pay the same waiting
          // day again.
          rewardDayWaiting_ = 0;
          gm->AddDiamonDaily();
          SetDayLast(day);
        }
      }),
      answers_([](const BackendError& e) { LogError("Could not read the title data: " + e.report); }));
}

void LoginManager::checkDailyReward() {
  BackendClient* backend = BackendOf(world());
  if (!backend) return;
  backend->ReadServerTime(answers_([this](const ServerTime& t) { OnGetTimeSuccess(t); }),
                          answers_([this](const BackendError& e) { LogFailure(e); }));
}

void LoginManager::OnGetTimeSuccess(const ServerTime& time) {
  GameManagerAll* gm = GameManagerAll::instan;
  if (!gm) return;
  // Comes before the early returns because the rewarded-video count needs the server's day even
  // when today's reward is already taken.
  gm->SetServerTime(time.unixSeconds);
  int day = UtcDayOfYear(static_cast<double>(time.unixSeconds));
  LogInfo("server day of the year: " + std::to_string(day));
  // Tests for a different day, not a later one, because the numbers start over each year: with 365
  // stored, day 3 must still pay.
  if (day == gm->user.day_last) return;
  if (!titleDataRead_) {
    // Granting now would send a reward of 0 (refused) and still mark the day as rewarded.
    rewardDayWaiting_ = day;
    return;
  }
  gm->AddDiamonDaily();
  SetDayLast(day);
}

void LoginManager::LogFailure(const BackendError& error) {
  LogError("Could not read the server time; no daily reward: " + error.report);
}

void LoginManager::SetDayLast(int daylast) {
  GameManagerAll* gm = GameManagerAll::instan;
  // The record changes at once, without waiting for the write, so another check in this run
  // already sees the day as paid.
  if (gm) gm->user.day_last = daylast;
  BackendClient* backend = BackendOf(world());
  if (!backend) return;
  backend->WritePlayerData({{pd::kDayLast, std::to_string(daylast)}}, nullptr,
                           answers_([](const BackendError& e) { LogWarning("day of the last reward not stored: " + e.report); }));
}

}  // namespace sk
