// The remote settings a sign-in would give the game state, read from the backend's seed title
// data (content/backend/title_data.json) for headless matches that skip the sign-in.
#pragma once

#include <string>

namespace sk {

class GameManagerAll;

// Reads the seed folder's title data (checked whole, as the backend does when it opens) and sets
// the game state's remote settings in the order of the title-data keys. False with a message
// naming the file and the value when the seed is unsound; the game state is then unchanged.
bool ApplySeedTitleData(const std::string& seedFolder, GameManagerAll& gm, std::string& error);

}  // namespace sk
