// The game-backend service: accounts by custom identifier, sessions, display names, player data,
// title data, server time, catalog, inventory and the two currencies.
//
// Every operation but SignIn takes the session ticket that SignIn handed out and acts on that
// ticket's player only. Each operation is one transaction (SQLite, or PostgreSQL shared by
// several processes): it either happens whole or not
// at all, and a storage failure is reported as kServerError, never as a success. The service
// decides what money moves: prices come from the catalog, grants are bounded by the title data,
// and every balance change is written to a ledger in the same transaction.
//
// All methods are thread-safe; the HTTP front end and the embedded client call them from
// worker threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/records.h"
#include "backend/seed.h"

namespace sk::backend {

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : error_(std::move(error)) {}  // NOLINT
  explicit operator bool() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const Error& error() const { return error_; }

 private:
  std::optional<T> value_;
  Error error_;
};

struct Done {};  // the answer of operations that only succeed or fail

namespace store {
class Store;
}

struct ServiceConfig {
  std::string databasePath;  // SQLite file, created when missing; unused when `postgres` is set
  std::string seedFolder;    // title_data.json, catalog.json, starting_balances.json
  // Seconds since the Unix epoch, UTC. Empty: the system clock. Headless runs and tests put their
  // own clock here so that server time and ticket expiry follow it.
  std::function<std::int64_t()> clock;
  std::int64_t sessionLifetimeSeconds = 7 * 24 * 3600;
  int busyTimeoutMs = 5000;  // another process holding the write lock
  // PostgreSQL instead of SQLite: a libpq connection string (postgresql://... or key=value).
  // Several services, in several processes, may share one database.
  std::string postgres;
  // Opens the PostgreSQL store (`store::OpenPostgres` of sk_backend_postgres). Only the programs
  // that serve or load-test PostgreSQL set it and link libpq; the game's embedded backend does not.
  std::unique_ptr<store::Store> (*openPostgres)(const std::string& conninfo) = nullptr;
  // Connections open at once; 0: no limit on SQLite, 16 on PostgreSQL (whose server limits the
  // connections of all processes together).
  int maxConnections = 0;
  // The shortest time from a match's start (its "match_list" raise) to its coin grant: the
  // arena's countdown alone is longer, so a grant sooner than that is for no real match.
  std::int64_t minMatchSeconds = 10;
};

struct Session {
  std::string playerId;
  std::string ticket;  // the caller's secret; the service keeps only its SHA-256
  bool newlyCreated = false;
};

// One account's currency as the ledger sees it: `balance` must equal `opening` + `changes`, and
// every entry's running balance must match its recorded one.
struct AccountAudit {
  std::string playerId;
  std::string customId;
  std::string currency;
  std::int64_t balance = 0;
  std::int64_t opening = 0;
  std::int64_t changes = 0;   // sum of the deltas after the opening entry
  std::int64_t entries = 0;   // ledger entries after the opening entry
  std::string problem;        // empty when consistent
};

// Bounds on what a request may carry; the HTTP front end reports them in its README.
inline constexpr std::size_t kMaxCustomIdBytes = 128;
inline constexpr std::size_t kMinDisplayNameChars = 3;
inline constexpr std::size_t kMaxDisplayNameChars = 24;
inline constexpr std::size_t kMaxDataKeyBytes = 64;
inline constexpr std::size_t kMaxDataValueBytes = 1000;
inline constexpr std::size_t kMaxKeysPerWrite = 20;
inline constexpr std::size_t kMaxKeysPerPlayer = 64;
inline constexpr int kMaxSessionsPerPlayer = 32;
inline constexpr std::size_t kMaxRequestKeyBytes = 64;
inline constexpr int kMaxOpenMatches = 3;  // started matches still waiting for their coins

class Service {
 public:
  // Loads and checks the seed, opens (or creates and migrates) the database. On failure returns
  // null and says what is wrong in `error`.
  static std::unique_ptr<Service> Open(const ServiceConfig& config, std::string* error);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Without `createAccount`, an unknown identifier fails with kUserNotFound ("User not found").
  // With it, a new account gets the starting balances; an existing one simply signs in.
  Result<Session> SignIn(std::string_view customId, bool createAccount);

  // kNameNotAvailable ("Name not available") when another player holds the name.
  Result<std::string> SetDisplayName(std::string_view ticket, std::string_view displayName);

  // `playerId` may be empty (the ticket's player) or must be the ticket's player: a ticket never
  // reads someone else's record (kForbidden).
  Result<Profile> ReadProfile(std::string_view ticket, std::string_view playerId);
  Result<PlayerData> ReadPlayerData(std::string_view ticket, std::string_view playerId);
  // Writes only the keys given; the others keep their values.
  Result<Done> WritePlayerData(std::string_view ticket, const PlayerData& data);

  Result<TitleData> ReadTitleData(std::string_view ticket);
  Result<ServerTime> ReadServerTime(std::string_view ticket);
  Result<std::vector<CatalogEntry>> ReadCatalog(std::string_view ticket);
  Result<Inventory> ReadInventory(std::string_view ticket);

  // Charges the catalog price: a `price` that differs from it is refused (kPriceMismatch), as is an
  // item already owned, and a balance below the price (kInsufficientFunds).
  //
  // `requestKey` (optional, 1-64 letters, digits, '_', '-', chosen by the client per purchase or
  // grant): a request whose key this player has used before is not carried out again; it answers
  // what the first one answered. A client that lost an answer retries with the same key.
  Result<PurchaseReceipt> Buy(std::string_view ticket, std::string_view itemId,
                              std::int64_t price, std::string_view currency,
                              std::string_view requestKey = {});
  // `amount` must be positive and at most GrantBound(currency) (kOutOfBounds), and the game's
  // rules must allow it (kLimitReached):
  //   "CO"  the award of a match on record: a "match_list" write raised a counter at least
  //         minMatchSeconds ago, and that match has not been credited (oldest match first);
  //   "DM"  the daily reward (exactly "diamonds_daily", once per UTC day), or a rewarded video
  //         (at most "diamond_per_ads", at most "max_ads_per_day" of them per UTC day).
  Result<Balance> Grant(std::string_view ticket, std::int64_t amount, std::string_view currency,
                        std::string_view requestKey = {});

  const Seed& seed() const;
  std::int64_t Now() const;

  // Operator's check of every account against its ledger. Not reachable over HTTP.
  Result<std::vector<AccountAudit>> Audit();

 private:
  struct Impl;
  explicit Service(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sk::backend
