// The backend client against every mode: embedded (service in-process on SQLite), and HTTP (a
// server this test starts on a free loopback port) on SQLite and on PostgreSQL. Every case runs
// once per mode with the same expectations: the game must not be able to tell them apart.
#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

#include "backend/migrations.h"
#include "backend/store.h"
#include "backend/http_server.h"
#include "backend/service.h"
#include "backend_fixture.h"
#include "platform/net/web_request.h"

namespace sk::test {
namespace {

using namespace std::chrono_literals;

enum class Mode { kEmbedded, kHttp, kHttpPostgres };

class ClientTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    WriteTestSeed(seed());
    if (GetParam() == Mode::kHttpPostgres) SK_NEED_POSTGRES(pg_);
    if (GetParam() != Mode::kEmbedded) {
      std::filesystem::create_directories(data());
      backend::ServiceConfig config = Config();
      std::string error;
      service_ = backend::Service::Open(config, &error);
      ASSERT_TRUE(service_) << error;
      backend::HttpServerOptions options;
      options.log = [log = log_](const std::string& line) {
        std::lock_guard<std::mutex> lock(log->mutex);
        log->text += line + "\n";
      };
      server_ = std::make_unique<backend::HttpServer>(*service_, options);
      ASSERT_TRUE(server_->Start("127.0.0.1", 0, &error)) << error;
    }
  }
  std::string ServerLog() const {
    std::lock_guard<std::mutex> lock(log_->mutex);
    return log_->text;
  }

  std::filesystem::path seed() const { return dir_.path() / "seed"; }
  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path dbPath() const { return data() / "backend.sqlite"; }

  // The service's clock: tests move it on (a match takes time).
  std::function<std::int64_t()> ClockFn() const {
    // The lambda holds its own share of the counter, so the clock stays valid for as long as
    // someone keeps the function. The value is atomic because service threads may read it while
    // the test moves it on.
    return [now = now_] { return now->load(); };
  }
  void Advance(std::int64_t seconds) { *now_ += seconds; }

  // Used for the served database and again by the ledger check, so both are sure to open the same
  // one.
  backend::ServiceConfig Config() const {
    backend::ServiceConfig config;
    config.databasePath = dbPath().string();
    config.seedFolder = seed().string();
    config.clock = ClockFn();
    if (GetParam() == Mode::kHttpPostgres) {
      config.postgres = pg_.conninfo();
      config.openPostgres = &backend::store::OpenPostgres;
    }
    return config;
  }

  // What the game does when a match starts: raises the mode's counter (here mode 0 to `count`),
  // and then the match takes its time.
  void PlayMatch(BackendClient& c, int count) {
    // A failed ASSERT in a helper returns from the helper only; the test that called it goes on.
    ASSERT_TRUE(WriteData(c, {{"match_list", std::to_string(count) + "-0-0-0-0"}}).ok());
    // Coins for a match are refused right after the counter is raised, so a test that wants to
    // collect them has to let this time pass first.
    Advance(60);
  }

  // A client of this test's backend; several clients share one backend (several devices).
  std::unique_ptr<BackendClient> NewClient(int workers = 0) {
    BackendClientSettings s;
    s.dataFolder = data();
    s.seedFolder = seed();
    s.workerThreads = workers;
    // Passed in each mode, but it is embedded mode that depends on it: there the service lives
    // inside the client and would otherwise not follow Advance.
    s.clock = ClockFn();
    // The URL is what selects HTTP. Left unset, the client works on the data and seed folders
    // given above.
    if (GetParam() != Mode::kEmbedded) s.backendUrl = "http://127.0.0.1:" + std::to_string(server_->port());
    std::string error;
    auto client = BackendClient::Create(s, &error);
    EXPECT_EQ(error, "");
    return client;
  }

  // A signed-in client of a new account.
  std::unique_ptr<BackendClient> NewPlayer(const std::string& customId, int workers = 0) {
    auto client = NewClient(workers);
    // Signing in with the create flag also accepts an id that exists already. Calling this twice
    // with one id therefore gives two clients of one account, each with its own ticket, which the
    // racing tests use.
    auto a = SignIn(*client, customId, true);
    EXPECT_TRUE(a.ok()) << (a.error ? a.error->report : "");
    return client;
  }

  // This wrapper and those below turn one asynchronous request into a returned Answer. Call
  // supplies the two callbacks, which arrive here as ok and fail, and drains the client before it
  // returns, so arguments captured by reference live long enough.
  static Answer<SignInResult> SignIn(BackendClient& c, const std::string& id, bool create) {
    return Call<SignInResult>(c, [&](auto ok, auto fail) { c.SignIn(id, create, ok, fail); });
  }
  static Answer<std::string> SetName(BackendClient& c, const std::string& name) {
    return Call<std::string>(c, [&](auto ok, auto fail) { c.SetDisplayName(name, ok, fail); });
  }
  static Answer<Profile> ReadProfile(BackendClient& c, const std::string& id = "") {
    return Call<Profile>(c, [&](auto ok, auto fail) { c.ReadProfile(id, ok, fail); });
  }
  static Answer<PlayerData> ReadData(BackendClient& c, const std::string& id = "") {
    return Call<PlayerData>(c, [&](auto ok, auto fail) { c.ReadPlayerData(id, ok, fail); });
  }
  static Answer<WriteDone> WriteData(BackendClient& c, PlayerData d) {
    return Call<WriteDone>(c, [&](auto ok, auto fail) { c.WritePlayerData(d, ok, fail); });
  }
  static Answer<Inventory> ReadInventory(BackendClient& c) {
    return Call<Inventory>(c, [&](auto ok, auto fail) { c.ReadInventory(ok, fail); });
  }
  static Answer<PurchaseReceipt> Buy(BackendClient& c, const std::string& item, int price, const std::string& cur) {
    return Call<PurchaseReceipt>(c, [&](auto ok, auto fail) { c.BuyItem(item, price, cur, ok, fail); });
  }
  static Answer<Balance> Grant(BackendClient& c, int amount, const std::string& cur) {
    return Call<Balance>(c, [&](auto ok, auto fail) { c.GrantCurrency(amount, cur, ok, fail); });
  }
  static std::map<std::string, std::int32_t> Balances(BackendClient& c) {
    auto inv = ReadInventory(c);
    EXPECT_TRUE(inv.ok());
    // After a failed read the map is empty, so a caller's at("CO") throws and the test fails
    // instead of comparing made-up numbers.
    return inv.ok() ? inv.value->balances : std::map<std::string, std::int32_t>{};
  }

  // Every account's balance against its ledger, read straight from the database.
  void ExpectLedgersConsistent() {
    backend::ServiceConfig config = Config();
    std::string error;
    // Opens a second service on the same database, since in embedded mode the fixture has none of
    // its own to ask.
    auto auditor = backend::Service::Open(config, &error);
    ASSERT_TRUE(auditor) << error;
    auto audit = auditor->Audit();
    ASSERT_TRUE(audit);
    for (const auto& a : audit.value()) EXPECT_EQ(a.problem, "") << a.customId << " " << a.currency;
  }

  void ExecSql(const std::string& sql) {
    if (GetParam() == Mode::kHttpPostgres) {
      // Run reports a failed statement as a test failure itself, so its result needs no check
      // here.
      pg_.Run(sql);
      return;
    }
    sqlite3* db = nullptr;
    // Uses a connection of its own, next to the one the service has open on the same file.
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    // SQLite allocated the message, so SQLite has to free it; a null pointer, as after success, is
    // allowed.
    sqlite3_free(msg);
    sqlite3_close(db);
  }

