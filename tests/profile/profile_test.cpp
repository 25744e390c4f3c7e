// The game side of the backend: the home scene's sign-in and account creation, the player data
// it reads and repairs, the daily reward and the economy operations of the game state, against a
// real backend in a scratch folder. The sign-in cases run twice: embedded (the service
// in-process on the device's data folder) and over HTTP (a server this test starts on a free
// loopback port, each device with a data folder of its own).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "session/home_run.h"
#include "session/sim_session.h"
#include "backend/http_server.h"
#include "backend/service.h"
#include "game/lobby/home_manager.h"
#include "game/lobby/shop_manager.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"
#include "platform/backend/backend_service.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/world.h"

namespace sk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Mode { kEmbedded, kHttp };

const fs::path kSeed = fs::path(SK_CONTENT_DIR) / "backend";
// The tests' own day (2026-12-25 00:00 UTC): every game, backend client and server here reads
// this calendar, never the machine's, so tickets, daily rewards and limits come out the same on
// any day the suite runs.
constexpr double kCalendar = VirtualClock::kFixedUtcStart;

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "sk-profile-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every log line of the test, to check that a repair or a refusal was reported.
class LogRecorder {
 public:
  LogRecorder() {
    previous_ = SetLogSink([this](LogLevel, std::string_view line) { lines_.emplace_back(line); });
  }
  ~LogRecorder() { SetLogSink(previous_); }
  bool Has(std::string_view part) const {
    for (auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string out;
    for (auto& l : lines_) out += l + "\n";
    return out;
  }

 private:
  LogSink previous_;
  std::vector<std::string> lines_;
};

bool Shown(const ObjRef& o) { return o && o->activeInHierarchy(); }

// One start of the game's home scene on a device.
class Home {
 public:
  explicit Home(SimOptions o) : session_(std::move(o)) {
    std::string error;
    started_ = session_.Start(error);
    EXPECT_TRUE(started_) << error;
  }

  bool started() const { return started_; }
  World& world() { return session_.world(); }
  SimSession& session() { return session_; }
  BackendClient& backend() { return world().service<BackendService>()->client(); }
  GameManagerAll& gm() { return *GameManagerAll::instan; }
  LoginManager& login() { return *LoginManager::instan; }
  VirtualClock& clock() { return dynamic_cast<VirtualClock&>(world().clock()); }

  // Runs to the ready home screen, typing `name` if the backend asks for one.
  std::string Ready(const std::string& name = "") {
    std::string error;
    return RunHomeToReady(session_, name, error, {60, 20000ms}) ? std::string() : error;
  }

  // One frame, after the answers in flight are in (as the simulator's home run does).
  void Frame() {
    if (backend().PendingCount() > 0) backend().WaitIdle(10s);
    session_.Frame();
  }
  // Frames until every request sent has been answered and its callback has run.
  void Settle() {
    for (int i = 0; i < 1000 && backend().PendingCount() > 0; ++i) Frame();
    EXPECT_EQ(backend().PendingCount(), 0u);
    Frame();
  }
  void RunFor(double seconds) {
    double until = world().time().time + seconds;
    while (world().time().time < until) Frame();
  }

  // Frames until the account panel waits for a name (or the home screen is ready). The start's
  // connectivity check is no backend request, so Frame() does not wait for it and a count of
  // frames alone can run out in a millisecond while it is still on its way; the wait is bounded
  // in real time instead and idles a little between frames, as the simulator's home run does.
  bool AskedForName() {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Shown(login().topPanel)) return false;
      if (Shown(login().loginPanel) && !Shown(login().loginHidePanel)) return true;
      if (backend().PendingCount() == 0) std::this_thread::sleep_for(1ms);
      Frame();
    }
    return false;
  }
  // Types a name and presses create; runs until the panel waits again or the home is ready.
  // Answers the panel's message.
  std::string TypeName(const std::string& name) {
    login().username->SetText(name);
    PressCreate();
    for (int i = 0; i < 600; ++i) {
      Frame();
      if (Shown(login().topPanel)) break;
      if (Shown(login().loginPanel) && !Shown(login().loginHidePanel) && backend().PendingCount() == 0) break;
    }
    return login().txtNotifical->text;
  }
  void PressCreate() {
    std::vector<Button*> buttons;
    login().loginPanel->GetAllInChildren<Button>(buttons);
    for (Button* b : buttons)
      for (auto& wire : b->onClick)
        if (wire.find(":_CreateUser") != std::string::npos) return b->Click();
    ADD_FAILURE() << "no create button";
  }
  std::string LabelText(const std::string& path) {
    SceneObject* o = world().Find(path);
    Label* l = o ? o->Get<Label>() : nullptr;
    return l ? l->text : "<no label " + path + ">";
  }

 private:
  SimSession session_;
  bool started_ = false;
};

