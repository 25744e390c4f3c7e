// The backend as separate skirmish-backend processes: two servers on one PostgreSQL share accounts
// and tickets, and a server killed with SIGKILL in the middle of a load run loses no acknowledged
// change, applies none twice and leaves no half-written record, on either store.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <thread>

#include <sqlite3.h>

#include "backend/store.h"
#include "backend/service.h"
#include "backend_fixture.h"

namespace sk::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One skirmish-backend process. Its stderr goes to `log`.
class BackendProcess {
 public:
  // Forks, starts the server binary in the child, then blocks in the parent until the server
  // announces its port, ends, or 20 s pass. Where no announcement is read, port_ stays 0, so
  // callers check port() before use.
  BackendProcess(const std::vector<std::string>& args, const std::filesystem::path& log) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      // Append mode lets a restarted server, or a second one, share the log without overwriting
      // what is there.
      int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
      close(out[0]);
      std::vector<char*> argv;
      std::string bin = SK_BACKEND_BIN;
      argv.push_back(bin.data());
      // execv wants a null-terminated array of mutable char pointers. argv points into these
      // strings, so `bin` and `copy` must stay alive and unchanged until the call.
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      // Reached only if execv failed. _exit skips the exit handlers and stdio buffers copied from
      // the test process; the parent then sees end of file and keeps port_ at 0.
      _exit(127);
    }
    // The parent has to drop its own write end, or a child that dies early would give no end of
    // file and the loop below would wait out its 20 s.
    close(out[1]);
    // "listening HOST:PORT" once it accepts requests.
    std::string line;
    auto until = std::chrono::steady_clock::now() + 20s;
    char c;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{out[0], POLLIN, 0};
      // The short poll returns to the loop condition every 100 ms, so a silent server cannot hold
      // the constructor past the deadline.
      if (poll(&p, 1, 100) <= 0) continue;
      if (read(out[0], &c, 1) != 1) break;
      if (c == '\n') break;
      line += c;
    }
    close(out[0]);
    if (line.rfind("listening ", 0) == 0) port_ = std::stoi(line.substr(line.rfind(':') + 1));
  }
  ~BackendProcess() { Kill(); }
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;

  int port() const { return port_; }
  // Waits until the process is gone, so its sockets are closed before a successor asks for the
  // same port. Resetting pid_ makes a second call, such as the destructor's, do nothing instead of
  // signalling a reused process id.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A request over plain HTTP, tried again while the server cannot be reached (it is being
// restarted), as a client that lost its answer would. Status 0: never reached.
struct Answer {
  int status = 0;
  json body;
};
// Retries only when no HTTP answer came back; any status, even an error, is returned at once. A
// lost answer may belong to a request that was carried out, so a change that must not happen twice
// needs a `key`, which is the same on each try.
Answer Post(httplib::Client& c, const std::string& path, const json& body, const std::string& ticket = "",
            const std::string& key = "", std::chrono::seconds patience = 30s) {
  httplib::Headers h;
  if (!ticket.empty()) h.emplace("Authorization", "Bearer " + ticket);
  if (!key.empty()) h.emplace("Idempotency-Key", key);
  // Patience is checked between tries, so the last one may overrun it by the client's own
  // timeouts.
  auto until = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < until) {
    auto res = c.Post(path, h, body.dump(), "application/json");
    if (res) return Answer{res->status, json::parse(res->body, nullptr, false)};
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

// The 10 s read timeout is well under the default 30 s patience of Post, so one stalled answer
// still leaves time for another try.
std::unique_ptr<httplib::Client> ClientOf(int port) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
  c->set_connection_timeout(1s);
  c->set_read_timeout(10s);
  return c;
}

enum class Store { kSqlite, kPostgres };