  ScratchDir dir_;
  PostgresSchema pg_;
  // A set day, at noon, so the daily rules never meet a midnight in the middle of a test.
  static constexpr std::int64_t kCalendar = 1804680000;  // 2027-03-10 12:00 UTC
  std::shared_ptr<std::atomic<std::int64_t>> now_ = std::make_shared<std::atomic<std::int64_t>>(kCalendar);
  struct Log {
    std::mutex mutex;
    std::string text;
  };
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
  std::unique_ptr<backend::Service> service_;
  std::unique_ptr<backend::HttpServer> server_;
};

TEST_P(ClientTest, SignInFindsOrCreatesTheAccount) {
  auto client = NewClient();
  // Without the create flag an unknown id must fail and leave the client signed out; the next call
  // on the same client then makes the account.
  auto unknown = SignIn(*client, "device-1", false);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error->message, "User not found");
  EXPECT_EQ(unknown.code(), ErrorCode::kUserNotFound);
  EXPECT_FALSE(client->IsSignedIn());

  auto created = SignIn(*client, "device-1", true);
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(created.value->newlyCreated);
  EXPECT_FALSE(created.value->playerId.empty());
  EXPECT_NE(created.value->playerId, "device-1") << "the player id must not be the device id";

  // A later start, with or without the create flag, finds the same account.
  auto again = SignIn(*NewClient(), "device-1", false);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value->newlyCreated);
  EXPECT_EQ(again.value->playerId, created.value->playerId);
  // The temporary client lives until the end of the statement, and the Answer holds its own copy
  // of the result, so reading it afterwards is fine.
  auto createAgain = SignIn(*NewClient(), "device-1", true);
  ASSERT_TRUE(createAgain.ok());
  EXPECT_FALSE(createAgain.value->newlyCreated);
  EXPECT_EQ(createAgain.value->playerId, created.value->playerId);

  // A new account starts with the configured balances and nothing owned.
  auto inv = ReadInventory(*client);
  ASSERT_TRUE(inv.ok());
  EXPECT_TRUE(inv.value->items.empty());
  EXPECT_EQ(inv.value->balances, (std::map<std::string, std::int32_t>{{"CO", 500}, {"DM", 20}}));

  for (std::string bad : {std::string(""), std::string("has space"), std::string(129, 'x'),
                          std::string("id\xe2\x80\x8bx"), std::string("\xc2\x85id"), std::string("no\xc3")}) {
    // Each id is tried with the create flag set, so the refusal is about its form and can't be
    // mistaken for an account that was not found.
    EXPECT_EQ(SignIn(*NewClient(), bad, true).code(), ErrorCode::kInvalidRequest) << "'" << bad << "'";
  }
  // Identifiers beyond ASCII are as good as any (bytes of 0x80 and up are not controls).
  auto unicode = SignIn(*NewClient(), "ger\xc3\xa4t-\xe6\x97\xa5\xe6\x9c\xac", true);
  ASSERT_TRUE(unicode.ok()) << unicode.error->report;
  EXPECT_TRUE(unicode.value->newlyCreated);
}

TEST_P(ClientTest, DisplayNamesAreUniqueAndChecked) {
  auto alice = NewPlayer("dev-alice");
  auto before = ReadProfile(*alice);
  ASSERT_TRUE(before.ok());
  EXPECT_FALSE(before.value->displayName.has_value()) << "no name until one is chosen";

  ASSERT_TRUE(SetName(*alice, "Alice").ok());
  auto after = ReadProfile(*alice);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after.value->displayName.value_or(""), "Alice");
  EXPECT_TRUE(SetName(*alice, "Alice").ok()) << "keeping one's own name is not a clash";

  auto bob = NewPlayer("dev-bob");
  auto taken = SetName(*bob, "Alice");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error->message, "Name not available");
  EXPECT_EQ(taken.code(), ErrorCode::kNameNotAvailable);
  EXPECT_TRUE(SetName(*bob, "alice").ok()) << "names compare case-sensitively";
  EXPECT_EQ(SetName(*alice, "alice").code(), ErrorCode::kNameNotAvailable);

  // A name freed by a rename can be taken.
  EXPECT_TRUE(SetName(*alice, "Ally").ok());
  EXPECT_TRUE(SetName(*bob, "Alice").ok());

  for (std::string bad : {std::string("ab"), std::string(25, 'n'), std::string("tab\there"),
                          std::string("bad\xff\xfe"), std::string(""),
                          // Names that show nothing, or show something other than they are.
                          std::string("     "), std::string("\xe2\x80\x8b\xe2\x80\x8b\xe2\x80\x8b"),
                          std::string("\xe3\x80\x80\xc2\xa0 "), std::string("Ali\xe2\x80\xae" "ecila"),
                          std::string("\xef\xbb\xbf" "Alice"), std::string("Al\xc2\x85" "ice"),
                          std::string("Alice "), std::string(" Alice"), std::string("Ali\xe2\x81\xa6" "ce"),
                          std::string("\xe2\xa0\x80\xe2\xa0\x80\xe2\xa0\x80"),  // braille blanks
                          std::string("Ali\xe2\x80\xa8" "ce"),                 // line separator
                          std::string("\xcc\x81\xcc\x81\xcc\x81"),             // marks on nothing
                          std::string("Ab \xcc\x81" "cd"),                     // a mark on a space
                          std::string("Ali\xef\xbf\xbc"),                      // object replacement
                          std::string("Ali\xef\xbf\xbf"),                      // noncharacter U+FFFF
                          std::string("Ali\xee\x80\x80"),                      // private use
                          std::string("Ali\xcd\xb8" "ce"),                     // unassigned U+0378
                          std::string("\xe3\x85\xa4\xe3\x85\xa4\xe3\x85\xa4")}) {  // Hangul fillers
    EXPECT_EQ(SetName(*bob, bad).code(), ErrorCode::kInvalidRequest) << bad;
  }
  EXPECT_TRUE(SetName(*bob, "Zo\xc3\xab \xc3\x9cnal").ok()) << "a space inside a name is fine";
  EXPECT_TRUE(SetName(*bob, "\xc3\xa9t\xc3\xa9").ok()) << "three characters, five bytes";
}

TEST_P(ClientTest, NamesThatLookAlikeAreOneName) {
  // Each pair shows the same on screen: the second may not be taken while the first is held.
  struct Case {
    const char* held;
    const char* lookalike;
  };
  const Case cases[] = {
      {"ab cd", "ab\xc2\xa0" "cd"},                   // a no-break space for a space
      {"Ad\xc3\xa1" "762", "Ada\xcc\x81" "762"},       // precomposed and decomposed
      {"Ada762", "\xd0\x90" "da762"},                 // a Cyrillic capital A
      {"Bob0", "B\xd0\xbe" "b0"},                     // a Cyrillic small o
      {"Mrnk", "Mmk"},                                 // "rn" and "m"
  };
  int n = 0;
  for (const Case& c : cases) {
    auto first = NewPlayer("dev-look-" + std::to_string(n++));
    auto second = NewPlayer("dev-look-" + std::to_string(n++));
    ASSERT_TRUE(SetName(*first, c.held).ok()) << c.held;
    auto taken = SetName(*second, c.lookalike);
    EXPECT_EQ(taken.code(), ErrorCode::kNameNotAvailable) << c.lookalike;
    // Freed by a rename, it may be taken, and then the first one is the lookalike.
    ASSERT_TRUE(SetName(*first, "Renamed" + std::to_string(n)).ok());
    ASSERT_TRUE(SetName(*second, c.lookalike).ok()) << c.lookalike;
    EXPECT_EQ(SetName(*first, c.held).code(), ErrorCode::kNameNotAvailable) << c.held;
  }
  // A name is kept composed: the decomposed spelling reads back precomposed.
  auto decomposed = NewPlayer("dev-look-nfc");
  auto set = SetName(*decomposed, "Zoe\xcc\x88y");
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(*set.value, "Zo\xc3\xaby");
  EXPECT_EQ(ReadProfile(*decomposed).value->displayName.value_or(""), "Zo\xc3\xaby");
  EXPECT_TRUE(SetName(*decomposed, "Zo\xc3\xaby").ok()) << "one's own name, spelt either way";
}

