#include "backend/service.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <optional>
#include <ctime>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "backend/migrations.h"
#include "backend/secure_random.h"
#include "backend/sha256.h"
#include "backend/store.h"
#include "backend/text_rules.h"
#include "backend/unicode_text.h"

namespace sk::backend {

std::string_view ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kUserNotFound: return "user_not_found";
    case ErrorCode::kNameNotAvailable: return "name_not_available";
    case ErrorCode::kNotSignedIn: return "not_signed_in";
    case ErrorCode::kForbidden: return "forbidden";
    case ErrorCode::kInvalidRequest: return "invalid_request";
    case ErrorCode::kItemNotFound: return "item_not_found";
    case ErrorCode::kPriceMismatch: return "price_mismatch";
    case ErrorCode::kInsufficientFunds: return "insufficient_funds";
    case ErrorCode::kAlreadyOwned: return "already_owned";
    case ErrorCode::kOutOfBounds: return "out_of_bounds";
    case ErrorCode::kLimitReached: return "limit_reached";
    case ErrorCode::kServerError: return "server_error";
    case ErrorCode::kNetwork: return "network";
  }
  return "server_error";
}

std::optional<ErrorCode> ErrorCodeFromName(std::string_view name) {
  for (int i = 0; i <= int(ErrorCode::kNetwork); ++i) {
    if (ErrorCodeName(ErrorCode(i)) == name) return ErrorCode(i);
  }
  return std::nullopt;
}

