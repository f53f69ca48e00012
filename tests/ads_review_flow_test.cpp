// The ads manager and the review controller over the real stand-ins: who may see an
// interstitial, what it counts and logs, handlers registered once per run, and the review
// that falls back to the store page.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>

#include "game/global_control.h"
#include "platform/ads.h"
#include "platform/audio.h"
#include "platform/device.h"
#include "platform/review.h"
#include "services/ads_manager.h"
#include "services/analytics_init.h"
#include "tests/test_support.h"
#include "ui/review_controller.h"
#include "ui/sound_manager.h"

namespace zeph {
namespace {

using test::TempContent;
using test::TestWorld;

// Shorter times than a player would see: 0.2 s to initialize and 0.5 s to load, so a run of 1 s is
// enough to have an ad ready.
const char* kAds = R"({"version":1,"appKey":"house","mode":"fill","initSeconds":0.2,"loadSeconds":0.5,
                       "interstitialSeconds":1,"rewardedSeconds":1})";

// The persistent components of a run, made in code.
struct ServicesRig {
    // The outcome is pasted into the review settings unescaped. The world is built from the
    // content folder, so the content member must be declared before the world member.
    explicit ServicesRig(const std::string& outcome = "succeed")
        : content({{"services/ads.json", kAds},
                   {"services/review.json", R"({"version":1,"storeHost":"store.example","outcome":")" + outcome +
                                                 R"(","requestSeconds":0.2,"launchSeconds":0.5})"}}),
          t(content.root()) {
        World& w = *t.world;
        progress = w.CreateObject("Progress")->AddComponent<GlobalControl>();
        GameObject* s = w.CreateObject("Sound");
        efx = s->AddComponent<AudioSource>();
        sound = s->AddComponent<SoundManager>();
        // The same source the tests read play counts from, so a reward sound shows up there.
        sound->efxSource = efx;
        sound->rewardSound = AudioClip{"reward"};
        analytics = w.CreateObject("Analytics")->AddComponent<AnalyticsInit>();
        ads = w.CreateObject("Ads")->AddComponent<AdsManager>();
        review = w.CreateObject("Review")->AddComponent<ReviewController>();
        w.Frame(1.0 / 60);
    }
    // Counts exact matches of the name. The list is fetched once into a local so that both
    // iterators come from the same container.
    long Events(const std::string& name) const {
        auto all = analytics->LoggedEvents();
        return std::count(all.begin(), all.end(), name);
    }
    TempContent content;
    TestWorld t;
    GlobalControl* progress;
    AudioSource* efx;
    SoundManager* sound;
    AnalyticsInit* analytics;
    AdsManager* ads;
    ReviewController* review;
};

TEST(AdsFlowTest, InterstitialsShowOnlyWhenAllowedAndLoadedAndAreCountedOnce) {
    ServicesRig rig;
    // Before the SDK is started nothing is loaded: a new player sees no ad.
    rig.ads->ShowInterstitialAds();
    EXPECT_EQ(rig.progress->watchedInterstitials, 0);

    rig.ads->PerformChecksAndInitialize();
    // Covers the 0.7 s that initializing and loading take.
    rig.t.Run(1);
    ASSERT_TRUE(rig.t.world->ads().IsInterstitialLoaded());

    // With this set, the request must stop before it reaches the SDK: the counter and the log stay
    // untouched, and the ad is still loaded for later.
    rig.progress->removeAds = 1;
    rig.ads->ShowInterstitialAds();
    EXPECT_EQ(rig.progress->watchedInterstitials, 0);
    EXPECT_EQ(rig.Events("watched_interstitial"), 0);
    EXPECT_TRUE(rig.t.world->ads().IsInterstitialLoaded());

    rig.progress->removeAds = 0;
    rig.ads->ShowInterstitialAds();
    // Counted at the show request, not when the ad opens or closes.
    EXPECT_EQ(rig.progress->watchedInterstitials, 1);
    EXPECT_EQ(rig.Events("watched_interstitial"), 1);
    // No frame has run since the first request, so the count depends on the ad being used up at
    // once and not on the opened event.
    rig.ads->ShowInterstitialAds();  // showing: none loaded
    EXPECT_EQ(rig.progress->watchedInterstitials, 1);
    EXPECT_EQ(rig.t.world->ads().interstitialsShown(), 1);
}

