/*
 * Picks the per-user data directory from the environment, creates it with its missing parents and
 * returns its path; `error` is written only on failure and must not be null.
 */
#include "platform/storage/data_folder.h"

#include <cstdlib>
#include <system_error>

namespace sk::storage {

std::filesystem::path UserDataFolder(std::string* error) {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // XDG asks that a relative XDG_DATA_HOME be ignored.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else if (home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    *error = "neither XDG_DATA_HOME nor HOME is set, so there is no user data folder";
    return {};
  }
  std::filesystem::path folder = base / "skirmish";
  std::error_code ec;
  // A folder that already exists is no error, so every later start passes through here too.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    *error = "cannot create the data folder " + folder.string() + ": " + ec.message();
    return {};
  }
  return folder;
}

}  // namespace sk::storage