namespace {

using store::Connection;
using store::DbError;
using store::Statement;
using nlohmann::json;

// kRead: statements that need no common snapshot (the ticket check and one read), run without a
// transaction on PostgreSQL to save its two round trips. kSnapshot: reads that must agree with
// each other. kWrite: changes.
enum class Access { kRead, kSnapshot, kWrite };

struct Caller {
  std::int64_t row = 0;  // players.id
  std::string playerId;
};

Error Fail(ErrorCode code, std::string message) {
  Error e;
  e.code = code;
  e.message = std::move(message);
  return e;
}

bool IsCurrency(std::string_view c) { return c == kCoins || c == kDiamonds; }

bool IsRequestKey(std::string_view key) {
  if (key.size() > kMaxRequestKeyBytes) return false;
  for (char ch : key) {
    bool fine = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                ch == '-';
    if (!fine) return false;
  }
  return true;
}

std::string IsoUtc(std::int64_t unixSeconds) {
  std::time_t t = std::time_t(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace


struct Service::Impl {
  ServiceConfig config;
  Seed seed;
  std::unique_ptr<store::Store> store;
  bool singleWriter = false;  // SQLite

  // The title data's economy, read once at open.
  std::int64_t dailyDiamonds = 0;     // "diamonds_daily"
  std::int64_t advertDiamonds = 0;    // "diamond_per_ads"
  std::int64_t advertsPerDay = 0;     // "max_ads_per_day"

  std::mutex poolMutex;
  std::condition_variable connectionFreed;
  std::vector<std::unique_ptr<Connection>> idle;
  int leased = 0;  // connections handed out and not yet given back

  // SQLite allows one writer at a time. Queuing writers here instead of in SQLite's busy handler
  // (which sleeps in steps of up to 100 ms) keeps latency flat under load; the busy timeout still
  // covers a second process on the same file. PostgreSQL has row locks and needs no such queue.
  std::mutex writeMutex;

  std::int64_t Now() const {
    if (config.clock) return config.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // A connection, waiting while `maxConnections` are in use (a PostgreSQL server refuses
  // connections past its own limit, shared by every process).
  std::unique_ptr<Connection> Acquire() {
    std::unique_ptr<Connection> c;
    {
      std::unique_lock<std::mutex> lock(poolMutex);
      if (config.maxConnections > 0) {
        connectionFreed.wait(lock, [&] { return leased < config.maxConnections; });
      }
      ++leased;
      if (!idle.empty()) {
        c = std::move(idle.back());
        idle.pop_back();
        return c;
      }
    }
    try {
      return store->Connect();
    } catch (...) {
      GiveBack(nullptr);
      throw;
    }
  }
  // `c` null: the connection was dropped.
  void GiveBack(std::unique_ptr<Connection> c) {
    {
      std::lock_guard<std::mutex> lock(poolMutex);
      --leased;
      if (c) idle.push_back(std::move(c));
    }
    connectionFreed.notify_one();
  }

  // Runs `body` as one transaction. A business failure (an Error answer) rolls back; a storage
  // failure rolls back and becomes kServerError. A deadlock, or a connection found dead before
  // the commit was sent, is tried again: nothing of that attempt was applied.
  template <class T, class F>
  Result<T> Transact(Access access, F&& body) {
    const bool write = access == Access::kWrite;
    const bool transaction = access != Access::kRead || singleWriter;
    std::string last;
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::unique_lock<std::mutex> writer(writeMutex, std::defer_lock);
      if (write && singleWriter) writer.lock();
      std::unique_ptr<Connection> conn;
      bool committing = false;
      try {
        conn = Acquire();
        if (transaction) conn->Begin(write);
        Result<T> result = body(*conn);
        committing = bool(result);
        if (!transaction) {
        } else if (result) {
          conn->Commit();
        } else {
          conn->Rollback();
        }
        GiveBack(std::move(conn));
        return result;
      } catch (const DbError& e) {
        last = e.what();
        bool dropped = false;
        if (conn) {
          bool healthy = conn->Healthy();
          try {
            if (healthy && conn->InTransaction()) conn->Rollback();
          } catch (const DbError&) {
            healthy = false;  // a connection that cannot even roll back is dropped
          }
          dropped = !healthy;
          GiveBack(healthy ? std::move(conn) : nullptr);
        }
        // A server restart leaves dead connections in the pool; the first use finds out.
        bool retry = e.kind == DbError::Kind::kRetry ||
                     (dropped && !committing && attempt == 0 && e.kind != DbError::Kind::kOutcomeUnknown);
        if (!retry) break;
      }
    }
    return Fail(ErrorCode::kServerError, "storage failed: " + last);
  }

  static Error NoTicket() { return Fail(ErrorCode::kNotSignedIn, "Not signed in: no valid session ticket"); }
  static Error UnknownTicket() {
    return Fail(ErrorCode::kNotSignedIn, "Not signed in: the session ticket is unknown or has expired");
  }
  // Binds a statement whose first two parameters find the ticket's session ($1 the ticket's
  // hash, $2 now): a read that checks the ticket in its own statement is one round trip, not two.
  Statement& BindTicket(Statement& s, std::string_view ticket) {
    s.Bind(1, Sha256::HexOf(ticket)).Bind(2, Now());
    return s;
  }

  // Resolves a ticket to its player inside the caller's transaction.
  Result<Caller> Authenticate(Connection& c, std::string_view ticket) {
    if (ticket.size() != 64) return NoTicket();
    Statement s = c.Prepare(
        "SELECT p.id, p.player_id FROM sessions s JOIN players p ON p.id = s.player "
        "WHERE s.ticket_hash = $1 AND s.expires_at > $2");
    s.Bind(1, Sha256::HexOf(ticket)).Bind(2, Now());
    if (!s.Step()) return Fail(ErrorCode::kNotSignedIn, "Not signed in: the session ticket is unknown or has expired");
    return Caller{s.Int(0), s.Text(1)};
  }

  // As Authenticate, and on PostgreSQL a keyed request claims its key in the same statement: one
  // round trip fewer for every purchase and grant the game sends. `claimed` tells whether this
  // request now holds the key (Claim then has nothing left to do); a request refused later rolls
  // its claim back with the rest, as when Claim takes it.
  Result<Caller> AuthenticateClaiming(Connection& c, std::string_view ticket, std::string_view key,
                                      std::string_view operation, bool* claimed) {
    *claimed = false;
    if (singleWriter || key.empty() || !IsRequestKey(key)) return Authenticate(c, ticket);
    if (ticket.size() != 64) return NoTicket();
    Statement s = c.Prepare(
        "WITH me AS (SELECT p.id, p.player_id FROM sessions s JOIN players p ON p.id = s.player "
        "WHERE s.ticket_hash = $1::text AND s.expires_at > $2::bigint), "
        "claim AS (INSERT INTO requests(player, request_key, operation, at) SELECT id, $3::text, $4::text, $2 FROM me "
        "ON CONFLICT(player, request_key) DO NOTHING RETURNING 1) "
        "SELECT id, player_id, (SELECT count(*) FROM claim) FROM me");
    BindTicket(s, ticket).Bind(3, key).Bind(4, operation);
    if (!s.Step()) return UnknownTicket();
    *claimed = s.Int(2) > 0;
    return Caller{s.Int(0), s.Text(1)};
  }

  // What a purchase meets, read in the statement that checks its ticket.
  struct Held {
    bool owned = false;                  // the item
    std::optional<std::int64_t> balance;  // in the purchase's currency
    bool used = false;                   // the request key, by an earlier request
  };
  // PostgreSQL, a keyed purchase: the ticket check, what the player holds and the key's claim in
  // one statement, the claim taken only when the item is not owned and the balance covers the
  // price, so a purchase that what is held refuses writes nothing. The claim and the reads come
  // from one snapshot; the purchase's own writes check both again.
  Result<Caller> AuthenticatePurchase(Connection& c, std::string_view ticket, std::string_view key,
                                      std::string_view itemId, std::string_view currency, std::int64_t price,
                                      bool* claimed, Held* held) {
    *claimed = false;
    if (ticket.size() != 64) return NoTicket();
    Statement s = c.Prepare(
        "WITH me AS (SELECT p.id, p.player_id FROM sessions s JOIN players p ON p.id = s.player "
        "WHERE s.ticket_hash = $1::text AND s.expires_at > $2::bigint), "
        "look AS (SELECT me.id, me.player_id, "
        "EXISTS (SELECT 1 FROM inventory i WHERE i.player = me.id AND i.item_id = $4::text) AS owned, "
        "(SELECT b.amount FROM balances b WHERE b.player = me.id AND b.currency = $5::text) AS balance, "
        "EXISTS (SELECT 1 FROM requests r WHERE r.player = me.id AND r.request_key = $3::text) AS used FROM me), "
        "claim AS (INSERT INTO requests(player, request_key, operation, at) SELECT id, $3, 'purchase', $2 FROM look "
        "WHERE NOT used AND NOT owned AND balance >= $6::bigint ON CONFLICT(player, request_key) DO NOTHING RETURNING 1) "
        "SELECT id, player_id, (SELECT count(*) FROM claim), owned, balance, used FROM look");
    BindTicket(s, ticket).Bind(3, key).Bind(4, itemId).Bind(5, currency).Bind(6, price);
    if (!s.Step()) return UnknownTicket();
    *claimed = s.Int(2) > 0;
    held->owned = s.Int(3) != 0;
    if (!s.IsNull(4)) held->balance = s.Int(4);
    held->used = s.Int(5) != 0;
    return Caller{s.Int(0), s.Text(1)};
  }

  std::int64_t BalanceOf(Connection& c, std::int64_t player, std::string_view currency) {
    Statement s = c.Prepare("SELECT amount FROM balances WHERE player = $1 AND currency = $2");
    s.Bind(1, player).Bind(2, currency);
    if (!s.Step()) throw DbError("account has no balance row for " + std::string(currency));
    return s.Int(0);
  }

  // Adds `delta` to a balance if the result stays within 0..2147483647 — checked by the UPDATE
  // itself, so two transactions can never both pass the check on the same old balance — and
  // writes the ledger entry. Every balance change goes through here, so the ledger cannot miss
  // one. Answers the new balance, or nothing when the bound refused the change.
  std::optional<std::int64_t> Move(Connection& c, std::int64_t player, std::string_view currency,
                                   std::int64_t delta, std::string_view reason, std::string_view itemId) {
    if (!singleWriter) {
      // PostgreSQL takes both in one statement (a writing WITH, which SQLite has not): one round
      // trip fewer for every purchase and grant.
      Statement m = c.Prepare(
          "WITH moved AS (UPDATE balances SET amount = amount + $3 WHERE player = $1 AND currency = $2 "
          "AND amount + $3 >= 0 AND amount + $3 <= 2147483647 RETURNING amount) "
          "INSERT INTO ledger(player, currency, delta, balance_after, reason, item_id, at) "
          "SELECT $1, $2, $3, amount, $4, NULLIF($5, ''), $6 FROM moved RETURNING balance_after");
      m.Bind(1, player).Bind(2, currency).Bind(3, delta).Bind(4, reason).Bind(5, itemId).Bind(6, Now());
      if (!m.Step()) return std::nullopt;
      return m.Int(0);
    }
    Statement u = c.Prepare(
        "UPDATE balances SET amount = amount + $3 WHERE player = $1 AND currency = $2 "
        "AND amount + $3 >= 0 AND amount + $3 <= 2147483647 RETURNING amount");
    u.Bind(1, player).Bind(2, currency).Bind(3, delta);
    if (!u.Step()) return std::nullopt;
    std::int64_t after = u.Int(0);
    Ledger(c, player, currency, delta, after, reason, itemId);
    return after;
  }
  void Ledger(Connection& c, std::int64_t player, std::string_view currency, std::int64_t delta,
              std::int64_t after, std::string_view reason, std::string_view itemId) {
    Statement l = c.Prepare(
        "INSERT INTO ledger(player, currency, delta, balance_after, reason, item_id, at) "
        "VALUES($1, $2, $3, $4, $5, NULLIF($6, ''), $7)");
    l.Bind(1, player).Bind(2, currency).Bind(3, delta).Bind(4, after).Bind(5, reason);
    l.Bind(6, itemId).Bind(7, Now());
    l.Run();
  }

  // Move, and the request key's outcome (Settle) once the change is made. PostgreSQL takes the
  // balance, the ledger row and the outcome in one statement.
  std::optional<std::int64_t> MoveAndSettle(Connection& c, std::int64_t player, std::string_view currency,
                                            std::int64_t delta, std::string_view reason, std::string_view itemId,
                                            std::string_view key, std::int64_t settledAmount) {
    if (singleWriter || key.empty()) {
      std::optional<std::int64_t> after = Move(c, player, currency, delta, reason, itemId);
      if (after) Settle(c, player, key, itemId, currency, settledAmount, *after);
      return after;
    }
    Statement m = c.Prepare(
        "WITH moved AS (UPDATE balances SET amount = amount + $3::bigint WHERE player = $1::bigint "
        "AND currency = $2::text AND amount + $3 >= 0 AND amount + $3 <= 2147483647 RETURNING amount), "
        "led AS (INSERT INTO ledger(player, currency, delta, balance_after, reason, item_id, at) "
        "SELECT $1, $2, $3, amount, $4::text, NULLIF($5::text, ''), $6::bigint FROM moved RETURNING balance_after), "
        "settled AS (UPDATE requests SET item_id = NULLIF($5, ''), currency = $2, amount = $8::bigint, "
        "balance = led.balance_after FROM led WHERE requests.player = $1 AND requests.request_key = $7::text) "
        "SELECT balance_after FROM led");
    m.Bind(1, player).Bind(2, currency).Bind(3, delta).Bind(4, reason).Bind(5, itemId).Bind(6, Now());
    m.Bind(7, key).Bind(8, settledAmount);
    if (!m.Step()) return std::nullopt;
    return m.Int(0);
  }

  // --- Replayable requests ---

  struct Replay {
    bool found = false;
    std::string operation, itemId, currency;
    std::int64_t amount = 0, balance = 0;
  };
  // Claims `key` for this request. When an earlier request holds it, answers that one's outcome
  // (found). The claim is the row's insert, so a second request with the same key waits for the
  // first transaction and then sees its outcome; a refused request rolls its claim back.
  Replay Claim(Connection& c, std::int64_t player, std::string_view key, std::string_view operation,
               bool claimed = false) {
    Replay r;
    if (key.empty() || claimed) return r;
    Statement ins = c.Prepare(
        "INSERT INTO requests(player, request_key, operation, at) VALUES($1, $2, $3, $4) "
        "ON CONFLICT(player, request_key) DO NOTHING RETURNING 1");
    ins.Bind(1, player).Bind(2, key).Bind(3, operation).Bind(4, Now());
    if (ins.Step()) return r;
    Statement s = c.Prepare(
        "SELECT operation, item_id, currency, amount, balance FROM requests WHERE player = $1 AND request_key = $2");
    s.Bind(1, player).Bind(2, key);
    if (!s.Step()) throw DbError("request key vanished while it was read");
    r.found = true;
    r.operation = s.Text(0);
    r.itemId = s.Text(1);
    r.currency = s.Text(2);
    r.amount = s.Int(3);
    r.balance = s.Int(4);
    return r;
  }
  void Settle(Connection& c, std::int64_t player, std::string_view key, std::string_view itemId,
              std::string_view currency, std::int64_t amount, std::int64_t balance) {
    if (key.empty()) return;
    c.Prepare(
         "UPDATE requests SET item_id = NULLIF($3, ''), currency = $4, amount = $5, balance = $6 "
         "WHERE player = $1 AND request_key = $2")
        .Bind(1, player)
        .Bind(2, key)
        .Bind(3, itemId)
        .Bind(4, currency)
        .Bind(5, amount)
        .Bind(6, balance)
        .Run();
  }

  // --- The match ledger ---

  // A "match_list" write that raises a mode's counter above the highest it has ever been starts
  // one match on record: the game raises a counter by one right before it loads an arena.
  // Lowering a counter and raising it again starts nothing, and one write starts at most one
  // match whatever it claims. The high marks move by a conditional UPDATE, so two writes racing
  // with the same raise start one match between them.
  void RecordMatchStart(Connection& c, std::int64_t player, const std::string& before, const std::string& after) {
    std::vector<std::int64_t> old = ParseMatchList(before), now = ParseMatchList(after);
    int raisedMode = -1;
    for (std::size_t mode = 0; mode < now.size(); ++mode) {
      // The high mark is never below the stored counter, so only a counter above that can pass it.
      std::int64_t stored = mode < old.size() ? old[mode] : 0;
      if (now[mode] < stored) {
        // Lowered: keep the height it had reached (a first mark for an account older than marks).
        c.Prepare("INSERT INTO match_counters(player, mode, high) VALUES($1, $2, $3) ON CONFLICT(player, mode) DO NOTHING")
            .Bind(1, player)
            .Bind(2, std::int64_t(mode))
            .Bind(3, stored)
            .Run();
      }
      if (now[mode] <= stored) continue;
      // A first mark starts at the stored counter (accounts older than the marks); an existing
      // one moves only up.
      Statement up = c.Prepare(
          "INSERT INTO match_counters(player, mode, high) VALUES($1, $2, $3) ON CONFLICT(player, mode) "
          "DO UPDATE SET high = excluded.high WHERE match_counters.high < excluded.high RETURNING 1");
      up.Bind(1, player).Bind(2, std::int64_t(mode)).Bind(3, now[mode]);
      if (up.Step() && raisedMode < 0) raisedMode = int(mode);
    }
    if (raisedMode < 0) return;
    if (!singleWriter) {
      // One statement on PostgreSQL, the write's last, with the commit. The DELETE does not see
      // the row its WITH inserts, so it keeps one open match fewer of the older ones.
      c.CommitAfterNext();
      c.Prepare(
           "WITH started AS (INSERT INTO matches(player, mode, started_at) VALUES($1::bigint, $2::bigint, $3::bigint)) "
           "DELETE FROM matches WHERE player = $1 AND credited_at IS NULL AND id NOT IN "
           "(SELECT id FROM matches WHERE player = $1 AND credited_at IS NULL ORDER BY id DESC LIMIT $4::bigint)")
          .Bind(1, player)
          .Bind(2, std::int64_t(raisedMode))
          .Bind(3, Now())
          .Bind(4, std::int64_t(kMaxOpenMatches - 1))
          .Run();
      return;
    }
    c.Prepare("INSERT INTO matches(player, mode, started_at) VALUES($1, $2, $3)")
        .Bind(1, player)
        .Bind(2, std::int64_t(raisedMode))
        .Bind(3, Now())
        .Run();
    // A match left without collecting its coins is not credited later on: only the newest few
    // stay open, so a stock of matches cannot be built up and cashed in at once.
    c.Prepare(
         "DELETE FROM matches WHERE player = $1 AND credited_at IS NULL AND id NOT IN "
         "(SELECT id FROM matches WHERE player = $1 AND credited_at IS NULL ORDER BY id DESC LIMIT $2)")
        .Bind(1, player)
        .Bind(2, std::int64_t(kMaxOpenMatches))
        .Run();
  }

  // Five counters at most; a piece that is not a counter counts as 0.
  static std::vector<std::int64_t> ParseMatchList(const std::string& text) {
    std::vector<std::int64_t> out;
    std::size_t start = 0;
    while (out.size() < 5 && start <= text.size()) {
      std::size_t dash = text.find('-', start);
      std::string piece = text.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
      std::int64_t v = 0;
      if (!ParseDecimal(piece, 0, std::numeric_limits<std::int32_t>::max(), &v)) v = 0;
      out.push_back(v);
      if (dash == std::string::npos) break;
      start = dash + 1;
    }
    return out;
  }
};

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Service::~Service() = default;

namespace {

// An empty database file is damage: this service never leaves one behind (SQLite writes the
// header with the schema in the first transaction), and SQLite would quietly take it for a new
// database, which here means a new account in place of the player's.
bool IsEmptyDatabaseFile(const std::string& path) {
  std::error_code ec, walEc;
  if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) != 0 || ec) return false;
  // SQLite writes the main file's header before anything reaches the write-ahead log; a log with
  // frames beside an empty file would still be SQLite's to judge.
  auto wal = std::filesystem::file_size(path + "-wal", walEc);
  return walEc || wal == 0;
}

// Keeps a damaged database (and its journal files) beside the original name for whoever wants
// to look or recover it. The new name, or an empty text when it could not be moved.
std::string MoveAside(const std::string& path, std::string* problem) {
  auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::string aside = path + ".broken-" + std::to_string(stamp);
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    *problem = ec.message();
    return {};
  }
  for (const char* side : {"-wal", "-shm"}) std::filesystem::rename(path + side, aside + side, ec);
  return aside;
}

}  // namespace

