// The desktop has no ad network: a stand-in SDK of our own shows house ads for the game
// itself. It initializes, loads and shows as the SDK does (events later, on the main
// loop), with its settings as content (content/services/ads.json).
#pragma once

#include <memory>
#include <string>

#include "platform/ads.h"
#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

class World;
class ContentStore;

struct AdsStandInSettings {
    std::string appKey;  // empty: initialization fails, as with the SDK
    // "fill": ads load; "nofill": the network has none to give; "fail": initialization fails.
    std::string mode = "fill";
    double initSeconds = 0.5;         // real seconds until initialization finishes
    double loadSeconds = 2.0;         // ... until an ad has loaded (again, after one showed)
    double interstitialSeconds = 5.0; // how long an interstitial shows before it closes
    double rewardedSeconds = 8.0;     // the length of the rewarded video
    std::string card = "AdCard";      // template of the card shown full screen
    bool cardNamed = false;           // the settings file names the card
};

bool IsAdsMode(const std::string& mode);
// A missing file gives the defaults (and no key); `modeOverride`, if not empty, replaces
// the mode (the run's --ads). Throws ContentError naming the file and field.
AdsStandInSettings LoadAdsStandInSettings(ContentStore& content, const std::string& modeOverride);

std::unique_ptr<AdsSdk> CreateAdsStandIn(World& world, AdsStandInSettings settings);

// The card's close button ("Close"): ends the ad showing now. A rewarded video closed
// before its end pays nothing.
class AdCard : public Component {
public:
    Ref<class TextLabel> countdownText;  // seconds left, if the card shows them
    static void Describe(TypeBuilder<AdCard>& b);
    void Close();
};

void RegisterAdsComponents(ComponentRegistry& registry);

}  // namespace zeph
