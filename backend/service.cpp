#include "backend/service.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <ctime>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "backend/secure_random.h"
#include "backend/sha256.h"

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

constexpr int kSchemaVersion = 1;

// Schema version 1. Balances may not go negative: a rule the code already keeps, checked again by
// the database so that a bug there becomes a failed transaction instead of lost money.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE players(
  id INTEGER PRIMARY KEY,
  player_id TEXT NOT NULL UNIQUE,
  custom_id TEXT NOT NULL UNIQUE,
  display_name TEXT UNIQUE,
  created_at INTEGER NOT NULL);
CREATE TABLE sessions(
  ticket_hash TEXT PRIMARY KEY,
  player INTEGER NOT NULL REFERENCES players(id),
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX sessions_by_player ON sessions(player, created_at);
CREATE TABLE player_data(
  player INTEGER NOT NULL REFERENCES players(id),
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY(player, key)) WITHOUT ROWID;
CREATE TABLE balances(
  player INTEGER NOT NULL REFERENCES players(id),
  currency TEXT NOT NULL,
  amount INTEGER NOT NULL CHECK(amount >= 0 AND amount <= 2147483647),
  PRIMARY KEY(player, currency)) WITHOUT ROWID;
CREATE TABLE inventory(
  id INTEGER PRIMARY KEY,
  player INTEGER NOT NULL REFERENCES players(id),
  item_id TEXT NOT NULL,
  item_class TEXT NOT NULL,
  display_name TEXT NOT NULL,
  acquired_at INTEGER NOT NULL,
  UNIQUE(player, item_id));
CREATE TABLE ledger(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  player INTEGER NOT NULL REFERENCES players(id),
  currency TEXT NOT NULL,
  delta INTEGER NOT NULL,
  balance_after INTEGER NOT NULL,
  reason TEXT NOT NULL,
  item_id TEXT,
  at INTEGER NOT NULL);
CREATE INDEX ledger_by_account ON ledger(player, currency, id);
)sql";

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t v) {
    Check(sqlite3_bind_int64(stmt_, index, v));
    return *this;
  }
  Statement& Bind(int index, std::string_view v) {
    Check(sqlite3_bind_text(stmt_, index, v.data(), int(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is available; false when done.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DbError(sqlite3_errmsg(db_));
  }
  void Run() {
    while (Step()) {
    }
  }
  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string Text(int col) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, std::size_t(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// One SQLite connection with its prepared statements, used by one thread at a time.
class Connection {
 public:
  Connection(const std::string& path, int busyTimeoutMs) {
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError(msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // WAL lets reads run beside the single writer; FULL makes a commit survive a power cut, which a
    // currency ledger needs.
    try {
      Exec("PRAGMA journal_mode=WAL");
      Exec("PRAGMA synchronous=FULL");
      Exec("PRAGMA foreign_keys=ON");
    } catch (const DbError&) {
      sqlite3_close(db_);  // the destructor does not run for a constructor that throws
      throw;
    }
  }
  ~Connection() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string text = msg ? msg : sqlite3_errmsg(db_);
      sqlite3_free(msg);
      throw DbError(text);
    }
  }
  // Statements are cached by the address of their literal SQL text.
  Statement Prepare(const char* sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        throw DbError(sqlite3_errmsg(db_));
      }
      it = cache_.emplace(sql, stmt).first;
    }
    return Statement(db_, it->second);
  }
  bool InTransaction() const { return !sqlite3_get_autocommit(db_); }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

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

  std::mutex poolMutex;
  std::vector<std::unique_ptr<Connection>> idle;

  // SQLite allows one writer at a time. Queuing writers here instead of in SQLite's busy handler
  // (which sleeps in steps of up to 100 ms) keeps latency flat under load; the busy timeout still
  // covers a second process on the same file.
  std::mutex writeMutex;

  std::int64_t Now() const {
    if (config.clock) return config.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::unique_ptr<Connection> Acquire() {
    {
      std::lock_guard<std::mutex> lock(poolMutex);
      if (!idle.empty()) {
        auto c = std::move(idle.back());
        idle.pop_back();
        return c;
      }
    }
    return std::make_unique<Connection>(config.databasePath, config.busyTimeoutMs);
  }
  void Release(std::unique_ptr<Connection> c) {
    std::lock_guard<std::mutex> lock(poolMutex);
    idle.push_back(std::move(c));
  }

  // Runs `body` as one transaction. A business failure (an Error answer) rolls back; a storage
  // failure rolls back and becomes kServerError.
  template <class T, class F>
  Result<T> Transact(bool write, F&& body) {
    std::unique_ptr<Connection> conn;
    std::unique_lock<std::mutex> writer(writeMutex, std::defer_lock);
    if (write) writer.lock();
    try {
      conn = Acquire();
      conn->Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
      Result<T> result = body(*conn);
      conn->Exec(result ? "COMMIT" : "ROLLBACK");
      Release(std::move(conn));
      return result;
    } catch (const DbError& e) {
      if (conn) {
        try {
          if (conn->InTransaction()) conn->Exec("ROLLBACK");
          Release(std::move(conn));
        } catch (const DbError&) {
          // A connection that cannot even roll back is dropped; closing it discards the
          // transaction.
        }
      }
      return Fail(ErrorCode::kServerError, std::string("storage failed: ") + e.what());
    }
  }

  // Resolves a ticket to its player inside the caller's transaction.
  Result<Caller> Authenticate(Connection& c, std::string_view ticket) {
    if (ticket.size() != 64) return Fail(ErrorCode::kNotSignedIn, "Not signed in: no valid session ticket");
    Statement s = c.Prepare(
        "SELECT p.id, p.player_id FROM sessions s JOIN players p ON p.id = s.player "
        "WHERE s.ticket_hash = ?1 AND s.expires_at > ?2");
    s.Bind(1, Sha256::HexOf(ticket)).Bind(2, Now());
    if (!s.Step()) return Fail(ErrorCode::kNotSignedIn, "Not signed in: the session ticket is unknown or has expired");
    return Caller{s.Int(0), s.Text(1)};
  }

  std::int64_t BalanceOf(Connection& c, std::int64_t player, std::string_view currency) {
    Statement s = c.Prepare("SELECT amount FROM balances WHERE player = ?1 AND currency = ?2");
    s.Bind(1, player).Bind(2, currency);
    if (!s.Step()) throw DbError("account has no balance row for " + std::string(currency));
    return s.Int(0);
  }

  // Every balance change goes through here, so the ledger cannot miss one.
  void Move(Connection& c, std::int64_t player, std::string_view currency, std::int64_t delta,
            std::int64_t after, std::string_view reason, std::string_view itemId) {
    c.Prepare("UPDATE balances SET amount = ?3 WHERE player = ?1 AND currency = ?2")
        .Bind(1, player)
        .Bind(2, currency)
        .Bind(3, after)
        .Run();
    Statement l = c.Prepare(
        "INSERT INTO ledger(player, currency, delta, balance_after, reason, item_id, at) "
        "VALUES(?1, ?2, ?3, ?4, ?5, NULLIF(?6, ''), ?7)");
    l.Bind(1, player).Bind(2, currency).Bind(3, delta).Bind(4, after).Bind(5, reason);
    l.Bind(6, itemId).Bind(7, Now());
    l.Run();
  }

  void Migrate() {
    Connection c(config.databasePath, config.busyTimeoutMs);
    std::lock_guard<std::mutex> writer(writeMutex);
    c.Exec("BEGIN IMMEDIATE");
    try {
      std::int64_t version;
      {
        Statement s = c.Prepare("PRAGMA user_version");
        s.Step();
        version = s.Int(0);
      }
      if (version > kSchemaVersion) {
        throw DbError("the database was made by a newer version (schema " + std::to_string(version) +
                      ", this build knows " + std::to_string(kSchemaVersion) + ")");
      }
      if (version < 1) {
        c.Exec(kSchemaV1);
        c.Exec("PRAGMA user_version = 1");
      }
      c.Exec("COMMIT");
    } catch (...) {
      if (c.InTransaction()) c.Exec("ROLLBACK");
      throw;
    }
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
  // An empty file is never opened as if it were new: it is moved aside and the open fails with
  // what happened, so the player learns of the loss instead of finding a fresh account. A file
  // SQLite cannot read fails the open below and stays where it is: it may be the player's only
  // copy, for someone to recover.
  auto refuseDamaged = [&](const std::string& why) {
    std::string problem;
    std::string aside = MoveAside(config.databasePath, &problem);
    *error = "backend database " + config.databasePath + " is damaged (" + why + ")";
    *error += aside.empty() ? "; it could not be moved aside (" + problem + ")"
                            : "; moved it to " + aside + ", and the next start begins a new database";
    return nullptr;
  };
  if (IsEmptyDatabaseFile(config.databasePath)) return refuseDamaged("the file is empty");
  try {
    impl->Migrate();
  } catch (const DbError& e) {
    *error = "backend database " + config.databasePath + ": " + e.what();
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
  for (char ch : customId) {
    if (ch <= ' ' || ch == 0x7f) {
      return Fail(ErrorCode::kInvalidRequest, "customId may hold only visible characters");
    }
  }
  if (!IsValidUtf8(customId)) return Fail(ErrorCode::kInvalidRequest, "customId is not valid UTF-8");

  return impl_->Transact<Session>(true, [&](Connection& c) -> Result<Session> {
    std::int64_t now = impl_->Now();
    Session session;
    std::int64_t row = 0;
    {
      Statement s = c.Prepare("SELECT id, player_id FROM players WHERE custom_id = ?1");
      s.Bind(1, customId);
      if (s.Step()) {
        row = s.Int(0);
        session.playerId = s.Text(1);
      }
    }
    if (row == 0) {
      if (!createAccount) return Fail(ErrorCode::kUserNotFound, std::string(kUserNotFoundText));
      session.playerId = RandomHex(8);
      session.newlyCreated = true;
      Statement ins = c.Prepare(
          "INSERT INTO players(player_id, custom_id, created_at) VALUES(?1, ?2, ?3) RETURNING id");
      ins.Bind(1, session.playerId).Bind(2, customId).Bind(3, now);
      ins.Step();
      row = ins.Int(0);
      for (const auto& [currency, amount] : impl_->seed.startingBalances) {
        c.Prepare("INSERT INTO balances(player, currency, amount) VALUES(?1, ?2, 0)")
            .Bind(1, row)
            .Bind(2, currency)
            .Run();
        impl_->Move(c, row, currency, amount, amount, "open", "");
      }
    }
    // Old tickets of this player: expired ones go, and only the newest few stay valid, so a
    // client that signs in over and over cannot grow the table without bound.
    c.Prepare("DELETE FROM sessions WHERE player = ?1 AND expires_at <= ?2").Bind(1, row).Bind(2, now).Run();
    c.Prepare(
         "DELETE FROM sessions WHERE player = ?1 AND ticket_hash NOT IN (SELECT ticket_hash FROM "
         "sessions WHERE player = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2)")
        .Bind(1, row)
        .Bind(2, kMaxSessionsPerPlayer - 1)
        .Run();
    session.ticket = RandomHex(32);
    c.Prepare("INSERT INTO sessions(ticket_hash, player, created_at, expires_at) VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, Sha256::HexOf(session.ticket))
        .Bind(2, row)
        .Bind(3, now)
        .Bind(4, now + impl_->config.sessionLifetimeSeconds)
        .Run();
    return session;
  });
}

Result<std::string> Service::SetDisplayName(std::string_view ticket, std::string_view name) {
  bool ok = IsValidUtf8(name) && Utf8Length(name) >= kMinDisplayNameChars &&
            Utf8Length(name) <= kMaxDisplayNameChars;
  for (char ch : name) {
    if ((unsigned char)ch < 0x20 || ch == 0x7f) ok = false;
  }
  return impl_->Transact<std::string>(true, [&](Connection& c) -> Result<std::string> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    if (!ok) {
      return Fail(ErrorCode::kInvalidRequest,
                  "displayName must be 3 to 24 characters of UTF-8 text without control characters");
    }
    {
      Statement s = c.Prepare("SELECT id FROM players WHERE display_name = ?1 AND id <> ?2");
      s.Bind(1, name).Bind(2, me.value().row);
      if (s.Step()) return Fail(ErrorCode::kNameNotAvailable, std::string(kNameNotAvailableText));
    }
    c.Prepare("UPDATE players SET display_name = ?2 WHERE id = ?1").Bind(1, me.value().row).Bind(2, name).Run();
    return std::string(name);
  });
}

Result<Profile> Service::ReadProfile(std::string_view ticket, std::string_view playerId) {
  return impl_->Transact<Profile>(false, [&](Connection& c) -> Result<Profile> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    if (!playerId.empty() && playerId != me.value().playerId) {
      return Fail(ErrorCode::kForbidden, "A session may read only its own player's profile");
    }
    Statement s = c.Prepare("SELECT display_name FROM players WHERE id = ?1");
    s.Bind(1, me.value().row);
    Profile p;
    p.playerId = me.value().playerId;
    if (s.Step() && !s.IsNull(0)) p.displayName = s.Text(0);
    return p;
  });
}

Result<PlayerData> Service::ReadPlayerData(std::string_view ticket, std::string_view playerId) {
  return impl_->Transact<PlayerData>(false, [&](Connection& c) -> Result<PlayerData> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    if (!playerId.empty() && playerId != me.value().playerId) {
      return Fail(ErrorCode::kForbidden, "A session may read only its own player's data");
    }
    Statement s = c.Prepare("SELECT key, value FROM player_data WHERE player = ?1");
    s.Bind(1, me.value().row);
    PlayerData data;
    while (s.Step()) data[s.Text(0)] = s.Text(1);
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
    }
  }
  return impl_->Transact<Done>(true, [&](Connection& c) -> Result<Done> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    if (!problem.empty()) return Fail(ErrorCode::kInvalidRequest, problem);
    for (const auto& [key, value] : data) {
      c.Prepare(
           "INSERT INTO player_data(player, key, value) VALUES(?1, ?2, ?3) "
           "ON CONFLICT(player, key) DO UPDATE SET value = excluded.value")
          .Bind(1, me.value().row)
          .Bind(2, key)
          .Bind(3, value)
          .Run();
    }
    Statement n = c.Prepare("SELECT count(*) FROM player_data WHERE player = ?1");
    n.Bind(1, me.value().row);
    n.Step();
    if (std::size_t(n.Int(0)) > kMaxKeysPerPlayer) {
      return Fail(ErrorCode::kInvalidRequest, "a player may hold at most 64 player-data keys");
    }
    return Done{};
  });
}

Result<TitleData> Service::ReadTitleData(std::string_view ticket) {
  return impl_->Transact<TitleData>(false, [&](Connection& c) -> Result<TitleData> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    return impl_->seed.titleData;
  });
}