template <class T>
struct Answer {
  std::optional<T> value;
  std::optional<BackendError> error;
};

template <class T, class Start>
Answer<T> Call(BackendClient& c, Start start) {
  Answer<T> a;
  start([&](const T& v) { a.value = v; }, [&](const BackendError& e) { a.error = e; });
  EXPECT_TRUE(c.Drain(20s));
  return a;
}

class ProfileTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    if (GetParam() == Mode::kHttp) {
      backend::ServiceConfig config;
      config.databasePath = (dir_.path() / "server.sqlite").string();
      config.seedFolder = kSeed.string();
      config.clock = [] { return std::int64_t(kCalendar); };  // the server keeps the tests' day too
      std::string error;
      service_ = backend::Service::Open(config, &error);
      ASSERT_TRUE(service_) << error;
      server_ = std::make_unique<backend::HttpServer>(*service_);
      ASSERT_TRUE(server_->Start("127.0.0.1", 0, &error)) << error;
    }
  }

  std::string Url() const { return server_ ? "http://127.0.0.1:" + std::to_string(server_->port()) : ""; }
  fs::path DataDir(const std::string& device) const { return dir_.path() / ("device-" + device); }

  // A start of the game on `device`: its own data folder, its own device identifier.
  SimOptions Device(const std::string& device) const {
    SimOptions o;
    o.contentDir = SK_CONTENT_DIR;
    o.home = true;
    o.dataDir = DataDir(device).string();
    o.backendUrl = Url();
    o.deviceId = "device-" + device;
    o.utcStart = kCalendar;
    return o;
  }

  // A client of the same backend that `device`'s game uses (embedded: the device's database).
  std::unique_ptr<BackendClient> Direct(const std::string& device) const {
    BackendClientSettings s;
    s.backendUrl = Url();
    s.dataFolder = DataDir(device);
    s.seedFolder = kSeed;
    // The same day as the device's game: an embedded database's tickets are stamped and
    // swept by whichever client opens it, so two calendars there would expire each other's.
    s.clock = [] { return std::int64_t(kCalendar); };
    fs::create_directories(s.dataFolder);
    std::string error;
    auto c = BackendClient::Create(s, &error);
    EXPECT_EQ(error, "");
    return c;
  }
  static void SignIn(BackendClient& c, const std::string& customId) {
    auto a = Call<SignInResult>(c, [&](auto ok, auto fail) { c.SignIn(customId, true, ok, fail); });
    ASSERT_TRUE(a.value) << (a.error ? a.error->report : "");
  }
  static PlayerData ReadData(BackendClient& c) {
    auto a = Call<PlayerData>(c, [&](auto ok, auto fail) { c.ReadPlayerData("", ok, fail); });
    EXPECT_TRUE(a.value) << (a.error ? a.error->report : "");
    return a.value.value_or(PlayerData{});
  }
  static void WriteData(BackendClient& c, PlayerData d) {
    auto a = Call<WriteDone>(c, [&](auto ok, auto fail) { c.WritePlayerData(d, ok, fail); });
    EXPECT_TRUE(a.value) << (a.error ? a.error->report : "");
  }
  static Inventory ReadInventory(BackendClient& c) {
    auto a = Call<Inventory>(c, [&](auto ok, auto fail) { c.ReadInventory(ok, fail); });
    EXPECT_TRUE(a.value) << (a.error ? a.error->report : "");
    return a.value.value_or(Inventory{});
  }
  // An account made outside the game: named, with exactly the player data given. `device`'s
  // backend holds it (over HTTP every device shares the server); `customId` signs in to it.
  void MakeAccount(const std::string& device, const std::string& name, PlayerData data,
                   const std::string& customId = "") {
    auto c = Direct(device);
    SignIn(*c, customId.empty() ? "device-" + device : customId);
    auto named = Call<std::string>(*c, [&](auto ok, auto fail) { c->SetDisplayName(name, ok, fail); });
    ASSERT_TRUE(named.value) << (named.error ? named.error->report : "");
    if (!data.empty()) WriteData(*c, data);
  }
  // The ledger of every account, as the operator's audit sees it.
  std::vector<backend::AccountAudit> Audit(const std::string& device) {
    auto run = [](backend::Service& s) {
      auto audit = s.Audit();
      EXPECT_TRUE(audit) << audit.error().message;
      return audit ? audit.value() : std::vector<backend::AccountAudit>{};
    };
    if (service_) return run(*service_);
    backend::ServiceConfig config;
    config.databasePath = (DataDir(device) / "backend.sqlite").string();
    config.seedFolder = kSeed.string();
    std::string error;
    auto s = backend::Service::Open(config, &error);
    EXPECT_TRUE(s) << error;
    return s ? run(*s) : std::vector<backend::AccountAudit>{};
  }

  ScratchDir dir_;
  std::unique_ptr<backend::Service> service_;
  std::unique_ptr<backend::HttpServer> server_;
};

