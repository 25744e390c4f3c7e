// Shared helpers of the backend tests: a scratch folder, a small seed whose numbers the tests
// rely on, and a synchronous way to call the asynchronous client.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "backend/secure_random.h"
#include "platform/backend/backend_client.h"

namespace sk::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sk-backend-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Grant bounds here: CO max(50, 120) = 120; DM max(5, 10) = 10. Starting balances 500 CO, 20 DM.
inline void WriteTestSeed(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  WriteFile(dir / "title_data.json", R"({
    "match_per_ads": "3", "time_wait_match": "8", "diamond_per_ads": "5", "diamonds_daily": "10",
    "max_coin_per_match": "120", "max_ads_per_day": "10", "ads_from_new": "2",
    "match_time_tf": "150", "match_time_tf_1": "300"})");
  WriteFile(dir / "starting_balances.json", R"({"CO": 500, "DM": 20})");
  WriteFile(dir / "catalog.json", R"({"items": [
    {"itemId": "hat_a", "itemClass": "helmet", "displayName": "Hat A", "tags": ["Heavy"], "prices": {"CO": 300, "DM": 30}},
    {"itemId": "hat_b", "itemClass": "helmet", "displayName": "Hat B", "tags": ["All"], "prices": {"CO": 300, "DM": 30}},
    {"itemId": "hat_c", "itemClass": "helmet", "displayName": "Hat C", "tags": ["Spy"], "prices": {"CO": 300, "DM": 30}},
    {"itemId": "hat_d", "itemClass": "helmet", "displayName": "Hat D", "tags": ["Medic"], "prices": {"CO": 300, "DM": 30}},
    {"itemId": "dm_only", "itemClass": "helmet", "displayName": "Gem Hat", "description": "on sale", "tags": ["Spy", "Scout"], "prices": {"DM": 15}},
    {"itemId": "3_Spin", "itemClass": "dance", "displayName": "Spin", "tags": ["All"], "prices": {"CO": 100, "DM": 10}},
    {"itemId": "pricey", "itemClass": "helmet", "displayName": "Crown", "tags": ["All"], "prices": {"CO": 5000, "DM": 999}}
  ]})");
}

// A PostgreSQL schema of its own for one test, on the server named by SKIRMISH_TEST_POSTGRES (a
// libpq connection string; scripts/test starts a throw-away cluster and sets it). conninfo() is
// empty when there is no server: the test is then skipped, or fails when
// SKIRMISH_REQUIRE_POSTGRES is set (CI must not pass by skipping).
class PostgresSchema {
 public:
  PostgresSchema() {
    const char* server = std::getenv("SKIRMISH_TEST_POSTGRES");
    if (!server || !*server) return;
    name_ = "t_" + RandomHex(6);
    if (!Exec(server, "CREATE SCHEMA " + name_)) return;
    server_ = server;
    conninfo_ = server_ + " options='-c search_path=" + name_ + "'";
  }
  ~PostgresSchema() {
    if (!conninfo_.empty()) Exec(server_, "DROP SCHEMA " + name_ + " CASCADE");
  }
  PostgresSchema(const PostgresSchema&) = delete;
  PostgresSchema& operator=(const PostgresSchema&) = delete;

  const std::string& conninfo() const { return conninfo_; }
  // Runs SQL in this schema; false (with a test failure) when it fails.
  bool Run(const std::string& sql) const { return Exec(conninfo_, sql); }

  static bool Required() {
    const char* r = std::getenv("SKIRMISH_REQUIRE_POSTGRES");
    return r && *r && std::string(r) != "0";
  }

 private:
  static bool Exec(const std::string& conninfo, const std::string& sql) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
      PGresult* r = PQexec(c, sql.c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
      if (!ok) ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
      PQclear(r);
    } else {
      ADD_FAILURE() << "cannot reach the test PostgreSQL: " << PQerrorMessage(c);
    }
    PQfinish(c);
    return ok;
  }
  std::string server_, name_, conninfo_;
};

// Skips the current test when no PostgreSQL is given (fails instead when one is required).
#define SK_NEED_POSTGRES(schema)                                                              \
  do {                                                                                       \
    if ((schema).conninfo().empty()) {                                                       \
      if (PostgresSchema::Required()) FAIL() << "SKIRMISH_TEST_POSTGRES is not set";         \
      GTEST_SKIP() << "no PostgreSQL for tests (SKIRMISH_TEST_POSTGRES is not set)";         \
    }                                                                                        \
  } while (0)

// What one call answered.
template <class T>
struct Answer {
  std::optional<T> value;
  std::optional<BackendError> error;
  bool ok() const { return value.has_value(); }
  ErrorCode code() const { return error ? error->code : ErrorCode::kServerError; }
};

// Calls `start(done, failed)`, checks that no callback ran inside the call, then waits for the
// answer and pumps it in.
template <class T, class Start>
Answer<T> Call(BackendClient& client, Start start) {
  Answer<T> answer;
  bool called = false;
  start([&](const T& v) { answer.value = v; called = true; },
        [&](const BackendError& e) { answer.error = e; called = true; });
  EXPECT_FALSE(called) << "a callback ran inside the call";
  EXPECT_TRUE(client.Drain(std::chrono::seconds(20)));
  EXPECT_TRUE(called) << "no answer arrived";
  return answer;
}

}  // namespace sk::test
