// The advert object: connects the game to the video-advert network. It starts the network up,
// shows the end-of-match interstitial when one is due (pausing the game until it ends), shows the
// rewarded video the home screen offers, and has the diamond reward granted for a video watched
// to the end. It lives across scene loads; the arena's way home destroys it and the home scene
// makes a new one, which registers and initialises again.
#pragma once

#include <string>

#include "game/profile/profile_screens.h"
#include "platform/ads/advert_network.h"
#include "platform/core/content.h"

namespace sk {

class AdsManager : public Component, public AdvertListener, public TestSwitch {
 public:
  static AdsManager* instan;

  // The advert network is used at all; off, it is never initialised and nothing is ever ready.
  bool isTargetPlayeStore = true;
  // The network runs in test mode; the game also reads it as its test switch (match lengths of
  // 100 s, the home screen's diagnostic label).
  bool isTestAd = false;

  static void Describe(Fields<AdsManager>& f) {
    f("isTargetPlayeStore", &AdsManager::isTargetPlayeStore)("isTestAd", &AdsManager::isTestAd);
  }

  void OnCreate() override;
  void OnBegin() override;
  void OnDestroyed() override;
  static void DescribeMethods(Methods& m);

  bool IsTest() const override { return isTestAd; }

  void InitializeAds();
  // The interstitial, if one is ready: the game's time stands still until it ends.
  void PlayInterAd();
  // The rewarded video, if one is ready; otherwise the home screen's no-video notice.
  void _PlayRewardedVideoAd();

  void OnAdsReady(const std::string& placementId);
  void OnAdsDidError(const std::string& message);
  void OnAdsDidStart(const std::string& placementId);
  void OnAdsDidFinish(const std::string& placementId, AdvertResult result);

  const std::string& interAdId() const { return interAdId_; }
  const std::string& rewardedAdId() const { return rewardedAdId_; }

 private:
  void OnAdvertReady(const std::string& p) override { OnAdsReady(p); }
  void OnAdvertError(const std::string& m) override { OnAdsDidError(m); }
  void OnAdvertStarted(const std::string& p) override { OnAdsDidStart(p); }
  void OnAdvertFinished(const std::string& p, AdvertResult r) override { OnAdsDidFinish(p, r); }
  void Report(const std::string& placement, const std::string& result);
  AdvertNetwork* network() const;

  // The game identifier the network knows this game by (configuration).
  std::string playStoreId_ = "4917302";
  std::string interAdId_ = "video";
  std::string rewardedAdId_ = "rewardedVideo";
  bool listening_ = false;
};

}  // namespace sk
