// The profile's services of a run: where the player's settings are kept and which backend
// answers its account.
#pragma once

#include <string>

namespace sk {

class World;
class Clock;
struct SimOptions;

// The services a run's profile needs: the key-value store (on disk in o.dataDir, in memory
// without one) and, with a data folder or a backend URL, the backend client (embedded on
// o.dataDir, or HTTP). False with a message when they cannot be set up.
bool InstallProfileServices(World& world, Clock& clock, const SimOptions& o, std::string& error);

}  // namespace sk