// --- sign-in and account creation --------------------------------------------------------

TEST_P(ProfileTest, FirstStartCreatesTheAccountSecondStartLogsInWithoutAName) {
  std::string playerId;
  int coins = 0, diamonds = 0;
  {
    Home home(Device("a"));
    ASSERT_TRUE(home.started());
    ASSERT_EQ(home.Ready("Alice"), "");
    const auto& u = home.gm().user;
    ASSERT_TRUE(u.userID);
    playerId = *u.userID;
    EXPECT_EQ(u.username, "Alice");
    EXPECT_EQ(home.LabelText("Canvas/TopPanel/txtName"), "Alice");
    EXPECT_TRUE(home.login().fistTime);
    EXPECT_FALSE(Shown(home.login().loginPanel));
    // First-time player data, then the first day's reward.
    EXPECT_EQ(u.matchs, (std::array<int32_t, 5>{0, 0, 0, 0, 0}));
    EXPECT_EQ(u.character_use, 0);
    EXPECT_EQ(u.helmet, "");
    EXPECT_NE(u.day_last, 0);
    EXPECT_EQ(home.LabelText("Canvas/CompletePanel/txtCompleteTitle"),
              "Daily reward " + std::to_string(home.gm().diamondDaily) + " diamonds");
    auto direct = Direct("a");
    SignIn(*direct, "device-a");
    Inventory inv = ReadInventory(*direct);
    EXPECT_EQ(u.coin, inv.balances["CO"]);
    EXPECT_EQ(u.diamond, inv.balances["DM"]);
    EXPECT_GT(home.gm().diamondDaily, 0);
    coins = u.coin;
    diamonds = u.diamond;
    // The hero last used is on show, with its stats; the shop lists its items.
    ShopManager* shop = ShopManager::instan;
    ASSERT_TRUE(shop && shop->heroShopShow);
    EXPECT_EQ(shop->heroShopShow->id, 0);
    EXPECT_FALSE(shop->itemControllers.empty());
    EXPECT_FALSE(Shown(HomeManager::instan->beginPanel));
    EXPECT_EQ(home.LabelText("Canvas/BottomPanel/txtHealth").rfind("Health: ", 0), 0u);
    // The device identifier is kept for the next start.
    EXPECT_EQ(home.world().service<Prefs>()->GetString("USERID", ""), "device-a");
  }
  {
    SimOptions o = Device("a");
    o.deviceId = "reported-differently";  // the stored identifier wins
    Home home(o);
    ASSERT_TRUE(home.started());
    ASSERT_EQ(home.Ready(), "");  // no name given: it was not asked for
    const auto& u = home.gm().user;
    EXPECT_EQ(u.userID, playerId);
    EXPECT_EQ(u.username, "Alice");
    EXPECT_FALSE(home.login().fistTime);
    EXPECT_EQ(u.coin, coins);
    EXPECT_EQ(u.diamond, diamonds);  // no second daily reward on the same day
    EXPECT_EQ(home.LabelText("Canvas/TopPanel/txtDiamond"), std::to_string(diamonds));
    EXPECT_EQ(home.LabelText("Canvas/CompletePanel/txtCompleteTitle"), "");
  }
}

