#include "backend/http_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "backend/service.h"
#include "backend/wire.h"

namespace sk::backend {
namespace {

using nlohmann::json;

int StatusOf(ErrorCode code) {
  switch (code) {
    case ErrorCode::kUserNotFound: return 404;
    case ErrorCode::kNameNotAvailable: return 409;
    case ErrorCode::kNotSignedIn: return 401;
    case ErrorCode::kForbidden: return 403;
    case ErrorCode::kInvalidRequest: return 400;
    case ErrorCode::kItemNotFound: return 404;
    case ErrorCode::kPriceMismatch: return 409;
    case ErrorCode::kInsufficientFunds: return 409;
    case ErrorCode::kAlreadyOwned: return 409;
    case ErrorCode::kOutOfBounds: return 400;
    case ErrorCode::kServerError: return 500;
    case ErrorCode::kNetwork: return 502;
  }
  return 500;
}

void SendError(httplib::Response& res, int status, std::string_view code, const std::string& message) {
  res.status = status;
  json body = {{"error", {{"code", code}, {"message", message}}}};
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void SendError(httplib::Response& res, const Error& e) {
  res.status = StatusOf(e.code);
  res.set_content(wire::Encode(e), "application/json");
}

// A request body: a JSON object whose fields are checked by name, type and range. The first
// problem found is kept and answered as 400.
class Body {
 public:
  Body(const std::string& text, std::initializer_list<const char*> allowed) {
    if (text.empty()) {
      doc_ = json::object();
    } else {
      try {
        doc_ = json::parse(text);
      } catch (const json::exception& e) {  // a syntax error, or a number out of range
        code_ = "malformed_json";
        problem_ = std::string("The body is not valid JSON: ") + e.what();
        return;
      }
    }
    if (!doc_.is_object()) {
      code_ = "malformed_json";
      problem_ = "The body must be a JSON object";
      return;
    }
    std::set<std::string> names(allowed.begin(), allowed.end());
    for (auto it = doc_.begin(); it != doc_.end(); ++it) {
      if (!names.count(it.key())) {
        Fail("Unknown field \"" + it.key().substr(0, 64) + "\"");
        return;
      }
    }
  }
  bool ok() const { return problem_.empty(); }

  std::string Text(const char* field, bool required = true) {
    if (!ok()) return {};
    auto it = doc_.find(field);
    if (it == doc_.end()) {
      if (required) Fail(std::string("\"") + field + "\" is missing");
      return {};
    }
    if (!it->is_string()) {
      Fail(std::string("\"") + field + "\" must be a text");
      return {};
    }
    return it->get<std::string>();
  }
  bool Flag(const char* field, bool fallback) {
    if (!ok()) return fallback;
    auto it = doc_.find(field);
    if (it == doc_.end()) return fallback;
    if (!it->is_boolean()) {
      Fail(std::string("\"") + field + "\" must be true or false");
      return fallback;
    }
    return it->get<bool>();
  }
  std::int64_t Int32(const char* field) {
    if (!ok()) return 0;
    auto it = doc_.find(field);
    bool fits = it != doc_.end() && it->is_number_integer() &&
                !(it->is_number_unsigned() &&
                  it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int32_t>::max())) &&
                it->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                it->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!fits) {
      Fail(std::string("\"") + field + "\" must be a signed 32-bit whole number");
      return 0;
    }
    return it->get<std::int64_t>();
  }
  PlayerData TextMap(const char* field) {
    PlayerData out;
    if (!ok()) return out;
    auto it = doc_.find(field);
    if (it == doc_.end() || !it->is_object()) {
      Fail(std::string("\"") + field + "\" must be an object of key to text");
      return out;
    }
    for (auto e = it->begin(); e != it->end(); ++e) {
      if (!e->is_string()) {
        Fail(std::string("\"") + field + "." + e.key().substr(0, 64) + "\" must be a text");
        return out;
      }
      out[e.key()] = e->get<std::string>();
    }
    return out;
  }
  // Answers the problem, if any; true when the request may go on.
  bool Check(httplib::Response& res) const {
    if (ok()) return true;
    SendError(res, 400, code_, problem_);
    return false;
  }

