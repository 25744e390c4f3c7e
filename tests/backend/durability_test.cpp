// The embedded backend's database on the player's device: a run killed in the middle of its
// writes reopens with the last complete operation, and an empty file is never taken for a new
// account: it is kept aside and the open says so.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "backend/service.h"
#include "backend_fixture.h"

namespace sk::test {
namespace {

std::vector<std::filesystem::path> Aside(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.find(".broken-") != std::string::npos && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos)
      out.push_back(e.path());
  }
  return out;
}

backend::ServiceConfig Config(const ScratchDir& dir) {
  backend::ServiceConfig c;
  c.databasePath = (dir.path() / "backend.sqlite").string();
  c.seedFolder = (dir.path() / "seed").string();
  return c;
}

// Each round of the child starts a match (a raised "match_list" counter) and then collects its
// one coin, each in its own transaction: whatever moment the kill hits, every recorded round is
// there, and the coins are the starting 500 plus the matches credited, never more than the
// rounds and at most one short per kill (a match started, its coin not yet collected).
TEST(BackendDurability, ARunKilledMidWriteReopensWithTheLastCompleteOperation) {
  ScratchDir dir;
  WriteTestSeed(dir.path() / "seed");
  backend::ServiceConfig config = Config(dir);
  config.minMatchSeconds = 0;
  int lastRound = 0, lastCoins = 500;
  for (int attempt = 0; attempt < 4; ++attempt) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      auto service = backend::Service::Open(config, &error);
      if (!service) _exit(3);
      auto session = service->SignIn("device-kill", true);
      if (!session) _exit(4);
      for (int round = lastRound + 1;; ++round) {
        service->WritePlayerData(session.value().ticket, {{"match_list", std::to_string(round)}});
        service->Grant(session.value().ticket, 1, "CO");
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(120 + 40 * attempt));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);

    std::string error;
    auto service = backend::Service::Open(config, &error);
    ASSERT_TRUE(service) << "attempt " << attempt << ": " << error;
    EXPECT_TRUE(Aside(dir.path()).empty()) << "a killed run is not damage";
    auto session = service->SignIn("device-kill", false);
    ASSERT_TRUE(session) << "the account is still there";
    auto data = service->ReadPlayerData(session.value().ticket, "");
    ASSERT_TRUE(data);
    int round = data.value().count("match_list") ? std::stoi(data.value().at("match_list")) : 0;
    EXPECT_GE(round, lastRound) << "a complete write was lost";
    auto inv = service->ReadInventory(session.value().ticket);
    ASSERT_TRUE(inv);
    int coins = int(inv.value().balances.at("CO"));
    EXPECT_GE(coins, lastCoins) << "a complete grant was lost";
    EXPECT_LE(coins, 500 + round) << "more coins than matches";
    EXPECT_GE(coins, 500 + round - (attempt + 1)) << coins << " coins after round " << round;
    auto audit = service->Audit();
    ASSERT_TRUE(audit);
    for (const auto& a : audit.value()) EXPECT_EQ(a.problem, "") << a.customId << " " << a.currency;
    lastRound = round;
    lastCoins = coins;
  }
  EXPECT_GT(lastRound, 0) << "the child never got a write done";
}

// (A file SQLite cannot read stays in place and fails every call: EmbeddedClient tests.)
TEST(BackendDurability, AnEmptyDatabaseIsKeptAsideAndNeverTakenForANewAccount) {
  struct Damage {
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
  } damages[] = {
      {"empty", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 0); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    ScratchDir dir;
    WriteTestSeed(dir.path() / "seed");
    std::string error;
    {
      auto service = backend::Service::Open(Config(dir), &error);
      ASSERT_TRUE(service) << error;
      ASSERT_TRUE(service->SignIn("device-1", true));
    }
    std::filesystem::path file = Config(dir).databasePath;
    d.apply(file);
    std::ifstream in(file, std::ios::binary);
    std::string damaged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    error.clear();
    EXPECT_FALSE(backend::Service::Open(Config(dir), &error)) << "a damaged database opened as if new";
    EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
    auto aside = Aside(dir.path());
    ASSERT_EQ(aside.size(), 1u) << error;
    EXPECT_NE(error.find("moved it to " + aside[0].string()), std::string::npos) << error;
    std::ifstream kept(aside[0], std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), damaged)
        << "the damaged file is kept as it was";
    // Having said so, the next start begins afresh.
    auto fresh = backend::Service::Open(Config(dir), &error);
    ASSERT_TRUE(fresh) << error;
    EXPECT_FALSE(fresh->SignIn("device-1", false));
  }
}

}  // namespace
}  // namespace sk::test
