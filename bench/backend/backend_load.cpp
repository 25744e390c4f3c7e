// Load test of the HTTP backend: many concurrent clients sign in, read, write player data, buy and
// receive grants for a while; then every balance is checked against its ledger and against what
// the clients were told, so that a lost or doubled request shows.
//
//   backend_load [--clients 200] [--threads 4] [--seconds 30] [--server-threads 0] [--seed DIR] [--db FILE]
//   backend_load --urls http://127.0.0.1:P1,http://127.0.0.1:P2 (--db FILE | --store CONNINFO) ...
//
// Each client keeps one connection open and sends its next request when the last is answered, as
// the game does; the clients are spread over --threads threads. Without --urls the server runs in this
// process on a loopback port (SQLite at --db, or PostgreSQL at --store). With --urls the clients
// are spread over the given servers, as a load balancer would, and the store they share (--db or
// --store) is audited afterwards. Exit code 0 when every check holds, 1 when one fails, 2 for bad
// flags. The last line but one is a summary: "summary LABEL req/s p50 p90 p99 p99.9 max".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "backend/store.h"
#include "backend/http_server.h"
#include "backend/service.h"
#include "platform/cli/command_line.h"

namespace {

using Clock = std::chrono::steady_clock;

// The order fixes the rows of the tables indexed by Op: kOpNames, kOpWeights, kAnswerField and
// kRoute. A new operation needs an entry at the same place in each, before kOpCount, and a case in
// LoadClient's request building in Send.
enum Op { kSignIn, kProfile, kReadData, kWriteData, kTitle, kTime, kCatalog, kInventory, kBuy, kGrant, kOpCount };
const char* kOpNames[] = {"sign-in", "profile", "read data", "write data", "title data",
                          "server time", "catalog", "inventory", "buy", "grant"};
// Out of 100 draws; a player signs in once per home-screen load, reads a lot, buys and earns less.
const int kOpWeights[] = {6, 8, 10, 10, 8, 6, 8, 14, 15, 15};

// One log per client, written only by the thread whose loop owns that client and read by main once
// the threads are joined, so it needs no lock.
struct ClientLog {
  // One entry per complete HTTP answer, refusals and errors included.
  std::vector<std::pair<Op, double>> latencies;  // microseconds
  // Signed sum: purchases subtract the price in the receipt, grants add the amount asked for. The
  // audit compares it with the ledger's sum.
  std::map<std::string, std::int64_t> expectedDelta;  // per currency, from successful answers
  std::map<std::string, std::int64_t> moves;          // successful balance changes per currency
  std::int64_t sent = 0, answered = 0, refused = 0;
  // The first 20 carry text and later ones are empty strings, so the size is still the true number
  // of failures while memory stays small.
  std::vector<std::string> failures;  // unexpected: network, server error, wrong refusal
};

// Picks the element of rank p without a full sort, which reorders v. With 200 values, p = 50 gives
// index 100 and p = 99.9 gives int(199.8) = 199; the min keeps p = 100 inside the array. An empty
// v gives 0.
double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::size_t k = std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size())));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
  return v[k];
}

// --- The clients ---
//
// A client is one keep-alive connection and a state machine, not a thread: a few threads each
// wait on epoll for the answers of their share of the clients, so the generator spends its time
// on sockets, not on thread switches or its own JSON, and stays well below the servers' cost per
// request. Every client still sends its next request only once the last one is answered, as the
// game does.

struct Target {
  std::string host;
  int port = 0;
};

