// skirmish-backend: the game-backend service over HTTP.
//
//   skirmish-backend [--listen HOST:PORT] [--db FILE | --store postgresql://...] [--seed DIR]
//                    [--threads N] [--max-body BYTES] [--title ID] [--connections N]
//                    [--min-match-seconds S] [--request-seconds S] [--grace-seconds S]
//
// Listens on loopback unless told otherwise. On SIGINT or SIGTERM it stops accepting, answers the
// requests it has begun (for up to --grace-seconds), then exits. Exit codes:
// 0 stopped by a signal, 1 the service could not start, 2 bad flags.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "backend/store.h"
#include "backend/http_server.h"
#include "backend/service.h"
#include "platform/cli/command_line.h"

namespace {

// Turns command-line flags into a running game service and keeps it up until a signal or a failure
// ends it. The listen address and the choice of store are checked first; then the store is opened
// and the HTTP server started on top of it. SIGINT and SIGTERM are blocked before either exists,
// because new threads inherit the signal mask. The main thread then only waits, stops the server
// and reports through its exit code.
bool ParseListen(const std::string& text, std::string* host, int* port, std::string* error) {
  // The last colon splits the text, so an IPv6 host keeps its own colons: "[::1]:8080" gives host
  // "[::1]" and port "8080". An empty host or an empty port is refused here.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    *error = "--listen must be HOST:PORT, e.g. 127.0.0.1:8080 (got \"" + text + "\")";
    return false;
  }
  *host = text.substr(0, colon);
  // The brackets only mark off the port and are no part of the address, so "[::1]" becomes "::1",
  // the form IsLoopback compares with.
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  std::string p = text.substr(colon + 1);
  // The length and digit tests must come before std::stoi, which throws on text without digits or
  // beyond int. Five digits always fit: "99999" converts and is then refused as over 65535.
  if (p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos || std::stoi(p) > 65535) {
    *error = "--listen port must be a number from 0 to 65535 (got \"" + p + "\")";
    return false;
  }
  *port = std::stoi(p);
  return true;
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  sk::cli::CommandLine app("skirmish-backend", "Skirmish game-backend service over HTTP");
  std::string listen = "127.0.0.1:8080";
  std::string db = "skirmish-backend.sqlite";
  std::string seed = std::string(SK_CONTENT_DIR) + "/backend";
  sk::backend::HttpServerOptions options;
  app.Option("--listen", listen, "HOST:PORT to listen on (port 0: any free port)");
  std::string storeUrl;
  int connections = 0;
  app.Option("--db", db, "SQLite database file, created when missing");
  app.Option("--store", storeUrl,
             "PostgreSQL instead of SQLite: a libpq connection string, postgresql://user@host:port/db "
             "(?host=/socket/folder for a Unix socket) or key=value pairs; several servers may share it");
  app.Option("--connections", connections, "database connections at once (0: 16 on PostgreSQL, no limit on SQLite)",
             sk::cli::Range::Between(0, 1000));
  app.Option("--seed", seed, "folder with title_data.json, catalog.json, starting_balances.json");
  app.Option("--threads", options.threads, "request threads (0: twice the cores, at least 8)",
             sk::cli::Range::Between(0, 1024));
  app.Option("--max-body", options.maxBodyBytes, "largest request body in bytes",
             sk::cli::Range::Between(256, 16 << 20));
  app.Option("--title", options.titleId, "refuse requests whose X-Title-Id names another title");
  std::int64_t minMatchSeconds = sk::backend::ServiceConfig{}.minMatchSeconds;
  app.Option("--min-match-seconds", minMatchSeconds,
             "shortest time from a match's start to its coin award (load tests set 0)",
             sk::cli::Range::Between(0, 86400));
  app.Option("--request-seconds", options.requestSeconds,
             "a request must arrive whole within this many seconds, or its connection is closed",
             sk::cli::Range::Between(1, 3600));
  int graceSeconds = 10;
  app.Option("--grace-seconds", graceSeconds,
             "on SIGINT/SIGTERM, how long requests already begun may take to be answered",
             sk::cli::Range::Between(0, 3600));
  if (std::optional<int> exit = app.Parse(argc, argv)) return *exit;
  // Given() is asked because db starts with a default file name, so its value cannot show whether
  // the flag was used.
  if (app.Given("--db") && app.Given("--store")) {
    std::fprintf(stderr, "skirmish-backend: --db and --store name two stores; give one\n");
    std::fprintf(stderr, "run skirmish-backend --help for the options\n");
    return 2;
  }

  std::string host, error;
  int port = 0;
  if (!ParseListen(listen, &host, &port, &error)) {
    std::cerr << "skirmish-backend: " << error << "\n";
    return 2;
  }
  if (!IsLoopback(host)) {
    std::cerr << "skirmish-backend: warning: listening on " << host
              << ", reachable from other machines; this server speaks plain HTTP\n";
  }

  // Signals are taken by sigwait below, so every thread started from here on must block them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  sk::backend::ServiceConfig config;
  config.databasePath = db;
  if (!storeUrl.empty()) {
    // A value passes with a PostgreSQL scheme at its very start or an equals sign anywhere, so
    // "host=/tmp dbname=game" is taken and "game.sqlite" is refused with exit code 2.
    if (storeUrl.rfind("postgresql://", 0) != 0 && storeUrl.rfind("postgres://", 0) != 0 &&
        storeUrl.find('=') == std::string::npos) {
      std::cerr << "skirmish-backend: --store must be a PostgreSQL connection string (postgresql://... or "
                   "key=value pairs); use --db for a SQLite file\n";
      return 2;
    }
    config.postgres = storeUrl;
    config.openPostgres = &sk::backend::store::OpenPostgres;
  }
  config.maxConnections = connections;
  config.minMatchSeconds = minMatchSeconds;
  config.seedFolder = seed;
  auto service = sk::backend::Service::Open(config, &error);
  if (!service) {
    std::cerr << "skirmish-backend: " << error << "\n";
    return 1;
  }
  // Set before the server is built, since it takes the options by value and would miss a later
  // change.
  options.log = [](const std::string& line) { std::cerr << line << std::endl; };
  // The server keeps a reference to the service, so it is declared after it and destroyed first.
  sk::backend::HttpServer server(*service, options);
  if (!server.Start(host, port, &error)) {
    std::cerr << "skirmish-backend: " << error << "\n";
    return 1;
  }
  // The chosen port on its own line on stdout, so a script that asked for port 0 can read it.
  std::cout << "listening " << host << ":" << server.port() << std::endl;

  // A signal ends the wait at once; the 200 ms limit only makes the loop look at running() again,
  // so a failed I/O thread is noticed without any signal.
  timespec tick{0, 200 * 1000 * 1000};
  while (server.running()) {
    int sig = sigtimedwait(&stopSignals, nullptr, &tick);
    if (sig == SIGINT || sig == SIGTERM) break;
  }
  // Read before Stop, which clears the started flag that running() depends on; asked afterwards, a
  // normal stop would look like a failure and exit with 1.
  bool failed = !server.running();
  server.Stop(std::chrono::seconds(failed ? 0 : graceSeconds));
  return failed ? 1 : 0;
}