TEST_P(ClientTest, PlayerDataRoundTripsAndUpdatesOnlyTheKeysSent) {
  auto client = NewPlayer("dev-data");
  auto empty = ReadData(*client);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value->empty());

  PlayerData first{{"character_use", "0"}, {"day_last", "0"}, {"match_list", "0-0-0-0-0"}, {"helmet_last", ""}};
  ASSERT_TRUE(WriteData(*client, first).ok());
  auto read = ReadData(*client);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read.value, first);

  ASSERT_TRUE(WriteData(*client, {{"match_list", "2-6-0-0-0"}}).ok());
  ASSERT_TRUE(WriteData(*client, {{"character_use", "5"}, {"helmet_last", "hat_a"}}).ok());
  PlayerData expected{{"character_use", "5"}, {"day_last", "0"}, {"match_list", "2-6-0-0-0"}, {"helmet_last", "hat_a"}};
  auto own = ReadData(*client, ReadProfile(*client).value->playerId);
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(*own.value, expected);

  // Refused writes change nothing.
  PlayerData tooMany;
  for (int i = 0; i < 21; ++i) tooMany["k" + std::to_string(i)] = "v";
  const PlayerData refused[] = {
      {},                                   // nothing to write
      tooMany,                              // over the per-write limit
      {{"bad key", "1"}},                   // key characters
      {{"", "1"}},                          // empty key
      {{"big", std::string(1001, 'x')}},    // value too long
      {{"utf", "\xc0\xaf"}},                // overlong UTF-8
      {{"nul", std::string("a\0b", 3)}},     // one store would cut it at U+0000
      {{"day_last", "9"}, {"a/b", "1"}},    // one bad key spoils the whole write
  };
  for (const PlayerData& d : refused) EXPECT_EQ(WriteData(*client, d).code(), ErrorCode::kInvalidRequest);
  EXPECT_EQ(*ReadData(*client).value, expected);
}

// What one account holds is capped whichever way a store writes it: 64 player-data keys (a
// write that would pass the cap changes nothing, not even the keys already held, and a match
// counter refused that way starts no match) and 32 live tickets (a 33rd sign-in revokes the
// oldest, and only it).
TEST_P(ClientTest, AnAccountHoldsAtMost64KeysAnd32LiveTickets) {
  auto client = NewPlayer("dev-caps");
  for (int w = 0; w < 4; ++w) {
    PlayerData d;
    for (int i = 0; i < 16; ++i) d["k" + std::to_string(w * 16 + i)] = "v";
    ASSERT_TRUE(WriteData(*client, d).ok());
  }
  ASSERT_TRUE(WriteData(*client, {{"k0", "held"}, {"k63", "held"}}).ok());
  EXPECT_EQ(WriteData(*client, {{"k1", "lost"}, {"k65", "new"}}).code(), ErrorCode::kInvalidRequest);
  EXPECT_EQ(WriteData(*client, {{"match_list", "1-0-0-0-0"}}).code(), ErrorCode::kInvalidRequest);
  auto held = ReadData(*client);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held.value->size(), 64u);
  EXPECT_EQ(held.value->at("k0"), "held");
  EXPECT_EQ(held.value->at("k1"), "v");
  EXPECT_EQ(held.value->count("k65"), 0u);
  Advance(60);
  EXPECT_EQ(Grant(*client, 100, "CO").code(), ErrorCode::kLimitReached);

  std::vector<std::unique_ptr<BackendClient>> devices;
  devices.push_back(std::move(client));
  for (int i = 1; i < backend::kMaxSessionsPerPlayer + 1; ++i) devices.push_back(NewPlayer("dev-caps"));
  EXPECT_EQ(ReadProfile(*devices[0]).code(), ErrorCode::kNotSignedIn);
  for (std::size_t i = 1; i < devices.size(); ++i) EXPECT_TRUE(ReadProfile(*devices[i]).ok()) << "device " << i;
}

TEST_P(ClientTest, TitleDataServerTimeAndCatalog) {
  auto client = NewPlayer("dev-title");
  auto title = Call<TitleData>(*client, [&](auto ok, auto fail) { client->ReadTitleData(ok, fail); });
  ASSERT_TRUE(title.ok());
  for (const auto& k : backend::kTitleKeys) EXPECT_TRUE(title.value->count(std::string(k.key))) << k.key;
  EXPECT_EQ(title.value->at("match_time_tf_1"), "300");

  auto time = Call<ServerTime>(*client, [&](auto ok, auto fail) { client->ReadServerTime(ok, fail); });
  ASSERT_TRUE(time.ok());
  EXPECT_EQ(time.value->unixSeconds, now_->load()) << "the server's own clock";
  EXPECT_EQ(time.value->utc, "2027-03-10T12:00:00Z");
  ASSERT_EQ(time.value->utc.size(), 20u);
  EXPECT_EQ(time.value->utc.back(), 'Z');

  auto catalog = Call<std::vector<CatalogEntry>>(*client, [&](auto ok, auto fail) { client->ReadCatalog(ok, fail); });
  ASSERT_TRUE(catalog.ok());
  ASSERT_EQ(catalog.value->size(), 7u);
  const CatalogEntry& gem = catalog.value->at(4);
  EXPECT_EQ(gem.itemId, "dm_only");
  EXPECT_EQ(gem.description.value_or(""), "on sale");
  EXPECT_EQ(gem.tags, (std::vector<std::string>{"Spy", "Scout"}));
  EXPECT_EQ(gem.prices, (std::map<std::string, std::uint32_t>{{"DM", 15}}));
  EXPECT_FALSE(catalog.value->at(0).description.has_value());
}

TEST_P(ClientTest, PurchasesChargeTheCatalogPriceOrChangeNothing) {
  auto client = NewPlayer("dev-shop");
  auto bought = Buy(*client, "hat_a", 300, "CO");
  ASSERT_TRUE(bought.ok()) << bought.error->report;
  EXPECT_EQ(bought.value->balance, 200);
  EXPECT_EQ(bought.value->price, 300);

  struct Case {
    const char* item;
    int price;
    const char* currency;
    ErrorCode code;
  };
  // The coin balance is 200 here, so the codes also fix the order of the checks. "hat_a" reports
  // ownership and not missing funds, though 300 is no longer affordable. "hat_b" at 3000 reports
  // the wrong price and not missing funds. "pricey" gets as far as the funds check because its
  // price is right.
  const Case refused[] = {
      {"hat_a", 300, "CO", ErrorCode::kAlreadyOwned},
      {"pricey", 5000, "CO", ErrorCode::kInsufficientFunds},
      {"hat_b", 1, "CO", ErrorCode::kPriceMismatch},      // cheaper than the catalog
      {"hat_b", 3000, "CO", ErrorCode::kPriceMismatch},   // dearer than the catalog
      {"hat_b", 300, "DM", ErrorCode::kPriceMismatch},    // the coin price in diamonds
      {"dm_only", 15, "CO", ErrorCode::kPriceMismatch},   // no coin price at all
      {"hat_b", -300, "CO", ErrorCode::kPriceMismatch},
      {"nothing", 1, "CO", ErrorCode::kItemNotFound},
      {"hat_b", 300, "XX", ErrorCode::kInvalidRequest},
  };
  for (const Case& c : refused) {
    auto a = Buy(*client, c.item, c.price, c.currency);
    ASSERT_FALSE(a.ok()) << c.item;
    EXPECT_EQ(a.code(), c.code) << c.item << " " << c.price << " " << c.currency << ": " << a.error->report;
  }
  // The refusals must leave no trace: one item owned, coins still 200 after the one purchase,
  // diamonds untouched at 20.
  auto inv = ReadInventory(*client);
  ASSERT_TRUE(inv.ok());
  ASSERT_EQ(inv.value->items.size(), 1u);
  EXPECT_EQ(inv.value->items[0].itemId, "hat_a");
  EXPECT_EQ(inv.value->items[0].itemClass, "helmet");
  EXPECT_EQ(inv.value->items[0].displayName, "Hat A");
  EXPECT_EQ(inv.value->balances, (std::map<std::string, std::int32_t>{{"CO", 200}, {"DM", 20}}));

  // Exactly the balance is enough.
  ASSERT_TRUE(Buy(*client, "dm_only", 15, "DM").ok());
  ASSERT_TRUE(Grant(*client, 10, "DM").ok());
  // Diamonds go from 20 to 5 with the first purchase, to 15 with the grant and to 5 with this one.
  EXPECT_EQ(Buy(*client, "3_Spin", 10, "DM").value->balance, 5);
  ExpectLedgersConsistent();
}