TEST_P(ProfileTest, NamePanelTexts) {
  MakeAccount("a", "Taken", {}, "another-device");
  Home home(Device("a"));
  ASSERT_TRUE(home.started());
  ASSERT_TRUE(home.AskedForName());
  EXPECT_TRUE(home.login().fistTime);
  struct {
    std::string name;
    std::string text;
  } refused[] = {
      {"", LoginManager::kNameTooShort},
      {"Al", LoginManager::kNameTooShort},
      {"名前", LoginManager::kNameTooShort},  // two characters in six bytes
      {home.world().resources().nicknames().at(0), LoginManager::kNameTaken},  // a bot's name
      {"Taken", LoginManager::kNameTaken},                          // another player's
  };
  for (auto& c : refused) {
    EXPECT_EQ(home.TypeName(c.name), c.text) << c.name;
    EXPECT_TRUE(Shown(home.login().loginPanel));
    EXPECT_FALSE(Shown(home.login().loginHidePanel)) << "the create button must be usable again";
  }
  // The account exists since the backend refused "Taken"; a new name only retries the name.
  std::string created = home.gm().user.userID.value_or("");
  EXPECT_NE(created, "");
  // A bot's name in other letters is the player's own.
  const std::string& bot = home.world().resources().nicknames().at(0);
  std::string lower = bot;
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  ASSERT_NE(lower, bot);
  EXPECT_EQ(home.TypeName(lower), "");
  ASSERT_EQ(home.Ready(), "");
  EXPECT_EQ(home.gm().user.userID, created);
  EXPECT_EQ(home.gm().user.username, lower);
  EXPECT_EQ(home.gm().user.matchs, (std::array<int32_t, 5>{0, 0, 0, 0, 0}));
}

TEST_P(ProfileTest, AnAccountWithoutANameAsksForOneAtTheNextStart) {
  {
    // The first start ends with the name refused: the account exists, nameless.
    MakeAccount("a", "Taken", {}, "another-device");
    Home home(Device("a"));
    ASSERT_TRUE(home.started());
    ASSERT_TRUE(home.AskedForName());
    EXPECT_EQ(home.TypeName("Taken"), LoginManager::kNameTaken);
  }
  Home home(Device("a"));
  ASSERT_TRUE(home.started());
  ASSERT_TRUE(home.AskedForName());
  EXPECT_FALSE(home.login().fistTime);  // the login found the account
  ASSERT_EQ(home.Ready("Zoë"), "");  // three characters are enough, whatever their bytes
  EXPECT_EQ(home.gm().user.username, "Zoë");
  EXPECT_EQ(home.gm().user.matchs, (std::array<int32_t, 5>{0, 0, 0, 0, 0}));
}

TEST(Connectivity, WithoutAConnectionTheRetryPanelWaits) {
  ScratchDir dir;
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.home = true;
  o.dataDir = (dir.path() / "device").string();
  o.backendUrl = "http://127.0.0.1:1";  // nothing listens there
  Home home(o);
  ASSERT_TRUE(home.started());
  auto waitForPanel = [&] {
    for (int i = 0; i < 3000 && !Shown(home.login().noInternetPanel); ++i) {
      std::this_thread::sleep_for(1ms);
      home.Frame();
    }
    return Shown(home.login().noInternetPanel);
  };
  ASSERT_TRUE(waitForPanel());
  EXPECT_FALSE(home.gm().user.userID);
  EXPECT_FALSE(Shown(home.login().loginPanel));
  home.login()._Retry();  // hides the panel and checks again
  EXPECT_FALSE(Shown(home.login().noInternetPanel));
  EXPECT_TRUE(waitForPanel());
  EXPECT_EQ(home.Ready(), "no connection to the backend");
}

INSTANTIATE_TEST_SUITE_P(Modes, ProfileTest, ::testing::Values(Mode::kEmbedded, Mode::kHttp),
                         [](const auto& info) { return info.param == Mode::kEmbedded ? "Embedded" : "Http"; });

// --- the rest on the embedded backend ------------------------------------------------------

class EmbeddedProfileTest : public ProfileTest {};

