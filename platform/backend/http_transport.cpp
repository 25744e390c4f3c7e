// HTTP mode: each request is a POST with a JSON body to a skirmish-backend server.
#include <mutex>
#include <nlohmann/json.hpp>

#include "backend/wire.h"
#include "platform/backend/transport.h"
#include "platform/net/http_exchange.h"
#include "platform/net/web_request.h"

namespace sk::backend_transport {
namespace {

using nlohmann::json;

class Http final : public Transport {
 public:
  Http(std::string base, std::string prefix, std::string healthUrl)
      : base_(std::move(base)), prefix_(std::move(prefix)), healthUrl_(std::move(healthUrl)) {}

  Result<backend::Session> SignIn(const std::string& customId, bool createAccount) override {
    return Call<backend::Session>("/v1/sign-in", {{"customId", customId}, {"createAccount", createAccount}}, "",
                                  [](std::string_view b, backend::Session* o, std::string* e) {
                                    return backend::wire::Decode(b, o, e);
                                  });
  }
  Result<std::string> SetDisplayName(const std::string& ticket, const std::string& name) override {
    return Call<std::string>("/v1/display-name", {{"displayName", name}}, ticket, backend::wire::DecodeDisplayName);
  }
  Result<Profile> ReadProfile(const std::string& ticket, const std::string& playerId) override {
    return Call<Profile>("/v1/profile", PlayerBody(playerId), ticket,
                         [](std::string_view b, Profile* o, std::string* e) { return backend::wire::Decode(b, o, e); });
  }
  Result<PlayerData> ReadPlayerData(const std::string& ticket, const std::string& playerId) override {
    return Call<PlayerData>("/v1/player-data/read", PlayerBody(playerId), ticket, backend::wire::DecodeData);
  }
  Result<backend::Done> WritePlayerData(const std::string& ticket, const PlayerData& data) override {
    return Call<backend::Done>("/v1/player-data/write", {{"data", data}}, ticket,
                               [](std::string_view, backend::Done*, std::string*) { return true; });
  }
  Result<TitleData> ReadTitleData(const std::string& ticket) override {
    return Call<TitleData>("/v1/title-data", json::object(), ticket, backend::wire::DecodeData);
  }
  Result<ServerTime> ReadServerTime(const std::string& ticket) override {
    return Call<ServerTime>("/v1/server-time", json::object(), ticket,
                            [](std::string_view b, ServerTime* o, std::string* e) { return backend::wire::Decode(b, o, e); });
  }
  Result<std::vector<CatalogEntry>> ReadCatalog(const std::string& ticket) override {
    return Call<std::vector<CatalogEntry>>("/v1/catalog", json::object(), ticket,
                                           [](std::string_view b, std::vector<CatalogEntry>* o, std::string* e) {
                                             return backend::wire::Decode(b, o, e);
                                           });
  }
  Result<Inventory> ReadInventory(const std::string& ticket) override {
    return Call<Inventory>("/v1/inventory", json::object(), ticket,
                           [](std::string_view b, Inventory* o, std::string* e) { return backend::wire::Decode(b, o, e); });
  }
  Result<PurchaseReceipt> Buy(const std::string& ticket, const std::string& itemId, std::int32_t price,
                              const std::string& currency) override {
    return Call<PurchaseReceipt>("/v1/purchase", {{"itemId", itemId}, {"price", price}, {"currency", currency}}, ticket,
                                 [](std::string_view b, PurchaseReceipt* o, std::string* e) {
                                   return backend::wire::Decode(b, o, e);
                                 });
  }
  Result<Balance> Grant(const std::string& ticket, std::int32_t amount, const std::string& currency) override {
    return Call<Balance>("/v1/currency/grant", {{"amount", amount}, {"currency", currency}}, ticket,
                         [](std::string_view b, Balance* o, std::string* e) { return backend::wire::Decode(b, o, e); });
  }
  std::shared_ptr<net::WebRequest> StartConnectivityCheck() override { return net::WebRequest::Get(healthUrl_); }
  bool embedded() const override { return false; }
  void SetTitleId(const std::string& titleId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    titleId_ = titleId;
  }

 private:
  static json PlayerBody(const std::string& playerId) {
    json body = json::object();
    if (!playerId.empty()) body["playerId"] = playerId;
    return body;
  }

  template <class T, class Decoder>
  Result<T> Call(const char* route, const json& body, const std::string& ticket, Decoder decode) {
    net::HttpExchange x;
    x.method = "POST";
    x.url = base_ + prefix_ + route;
    x.contentType = "application/json";
    x.connectTimeout = std::chrono::seconds(5);
    x.readTimeout = std::chrono::seconds(10);
    x.writeTimeout = std::chrono::seconds(5);
    if (!ticket.empty()) x.headers.emplace_back("Authorization", "Bearer " + ticket);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!titleId_.empty()) x.headers.emplace_back("X-Title-Id", titleId_);
    }
    std::string text;
    try {
      text = body.dump();
    } catch (const json::type_error&) {
      // The embedded service refuses such text too; replacing the bad bytes would store something
      // other than what the game sent.
      return backend::Error{ErrorCode::kInvalidRequest, "A text of the request is not valid UTF-8", ""};
    }
    x.body = std::move(text);
    net::HttpAnswer res = net::Exchange(x);
    if (!res.reached) {
      return backend::Error{ErrorCode::kNetwork, "Cannot reach the backend at " + base_, res.error};
    }
    std::string status = "HTTP " + std::to_string(res.status);
    if (res.status == 200) {
      T value{};
      std::string problem;
      if (!decode(res.body, &value, &problem)) {
        return backend::Error{ErrorCode::kServerError, "The backend's answer could not be read: " + problem, status};
      }
      return value;
    }
    backend::Error error;
    std::string raw, problem;
    if (!backend::wire::Decode(res.body, &error, &raw, &problem)) {
      return backend::Error{res.status < 500 ? ErrorCode::kInvalidRequest : ErrorCode::kServerError,
                            "The backend refused the request (" + status + ")", status};
    }
    error.detail = status + " " + raw;
    return error;
  }

  std::string base_, prefix_, healthUrl_;
  std::mutex mutex_;
  std::string titleId_;
};

}  // namespace

std::unique_ptr<Transport> MakeHttp(const BackendClientSettings& settings, std::string* error) {
  const std::string& url = settings.backendUrl;
  std::size_t scheme = url.find("://");
  std::string s = scheme == std::string::npos ? "" : url.substr(0, scheme);
  if (s != "http" && s != "https") {
    *error = "backend URL must start with http:// or https:// (got \"" + url + "\")";
    return nullptr;
  }
  std::size_t slash = url.find('/', scheme + 3);
  std::string base = url.substr(0, slash);
  std::string prefix = slash == std::string::npos ? "" : url.substr(slash);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  if (base.size() <= scheme + 3 || !net::UsableHttpBase(base)) {
    *error = "backend URL has no usable host: \"" + url + "\"";
    return nullptr;
  }
  std::string health = settings.connectivityUrl.empty() ? base + prefix + "/health" : settings.connectivityUrl;
  return std::make_unique<Http>(base, prefix, health);
}

}  // namespace sk::backend_transport
