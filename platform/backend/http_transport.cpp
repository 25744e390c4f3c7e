// HTTP mode: each request is a POST with a JSON body to a skirmish-backend server.
#ifndef __EMSCRIPTEN__
#include <httplib.h>
#endif

#include <memory>
#include <mutex>
#include <vector>
#include <thread>
#include <type_traits>
#include <nlohmann/json.hpp>

#include "backend/wire.h"
#include "platform/backend/transport.h"
#include "platform/net/http_exchange.h"
#include "platform/net/web_request.h"

namespace sk::backend_transport {
namespace {

using nlohmann::json;

// Turns each backend operation into a JSON body, a route and a decoder, and hands them to Call,
// which adds the headers, sends through the platform's Send and maps the answer to a value or a
// backend error. Buy and Grant wrap that in Retried, because they carry a request key. Several
// worker threads use one instance at once while SetTitleId comes from the main thread, so mutex_
// guards the title id and, outside the browser, the idle connections; the URLs are set at
// construction and read without it. MakeHttp checks and splits the configured URL before building
// the object.
class Http final : public Transport {
 public:
  Http(std::string base, std::string prefix, std::string healthUrl)
      : base_(std::move(base)), prefix_(std::move(prefix)), healthUrl_(std::move(healthUrl)) {}

  Result<backend::Session> SignIn(const std::string& customId, bool createAccount) override {
    // The empty ticket makes Call leave out the Authorization header, since no session exists yet.
    return Call<backend::Session>("/v1/sign-in", {{"customId", customId}, {"createAccount", createAccount}}, "",
                                  [](std::string_view b, backend::Session* o, std::string* e) {
                                    // Decode is overloaded on its output type, so a lambda picks
                                    // the overload; a decoder with a name of its own, such as
                                    // DecodeDisplayName, is passed directly.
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
    // The decoder ignores the body: status 200 alone counts as success here, and the empty Done is
    // returned.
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
                              const std::string& currency, const std::string& requestKey) override {
    // The lambda captures requestKey by reference, so every try sends the same key. A fresh key
    // per try would make a repeated purchase look like a new one.
    return Retried([&] {
      return Call<PurchaseReceipt>("/v1/purchase", {{"itemId", itemId}, {"price", price}, {"currency", currency}},
                                   ticket,
                                   [](std::string_view b, PurchaseReceipt* o, std::string* e) {
                                     return backend::wire::Decode(b, o, e);
                                   },
                                   requestKey);
    });
  }
  Result<Balance> Grant(const std::string& ticket, std::int32_t amount, const std::string& currency,
                        const std::string& requestKey) override {
    return Retried([&] {
      return Call<Balance>(
          "/v1/currency/grant", {{"amount", amount}, {"currency", currency}}, ticket,
          [](std::string_view b, Balance* o, std::string* e) { return backend::wire::Decode(b, o, e); }, requestKey);
    });
  }
  std::shared_ptr<net::WebRequest> StartConnectivityCheck() override { return net::WebRequest::Get(healthUrl_); }
  // BackendClient relies on this answer to keep grants that failed with kNetwork for the next
  // sign-in.
  bool embedded() const override { return false; }
  void SetTitleId(const std::string& titleId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    titleId_ = titleId;
  }

 private:
  static json PlayerBody(const std::string& playerId) {
    // Starts as an explicit object because a default json value is null and would be sent as
    // "null" when playerId is empty. With an empty id the body is {}, which leaves the choice of
    // player to the ticket.
    json body = json::object();
    if (!playerId.empty()) body["playerId"] = playerId;
    return body;
  }

  // A purchase or grant whose answer was lost (the connection dropped, the server restarted) is
  // sent again with its request key, which the service answers with the first outcome instead of
  // carrying it out twice. A few tries over about two seconds ride out a server restart.
  template <class F>
  static std::invoke_result_t<F> Retried(F call) {
    auto result = call();
    // Only kNetwork is tried again; any other error is the outcome and is returned at once. There
    // are at most four calls, with pauses of 150, 600 and 1350 ms between them, 2.1 s in all plus
    // the time the calls take. The pause blocks the worker thread but holds no lock or connection,
    // as those are released when Call returns.
    for (int attempt = 1; attempt < 4 && !result && result.error().code == ErrorCode::kNetwork; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150 * attempt * attempt));
      result = call();
    }
    return result;
  }

