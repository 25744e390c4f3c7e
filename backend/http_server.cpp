// The HTTP front end on Boost.Beast: asynchronous sockets on a few threads, so a connection that
// is idle or sends its request slowly holds no thread, only a socket and a timer. Each request
// must arrive whole (headers and body) within HttpServerOptions::requestSeconds of the first
// byte or of the previous answer; a connection that misses that is closed. The service is called
// on a pool of worker threads, so a request that waits for the database holds no I/O thread.
#include "backend/http_server.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "backend/service.h"
#include "backend/wire.h"

namespace sk::backend {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

// An answer before it is put on the wire.
struct Reply {
  int status = 200;
  std::string body;
  std::string detail = {};  // for the log only: what failed inside, never sent
};

// What a caller is told of a failure inside the server. The store's own words (socket paths,
// server states, SQL) say how the service is set up and are none of a caller's business; the
// log keeps them.
constexpr std::string_view kServerFailedText = "The server could not complete the request; nothing was changed";

Reply ErrorReply(int status, std::string_view code, const std::string& message) {
  json body = {{"error", {{"code", code}, {"message", message}}}};
  return Reply{status, body.dump(-1, ' ', false, json::error_handler_t::replace)};
}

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
    case ErrorCode::kLimitReached: return 409;
    case ErrorCode::kServerError: return 500;
    case ErrorCode::kNetwork: return 502;
  }
  return 500;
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
  bool Check(Reply& res) const {
    if (ok()) return true;
    res = ErrorReply(400, code_, problem_);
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

Reply ErrorReply(const Error& e) {
  if (e.code != ErrorCode::kServerError) return Reply{StatusOf(e.code), wire::Encode(e)};
  Error plain;
  plain.code = e.code;
  plain.message = std::string(kServerFailedText);
  return Reply{StatusOf(e.code), wire::Encode(plain), e.message};
}

template <class T, class Encoder>
Reply Answer(const Result<T>& r, Encoder encode) {
  if (!r) return ErrorReply(r.error());
  return Reply{200, encode(r.value())};
}

// What a route reads from a request.
struct Request {
  std::string ticket;      // from "Authorization: Bearer ..."
  std::string requestKey;  // from "Idempotency-Key"
  std::string body;
};

using Route = std::function<Reply(const Request&)>;

using Parser = http::request_parser<http::string_body>;

void Limit(Parser& p, std::size_t maxBody) {
  p.header_limit(16 * 1024);
  p.body_limit(maxBody);
}

// The answer to a request that could not be read to its end.
Reply UnreadableReply(beast::error_code ec, std::size_t maxBody) {
  if (ec == http::error::body_limit) {
    return ErrorReply(413, "body_too_large",
                      "The request body is over the size limit of " + std::to_string(maxBody) + " bytes");
  }
  if (ec == http::error::header_limit) {
    return ErrorReply(431, "headers_too_large", "The request headers are over the size limit");
  }
  if (ec == http::error::bad_content_length) {
    return ErrorReply(400, "malformed_http", "The Content-Length header is not a number of bytes");
  }
  return ErrorReply(400, "malformed_http", "The request could not be read: " + ec.message());
}

bool IsJsonType(std::string_view type) {
  // "application/json", optionally with parameters ("; charset=utf-8"); case-insensitive.
  std::string t(type.substr(0, type.find(';')));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return t == "application/json";
}

}  // namespace

struct HttpServer::Impl {
  Service& service;
  HttpServerOptions options;
  std::map<std::string, Route> routes;
  // Before `io`: connections still open when the server goes are closed as `io` is destroyed,
  // and each counts itself off here.
  std::atomic<int> connections{0};

  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::vector<std::thread> threads;            // run `io`: sockets and timers only
  std::unique_ptr<asio::thread_pool> workers;  // call the service
  std::atomic<bool> started{false};
  std::atomic<bool> failed{false};
  // Stopping: no new connections, no further requests on open ones, and the requests already
  // begun (their headers in) are answered while `begun` counts them down.
  std::atomic<bool> stopping{false};
  std::atomic<int> begun{0};
  int port = 0;

  Impl(Service& s, HttpServerOptions o) : service(s), options(std::move(o)) { Install(); }

  void Log(const std::string& line) {
    if (options.log) options.log(line);
  }

  // One connection: read a request, answer it, and again while the client keeps it alive.
  class Connection : public std::enable_shared_from_this<Connection> {
   public:
    Connection(Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}
    ~Connection() {
      Finished();
      --server_.connections;
    }

    void Start() { Read(); }

