// The level score on the shipped level when pickups and the landing come close together:
// every count runs to the sum of the bonuses taken, and a landing banks that sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "flight/rocket_controller.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "level/check_point.h"
#include "platform/physics2d.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

// Drives pickups, landings and crashes by calling their handlers directly, and steps the world in
// fixed 1/60 s frames, so the moment of every event is exact to the frame. Two numbers are kept
// apart: levelScore, the shown count that moves over the frames after a pickup, and
// GlobalControl's score, the total that GameOver banks into. Progress numbers are set after the
// scene is loaded but before the first frame, because the level's start reads them.
constexpr double kDt = 1.0 / 60.0;

TEST(ScoreSumTest, QuickPickupsAndALandingDuringTheCountBankEveryBonus) {
    // The level decides how many pickups there are: two at level 1, three at level 2. A gap or
    // landing of 0 runs no frame at all, and a gap of kDt runs exactly one.
    struct Case {
        const char* what;
        int level;
        double gap;      // seconds between pickups
        double landing;  // seconds after the last pickup
    };
    const Case cases[] = {
        {"counts apart, landing after them", 1, 1.0, 1.0},
        {"landing 0.2 s after the last pickup", 1, 1.0, 0.2},
        {"second pickup 0.2 s after the first", 1, 0.2, 1.0},
        {"two quick pickups, landing during the count", 1, 0.1, 0.2},
        {"both pickups and the landing in one frame", 1, 0, 0},
        {"three pickups a frame apart", 2, kDt, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestWorld t(ZEPH_SOURCE_CONTENT_DIR, 11);
        World& w = *t.world;
        w.LoadSceneNow("Level1");
        GlobalControl::instance->playerLevelNumber = c.level;
        GlobalControl::instance->score = 1000;
        w.Frame(kDt);
        LevelManager* lm = w.FindObjectOfType<LevelManager>();
        RocketController* rocket = w.FindObjectOfType<RocketController>();
        Collider2D* hull = nullptr;
        // The tag alone is not enough here: the collider must also hang under the same
        // RocketController that the scene lookup returned.
        for (Collider2D* col : w.FindObjectsOfType<Collider2D>())
            if (col->tag() == "PlayerBody" && col->gameObject().GetComponentInParent<RocketController>() == rocket)
                hull = col;
        ASSERT_TRUE(lm && hull);
        std::vector<CheckPoint*> points = w.FindObjectsOfType<CheckPoint>();
        // The loop below takes every check point in the scene, so their number must be the level's
        // quota, or checkPointsFinished would not match the last pickup.
        ASSERT_EQ(static_cast<int>(points.size()), lm->maxCheckPointsToGet);

        std::vector<int> shown;
        auto run = [&](double seconds) {
            // The small margin absorbs rounding in the repeated addition: 0.2 s is 12 frames, and
            // a sum that ends a hair below 0.2 must not add a thirteenth.
            for (double s = 0; s < seconds - 1e-9; s += kDt) {
                w.Frame(kDt);
                shown.push_back(lm->levelScore);
            }
        };
        int sum = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            if (i > 0) run(c.gap);
            // The bonus is the generator's next draw: read it from a copy first.
            Random probe = w.random;
            // The copy is made after the gap's frames, so draws they took from the generator are
            // already behind it. The pickup on the next line then draws the same number from the
            // real one.
            sum += probe.Range(100, 120);
            points[i]->OnTriggerEnter2D(*hull);
        }
        run(c.landing);
        ASSERT_TRUE(lm->checkPointsFinished);
        lm->GameOver();  // the touch-down with every astronaut taken
        // Checked with no frame in between: the bank must hold the full sum at once, even where
        // levelScore is still climbing towards it.
        EXPECT_EQ(GlobalControl::instance->score, 1000 + sum) << "the landing banks every bonus";
        run(1.0);
        EXPECT_EQ(lm->levelScore, sum) << "the count ends on the sum";
        // Equal neighbours pass, so the count may rest between pickups, but a drop in any frame
        // fails.
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "the shown score only goes up";
    }
}

TEST(ScoreSumTest, ACrashDuringAPickupsCountTakesTheShownScoreToZero) {
    test::TestWorld t(ZEPH_SOURCE_CONTENT_DIR, 11);
    World& w = *t.world;
    w.LoadSceneNow("Level1");
    GlobalControl::instance->playerLevelNumber = 1;
    GlobalControl::instance->score = 1000;
    w.Frame(kDt);
    LevelManager* lm = w.FindObjectOfType<LevelManager>();
    Collider2D* hull = nullptr;
    for (Collider2D* col : w.FindObjectsOfType<Collider2D>())
        if (col->tag() == "PlayerBody") hull = col;
    ASSERT_TRUE(hull);
    w.FindObjectsOfType<CheckPoint>()[0]->OnTriggerEnter2D(*hull);
    // Twelve frames are 0.2 s, which leaves the pickup's count still running when the crash comes.
    // The check for a score above 0 matters, since a count that never began would also end on 0.
    for (int i = 0; i < 12; ++i) w.Frame(kDt);
    ASSERT_GT(lm->levelScore, 0);
    // The flag must be set before GameOver, which takes the same call for a crash as for a
    // landing.
    lm->died = true;
    lm->GameOver();
    for (int i = 0; i < 90; ++i) w.Frame(kDt);
    EXPECT_EQ(lm->levelScore, 0) << "the count-down outlasts the pickup's count";
    EXPECT_EQ(GlobalControl::instance->score, 1000);
}

TEST(ScoreSumTest, SavedNumbersAtTheEndOfAnIntStayThereThroughAWin) {
    // A damaged or hostile record: every sum the game makes from it once wrapped round
    // (undefined behaviour, and a huge score turned negative).
    constexpr int kMost = std::numeric_limits<int>::max();
    test::TestWorld t(ZEPH_SOURCE_CONTENT_DIR, 11);
    World& w = *t.world;
    w.LoadSceneNow("Level1");
    GlobalControl& progress = *GlobalControl::instance;
    // All three start on the largest int, so a single plain addition to any of them would
    // overflow. They must stay on that value, neither wrapping nor falling back.
    progress.playerLevelNumber = kMost;
    progress.score = kMost;
    progress.playedGamesCount = kMost;
    w.Frame(kDt);
    LevelManager* lm = w.FindObjectOfType<LevelManager>();
    RocketController* rocket = w.FindObjectOfType<RocketController>();
    Collider2D* hull = nullptr;
    for (Collider2D* col : w.FindObjectsOfType<Collider2D>())
        if (col->tag() == "PlayerBody" && col->gameObject().GetComponentInParent<RocketController>() == rocket) hull = col;
    ASSERT_TRUE(lm && hull);
    // Read before the level's start: its tanks come from the level number.
    EXPECT_EQ(rocket->maxFuelL, kMost);
    for (CheckPoint* p : w.FindObjectsOfType<CheckPoint>()) p->OnTriggerEnter2D(*hull);
    for (int i = 0; i < 60; ++i) w.Frame(kDt);
    ASSERT_GT(lm->levelScore, 0);
    ASSERT_FALSE(lm->died || lm->targetCrashed || lm->nofuel) << "a landing: the score is banked, the level won";
    lm->GameOver();
    // 200 frames are over 3 s, time for what follows the win to run before the saved numbers are
    // compared.
    for (int i = 0; i < 200; ++i) w.Frame(kDt);
    EXPECT_EQ(progress.score, kMost);
    EXPECT_EQ(progress.playedGamesCount, kMost);
    EXPECT_EQ(progress.playerLevelNumber, kMost);
}

}  // namespace
}  // namespace zeph