TEST_P(EmbeddedProfileTest, StoredPlayerDataIsReadOrRepaired) {
  struct Case {
    const char* what;
    PlayerData stored;
    std::optional<std::array<int32_t, 5>> matchs;
    int32_t hero;
    std::string helmet;
    PlayerData afterwards;  // keys the backend holds once the home screen is ready
    const char* logged;
  } cases[] = {
      {"counters of two modes", {{"character_use", "7"}, {"day_last", "0"}, {"match_list", "4-2"}, {"helmet_last", "party_hat"}},
       std::array<int32_t, 5>{4, 2, 0, 0, 0}, 7, "party_hat", {{"match_list", "4-2"}}, nullptr},
      {"six counters", {{"character_use", "1"}, {"day_last", "0"}, {"match_list", "1-2-3-4-5-6"}, {"helmet_last", ""}},
       std::array<int32_t, 5>{1, 2, 3, 4, 5}, 1, "", {}, nullptr},
      {"counters that do not parse", {{"character_use", "2"}, {"day_last", "0"}, {"match_list", "4-x"}, {"helmet_last", ""}},
       std::array<int32_t, 5>{0, 0, 0, 0, 0}, 2, "", {{"match_list", "4-x"}}, "\"match_list\" is not a list"},
      {"an empty hero", {{"character_use", ""}, {"day_last", "0"}, {"match_list", "1-0-0-0-0"}, {"helmet_last", ""}},
       std::array<int32_t, 5>{1, 0, 0, 0, 0}, 0, "", {}, "\"character_use\" is not a number"},
      {"a hero out of range", {{"character_use", "99"}, {"day_last", "0"}, {"match_list", "0-0-0-0-0"}, {"helmet_last", ""}},
       std::array<int32_t, 5>{0, 0, 0, 0, 0}, 0, "", {}, "names no hero"},
      {"no match list", {{"character_use", "3"}, {"day_last", "0"}, {"helmet_last", "party_hat"}},
       std::array<int32_t, 5>{0, 0, 0, 0, 0}, 3, "party_hat",
       {{"match_list", "0-0-0-0-0"}, {"helmet_last", "party_hat"}}, "player data repaired"},
      {"no helmet key", {{"character_use", "0"}, {"day_last", "0"}, {"match_list", "3-1-0-0-0"}},
       std::array<int32_t, 5>{3, 1, 0, 0, 0}, 0, "", {{"match_list", "3-1-0-0-0"}, {"helmet_last", ""}},
       "player data repaired"},
      {"no player data at all", {}, std::array<int32_t, 5>{0, 0, 0, 0, 0}, 0, "",
       {{"match_list", "0-0-0-0-0"}, {"helmet_last", ""}}, "\"character_use\" is missing"},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string device = "d" + std::to_string(n++);
    MakeAccount(device, "Player" + std::to_string(n), c.stored);
    LogRecorder log;
    Home home(Device(device));
    ASSERT_TRUE(home.started());
    ASSERT_EQ(home.Ready(), "") << log.All();
    const auto& u = home.gm().user;
    EXPECT_EQ(u.matchs, c.matchs);
    EXPECT_EQ(u.character_use, c.hero);
    EXPECT_EQ(u.helmet, c.helmet);
    EXPECT_EQ(ShopManager::instan->heroShopShow->id, c.hero);
    EXPECT_TRUE(Shown(home.login().topPanel));
    if (c.logged) {
      EXPECT_TRUE(log.Has(c.logged)) << log.All();
    }
    PlayerData now = ReadData(home.backend());
    for (auto& [k, v] : c.afterwards) EXPECT_EQ(now[k], v) << k;
  }
}

TEST_P(EmbeddedProfileTest, DailyRewardOncePerDayOfTheYear) {
  // 2027-02-14 is day 45, like a reward given on 2026-02-14: the year is not compared.
  struct {
    const char* dayLast;
    double serverUtc;
    bool rewarded;
  } cases[] = {{"45", 1802563200.0 /* 2027-02-14 */, false},
               {"45", 1802649600.0 /* 2027-02-15 */, true},
               {"0", 1802563200.0, true},
               {"x", 1802563200.0, true}};
  int n = 0;
  for (auto& c : cases) {
    std::string device = "d" + std::to_string(n++);
    SCOPED_TRACE(device);
    MakeAccount(device, "Player" + std::to_string(n),
                {{"character_use", "0"}, {"day_last", c.dayLast}, {"match_list", "0-0-0-0-0"}, {"helmet_last", ""}});
    Home home(Device(device));
    ASSERT_TRUE(home.started());
    home.clock().SetUtc(c.serverUtc);
    ASSERT_EQ(home.Ready(), "");
    int day = UtcDayOfYear(c.serverUtc);
    auto audit = Audit(device);
    ASSERT_EQ(audit.size(), 2u);  // one account, two currencies
    for (auto& a : audit) {
      if (a.currency == "DM") {
        EXPECT_EQ(a.entries, c.rewarded ? 1 : 0);
      }
    }
    EXPECT_EQ(home.gm().user.day_last, c.rewarded ? day : 45);
    EXPECT_EQ(ReadData(home.backend())["day_last"], c.rewarded ? std::to_string(day) : std::string(c.dayLast));
  }
}

