// What the HTTP front end answers to requests the client would never send: bodies that are not
// JSON or too big, unknown routes and fields, wrong types, and other titles. Each must be a clear
// 4xx with a JSON error, and must change nothing.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "backend/http_server.h"
#include "backend/service.h"
#include "backend_fixture.h"

namespace sk::test {
namespace {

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

}  // namespace
}  // namespace sk::test
