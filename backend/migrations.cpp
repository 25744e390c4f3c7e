#include "backend/migrations.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend/unicode_text.h"

namespace sk::backend {
namespace {

// Steps are written once; the few words the engines spell differently are placeholders:
//   @ROWID@    an integer key assigned by the database
//   @SERIAL@   the same, never reused after a delete (the ledger's order is its history)
//   @NOROWID@  SQLite's WITHOUT ROWID for tables keyed by their primary key
// Plain integers are BIGINT: SQLite stores any integer in 64 bits, PostgreSQL's INTEGER is 32.
struct Step {
  std::int64_t version;
  const char* sql;
  // Runs after `sql`, in the same transaction, for what SQL alone cannot compute.
  void (*fill)(store::Connection& c) = nullptr;
};

// Every display name held gets its skeleton. Names chosen before skeletons existed may already
// look alike; they stay as they are (the first holder keeps the plain skeleton, each later one is
// set apart by its row), and no new name may look like any of them.
void FillNameSkeletons(store::Connection& c) {
  std::vector<std::pair<std::int64_t, std::string>> names;
  {
    store::Statement s = c.Prepare("SELECT id, display_name FROM players WHERE display_name IS NOT NULL ORDER BY id");
    while (s.Step()) names.emplace_back(s.Int(0), s.Text(1));
  }
  std::set<std::string> held;
  for (const auto& [id, name] : names) {
    std::string skeleton = text::Skeleton(name);
    bool twin = !held.insert(skeleton).second;
    c.Prepare("UPDATE players SET name_skeleton = $2, name_twin = $3 WHERE id = $1")
        .Bind(1, id)
        .Bind(2, skeleton)
        .Bind(3, twin ? id : std::int64_t(0))
        .Run();
  }
}

// Never edit a step that has shipped: databases out there already ran it. Add a new one.
const Step kSteps[] = {
    // Accounts, sessions, player data, balances, inventory, ledger. Balances may not go
    // negative: a rule the code already keeps, checked again by the database so that a bug there
    // becomes a failed transaction instead of lost money.
    {1, R"sql(
CREATE TABLE players(
  id @ROWID@,
  player_id TEXT NOT NULL UNIQUE,
  custom_id TEXT NOT NULL UNIQUE,
  display_name TEXT UNIQUE,
  created_at BIGINT NOT NULL);
CREATE TABLE sessions(
  ticket_hash TEXT PRIMARY KEY,
  player BIGINT NOT NULL REFERENCES players(id),
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL);
CREATE INDEX sessions_by_player ON sessions(player, created_at);
CREATE TABLE player_data(
  player BIGINT NOT NULL REFERENCES players(id),
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY(player, key))@NOROWID@;
CREATE TABLE balances(
  player BIGINT NOT NULL REFERENCES players(id),
  currency TEXT NOT NULL,
  amount BIGINT NOT NULL CHECK(amount >= 0 AND amount <= 2147483647),
  PRIMARY KEY(player, currency))@NOROWID@;
CREATE TABLE inventory(
  id @ROWID@,
  player BIGINT NOT NULL REFERENCES players(id),
  item_id TEXT NOT NULL,
  item_class TEXT NOT NULL,
  display_name TEXT NOT NULL,
  acquired_at BIGINT NOT NULL,
  UNIQUE(player, item_id));
CREATE TABLE ledger(
  id @SERIAL@,
  player BIGINT NOT NULL REFERENCES players(id),
  currency TEXT NOT NULL,
  delta BIGINT NOT NULL,
  balance_after BIGINT NOT NULL,
  reason TEXT NOT NULL,
  item_id TEXT,
  at BIGINT NOT NULL);
CREATE INDEX ledger_by_account ON ledger(player, currency, id);
)sql"},
    // What the economy's limits need, and replayable answers:
    //   sessions.seq   orders one player's tickets of the same second (no rowid on every engine)
    //   requests       a purchase or grant by its client-chosen key, so a retry answers the first
    //                  outcome instead of buying or granting again
    //   match_counters the highest "match_list" counter each mode has reached, so lowering the
    //                  counter and raising it again starts no new match
    //   matches        matches started (raised counters), each credited with coins at most once
    //   diamond_days   the daily reward and the rewarded-video grants of one account on one day
    {2, R"sql(
ALTER TABLE sessions ADD COLUMN seq BIGINT NOT NULL DEFAULT 0;
CREATE TABLE requests(
  player BIGINT NOT NULL REFERENCES players(id),
  request_key TEXT NOT NULL,
  operation TEXT NOT NULL,
  item_id TEXT,
  currency TEXT,
  amount BIGINT,
  balance BIGINT,
  at BIGINT NOT NULL,
  PRIMARY KEY(player, request_key))@NOROWID@;
CREATE TABLE match_counters(
  player BIGINT NOT NULL REFERENCES players(id),
  mode BIGINT NOT NULL,
  high BIGINT NOT NULL,
  PRIMARY KEY(player, mode))@NOROWID@;
CREATE TABLE matches(
  id @SERIAL@,
  player BIGINT NOT NULL REFERENCES players(id),
  mode BIGINT NOT NULL,
  started_at BIGINT NOT NULL,
  credited_at BIGINT,
  award BIGINT);
CREATE INDEX matches_by_player ON matches(player, id);
CREATE TABLE diamond_days(
  player BIGINT NOT NULL REFERENCES players(id),
  day BIGINT NOT NULL,
  daily BIGINT NOT NULL DEFAULT 0,
  ads BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY(player, day))@NOROWID@;
)sql"},
    // When the player's last match coins were paid: matches may overlap on record, so the pace of
    // awards is kept per player, not per match.
    {3, R"sql(
ALTER TABLE players ADD COLUMN coins_paid_at BIGINT;
)sql"},
    // Display names that look alike are one name: each name's confusable skeleton, unique. A
    // name_twin other than 0 marks a name that already looked like another one's when skeletons
    // came in (its row id), kept so that the unique index can be built over them.
    {4, R"sql(
ALTER TABLE players ADD COLUMN name_skeleton TEXT;
ALTER TABLE players ADD COLUMN name_twin BIGINT NOT NULL DEFAULT 0;
CREATE UNIQUE INDEX players_by_name_skeleton ON players(name_skeleton, name_twin);
)sql", &FillNameSkeletons},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string ForDialect(const char* sql, store::Dialect d) {
  bool lite = d == store::Dialect::kSqlite;
  std::string out = sql;
  out = Replace(out, "@ROWID@", lite ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
  out = Replace(out, "@SERIAL@",
                lite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
  out = Replace(out, "@NOROWID@", lite ? " WITHOUT ROWID" : "");
  return out;
}

}  // namespace

std::int64_t LatestSchemaVersion() { return kSteps[std::size(kSteps) - 1].version; }

void Migrate(store::Store& store) {
  std::unique_ptr<store::Connection> c = store.Connect();
  c->Begin(true);
  try {
    store.LockForMigration(*c);
    std::int64_t version = store.ReadVersion(*c);
    if (version > LatestSchemaVersion()) {
      throw store::DbError("the database was made by a newer version (schema " + std::to_string(version) +
                           ", this build knows " + std::to_string(LatestSchemaVersion()) + ")");
    }
    for (const Step& step : kSteps) {
      if (step.version <= version) continue;
      c->Exec(ForDialect(step.sql, store.dialect()));
      if (step.fill) step.fill(*c);
      store.WriteVersion(*c, step.version);
    }
    c->Commit();
  } catch (...) {
    if (c->InTransaction()) c->Rollback();
    throw;
  }
}

}  // namespace sk::backend