std::unique_ptr<Service> Service::Open(const ServiceConfig& config, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->config = config;
  if (!LoadSeed(config.seedFolder, &impl->seed, error)) return nullptr;
  auto number = [&](const char* key) {
    std::int64_t v = 0;
    ParseDecimal(impl->seed.titleData.at(key), 0, 65535, &v);  // checked by LoadSeed
    return v;
  };
  impl->dailyDiamonds = number("diamonds_daily");
  impl->advertDiamonds = number("diamond_per_ads");
  impl->advertsPerDay = number("max_ads_per_day");
  bool postgres = !config.postgres.empty();
  if (postgres) {
    if (!config.openPostgres) {
      *error = "this program has no PostgreSQL store; use an SQLite database";
      return nullptr;
    }
    impl->store = config.openPostgres(config.postgres);
    if (impl->config.maxConnections == 0) impl->config.maxConnections = 16;
  } else {
    // An empty file is never opened as if it were new: it is moved aside and the open fails with
    // what happened, so the player learns of the loss instead of finding a fresh account. A file
    // SQLite cannot read fails the open below and stays where it is: it may be the player's only
    // copy, for someone to recover.
    if (IsEmptyDatabaseFile(config.databasePath)) {
      std::string problem;
      std::string aside = MoveAside(config.databasePath, &problem);
      *error = "backend database " + config.databasePath + " is damaged (the file is empty)";
      *error += aside.empty() ? "; it could not be moved aside (" + problem + ")"
                              : "; moved it to " + aside + ", and the next start begins a new database";
      return nullptr;
    }
    impl->store = store::OpenSqlite(config.databasePath, config.busyTimeoutMs);
    impl->singleWriter = true;
  }
  try {
    std::lock_guard<std::mutex> writer(impl->writeMutex);
    Migrate(*impl->store);
  } catch (const DbError& e) {
    *error = std::string(postgres ? "backend database (PostgreSQL) " : "backend database ") +
             impl->store->Describe() + ": " + e.what();
    return nullptr;
  }
  return std::unique_ptr<Service>(new Service(std::move(impl)));
}

