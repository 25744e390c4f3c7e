// What the HTTP front end answers to requests the client would never send: bodies that are not
// JSON or too big, unknown routes and fields, wrong types, and other titles. Each must be a clear
// 4xx with a JSON error, and must change nothing.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend/http_server.h"
#include "backend/service.h"
#include "backend_fixture.h"

namespace sk::test {
namespace {

using namespace std::chrono_literals;

// A raw TCP connection, for requests no HTTP library would send.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(std::size_t(n));
    }
    return true;
  }
  // Reads until the server closes the connection or `timeout` passes.
  std::string ReadAll(std::chrono::milliseconds timeout = 5000ms) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, int(left.count())) <= 0) break;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, std::size_t(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The status and the JSON error code of a raw answer.
std::pair<int, std::string> StatusAndCode(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return {0, "no answer: " + answer.substr(0, 80)};
  int status = std::stoi(answer.substr(9, 3));
  auto body = nlohmann::json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
  if (!body.is_object() || !body.contains("error")) return {status, "no JSON error"};
  return {status, body["error"]["code"].get<std::string>()};
}

class HttpFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTestSeed(dir_.path());
    backend::ServiceConfig config;
    config.databasePath = (dir_.path() / "db.sqlite").string();
    config.seedFolder = dir_.path().string();
    std::string error;
    service_ = backend::Service::Open(config, &error);
    ASSERT_TRUE(service_) << error;
    backend::HttpServerOptions options;
    options.maxBodyBytes = 4096;
    options.titleId = "SKRM1";
    server_ = std::make_unique<backend::HttpServer>(*service_, options);
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &error)) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    auto session = service_->SignIn("dev-http", true);
    ASSERT_TRUE(session);
    ticket_ = session.value().ticket;
  }

  httplib::Headers Auth() const { return {{"Authorization", "Bearer " + ticket_}}; }

  ScratchDir dir_;
  std::unique_ptr<backend::Service> service_;
  std::unique_ptr<backend::HttpServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::string ticket_;
};

TEST_F(HttpFrontEnd, RefusesBadRequestsWithAClearJsonError) {
  struct Case {
    const char* path;
    std::string body;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"/v1/purchase", "{\"itemId\": \"hat_a\", ", 400, "malformed_json"},
      {"/v1/purchase", "[1, 2]", 400, "malformed_json"},
      {"/v1/purchase", "\"text\"", 400, "malformed_json"},
      // A number beyond a double is JSON the parser refuses by another exception than a syntax
      // error; the server once died of it.
      {"/v1/purchase", R"({"itemId": "hat_a", "price": 1e400, "currency": "CO"})", 400, "malformed_json"},
      {"/v1/purchase", R"({"itemId": "hat_a", "price": 300})", 400, "invalid_request"},  // no currency
      {"/v1/purchase", R"({"itemId": "hat_a", "price": "300", "currency": "CO"})", 400, "invalid_request"},
      {"/v1/purchase", R"({"itemId": "hat_a", "price": 300.5, "currency": "CO"})", 400, "invalid_request"},
      {"/v1/purchase", R"({"itemId": "hat_a", "price": 4294967596, "currency": "CO"})", 400, "invalid_request"},
      {"/v1/purchase", R"({"itemId": "hat_a", "price": 300, "currency": "CO", "playerId": "x"})", 400,
       "invalid_request"},  // unknown field: the player is the ticket's, never named
      {"/v1/currency/grant", R"({"amount": -1e9, "currency": "CO"})", 400, "invalid_request"},
      {"/v1/player-data/write", R"({"data": {"day_last": 5}})", 400, "invalid_request"},
      {"/v1/player-data/write", R"({"data": ["day_last"]})", 400, "invalid_request"},
      {"/v1/sign-in", R"({"customId": 42})", 400, "invalid_request"},
      {"/v1/sign-in", R"({"customId": "x", "createAccount": "yes"})", 400, "invalid_request"},
      {"/v1/no-such-route", "{}", 404, "unknown_route"},
      {"/v1/purchase", std::string(5000, ' ') + "{}", 413, "body_too_large"},
  };
  for (const Case& c : cases) {
    auto res = client_->Post(c.path, Auth(), c.body, "application/json");
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path << " " << c.body.substr(0, 80);
    auto body = nlohmann::json::parse(res->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << res->body;
    EXPECT_EQ(body["error"]["code"], c.code) << c.body.substr(0, 80) << " -> " << res->body;
    EXPECT_TRUE(body["error"]["message"].is_string());
  }
  auto get = client_->Get("/v1/inventory", Auth());
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 404);

  // None of that touched the account.
  auto inv = service_->ReadInventory(ticket_);
  ASSERT_TRUE(inv);
  EXPECT_TRUE(inv.value().items.empty());
  EXPECT_EQ(inv.value().balances.at("CO"), 500);
}

