// The desktop's stand-in ads SDK: initialization and its refusals, loading, showing with
// the game held paused under the card, and events that always come later, on the loop.
#include <gtest/gtest.h>

#include "engine/ads/ads_standin.h"
#include "platform/ads.h"
#include "platform/audio.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

using test::TempContent;
using test::TestWorld;

// The Run lengths in the tests rest on these timings: 0.5 s to initialize, 1 s to load, 3 s for an
// interstitial and 4 s for a rewarded video. Key and mode are pasted in unescaped, so neither may
// hold a quote or a backslash.
std::string AdsFile(const std::string& key, const std::string& mode) {
    return R"({"version":1,"appKey":")" + key + R"(","mode":")" + mode +
           R"(","initSeconds":0.5,"loadSeconds":1,"interstitialSeconds":3,"rewardedSeconds":4,"card":"Card"})";
}
const char* kCard = R"({"version":1,"root":{"id":"card","name":"AdCardRoot","components":[{"type":"AdCard"}]}})";

// Tallies what the SDK reports. The handlers capture this object's address, so it must stay where
// it is after Attach and outlive the last event. Errors of rewarded videos are not counted.
struct Events {
    int finished = 0, succeeded = 0, opened = 0, closed = 0, rewards = 0, rewardedClosed = 0, errors = 0;
    AdsError lastError;
    void Attach(AdsSdk& sdk) {
        sdk.InitializationFinished.Subscribe([this](bool ok, AdsError e) {
            ++finished;
            // A bool adds 1 or 0, so finished minus succeeded is the number of failed answers.
            succeeded += ok;
            lastError = e;
        });
        sdk.InterstitialOpened.Subscribe([this] { ++opened; });
        sdk.InterstitialClosed.Subscribe([this] { ++closed; });
        sdk.InterstitialError.Subscribe([this](AdsError) { ++errors; });
        sdk.RewardReceived.Subscribe([this] { ++rewards; });
        sdk.RewardedClosed.Subscribe([this] { ++rewardedClosed; });
    }
};

TEST(AdsSdkTest, InitializesOnceAndRefusesASecondCallWithAWarning) {
    struct Case {
        const char* key;
        const char* mode;
        bool ok;
    };
    // The nofill case initializes like fill but must never have an ad loaded, which keeps a failed
    // start and an empty stock apart.
    for (Case c : {Case{"house", "fill", true}, Case{"", "fill", false}, Case{"house", "fail", false},
                   Case{"house", "nofill", true}}) {
        SCOPED_TRACE(std::string(c.key) + "/" + c.mode);
        TempContent content({{"services/ads.json", AdsFile(c.key, c.mode)}, {"templates/Card.json", kCard}});
        TestWorld t(content.root());
        AdsSdk& sdk = t.world->ads();
        Events ev;
        ev.Attach(sdk);
        sdk.Initialize();
        EXPECT_EQ(ev.finished, 0) << "the answer comes later, never inside the call";
        // 0.3 s is short of the 0.5 s start, so the second call lands while the first is pending.
        // The next 0.4 s reach 0.7 s: enough for the first call's answer, but too little if the
        // second had restarted the wait, which would then end at 0.8 s.
        t.Run(0.3);
        sdk.Initialize();  // while under way
        t.Run(0.4);
        EXPECT_EQ(ev.finished, 1);
        EXPECT_EQ(ev.succeeded, c.ok ? 1 : 0);
        EXPECT_EQ(sdk.initialized(), c.ok);
        if (!c.ok) {
            EXPECT_NE(ev.lastError.code, 0);
        }
        EXPECT_TRUE(t.log.Contains("already initialized"));
        // This makes 1.9 s in all, past the 1.5 s that initializing and loading take together, so
        // an ad still not loaded is a refusal and not a delay.
        t.Run(1.2);
        EXPECT_EQ(sdk.IsInterstitialLoaded(), c.ok && std::string(c.mode) == "fill");
        EXPECT_EQ(sdk.IsRewardedVideoLoaded(), c.ok && std::string(c.mode) == "fill");
        if (c.ok) {
            sdk.Initialize();
            t.Run(1);
            EXPECT_EQ(ev.finished, 1) << "no second finished event";
        }
    }
}