// "http://HOST:PORT" (a path after it is not used).
std::optional<Target> ParseTarget(const std::string& url) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) return std::nullopt;
  std::string rest = url.substr(scheme.size());
  rest = rest.substr(0, rest.find('/'));
  std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  Target t;
  t.host = rest.substr(0, colon);
  // stoi throws both when no digits follow the colon and when the number overflows an int; either
  // way the target is refused.
  try {
    t.port = std::stoi(rest.substr(colon + 1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  in_addr probe{};
  // Only a numeric IPv4 host passes, because Connect hands the same text to inet_pton and does no
  // name lookup.
  if (t.port <= 0 || t.port > 65535 || inet_pton(AF_INET, t.host.c_str(), &probe) != 1) return std::nullopt;
  return t;
}

// The text of a JSON string field of an answer (our server writes no escapes in the fields read
// here: hex tickets, ids and error codes).
std::string_view StringField(std::string_view body, std::string_view name) {
  // With the quotes and the colon in the key, a field whose name merely contains this one does not
  // match. The first match at any depth counts, which is how "code" is found inside the nested
  // error object.
  std::string key = "\"" + std::string(name) + "\":";
  std::size_t at = body.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  while (at < body.size() && body[at] == ' ') ++at;
  if (at >= body.size() || body[at] != '"') return {};
  std::size_t end = body.find('"', at + 1);
  if (end == std::string_view::npos) return {};
  // The result points into body, so it has to be copied before the client's receive buffer is
  // cleared for the next request.
  return body.substr(at + 1, end - at - 1);
}

// Reads a whole number after the key and stops at the first character that is not part of it:
// "price":120,"balance":30 gives 120 for price. A missing field, a text value or an overflow gives
// nullopt.
std::optional<std::int64_t> IntField(std::string_view body, std::string_view name) {
  std::string key = "\"" + std::string(name) + "\":";
  std::size_t at = body.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  at += key.size();
  while (at < body.size() && body[at] == ' ') ++at;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(body.data() + at, body.data() + body.size(), v);
  if (ec != std::errc() || end == body.data() + at) return std::nullopt;
  return v;
}

// The route's mark of a good answer: a field every success of it holds.
const char* const kAnswerField[] = {"\"ticket\"", "\"playerId\"", "\"data\"", "\"ok\"", "\"data\"",
                                    "\"unixSeconds\"", "\"items\"", "\"balances\"", "\"balance\"", "\"balance\""};
const char* const kRoute[] = {"/v1/sign-in", "/v1/profile", "/v1/player-data/read", "/v1/player-data/write",
                              "/v1/title-data", "/v1/server-time", "/v1/catalog", "/v1/inventory",
                              "/v1/purchase", "/v1/currency/grant"};

// The state of one simulated player. It belongs to one LoadLoop, which keeps a bare pointer to it,
// also inside epoll, so it must not move or die while the loop exists.
struct LoadClient {
  int index = 0;
  const Target* target = nullptr;
  ClientLog* log = nullptr;
  std::mt19937 rng;
  std::string customId, playerId, ticket;
  // Raised only when the write that announced the match succeeds, so a refused write offers the
  // same number again.
  int matches = 0;        // matches this client started
  // Shared by purchases and grants; each takes the next value, which makes every key of a client
  // differ from its others.
  std::uint64_t keys = 0;  // request keys used
  // -1 means no connection. Send opens one when it finds this, so dropping a connection needs no
  // further bookkeeping.
  int fd = -1;
  bool finished = false;
  // The request on the wire.
  Op op = kSignIn;
  bool startsMatch = false;
  std::string currency;
  std::int64_t amount = 0;
  // Views of string literals, which outlive the request. Any other refusal code is logged as a
  // failure.
  std::vector<std::string_view> expected;  // refusals that are part of the game
  Clock::time_point sentAt;
  std::string out;
  std::size_t written = 0;
  // Bytes of the current answer received so far; it may grow over several Read calls before the
  // answer is whole.
  std::string in;
};

// Drives a share of the clients from one thread. Each client cycles through Send, Write, Read,
// Answered and Next until Finish, and Run returns when the last has finished. Clients are added
// before Run, since the count of unfinished ones is taken at its start.
class LoadLoop {
 public:
  // The seed is held by reference and must outlive the loop.
  LoadLoop(const sk::backend::Seed& seed, Clock::time_point until) : seed_(seed), until_(until) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    std::discrete_distribution<int> pick(std::begin(kOpWeights), std::end(kOpWeights));
    pick_ = pick;
  }
  ~LoadLoop() {
    for (LoadClient* c : clients_) {
      if (c->fd >= 0) close(c->fd);
    }
    close(epoll_);
  }
  void Add(LoadClient* c) { clients_.push_back(c); }

  void Run() {
    // Set before the first Send, because a client that cannot connect finishes inside Send and
    // already lowers the count.
    busy_ = int(clients_.size());
    for (LoadClient* c : clients_) {
      // A fixed seed per index (17 for client 0, 7936 for client 1) gives each client its own
      // sequence of draws, the same in every run.
      c->rng.seed(std::uint32_t(c->index) * 7919u + 17u);
      // The audit in main looks accounts up under this same "load-N" form, so the two must change
      // together.
      c->customId = "load-" + std::to_string(c->index);
      // Signing in comes first because the other requests carry the ticket it returns.
      Send(c, kSignIn);
    }
    // Answers still missing a minute after the end are counted as lost.
    const Clock::time_point giveUp = until_ + std::chrono::seconds(60);
    std::vector<epoll_event> events(256);
    while (busy_ > 0) {
      // The 200 ms limit lets the give-up check below run even when no socket has anything to
      // report.
      int n = epoll_wait(epoll_, events.data(), int(events.size()), 200);
      // An interrupted wait also returns -1; it falls through with no events to handle and the
      // loop goes on.
      if (n < 0 && errno != EINTR) break;
      for (int i = 0; i < n; ++i) {
        auto* c = static_cast<LoadClient*>(events[std::size_t(i)].data.ptr);
        if (events[std::size_t(i)].events & EPOLLOUT) Write(c);
        // Hang-ups and errors go to Read as well, where recv reports what happened and the client
        // is moved on.
        if (events[std::size_t(i)].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) Read(c);
      }
      if (Clock::now() > giveUp) {
        for (LoadClient* c : clients_) {
          if (!c->finished) {
            Fail(c, "no answer");
            Finish(c);
          }
        }
      }
    }
  }

 private:
  // Connects while the socket is still blocking, so there is no half-connected state to track, and
  // only then makes it non-blocking for the event loop. The other clients of this loop wait during
  // the connect.
  bool Connect(LoadClient* c) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(c->target->port));
    inet_pton(AF_INET, c->target->host.c_str(), &a.sin_addr);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (fd >= 0) close(fd);
      return false;
    }
    int one = 1;
    // Sends small requests at once instead of letting the kernel hold them back to merge them,
    // which would show up as latency.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Run gets the client back from this pointer, with no lookup by descriptor.
    ev.data.ptr = c;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    c->fd = fd;
    return true;
  }
  void Disconnect(LoadClient* c) {
    if (c->fd < 0) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
    close(c->fd);
    c->fd = -1;
  }
  void Fail(LoadClient* c, const std::string& what) {
    // Past 20 texts only the count matters, so an empty entry is added; main counts it but does
    // not print it.
    if (c->log->failures.size() < 20) {
      c->log->failures.push_back(std::string(kOpNames[c->op]) + ": " + what);
    } else {
      c->log->failures.push_back("");
    }
  }
  void Finish(LoadClient* c) {
    // Several paths can end the same client. The guard makes busy_ fall once per client; falling
    // twice would stop Run while others still wait.
    if (c->finished) return;
    c->finished = true;
    Disconnect(c);
    --busy_;
  }

  // Draws the next operation, as a player's session would go.
  void Next(LoadClient* c) {
    if (c->finished) return;
    // The end time is looked at only between requests, so one already sent is still waited for and
    // no answer is cut off by the end of the run.
    if (Clock::now() >= until_) return Finish(c);
    Send(c, Op(pick_(c->rng)));
  }

  // Builds the whole HTTP request for op, remembers what Answered will need to judge and book the
  // answer, and starts writing it. It opens a connection first if the last one was dropped.
  void Send(LoadClient* c, Op op) {
    if (!c->finished && c->fd < 0 && !Connect(c)) {
      c->op = op;
      // The attempt counts as sent but will never be answered, so the sent and answered totals in
      // main also show it.
      ++c->log->sent;
      Fail(c, "cannot connect");
      return Finish(c);
    }
    c->op = op;
    c->expected.clear();
    std::string body;
    std::string key;
    switch (op) {
      case kSignIn: body = "{\"customId\":\"" + c->customId + "\",\"createAccount\":true}"; break;
      case kProfile:
      case kReadData: body = "{\"playerId\":\"" + c->playerId + "\"}"; break;
      case kWriteData: {
        // Half of the writes start a match (the counter goes up before the arena loads), the
        // others store the hero choice.
        c->startsMatch = c->rng() % 2 == 0;
        body = "{\"data\":{\"character_use\":\"" + std::to_string(c->rng() % 10) + "\"";
        // With two matches started so far this writes "3-0-0-0-0"; the counter itself moves in
        // Answered.
        if (c->startsMatch) body += ",\"match_list\":\"" + std::to_string(c->matches + 1) + "-0-0-0-0\"";
        body += "}}";
        break;
      }
      case kTitle:
      case kTime:
      case kCatalog:
      case kInventory: body = "{}"; break;
      case kBuy: {
        // The item count and the price count are divisors here, so the seed needs at least one
        // catalog item and each item at least one price.
        const auto& item = seed_.catalog[c->rng() % seed_.catalog.size()];
        auto price = item.prices.begin();
        std::advance(price, std::ptrdiff_t(c->rng() % item.prices.size()));
        c->currency = price->first;
        c->amount = price->second;
        body = "{\"itemId\":\"" + item.itemId + "\",\"price\":" + std::to_string(c->amount) + ",\"currency\":\"" +
               c->currency + "\"}";
        // Running out of money and buying an owned item are normal for random purchases, so these
        // two codes count as refused and not as failed.
        c->expected = {"insufficient_funds", "already_owned"};
        // The third keyed request of client 7, if a purchase, carries "buy-7-3". The index keeps
        // clients apart and the counter keeps one client's requests apart.
        key = "buy-" + std::to_string(c->index) + "-" + std::to_string(++c->keys);
        break;
      }
      case kGrant: {
        // A match's coins (refused when no match of this client waits for them), the daily
        // reward or a rewarded video's diamonds (refused past the day's limits).
        c->currency = c->rng() % 2 ? "CO" : "DM";
        if (c->currency == "CO") {
          // The floor plus 0 to 70 coins.
          c->amount = sk::backend::kCoinAwardFloor + c->rng() % 71;
        } else {
          // Three draws in four claim the rewarded-video amount and one the daily one. Title data
          // holds texts, hence the conversion; a missing key or a text that is no number throws.
          c->amount = std::stoi(seed_.titleData.at(c->rng() % 4 ? "diamond_per_ads" : "diamonds_daily"));
        }
        body = "{\"amount\":" + std::to_string(c->amount) + ",\"currency\":\"" + c->currency + "\"}";
        c->expected = {"limit_reached"};
        key = "grant-" + std::to_string(c->index) + "-" + std::to_string(++c->keys);
        break;
      }
      case kOpCount: break;
    }
    std::string& out = c->out;
    out.clear();
    out += "POST ";
    out += kRoute[op];
    out += " HTTP/1.1\r\nHost: " + c->target->host + ":" + std::to_string(c->target->port) +
           "\r\nContent-Type: application/json\r\n";
    // Sign-in is the one request sent without a ticket, also when the client already holds one.
    if (op != kSignIn) out += "Authorization: Bearer " + c->ticket + "\r\n";
    if (!key.empty()) out += "Idempotency-Key: " + key + "\r\n";
    // The connection stays open, so the server can tell where the body ends only from this length.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    // The previous answer and write position are cleared here, so any view into c->in must be
    // finished with before Send is called.
    c->written = 0;
    c->in.clear();
    c->in.reserve(4096);
    ++c->log->sent;
    // The clock starts after connecting and building the text, so latency covers the exchange
    // itself and not the generator's own preparation.
    c->sentAt = Clock::now();
    Write(c);
  }

  // Sends what is left of c->out from c->written on. Send calls it for the first try and Run calls
  // it again when a full socket has room.
  void Write(LoadClient* c) {
    if (c->fd < 0) return;
    while (c->written < c->out.size()) {
      // MSG_NOSIGNAL turns a closed connection into an error return; without it SIGPIPE would end
      // the whole process.
      ssize_t n = send(c->fd, c->out.data() + c->written, c->out.size() - c->written, MSG_NOSIGNAL);
      if (n > 0) {
        c->written += std::size_t(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        epoll_event ev{};
        // The socket's buffer is full, so writability is watched too; the next EPOLLOUT event
        // continues at c->written.
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.ptr = c;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, c->fd, &ev);
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      Lost(c, "connection lost while sending");
      return;
    }
    epoll_event ev{};
    // Back to reading only. epoll is level-triggered here, so leaving EPOLLOUT on would wake the
    // loop constantly, as an idle socket is nearly always writable.
    ev.events = EPOLLIN;
    ev.data.ptr = c;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, c->fd, &ev);
  }

  // The connection went before the answer came: a fault of the run. The client goes on with a
  // new connection.
  void Lost(LoadClient* c, const std::string& what) {
    Fail(c, what);
    Disconnect(c);
    // Without a ticket no other operation can be authorised, so a client that loses its first
    // sign-in ends here.
    if (c->ticket.empty()) return Finish(c);
    Next(c);
  }

  // Collects bytes until one full answer is there, checks its framing, hands status and body to
  // Answered and moves the client on. An incomplete answer simply returns and is continued at the
  // next event.
  void Read(LoadClient* c) {
    // Run may call this right after a Write that lost the connection and finished the client.
    if (c->fd < 0) return;
    char buf[16384];
    for (;;) {
      ssize_t n = recv(c->fd, buf, sizeof buf, 0);
      if (n > 0) {
        c->in.append(buf, std::size_t(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0 && errno == EINTR) continue;
      return Lost(c, n == 0 ? "connection closed before the answer" : "connection lost while reading");
    }
    std::size_t head = c->in.find("\r\n\r\n");
    if (head == std::string::npos) return;
    // The blank line is left out, so the last header line has no line end after it and the search
    // for one returns npos, which ends the loop below.
    std::string_view headers(c->in.data(), head);
    int status = 0;
    // In "HTTP/1.1 200 OK" the version takes characters 0 to 7 and the space 8, so the status is
    // characters 9 to 11; 12 characters are the least that can hold it.
    if (headers.size() < 12 || headers.substr(0, 5) != "HTTP/" ||
        std::from_chars(headers.data() + 9, headers.data() + 12, status).ec != std::errc()) {
      return Lost(c, "not an HTTP answer");
    }
    std::size_t length = 0;
    bool closing = false;
    for (std::size_t at = headers.find("\r\n"); at != std::string_view::npos;) {
      std::size_t end = headers.find("\r\n", at + 2);
      std::string_view line = headers.substr(at + 2, end == std::string_view::npos ? std::string_view::npos : end - at - 2);
      std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        // Header names are case-insensitive in HTTP, so they are compared in lower case.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        // Without this header the length stays 0 and the answer counts as complete after its
        // headers.
        if (name == "content-length") std::from_chars(value.data(), value.data() + value.size(), length);
        if (name == "connection" && (value == "close" || value == "Close")) closing = true;
      }
      at = end;
    }
    // The 4 is the blank line "\r\n\r\n" between headers and body. Until the whole body has come,
    // c->in is kept and the next event adds to it.
    if (c->in.size() < head + 4 + length) return;
    std::string_view body(c->in.data() + head + 4, length);
    // The order matters: body points into c->in, which Next clears through Send, and a closing
    // connection must be dropped before Next so that Send opens a new one.
    Answered(c, status, body);
    if (closing) Disconnect(c);
    Next(c);
  }

  // Books one complete answer: latency, then failure or expected refusal, then the balance change
  // or ticket it brings. Moving on to the next request is left to Read.
  void Answered(LoadClient* c, int status, std::string_view body) {
    ClientLog* log = c->log;
    ++log->answered;
    log->latencies.emplace_back(c->op, std::chrono::duration<double, std::micro>(Clock::now() - c->sentAt).count());
    if (status != 200) {
      std::string_view code = StringField(body, "code");
      if (!code.empty() && std::find(c->expected.begin(), c->expected.end(), code) != c->expected.end()) {
        ++log->refused;
      } else {
        Fail(c, "HTTP " + std::to_string(status) + " " + std::string(body.substr(0, 300)));
      }
      // Only a failed first sign-in ends the client; a later one leaves the earlier ticket in use.
      if (c->op == kSignIn && c->ticket.empty()) Finish(c);
      return;
    }
    // A 200 without its route's field is a failure and books nothing, so a change the server did
    // make would then also show in the audit.
    if (body.find(kAnswerField[c->op]) == std::string_view::npos) {
      Fail(c, "answer without " + std::string(kAnswerField[c->op]) + ": " + std::string(body.substr(0, 300)));
      return;
    }
    switch (c->op) {
      case kSignIn:
        c->ticket = std::string(StringField(body, "ticket"));
        c->playerId = std::string(StringField(body, "playerId"));
        if (c->ticket.size() != 64 || c->playerId.empty()) Fail(c, "sign-in answered no ticket or player");
        break;
      case kWriteData:
        if (c->startsMatch) ++c->matches;
        break;
      case kBuy: {
        std::optional<std::int64_t> price = IntField(body, "price");
        if (!price) {
          Fail(c, "a receipt without its price");
          break;
        }
        // Uses the price on the receipt, not the price offered, so the audit compares the ledger
        // with what the server said it charged. A currency not seen before starts at 0.
        log->expectedDelta[c->currency] -= *price;
        ++log->moves[c->currency];
        break;
      }
      case kGrant:
        // Here the amount asked for is booked, so a grant that credited a different sum would
        // appear as a ledger mismatch.
        log->expectedDelta[c->currency] += c->amount;
        ++log->moves[c->currency];
        break;
      default: break;
    }
  }

  const sk::backend::Seed& seed_;
  Clock::time_point until_;
  // Shared by the loop's clients, which is fine on one thread; the randomness comes from each
  // client's own rng.
  std::discrete_distribution<int> pick_;
  int epoll_ = -1;
  int busy_ = 0;  // clients not finished
  std::vector<LoadClient*> clients_;
};

