// Embedded mode: the service runs in this process on a SQLite file in the user's data folder.
#include <system_error>

#include "platform/backend/transport.h"
#include "platform/net/web_request.h"

namespace sk::backend_transport {
namespace {

// Passes each call straight to the in-process service on the worker thread that makes it. No lock
// is taken here, so calls from several workers can be inside the service at once. Refusals come
// back as the service's own errors, unchanged.
class Embedded final : public Transport {
 public:
  explicit Embedded(std::unique_ptr<backend::Service> service) : service_(std::move(service)) {}

  Result<backend::Session> SignIn(const std::string& customId, bool createAccount) override {
    return service_->SignIn(customId, createAccount);
  }
  Result<std::string> SetDisplayName(const std::string& ticket, const std::string& name) override {
    return service_->SetDisplayName(ticket, name);
  }
  Result<Profile> ReadProfile(const std::string& ticket, const std::string& playerId) override {
    return service_->ReadProfile(ticket, playerId);
  }
  Result<PlayerData> ReadPlayerData(const std::string& ticket, const std::string& playerId) override {
    return service_->ReadPlayerData(ticket, playerId);
  }
  Result<backend::Done> WritePlayerData(const std::string& ticket, const PlayerData& data) override {
    return service_->WritePlayerData(ticket, data);
  }
  Result<TitleData> ReadTitleData(const std::string& ticket) override { return service_->ReadTitleData(ticket); }
  Result<ServerTime> ReadServerTime(const std::string& ticket) override { return service_->ReadServerTime(ticket); }
  Result<std::vector<CatalogEntry>> ReadCatalog(const std::string& ticket) override {
    return service_->ReadCatalog(ticket);
  }
  Result<Inventory> ReadInventory(const std::string& ticket) override { return service_->ReadInventory(ticket); }
  // The key is passed on, but nothing is retried here as it is in HTTP mode: there is no
  // connection to lose between the service and its answer.
  Result<PurchaseReceipt> Buy(const std::string& ticket, const std::string& itemId, std::int32_t price,
                              const std::string& currency, const std::string& requestKey) override {
    return service_->Buy(ticket, itemId, price, currency, requestKey);
  }
  Result<Balance> Grant(const std::string& ticket, std::int32_t amount, const std::string& currency,
                        const std::string& requestKey) override {
    return service_->Grant(ticket, amount, currency, requestKey);
  }
  // Nothing to reach: the service is here.
  std::shared_ptr<net::WebRequest> StartConnectivityCheck() override {
    return net::WebRequest::Answered("embedded backend");
  }
  bool embedded() const override { return true; }

 private:
  std::unique_ptr<backend::Service> service_;
};

// A client that could not be set up still answers every request, with the reason.
class Broken final : public Transport {
 public:
  Broken(bool embedded, std::string message) : embedded_(embedded), message_(std::move(message)) {}
  // One function serves every operation because a Result of any type can be made from an Error. It
  // only reads members set in the constructor, so workers may call it at the same time.
  backend::Error Fail() const { return backend::Error{ErrorCode::kServerError, message_, "client not set up"}; }

  Result<backend::Session> SignIn(const std::string&, bool) override { return Fail(); }
  Result<std::string> SetDisplayName(const std::string&, const std::string&) override { return Fail(); }
  Result<Profile> ReadProfile(const std::string&, const std::string&) override { return Fail(); }
  Result<PlayerData> ReadPlayerData(const std::string&, const std::string&) override { return Fail(); }
  Result<backend::Done> WritePlayerData(const std::string&, const PlayerData&) override { return Fail(); }
  Result<TitleData> ReadTitleData(const std::string&) override { return Fail(); }
  Result<ServerTime> ReadServerTime(const std::string&) override { return Fail(); }
  Result<std::vector<CatalogEntry>> ReadCatalog(const std::string&) override { return Fail(); }
  Result<Inventory> ReadInventory(const std::string&) override { return Fail(); }
  Result<PurchaseReceipt> Buy(const std::string&, const std::string&, std::int32_t, const std::string&,
                              const std::string&) override {
    return Fail();
  }
  Result<Balance> Grant(const std::string&, std::int32_t, const std::string&, const std::string&) override {
    return Fail();
  }
  // In HTTP mode the check is pointed at a URL that names no host, so no server can answer it.
  std::shared_ptr<net::WebRequest> StartConnectivityCheck() override {
    // Embedded: the network is not the problem, so the check passes and sign-in reports the cause.
    return embedded_ ? net::WebRequest::Answered("embedded backend") : net::WebRequest::Get("invalid:");
  }
  bool embedded() const override { return embedded_; }

 private:
  bool embedded_;
  std::string message_;
};

}  // namespace

// Checks the settings, creates the data folder, then opens the service, and stops at the first
// step that fails. `error` is written without a null check, so the caller must pass a real string;
// it is left untouched on success.
std::unique_ptr<Transport> MakeEmbedded(const BackendClientSettings& settings, std::string* error) {
  if (settings.dataFolder.empty()) {
    *error = "embedded backend: no data folder given";
    return nullptr;
  }
  if (settings.seedFolder.empty()) {
    *error = "embedded backend: no seed folder given";
    return nullptr;
  }
  std::error_code ec;
  // SQLite can create the database file but not its folder, so this has to come before Open.
  // Missing parents are created too, and an existing folder is no error. With the error_code
  // overload a denied permission comes back in `ec` instead of as an exception.
  std::filesystem::create_directories(settings.dataFolder, ec);
  if (ec) {
    *error = "embedded backend: cannot create " + settings.dataFolder.string() + ": " + ec.message();
    return nullptr;
  }
  backend::ServiceConfig config;
  config.databasePath = (settings.dataFolder / "backend.sqlite").string();
  config.seedFolder = settings.seedFolder.string();
  // Copied as it stands, empty or not. The service reads it on worker threads, so a clock given
  // here must be callable from them.
  config.clock = settings.clock;
  std::string why;
  auto service = backend::Service::Open(config, &why);
  if (!service) {
    *error = "embedded backend: " + why;
    return nullptr;
  }
  return std::make_unique<Embedded>(std::move(service));
}

// Never returns null, so the client has a transport to call whatever went wrong. `embedded`
// changes only the connectivity check and what embedded() answers; the operations fail alike in
// both modes.
std::unique_ptr<Transport> MakeBroken(bool embedded, std::string message) {
  return std::make_unique<Broken>(embedded, std::move(message));
}

}  // namespace sk::backend_transport
