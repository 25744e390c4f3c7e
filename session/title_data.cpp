#include "session/title_data.h"

#include <cstdint>
#include <iterator>
#include <limits>

#include "backend/seed.h"
#include "game/profile/game_manager_all.h"

namespace sk {

bool ApplySeedTitleData(const std::string& seedFolder, GameManagerAll& gm, std::string& error) {
  backend::Seed seed;
  if (!backend::LoadSeed(seedFolder, &seed, &error)) return false;
  // LoadSeed has checked every key; parse again into locals, so a value that somehow does not
  // parse leaves the game state as it was instead of half-set.
  static_assert(std::size(backend::kTitleKeys) == 9, "the game state has nine remote settings");
  std::int64_t v[9] = {};
  int i = 0;
  for (const backend::TitleKey& k : backend::kTitleKeys) {
    auto it = seed.titleData.find(std::string(k.key));
    bool ok = it != seed.titleData.end() &&
              (k.signed32 ? backend::ParseDecimal(it->second, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max(), &v[i])
                          : backend::ParseDecimal(it->second, 0, 65535, &v[i]));
    if (!ok) {
      error = seedFolder + "/title_data.json: \"" + std::string(k.key) + "\" is missing or not a number";
      return false;
    }
    if (++i == 9) break;
  }
  // The keys in the order the sign-in reads them.
  gm.matchsPerAds = uint16_t(v[0]);
  gm.timeWaitMatch = uint16_t(v[1]);
  gm.diamondPerAds = uint16_t(v[2]);
  gm.diamondDaily = uint16_t(v[3]);
  gm.maxCoinPerMatch = uint16_t(v[4]);
  gm.maxAdsPerDay = uint16_t(v[5]);
  gm.adsFrom = uint16_t(v[6]);
  gm.matchTime[0] = int32_t(v[7]);
  gm.matchTime[1] = int32_t(v[8]);
  return true;
}

}  // namespace sk
