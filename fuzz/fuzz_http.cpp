// Requests as they come off a socket: headers, framing (Content-Length, chunks, several requests
// on one connection), routes and JSON bodies, answered by the real front end and service on a
// scratch database. Every answer is a status with a JSON body, a refusal names its code, and
// nothing an outsider sends makes the server fail (500). "@TICKET@" in the input stands for a
// live session ticket, so the signed-in routes are reached too.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/http_server.h"
#include "backend/service.h"
#include "fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {
std::unique_ptr<sk::backend::Service> g_service;
std::unique_ptr<sk::backend::HttpServer> g_server;
std::string g_ticket;
std::string g_dir;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = (fs::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) + "/sk-fuzz-http-" +
          std::to_string(::getpid());
  fs::create_directories(g_dir);
  std::atexit([] {
    g_server.reset();
    g_service.reset();
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  sk::backend::ServiceConfig config;
  config.databasePath = g_dir + "/backend.sqlite";
  config.seedFolder = SK_CONTENT_DIR "/backend";
  config.minMatchSeconds = 0;
  std::string error;
  g_service = sk::backend::Service::Open(config, &error);
  FUZZ_CHECK(g_service != nullptr);
  sk::backend::HttpServerOptions options;
  options.maxBodyBytes = 4096;
  g_server = std::make_unique<sk::backend::HttpServer>(*g_service, options);
  auto session = g_service->SignIn("fuzz-device", true);
  FUZZ_CHECK(bool(session));
  g_ticket = session.value().ticket;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = bytes.find("@TICKET@"); at != std::string::npos; at = bytes.find("@TICKET@", at)) {
    bytes.replace(at, 8, g_ticket);
    at += g_ticket.size();
  }
  for (const auto& answer : g_server->AnswerBytes(bytes)) {
    FUZZ_CHECK(answer.status >= 200 && answer.status < 600);
    FUZZ_CHECK(answer.status != 500);
    auto body = nlohmann::json::parse(answer.body, nullptr, false);
    FUZZ_CHECK(body.is_object());
    if (answer.status != 200) {
      FUZZ_CHECK(body.contains("error") && body["error"].is_object());
      FUZZ_CHECK(body["error"].contains("code") && body["error"]["code"].is_string());
      FUZZ_CHECK(body["error"].contains("message") && body["error"]["message"].is_string());
    }
  }
  return 0;
}