// Each test runs once per Store value with a fresh fixture. Args gives the servers the same store
// that Audit later opens from the test process, so the two must be changed together.
class ProcessTest : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    WriteTestSeed(dir_.path() / "seed");
    if (GetParam() == Store::kPostgres) SK_NEED_POSTGRES(pg_);
  }
  // Play claims coins straight after writing a match and accepts nothing but 200, hence the
  // minimum match time of 0. Port 0 lets the system pick a free port, which is read back from the
  // announcement.
  std::vector<std::string> Args(int port) const {
    std::vector<std::string> a = {"--listen", "127.0.0.1:" + std::to_string(port), "--seed",
                                  (dir_.path() / "seed").string(), "--min-match-seconds", "0", "--threads", "8"};
    if (GetParam() == Store::kPostgres) {
      a.insert(a.end(), {"--store", pg_.conninfo()});
    } else {
      a.insert(a.end(), {"--db", (dir_.path() / "backend.sqlite").string()});
    }
    return a;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; the tests assert
  // the port themselves.
  std::unique_ptr<BackendProcess> Start(int port = 0) {
    auto p = std::make_unique<BackendProcess>(Args(port), dir_.path() / "server.log");
    EXPECT_GT(p->port(), 0) << "the server did not start; see " << (dir_.path() / "server.log");
    return p;
  }
  // Reads the accounts through a Service inside the test process, not through a server. If the
  // store does not open, the failure is recorded and the list is empty.
  std::vector<backend::AccountAudit> Audit() {
    backend::ServiceConfig config;
    config.databasePath = (dir_.path() / "backend.sqlite").string();
    config.seedFolder = (dir_.path() / "seed").string();
    if (GetParam() == Store::kPostgres) {
      config.postgres = pg_.conninfo();
      config.openPostgres = &backend::store::OpenPostgres;
    }
    std::string error;
    auto service = backend::Service::Open(config, &error);
    EXPECT_TRUE(service) << error;
    if (!service) return {};
    auto audit = service->Audit();
    EXPECT_TRUE(audit);
    return audit ? audit.value() : std::vector<backend::AccountAudit>{};
  }

  ScratchDir dir_;
  PostgresSchema pg_;
};

// What one player was told: the changes acknowledged to it, per currency.
struct Tally {
  // Net amount and number of acknowledged changes: a grant of 100 and a purchase for 300 give sum
  // -200 and count 2. One player thread writes it, and the test reads it after the join, so it
  // needs no lock.
  std::map<std::string, std::int64_t> sum, count;
  std::vector<std::string> problems;
};

// A player as the game plays: start a match, collect its coins, watch a video, shop. Every
// purchase and grant carries a key of its own and is retried with it until it is answered.
void Play(int port, const std::string& customId, const std::vector<std::pair<std::string, int>>& items,
          const std::atomic<bool>& stop, Tally* t) {
  auto c = ClientOf(port);
  auto in = Post(*c, "/v1/sign-in", {{"customId", customId}, {"createAccount", true}});
  if (in.status != 200) {
    t->problems.push_back("sign-in: " + std::to_string(in.status));
    return;
  }
  // Signed in once for the whole run, so the ticket has to outlive the server's restarts; a
  // refusal afterwards would land in `problems`.
  std::string ticket = in.body["ticket"];
  // Two answers in one: a status outside `fine` is noted as a problem, but true means 200 alone.
  // An accepted 409 changed nothing and so must stay out of the tally.
  auto expect = [&](const Answer& a, std::initializer_list<int> fine, const char* what) {
    bool ok = std::find(fine.begin(), fine.end(), a.status) != fine.end();
    if (!ok && t->problems.size() < 10) t->problems.push_back(std::string(what) + ": " + std::to_string(a.status) + " " + a.body.dump());
    return a.status == 200;
  };
  // `stop` is read between rounds, so a round once begun gets all its answers and the tally has no
  // open request.
  for (int i = 1; !stop; ++i) {
    std::string n = std::to_string(i);
    // Writing the same counters again is harmless, so this needs no key.
    expect(Post(*c, "/v1/player-data/write", {{"data", {{"match_list", n + "-0-0-0-0"}}}}, ticket), {200}, "match");
    // If the server is killed after storing the grant but before answering, Post repeats "coin-N"
    // with the same key. The repeat must return 200 without a second ledger entry, or the tally
    // will not match.
    if (expect(Post(*c, "/v1/currency/grant", {{"amount", 100}, {"currency", "CO"}}, ticket, "coin-" + n), {200}, "coins")) {
      t->sum["CO"] += 100;
      ++t->count["CO"];
    }
    if (expect(Post(*c, "/v1/currency/grant", {{"amount", 5}, {"currency", "DM"}}, ticket, "gem-" + n), {200, 409}, "gems")) {
      t->sum["DM"] += 5;
      ++t->count["DM"];
    }
    // Starting from 500 coins, round 1 buys hat_b (600 - 300 = 300), round 2 3_Spin (300 left),
    // round 3 hat_c (100 left), and round 4 has 200, too little for hat_d, so a 409 is normal
    // here.
    const auto& [item, price] = items[std::size_t(i) % items.size()];
    if (expect(Post(*c, "/v1/purchase", {{"itemId", item}, {"price", price}, {"currency", "CO"}}, ticket, "buy-" + n),
               {200, 409}, "buy")) {
      t->sum["CO"] -= price;
      ++t->count["CO"];
    }
  }
}