TEST(AdsSdkTest, AnInterstitialHoldsTheGamePausedAndDuckedUntilItCloses) {
    TempContent content({{"services/ads.json", AdsFile("house", "fill")}, {"templates/Card.json", kCard}});
    TestWorld t(content.root());
    AdsSdk& sdk = t.world->ads();
    Events ev;
    ev.Attach(sdk);
    sdk.Initialize();
    t.Run(2);
    ASSERT_TRUE(sdk.IsInterstitialLoaded());

    sdk.ShowInterstitial();
    // The loaded flag and the shown count change inside the call, while the opened event needs a
    // frame to arrive.
    EXPECT_FALSE(sdk.IsInterstitialLoaded());
    EXPECT_EQ(sdk.interstitialsShown(), 1);
    t.Run(0.1);
    EXPECT_EQ(ev.opened, 1);
    EXPECT_EQ(t.world->time.timeScale, 0);
    EXPECT_LT(t.world->audio().listenerVolume(), 1);
    EXPECT_NE(t.world->FindObjectByName("AdCardRoot"), nullptr);
    // Something sets the game going under the card (a scene starting): it stays held.
    t.world->time.timeScale = 1;
    // The hold is applied again as frames run, so the new scale has to be overridden by a later
    // frame.
    t.Run(0.1);
    EXPECT_EQ(t.world->time.timeScale, 0);

    // With the earlier 0.2 s this passes the ad's 3 s. The game clock stands still meanwhile, so
    // the ad cannot be timed by scaled time.
    t.Run(3);
    EXPECT_EQ(ev.closed, 1);
    EXPECT_EQ(t.world->time.timeScale, 1);
    EXPECT_FLOAT_EQ(t.world->audio().listenerVolume(), 1);
    EXPECT_EQ(t.world->FindObjectByName("AdCardRoot"), nullptr);
    t.Run(1.1);
    EXPECT_TRUE(sdk.IsInterstitialLoaded()) << "the next one loads after it closed";

    // Not loaded: an error event, nothing shown.
    sdk.ShowInterstitial();
    // The call before used up the loaded ad, so this one finds none: one error, and a shown count
    // of 2 instead of 3.
    sdk.ShowInterstitial();
    t.Run(0.1);
    EXPECT_EQ(ev.errors, 1);
    EXPECT_EQ(sdk.interstitialsShown(), 2);
}

TEST(AdsSdkTest, ARewardedVideoPaysOnlyWhenWatchedToTheEnd) {
    TempContent content({{"services/ads.json", AdsFile("house", "fill")}, {"templates/Card.json", kCard}});
    TestWorld t(content.root());
    AdsSdk& sdk = t.world->ads();
    Events ev;
    ev.Attach(sdk);
    sdk.Initialize();
    t.Run(2);
    sdk.ShowRewardedVideo();
    t.Run(4.2);
    EXPECT_EQ(ev.rewards, 1);
    EXPECT_EQ(ev.rewardedClosed, 1);

    t.Run(1.2);
    ASSERT_TRUE(sdk.IsRewardedVideoLoaded());
    sdk.ShowRewardedVideo();
    // Only 1 of the 4 seconds has played when the card is closed below.
    t.Run(1);
    GameObject* card = t.world->FindObjectByName("AdCardRoot");
    ASSERT_NE(card, nullptr);
    card->GetComponent<AdCard>()->Close();  // the close button, early
    t.Run(0.1);
    // The reward count stays at 1 while the closed count goes to 2: closing is reported either
    // way, but only a full viewing pays.
    EXPECT_EQ(ev.rewards, 1);
    EXPECT_EQ(ev.rewardedClosed, 2);
    EXPECT_EQ(t.world->time.timeScale, 1);
}

TEST(AdsSdkTest, BrokenSettingsNameTheFieldAndAFlagReplacesTheMode) {
    TempContent content({{"services/ads.json", R"({"version":1,"appKey":"k","mode":"maybe"})"}});
    // Stays null only if the constructor throws, so the check after the try block also catches a
    // world that accepts the bad mode. It is compared, never dereferenced, as the world is gone by
    // then.
    test::TestWorld* made = nullptr;
    try {
        TestWorld t(content.root());
        made = &t;
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find("services/ads.json"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("mode"), std::string::npos);
    }
    EXPECT_EQ(made, nullptr);

    // The card it names is built at start, so it must be there.
    TempContent ok({{"services/ads.json", AdsFile("house", "fill")}, {"templates/Card.json", kCard}});
    Log log;
    log.SetEcho(false);
    ComponentRegistry registry;
    RegisterAdsComponents(registry);
    WorldOptions o{&registry, ok.root(), &log, nullptr, 1};
    // The file says fill, so a failed start can only come from this option winning over it.
    o.adsMode = "fail";
    World w(o);
    w.ads().Initialize();
    // 60 frames make one second, twice the 0.5 s start, so the SDK has had time to answer.
    for (int i = 0; i < 60; ++i) w.Frame(1.0 / 60);
    EXPECT_FALSE(w.ads().initialized());
}

}  // namespace
}  // namespace zeph