const Seed& Service::seed() const { return impl_->seed; }
std::int64_t Service::Now() const { return impl_->Now(); }

Result<Session> Service::SignIn(std::string_view customId, bool createAccount) {
  if (customId.empty() || customId.size() > kMaxCustomIdBytes) {
    return Fail(ErrorCode::kInvalidRequest, "customId must be 1 to 128 bytes");
  }
  if (!IsValidUtf8(customId)) return Fail(ErrorCode::kInvalidRequest, "customId is not valid UTF-8");
  if (!text::AllVisible(customId)) {
    return Fail(ErrorCode::kInvalidRequest, "customId may hold only visible characters");
  }

  return impl_->Transact<Session>(Access::kWrite, [&](Connection& c) -> Result<Session> {
    std::int64_t now = impl_->Now();
    Session session;
    std::int64_t row = 0;
    auto find = [&] {
      Statement s = c.Prepare("SELECT id, player_id FROM players WHERE custom_id = $1");
      s.Bind(1, customId);
      if (s.Step()) {
        row = s.Int(0);
        session.playerId = s.Text(1);
      }
    };
    find();
    if (row == 0) {
      if (!createAccount) return Fail(ErrorCode::kUserNotFound, std::string(kUserNotFoundText));
      session.playerId = RandomHex(8);
      Statement ins = c.Prepare(
          "INSERT INTO players(player_id, custom_id, created_at) VALUES($1, $2, $3) "
          "ON CONFLICT(custom_id) DO NOTHING RETURNING id");
      ins.Bind(1, session.playerId).Bind(2, customId).Bind(3, now);
      if (ins.Step()) {
        row = ins.Int(0);
        session.newlyCreated = true;
        for (const auto& [currency, amount] : impl_->seed.startingBalances) {
          c.Prepare("INSERT INTO balances(player, currency, amount) VALUES($1, $2, $3)")
              .Bind(1, row)
              .Bind(2, currency)
              .Bind(3, std::int64_t(amount))
              .Run();
          impl_->Ledger(c, row, currency, amount, amount, "open", "");
        }
      } else {
        find();  // another server created it a moment ago
        if (row == 0) throw DbError("the account was neither created nor found");
      }
    }
    // Old tickets of this player: expired ones go, and only the newest few stay valid, so a
    // client that signs in over and over cannot grow the table without bound.
    session.ticket = RandomHex(32);
    if (!impl_->singleWriter) {
      // One statement on PostgreSQL, and the commit goes with it; the INSERT does not see the rows
      // its WITH deletes, which it need not (the new ticket's number only has to be above every
      // one before it).
      c.CommitAfterNext();
      c.Prepare(
           "WITH gone AS (DELETE FROM sessions WHERE player = $2::bigint AND (expires_at <= $3::bigint OR "
           "ticket_hash NOT IN (SELECT ticket_hash FROM sessions WHERE player = $2 ORDER BY created_at DESC, seq DESC "
           "LIMIT $5::bigint))) "
           "INSERT INTO sessions(ticket_hash, player, created_at, expires_at, seq) VALUES($1::text, $2, $3, $4::bigint, "
           "(SELECT coalesce(max(seq), 0) + 1 FROM sessions WHERE player = $2))")
          .Bind(1, Sha256::HexOf(session.ticket))
          .Bind(2, row)
          .Bind(3, now)
          .Bind(4, now + impl_->config.sessionLifetimeSeconds)
          .Bind(5, std::int64_t(kMaxSessionsPerPlayer - 1))
          .Run();
      return session;
    }
    c.Prepare(
         "DELETE FROM sessions WHERE player = $1 AND (expires_at <= $3 OR ticket_hash NOT IN (SELECT ticket_hash "
         "FROM sessions WHERE player = $1 ORDER BY created_at DESC, seq DESC LIMIT $2))")
        .Bind(1, row)
        .Bind(2, std::int64_t(kMaxSessionsPerPlayer - 1))
        .Bind(3, now)
        .Run();
    c.Prepare(
         "INSERT INTO sessions(ticket_hash, player, created_at, expires_at, seq) VALUES($1, $2, $3, $4, "
         "(SELECT coalesce(max(seq), 0) + 1 FROM sessions WHERE player = $2))")
        .Bind(1, Sha256::HexOf(session.ticket))
        .Bind(2, row)
        .Bind(3, now)
        .Bind(4, now + impl_->config.sessionLifetimeSeconds)
        .Run();
    return session;
  });
}