TEST(AdsFlowTest, ASavedCountAtTheEndOfAnIntStaysThereWhenAnAdShows) {
    // The count comes back from the cloud record; one more once wrapped it round.
    ServicesRig rig;
    rig.ads->PerformChecksAndInitialize();
    rig.t.Run(1);
    ASSERT_TRUE(rig.t.world->ads().IsInterstitialLoaded());
    rig.progress->watchedInterstitials = std::numeric_limits<int>::max();
    rig.ads->ShowInterstitialAds();
    EXPECT_EQ(rig.progress->watchedInterstitials, std::numeric_limits<int>::max());
    EXPECT_EQ(rig.t.world->ads().interstitialsShown(), 1);
}

TEST(AdsFlowTest, HandlersAreRegisteredOnceHoweverOftenTheSdkIsStarted) {
    // Twice after success (the SDK refuses), and twice before the first answer came.
    for (bool beforeAnswer : {false, true}) {
        SCOPED_TRACE(beforeAnswer ? "second call while initializing" : "second call after success");
        ServicesRig rig;
        rig.ads->PerformChecksAndInitialize();
        // Skipped in the second round, so both start calls are made with no frame between them and
        // the SDK has not answered either.
        if (!beforeAnswer) rig.t.Run(1);
        rig.ads->PerformChecksAndInitialize();
        rig.t.Run(1);
        EXPECT_TRUE(rig.ads->adHandlersRegistered());
        // Taken as a baseline, so that only sounds played from here on are counted.
        const int before = rig.efx->playCount();
        rig.ads->ShowRewardedVideoAds();
        // The rewarded ad lasts 1 s, so it has ended and paid. Handlers registered twice would
        // play the sound twice and make the difference 2.
        rig.t.Run(1.5);
        EXPECT_EQ(rig.efx->playCount() - before, 1) << "one reward, one reward sound";
        EXPECT_EQ(rig.t.world->ads().rewardedShown(), 1);
    }
}

TEST(ReviewFlowTest, TheReviewStartsASecondLaterAndFallsBackToTheStorePage) {
    struct Case {
        const char* outcome;
        size_t records;
        bool storePage;
        double pageAt;  // real seconds after the press
    };
    // A request and a launch each leave a record, so a failed request leaves 1 and the other
    // outcomes 2. The page times add up the waits: 1 s delay plus 0.2 s request gives 1.2, and a
    // further 0.5 s launch gives 1.7.
    for (Case c : {Case{"succeed", 2, false, 0}, Case{"fail", 1, true, 1.2}, Case{"failLaunch", 2, true, 1.7}}) {
        SCOPED_TRACE(c.outcome);
        ServicesRig rig(c.outcome);
        World& w = *rig.t.world;
        const double pressed = w.time.realtimeSinceStartup;
        rig.review->RateGame();
        // Just short of the 1 s delay.
        rig.t.Run(0.95);
        EXPECT_TRUE(w.review().records().empty()) << "nothing is asked before a second has passed";
        // Negative means no page has opened. For "succeed" it stays so, and the loop runs its full
        // 180 frames, or 3 s, which leaves time for a wrongly opened page to appear.
        double openedAt = -1;
        for (int i = 0; i < 180 && openedAt < 0; ++i) {
            w.Frame(1.0 / 60);
            // Noted at the end of the frame in which the page opened, so it can be late by up to a
            // frame, about 0.017 s; the tolerance of 0.05 allows for that.
            if (!w.device().openedUrls().empty()) openedAt = w.time.realtimeSinceStartup - pressed;
        }
        // Gives a second page or an extra record time to turn up before the counts are compared.
        rig.t.Run(1);
        EXPECT_EQ(w.review().records().size(), c.records);
        EXPECT_EQ(!w.device().openedUrls().empty(), c.storePage);
        if (c.storePage) {
            // Comparing the whole list also fails if the page was opened twice.
            EXPECT_EQ(w.device().openedUrls(),
                      std::vector<std::string>{"https://store.example/store/apps/details?id=com.Merodane.Zephrana"});
            EXPECT_NEAR(openedAt, c.pageAt, 0.05);
        }
        // Holds after every outcome, so nothing is left over from one review to the next.
        EXPECT_TRUE(rig.review->_reviewInfo.empty());
    }
}

}  // namespace
}  // namespace zeph