TEST_P(ClientTest, RacingPurchasesNeverSpendMoreThanTheBalance) {
  // Four 300-coin items, 500 coins: whichever order the service takes them in, one succeeds.
  for (int round = 0; round < 3; ++round) {
    // A new account for each round, because a round spends the coins the next one would need.
    std::string id = "dev-race-" + std::to_string(round);
    std::vector<std::unique_ptr<BackendClient>> devices;
    for (int i = 0; i < 4; ++i) devices.push_back(NewPlayer(id));  // one player, four tickets
    const char* items[] = {"hat_a", "hat_b", "hat_c", "hat_d"};
    std::vector<Answer<PurchaseReceipt>> answers(4);
    for (int i = 0; i < 4; ++i) {
      // The requests are sent without waiting, so they are under way together. The vector already
      // has its full size, so the slots the callbacks refer to do not move.
      devices[i]->BuyItem(items[i], 300, "CO", [&answers, i](const PurchaseReceipt& r) { answers[i].value = r; },
                          [&answers, i](const BackendError& e) { answers[i].error = e; });
    }
    int wins = 0;
    for (int i = 0; i < 4; ++i) {
      // The callbacks run inside this Drain, on the test's own thread. That is why the answers
      // need no lock and are read only after it.
      ASSERT_TRUE(devices[i]->Drain(20s));
      if (answers[i].ok()) {
        ++wins;
        EXPECT_EQ(answers[i].value->balance, 200);
      } else {
        EXPECT_EQ(answers[i].code(), ErrorCode::kInsufficientFunds) << answers[i].error->report;
      }
    }
    // A service that checked the balance and charged it in separate steps could let two through:
    // each would see 500 coins before the other had paid.
    EXPECT_EQ(wins, 1);
    auto inv = ReadInventory(*devices[0]);
    ASSERT_TRUE(inv.ok());
    EXPECT_EQ(inv.value->items.size(), 1u);
    EXPECT_EQ(inv.value->balances.at("CO"), 200);
  }
  // The same item bought twice at once is owned once and paid once.
  auto a = NewPlayer("dev-twice", 2);
  std::vector<Answer<PurchaseReceipt>> answers(2);
  for (int i = 0; i < 2; ++i) {
    // Here the race is inside one client with two workers, both purchases using the same ticket.
    // Coins are no obstacle, as 500 would pay for the item twice, so it is ownership that has to
    // stop the second.
    a->BuyItem("3_Spin", 100, "CO", [&answers, i](const PurchaseReceipt& r) { answers[i].value = r; },
               [&answers, i](const BackendError& e) { answers[i].error = e; });
  }
  ASSERT_TRUE(a->Drain(20s));
  // True when exactly one of the two succeeded. Which one it is depends on timing and is left
  // open.
  EXPECT_NE(answers[0].ok(), answers[1].ok());
  EXPECT_EQ(Balances(*a).at("CO"), 400);
  ExpectLedgersConsistent();
}

TEST_P(ClientTest, GrantsArePositiveAndWithinTheTitleDataBound) {
  auto client = NewPlayer("dev-grant");
  ASSERT_TRUE(WriteData(*client, {{"match_list", "0-0-0-0-0"}}).ok());
  struct Case {
    int amount;
    const char* currency;
    std::optional<ErrorCode> refusal;
  };
  const Case cases[] = {
      {120, "CO", std::nullopt},  // max(50, max_coin_per_match = 120)
      {50, "CO", std::nullopt},
      {121, "CO", ErrorCode::kOutOfBounds},
      {0, "CO", ErrorCode::kOutOfBounds},
      {-5, "CO", ErrorCode::kOutOfBounds},
      {std::numeric_limits<std::int32_t>::min(), "CO", ErrorCode::kOutOfBounds},
      {7, "DM", ErrorCode::kOutOfBounds},  // neither the daily reward nor a video's, on a fresh day
      {10, "DM", std::nullopt},  // max(diamond_per_ads = 5, diamonds_daily = 10)
      {5, "DM", std::nullopt},
      {11, "DM", ErrorCode::kOutOfBounds},
      {-1, "DM", ErrorCode::kOutOfBounds},
      {5, "XX", ErrorCode::kInvalidRequest},
  };
  std::int32_t coins = 500, diamonds = 20;
  int matches = 0;
  for (const Case& c : cases) {
    if (!c.refusal && std::string(c.currency) == "CO") PlayMatch(*client, ++matches);
    auto a = Grant(*client, c.amount, c.currency);
    if (c.refusal) {
      ASSERT_FALSE(a.ok()) << c.amount << " " << c.currency;
      EXPECT_EQ(a.code(), *c.refusal) << c.amount << " " << c.currency << ": " << a.error->message;
      EXPECT_EQ(a.error->message.find("daily reward has been granted"), std::string::npos)
          << "no daily reward was granted yet: " << a.error->message;
      continue;
    }
    ASSERT_TRUE(a.ok()) << a.error->report;
    std::int32_t& held = std::string(c.currency) == "CO" ? coins : diamonds;
    held += c.amount;
    EXPECT_EQ(a.value->amount, held);
    EXPECT_EQ(a.value->currency, c.currency);
  }
  EXPECT_EQ(Balances(*client), (std::map<std::string, std::int32_t>{{"CO", coins}, {"DM", diamonds}}));
  ExpectLedgersConsistent();
}

TEST_P(ClientTest, CoinsAreGrantedOncePerMatchOnRecord) {
  auto client = NewPlayer("dev-coins");
  auto coins = [&] { return Balances(*client).at("CO"); };
  // A fresh account as the game makes it: first-time data, no match yet.
  ASSERT_TRUE(WriteData(*client, {{"match_list", "0-0-0-0-0"}, {"day_last", "0"}}).ok());
  EXPECT_EQ(Grant(*client, 120, "CO").code(), ErrorCode::kLimitReached) << "no match played";

  // The game raises the counter when the arena loads; the award comes at the end of the match.
  ASSERT_TRUE(WriteData(*client, {{"match_list", "0-1-0-0-0"}}).ok());
  EXPECT_EQ(Grant(*client, 120, "CO").code(), ErrorCode::kLimitReached) << "no match is over in a second";
  Advance(60);
  ASSERT_TRUE(Grant(*client, 120, "CO").ok());
  EXPECT_EQ(Grant(*client, 50, "CO").code(), ErrorCode::kLimitReached) << "one award per match";

  // Lowering the counter and raising it again is no new match; a jump counts as one.
  ASSERT_TRUE(WriteData(*client, {{"match_list", "0-0-0-0-0"}}).ok());
  ASSERT_TRUE(WriteData(*client, {{"match_list", "0-1-0-0-0"}}).ok());
  Advance(60);
  EXPECT_EQ(Grant(*client, 50, "CO").code(), ErrorCode::kLimitReached);
  ASSERT_TRUE(WriteData(*client, {{"match_list", "9-9-9-9-9"}}).ok());
  Advance(60);
  ASSERT_TRUE(Grant(*client, 50, "CO").ok());
  EXPECT_EQ(Grant(*client, 50, "CO").code(), ErrorCode::kLimitReached);

  // Matches left uncollected do not pile up: only the newest few wait for their coins.
  for (int n = 10; n < 10 + 2 * backend::kMaxOpenMatches; ++n) PlayMatch(*client, n);
  int credited = 0;
  for (int i = 0; i < 2 * backend::kMaxOpenMatches; ++i) {
    credited += Grant(*client, 100, "CO").ok();
    Advance(60);
  }
  EXPECT_EQ(credited, backend::kMaxOpenMatches);
  EXPECT_EQ(coins(), 500 + 120 + 50 + 100 * backend::kMaxOpenMatches);
  ExpectLedgersConsistent();
}

