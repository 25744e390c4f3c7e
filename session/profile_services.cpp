#include "session/profile_services.h"

#include <filesystem>

#include "platform/backend/backend_service.h"
#include "platform/core/prefs.h"
#include "platform/core/world.h"
#include "platform/storage/store_prefs.h"
#include "session/sim_options.h"

namespace sk {

bool InstallProfileServices(World& world, Clock& clock, const SimOptions& o, std::string& error) {
  if (o.dataDir.empty()) {
    world.AddService<Prefs>(std::make_unique<MemoryPrefs>());
  } else {
    std::error_code ec;
    std::filesystem::create_directories(o.dataDir, ec);
    if (ec || !std::filesystem::is_directory(o.dataDir)) {
      error = "--data-dir " + o.dataDir + ": not a folder that can be used (" + ec.message() + ")";
      return false;
    }
    world.AddService<Prefs>(StorePrefs::OpenInFolder(o.dataDir));
  }
  // The embedded backend keeps its database in the data folder; without one there is no
  // backend, and the game state keeps its defaults (arena runs).
  if (o.dataDir.empty() && o.backendUrl.empty()) return true;
  BackendServiceSettings s;
  s.client.backendUrl = o.backendUrl;
  s.client.dataFolder = o.dataDir;
  s.client.seedFolder = std::filesystem::path(o.contentDir) / "backend";
  s.deviceIdentifier = o.deviceId;
  auto service = std::make_unique<BackendService>(std::move(s), clock);
  if (!service->setupError().empty()) {
    error = "backend: " + service->setupError();
    return false;
  }
  world.AddService(std::move(service));
  return true;
}

}  // namespace sk