TEST_F(HttpFrontEnd, BodiesThatAreNotPlainJsonGetAClearJsonError) {
  const std::string json = R"({"customId": "dev-raw", "createAccount": true})";
  auto head = [&](const std::string& extra) {
    return "POST /v1/sign-in HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra + "\r\n";
  };
  std::string chunked;
  for (int i = 0; i < 160; ++i) chunked += "10000\r\n" + std::string(0x10000, ' ') + "\r\n";  // 10 MB
  chunked += "0\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"JSON sent as text", head("Content-Type: text/plain\r\nContent-Length: " + std::to_string(json.size()) + "\r\n") + json,
       415, "unsupported_media_type"},
      {"JSON without a type", head("Content-Length: " + std::to_string(json.size()) + "\r\n") + json, 415,
       "unsupported_media_type"},
      {"a form", head("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n") + "customId=", 415,
       "unsupported_media_type"},
      {"multipart",
       head("Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 58\r\n") +
           "--b\r\nContent-Disposition: form-data; name=\"customId\"\r\n\r\nx\r\n--b--",
       415, "unsupported_media_type"},
      {"a negative length", head("Content-Type: application/json\r\nContent-Length: -5\r\n") + json, 400,
       "malformed_http"},
      {"an enormous length", head("Content-Type: application/json\r\nContent-Length: 99999999999999\r\n"), 413,
       "body_too_large"},
      {"a chunked 10 MB body", head("Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") + chunked, 413,
       "body_too_large"},
      {"a small chunked body",
       head("Content-Type: application/json; charset=utf-8\r\nTransfer-Encoding: chunked\r\n") + "3\r\n{\"c\r\n0\r\n\r\n",
       400, "malformed_json"},
  };
  for (const Case& c : cases) {
    RawConnection conn(server_->port());
    ASSERT_TRUE(conn.connected());
    conn.Send(c.request);  // the server may stop reading early; it answers all the same
    auto [status, code] = StatusAndCode(conn.ReadAll());
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
  }
  EXPECT_EQ(service_->SignIn("dev-raw", false).error().code, backend::ErrorCode::kUserNotFound)
      << "none of them created the account";
}

TEST_F(HttpFrontEnd, SlowAndIdleConnectionsDoNotHoldUpOthers) {
  // 250 connections that sit idle and 250 that send their headers a byte at a time: each holds a
  // socket, never a thread, so a fresh client is answered at once.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 500; ++i) {
    held.push_back(std::make_unique<RawConnection>(server_->port()));
    ASSERT_TRUE(held.back()->connected()) << i;
  }
  const std::string partial = "POST /v1/sign-in HTTP/1.1\r\nHost: slow\r\nX-Pad: ";
  for (std::size_t i = 1; i < held.size(); i += 2) held[i]->Send(partial.substr(0, 1));
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(200ms);
    for (std::size_t i = 1; i < held.size(); i += 2) held[i]->Send(partial.substr(std::size_t(round) + 1, 1));
    auto t0 = std::chrono::steady_clock::now();
    auto health = client_->Get("/health");
    auto signIn = client_->Post("/v1/sign-in", R"({"customId": "dev-fresh", "createAccount": true})", "application/json");
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(health && signIn);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(signIn->status, 200);
    // Timing goals are the benchmark's; this bound only tells "answered now" from "queued
    // behind the slow clients" (which took tens of seconds).
    EXPECT_LT(took, 2s) << "round " << round;
  }
}

TEST(HttpFrontEndDeadline, ATricklingClientIsCutOffAtTheRequestDeadline) {
  ScratchDir dir;
  WriteTestSeed(dir.path());
  backend::ServiceConfig config;
  config.databasePath = (dir.path() / "db.sqlite").string();
  config.seedFolder = dir.path().string();
  std::string error;
  auto service = backend::Service::Open(config, &error);
  ASSERT_TRUE(service) << error;
  backend::HttpServerOptions options;
  options.requestSeconds = 1;
  backend::HttpServer server(*service, options);
  ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
  RawConnection slow(server.port());
  ASSERT_TRUE(slow.connected());
  // One header byte every 200 ms would keep a per-read timeout happy for ever; the deadline is
  // for the whole request.
  for (int i = 0; i < 15; ++i) {
    if (!slow.Send("X")) break;
    std::this_thread::sleep_for(200ms);
  }
  // Closed by now: the read ends at once, with nothing served.
  auto t0 = std::chrono::steady_clock::now();
  std::string rest = slow.ReadAll(5s);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "the connection is still open";
  EXPECT_EQ(rest.find("200 OK"), std::string::npos);
}