TEST_P(ClientTest, OverlappingMatchesPayOneAwardPerShortestMatch) {
  // A script's way to mint: raise the counter three times at once, wait one shortest match
  // (10 s), collect three awards. A player plays one match after another, so only one is paid
  // per shortest match, however many are open.
  auto client = NewPlayer("dev-overlap");
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(WriteData(*client, {{"match_list", std::to_string(n) + "-0-0-0-0"}}).ok());
  Advance(10);
  int paid = 0;
  for (int i = 0; i < 3; ++i) paid += Grant(*client, 120, "CO").ok();
  EXPECT_EQ(paid, 1);
  Advance(9);
  auto early = Grant(*client, 120, "CO");
  EXPECT_EQ(early.code(), ErrorCode::kLimitReached);
  EXPECT_NE(early.error->message.find("10 seconds"), std::string::npos) << early.error->message;
  Advance(1);
  EXPECT_TRUE(Grant(*client, 120, "CO").ok());
  EXPECT_EQ(Balances(*client).at("CO"), 500 + 2 * 120);
  // The game's own pace: start, play, collect, again; every match is paid.
  for (int n = 4; n < 7; ++n) {
    PlayMatch(*client, n);
    EXPECT_TRUE(Grant(*client, 100, "CO").ok()) << "match " << n;
  }
  EXPECT_EQ(Balances(*client).at("CO"), 500 + 2 * 120 + 3 * 100);
  ExpectLedgersConsistent();
}

TEST_P(ClientTest, DiamondsFollowTheDailyRewardAndTheAdvertCap) {
  auto client = NewPlayer("dev-gems");
  auto diamonds = [&] { return Balances(*client).at("DM"); };
  // The daily reward ("diamonds_daily" = 10) once per day, rewarded videos ("diamond_per_ads" =
  // 5) up to "max_ads_per_day" = 10 a day.
  ASSERT_TRUE(Grant(*client, 10, "DM").ok());
  // A second 10 is not taken as some other kind of grant: that amount is the daily reward and is
  // used up for today.
  EXPECT_EQ(Grant(*client, 10, "DM").code(), ErrorCode::kLimitReached);
  int ads = 0;
  // More attempts than the cap allows, so the count stops because of the cap and not because the
  // loop ended.
  for (int i = 0; i < 25; ++i) ads += Grant(*client, 5, "DM").ok();
  EXPECT_EQ(ads, 10);
  // One diamond is within the allowed amount, so this refusal comes from the day's rewards being
  // used up, not from the bounds.
  EXPECT_EQ(Grant(*client, 1, "DM").code(), ErrorCode::kLimitReached);
  EXPECT_EQ(diamonds(), 20 + 10 + 50);
  // A new day opens both again.
  Advance(24 * 3600);
  // The client has not signed in again, so its ticket has to outlast the jump of a whole day.
  ASSERT_TRUE(Grant(*client, 5, "DM").ok());
  ASSERT_TRUE(Grant(*client, 10, "DM").ok());
  EXPECT_EQ(diamonds(), 20 + 10 + 50 + 15);
  ExpectLedgersConsistent();
}

TEST_P(ClientTest, RacingGrantsCannotPassALimitTwice) {
  // Eight devices of one player ask at once: one daily reward, one award for the one match.
  auto first = NewPlayer("dev-mint");
  PlayMatch(*first, 1);
  PlayMatch(*first, 2);  // two matches waiting, but only one award per shortest match
  std::vector<std::unique_ptr<BackendClient>> devices;
  for (int i = 0; i < 8; ++i) devices.push_back(NewPlayer("dev-mint", 2));
  std::atomic<int> granted{0};
  for (auto& d : devices) {
    for (auto [amount, currency] : {std::pair{10, "DM"}, std::pair{120, "CO"}}) {
      d->GrantCurrency(amount, currency, [&](const Balance&) { ++granted; }, nullptr);
    }
  }
  for (auto& d : devices) ASSERT_TRUE(d->Drain(20s));
  EXPECT_EQ(granted.load(), 2);
  EXPECT_EQ(Balances(*first), (std::map<std::string, std::int32_t>{{"CO", 620}, {"DM", 30}}));
  ExpectLedgersConsistent();
}

TEST_P(ClientTest, APurchaseOrGrantWithARequestKeyIsCarriedOutOnce) {
  if (GetParam() == Mode::kEmbedded) GTEST_SKIP() << "the service of the HTTP modes is called directly";
  backend::Service& s = *service_;
  std::string t = s.SignIn("dev-key", true).value().ticket;
  auto first = s.Buy(t, "hat_a", 300, "CO", "buy-1");
  ASSERT_TRUE(first);
  auto again = s.Buy(t, "hat_a", 300, "CO", "buy-1");
  ASSERT_TRUE(again) << "a retry answers the first outcome, not already_owned";
  // 500 - 300, as after the first call. A repeat that was carried out again would have nothing
  // like this to answer, with 200 coins left for a price of 300.
  EXPECT_EQ(again.value().balance, 200);
  // A key stands for one particular request. With another item it is refused, since repeating the
  // stored answer would tell the caller that the wrong item had been bought.
  EXPECT_EQ(s.Buy(t, "hat_b", 300, "CO", "buy-1").error().code, ErrorCode::kInvalidRequest) << "key reused";
  EXPECT_EQ(s.Buy(t, "hat_b", 300, "CO", "has space").error().code, ErrorCode::kInvalidRequest);
  // One wrong form after another: a space before, and here a key of 65 characters. Both are
  // refused before anything is bought.
  EXPECT_EQ(s.Buy(t, "hat_b", 300, "CO", std::string(65, 'k')).error().code, ErrorCode::kInvalidRequest);

  // Eight copies of one daily grant at once: one grant, eight equal answers.
  std::vector<std::thread> copies;
  // Filled with errors first, so a slot no thread has written would fail the check. Each thread
  // writes its own slot, and the slots are read after the joins, so no lock is needed.
  std::vector<backend::Result<Balance>> answers(8, backend::Error{});
  for (int i = 0; i < 8; ++i) {
    copies.emplace_back([&, i] { answers[std::size_t(i)] = s.Grant(t, 10, "DM", "daily-1"); });
  }
  for (auto& c : copies) c.join();
  for (const auto& a : answers) {
    ASSERT_TRUE(a) << a.error().message;
    // Each copy must report 20 + 10, including those that arrived while the first was still being
    // carried out.
    EXPECT_EQ(a.value().amount, 30);
  }
  EXPECT_EQ(s.Grant(t, 5, "DM", "daily-1").error().code, ErrorCode::kInvalidRequest) << "key reused";
  // Keys are the player's own: another player's identical key is a request of its own.
  std::string other = s.SignIn("dev-key-2", true).value().ticket;
  EXPECT_TRUE(s.Buy(other, "hat_a", 300, "CO", "buy-1"));
  auto inv = s.ReadInventory(t).value();
  EXPECT_EQ(inv.items.size(), 1u);
  // One purchase and one grant have had an effect on this player. The retries, the refused keys
  // and the other player's purchase have not.
  EXPECT_EQ(inv.balances, (std::map<std::string, std::int32_t>{{"CO", 200}, {"DM", 30}}));
  ExpectLedgersConsistent();
}

