// The backend service over HTTP with JSON bodies (routes in backend/README.md). Event-driven: idle
// and slow connections hold no thread, so they cannot keep other clients waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sk::backend {

class Service;

struct HttpServerOptions {
  std::size_t maxBodyBytes = 64 * 1024;  // larger bodies are refused with 413
  int threads = 0;  // threads that call the service; 0: twice the cores, at least 8 (sockets have
                    // a few threads of their own: a quarter of the cores, at least 2)
  // A request must arrive whole within this many seconds of the previous answer on its
  // connection (or of the connection's opening); otherwise the connection is closed. It bounds
  // what an idle or trickling client holds: one socket, no thread.
  int requestSeconds = 10;
  int maxConnections = 20000;  // open connections at once; the next ones are closed at once
  // When set, a request whose X-Title-Id header names another title is refused (404,
  // "unknown_title"). Requests without the header are served.
  std::string titleId;
  // Receives one line per failed request (status 500) and per start and stop. Never sees a ticket.
  std::function<void(const std::string&)> log;
};

class HttpServer {
 public:
  HttpServer(Service& service, HttpServerOptions options = {});
  ~HttpServer();  // stops the server
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts serving on a thread of its own; returns once requests are accepted.
  // `port` 0 takes a free port (see port()).
  bool Start(const std::string& host, int port, std::string* error);
  int port() const;
  // Stops accepting connections and reading further requests. Requests already begun (their
  // headers in) are answered for up to `grace`; then every connection still open is dropped.
  // Requests the service is carrying out always finish, answered or not.
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
  bool running() const;  // false before Start, after Stop, or once the accept loop has failed

  // The answers a connection would get for `bytes` (one request after another, as a client
  // that keeps its connection alive sends them), without a socket: the parsing, framing, routing
  // and body checks of a real connection, for the fuzz target. Answers till the first request
  // that closes the connection; a request cut off by the end of `bytes` gets none.
  struct Exchange {
    int status = 0;
    std::string body;
  };
  std::vector<Exchange> AnswerBytes(std::string_view bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sk::backend