TEST_P(ProcessTest, AServerKilledMidRunLosesAndDoublesNothing) {
  auto server = Start();
  int port = server->port();
  ASSERT_GT(port, 0);
  const std::vector<std::pair<std::string, int>> items = {
      {"hat_a", 300}, {"hat_b", 300}, {"3_Spin", 100}, {"hat_c", 300}, {"hat_d", 300}, {"pricey", 5000}};
  constexpr int kPlayers = 8;
  // Sized before the threads start, because each holds a pointer to its element and growth would
  // move them.
  std::vector<Tally> tallies(kPlayers);
  std::atomic<bool> stop{false};
  std::vector<std::thread> players;
  for (int i = 0; i < kPlayers; ++i) {
    // std::thread copies its arguments; std::cref makes all players watch the one `stop` flag, and
    // an atomic could not be copied anyway.
    players.emplace_back(Play, port, "kill-" + std::to_string(i), std::cref(items), std::cref(stop), &tallies[std::size_t(i)]);
  }
  for (int kill = 0; kill < 2; ++kill) {
    std::this_thread::sleep_for(700ms);
    server->Kill();  // SIGKILL: no chance to finish anything
    std::this_thread::sleep_for(100ms);
    server = Start(port);
    // The players were given the port once, so the restarted server must come back on the same
    // one.
    ASSERT_EQ(server->port(), port);
  }
  std::this_thread::sleep_for(500ms);
  // Players finish their round while the server is still up. Killing it before the join would
  // leave them retrying until their patience ran out.
  stop = true;
  for (auto& p : players) p.join();
  server->Kill();

  std::map<std::string, const backend::AccountAudit*> byAccount;
  // byAccount keeps pointers into this vector, so it must stay alive and unchanged until the
  // checks are done.
  auto audit = Audit();
  for (const auto& a : audit) {
    EXPECT_EQ(a.problem, "") << a.customId << " " << a.currency;
    byAccount[a.customId + "/" + a.currency] = &a;
  }
  std::int64_t changes = 0;
  for (int i = 0; i < kPlayers; ++i) {
    const Tally& t = tallies[std::size_t(i)];
    for (const auto& p : t.problems) ADD_FAILURE() << "player " << i << ": " << p;
    for (std::string currency : {"CO", "DM"}) {
      auto it = byAccount.find("kill-" + std::to_string(i) + "/" + currency);
      ASSERT_NE(it, byAccount.end());
      auto get = [&](const std::map<std::string, std::int64_t>& m) { return m.count(currency) ? m.at(currency) : 0; };
      // The ledger holds exactly the changes the player was told of: none lost, none twice.
      EXPECT_EQ(it->second->entries, get(t.count)) << "player " << i << " " << currency;
      // Count and sum are both needed: a lost grant of 100 and a lost 3_Spin purchase of 100
      // cancel out in the sum but leave the count two short.
      EXPECT_EQ(it->second->changes, get(t.sum)) << "player " << i << " " << currency;
      changes += it->second->entries;
    }
  }
  // Guards against an empty pass: with more than 64 entries in all, there was a real load to lose.
  EXPECT_GT(changes, 8 * kPlayers) << "the load hardly ran";
  if (GetParam() == Store::kSqlite) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_.path() / "backend.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    // SQLite answers a sound file with the single row "ok". The text belongs to the statement, so
    // it is compared before finalize.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
  }
}

