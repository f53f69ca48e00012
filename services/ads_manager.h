// The game's side of the ads SDK: it starts the SDK once the player is past the first
// levels, shows an interstitial at some restarts and a rewarded video when a control asks.
// Lives for the whole run.
#pragma once

#include "platform/ads.h"
#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

class AdsManager : public PersistentSingleton<AdsManager> {
public:
    // `instance` comes from PersistentSingleton.
    static void Describe(TypeBuilder<AdsManager>& b);

    // Configures and initializes the SDK; its handlers are registered when it reports
    // success, once per run however often this is called.
    void PerformChecksAndInitialize();
    // Shows an interstitial if the player has ads and one is loaded; counts and logs it.
    void ShowInterstitialAds();
    void ShowRewardedVideoAds();

    // Whether the SDK's ad events reach this manager (tests, report).
    bool adHandlersRegistered() const { return interstitialHandlers_ && rewardedHandlers_; }

private:
    void InitializeInterstitialAds();
    void InitializeRewardedAds();
    void OnInitializationFinished(bool success, const AdsError& error);
    void OnInterstitialAdOpenedEvent() {}
    void OnInterstitialAdClosedEvent() {}
    void OnInterstitialAdErorEvent(const AdsError&) {}
    void OnRewardedAdOpenedEvent() {}
    void OnRewardedAdClosedEvent() {}
    void OnAdReceivedRewardEvent();
    void OnRewardedAdErorEvent(const AdsError&) {}

    bool initHandlerSubscribed_ = false;
    bool interstitialHandlers_ = false;
    bool rewardedHandlers_ = false;
};

}  // namespace zeph
