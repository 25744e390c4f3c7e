// A scene file, as the arena or the home scene is written: every root built, references across
// the scene resolved, on-creation run with the services a match has; or the load is refused
// with the file and value named, and the world is left with nothing of it.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "game/common/match_events.h"
#include "game/registry.h"
#include "platform/animation/animator_component.h"
#include "platform/audio/audio.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics_scene.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;

namespace {
sk::ComponentRegistry* g_registry;
std::string g_dir;
// Kept across inputs: templates are the game's own and loaded once; the scene is read afresh.
std::shared_ptr<sk::Resources> g_res;
}  // namespace

// A content folder whose only scene is the fuzzer's file; everything it may name (templates,
// animation, sprites, clips) is the game's own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sk::SetLogQuiet(true);
  g_registry = new sk::ComponentRegistry;
  sk::RegisterAllComponents(*g_registry);
  g_dir = (fs::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) + "/sk-fuzz-scene-" +
          std::to_string(::getpid());
  fs::remove_all(g_dir);
  fs::create_directories(g_dir + "/scenes");
  for (const char* entry : {"templates", "animation", "audio", "sprites.json"})
    fs::create_symlink(fs::absolute(fs::path(SK_CONTENT_DIR) / entry), fs::path(g_dir) / entry);
  std::ofstream(g_dir + "/scenes.json") << "[\"scenes/fuzz.json\"]";
  g_res = std::make_shared<sk::Resources>(g_dir, *g_registry);
  std::string err;
  FUZZ_CHECK(g_res->LoadIndexes(err));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(g_dir + "/scenes/fuzz.json", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  std::string err;
  sk::VirtualClock clock;
  sk::World world(clock, g_res, 1);
  sk::SilentAudioDevice audio;
  audio.world = &world;
  world.AddService(std::make_unique<sk::AudioService>(audio));
  world.AddService(std::make_unique<sk::PhysicsScene>(world));
  world.AddService(std::make_unique<sk::AnimationService>(g_dir));
  world.AddService(std::make_unique<sk::InputService>());
  world.AddService(std::make_unique<sk::UiService>());
  world.AddService(std::make_unique<sk::MatchEvents>());
  if (!world.LoadSceneNow(0, err)) {
    FUZZ_CHECK(!err.empty());
    for (auto& o : world.objects()) FUZZ_CHECK(o->destroyed());
  }
  return 0;
}
