// The player's stored data: the texts the game keeps under its keys are read strictly (a bad
// text is refused, never half taken), what is read writes back to the same text, and the
// embedded backend stores and returns any key and text it accepts unchanged.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "backend/service.h"
#include "fuzz/fuzz_check.h"
#include "game/profile/player_data.h"

namespace pd = sk::player_data;

namespace {
std::unique_ptr<sk::backend::Service> g_service;
std::string g_ticket;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A database on a memory-backed folder: the fuzzer writes thousands of transactions a second.
  std::string dir = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
                    "/sk-fuzz-player-data-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  sk::backend::ServiceConfig c;
  c.databasePath = dir + "/backend.sqlite";
  c.seedFolder = SK_CONTENT_DIR "/backend";
  std::string err;
  g_service = sk::backend::Service::Open(c, &err);
  FUZZ_CHECK(g_service);
  auto s = g_service->SignIn("fuzz-device", true);
  FUZZ_CHECK(s);
  g_ticket = s.value().ticket;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto v = pd::ParseInt(text)) FUZZ_CHECK(pd::ParseInt(std::to_string(*v)) == v);
  if (auto v = pd::ParseUnsigned16(text)) FUZZ_CHECK(pd::ParseUnsigned16(std::to_string(*v)) == v);
  if (auto m = pd::ParseMatchList(text)) FUZZ_CHECK(pd::ParseMatchList(pd::FormatMatchList(*m)) == m);
  if (auto a = pd::ParseAdsToday(text)) {
    auto again = pd::ParseAdsToday(pd::FormatAdsToday(*a));
    FUZZ_CHECK(again && again->day == a->day && again->count == a->count && a->day >= 0 && a->count >= 0);
  }
  FUZZ_CHECK(pd::CountCharacters(text) <= text.size());

  // A key and a text, split at the first newline, through the store and back.
  size_t cut = text.find('\n');
  std::string key = cut == std::string::npos ? text : text.substr(0, cut);
  std::string value = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  auto wrote = g_service->WritePlayerData(g_ticket, {{key, value}});
  if (!wrote) {
    FUZZ_CHECK(!wrote.error().message.empty());
    return 0;
  }
  auto read = g_service->ReadPlayerData(g_ticket, "");
  FUZZ_CHECK(read);
  auto it = read.value().find(key);
  FUZZ_CHECK(it != read.value().end() && it->second == value);
  g_service->WritePlayerData(g_ticket, {{key, ""}});
  return 0;
}