  template <class T, class Decoder>
  Result<T> Call(const char* route, const json& body, const std::string& ticket, Decoder decode,
                 const std::string& requestKey = "") {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!ticket.empty()) headers.emplace_back("Authorization", "Bearer " + ticket);
    if (!requestKey.empty()) headers.emplace_back("Idempotency-Key", requestKey);
    {
      // The title id is copied into the headers and the lock released before sending, so a slow
      // request holds up neither SetTitleId nor the other workers. Send's Lease also takes this
      // non-recursive mutex, so keeping it locked until then would deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!titleId_.empty()) headers.emplace_back("X-Title-Id", titleId_);
    }
    std::string text;
    try {
      // With its default settings dump throws type_error on invalid UTF-8. Catching it here gives
      // kInvalidRequest, where BackendClient's general handler would report kServerError.
      text = body.dump();
    } catch (const json::type_error&) {
      // The embedded service refuses such text too; replacing the bad bytes would store something
      // other than what the game sent.
      return backend::Error{ErrorCode::kInvalidRequest, "A text of the request is not valid UTF-8", ""};
    }
    net::HttpAnswer res = Send(prefix_ + route, headers, std::move(text));
    // No HTTP answer arrived at all. The kNetwork code is what Retried repeats on and what makes
    // BackendClient keep a grant, so other failures must not use it lightly.
    if (!res.reached) {
      return backend::Error{ErrorCode::kNetwork, "Cannot reach the backend at " + base_, res.error};
    }
    std::string status = "HTTP " + std::to_string(res.status);
    // Any status other than 200, even another 2xx, is handled as an error below.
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
    // A body that decodes as a backend error is taken at its word whatever the status: a 503
    // carrying one keeps the backend's own code. The status is interpreted only when decoding
    // fails: 502, 503 and 504 become kNetwork, 404 becomes kInvalidRequest and 500 becomes
    // kServerError.
    if (!backend::wire::Decode(res.body, &error, &raw, &problem)) {
      // A proxy or gateway in front of the backend answering for it (the page's own server, a
      // load balancer): the backend itself was not reached, so the request may be sent again.
      if (res.status == 502 || res.status == 503 || res.status == 504)
        return backend::Error{ErrorCode::kNetwork, "Cannot reach the backend at " + base_, status};
      return backend::Error{res.status < 500 ? ErrorCode::kInvalidRequest : ErrorCode::kServerError,
                            "The backend refused the request (" + status + ")", status};
    }
    // The detail ends up in the log report that BackendClient builds, not in the message.
    error.detail = status + " " + raw;
    return error;
  }

#ifdef __EMSCRIPTEN__
  // A page's requests go through the browser's fetch, which keeps its own connections.
  net::HttpAnswer Send(const std::string& path, const std::vector<std::pair<std::string, std::string>>& headers,
                       std::string text) {
    net::HttpExchange x;
    x.method = "POST";
    x.url = base_ + path;
    x.contentType = "application/json";
    x.connectTimeout = std::chrono::seconds(5);
    x.readTimeout = std::chrono::seconds(10);
    x.writeTimeout = std::chrono::seconds(5);
    x.headers = headers;
    x.body = std::move(text);
    return net::Exchange(x);
  }
#else
  net::HttpAnswer Send(const std::string& path, const std::vector<std::pair<std::string, std::string>>& headers,
                       std::string text) {
    // Owns the connection for the whole exchange and, on leaving by either return, puts it back or
    // drops it according to keep.
    Lease lease(*this);
    httplib::Headers h;
    for (auto& [k, v] : headers) h.emplace(k, v);
    auto res = lease.client->Post(path, h, text, "application/json");
    net::HttpAnswer answer;
    if (!res) {
      answer.error = httplib::to_string(res.error());
      return answer;
    }
    // Set as soon as a response has been read, whatever its status: an HTTP 500 still leaves a
    // usable connection.
    lease.keep = true;
    answer.reached = true;
    answer.status = res->status;
    answer.body = std::move(res->body);
    return answer;
  }

  // Connections kept open between requests, each used by one request at a time. One left unused
  // for a while is not taken again: the server closes idle connections, and a request sent just
  // as it does would fail for no fault of its own.
  struct Idle {
    std::unique_ptr<httplib::Client> client;
    // When the connection was put back, not when it was opened.
    std::chrono::steady_clock::time_point since;
  };
  static constexpr auto kIdleReuse = std::chrono::seconds(4);
  struct Lease {
    explicit Lease(Http& http) : owner(http) {
      std::lock_guard<std::mutex> lock(http.mutex_);
      auto now = std::chrono::steady_clock::now();
      // Connections are added at the back under the lock, so the back one is the most recently
      // used. If it has been idle for 4 s or more, so have those before it, and the loop discards
      // them all. A new client is made only when the list runs empty, so there are never more
      // connections than requests that ran at the same time.
      while (!http.idle_.empty()) {
        Idle i = std::move(http.idle_.back());
        http.idle_.pop_back();
        if (now - i.since < kIdleReuse) {
          client = std::move(i.client);
          break;
        }
      }
      if (!client) {
        client = std::make_unique<httplib::Client>(http.base_);
        client->set_connection_timeout(std::chrono::seconds(5));
        client->set_read_timeout(std::chrono::seconds(10));
        client->set_write_timeout(std::chrono::seconds(5));
        client->set_keep_alive(true);
        // Headers and body leave in separate writes; without this, Nagle holds the body back
        // until the server's delayed acknowledgement, tens of milliseconds per request.
        client->set_tcp_nodelay(true);
      }
    }
    ~Lease() {
      if (!keep) return;  // a failed connection is not reused
      std::lock_guard<std::mutex> lock(owner.mutex_);
      owner.idle_.push_back(Idle{std::move(client), std::chrono::steady_clock::now()});
    }
    // The lease must end before the Http object does; it is a local of Send, which guarantees
    // that.
    Http& owner;
    std::unique_ptr<httplib::Client> client;
    bool keep = false;
  };

#endif

  std::string base_, prefix_, healthUrl_;
  std::mutex mutex_;
  std::string titleId_;
#ifndef __EMSCRIPTEN__
  std::vector<Idle> idle_;
#endif
};

}  // namespace

// Returns null and fills error when the URL cannot be used; error must not be null. The scheme
// comparison is case-sensitive.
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