Result<ServerTime> Service::ReadServerTime(std::string_view ticket) {
  return impl_->Transact<ServerTime>(false, [&](Connection& c) -> Result<ServerTime> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    std::int64_t now = impl_->Now();
    return ServerTime{now, IsoUtc(now)};
  });
}

Result<std::vector<CatalogEntry>> Service::ReadCatalog(std::string_view ticket) {
  using Items = std::vector<CatalogEntry>;
  return impl_->Transact<Items>(false, [&](Connection& c) -> Result<Items> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    return impl_->seed.catalog;
  });
}

Result<Inventory> Service::ReadInventory(std::string_view ticket) {
  return impl_->Transact<Inventory>(false, [&](Connection& c) -> Result<Inventory> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    Inventory inv;
    {
      Statement s = c.Prepare(
          "SELECT item_id, item_class, display_name FROM inventory WHERE player = ?1 ORDER BY id");
      s.Bind(1, me.value().row);
      while (s.Step()) inv.items.push_back(OwnedItem{s.Text(0), s.Text(1), s.Text(2)});
    }
    Statement b = c.Prepare("SELECT currency, amount FROM balances WHERE player = ?1");
    b.Bind(1, me.value().row);
    while (b.Step()) inv.balances[b.Text(0)] = std::int32_t(b.Int(1));
    return inv;
  });
}