TEST_F(HttpFrontEnd, TicketsAndTitles) {
  auto none = client_->Post("/v1/inventory", "{}", "application/json");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  auto basic = client_->Post("/v1/inventory", {{"Authorization", "Basic " + ticket_}}, "{}", "application/json");
  ASSERT_TRUE(basic);
  EXPECT_EQ(basic->status, 401);

  httplib::Headers other = Auth();
  other.emplace("X-Title-Id", "OTHER");
  auto wrongTitle = client_->Post("/v1/inventory", other, "{}", "application/json");
  ASSERT_TRUE(wrongTitle);
  EXPECT_EQ(wrongTitle->status, 404);
  EXPECT_NE(wrongTitle->body.find("unknown_title"), std::string::npos);

  httplib::Headers same = Auth();
  same.emplace("X-Title-Id", "SKRM1");
  auto ok = client_->Post("/v1/inventory", same, "{}", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body.find(ticket_), std::string::npos);

  auto health = client_->Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

TEST_F(HttpFrontEnd, ASecondServerCannotShareThePort) {
  // Port sharing would split the players' requests between two databases.
  backend::HttpServer second(*service_);
  std::string error;
  EXPECT_FALSE(second.Start("127.0.0.1", server_->port(), &error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

TEST_F(HttpFrontEnd, BytesAreAnsweredAsAConnectionWouldAnswerThem) {
  // What the fuzz target drives: requests one after another on one connection, the way a socket
  // delivers them.
  auto req = [&](const std::string& path, const std::string& body, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
           ticket_ + "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  std::string chunked =
      "POST /v1/profile HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Bearer " + ticket_ +
      "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n";
  auto answers = server_->AnswerBytes(req("/v1/player-data/write", R"({"data":{"day_last":"5"}})") + chunked +
                                      req("/v1/inventory", "{}", "X-Title-Id: OTHER\r\n") +
                                      req("/v1/nothing", "{}") + req("/v1/catalog", "{}").substr(0, 40));
  ASSERT_EQ(answers.size(), 4u) << "the request cut off at the end gets no answer";
  EXPECT_EQ(answers[0].status, 200) << answers[0].body;
  EXPECT_EQ(answers[1].status, 200) << answers[1].body;
  EXPECT_EQ(answers[2].status, 404) << answers[2].body;  // another title
  EXPECT_EQ(answers[3].status, 404) << answers[3].body;  // no such route
  EXPECT_EQ(service_->ReadPlayerData(ticket_, "").value().at("day_last"), "5");
  // A request that closes its connection is the last one answered; a broken one is answered and
  // closes it.
  auto closing = server_->AnswerBytes(req("/v1/server-time", "{}", "Connection: close\r\n") + req("/v1/catalog", "{}"));
  EXPECT_EQ(closing.size(), 1u);
  auto broken = server_->AnswerBytes("POST /v1/catalog HTTP/1.1\r\nContent-Length: -4\r\n\r\n" + req("/v1/catalog", "{}"));
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].status, 400);
}

TEST_F(HttpFrontEnd, AStoppingServerAnswersWhatItHasBegunAndTakesNothingNew) {
  // A write whose headers are in and whose body is on its way, and a connection that has sent
  // nothing yet.
  std::string body = R"({"data":{"day_last":"77"}})";
  RawConnection begun(server_->port());
  ASSERT_TRUE(begun.connected());
  ASSERT_TRUE(begun.Send("POST /v1/player-data/write HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         "Authorization: Bearer " + ticket_ + "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body.substr(0, 10)));
  RawConnection idle(server_->port());
  ASSERT_TRUE(idle.connected());
  // The server has the headers once it has told a health check apart from them: a request on a
  // connection of its own, answered after the headers above were read.
  ASSERT_TRUE(client_->Get("/health"));
  std::this_thread::sleep_for(100ms);

  std::thread stopper([&] { server_->Stop(10s); });
  // No new connection is taken from now on.
  bool refused = false;
  for (auto until = std::chrono::steady_clock::now() + 5s; !refused && std::chrono::steady_clock::now() < until;) {
    refused = !RawConnection(server_->port()).connected();
    if (!refused) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(refused) << "a stopping server still accepts connections";
  // The begun request is answered, and its connection closed after the answer.
  ASSERT_TRUE(begun.Send(body.substr(10)));
  std::string answer = begun.ReadAll();
  EXPECT_EQ(StatusAndCode(answer).first, 200) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  stopper.join();
  EXPECT_EQ(idle.ReadAll(1000ms), "") << "nothing was asked on it, so nothing is answered";
  EXPECT_EQ(service_->ReadPlayerData(ticket_, "").value().at("day_last"), "77");
}

}  // namespace
}  // namespace sk::test