   private:
    void Read() {
      parser_.emplace();
      Limit(*parser_, server_.options.maxBodyBytes);
      // One deadline for the whole request, from the wait for its first byte to its last: a
      // client that trickles its headers or body cannot keep the connection past it.
      stream_.expires_after(std::chrono::seconds(server_.options.requestSeconds));
      http::async_read_header(stream_, buffer_, *parser_,
                              beast::bind_front_handler(&Connection::OnHeader, shared_from_this()));
    }

    // A client that asks before sending its body (curl does for bodies over 1 KiB) is told to go
    // on, unless the body is already known to be too large; the same deadline still runs.
    void OnHeader(beast::error_code ec, std::size_t) {
      if (ec) return OnRead(ec, 0);
      Began();
      auto& req = parser_->get();
      auto expect = req.find(http::field::expect);
      bool asks = expect != req.end() && beast::iequals(expect->value(), "100-continue");
      if (asks) {
        auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
        http::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code wec, std::size_t) {
          if (wec) return self->Close();
          self->ReadBody();
        });
        return;
      }
      ReadBody();
    }
    void ReadBody() {
      http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Connection::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code ec, std::size_t) {
      if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
          ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
        return Close();
      }
      if (ec) {
        // The request cannot be read to its end: answer why, then close, since what follows on
        // the connection is not a request boundary we can trust.
        return Send(UnreadableReply(ec, server_.options.maxBodyBytes), false, 11);
      }
      auto& req = parser_->get();
      bool keepAlive = req.keep_alive();
      unsigned version = req.version();
      if (req.target() == "/health") return Send(server_.Handle(req), keepAlive, version);
      // The service may wait for the database: that happens on a worker, so the I/O threads
      // keep accepting, reading and answering (a health check never waits behind a write).
      asio::post(*server_.workers, [self = shared_from_this(), keepAlive, version] {
        Reply r = self->server_.Handle(self->parser_->get());
        asio::post(self->stream_.get_executor(), [self, r = std::move(r), keepAlive, version]() mutable {
          self->Send(std::move(r), keepAlive, version);
        });
      });
    }

    void Send(Reply r, bool keepAlive, unsigned version) {
      // A stopping server answers, then closes: the client goes elsewhere for its next request.
      if (server_.stopping) keepAlive = false;
      auto res = std::make_shared<http::response<http::string_body>>(http::status(r.status), version);
      res->set(http::field::content_type, "application/json");
      res->keep_alive(keepAlive);
      res->body() = std::move(r.body);
      res->prepare_payload();
      stream_.expires_after(std::chrono::seconds(server_.options.requestSeconds));
      http::async_write(stream_, *res,
                        [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
                          self->Finished();
                          if (ec) return self->Close();
                          if (!keepAlive || self->server_.stopping) return self->Linger();
                          self->Read();
                        });
    }

    // A request is begun once its headers are in, and finished once its answer is written or
    // its connection is gone.
    void Began() {
      if (!counted_) ++server_.begun;
      counted_ = true;
    }
    void Finished() {
      if (counted_) --server_.begun;
      counted_ = false;
    }

    void Close() {
      Finished();
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      stream_.socket().close(ignored);
    }

    // Closing with the rest of a refused body still unread would reset the connection, and the
    // client could lose the answer it has not read yet. So: end our side, take in (and drop) what
    // the client still sends for up to a second, then close.
    void Linger() {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      stream_.expires_after(std::chrono::seconds(1));
      Drain();
    }
    void Drain() {
      auto chunk = std::make_shared<std::array<char, 16384>>();
      stream_.async_read_some(asio::buffer(*chunk), [self = shared_from_this(), chunk](beast::error_code ec, std::size_t) {
        if (ec) return self->Close();
        self->Drain();
      });
    }

    Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool counted_ = false;  // in `begun`
  };

  void Accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) {
        if (connections.load() >= options.maxConnections) {
          beast::error_code ignored;
          socket.close(ignored);  // past the limit: refuse at once rather than queue forever
        } else {
          ++connections;
          beast::error_code ignored;
          socket.set_option(tcp::no_delay(true), ignored);
          std::make_shared<Connection>(*this, std::move(socket))->Start();
        }
      } else if (ec == asio::error::no_descriptors) {
        // Out of file descriptors: wait a moment instead of spinning on the same error.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      Accept();
    });
  }

  Reply Handle(const http::request<http::string_body>& req) {
    std::string_view target(req.target().data(), req.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    auto titleHeader = req.find("X-Title-Id");
    if (!options.titleId.empty() && titleHeader != req.end() &&
        std::string_view(titleHeader->value().data(), titleHeader->value().size()) != options.titleId) {
      return ErrorReply(404, "unknown_title", "This server does not serve that title");
    }
    if (path == "/health" && (req.method() == http::verb::get || req.method() == http::verb::head)) {
      return Reply{200, R"({"status":"ok"})"};
    }
    auto route = routes.find(std::string(path));
    if (route == routes.end() || req.method() != http::verb::post) {
      return ErrorReply(404, "unknown_route",
                        "No route " + std::string(req.method_string()) + " " + std::string(path.substr(0, 128)));
    }
    Request r;
    r.body = req.body();
    auto type = req.find(http::field::content_type);
    if (!r.body.empty() || type != req.end()) {
      if (type == req.end() || !IsJsonType(std::string_view(type->value().data(), type->value().size()))) {
        return ErrorReply(415, "unsupported_media_type",
                          "The body must be sent as Content-Type: application/json");
      }
    }
    auto auth = req.find(http::field::authorization);
    if (auth != req.end()) {
      std::string_view a(auth->value().data(), auth->value().size());
      constexpr std::string_view kBearer = "Bearer ";
      if (a.size() > kBearer.size() && a.substr(0, kBearer.size()) == kBearer) r.ticket = a.substr(kBearer.size());
    }
    auto key = req.find("Idempotency-Key");
    if (key != req.end()) r.requestKey = std::string(key->value().data(), key->value().size());
    try {
      Reply out = route->second(r);
      if (out.status >= 500) {
        Log("backend: POST " + std::string(path) + " -> " + std::to_string(out.status) + " " +
            (out.detail.empty() ? out.body : out.detail));
      }
      return out;
    } catch (const std::exception& e) {
      Log("backend: POST " + std::string(path) + " failed: " + e.what());
      return ErrorReply(500, "server_error", std::string(kServerFailedText));
    }
  }

  void Install() {
    routes["/v1/sign-in"] = [this](const Request& req) {
      Reply res;
      Body b(req.body, {"customId", "createAccount"});
      std::string id = b.Text("customId");
      bool create = b.Flag("createAccount", false);
      if (!b.Check(res)) return res;
      return Answer(service.SignIn(id, create), [](const Session& s) { return wire::Encode(s); });
    };
    routes["/v1/display-name"] = [this](const Request& req) {
      Reply res;
      Body b(req.body, {"displayName"});
      std::string name = b.Text("displayName");
      if (!b.Check(res)) return res;
      return Answer(service.SetDisplayName(req.ticket, name), wire::EncodeDisplayName);
    };
    routes["/v1/profile"] = [this](const Request& req) {
      Reply res;
      Body b(req.body, {"playerId"});
      std::string id = b.Text("playerId", false);
      if (!b.Check(res)) return res;
      return Answer(service.ReadProfile(req.ticket, id), [](const Profile& p) { return wire::Encode(p); });
    };
    routes["/v1/player-data/read"] = [this](const Request& req) {
      Reply res;
      Body b(req.body, {"playerId"});
      std::string id = b.Text("playerId", false);
      if (!b.Check(res)) return res;
      return Answer(service.ReadPlayerData(req.ticket, id), wire::EncodePlayerData);
    };
    routes["/v1/player-data/write"] = [this](const Request& req) {
      Reply res;
      Body b(req.body, {"data"});
      PlayerData data = b.TextMap("data");
      if (!b.Check(res)) return res;
      return Answer(service.WritePlayerData(req.ticket, data), [](const Done&) { return wire::EncodeDone(); });
    };
    routes["/v1/title-data"] = [this](const Request& req) {
      Reply res;
      Body b(req.body, {});
      if (!b.Check(res)) return res;
      return Answer(service.ReadTitleData(req.ticket), wire::EncodeTitleData);
    };
    routes["/v1/server-time"] = [this](const Request& req) {
      Reply res;
      Body b(req.body, {});
      if (!b.Check(res)) return res;
      return Answer(service.ReadServerTime(req.ticket), [](const ServerTime& t) { return wire::Encode(t); });
    };
    routes["/v1/catalog"] = [this](const Request& req) {
      Reply res;
      Body b(req.body, {});
      if (!b.Check(res)) return res;
      return Answer(service.ReadCatalog(req.ticket), [](const std::vector<CatalogEntry>& c) { return wire::Encode(c); });
    };
    routes["/v1/inventory"] = [this](const Request& req) {
      Reply res;
      Body b(req.body, {});
      if (!b.Check(res)) return res;
      return Answer(service.ReadInventory(req.ticket), [](const Inventory& i) { return wire::Encode(i); });
    };
    routes["/v1/purchase"] = [this](const Request& req) {
      Reply res;
      Body b(req.body, {"itemId", "price", "currency"});
      std::string item = b.Text("itemId");
      std::int64_t price = b.Int32("price");
      std::string currency = b.Text("currency");
      if (!b.Check(res)) return res;
      return Answer(service.Buy(req.ticket, item, price, currency, req.requestKey),
                    [](const PurchaseReceipt& p) { return wire::Encode(p); });
    };
    routes["/v1/currency/grant"] = [this](const Request& req) {
      Reply res;
      Body b(req.body, {"amount", "currency"});
      std::int64_t amount = b.Int32("amount");
      std::string currency = b.Text("currency");
      if (!b.Check(res)) return res;
      return Answer(service.Grant(req.ticket, amount, currency, req.requestKey),
                    [](const Balance& v) { return wire::Encode(v); });
    };
  }
};

