// A new player's first levels on the scenes as they ship: the tutorial and its funnel,
// the rating prompt and the review, and when interstitials come.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sys/wait.h>

#include "app/pilot.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "level/check_point.h"
#include "platform/physics2d.h"
#include "platform/ads.h"
#include "platform/device.h"
#include "platform/input.h"
#include "platform/json.h"
#include "platform/review.h"
#include "platform/widgets.h"
#include "services/ads_manager.h"
#include "services/analytics_init.h"
#include "tests/test_support.h"
#include "ui/ui_manager.h"

namespace zeph {
namespace {

// One frame of simulated time. Shipped::Run divides seconds by it to get a frame count, so 0.75 s
// is 45 frames.
constexpr double kDt = 1.0 / 60.0;

// Runs the built game as a child process on an empty temporary profile, so no progress carries
// over from one run to the next. The report goes to standard output, which is collected here,
// while standard error is dropped to keep it out of the JSON. A run that prints nothing gives a
// null Json, so callers test is_object() before they read fields.
Json RunReport(const std::string& args) {
    auto profile = test::MakeTempDir("first-levels");
    std::string cmd = std::string(ZEPH_BINARY) + " " + args + " --report - --profile " + profile.string() + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        pclose(p);
    }
    // The profile can go only now: pclose has waited for the game to exit, so nothing is still
    // writing there.
    std::filesystem::remove_all(profile);
    return out.empty() ? Json() : Json::parse(out);
}

// The order is part of the expectation: the test compares this list with the logged steps as a
// whole.
const std::vector<std::string> kFunnel = {
    "started_tutorial",   "step1_launched",      "step2_controled",       "step3_picked_astronaut",
    "step4_landed",       "step5_created_name",  "step6_seen_leaders",    "step7_started_newgame",
    "step8_finished_level2"};

TEST(FirstLevelsTest, ThePilotTakesTheTutorialAndRatesTheGameFromAFreshProfile) {
    for (const char* review : {"succeed", "fail"}) {
        SCOPED_TRACE(review);
        // The whole funnel once; the failing store only as far as the rating (after level 2).
        const bool whole = std::string(review) == "succeed";
        // Both runs must last beyond the win of level 2, since that is when the rating prompt
        // comes.
        Json r = RunReport(std::string("--headless --pilot --seconds ") + (whole ? "900" : "150") + " --review " + review);
        ASSERT_TRUE(r.is_object());
        std::vector<std::string> funnel;
        // Filtering keeps order and repeats, so a step that is logged twice, missing or early
        // makes the comparison with kFunnel fail.
        for (const auto& e : r["analytics"]) {
            std::string name = e.get<std::string>();
            if (std::find(kFunnel.begin(), kFunnel.end(), name) != kFunnel.end()) funnel.push_back(name);
        }
        EXPECT_EQ(funnel, kFunnel) << "each once, in order";
        // Winning level 2 moves the player on to level 3, so even the short run must have got that
        // far.
        EXPECT_GE(r["level"].get<int>(), 3);
        if (whole) {
            EXPECT_GE(r["level"].get<int>(), 5) << "and flies on";
        }
        auto events = r["analytics"].get<std::vector<std::string>>();
        EXPECT_EQ(std::count(events.begin(), events.end(), "stars_5"), 1);
        // Both stores get exactly one request. What differs is what follows: a request that
        // succeeds launches the review and opens no page, and one that fails launches nothing and
        // opens the store page instead.
        EXPECT_EQ(r["review"]["requests"].size(), 1u);
        EXPECT_EQ(r["ads"]["initialized"], true);
        // Three tallies of the same ads have to agree: those the ad platform showed, those the
        // progress counted and the analytics events.
        EXPECT_EQ(r["ads"]["interstitialsShown"], r["ads"]["watchedInterstitials"]);
        EXPECT_EQ(std::count(events.begin(), events.end(), "watched_interstitial"),
                  r["ads"]["watchedInterstitials"].get<long>());
        if (std::string(review) == "fail") {
            EXPECT_EQ(r["openedUrls"], Json::array({"https://play.google.com/store/apps/details?id=com.Merodane.Zephrana"}));
            EXPECT_EQ(r["review"]["launches"].size(), 0u);
        } else {
            EXPECT_EQ(r["openedUrls"], Json::array());
            EXPECT_EQ(r["review"]["launches"].size(), 1u);
        }
    }
}

// One run of the shipped level scene, driven frame by frame.
struct Shipped {
    // The level number is set after the scene is loaded but before its first frame, because the
    // level reads it when it starts in that frame. Run(kDt) is exactly that one frame.
    explicit Shipped(int level) : t(ZEPH_SOURCE_CONTENT_DIR, 1) {
        t.world->LoadSceneNow("Level1");
        GlobalControl::instance->playerLevelNumber = level;
        Run(kDt);
    }
    World& world() { return *t.world; }
    LevelManager* lm() { return world().FindObjectOfType<LevelManager>(); }
    UIManager* ui() { return lm()->uIManager.get(); }
    // Rounds to the nearest frame, so that a quotient falling just short of a whole number does
    // not lose one: 0.1 s is 6 frames. These are real frames and keep coming while timeScale is 0.
    void Run(double seconds) {
        for (long i = 0, n = std::lround(seconds / kDt); i < n; ++i) world().Frame(kDt);
    }
    // The ASSERT leaves only this helper. When the button is missing, the calling test goes on
    // with its next line.
    void Press(const std::string& name) {
        Button* b = FindButton(world(), name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_TRUE(b->Press()) << name;
    }
    long Events(const std::string& name) {
        auto all = AnalyticsInit::instance->LoggedEvents();
        return std::count(all.begin(), all.end(), name);
    }
    // Takes a pointer to a member, so a test can name a panel or loop over several without
    // fetching the UIManager, which a reload replaces.
    bool Shown(Ref<GameObject> UIManager::*panel) { return PanelShown(ui()->*panel); }
    test::TestWorld t;
};

TEST(FirstLevelsTest, ACrashInTheTutorialHidesItsPanelsAndTheNextStartOpensItAgain) {
    Shipped s(0);
    EXPECT_EQ(s.Events("started_tutorial"), 1);
    // The tutorial lets the level run briefly before it pauses on the first lesson, so the pause
    // is looked for only after these 45 frames.
    s.Run(0.75);
    EXPECT_EQ(s.world().time.timeScale, 0);
    EXPECT_TRUE(s.Shown(&UIManager::tutStep1));
    s.Press("OnOK");
    EXPECT_EQ(s.world().time.timeScale, 1);
    EXPECT_FALSE(s.Shown(&UIManager::pausedBtn));
    // No danger notice in the tutorial, however high or empty.
    s.lm()->altitude = 150;
    s.Run(0.2);
    EXPECT_FALSE(s.Shown(&UIManager::dangerUI));

    // The crash has to be marked before GameOver, which reads it to settle the result.
    s.lm()->died = true;
    s.lm()->GameOver();
    for (auto panel : {&UIManager::tutorialUI, &UIManager::tutStep1, &UIManager::tutStep2, &UIManager::tutStep3,
                       &UIManager::tutStep4})
        EXPECT_FALSE(s.Shown(panel));
    // Outlasts the two seconds between the end of a level and its results. The level number is
    // still 0 afterwards, and this is what makes the next start a tutorial again.
    s.Run(2.5);
    EXPECT_EQ(GlobalControl::instance->playerLevelNumber, 0);
    s.Press("ReloadLevel");
    s.Run(0.8);
    // The event log outlives the reload, so the second start adds to the first.
    EXPECT_EQ(s.Events("started_tutorial"), 2);
    EXPECT_TRUE(s.Shown(&UIManager::tutStep1));
    EXPECT_EQ(s.world().time.timeScale, 0);
}

TEST(FirstLevelsTest, TheStarsOfTheRatingPrompt) {
    struct Case {
        std::vector<int> presses;
        int filled;
        bool okShown, promptOpen;
        std::vector<std::string> events;
    };
    // Three or fewer stars leave the prompt open with its OK button, while four or five close it.
    // In {2, 4} the second press wins: four stars are filled and the prompt closes, but the OK
    // button brought up by the first press is still there and both presses are logged.
    const Case cases[] = {
        {{3}, 3, true, true, {"stars_3"}},
        {{5}, 5, false, false, {"stars_5"}},
        {{2, 4}, 4, true, false, {"stars_2", "stars_4"}},
        {{1}, 1, true, true, {"stars_1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presses.back());
        Shipped s(3);
        SetPanel(s.ui()->rateUI, true);
        s.Run(0.1);
        for (int k : c.presses) s.Press("rateStar" + std::to_string(k));
        std::vector<std::string> stars;
        for (auto& e : AnalyticsInit::instance->LoggedEvents())
            if (e.rfind("stars_", 0) == 0) stars.push_back(e);
        EXPECT_EQ(stars, c.events);
        GameObject* prompt = s.ui()->rateUI.get();
        int filled = 0;
        std::vector<Color> tints;
        // Looks each star up by content id or name among the children of the prompt's first child,
        // so tints[0] belongs to star 1 whatever order the scene holds them in.
        for (int i = 1; i <= 5; ++i) {
            GameObject* star = nullptr;
            for (Transform* t : prompt->transform.GetChild(0)->children())
                if (t->gameObject().contentId() == "rateStar" + std::to_string(i) ||
                    t->gameObject().name == "rateStar" + std::to_string(i))
                    star = &t->gameObject();
            ASSERT_NE(star, nullptr);
            tints.push_back(star->GetComponent<Image>()->color);
        }
        // A star counts as filled when its red channel is above 0.9. The total and the check of
        // the first c.filled stars together prove that the filled ones run from the left without a
        // gap.
        for (int i = 0; i < 5; ++i) filled += tints[i].r > 0.9f;
        EXPECT_EQ(filled, c.filled);
        for (int i = 0; i < c.filled; ++i) EXPECT_GT(tints[i].r, 0.9f) << "star " << i + 1;
        // The stars given light up on the open prompt before it goes.
        EXPECT_TRUE(s.Shown(&UIManager::rateUI)) << "the filled stars are seen";
        GameObject* ok = s.world().FindObjectByName("rateOk");
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->activeSelf(), c.okShown);
        s.Run(0.6);
        EXPECT_EQ(s.Shown(&UIManager::rateUI), c.promptOpen);
        EXPECT_EQ(s.Shown(&UIManager::gameOverUI), !c.promptOpen) << "then the results";
        // The store is asked a second after a four or five, never after three or fewer.
        const bool review = c.filled >= 4;
        // The checks straddle the one-second delay: 0.6 + 0.3 = 0.9 s after the press nothing has
        // been asked, and at 1.4 s a high rating has exactly one record.
        s.Run(0.3);
        EXPECT_TRUE(s.world().review().records().empty());
        s.Run(0.5);
        EXPECT_EQ(s.world().review().records().size(), review ? 1u : 0u);
    }
}

TEST(FirstLevelsTest, InterstitialsAtPlayAgainAfterTheFirstFourthAndSeventhGame) {
    struct Case {
        const char* what;
        int level;
        int removeAds;
        std::vector<int> shownAfter;  // games played when an ad showed
    };
    const Case cases[] = {
        {"level 3", 3, 0, {1, 4, 7}},
        {"level 1", 1, 0, {1, 4, 7}},
        {"tutorial", 0, 0, {}},
        {"ads off", 3, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shipped s(c.level);
        GlobalControl::instance->removeAds = c.removeAds;
        AdsManager::instance->PerformChecksAndInitialize();
        s.Run(3);
        // An ad is ready in all four cases, the tutorial and the ads-off one included, so its
        // absence there is a decision and not a failed load.
        ASSERT_TRUE(s.world().ads().IsInterstitialLoaded());
        std::vector<int> shown;
        for (int games = 1; games <= 7; ++games) {
            // Both values are forced before each reload, so pass n stands for the nth game without
            // playing it. Ads are due at every third game counted from the first: 1, 4, 7.
            GlobalControl::instance->playedGamesCount = games;
            GlobalControl::instance->playerLevelNumber = c.level;
            const int before = s.world().ads().interstitialsShown();
            s.ui()->ReloadLevel();
            if (s.world().ads().interstitialsShown() > before) shown.push_back(games);
            s.Run(7);  // the ad shows, closes and the next one loads
            // The tutorial pauses itself after each reload. On other levels a timeScale of 0 here
            // would mean that the ad's own pause was not lifted.
            EXPECT_EQ(s.world().time.timeScale == 0, c.level == 0) << "only the tutorial's pause is left";
        }
        EXPECT_EQ(shown, c.shownAfter);
        EXPECT_EQ(GlobalControl::instance->watchedInterstitials, static_cast<int>(c.shownAfter.size()));
        EXPECT_EQ(s.Events("watched_interstitial"), static_cast<long>(c.shownAfter.size()));
    }
}

}  // namespace
}  // namespace zeph

namespace zeph {
namespace {

TEST(FirstLevelsTest, TheNovicePilotPressesKeysLateAndStillWinsMostTutorials) {
    // Its hands: only the keyboard's eight ways on each stick, nothing before a reaction
    // time has passed since the level began to move.
    {
        // Level 1 has no tutorial pause, so the pilot's first press depends on its reaction time
        // alone.
        Shipped s(1);
        Pilot novice;
        novice.novice = true;
        double firstPress = -1;
        for (int i = 0; i < 60 * 12; ++i) {
            // Drive sets the input and the frame consumes it, so the axes are checked between the
            // two.
            novice.Drive(s.world());
            Input& in = s.world().input();
            for (const char* a : {"Horizontal", "Vertical", "Horizontal2", "Vertical2"}) {
                const float v = in.GetAxisRaw(a);
                ASSERT_TRUE(v == -1 || v == 0 || v == 1) << a << " " << v;
            }
            if (firstPress < 0 && (in.GetButton("Fire1") || in.GetButton("Fire2")))
                firstPress = s.world().time.realtimeSinceStartup;
            s.world().Frame(kDt);
        }
        // firstPress stays at -1 if the pilot fires nothing in the 12 seconds, which fails here as
        // well.
        EXPECT_GE(firstPress, 0.25 + kDt) << "a reaction time after the first look";
    }
    // And it gets through the tutorial on most seeds.
    int won = 0;
    // Each seed is a whole game in its own process, ended by its game over or after 400 seconds. A
    // run without a report counts as not won, and is_object() keeps the outcome from being read in
    // that case.
    for (int seed = 1; seed <= 10; ++seed) {
        Json r = RunReport("--headless --pilot novice --level 0 --until gameover --seconds 400 --seed " +
                           std::to_string(seed));
        won += r.is_object() && r["outcome"] == "won";
    }
    EXPECT_GE(won, 6) << "of 10 seeds";
}

}  // namespace
}  // namespace zeph

namespace zeph {
namespace {

TEST(FirstLevelsTest, TakingTheAstronautDuringThePickupLessonPausesOnTheLandingLessonOnce) {
    for (bool lessonShown : {true, false}) {
        SCOPED_TRACE(lessonShown ? "pickup lesson showing" : "taken before the lesson");
        Shipped s(0);
        s.Run(0.75);
        s.Press("OnOK");
        // Puts the lesson panels in place by hand instead of flying there. Pressing OK first
        // matters: it sets time running again, so a pause seen later comes from the pickup.
        SetPanel(s.ui()->tutStep1, false);
        SetPanel(s.ui()->tutStep3, lessonShown);
        CheckPoint* astronaut = s.world().FindObjectOfType<CheckPoint>();
        ASSERT_NE(astronaut, nullptr);
        Collider2D* hull = nullptr;
        for (Collider2D* c : s.world().FindObjectsOfType<Collider2D>())
            if (c->tag() == "PlayerBody") hull = c;
        ASSERT_NE(hull, nullptr);
        // Two hull colliders in one step: one astronaut, one event.
        astronaut->OnTriggerEnter2D(*hull);
        astronaut->OnTriggerEnter2D(*hull);
        // The step is logged, and the game paused on the landing lesson, only if the pickup lesson
        // was showing. Taken earlier, the astronaut does neither.
        EXPECT_EQ(s.Events("step3_picked_astronaut"), lessonShown ? 1 : 0);
        EXPECT_EQ(s.world().time.timeScale == 0, lessonShown);
        EXPECT_EQ(s.Shown(&UIManager::tutStep4), lessonShown);
        EXPECT_FALSE(s.Shown(&UIManager::tutStep3));
        // The tutorial announces the landing itself.
        EXPECT_FALSE(s.Shown(&UIManager::timeToLandUI));
    }
}

}  // namespace
}  // namespace zeph