Result<std::string> Service::SetDisplayName(std::string_view ticket, std::string_view name) {
  // A name is kept composed, so that the same letters spelt two ways are one name; its skeleton
  // makes names that only look alike one name too.
  std::string problem, stored, skeleton;
  if (!IsValidUtf8(name)) {
    problem = "displayName must be valid UTF-8 text";
  } else {
    try {
      stored = text::Composed(name);
      problem = text::DisplayNameProblem(stored, kMinDisplayNameChars, kMaxDisplayNameChars);
      if (problem.empty()) skeleton = text::Skeleton(stored);
    } catch (const std::exception& e) {  // the Unicode library could not be used
      return Fail(ErrorCode::kServerError, std::string("names cannot be checked: ") + e.what());
    }
  }
  return impl_->Transact<std::string>(Access::kWrite, [&](Connection& c) -> Result<std::string> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    if (!problem.empty()) return Fail(ErrorCode::kInvalidRequest, problem);
    {
      // Keeping one's own name is no clash, even a name that looked like another before
      // skeletons were kept.
      Statement own = c.Prepare("SELECT display_name FROM players WHERE id = $1");
      own.Bind(1, me.value().row);
      if (own.Step() && !own.IsNull(0) && own.Text(0) == stored) return stored;
    }
    {
      Statement s = c.Prepare("SELECT id FROM players WHERE (display_name = $1 OR name_skeleton = $2) AND id <> $3");
      s.Bind(1, stored).Bind(2, skeleton).Bind(3, me.value().row);
      if (s.Step()) return Fail(ErrorCode::kNameNotAvailable, std::string(kNameNotAvailableText));
    }
    try {
      c.Prepare("UPDATE players SET display_name = $2, name_skeleton = $3, name_twin = 0 WHERE id = $1")
          .Bind(1, me.value().row)
          .Bind(2, stored)
          .Bind(3, skeleton)
          .Run();
    } catch (const DbError& e) {
      // Another server gave the name, or one like it, away between the check and this update.
      if (e.kind == DbError::Kind::kUniqueViolation) {
        return Fail(ErrorCode::kNameNotAvailable, std::string(kNameNotAvailableText));
      }
      throw;
    }
    return stored;
  });
}

Result<Profile> Service::ReadProfile(std::string_view ticket, std::string_view playerId) {
  if (ticket.size() != 64) return Impl::NoTicket();
  return impl_->Transact<Profile>(Access::kRead, [&](Connection& c) -> Result<Profile> {
    Statement s = c.Prepare(
        "SELECT p.player_id, p.display_name FROM sessions s JOIN players p ON p.id = s.player "
        "WHERE s.ticket_hash = $1 AND s.expires_at > $2");
    if (!impl_->BindTicket(s, ticket).Step()) return Impl::UnknownTicket();
    Profile p;
    p.playerId = s.Text(0);
    if (!playerId.empty() && playerId != p.playerId) {
      return Fail(ErrorCode::kForbidden, "A session may read only its own player's profile");
    }
    if (!s.IsNull(1)) p.displayName = s.Text(1);
    return p;
  });
}

Result<PlayerData> Service::ReadPlayerData(std::string_view ticket, std::string_view playerId) {
  if (ticket.size() != 64) return Impl::NoTicket();
  return impl_->Transact<PlayerData>(Access::kRead, [&](Connection& c) -> Result<PlayerData> {
    // One row per key, or one row of nulls for a player without data.
    Statement s = c.Prepare(
        "SELECT p.player_id, d.key, d.value FROM sessions s JOIN players p ON p.id = s.player "
        "LEFT JOIN player_data d ON d.player = p.id WHERE s.ticket_hash = $1 AND s.expires_at > $2");
    if (!impl_->BindTicket(s, ticket).Step()) return Impl::UnknownTicket();
    if (!playerId.empty() && playerId != s.Text(0)) {
      return Fail(ErrorCode::kForbidden, "A session may read only its own player's data");
    }
    PlayerData data;
    do {
      if (!s.IsNull(1)) data[s.Text(1)] = s.Text(2);
    } while (s.Step());
    return data;
  });
}