TEST_P(ClientTest, EveryOperationNeedsATicketAndActsOnlyOnItsPlayer) {
  // No sign-in at all, then a well-formed ticket that was never issued.
  for (const char* ticket : {"", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}) {
    auto c = NewClient();
    // In the round with the empty ticket nothing is set, so the client stays as it is before any
    // sign-in.
    if (*ticket) c->OverrideSessionTicketForTesting(ticket);
    // The elements of a braced list are evaluated from left to right, so the calls run one after
    // another and a code's index names its operation, from 0 for SetName to 9 for Grant.
    std::vector<ErrorCode> codes = {
        SetName(*c, "Nobody").code(),
        ReadProfile(*c).code(),
        ReadData(*c).code(),
        WriteData(*c, {{"day_last", "1"}}).code(),
        Call<TitleData>(*c, [&](auto ok, auto fail) { c->ReadTitleData(ok, fail); }).code(),
        Call<ServerTime>(*c, [&](auto ok, auto fail) { c->ReadServerTime(ok, fail); }).code(),
        Call<std::vector<CatalogEntry>>(*c, [&](auto ok, auto fail) { c->ReadCatalog(ok, fail); }).code(),
        ReadInventory(*c).code(),
        Buy(*c, "hat_a", 300, "CO").code(),
        Grant(*c, 10, "CO").code(),
    };
    for (std::size_t i = 0; i < codes.size(); ++i) {
      // The ticket has to be checked first: the coin grant, for one, would have other grounds for
      // refusal, but the answer must be the same for each operation.
      EXPECT_EQ(codes[i], ErrorCode::kNotSignedIn) << "operation " << i << " ticket '" << ticket << "'";
    }
  }

  auto alice = NewPlayer("dev-a");
  auto bob = NewPlayer("dev-b");
  ASSERT_TRUE(WriteData(*bob, {{"day_last", "45"}}).ok());
  // An empty id means the caller, which is how Bob learns his player id. Alice then asks with that
  // real id, so she is refused for lack of permission and not because the id is unknown.
  std::string bobId = ReadProfile(*bob).value->playerId;
  EXPECT_EQ(ReadProfile(*alice, bobId).code(), ErrorCode::kForbidden);
  EXPECT_EQ(ReadData(*alice, bobId).code(), ErrorCode::kForbidden);
  // Alice's writes, purchases and grants land on Alice.
  ASSERT_TRUE(WriteData(*alice, {{"day_last", "7"}}).ok());
  ASSERT_TRUE(Buy(*alice, "hat_a", 300, "CO").ok());
  ASSERT_TRUE(Grant(*alice, 10, "DM").ok());
  EXPECT_EQ(ReadData(*bob).value->at("day_last"), "45");
  EXPECT_TRUE(ReadInventory(*bob).value->items.empty());
  // Bob still has the starting balances: the 300 coins were taken from Alice and the 10 diamonds
  // went to her.
  EXPECT_EQ(Balances(*bob), (std::map<std::string, std::int32_t>{{"CO", 500}, {"DM", 20}}));
}

TEST_P(ClientTest, AnswersArriveInALaterPumpOnTheCallingThread) {
  auto client = NewPlayer("dev-pump");
  std::thread::id main = std::this_thread::get_id();
  bool catalogIn = false, inventoryIn = false;
  client->ReadCatalog(
      [&](const std::vector<CatalogEntry>&) {
        catalogIn = true;
        EXPECT_EQ(std::this_thread::get_id(), main);
        client->ReadInventory([&](const Inventory&) { inventoryIn = true; }, nullptr);
      },
      nullptr);
  // One request so far. The inventory read is sent from inside the catalog callback, which has not
  // run yet.
  EXPECT_EQ(client->PendingCount(), 1u);
  // Waits for the answer without delivering it, unlike Drain, so the next line can tell arriving
  // and being delivered apart.
  ASSERT_TRUE(client->WaitIdle(20s));
  EXPECT_FALSE(catalogIn) << "answers wait for Pump";
  client->Pump();
  EXPECT_TRUE(catalogIn);
  // The request sent from inside that Pump is answered by a later one.
  EXPECT_FALSE(inventoryIn);
  EXPECT_EQ(client->PendingCount(), 1u);
  // Drain both waits and delivers, which is what the request sent from the callback still needs.
  ASSERT_TRUE(client->Drain(20s));
  EXPECT_TRUE(inventoryIn);
  // Null callbacks are allowed, and an answer for a client that is gone never runs.
  client->ReadCatalog(nullptr, nullptr);
  client->ReadCatalog([&](const auto&) { ADD_FAILURE() << "ran after the client was destroyed"; }, nullptr);
  // Destroys the client with requests whose answers were never pumped. Their callbacks may refer
  // to things that are gone by then, so they must be dropped and not run on the way out.
  client.reset();
}

TEST_P(ClientTest, ConnectivityCheckGetsBytes) {
  auto client = NewClient();
  // Needs neither a sign-in nor a Pump: the check is an object of its own that is waited for
  // directly. Embedded mode has to report received bytes too, although no server is running.
  auto check = client->StartConnectivityCheck();
  ASSERT_TRUE(check->WaitFor(10s));
  EXPECT_GT(check->BytesReceived(), 0u);
  EXPECT_EQ(check->Error(), "");
}