 private:
  void Fail(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
  }
  json doc_;
  std::string code_ = "invalid_request";
  std::string problem_;
};

std::string TicketOf(const httplib::Request& req) {
  const std::string& auth = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (auth.size() > kBearer.size() && auth.compare(0, kBearer.size(), kBearer) == 0) {
    return auth.substr(kBearer.size());
  }
  return {};
}

template <class T, class Encoder>
void Answer(httplib::Response& res, const Result<T>& r, Encoder encode) {
  if (!r) {
    SendError(res, r.error());
    return;
  }
  res.status = 200;
  res.set_content(encode(r.value()), "application/json");
}

// cpp-httplib 0.11 is built with a listen backlog of 5: under a burst of connections the kernel
// drops SYNs and clients stall for a one-second retransmit. Listening again on the bound socket
// raises the backlog (Linux applies the new value to a listening socket).
class WideBacklogServer : public httplib::Server {
 public:
  void WidenBacklog() {
    socket_t fd = svr_sock_;
    if (fd != INVALID_SOCKET) ::listen(fd, 1024);
  }
};

}  // namespace

struct HttpServer::Impl {
  Service& service;
  HttpServerOptions options;
  WideBacklogServer server;
  std::thread thread;
  std::atomic<bool> failed{false};
  int port = 0;

  Impl(Service& s, HttpServerOptions o) : service(s), options(std::move(o)) {}

  void Log(const std::string& line) {
    if (options.log) options.log(line);
  }

  void Route(const char* path, std::function<void(const httplib::Request&, httplib::Response&)> f) {
    server.Post(path, std::move(f));
  }

