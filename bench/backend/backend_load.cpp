// Load test of the HTTP backend: many concurrent clients sign in, read, write player data, buy and
// receive grants for a while; then every balance is checked against its ledger and against what
// the clients were told, so that a lost or doubled request shows.
//
//   backend_load [--clients 200] [--seconds 30] [--server-threads 0] [--seed DIR] [--db FILE]
//   backend_load --urls http://127.0.0.1:P1,http://127.0.0.1:P2 (--db FILE | --store CONNINFO) ...
//
// Each client is a thread with its own BackendClient in HTTP mode (one worker), used the way the
// game uses it: send, then pump until the answer is in. Without --urls the server runs in this
// process on a loopback port (SQLite at --db, or PostgreSQL at --store). With --urls the clients
// are spread over the given servers, as a load balancer would, and the store they share (--db or
// --store) is audited afterwards. Exit code 0 when every check holds, 1 when one fails, 2 for bad
// flags. The last line but one is a summary: "summary LABEL req/s p50 p90 p99 p99.9 max".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "backend/store.h"
#include "backend/http_server.h"
#include "backend/service.h"
#include "platform/backend/backend_client.h"
#include "platform/cli/command_line.h"

namespace {

using Clock = std::chrono::steady_clock;
using sk::BackendClient;
using sk::BackendError;
using sk::ErrorCode;

enum Op { kSignIn, kProfile, kReadData, kWriteData, kTitle, kTime, kCatalog, kInventory, kBuy, kGrant, kOpCount };
const char* kOpNames[] = {"sign-in", "profile", "read data", "write data", "title data",
                          "server time", "catalog", "inventory", "buy", "grant"};
// Out of 100 draws; a player signs in once per home-screen load, reads a lot, buys and earns less.
const int kOpWeights[] = {6, 8, 10, 10, 8, 6, 8, 14, 15, 15};

struct ClientLog {
  std::vector<std::pair<Op, double>> latencies;  // microseconds
  std::map<std::string, std::int64_t> expectedDelta;  // per currency, from successful answers
  std::map<std::string, std::int64_t> moves;          // successful balance changes per currency
  std::int64_t sent = 0, answered = 0, refused = 0;
  std::vector<std::string> failures;  // unexpected: network, server error, wrong refusal
};

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::size_t k = std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size())));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
  return v[k];
}