TEST_P(EmbeddedProfileTest, DiamondGrantsShareTheDoubleGrantGuard) {
  Home home(Device("a"));
  ASSERT_TRUE(home.started());
  ASSERT_EQ(home.Ready("Alice"), "");  // the daily reward was accepted at the start
  GameManagerAll& gm = home.gm();
  EXPECT_FALSE(gm.IsShowAds());  // players never see an interstitial
  EXPECT_FALSE(gm.IsShowAdsMatching());
  int perAds = gm.diamondPerAds;
  ASSERT_GT(perAds, 0);
  int diamonds = gm.user.diamond;
  auto grants = [&] {
    for (auto& a : Audit("a"))
      if (a.currency == "DM") return a.entries;
    return int64_t(-1);
  };
  int64_t before = grants();

  gm.AddDiamondReward();  // within 2 s of the daily grant: refused
  home.Settle();
  EXPECT_EQ(gm.user.diamond, diamonds);

  home.RunFor(2.1);
  gm.AddDiamondReward();
  home.Settle();
  EXPECT_EQ(gm.user.diamond, diamonds + perAds);
  EXPECT_EQ(home.LabelText("Canvas/CompletePanel/txtCompleteTitle"),
            "Receive " + std::to_string(perAds) + " diamonds");
  EXPECT_TRUE(Shown(HomeManager::instan->completePanel));

  home.RunFor(1);
  gm.AddDiamondReward();  // two videos a second apart: the second pays nothing
  home.RunFor(2);
  gm.AddDiamonDaily();  // 3 s after a video's grant: refused
  home.Settle();
  EXPECT_EQ(gm.user.diamond, diamonds + perAds);
  EXPECT_EQ(grants(), before + 1);

  // Past the guard the game sends a second daily reward of the day; the backend keeps the rule
  // that the daily reward comes once a day and refuses it.
  home.RunFor(2.1);
  LogRecorder log;
  gm.AddDiamonDaily();
  home.Settle();
  EXPECT_EQ(gm.user.diamond, diamonds + perAds);
  EXPECT_EQ(grants(), before + 1);
  EXPECT_TRUE(log.Has("Could not add diamonds")) << log.All();
}

TEST_P(EmbeddedProfileTest, HeroChoiceWritesExactlyTheHeroAndHelmet) {
  Home home(Device("a"));
  ASSERT_TRUE(home.started());
  ASSERT_EQ(home.Ready("Alice"), "");
  // Another write the hero choice must not touch.
  WriteData(home.backend(), {{"match_list", "3-1-0-0-0"}});
  PlayerData before = ReadData(home.backend());
  home.gm().SetCharacterLastUse(7);
  home.Settle();
  PlayerData after = ReadData(home.backend());
  EXPECT_EQ(home.gm().user.character_use, 7);
  EXPECT_EQ(after["character_use"], "7");
  EXPECT_EQ(after["helmet_last"], "");  // no helmet worn
  before["character_use"] = "7";
  EXPECT_EQ(after, before);
  home.gm().user.helmet = "scout_goggles";
  home.gm().SetCharacterLastUse(7);
  home.Settle();
  EXPECT_EQ(ReadData(home.backend())["helmet_last"], "scout_goggles");
}

TEST_P(EmbeddedProfileTest, MatchCoinsAreCreditedOnce) {
  Home home(Device("a"));
  ASSERT_TRUE(home.started());
  ASSERT_EQ(home.Ready("Alice"), "");
  GameManagerAll& gm = home.gm();
  int coins = gm.user.coin;
  // The backend credits coins only for a match on record: one the game started by raising its
  // counter, and that has had time to be played.
  WriteData(home.backend(), {{"match_list", "1-0-0-0-0"}});
  home.clock().Sleep(120);
  home.Frame();  // the embedded backend reads the clock once a frame
  gm.AddCoinForMatch(75);
  home.Settle();
  EXPECT_EQ(gm.user.coin, coins + 75);
  LogRecorder log;
  WriteData(home.backend(), {{"match_list", "2-0-0-0-0"}});
  home.clock().Sleep(120);
  home.Frame();
  gm.AddCoinForMatch(100000);  // above what one match can award: the backend refuses it
  home.Settle();
  EXPECT_EQ(gm.user.coin, coins + 75);
  EXPECT_TRUE(log.Has("Could not credit 100000 match coins")) << log.All();
  gm.AddCoinForMatch(75);
  gm.AddCoinForMatch(75);  // a second credit for the same match is refused
  home.Settle();
  EXPECT_EQ(gm.user.coin, coins + 150);
  for (auto& a : Audit("a"))
    if (a.currency == "CO") {
      EXPECT_EQ(a.entries, 2);
      EXPECT_EQ(a.changes, 150);
      EXPECT_EQ(a.problem, "");
    }
}

// Sends a credit and destroys the game state in the same frame, after that frame's answers were
// pumped: the answer can only come after the object is gone.
class SendThenLeave : public Component {
 public:
  void OnFrame() override {
    if (done || !GameManagerAll::instan) return;
    done = true;
    GameManagerAll::instan->AddCoinForMatch(60);
    world().Destroy(&GameManagerAll::instan->object());
  }
  bool done = false;
};