Result<Done> Service::WritePlayerData(std::string_view ticket, const PlayerData& data) {
  std::string problem;
  if (data.empty()) problem = "data must hold at least one key";
  if (data.size() > kMaxKeysPerWrite) problem = "data may hold at most 20 keys per update";
  for (const auto& [key, value] : data) {
    if (!problem.empty()) break;
    bool keyOk = !key.empty() && key.size() <= kMaxDataKeyBytes;
    for (char ch : key) {
      bool fine = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                  ch == '_' || ch == '-' || ch == '.';
      keyOk = keyOk && fine;
    }
    if (!keyOk) {
      problem = "player-data key \"" + key.substr(0, 64) +
                "\" must be 1 to 64 letters, digits, '_', '-' or '.'";
    } else if (value.size() > kMaxDataValueBytes || !IsValidUtf8(value)) {
      problem = "player-data value of \"" + key + "\" must be UTF-8 text of at most 1000 bytes";
    } else if (value.find('\0') != std::string::npos) {
      // PostgreSQL's text cannot hold U+0000, and a value must read back as it was written on
      // every store; keys, names and ids refuse it already.
      problem = "player-data value of \"" + key + "\" may not hold U+0000 (NUL)";
    }
  }
  auto matchList = data.find("match_list");
  return impl_->Transact<Done>(Access::kWrite, [&](Connection& c) -> Result<Done> {
    std::int64_t row = 0;
    std::string before;
    if (matchList != data.end()) {
      // The counters before this write, read with the ticket.
      if (ticket.size() != 64) return Impl::NoTicket();
      Statement s = c.Prepare(
          "SELECT p.id, d.value FROM sessions s JOIN players p ON p.id = s.player "
          "LEFT JOIN player_data d ON d.player = p.id AND d.key = 'match_list' "
          "WHERE s.ticket_hash = $1 AND s.expires_at > $2");
      if (!impl_->BindTicket(s, ticket).Step()) return Impl::UnknownTicket();
      row = s.Int(0);
      if (!s.IsNull(1)) before = s.Text(1);
    } else {
      Result<Caller> me = impl_->Authenticate(c, ticket);
      if (!me) return me.error();
      row = me.value().row;
    }
    if (!problem.empty()) return Fail(ErrorCode::kInvalidRequest, problem);
    if (!impl_->singleWriter) {
      // PostgreSQL counts the keys the player would hold (those held plus the new ones) and
      // writes every key only when that stays within the cap, in one statement; a write that
      // starts no match commits with it, since a refusal then has changed nothing.
      json sent = json::object();
      for (const auto& [key, value] : data) sent[key] = value;
      if (matchList == data.end()) c.CommitAfterNext();
      Statement w = c.Prepare(
          "WITH held AS (SELECT (SELECT count(*) FROM player_data WHERE player = $1::bigint) + "
          "(SELECT count(*) FROM json_each_text($2::json) j WHERE NOT EXISTS "
          "(SELECT 1 FROM player_data d WHERE d.player = $1 AND d.key = j.key)) AS n), "
          "written AS (INSERT INTO player_data(player, key, value) SELECT $1, key, value FROM json_each_text($2) "
          "WHERE (SELECT n FROM held) <= $3::bigint ON CONFLICT(player, key) DO UPDATE SET value = excluded.value) "
          "SELECT n FROM held");
      w.Bind(1, row).Bind(2, sent.dump()).Bind(3, std::int64_t(kMaxKeysPerPlayer));
      w.Step();
      if (std::size_t(w.Int(0)) > kMaxKeysPerPlayer) {
        return Fail(ErrorCode::kInvalidRequest, "a player may hold at most 64 player-data keys");
      }
      if (matchList != data.end()) impl_->RecordMatchStart(c, row, before, matchList->second);
      return Done{};
    }
    for (const auto& [key, value] : data) {
      c.Prepare(
           "INSERT INTO player_data(player, key, value) VALUES($1, $2, $3) "
           "ON CONFLICT(player, key) DO UPDATE SET value = excluded.value")
          .Bind(1, row)
          .Bind(2, key)
          .Bind(3, value)
          .Run();
    }
    Statement n = c.Prepare("SELECT count(*) FROM player_data WHERE player = $1");
    n.Bind(1, row);
    n.Step();
    if (std::size_t(n.Int(0)) > kMaxKeysPerPlayer) {
      return Fail(ErrorCode::kInvalidRequest, "a player may hold at most 64 player-data keys");
    }
    if (matchList != data.end()) impl_->RecordMatchStart(c, row, before, matchList->second);
    return Done{};
  });
}

Result<TitleData> Service::ReadTitleData(std::string_view ticket) {
  return impl_->Transact<TitleData>(Access::kRead, [&](Connection& c) -> Result<TitleData> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    return impl_->seed.titleData;
  });
}

Result<ServerTime> Service::ReadServerTime(std::string_view ticket) {
  return impl_->Transact<ServerTime>(Access::kRead, [&](Connection& c) -> Result<ServerTime> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    std::int64_t now = impl_->Now();
    return ServerTime{now, IsoUtc(now)};
  });
}

Result<std::vector<CatalogEntry>> Service::ReadCatalog(std::string_view ticket) {
  using Items = std::vector<CatalogEntry>;
  return impl_->Transact<Items>(Access::kRead, [&](Connection& c) -> Result<Items> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    return impl_->seed.catalog;
  });
}

Result<Inventory> Service::ReadInventory(std::string_view ticket) {
  // The ticket, the items and the balances in one statement: one snapshot on every engine (a
  // purchase changes both), and one round trip to PostgreSQL. Every account holds its balances,
  // so no row at all means no session.
  if (ticket.size() != 64) return Impl::NoTicket();
  return impl_->Transact<Inventory>(Access::kRead, [&](Connection& c) -> Result<Inventory> {
    Inventory inv;
    Statement s = c.Prepare(
        "SELECT 0, i.id, i.item_id, i.item_class, i.display_name, 0 FROM sessions s "
        "JOIN inventory i ON i.player = s.player WHERE s.ticket_hash = $1 AND s.expires_at > $2 "
        "UNION ALL SELECT 1, 0, b.currency, '', '', b.amount FROM sessions s "
        "JOIN balances b ON b.player = s.player WHERE s.ticket_hash = $1 AND s.expires_at > $2 ORDER BY 1, 2");
    impl_->BindTicket(s, ticket);
    bool any = false;
    while (s.Step()) {
      any = true;
      if (s.Int(0) == 0) {
        inv.items.push_back(OwnedItem{s.Text(2), s.Text(3), s.Text(4)});
      } else {
        inv.balances[s.Text(2)] = std::int32_t(s.Int(5));
      }
    }
    if (!any) return Impl::UnknownTicket();
    return inv;
  });
}

namespace {

Error KeyReused() {
  return Fail(ErrorCode::kInvalidRequest, "The request key was already used for a different request");
}

}  // namespace

