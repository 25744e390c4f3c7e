// The backend's seed (title data with the match lengths and rewards, the catalog, the starting
// balances): loaded whole or refused with the file and key named. The first byte picks the file
// the rest of the input replaces; the other two are the game's own.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/seed.h"
#include "fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {
std::string g_dir;
const char* kFiles[] = {"title_data.json", "catalog.json", "starting_balances.json"};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = (fs::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) + "/sk-fuzz-seed-" +
          std::to_string(::getpid());
  fs::create_directories(g_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t which = data[0] % 3;
  for (size_t i = 0; i < 3; ++i) {
    std::ofstream out(g_dir + "/" + kFiles[i], std::ios::binary | std::ios::trunc);
    if (i == which)
      out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    else
      out << std::ifstream(std::string(SK_CONTENT_DIR "/backend/") + kFiles[i]).rdbuf();
  }
  sk::backend::Seed seed;
  std::string err;
  if (!sk::backend::LoadSeed(g_dir, &seed, &err)) {
    FUZZ_CHECK(err.find(g_dir) != std::string::npos);
    return 0;
  }
  for (const char* c : {"CO", "DM"}) FUZZ_CHECK(seed.GrantBound(c) >= 0);
  return 0;
}
