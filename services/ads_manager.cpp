#include "services/ads_manager.h"

#include "game/global_control.h"
#include "platform/world.h"
#include "services/analytics_init.h"
#include "ui/sound_manager.h"

namespace zeph {

void AdsManager::Describe(TypeBuilder<AdsManager>& b) {
    // A control of the scene may offer the rewarded video.
    b.Method("ShowRewardedVideoAds", &AdsManager::ShowRewardedVideoAds);
}

void AdsManager::PerformChecksAndInitialize() {
    AdsSdk& sdk = world().ads();
    AdsBuildConfiguration configuration;
    configuration.userPrivacyDialog = true;
    sdk.SetConfiguration(configuration);
    sdk.Initialize();
    // One subscription for the run: a second call while the first initialization is
    // still under way (or after it failed) would otherwise hear the one finished event
    // twice and register every ad handler twice, so a reward would pay twice.
    if (initHandlerSubscribed_) return;
    initHandlerSubscribed_ = true;
    Ref<AdsManager> self(this);
    sdk.InitializationFinished.Subscribe([self](bool success, AdsError error) {
        if (AdsManager* m = self.get()) m->OnInitializationFinished(success, error);
    });
}

void AdsManager::OnInitializationFinished(bool success, const AdsError& error) {
    if (!success) {
        // No ad can be shown in this run; the player never hears of it.
        world().log().Warning("AdsManager: the ads SDK did not initialize (" + std::to_string(error.code) +
                              " " + error.message + ")");
        return;
    }
    InitializeInterstitialAds();
    InitializeRewardedAds();
}

void AdsManager::InitializeInterstitialAds() {
    if (interstitialHandlers_) return;
    interstitialHandlers_ = true;
    AdsSdk& sdk = world().ads();
    Ref<AdsManager> self(this);
    sdk.InterstitialOpened.Subscribe([self] { if (auto* m = self.get()) m->OnInterstitialAdOpenedEvent(); });
    sdk.InterstitialClosed.Subscribe([self] { if (auto* m = self.get()) m->OnInterstitialAdClosedEvent(); });
    sdk.InterstitialError.Subscribe([self](AdsError e) { if (auto* m = self.get()) m->OnInterstitialAdErorEvent(e); });
}

void AdsManager::InitializeRewardedAds() {
    if (rewardedHandlers_) return;
    rewardedHandlers_ = true;
    AdsSdk& sdk = world().ads();
    Ref<AdsManager> self(this);
    sdk.RewardedOpened.Subscribe([self] { if (auto* m = self.get()) m->OnRewardedAdOpenedEvent(); });
    sdk.RewardedClosed.Subscribe([self] { if (auto* m = self.get()) m->OnRewardedAdClosedEvent(); });
    sdk.RewardReceived.Subscribe([self] { if (auto* m = self.get()) m->OnAdReceivedRewardEvent(); });
    sdk.RewardedError.Subscribe([self](AdsError e) { if (auto* m = self.get()) m->OnRewardedAdErorEvent(e); });
}

void AdsManager::ShowInterstitialAds() {
    GlobalControl* progress = GlobalControl::instance;
    if (progress && progress->removeAds != 0) return;
    AdsSdk& sdk = world().ads();
    if (!sdk.IsInterstitialLoaded()) return;
    sdk.ShowInterstitial();
    if (progress) progress->watchedInterstitials = SaturatingAdd(progress->watchedInterstitials, 1);
    if (AnalyticsInit* a = AnalyticsInit::instance) a->WatchInterstitial();
}

void AdsManager::ShowRewardedVideoAds() {
    AdsSdk& sdk = world().ads();
    if (sdk.IsRewardedVideoLoaded()) sdk.ShowRewardedVideo();
}

void AdsManager::OnAdReceivedRewardEvent() {
    // The game has no currency or item to grant: the reward is the sound of one.
    if (SoundManager* sm = SoundManager::instance) sm->RandomizeSfx({sm->rewardSound});
}

}  // namespace zeph