  void Install() {
    int threads = options.threads;
    if (threads <= 0) threads = std::max(8, int(std::thread::hardware_concurrency()) * 2);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
    server.set_payload_max_length(options.maxBodyBytes);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_max_count(100);
    server.set_tcp_nodelay(true);  // small answers go out at once instead of waiting for an ACK
    // httplib's default also sets SO_REUSEPORT, which lets a second server bind the same port and
    // take a share of the requests (against another database). Only address reuse is wanted.
    server.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
    });

    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!options.titleId.empty() && req.has_header("X-Title-Id") &&
          req.get_header_value("X-Title-Id") != options.titleId) {
        SendError(res, 404, "unknown_title", "This server does not serve that title");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Covers every answer with no body of its own: unknown routes (404), bodies over the limit
    // (413) and anything else the HTTP layer refuses.
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
      if (!res.body.empty()) return;
      if (res.status == 404) {
        SendError(res, 404, "unknown_route", "No route " + req.method + " " + req.path.substr(0, 128));
      } else if (res.status == 400) {
        SendError(res, 400, "malformed_http",
                  "The request could not be read: a POST needs a body with a Content-Length (send {} "
                  "when there is nothing to say)");
      } else if (res.status == 413) {
        SendError(res, 413, "body_too_large", "The request body is over the size limit");
      } else {
        SendError(res, res.status, "http_error", "The request was refused (HTTP " + std::to_string(res.status) + ")");
      }
    });
    server.set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
      std::string what = "unknown exception";
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      Log("backend: " + req.method + " " + req.path + " failed: " + what);
      SendError(res, 500, "server_error", "The server failed to answer: " + what);
    });
    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      if (res.status >= 500) Log("backend: " + req.method + " " + req.path + " -> " + std::to_string(res.status) + " " + res.body);
    });

    server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"status":"ok"})", "application/json");
    });

    Route("/v1/sign-in", [this](const httplib::Request& req, httplib::Response& res) {
      Body b(req.body, {"customId", "createAccount"});
      std::string id = b.Text("customId");
      bool create = b.Flag("createAccount", false);
      if (!b.Check(res)) return;
      Answer(res, service.SignIn(id, create), [](const Session& s) { return wire::Encode(s); });
    });
    Route("/v1/display-name", [this](const httplib::Request& req, httplib::Response& res) {
      Body b(req.body, {"displayName"});
      std::string name = b.Text("displayName");
      if (!b.Check(res)) return;
      Answer(res, service.SetDisplayName(TicketOf(req), name), wire::EncodeDisplayName);
    });
    Route("/v1/profile", [this](const httplib::Request& req, httplib::Response& res) {
      Body b(req.body, {"playerId"});
      std::string id = b.Text("playerId", false);
      if (!b.Check(res)) return;
      Answer(res, service.ReadProfile(TicketOf(req), id), [](const Profile& p) { return wire::Encode(p); });
    });
    Route("/v1/player-data/read", [this](const httplib::Request& req, httplib::Response& res) {
      Body b(req.body, {"playerId"});
      std::string id = b.Text("playerId", false);
      if (!b.Check(res)) return;
      Answer(res, service.ReadPlayerData(TicketOf(req), id), wire::EncodePlayerData);
    });
    Route("/v1/player-data/write", [this](const httplib::Request& req, httplib::Response& res) {
      Body b(req.body, {"data"});
      PlayerData data = b.TextMap("data");
      if (!b.Check(res)) return;
      Answer(res, service.WritePlayerData(TicketOf(req), data), [](const Done&) { return wire::EncodeDone(); });
    });
    Route("/v1/title-data", [this](const httplib::Request& req, httplib::Response& res) {
      Body b(req.body, {});
      if (!b.Check(res)) return;
      Answer(res, service.ReadTitleData(TicketOf(req)), wire::EncodeTitleData);
    });
    Route("/v1/server-time", [this](const httplib::Request& req, httplib::Response& res) {
      Body b(req.body, {});
      if (!b.Check(res)) return;
      Answer(res, service.ReadServerTime(TicketOf(req)), [](const ServerTime& t) { return wire::Encode(t); });
    });
    Route("/v1/catalog", [this](const httplib::Request& req, httplib::Response& res) {
      Body b(req.body, {});
      if (!b.Check(res)) return;
      Answer(res, service.ReadCatalog(TicketOf(req)),
             [](const std::vector<CatalogEntry>& c) { return wire::Encode(c); });
    });
    Route("/v1/inventory", [this](const httplib::Request& req, httplib::Response& res) {
      Body b(req.body, {});
      if (!b.Check(res)) return;
      Answer(res, service.ReadInventory(TicketOf(req)), [](const Inventory& i) { return wire::Encode(i); });
    });
    Route("/v1/purchase", [this](const httplib::Request& req, httplib::Response& res) {
      Body b(req.body, {"itemId", "price", "currency"});
      std::string item = b.Text("itemId");
      std::int64_t price = b.Int32("price");
      std::string currency = b.Text("currency");
      if (!b.Check(res)) return;
      Answer(res, service.Buy(TicketOf(req), item, price, currency),
             [](const PurchaseReceipt& p) { return wire::Encode(p); });
    });
    Route("/v1/currency/grant", [this](const httplib::Request& req, httplib::Response& res) {
      Body b(req.body, {"amount", "currency"});
      std::int64_t amount = b.Int32("amount");
      std::string currency = b.Text("currency");
      if (!b.Check(res)) return;
      Answer(res, service.Grant(TicketOf(req), amount, currency), [](const Balance& v) { return wire::Encode(v); });
    });
  }
};

HttpServer::HttpServer(Service& service, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(service, std::move(options))) {
  impl_->Install();
}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const std::string& host, int port, std::string* error) {
  if (impl_->thread.joinable()) {
    *error = "the server is already running";
    return false;
  }
  int bound = port == 0 ? impl_->server.bind_to_any_port(host) : (impl_->server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) + " (address in use or not local?)";
    return false;
  }
  impl_->port = bound;
  impl_->server.WidenBacklog();
  impl_->thread = std::thread([this] {
    if (!impl_->server.listen_after_bind()) impl_->failed = true;
  });
  // 0.11 has no way to wait for readiness: poll until the accept loop runs.
  for (int i = 0; i < 2000 && !impl_->server.is_running() && !impl_->failed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!impl_->server.is_running()) {
    Stop();
    *error = "the server did not start on " + host + ":" + std::to_string(bound);
    return false;
  }
  impl_->Log("backend: listening on " + host + ":" + std::to_string(bound));
  return true;
}

int HttpServer::port() const { return impl_->port; }

void HttpServer::Stop() {
  if (impl_->thread.joinable()) {
    impl_->server.stop();
    impl_->thread.join();
    impl_->Log("backend: stopped");
  }
}

bool HttpServer::running() const { return impl_->server.is_running() && !impl_->failed; }

}  // namespace sk::backend