Result<PurchaseReceipt> Service::Buy(std::string_view ticket, std::string_view itemId,
                                     std::int64_t price, std::string_view currency) {
  return impl_->Transact<PurchaseReceipt>(true, [&](Connection& c) -> Result<PurchaseReceipt> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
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
    {
      Statement s = c.Prepare("SELECT 1 FROM inventory WHERE player = ?1 AND item_id = ?2");
      s.Bind(1, row).Bind(2, item->itemId);
      if (s.Step()) return Fail(ErrorCode::kAlreadyOwned, "Item \"" + item->itemId + "\" is already owned");
    }
    std::int64_t balance = impl_->BalanceOf(c, row, currency);
    if (balance < price) {
      return Fail(ErrorCode::kInsufficientFunds, "Not enough " + std::string(currency) + ": " +
                                                     std::to_string(balance) + " held, " +
                                                     std::to_string(price) + " needed");
    }
    impl_->Move(c, row, currency, -price, balance - price, "purchase", item->itemId);
    c.Prepare(
         "INSERT INTO inventory(player, item_id, item_class, display_name, acquired_at) "
         "VALUES(?1, ?2, ?3, ?4, ?5)")
        .Bind(1, row)
        .Bind(2, item->itemId)
        .Bind(3, item->itemClass)
        .Bind(4, item->displayName)
        .Bind(5, impl_->Now())
        .Run();
    return PurchaseReceipt{item->itemId, std::string(currency), std::int32_t(price),
                           std::int32_t(balance - price)};
  });
}

