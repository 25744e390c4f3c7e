// The game's client of the game backend.
//
// Every operation takes a success and a failure callback. The call only sends the request: the
// answer is worked out on a worker thread (the embedded service, or an HTTP request), and its
// callback runs on the main thread inside a later Pump() — never inside the call itself, and never
// inside the Pump() that was running when the request was made. Requests are handled by several
// worker threads, so answers may arrive in any order, not in the order the calls were made.
//
// Two modes, chosen by BackendClientSettings::backendUrl:
//   embedded (empty URL, the default): the service runs in-process on a SQLite file in the user's
//     data folder; no network is used.
//   HTTP ("http://host:port"): the requests go to a skirmish-backend server.
//
// Sign-in stores the session ticket inside the client; every later operation sends it, and the
// service acts on that ticket's player. The ticket never reaches a callback or the log.
//
// Callback contract: a callback may call any operation of this client (the answer comes in a later
// Pump) and may destroy objects of the game; it must not destroy the client. Callbacks of answers
// still pending when the client is destroyed never run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/records.h"

namespace sk::net {
class WebRequest;
}

namespace sk {

// The fewest coins a match pays (the backend's own floor for a coin grant).
inline constexpr int kMatchCoinFloor = backend::kCoinAwardFloor;

using backend::Balance;
using backend::CatalogEntry;
using backend::ErrorCode;
using backend::Inventory;
using backend::OwnedItem;
using backend::PlayerData;
using backend::Profile;
using backend::PurchaseReceipt;
using backend::ServerTime;
using backend::TitleData;

struct BackendError {
  ErrorCode code = ErrorCode::kServerError;
  // What went wrong. Exactly "User not found" / "Name not available" in those two cases.
  std::string message;
  // One printable line for the log: operation, message, code and (HTTP) status.
  std::string report;
};

struct SignInResult {
  std::string playerId;  // the backend's identifier of the player
  bool newlyCreated = false;
};

struct WriteDone {};  // the answer of WritePlayerData: success only

struct BackendClientSettings {
  // Empty: embedded. Otherwise the server's base URL, e.g. "http://127.0.0.1:8080" (a path prefix
  // such as "http://host:8080/skirmish" is kept in front of every route).
  std::string backendUrl;
  // Embedded mode: the database is dataFolder/backend.sqlite; the seed folder holds the title data,
  // catalog and starting balances (content/backend).
  std::filesystem::path dataFolder;
  std::filesystem::path seedFolder;
  // Embedded mode: the service's clock, seconds since the Unix epoch (UTC). Empty: the system
  // clock. Headless runs pass the platform clock so server time follows it.
  std::function<std::int64_t()> clock;
  // HTTP mode: the page the connectivity check asks for. Empty: backendUrl + "/health".
  std::string connectivityUrl;
  // Sent as X-Title-Id with every HTTP request when set.
  std::string titleId;
  // Worker threads that carry requests; 0: 2 embedded, 4 HTTP.
  int workerThreads = 0;
};

class BackendClient {
 public:
  template <class T>
  using OnSuccess = std::function<void(const T&)>;
  using OnFailure = std::function<void(const BackendError&)>;

  // Never null. If the client cannot be set up (a bad URL, a broken database, a bad seed), every
  // operation fails with kServerError and a message saying why, and `error` (when given) says it
  // at once.
  static std::unique_ptr<BackendClient> Create(const BackendClientSettings& settings,
                                               std::string* error = nullptr);
  ~BackendClient();
  BackendClient(const BackendClient&) = delete;
  BackendClient& operator=(const BackendClient&) = delete;

  // --- Operations (main thread) ---

  // Without `createAccount`, an unknown identifier fails with "User not found".
  void SignIn(const std::string& customId, bool createAccount, OnSuccess<SignInResult> done,
              OnFailure failed);
  // Fails with "Name not available" when another player holds the name. Answers the name.
  void SetDisplayName(const std::string& displayName, OnSuccess<std::string> done, OnFailure failed);
  // `playerId`: empty or the signed-in player's own id (another id fails with kForbidden).
  void ReadProfile(const std::string& playerId, OnSuccess<Profile> done, OnFailure failed);
  void ReadPlayerData(const std::string& playerId, OnSuccess<PlayerData> done, OnFailure failed);
  // Writes only the keys given; the others keep their values.
  void WritePlayerData(PlayerData data, OnSuccess<WriteDone> done, OnFailure failed);
  void ReadTitleData(OnSuccess<TitleData> done, OnFailure failed);
  void ReadServerTime(OnSuccess<ServerTime> done, OnFailure failed);
  void ReadCatalog(OnSuccess<std::vector<CatalogEntry>> done, OnFailure failed);
  void ReadInventory(OnSuccess<Inventory> done, OnFailure failed);
  // The service charges the catalog's price; a `price` that differs from it is refused.
  void BuyItem(const std::string& itemId, std::int32_t price, const std::string& currency,
               OnSuccess<PurchaseReceipt> done, OnFailure failed);
  // `amount` must be positive and within the title data's bound for the currency, and the
  // service's rules must allow it (a match's coins once, the daily reward once a day, rewarded
  // videos up to the day's cap). HTTP mode: a grant that cannot reach the server still fails
  // (kNetwork), but is kept (in the data folder, when there is one) and sent again by the next
  // successful sign-in before it answers, so that what the game reads after signing in holds
  // it; the service credits it once, however often it arrives.
  void GrantCurrency(std::int32_t amount, const std::string& currency, OnSuccess<Balance> done,
                     OnFailure failed);
  // Grants kept because the server could not be reached, not yet credited.
  std::size_t PendingGrantCount() const;

  // The connectivity check: embedded mode answers at once with a non-empty body and no network;
  // HTTP mode asks the server's health page (or connectivityUrl). Poll the request until done.
  std::shared_ptr<net::WebRequest> StartConnectivityCheck();

  // --- Frame and test plumbing ---

  // Runs the callbacks of the answers that are in; call once per frame on the main thread.
  void Pump();
  // Requests whose callbacks have not run yet.
  std::size_t PendingCount() const;
  // Blocks until every request sent so far has its answer in (Pump then runs them). True when
  // that happened within `timeout`. For tools and tests; a frame never waits.
  bool WaitIdle(std::chrono::milliseconds timeout);
  // WaitIdle and Pump until nothing is pending, including requests that callbacks send. True when
  // settled within `timeout`. For tools and tests.
  bool Drain(std::chrono::milliseconds timeout);

  // --- Settings ---

  bool IsEmbedded() const;
  void SetTitleId(const std::string& titleId);
  const std::string& TitleId() const;
  bool IsSignedIn() const;
  // Replaces the session ticket. Only for tests of the service's ticket checks.
  void OverrideSessionTicketForTesting(const std::string& ticket);

  struct Impl;

 private:
  explicit BackendClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sk