void RunClient(int index, const std::string& url, const sk::backend::Seed& seed, Clock::time_point until,
               ClientLog* log) {
  sk::BackendClientSettings settings;
  settings.backendUrl = url;
  settings.workerThreads = 1;
  auto client = BackendClient::Create(settings);
  std::mt19937 rng(std::uint32_t(index) * 7919u + 17u);
  std::discrete_distribution<int> pick(std::begin(kOpWeights), std::end(kOpWeights));
  const std::string customId = "load-" + std::to_string(index);
  std::string playerId;
  int matches = 0;  // matches this client started

  // Runs one operation to its answer. `expected` lists refusals that are part of the game (a
  // purchase the balance does not cover); anything else that fails is a fault.
  auto run = [&](Op op, auto start, std::initializer_list<ErrorCode> expected = {}) {
    bool done = false;
    bool ok = false;
    auto t0 = Clock::now();
    ++log->sent;
    start([&] { ok = done = true; },
          [&](const BackendError& e) {
            done = true;
            if (std::find(expected.begin(), expected.end(), e.code) != expected.end()) {
              ++log->refused;
            } else if (log->failures.size() < 20) {
              log->failures.push_back(std::string(kOpNames[op]) + ": " + e.report);
            } else {
              log->failures.push_back("");
            }
          });
    if (!client->Drain(std::chrono::seconds(60))) log->failures.push_back(std::string(kOpNames[op]) + ": no answer");
    if (done) ++log->answered;
    log->latencies.emplace_back(op, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    return ok;
  };

  auto signIn = [&] {
    return run(kSignIn, [&](auto ok, auto fail) {
      client->SignIn(customId, true, [&, ok](const sk::SignInResult& r) { playerId = r.playerId; ok(); }, fail);
    });
  };
  if (!signIn()) return;

  while (Clock::now() < until) {
    Op op = Op(pick(rng));
    switch (op) {
      case kSignIn: signIn(); break;
      case kProfile:
        run(op, [&](auto ok, auto fail) { client->ReadProfile(playerId, [ok](const auto&) { ok(); }, fail); });
        break;
      case kReadData:
        run(op, [&](auto ok, auto fail) { client->ReadPlayerData(playerId, [ok](const auto&) { ok(); }, fail); });
        break;
      case kWriteData: {
        // Half of the writes start a match (the counter goes up before the arena loads), the
        // others store the hero choice.
        bool match = rng() % 2 == 0;
        sk::PlayerData d{{"character_use", std::to_string(rng() % 10)}};
        if (match) d["match_list"] = std::to_string(matches + 1) + "-0-0-0-0";
        if (run(op, [&](auto ok, auto fail) { client->WritePlayerData(d, [ok](const auto&) { ok(); }, fail); }) && match) {
          ++matches;
        }
        break;
      }
      case kTitle: run(op, [&](auto ok, auto fail) { client->ReadTitleData([ok](const auto&) { ok(); }, fail); }); break;
      case kTime: run(op, [&](auto ok, auto fail) { client->ReadServerTime([ok](const auto&) { ok(); }, fail); }); break;
      case kCatalog: run(op, [&](auto ok, auto fail) { client->ReadCatalog([ok](const auto&) { ok(); }, fail); }); break;
      case kInventory:
        run(op, [&](auto ok, auto fail) {
          client->ReadInventory([ok](const sk::Inventory&) { ok(); }, fail);
        });
        break;
      case kBuy: {
        const auto& item = seed.catalog[rng() % seed.catalog.size()];
        auto price = item.prices.begin();
        std::advance(price, std::ptrdiff_t(rng() % item.prices.size()));
        std::string currency = price->first;
        std::int32_t amount = std::int32_t(price->second);
        run(op,
            [&](auto ok, auto fail) {
              client->BuyItem(item.itemId, amount, currency,
                              [&, ok, currency](const sk::PurchaseReceipt& r) {
                                log->expectedDelta[currency] -= r.price;
                                ++log->moves[currency];
                                ok();
                              },
                              fail);
            },
            {ErrorCode::kInsufficientFunds, ErrorCode::kAlreadyOwned});
        break;
      }
      case kGrant: {
        // A match's coins (refused when no match of this client waits for them), the daily
        // reward or a rewarded video's diamonds (refused past the day's limits).
        std::string currency = rng() % 2 ? "CO" : "DM";
        std::int32_t amount;
        if (currency == "CO") {
          amount = std::int32_t(sk::backend::kCoinAwardFloor + rng() % 71);
        } else {
          amount = std::int32_t(std::stoi(seed.titleData.at(rng() % 4 ? "diamond_per_ads" : "diamonds_daily")));
        }
        run(op, [&](auto ok, auto fail) {
          client->GrantCurrency(amount, currency,
                                [&, ok, amount, currency](const sk::Balance&) {
                                  log->expectedDelta[currency] += amount;
                                  ++log->moves[currency];
                                  ok();
                                },
                                fail);
        }, {ErrorCode::kLimitReached});
        break;
      }
      case kOpCount: break;
    }
  }
}

// Connections that hold the server's attention without finishing a request: half of them idle,
// half sending their request headers one byte every `trickle`. They are reopened when the server
// closes them at its request deadline.
class SlowClients {
 public:
  SlowClients(int port, int count, std::chrono::milliseconds trickle) : port_(port) {
    fds_.resize(std::size_t(count), -1);
    for (auto& fd : fds_) fd = Open();
    thread_ = std::thread([this, trickle] {
      const std::string partial = "POST /v1/sign-in HTTP/1.1\r\nHost: slow\r\nX-Slow: ";
      std::size_t at = 0;
      while (!stop_) {
        for (std::size_t i = 1; i < fds_.size(); i += 2) {
          char c = at < partial.size() ? partial[at] : 'x';
          if (send(fds_[i], &c, 1, MSG_NOSIGNAL) != 1) {
            close(fds_[i]);
            fds_[i] = Open();
            ++reopened_;
          }
        }
        ++at;
        std::this_thread::sleep_for(trickle);
      }
    });
  }
  ~SlowClients() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  int open() const {
    return int(std::count_if(fds_.begin(), fds_.end(), [](int fd) { return fd >= 0; }));
  }
  int reopened() const { return reopened_; }

 private:
  int Open() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  int port_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

std::string CpuModel() {
  std::FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (!f) return "unknown";
  char line[512];
  std::string model = "unknown";
  while (std::fgets(line, sizeof line, f)) {
    std::string l = line;
    if (l.rfind("model name", 0) == 0) {
      model = l.substr(l.find(':') + 2);
      if (!model.empty() && model.back() == '\n') model.pop_back();
      break;
    }
  }
  std::fclose(f);
  return model;
}

}  // namespace

int main(int argc, char** argv) {
  sk::cli::CommandLine app("backend_load", "Load test of the Skirmish backend over HTTP");
  int clients = 200;
  double seconds = 30;
  int serverThreads = 0;
  std::string seedDir = std::string(SK_CONTENT_DIR) + "/backend";
  std::string db;
  app.Option("--clients", clients, "concurrent clients", sk::cli::Range::Between(1, 2000));
  app.Option("--seconds", seconds, "how long the clients keep sending", sk::cli::Range::Between(0.1, 3600.0));
  app.Option("--server-threads", serverThreads, "server request threads (0: twice the cores, at least 8)",
             sk::cli::Range::Between(0, 4096));
  app.Option("--seed", seedDir, "seed folder");
  app.Option("--db", db, "database file (default: a fresh one in the temp folder, removed afterwards)");
  std::string urls, storeUrl, label = "run";
  app.Option("--urls", urls, "servers to load, comma-separated (default: one started in this process)");
  app.Option("--store", storeUrl, "PostgreSQL connection string of the store (instead of --db)");
  app.Option("--label", label, "name of the run in the summary line");
  int slow = 0;
  app.Option("--slow", slow, "connections to the first server that idle or trickle their headers during the run",
             sk::cli::Range::Between(0, 20000));
  if (std::optional<int> exit = app.Parse(argc, argv)) return *exit;

  std::filesystem::path scratch;
  if (db.empty() && storeUrl.empty()) {
    if (!urls.empty()) {
      std::fprintf(stderr, "backend_load: --urls needs the servers' store (--db or --store) to audit\n");
      return 2;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "sk-load-XXXXXX").string();
    scratch = mkdtemp(tmpl.data());
    db = (scratch / "backend.sqlite").string();
  }
  sk::backend::ServiceConfig config;
  config.databasePath = db;
  config.postgres = storeUrl;
  config.openPostgres = &sk::backend::store::OpenPostgres;
  config.seedFolder = seedDir;
  config.minMatchSeconds = 0;  // the clients play no real matches
  std::string error;
  auto service = sk::backend::Service::Open(config, &error);
  if (!service) {
    std::fprintf(stderr, "backend_load: %s\n", error.c_str());
    return 1;
  }
  sk::backend::HttpServerOptions options;
  options.threads = serverThreads;
  sk::backend::HttpServer server(*service, options);
  std::vector<std::string> targets;
  if (urls.empty()) {
    if (!server.Start("127.0.0.1", 0, &error)) {
      std::fprintf(stderr, "backend_load: %s\n", error.c_str());
      return 1;
    }
    targets.push_back("http://127.0.0.1:" + std::to_string(server.port()));
  } else {
    for (std::size_t at = 0; at <= urls.size();) {
      std::size_t comma = urls.find(',', at);
      std::string u = urls.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      if (!u.empty()) targets.push_back(u);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }

  std::vector<ClientLog> logs(static_cast<std::size_t>(clients));
  auto t0 = Clock::now();
  auto until = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::unique_ptr<SlowClients> slowClients;
  // With slow connections held, a fresh client asks /health and signs in every 50 ms, each on a
  // new connection, as a player starting the game would.
  std::vector<double> probeHealth, probeSignIn;
  int probeFailures = 0;
  std::thread probe;
  if (slow > 0) {
    std::string first = targets.front();
    int port = std::stoi(first.substr(first.rfind(':') + 1));
    slowClients = std::make_unique<SlowClients>(port, slow, std::chrono::milliseconds(2000));
    probe = std::thread([&, port] {
      for (int i = 0; Clock::now() < until; ++i) {
        httplib::Client c("127.0.0.1", port);
        c.set_tcp_nodelay(true);
        auto a = Clock::now();
        auto h = c.Get("/health");
        auto b = Clock::now();
        auto in = c.Post("/v1/sign-in", "{\"customId\": \"probe-" + std::to_string(i % 50) + "\", \"createAccount\": true}",
                         "application/json");
        auto e = Clock::now();
        if (h && h->status == 200) {
          probeHealth.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        } else {
          ++probeFailures;
        }
        if (in && in->status == 200) {
          probeSignIn.push_back(std::chrono::duration<double, std::micro>(e - b).count());
        } else {
          ++probeFailures;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back(RunClient, i, targets[std::size_t(i) % targets.size()], std::cref(service->seed()), until,
                           &logs[std::size_t(i)]);
    }
    for (auto& t : threads) t.join();
  }
  double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  if (probe.joinable()) probe.join();
  int slowOpen = slowClients ? slowClients->open() : 0, slowReopened = slowClients ? slowClients->reopened() : 0;
  slowClients.reset();
  server.Stop();

  // --- Figures ---
  std::int64_t sent = 0, answered = 0, refused = 0, failed = 0;
  std::vector<double> all;
  std::vector<std::vector<double>> byOp(kOpCount);
  for (const ClientLog& l : logs) {
    sent += l.sent;
    answered += l.answered;
    refused += l.refused;
    failed += std::int64_t(l.failures.size());
    for (auto [op, us] : l.latencies) {
      all.push_back(us);
      byOp[op].push_back(us);
    }
  }
  std::printf("machine: %u cores, %s\n", std::thread::hardware_concurrency(), CpuModel().c_str());
  std::printf("servers %zu, clients %d, %.1f s, server threads %d\n", targets.size(), clients, elapsed,
              serverThreads > 0 ? serverThreads : std::max(8, int(std::thread::hardware_concurrency()) * 2));
  std::printf("requests %lld sent, %lld answered, %lld refused as expected, %lld failed\n", (long long)sent,
              (long long)answered, (long long)refused, (long long)failed);
  std::printf("throughput %.0f requests/s\n", double(answered) / elapsed);
  std::printf("%-12s %8s %9s %9s %9s %9s %9s  (latency, ms)\n", "operation", "count", "p50", "p90", "p99", "p99.9", "max");
  auto row = [](const char* name, std::vector<double> v) {
    if (v.empty()) return;
    double mx = *std::max_element(v.begin(), v.end());
    std::size_t n = v.size();
    std::printf("%-12s %8zu %9.2f %9.2f %9.2f %9.2f %9.2f\n", name, n, Percentile(v, 50) / 1000,
                Percentile(v, 90) / 1000, Percentile(v, 99) / 1000, Percentile(v, 99.9) / 1000, mx / 1000);
  };
  row("all", all);
  for (int op = 0; op < kOpCount; ++op) row(kOpNames[op], byOp[std::size_t(op)]);
  if (slow > 0) {
    std::printf("slow connections %d (%d open at the end, %d reopened after the server's deadline); "
                "probe requests that failed or timed out (5 s): %d\n",
                slow, slowOpen, slowReopened, probeFailures);
    row("probe health", probeHealth);
    row("probe sign-in", probeSignIn);
  }

  // --- Checks ---
  int problems = 0;
  auto problem = [&](const std::string& text) {
    if (++problems <= 20) std::printf("PROBLEM: %s\n", text.c_str());
  };
  if (answered != sent) problem("requests without an answer: " + std::to_string(sent - answered));
  for (const ClientLog& l : logs) {
    for (const std::string& f : l.failures) {
      if (!f.empty()) problem(f);
    }
  }
  auto audit = service->Audit();
  if (!audit) {
    problem("audit failed: " + audit.error().message);
  } else {
    std::map<std::string, const sk::backend::AccountAudit*> byAccount;
    for (const auto& a : audit.value()) {
      byAccount[a.customId + "/" + a.currency] = &a;
      if (!a.problem.empty()) problem(a.customId + " " + a.currency + ": " + a.problem);
      auto start = service->seed().startingBalances.find(a.currency);
      if (start == service->seed().startingBalances.end() || a.opening != start->second) {
        problem(a.customId + " " + a.currency + ": opening balance is not the starting balance");
      }
    }
    for (int i = 0; i < clients; ++i) {
      const ClientLog& l = logs[std::size_t(i)];
      for (std::string currency : {"CO", "DM"}) {
        std::string key = "load-" + std::to_string(i) + "/" + currency;
        auto it = byAccount.find(key);
        if (it == byAccount.end()) {
          problem(key + ": no account");
          continue;
        }
        auto delta = l.expectedDelta.count(currency) ? l.expectedDelta.at(currency) : 0;
        auto moves = l.moves.count(currency) ? l.moves.at(currency) : 0;
        // The ledger holds exactly the changes the client was told about: none lost, none extra.
        if (it->second->changes != delta || it->second->entries != moves) {
          problem(key + ": ledger has " + std::to_string(it->second->entries) + " changes summing " +
                  std::to_string(it->second->changes) + ", the client saw " + std::to_string(moves) +
                  " summing " + std::to_string(delta));
        }
      }
    }
    std::printf("accounts audited: %zu (balance = starting value + ledger, ledger = answers seen)\n",
                audit.value().size());
  }
  service.reset();
  if (!scratch.empty()) std::filesystem::remove_all(scratch);
  {
    std::vector<double> v = all;
    double mx = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    std::printf("summary %s %.0f %.2f %.2f %.2f %.2f %.2f\n", label.c_str(), double(answered) / elapsed,
                Percentile(v, 50) / 1000, Percentile(v, 90) / 1000, Percentile(v, 99) / 1000,
                Percentile(v, 99.9) / 1000, mx / 1000);
  }
  std::printf("%s\n", problems == 0 ? "CHECKS PASSED" : "CHECKS FAILED");
  return problems == 0 ? 0 : 1;
}