Result<Balance> Service::Grant(std::string_view ticket, std::int64_t amount, std::string_view currency) {
  return impl_->Transact<Balance>(true, [&](Connection& c) -> Result<Balance> {
    Result<Caller> me = impl_->Authenticate(c, ticket);
    if (!me) return me.error();
    if (!IsCurrency(currency)) return Fail(ErrorCode::kInvalidRequest, "currency must be \"CO\" or \"DM\"");
    std::int64_t bound = impl_->seed.GrantBound(currency);
    if (amount <= 0 || amount > bound) {
      return Fail(ErrorCode::kOutOfBounds, "A grant of " + std::string(currency) + " must be from 1 to " +
                                               std::to_string(bound) + ", not " + std::to_string(amount));
    }
    std::int64_t row = me.value().row;
    std::int64_t balance = impl_->BalanceOf(c, row, currency);
    if (balance + amount > std::numeric_limits<std::int32_t>::max()) {
      return Fail(ErrorCode::kOutOfBounds, "The " + std::string(currency) + " balance would exceed 2147483647");
    }
    impl_->Move(c, row, currency, amount, balance + amount, "grant", "");
    return Balance{std::string(currency), std::int32_t(balance + amount)};
  });
}

Result<std::vector<AccountAudit>> Service::Audit() {
  using Audits = std::vector<AccountAudit>;
  return impl_->Transact<Audits>(false, [&](Connection& c) -> Result<Audits> {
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
          "SELECT delta, balance_after, reason FROM ledger WHERE player = ?1 AND currency = ?2 ORDER BY id");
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
