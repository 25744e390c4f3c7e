/*
 * Adds the advert component to the registry under its name.
 */
#include "game/ads/ads_manager.h"

namespace sk {

void RegisterAdsComponents(ComponentRegistry& r) { r.Add<AdsManager>("AdsManager"); }

}  // namespace sk
