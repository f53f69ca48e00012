// The ads mediation SDK: a build configuration, one initialization with a finished
// event, and an interstitial and a rewarded video that the SDK loads by itself. Every
// event is delivered on the main loop, never inside the call that caused it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/math.h"

namespace zeph {

struct AdsError {
    int code = 0;
    std::string message;
};

// Set before initialization. Only the privacy dialog is ever switched on by the game;
// the rest stays at the SDK's defaults.
struct AdsBuildConfiguration {
    bool userPrivacyDialog = false;
    bool adaptiveBanners = false;
    std::string userAgreementUrl;
    std::string privacyPolicyUrl;
    std::optional<Color> privacyDialogBackground;
    std::optional<Color> privacyDialogText;
};

// A list of handlers for one event. Subscribing twice means being called twice, as with
// the SDK's own events; the game takes care to subscribe once.
template <class... Args>
class AdEvent {
public:
    void Subscribe(std::function<void(Args...)> handler) { handlers_.push_back(std::move(handler)); }
    size_t size() const { return handlers_.size(); }
    void Raise(Args... args) const {
        // A handler may subscribe another; it hears the next raise, not this one.
        auto copy = handlers_;
        for (auto& h : copy) h(args...);
    }

private:
    std::vector<std::function<void(Args...)>> handlers_;
};

class AdsSdk {
public:
    virtual ~AdsSdk() = default;
    virtual void SetConfiguration(const AdsBuildConfiguration& configuration) = 0;
    // Starts initialization with the SDK's own settings. Once initialized (or while it
    // is under way) a further call is refused with a warning and raises no event.
    virtual void Initialize() = 0;
    virtual bool IsInterstitialLoaded() const = 0;
    virtual void ShowInterstitial() = 0;
    virtual bool IsRewardedVideoLoaded() const = 0;
    virtual void ShowRewardedVideo() = 0;

    // success, and the error when it failed
    AdEvent<bool, AdsError> InitializationFinished;
    AdEvent<> InterstitialOpened;
    AdEvent<> InterstitialClosed;
    AdEvent<AdsError> InterstitialError;
    AdEvent<> RewardedOpened;
    AdEvent<> RewardedClosed;
    AdEvent<> RewardReceived;
    AdEvent<AdsError> RewardedError;

    // For the run's report.
    virtual bool initialized() const = 0;
    virtual int interstitialsShown() const = 0;
    virtual int rewardedShown() const = 0;
};

}  // namespace zeph