HttpServer::HttpServer(Service& service, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(service, std::move(options))) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const std::string& host, int port, std::string* error) {
  if (impl_->started) {
    *error = "the server is already running";
    return false;
  }
  beast::error_code ec;
  tcp::resolver resolver(impl_->io);
  auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) + " (unknown address: " + ec.message() + ")";
    return false;
  }
  tcp::endpoint endpoint = found.begin()->endpoint();
  auto& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  // Address reuse only: a second server must not be able to bind the same port and take a share
  // of the requests (against another database).
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(1024, ec);
  if (ec) {
    beast::error_code ignored;
    a.close(ignored);
    *error = "cannot listen on " + host + ":" + std::to_string(port) + " (" + ec.message() + ")";
    return false;
  }
  impl_->port = a.local_endpoint().port();
  // Every idle connection holds a descriptor: take as many as the system allows.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  impl_->Accept();
  int workers = impl_->options.threads;
  if (workers <= 0) workers = std::max(8, int(std::thread::hardware_concurrency()) * 2);
  impl_->workers = std::make_unique<asio::thread_pool>(std::size_t(workers));
  int io = std::max(2, int(std::thread::hardware_concurrency()) / 4);
  for (int i = 0; i < io; ++i) {
    impl_->threads.emplace_back([impl = impl_.get()] {
      try {
        impl->io.run();
      } catch (const std::exception& e) {
        impl->failed = true;
        impl->Log(std::string("backend: the server stopped: ") + e.what());
      }
    });
  }
  impl_->started = true;
  impl_->Log("backend: listening on " + host + ":" + std::to_string(impl_->port));
  return true;
}