TEST_P(ProcessTest, TwoServersShareAccountsTicketsAndBalances) {
  if (GetParam() != Store::kPostgres) GTEST_SKIP() << "several servers share PostgreSQL only";
  auto a = Start();
  auto b = Start();
  ASSERT_GT(a->port(), 0);
  ASSERT_GT(b->port(), 0);
  auto ca = ClientOf(a->port());
  auto cb = ClientOf(b->port());

  // A ticket from one server is honoured by the other: the sessions are in the database.
  auto in = Post(*ca, "/v1/sign-in", {{"customId", "shared-1"}, {"createAccount", true}});
  ASSERT_EQ(in.status, 200);
  std::string ticket = in.body["ticket"];
  auto bought = Post(*cb, "/v1/purchase", {{"itemId", "hat_a"}, {"price", 300}, {"currency", "CO"}}, ticket);
  ASSERT_EQ(bought.status, 200) << bought.body.dump();
  auto inv = Post(*ca, "/v1/inventory", json::object(), ticket);
  ASSERT_EQ(inv.status, 200);
  EXPECT_EQ(inv.body["items"].size(), 1u);
  // Bought through one server and read through the other: 500 - 300 = 200.
  EXPECT_EQ(inv.body["balances"]["CO"], 200);
  // A name taken on one is taken on the other.
  ASSERT_EQ(Post(*ca, "/v1/display-name", {{"displayName", "Shared"}}, ticket).status, 200);
  auto other = Post(*cb, "/v1/sign-in", {{"customId", "shared-2"}, {"createAccount", true}});
  ASSERT_EQ(other.status, 200);
  EXPECT_EQ(Post(*cb, "/v1/display-name", {{"displayName", "Shared"}}, other.body["ticket"]).status, 409);

  // Purchases racing through both servers never spend more than the balance: 500 coins, four
  // 300-coin items, eight tickets of one player.
  std::vector<std::string> tickets;
  for (int i = 0; i < 8; ++i) {
    // Even sign-ins go to the first server and odd ones to the second, all for the same account.
    auto s = Post(i % 2 ? *cb : *ca, "/v1/sign-in", {{"customId", "shared-race"}, {"createAccount", true}});
    ASSERT_EQ(s.status, 200);
    tickets.push_back(s.body["ticket"]);
  }
  std::atomic<int> wins{0}, refusals{0};
  std::vector<std::thread> racers;
  const char* hats[] = {"hat_a", "hat_b", "hat_c", "hat_d"};
  for (int i = 0; i < 8; ++i) {
    // `i` is captured by value because the loop changes it while threads start; the rest outlives
    // them through the join below.
    racers.emplace_back([&, i] {
      auto c = ClientOf(i % 2 ? b->port() : a->port());
      // hat_a and hat_c are asked of the first server, hat_b and hat_d of the second, so what the
      // servers contend for is the balance, not an item.
      auto r = Post(*c, "/v1/purchase", {{"itemId", hats[i % 4]}, {"price", 300}, {"currency", "CO"}}, tickets[std::size_t(i)]);
      if (r.status == 200) ++wins;
      if (r.status == 409) ++refusals;
    });
  }
  for (auto& r : racers) r.join();
  // One purchase leaves 200 coins, too few for another. Seven refusals on top account for all
  // eight racers, so no other status slipped in.
  EXPECT_EQ(wins.load(), 1);
  EXPECT_EQ(refusals.load(), 7);
  for (const auto& acc : Audit()) EXPECT_EQ(acc.problem, "") << acc.customId;
}

INSTANTIATE_TEST_SUITE_P(Stores, ProcessTest, ::testing::Values(Store::kSqlite, Store::kPostgres),
                         [](const auto& info) { return info.param == Store::kSqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace sk::test