Result<PurchaseReceipt> Service::Buy(std::string_view ticket, std::string_view itemId, std::int64_t price,
                                     std::string_view currency, std::string_view requestKey) {
  return impl_->Transact<PurchaseReceipt>(Access::kWrite, [&](Connection& c) -> Result<PurchaseReceipt> {
    bool claimed = false;
    Impl::Held held;
    const bool looked = !impl_->singleWriter && !requestKey.empty() && IsRequestKey(requestKey);
    Result<Caller> me = Fail(ErrorCode::kServerError, "");
    if (looked) {
      me = impl_->AuthenticatePurchase(c, ticket, requestKey, itemId, currency, price, &claimed, &held);
    } else {
      me = impl_->AuthenticateClaiming(c, ticket, requestKey, "purchase", &claimed);
    }
    if (!me) return me.error();
    if (!IsRequestKey(requestKey)) {
      return Fail(ErrorCode::kInvalidRequest, "A request key is 1 to 64 letters, digits, '_' or '-'");
    }
    if (!IsCurrency(currency)) return Fail(ErrorCode::kInvalidRequest, "currency must be \"CO\" or \"DM\"");
    const CatalogEntry* item = impl_->seed.FindItem(itemId);
    if (!item) return Fail(ErrorCode::kItemNotFound, "No catalog item \"" + std::string(itemId.substr(0, 64)) + "\"");
    auto listed = item->prices.find(std::string(currency));
    if (listed == item->prices.end()) {
      return Fail(ErrorCode::kPriceMismatch,
                  "Item \"" + item->itemId + "\" has no price in " + std::string(currency));
    }
    if (std::int64_t(listed->second) != price) {
      return Fail(ErrorCode::kPriceMismatch, "Item \"" + item->itemId + "\" costs " +
                                                 std::to_string(listed->second) + " " +
                                                 std::string(currency) + ", not " + std::to_string(price));
    }
    std::int64_t row = me.value().row;
    auto notEnough = [&](std::optional<std::int64_t> balance) {
      if (!balance) balance = impl_->BalanceOf(c, row, currency);
      return Fail(ErrorCode::kInsufficientFunds, "Not enough " + std::string(currency) + ": " +
                                                     std::to_string(*balance) + " held, " +
                                                     std::to_string(price) + " needed");
    };
    auto owned = [&] { return Fail(ErrorCode::kAlreadyOwned, "Item \"" + item->itemId + "\" is already owned"); };
    if (looked && !claimed && !held.used) {
      // Refused by what the player holds, and no earlier request holds the key: nothing written.
      // (Not claimed although it would pass: a request with the same key got there first, and
      // Claim below answers its outcome.)
      if (held.owned) return owned();
      if (!held.balance || *held.balance < price) return notEnough(held.balance);
    }
    Impl::Replay replay = impl_->Claim(c, row, requestKey, "purchase", claimed);
    if (replay.found) {
      if (replay.operation != "purchase" || replay.itemId != item->itemId || replay.currency != currency) {
        return KeyReused();
      }
      return PurchaseReceipt{replay.itemId, replay.currency, std::int32_t(replay.amount), std::int32_t(replay.balance)};
    }
    if (!impl_->singleWriter) {
      // PostgreSQL: the item, its payment, the ledger row and the key's outcome in one statement.
      // Nothing is paid unless the item's row went in; an item that went in unpaid is rolled back
      // with the refusal.
      Statement b = c.Prepare(
          "WITH owned AS (INSERT INTO inventory(player, item_id, item_class, display_name, acquired_at) "
          "VALUES($1::bigint, $5::text, $8::text, $9::text, $6::bigint) ON CONFLICT(player, item_id) DO NOTHING "
          "RETURNING id), "
          "moved AS (UPDATE balances SET amount = amount + $3::bigint WHERE player = $1 AND currency = $2::text "
          "AND amount + $3 >= 0 AND amount + $3 <= 2147483647 AND EXISTS (SELECT 1 FROM owned) RETURNING amount), "
          "led AS (INSERT INTO ledger(player, currency, delta, balance_after, reason, item_id, at) "
          "SELECT $1, $2, $3, amount, $4::text, $5, $6 FROM moved RETURNING balance_after), "
          "settled AS (UPDATE requests SET item_id = $5, currency = $2, amount = $10::bigint, "
          "balance = led.balance_after FROM led WHERE requests.player = $1 AND requests.request_key = $7::text) "
          "SELECT (SELECT count(*) FROM owned), (SELECT balance_after FROM led)");
      b.Bind(1, row).Bind(2, currency).Bind(3, -price).Bind(4, "purchase").Bind(5, item->itemId).Bind(6, impl_->Now());
      b.Bind(7, requestKey).Bind(8, item->itemClass).Bind(9, item->displayName).Bind(10, price);
      if (!b.Step()) throw DbError("the purchase answered no row");
      if (b.Int(0) == 0) return owned();
      if (b.IsNull(1)) return notEnough(std::nullopt);
      std::int64_t after = b.Int(1);
      return PurchaseReceipt{item->itemId, std::string(currency), std::int32_t(price), std::int32_t(after)};
    }
    {
      // The unique (player, item) pair decides ownership, so the same item bought twice at once
      // is owned and paid once.
      Statement s = c.Prepare(
          "INSERT INTO inventory(player, item_id, item_class, display_name, acquired_at) "
          "VALUES($1, $2, $3, $4, $5) ON CONFLICT(player, item_id) DO NOTHING RETURNING id");
      s.Bind(1, row).Bind(2, item->itemId).Bind(3, item->itemClass).Bind(4, item->displayName).Bind(5, impl_->Now());
      if (!s.Step()) return owned();
    }
    std::optional<std::int64_t> after = impl_->Move(c, row, currency, -price, "purchase", item->itemId);
    if (!after) return notEnough(std::nullopt);
    impl_->Settle(c, row, requestKey, item->itemId, currency, price, *after);
    return PurchaseReceipt{item->itemId, std::string(currency), std::int32_t(price), std::int32_t(*after)};
  });
}