int HttpServer::port() const { return impl_->port; }

void HttpServer::Stop(std::chrono::milliseconds grace) {
  if (!impl_->started.exchange(false)) return;
  impl_->stopping = true;
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  if (grace.count() > 0) {
    int open = impl_->begun.load();
    if (open > 0) impl_->Log("backend: stopping; answering " + std::to_string(open) + " requests in progress");
    auto until = std::chrono::steady_clock::now() + grace;
    while (impl_->begun.load() > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (int left = impl_->begun.load(); left > 0) {
      impl_->Log("backend: " + std::to_string(left) + " requests still unanswered after the grace period; dropped");
    }
  }
  // Requests being answered finish on their workers; connections still open are dropped.
  impl_->io.stop();
  for (std::thread& t : impl_->threads) t.join();
  impl_->threads.clear();
  impl_->workers->join();
  beast::error_code ignored;
  impl_->acceptor.close(ignored);  // the port is free once Stop returns
  impl_->Log("backend: stopped");
}

bool HttpServer::running() const { return impl_->started && !impl_->failed; }

std::vector<HttpServer::Exchange> HttpServer::AnswerBytes(std::string_view bytes) {
  std::vector<Exchange> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    Parser p;
    Limit(p, impl_->options.maxBodyBytes);
    p.eager(true);
    beast::error_code ec;
    while (!p.is_done() && !ec) {
      std::size_t used = p.put(asio::buffer(bytes.data() + at, bytes.size() - at), ec);
      at += used;
      // The parser takes a header (or a chunk's framing) only whole: wanting more of what is
      // all there is means the bytes end inside it.
      if (ec == http::error::need_more || (!ec && used == 0)) {
        ec = {};
        if (used == 0 || at >= bytes.size()) {
          p.put_eof(ec);
          if (!p.is_done() && !ec) ec = http::error::partial_message;
        }
      }
    }
    // The end of the bytes in the middle of a request is a client that went away: no answer.
    if (ec == http::error::partial_message) break;
    Reply r = ec ? UnreadableReply(ec, impl_->options.maxBodyBytes) : impl_->Handle(p.get());
    out.push_back(Exchange{r.status, r.body});
    if (ec || !p.get().keep_alive()) break;
  }
  return out;
}

}  // namespace sk::backend