TEST_P(EmbeddedProfileTest, AnAnswerForADestroyedGameStateIsDropped) {
  Home home(Device("a"));
  ASSERT_TRUE(home.started());
  ASSERT_EQ(home.Ready("Alice"), "");
  int coins = home.gm().user.coin;
  WriteData(home.backend(), {{"match_list", "1-0-0-0-0"}});
  home.clock().Sleep(120);
  home.Frame();
  auto* leaver = home.world().Create("Leaver")->Add<SendThenLeave>();
  home.Frame();
  ASSERT_TRUE(leaver->done);
  EXPECT_EQ(GameManagerAll::instan, nullptr);
  EXPECT_EQ(home.backend().PendingCount(), 1u);
  home.Settle();  // would write into the destroyed object without the guard
  // The credit still reached the account; the next start reads it.
  EXPECT_EQ(ReadInventory(home.backend()).balances["CO"], coins + 60);
}

TEST_P(EmbeddedProfileTest, Purchases) {
  Home home(Device("a"));
  ASSERT_TRUE(home.started());
  ASSERT_EQ(home.Ready("Alice"), "");
  GameManagerAll& gm = home.gm();
  ASSERT_TRUE(gm.allItems);
  auto price = [&](const std::string& id, const std::string& vc) {
    for (auto& i : *gm.allItems)
      if (i.ItemId == id) return int(i.Prices.at(vc));
    ADD_FAILURE() << "no item " << id;
    return 0;
  };
  int coins = gm.user.coin;
  int hat = price("party_hat", "CO");
  ASSERT_LE(hat, coins);

  LogRecorder log;
  gm.PurchaseItemToUser("party_hat", hat + 1, "CO");  // not the catalog's price
  home.Settle();
  EXPECT_EQ(gm.user.coin, coins);
  EXPECT_TRUE(log.Has("Could not buy the item")) << log.All();
  gm.PurchaseItemToUser("medic_halo", price("medic_halo", "CO"), "CO");  // more than the balance
  home.Settle();
  EXPECT_EQ(gm.user.coin, coins);
  EXPECT_EQ(home.LabelText("Canvas/CompletePanel/txtCompleteTitle").find("Success"), std::string::npos);

  gm.PurchaseItemToUser("party_hat", hat, "CO");
  home.Frame();  // the purchase answer; the inventory refresh it starts is still out
  EXPECT_EQ(home.backend().PendingCount(), 1u);
  EXPECT_EQ(gm.user.coin, coins - hat);
  EXPECT_EQ(home.LabelText("Canvas/CompletePanel/txtCompleteTitle"), "Success");
  home.Settle();
  EXPECT_EQ(gm.user.coin, coins - hat);
  ASSERT_TRUE(gm.user.userItems);
  ASSERT_EQ(gm.user.userItems->size(), 1u);
  EXPECT_EQ((*gm.user.userItems)[0].ItemId, "party_hat");
  // The rebuilt shop shows it as owned.
  bool owned = false;
  for (auto& e : ShopManager::instan->itemControllers)
    if (e && e->catalogItem.ItemId == "party_hat") owned = e->bought;
  EXPECT_TRUE(owned);
}

TEST_P(EmbeddedProfileTest, AMatchStartTheBackendRefusesIsUndone) {
  Home home(Device("a"));
  ASSERT_TRUE(home.started());
  ASSERT_EQ(home.Ready("Alice"), "");
  GameManagerAll& gm = home.gm();
  gm.user.matchs = std::array<int32_t, 5>{2, 5, 0, 0, 0};
  HomeManager::instan->matchingPanel->SetActive(true);
  home.backend().OverrideSessionTicketForTesting("no-such-ticket");
  LogRecorder log;
  gm.AddMatch(1);
  EXPECT_EQ(gm.user.matchs, (std::array<int32_t, 5>{2, 6, 0, 0, 0}));  // raised before sending
  home.Settle();
  EXPECT_EQ(gm.user.matchs, (std::array<int32_t, 5>{2, 5, 0, 0, 0}));
  EXPECT_FALSE(Shown(HomeManager::instan->matchingPanel));
  EXPECT_EQ(home.world().sceneIndex(), 0);
  EXPECT_TRUE(log.Has("Could not store the match counter")) << log.All();
}