Result<Balance> Service::Grant(std::string_view ticket, std::int64_t amount, std::string_view currency,
                               std::string_view requestKey) {
  return impl_->Transact<Balance>(Access::kWrite, [&](Connection& c) -> Result<Balance> {
    bool claimed = false;
    Result<Caller> me = impl_->AuthenticateClaiming(c, ticket, requestKey, "grant", &claimed);
    if (!me) return me.error();
    if (!IsRequestKey(requestKey)) {
      return Fail(ErrorCode::kInvalidRequest, "A request key is 1 to 64 letters, digits, '_' or '-'");
    }
    if (!IsCurrency(currency)) return Fail(ErrorCode::kInvalidRequest, "currency must be \"CO\" or \"DM\"");
    std::int64_t bound = impl_->seed.GrantBound(currency);
    if (amount <= 0 || amount > bound) {
      return Fail(ErrorCode::kOutOfBounds, "A grant of " + std::string(currency) + " must be from 1 to " +
                                               std::to_string(bound) + ", not " + std::to_string(amount));
    }
    std::int64_t row = me.value().row;
    std::int64_t now = impl_->Now();
    Impl::Replay replay = impl_->Claim(c, row, requestKey, "grant", claimed);
    if (replay.found) {
      if (replay.operation != "grant" || replay.currency != currency || replay.amount != amount) return KeyReused();
      return Balance{replay.currency, std::int32_t(replay.balance)};
    }

    // What the game grants, and when: coins for a match it started (once per match, at most the
    // capped award), diamonds for the daily reward (once per day) and for rewarded videos (at most
    // "diamond_per_ads" each, "max_ads_per_day" a day). Each limit is a conditional UPDATE, so
    // racing grants cannot both pass it.
    const char* reason = "";
    if (currency == kCoins) {
      // Matches may overlap on record (a counter raised three times in a row starts three), but
      // a player plays them one after another: one award per shortest match, however many are
      // open. The pace lives on the player's row, so racing grants queue on it and the second
      // sees the first one's payment. A payment dated after now is from a clock that was set back
      // (an embedded run's virtual clock starts afresh) and holds nothing up.
      Statement pace = c.Prepare(
          "UPDATE players SET coins_paid_at = $2 WHERE id = $1 AND "
          "(coins_paid_at IS NULL OR coins_paid_at <= $3 OR coins_paid_at > $2) RETURNING 1");
      pace.Bind(1, row).Bind(2, now).Bind(3, now - impl_->config.minMatchSeconds);
      if (!pace.Step()) {
        return Fail(ErrorCode::kLimitReached, "A match's coins were paid less than " +
                                                  std::to_string(impl_->config.minMatchSeconds) +
                                                  " seconds ago, and no match is that short");
      }
      // The oldest match that has lasted long enough, credited once (the condition is checked
      // again on the row a racing grant may have credited meanwhile).
      Statement credit = c.Prepare(
          "UPDATE matches SET credited_at = $2, award = $3 WHERE credited_at IS NULL AND id = (SELECT id FROM "
          "matches WHERE player = $1 AND credited_at IS NULL AND started_at <= $4 ORDER BY id LIMIT 1) RETURNING id");
      credit.Bind(1, row).Bind(2, now).Bind(3, amount).Bind(4, now - impl_->config.minMatchSeconds);
      if (!credit.Step()) return Fail(ErrorCode::kLimitReached, "No match on record is waiting for its coins");
      reason = "match";
    } else {
      std::int64_t day = now >= 0 ? now / 86400 : (now - 86399) / 86400;
      // The day's row is made by the first grant of the day, and each limit is checked by the
      // upsert itself.
      if (amount == impl_->dailyDiamonds) {
        Statement daily = c.Prepare(
            "INSERT INTO diamond_days(player, day, daily) VALUES($1, $2, 1) ON CONFLICT(player, day) "
            "DO UPDATE SET daily = 1 WHERE diamond_days.daily = 0 RETURNING 1");
        daily.Bind(1, row).Bind(2, day);
        if (daily.Step()) reason = "daily";
      }
      if (!*reason) {
        if (amount > impl_->advertDiamonds) {
          // Only the daily amount itself may pass a rewarded video's: anything else between the
          // two is no grant the game makes, whatever the day holds.
          if (amount != impl_->dailyDiamonds) {
            return Fail(ErrorCode::kOutOfBounds,
                        "A grant of " + std::to_string(amount) + " DM is neither the daily reward (" +
                            std::to_string(impl_->dailyDiamonds) + ") nor a rewarded video's (at most " +
                            std::to_string(impl_->advertDiamonds) + ")");
          }
          return Fail(ErrorCode::kLimitReached, "Today's daily reward has been granted already");
        }
        auto videosUsed = [&] {
          return Fail(ErrorCode::kLimitReached, "Today's " + std::to_string(impl_->advertsPerDay) +
                                                    " rewarded videos have been granted already");
        };
        if (impl_->advertsPerDay <= 0) return videosUsed();
        Statement ad = c.Prepare(
            "INSERT INTO diamond_days(player, day, ads) VALUES($1, $2, 1) ON CONFLICT(player, day) "
            "DO UPDATE SET ads = diamond_days.ads + 1 WHERE diamond_days.ads < $3 RETURNING ads");
        ad.Bind(1, row).Bind(2, day).Bind(3, impl_->advertsPerDay);
        if (!ad.Step()) return videosUsed();
        reason = "advert";
      }
    }
    std::optional<std::int64_t> after = impl_->MoveAndSettle(c, row, currency, amount, reason, "", requestKey, amount);
    if (!after) {
      return Fail(ErrorCode::kOutOfBounds, "The " + std::string(currency) + " balance would exceed 2147483647");
    }
    return Balance{std::string(currency), std::int32_t(*after)};
  });
}

Result<std::vector<AccountAudit>> Service::Audit() {
  using Audits = std::vector<AccountAudit>;
  return impl_->Transact<Audits>(Access::kSnapshot, [&](Connection& c) -> Result<Audits> {
    Audits out;
    Statement accounts = c.Prepare(
        "SELECT p.id, p.player_id, p.custom_id, b.currency, b.amount FROM balances b "
        "JOIN players p ON p.id = b.player ORDER BY p.id, b.currency");
    while (accounts.Step()) {
      AccountAudit a;
      std::int64_t row = accounts.Int(0);
      a.playerId = accounts.Text(1);
      a.customId = accounts.Text(2);
      a.currency = accounts.Text(3);
      a.balance = accounts.Int(4);
      Statement l = c.Prepare(
          "SELECT delta, balance_after, reason FROM ledger WHERE player = $1 AND currency = $2 ORDER BY id");
      l.Bind(1, row).Bind(2, a.currency);
      std::int64_t running = 0;
      bool first = true;
      while (l.Step()) {
        running += l.Int(0);
        if (running != l.Int(1) && a.problem.empty()) {
          a.problem = "ledger running balance " + std::to_string(running) + " differs from recorded " +
                      std::to_string(l.Int(1));
        }
        if (first) {
          if (l.Text(2) != "open" && a.problem.empty()) a.problem = "ledger does not start with the opening entry";
          a.opening = l.Int(0);
          first = false;
        } else {
          a.changes += l.Int(0);
          ++a.entries;
        }
      }
      if (first && a.problem.empty()) a.problem = "no ledger entries";
      if (a.problem.empty() && a.balance != a.opening + a.changes) {
        a.problem = "balance " + std::to_string(a.balance) + " is not opening + ledger " +
                    std::to_string(a.opening + a.changes);
      }
      out.push_back(std::move(a));
    }
    return out;
  });
}

}  // namespace sk::backend
