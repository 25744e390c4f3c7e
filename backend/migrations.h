// The schema as a list of numbered steps, the same for both engines. A database records the last
// step applied; opening one applies the steps after it, each step and the new number in one
// transaction. Internal to backend/.
#pragma once

#include <cstdint>

#include "backend/store.h"

namespace sk::backend {

// The newest schema this build knows.
std::int64_t LatestSchemaVersion();

// Brings the database to LatestSchemaVersion(). Throws store::DbError when that fails, or when
// the database was made by a newer build (it is then left as it is).
void Migrate(store::Store& store);

}  // namespace sk::backend
