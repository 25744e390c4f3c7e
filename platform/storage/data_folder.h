// Where the game keeps its files for this user: the key-value store and the embedded backend's
// database.
#pragma once

#include <filesystem>
#include <string>

namespace sk::storage {

// $XDG_DATA_HOME/skirmish, else $HOME/.local/share/skirmish; created when missing. On failure
// returns an empty path and says why in `error`.
std::filesystem::path UserDataFolder(std::string* error);

}  // namespace sk::storage