TEST_P(EmbeddedProfileTest, AMatchStartStoresTheCountersAndLoadsTheArena) {
  Home home(Device("a"));
  ASSERT_TRUE(home.started());
  ASSERT_EQ(home.Ready("Alice"), "");
  WriteData(home.backend(), {{"match_list", "2-5-0-0-0"}});
  home.gm().user.matchs = std::array<int32_t, 5>{2, 5, 0, 0, 0};
  auto direct = Direct("a");
  SignIn(*direct, "device-a");
  home.gm().AddMatch(0);
  home.Settle();
  EXPECT_EQ(ReadData(*direct)["match_list"], "3-5-0-0-0");
  EXPECT_EQ(home.world().sceneIndex(), 1);
  EXPECT_EQ(GameManagerAll::instan, &home.gm());  // the game state went along
}

INSTANTIATE_TEST_SUITE_P(Embedded, EmbeddedProfileTest, ::testing::Values(Mode::kEmbedded),
                         [](const auto&) { return "Embedded"; });

// --- a backend server that goes away -------------------------------------------------------

// The server is pulled away in the middle of a session: the coins of the match just played
// cannot be credited, the way home ends on the no-connection panel, and once the server is back
// the retry signs in and the coins are credited, once.
TEST(BackendAway, NoConnectionAtHomeAndTheMatchCoinsCreditedOnceWhenBack) {
  ScratchDir dir;
  backend::ServiceConfig config;
  config.databasePath = (dir.path() / "server.sqlite").string();
  config.seedFolder = kSeed.string();
  config.clock = [] { return std::int64_t(kCalendar); };
  config.minMatchSeconds = 0;  // the server's day stands still while the game's clock runs
  std::string error;
  auto service = backend::Service::Open(config, &error);
  ASSERT_TRUE(service) << error;
  auto server = std::make_unique<backend::HttpServer>(*service);
  ASSERT_TRUE(server->Start("127.0.0.1", 0, &error)) << error;
  int port = server->port();
  auto coinsOnServer = [&] {
    auto who = service->SignIn("device-away", false);
    return who ? service->ReadInventory(who.value().ticket).value().balances.at("CO") : -1;
  };

  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.home = true;
  o.dataDir = (dir.path() / "device").string();
  o.backendUrl = "http://127.0.0.1:" + std::to_string(port);
  o.deviceId = "device-away";
  o.utcStart = kCalendar;
  Home home(o);
  ASSERT_TRUE(home.started());
  ASSERT_EQ(home.Ready("Away"), "");
  int coins = coinsOnServer();
  // A match starts (its counter is raised), then the server goes.
  ASSERT_TRUE(Call<WriteDone>(home.backend(), [&](auto ok, auto fail) {
                home.backend().WritePlayerData({{"match_list", "1-0-0-0-0"}}, ok, fail);
              }).value.has_value());
  server.reset();
  {
    LogRecorder log;
    home.gm().AddCoinForMatch(75);
    home.Settle();
    EXPECT_TRUE(log.Has("Could not credit 75 match coins")) << log.All();
  }
  EXPECT_EQ(home.backend().PendingGrantCount(), 1u);

  // Home again: the start's connectivity check finds no server.
  home.world().LoadScene(0);
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && !(LoginManager::instan && Shown(home.login().noInternetPanel))) {
    std::this_thread::sleep_for(1ms);
    home.Frame();
  }
  ASSERT_TRUE(LoginManager::instan && Shown(home.login().noInternetPanel)) << "no \"no connection\" panel";
  EXPECT_FALSE(Shown(home.login().topPanel));

  // The server is back; the player presses retry.
  server = std::make_unique<backend::HttpServer>(*service);
  ASSERT_TRUE(server->Start("127.0.0.1", port, &error)) << error;
  home.login()._Retry();
  ASSERT_EQ(home.Ready(), "");
  home.Settle();
  EXPECT_FALSE(Shown(home.login().noInternetPanel));
  EXPECT_EQ(home.backend().PendingGrantCount(), 0u);
  EXPECT_EQ(coinsOnServer(), coins + 75);
  // The home screen shows the balance with the credited coins, not the one from before.
  EXPECT_EQ(GameManagerAll::instan->user.coin, coins + 75);
  ASSERT_TRUE(HomeManager::instan && HomeManager::instan->txtCoin);
  EXPECT_EQ(HomeManager::instan->txtCoin->text, std::to_string(coins + 75));

  // Another start credits nothing more.
  home.world().LoadScene(0);
  ASSERT_EQ(home.Ready(), "");
  home.Settle();
  EXPECT_EQ(coinsOnServer(), coins + 75);
  auto audit = service->Audit();
  ASSERT_TRUE(audit);
  for (const auto& a : audit.value()) {
    EXPECT_EQ(a.problem, "");
    if (a.currency == "CO") {
      EXPECT_EQ(a.entries, 1);
    }
  }
}

}  // namespace
}  // namespace sk