// Connections that hold the server's attention without finishing a request: half of them idle,
// half sending their request headers one byte every `trickle`. They are reopened when the server
// closes them at its request deadline.
class SlowClients {
 public:
  SlowClients(int port, int count, std::chrono::milliseconds trickle) : port_(port) {
    // The connections are opened before the thread starts, so the load begins with them already in
    // place.
    fds_.resize(std::size_t(count), -1);
    for (auto& fd : fds_) fd = Open();
    thread_ = std::thread([this, trickle] {
      // Ends inside a header value with no blank line after it, so the server never has a complete
      // request. Once the text is used up, each further 'x' only lengthens that value.
      const std::string partial = "POST /v1/sign-in HTTP/1.1\r\nHost: slow\r\nX-Slow: ";
      std::size_t at = 0;
      while (!stop_) {
        // Only odd slots are written to. Even slots stay idle and are not checked or reopened.
        for (std::size_t i = 1; i < fds_.size(); i += 2) {
          char c = at < partial.size() ? partial[at] : 'x';
          // A slot whose reopening failed holds -1, on which send fails too, so the next round
          // tries again. reopened_ counts these tries as well.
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
    // Setting the flag before the join ends the thread after at most its current sleep, and the
    // descriptors are closed only when it no longer uses them.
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
  // Always goes to the loopback address, whatever host the target names. Returns -1 when the
  // connection is refused.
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
      // The line reads like "model name : NAME"; adding 2 to the colon's position skips the colon
      // and the space after it. The first core's line is enough, so the loop stops there.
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
  int loadThreads = 4;
  app.Option("--threads", loadThreads, "threads the clients are spread over (each waits on its clients' sockets)",
             sk::cli::Range::Between(1, 256));
  if (std::optional<int> exit = app.Parse(argc, argv)) return *exit;
  // More threads than clients would leave loops with nothing to do.
  loadThreads = std::min(loadThreads, clients);

  std::filesystem::path scratch;
  if (db.empty() && storeUrl.empty()) {
    // The audit reads the store directly, and a fresh temporary one would hold nothing the given
    // servers wrote.
    if (!urls.empty()) {
      std::fprintf(stderr, "backend_load: --urls needs the servers' store (--db or --store) to audit\n");
      return 2;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "sk-load-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the writable buffer of tmpl.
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
  // Opened even with --urls: the clients take prices and rewards from its seed, and the audit at
  // the end runs through it.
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
    // Port 0 lets the system choose a free one, so the real number is known only from
    // server.port() after Start.
    if (!server.Start("127.0.0.1", 0, &error)) {
      std::fprintf(stderr, "backend_load: %s\n", error.c_str());
      return 1;
    }
    targets.push_back("http://127.0.0.1:" + std::to_string(server.port()));
  } else {
    // Empty pieces are skipped, so "A,,B" and "A,B," both give two targets.
    for (std::size_t at = 0; at <= urls.size();) {
      std::size_t comma = urls.find(',', at);
      std::string u = urls.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      if (!u.empty()) {
        // Checked here, which is why the later ParseTarget results can be dereferenced without a
        // test.
        if (!ParseTarget(u)) {
          std::fprintf(stderr, "backend_load: --urls: \"%s\" is not http://IPV4:PORT\n", u.c_str());
          return 2;
        }
        targets.push_back(u);
      }
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }

  // Sized once, because each client keeps a pointer to its log.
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
    // port is captured by value because it is local to this block, which ends while the thread
    // still runs. The probe's results are captured by reference and read only after the join.
    probe = std::thread([&, port] {
      for (int i = 0; Clock::now() < until; ++i) {
        httplib::Client c("127.0.0.1", port);
        c.set_tcp_nodelay(true);
        auto a = Clock::now();
        auto h = c.Get("/health");
        auto b = Clock::now();
        // Cycles through 50 accounts, so most of the sign-ins in a long run find an existing one.
        // Their ids do not clash with the "load-" clients.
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
    // The block orders lifetimes: the loops, declared last, are destroyed first, while the clients
    // they close and the targets those use still exist.
    std::vector<Target> parsed;
    for (const std::string& u : targets) parsed.push_back(*ParseTarget(u));
    std::vector<LoadClient> states(static_cast<std::size_t>(clients));
    std::vector<std::unique_ptr<LoadLoop>> loops;
    for (int t = 0; t < loadThreads; ++t) loops.push_back(std::make_unique<LoadLoop>(service->seed(), until));
    for (int i = 0; i < clients; ++i) {
      LoadClient& c = states[std::size_t(i)];
      c.index = i;
      // Servers and threads are both dealt out in turn: with 2 servers and 4 threads, client 5
      // gets server 1 and loop 1.
      c.target = &parsed[std::size_t(i) % parsed.size()];
      c.log = &logs[std::size_t(i)];
      loops[std::size_t(i % loadThreads)]->Add(&c);
    }
    std::vector<std::thread> threads;
    for (auto& loop : loops) threads.emplace_back([l = loop.get()] { l->Run(); });
    for (auto& t : threads) t.join();
  }
  // Runs until the last client has finished, including answers that came after the end time, so
  // throughput divides all answers by all the time they took.
  double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  if (probe.joinable()) probe.join();
  int slowOpen = slowClients ? slowClients->open() : 0, slowReopened = slowClients ? slowClients->reopened() : 0;
  // The slow connections are closed before the server is stopped.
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
  std::printf("servers %zu, clients %d on %d threads, %.1f s, server threads %d\n", targets.size(), clients,
              loadThreads, elapsed,
              serverThreads > 0 ? serverThreads : std::max(8, int(std::thread::hardware_concurrency()) * 2));
  std::printf("requests %lld sent, %lld answered, %lld refused as expected, %lld failed\n", (long long)sent,
              (long long)answered, (long long)refused, (long long)failed);
  std::printf("throughput %.0f requests/s\n", double(answered) / elapsed);
  std::printf("%-12s %8s %9s %9s %9s %9s %9s  (latency, ms)\n", "operation", "count", "p50", "p90", "p99", "p99.9", "max");
  // Takes a copy, since Percentile reorders what it is given. Latencies are kept in microseconds
  // and divided by 1000 to print milliseconds.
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
    // Each problem counts towards the exit code, but only the first 20 are printed.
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
      // The pointers go into audit's own vector, which is neither changed nor moved while the map
      // is in use.
      byAccount[a.customId + "/" + a.currency] = &a;
      if (!a.problem.empty()) problem(a.customId + " " + a.currency + ": " + a.problem);
      auto start = service->seed().startingBalances.find(a.currency);
      if (start == service->seed().startingBalances.end() || a.opening != start->second) {
        problem(a.customId + " " + a.currency + ": opening balance is not the starting balance");
      }
    }
    // Only this run's own clients are compared with their logs; the checks above cover each
    // account in the store, the probe's included.
    for (int i = 0; i < clients; ++i) {
      const ClientLog& l = logs[std::size_t(i)];
      for (std::string currency : {"CO", "DM"}) {
        std::string key = "load-" + std::to_string(i) + "/" + currency;
        auto it = byAccount.find(key);
        if (it == byAccount.end()) {
          // Both currencies are expected even for a client that never traded, so a client that
          // failed to sign in is reported here too.
          problem(key + ": no account");
          continue;
        }
        // No entry means no successful change, which the ledger must match with 0. Purchases at
        // 100 and 50 and a grant of 80 give delta -70 and moves 3; checking both catches errors
        // that cancel out in the sum.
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
  // The service is let go before the folder with its database is deleted. scratch is empty when
  // --db or --store was given, so a store named by the caller is kept.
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
