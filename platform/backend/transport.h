// How a BackendClient reaches the service: synchronous calls, made on the client's worker threads.
// Internal to platform/backend.
#pragma once

#include <memory>
#include <string>

#include "backend/service.h"
#include "platform/backend/backend_client.h"

namespace sk::backend_transport {

using backend::Result;

class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<backend::Session> SignIn(const std::string& customId, bool createAccount) = 0;
  virtual Result<std::string> SetDisplayName(const std::string& ticket, const std::string& name) = 0;
  virtual Result<Profile> ReadProfile(const std::string& ticket, const std::string& playerId) = 0;
  virtual Result<PlayerData> ReadPlayerData(const std::string& ticket, const std::string& playerId) = 0;
  virtual Result<backend::Done> WritePlayerData(const std::string& ticket, const PlayerData& data) = 0;
  virtual Result<TitleData> ReadTitleData(const std::string& ticket) = 0;
  virtual Result<ServerTime> ReadServerTime(const std::string& ticket) = 0;
  virtual Result<std::vector<CatalogEntry>> ReadCatalog(const std::string& ticket) = 0;
  virtual Result<Inventory> ReadInventory(const std::string& ticket) = 0;
  // `requestKey`: chosen once per purchase or grant and sent again with every retry of it, so the
  // service carries it out once however often it arrives.
  virtual Result<PurchaseReceipt> Buy(const std::string& ticket, const std::string& itemId, std::int32_t price,
                                      const std::string& currency, const std::string& requestKey) = 0;
  virtual Result<Balance> Grant(const std::string& ticket, std::int32_t amount, const std::string& currency,
                                const std::string& requestKey) = 0;
  virtual std::shared_ptr<net::WebRequest> StartConnectivityCheck() = 0;
  virtual bool embedded() const = 0;
  // HTTP only: the title identifier sent with each request (read on worker threads).
  virtual void SetTitleId(const std::string&) {}
};

// Null with `error` set when the service cannot be opened.
std::unique_ptr<Transport> MakeEmbedded(const BackendClientSettings& settings, std::string* error);
// Null with `error` set when the URL cannot be used.
std::unique_ptr<Transport> MakeHttp(const BackendClientSettings& settings, std::string* error);
// Fails every operation with `message`: a client that could not be set up still answers.
std::unique_ptr<Transport> MakeBroken(bool embedded, std::string message);

}  // namespace sk::backend_transport