TEST_P(ClientTest, AStorageFailureIsAFailureAndLeavesNothingHalfDone) {
  auto client = NewPlayer("dev-fail");
  // The ledger entry is written after the balance; when it cannot be written the whole grant and
  // the whole purchase must be undone.
  if (GetParam() == Mode::kHttpPostgres) {
    ExecSql("CREATE FUNCTION no_ledger() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'disk says no'; END $$ "
            "LANGUAGE plpgsql; CREATE TRIGGER no_ledger BEFORE INSERT ON ledger FOR EACH ROW EXECUTE FUNCTION "
            "no_ledger();");
  } else {
    ExecSql("CREATE TRIGGER no_ledger BEFORE INSERT ON ledger BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  }
  auto grant = Grant(*client, 10, "DM");
  ASSERT_FALSE(grant.ok());
  EXPECT_EQ(grant.code(), ErrorCode::kServerError);
  if (GetParam() == Mode::kEmbedded) {
    EXPECT_NE(grant.error->report.find("disk says no"), std::string::npos) << grant.error->report;
  } else {
    // A caller over the network learns that the server failed, not how its store is set up;
    // the server's log has the store's own words.
    EXPECT_EQ(grant.error->report.find("disk says no"), std::string::npos) << grant.error->report;
    EXPECT_EQ(grant.error->report.find("storage"), std::string::npos) << grant.error->report;
    EXPECT_NE(grant.error->message.find("could not complete"), std::string::npos) << grant.error->message;
    EXPECT_NE(ServerLog().find("disk says no"), std::string::npos) << ServerLog();
  }
  auto buy = Buy(*client, "hat_a", 300, "CO");
  ASSERT_FALSE(buy.ok());
  EXPECT_EQ(buy.code(), ErrorCode::kServerError);
  ExecSql(GetParam() == Mode::kHttpPostgres ? "DROP TRIGGER no_ledger ON ledger;" : "DROP TRIGGER no_ledger;");
  auto inv = ReadInventory(*client);
  ASSERT_TRUE(inv.ok());
  EXPECT_TRUE(inv.value->items.empty());
  EXPECT_EQ(inv.value->balances, (std::map<std::string, std::int32_t>{{"CO", 500}, {"DM", 20}}));
  // The service goes on working afterwards.
  EXPECT_TRUE(Buy(*client, "hat_a", 300, "CO").ok());
  ExpectLedgersConsistent();
}

// The lambda gives each mode a readable name in place of a number, so a failure says which backend
// it came from. gtest accepts letters, digits and underscores in these names, and they must
// differ.
INSTANTIATE_TEST_SUITE_P(Modes, ClientTest, ::testing::Values(Mode::kEmbedded, Mode::kHttp, Mode::kHttpPostgres),
                         [](const auto& info) {
                           return info.param == Mode::kEmbedded ? "Embedded"
                                  : info.param == Mode::kHttp   ? "Http"
                                                                : "HttpPostgres";
                         });

// --- Cases that belong to one mode only ---

TEST(EmbeddedClient, ABrokenDatabaseFailsEveryCallAndIsLeftAlone) {
  ScratchDir dir;
  WriteTestSeed(dir.path() / "seed");
  std::filesystem::create_directories(dir.path() / "data");
  const std::string garbage = "this is not a database, but it may be a player's only copy";
  // Has to be the name the client itself uses in its data folder; otherwise it would simply create
  // a new database next to this file.
  WriteFile(dir.path() / "data" / "backend.sqlite", garbage);
  BackendClientSettings s;
  s.dataFolder = dir.path() / "data";
  s.seedFolder = dir.path() / "seed";
  std::string error;
  auto client = BackendClient::Create(s, &error);
  // Create still hands out a client when the database can't be opened. The error text names the
  // file, and the client then fails its calls through the usual callback, so a game needs no
  // separate path for it.
  EXPECT_NE(error.find("backend.sqlite"), std::string::npos) << error;
  auto a = Call<SignInResult>(*client, [&](auto ok, auto fail) { client->SignIn("dev", true, ok, fail); });
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.code(), ErrorCode::kServerError);
  EXPECT_NE(a.error->report.find("not a database"), std::string::npos) << a.error->report;
  std::ifstream in(dir.path() / "data" / "backend.sqlite");
  // The extra parentheses around the first argument keep the line from being read as the
  // declaration of a function.
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compared as a whole: the file must be neither replaced by a new database nor changed in part.
  EXPECT_EQ(kept, garbage);
}

TEST(HttpClient, AnUnreachableServerIsANetworkFailure) {
  // Take a free port and close it again, so nothing listens there.
  int port;
  {
    ScratchDir dir;
    WriteTestSeed(dir.path());
    backend::ServiceConfig config;
    config.databasePath = (dir.path() / "db.sqlite").string();
    config.seedFolder = dir.path().string();
    std::string error;
    auto service = backend::Service::Open(config, &error);
    ASSERT_TRUE(service) << error;
    backend::HttpServer server(*service);
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    // Read while the server is alive. The end of the block then destroys the server and the
    // service, which frees the port.
    port = server.port();
  }
  BackendClientSettings s;
  s.backendUrl = "http://127.0.0.1:" + std::to_string(port);
  auto client = BackendClient::Create(s);
  auto a = Call<SignInResult>(*client, [&](auto ok, auto fail) { client->SignIn("dev", true, ok, fail); });
  ASSERT_FALSE(a.ok());
  // A network failure has its own code, so the game can tell a missing connection from a server
  // that answered with an error.
  EXPECT_EQ(a.code(), ErrorCode::kNetwork);
  auto check = client->StartConnectivityCheck();
  ASSERT_TRUE(check->WaitFor(10s));
  // Nothing received and an error text, the opposite of what the check reports for a backend that
  // can be reached.
  EXPECT_EQ(check->BytesReceived(), 0u);
  EXPECT_NE(check->Error(), "");

  std::string error;
  BackendClientSettings ftp;
  ftp.backendUrl = "ftp://example";
  // An address of the wrong kind is reported by Create, and the calls then fail with the general
  // code: no connection was tried, so it is not a network failure.
  auto bad = BackendClient::Create(ftp, &error);
  EXPECT_NE(error.find("http://"), std::string::npos) << error;
  auto refused = Call<SignInResult>(*bad, [&](auto ok, auto fail) { bad->SignIn("dev", true, ok, fail); });
  EXPECT_EQ(refused.code(), ErrorCode::kServerError);
}

// A proxy in front of the backend (the page's own server, a load balancer) answering for it with
// a gateway error has not reached the backend: the request is a network failure, and a grant is
// kept to be sent again. Any other status in a page that is not the backend's is the server's.
TEST(HttpClient, AGatewayErrorInFrontOfTheBackendIsANetworkFailure) {
  struct Case {
    int status;
    ErrorCode code;
    std::size_t kept;
  };
  for (Case c : {Case{502, ErrorCode::kNetwork, 1}, Case{503, ErrorCode::kNetwork, 1},
                 Case{504, ErrorCode::kNetwork, 1}, Case{500, ErrorCode::kServerError, 0}}) {
    SCOPED_TRACE(c.status);
    httplib::Server proxy;
    auto answer = [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content("<html><body>the backend did not answer</body></html>", "text/html");
    };
    proxy.Post(".*", answer);
    proxy.Get(".*", answer);
    int port = proxy.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { proxy.listen_after_bind(); });
    {
      ScratchDir dir;
      BackendClientSettings s;
      s.backendUrl = "http://127.0.0.1:" + std::to_string(port);
      s.dataFolder = dir.path() / "device";
      auto client = BackendClient::Create(s);
      auto grant = Call<Balance>(*client, [&](auto ok, auto fail) { client->GrantCurrency(50, "CO", ok, fail); });
      ASSERT_FALSE(grant.ok());
      EXPECT_EQ(grant.code(), c.code);
      EXPECT_EQ(client->PendingGrantCount(), c.kept);
    }
    proxy.stop();
    serving.join();
  }
}

}  // namespace
}  // namespace sk::test

