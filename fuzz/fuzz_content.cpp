// An object description as a template or scene file holds it, with every component type of the
// game: it compiles and builds in a scratch world (as a template load does), or it is refused
// with its file and value named. Nothing of a refused build stays in the world.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "game/registry.h"
#include "platform/core/clock.h"
#include "platform/core/content.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace {
sk::ComponentRegistry* g_registry;
std::shared_ptr<sk::Resources> g_res;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sk::SetLogQuiet(true);
  g_registry = new sk::ComponentRegistry;
  sk::RegisterAllComponents(*g_registry);
  g_res = std::make_shared<sk::Resources>(SK_CONTENT_DIR, *g_registry);
  std::string err;
  FUZZ_CHECK(g_res->LoadIndexes(err));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto keep = std::make_shared<sk::Value>();
  std::string err;
  if (!sk::ParseJson(text, *keep, err)) {
    FUZZ_CHECK(!err.empty());
    return 0;
  }
  std::vector<std::string> errors;
  auto desc = sk::CompileObject(*keep, "fuzz.json", "", *g_res, errors);
  if (!desc) {
    FUZZ_CHECK(!errors.empty());
    for (auto& e : errors) FUZZ_CHECK(e.rfind("fuzz.json", 0) == 0 || e.find(".json") != std::string::npos);
    return 0;
  }
  desc->keepAlive = keep;
  sk::VirtualClock clock;
  sk::World scratch(clock, g_res);
  sk::SceneObject* o = scratch.Build(*desc, nullptr, errors);
  if (!o) {
    FUZZ_CHECK(!errors.empty());
    for (auto& obj : scratch.objects()) FUZZ_CHECK(obj->destroyed());  // nothing half-built stays
  }
  return 0;
}