namespace sk::test {
namespace {

TEST(HttpClient, AGrantThatCannotReachTheServerIsCreditedOnceWhenItIsBack) {
  ScratchDir dir;
  WriteTestSeed(dir.path() / "seed");
  backend::ServiceConfig config;
  config.databasePath = (dir.path() / "server.sqlite").string();
  config.seedFolder = (dir.path() / "seed").string();
  config.minMatchSeconds = 0;
  std::string error;
  auto service = backend::Service::Open(config, &error);
  ASSERT_TRUE(service) << error;
  auto server = std::make_unique<backend::HttpServer>(*service);
  ASSERT_TRUE(server->Start("127.0.0.1", 0, &error)) << error;
  int port = server->port();

  BackendClientSettings s;
  s.backendUrl = "http://127.0.0.1:" + std::to_string(port);
  s.dataFolder = dir.path() / "device";
  auto signIn = [&](BackendClient& c) {
    return Call<SignInResult>(c, [&](auto ok, auto fail) { c.SignIn("dev-away", true, ok, fail); }).ok();
  };
  {
    auto client = BackendClient::Create(s);
    ASSERT_TRUE(signIn(*client));
    ASSERT_TRUE(Call<WriteDone>(*client, [&](auto ok, auto fail) {
                  client->WritePlayerData({{"match_list", "1-0-0-0-0"}}, ok, fail);
                }).ok());
    // The server goes away while the match is played; its coins cannot be credited now.
    server.reset();
    auto lost = Call<Balance>(*client, [&](auto ok, auto fail) { client->GrantCurrency(100, "CO", ok, fail); });
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.code(), ErrorCode::kNetwork);
    EXPECT_EQ(client->PendingGrantCount(), 1u);
  }  // the game is closed
  server = std::make_unique<backend::HttpServer>(*service);
  ASSERT_TRUE(server->Start("127.0.0.1", port, &error)) << error;
  auto coins = [&] {
    auto who = service->SignIn("dev-away", false);
    return who ? service->ReadInventory(who.value().ticket).value().balances.at("CO") : -1;
  };
  EXPECT_EQ(coins(), 500);
  for (int start = 0; start < 3; ++start) {
    auto client = BackendClient::Create(s);
    // The game reads the balances as soon as it is signed in: the kept grant is in by then.
    int atSignIn = -1;
    ASSERT_TRUE(Call<SignInResult>(*client, [&](auto ok, auto fail) {
                  client->SignIn("dev-away", true, [&, ok](const SignInResult& r) { atSignIn = coins(); ok(r); }, fail);
                }).ok());
    EXPECT_EQ(atSignIn, 600) << "start " << start;
    ASSERT_TRUE(client->Drain(20s));
    EXPECT_EQ(client->PendingGrantCount(), 0u);
    EXPECT_EQ(coins(), 600) << "start " << start;
  }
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
}  // namespace sk::test

namespace sk::test {
namespace {

TEST(Migrations, ADatabaseOfTheFirstSchemaIsUpgradedInPlace) {
  // A database as the first release made it: schema 1, one player who has played five matches.
  ScratchDir dir;
  WriteTestSeed(dir.path() / "seed");
  auto file = dir.path() / "old.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const char* v1 = R"sql(
    CREATE TABLE players(id INTEGER PRIMARY KEY, player_id TEXT NOT NULL UNIQUE, custom_id TEXT NOT NULL UNIQUE,
      display_name TEXT UNIQUE, created_at INTEGER NOT NULL);
    CREATE TABLE sessions(ticket_hash TEXT PRIMARY KEY, player INTEGER NOT NULL REFERENCES players(id),
      created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL);
    CREATE INDEX sessions_by_player ON sessions(player, created_at);
    CREATE TABLE player_data(player INTEGER NOT NULL REFERENCES players(id), key TEXT NOT NULL, value TEXT NOT NULL,
      PRIMARY KEY(player, key)) WITHOUT ROWID;
    CREATE TABLE balances(player INTEGER NOT NULL REFERENCES players(id), currency TEXT NOT NULL,
      amount INTEGER NOT NULL CHECK(amount >= 0 AND amount <= 2147483647), PRIMARY KEY(player, currency)) WITHOUT ROWID;
    CREATE TABLE inventory(id INTEGER PRIMARY KEY, player INTEGER NOT NULL REFERENCES players(id), item_id TEXT NOT NULL,
      item_class TEXT NOT NULL, display_name TEXT NOT NULL, acquired_at INTEGER NOT NULL, UNIQUE(player, item_id));
    CREATE TABLE ledger(id INTEGER PRIMARY KEY AUTOINCREMENT, player INTEGER NOT NULL REFERENCES players(id),
      currency TEXT NOT NULL, delta INTEGER NOT NULL, balance_after INTEGER NOT NULL, reason TEXT NOT NULL,
      item_id TEXT, at INTEGER NOT NULL);
    CREATE INDEX ledger_by_account ON ledger(player, currency, id);
    INSERT INTO players VALUES(1, 'p1', 'dev-old', 'Oldtimer', 100);
    INSERT INTO balances VALUES(1, 'CO', 700), (1, 'DM', 20);
    INSERT INTO ledger(player, currency, delta, balance_after, reason, at) VALUES
      (1, 'CO', 500, 500, 'open', 100), (1, 'DM', 20, 20, 'open', 100), (1, 'CO', 200, 700, 'grant', 200);
    INSERT INTO player_data VALUES(1, 'match_list', '5-0-0-0-0');
    INSERT INTO players VALUES(2, 'p2', 'dev-latin', 'Ada762', 101), (3, 'p3', 'dev-cyrillic', 'Аda762', 102);
    PRAGMA user_version = 1;
  )sql";
  ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  backend::ServiceConfig config;
  config.databasePath = file.string();
  config.seedFolder = (dir.path() / "seed").string();
  config.minMatchSeconds = 0;
  std::string error;
  auto service = backend::Service::Open(config, &error);
  ASSERT_TRUE(service) << error;
  auto session = service->SignIn("dev-old", false);
  ASSERT_TRUE(session) << session.error().message;
  std::string t = session.value().ticket;
  EXPECT_EQ(service->ReadProfile(t, "").value().displayName.value_or(""), "Oldtimer");
  EXPECT_EQ(service->ReadInventory(t).value().balances.at("CO"), 700);
  // Five matches were played before there were match marks: going down and back up to five
  // starts none; the sixth is new.
  ASSERT_TRUE(service->WritePlayerData(t, {{"match_list", "0-0-0-0-0"}}));
  ASSERT_TRUE(service->WritePlayerData(t, {{"match_list", "5-0-0-0-0"}}));
  EXPECT_EQ(service->Grant(t, 100, "CO").error().code, ErrorCode::kLimitReached);
  ASSERT_TRUE(service->WritePlayerData(t, {{"match_list", "6-0-0-0-0"}}));
  EXPECT_TRUE(service->Grant(t, 100, "CO"));
  auto audit = service->Audit();
  ASSERT_TRUE(audit);
  for (const auto& a : audit.value()) EXPECT_EQ(a.problem, "") << a.currency;
  // Two names that look alike were taken before names were compared by their look: both stay,
  // each holder may keep (and set again) their own, and nobody may take a third like them.
  for (const char* id : {"dev-latin", "dev-cyrillic"}) {
    std::string own = service->SignIn(id, false).value().ticket;
    std::string name = service->ReadProfile(own, "").value().displayName.value_or("");
    EXPECT_TRUE(service->SetDisplayName(own, name)) << id;
  }
  std::string newcomer = service->SignIn("dev-new", true).value().ticket;
  EXPECT_EQ(service->SetDisplayName(newcomer, "Ad\xd0\xb0" "762").error().code, ErrorCode::kNameNotAvailable);
  EXPECT_TRUE(service->SetDisplayName(newcomer, "Ada763"));
  service.reset();

  // Opened again: nothing left to migrate, and the version is the newest.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* v = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &v, nullptr);
  ASSERT_EQ(sqlite3_step(v), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(v, 0), backend::LatestSchemaVersion());
  sqlite3_finalize(v);
  sqlite3_close(db);
  EXPECT_TRUE(backend::Service::Open(config, &error)) << error;
}

TEST(Migrations, ADatabaseOfANewerSchemaIsRefusedAndLeftAsItIs) {
  ScratchDir dir;
  WriteTestSeed(dir.path() / "seed");
  backend::ServiceConfig config;
  config.databasePath = (dir.path() / "db.sqlite").string();
  config.seedFolder = (dir.path() / "seed").string();
  std::string error;
  // The service is a temporary, closed at the end of the statement. What remains is a complete
  // database of the current schema, which the next lines mark as newer.
  ASSERT_TRUE(backend::Service::Open(config, &error)) << error;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(config.databasePath.c_str(), &db), SQLITE_OK);
  // SQLite stores this number in the file and attaches no meaning to it, so nothing but the
  // service's own check can object to it.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(backend::Service::Open(config, &error));
  // The message names the version found, so a user can see that the program is too old and the
  // database not damaged.
  EXPECT_NE(error.find("newer version (schema 99"), std::string::npos) << error;
  ASSERT_EQ(sqlite3_open(config.databasePath.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* v = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &v, nullptr);
  ASSERT_EQ(sqlite3_step(v), SQLITE_ROW);
  // Still 99 after the refusal: a version written back as 2 would hide the mismatch and let the
  // next opening work on tables it does not know.
  EXPECT_EQ(sqlite3_column_int(v, 0), 99);
  sqlite3_finalize(v);
  sqlite3_close(db);
}

}  // namespace
}  // namespace sk::test
