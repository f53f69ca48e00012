// The level as it ships, played headless with the real physics: by the pilot or by a
// timed input script, to every ending and to the touch-downs that end nothing.
#include <gtest/gtest.h>

#include <optional>

#include "app/game_state.h"
#include "app/input_script.h"
#include "app/pilot.h"
#include "flight/bot_rocket_controller.h"
#include "flight/rocket_controller.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "level/check_point.h"
#include "platform/input.h"
#include "platform/physics2d.h"
#include "services/analytics_init.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

constexpr double kDt = 1.0 / 60.0;

// One load of the level scene at a level number and seed, driven frame by frame.
class LevelRun {
public:
    LevelRun(int levelNumber, uint64_t seed) : t_(ZEPH_SOURCE_CONTENT_DIR, seed) {
        t_.world->LoadSceneNow("Level1");
        progress()->playerLevelNumber = levelNumber;
    }
    World& world() { return *t_.world; }
    GlobalControl* progress() { return GlobalControl::instance; }
    LevelManager* level() { return world().FindObjectOfType<LevelManager>(); }
    RocketController* rocket() { return world().FindObjectOfType<RocketController>(); }
    BotRocketController* rival() { return world().FindObjectOfType<BotRocketController>(); }

    void Script(const std::string& text) { script_ = InputScript::Parse(text, "test"); }
    void UsePilot() { pilot_.emplace(); }
    // The pilot presses on through the screens; a test that looks at one ending stops it.
    void StopPilot() { pilot_.reset(); }

    void Frame() {
        if (script_) script_->Apply(runTime_, world());
        if (pilot_) pilot_->Drive(world());
        world().Frame(kDt);
        runTime_ += kDt;
    }
    void Run(double seconds) {
        for (double end = runTime_ + seconds - 1e-9; runTime_ < end;) Frame();
    }
    // Plays until the ending is decided; false if it never was within `seconds`.
    bool RunUntilDecided(double seconds) {
        for (double end = runTime_ + seconds; runTime_ < end;) {
            Frame();
            if (OutcomeDecided(world())) return true;
        }
        return false;
    }
    std::string outcome() { return Outcome(world()); }

private:
    test::TestWorld t_;
    std::optional<InputScript> script_;
    std::optional<Pilot> pilot_;
    double runTime_ = 0;
};

const char* kClimb = "0 Vertical 1\n0 Vertical2 1\n0 Fire1 1\n0 Fire2 1\n";

TEST(LevelEndToEnd, LandingWithEveryAstronautWinsAndBanksTheLevelScore) {
    LevelRun run(2, 7);
    run.UsePilot();
    ASSERT_TRUE(run.RunUntilDecided(120));
    EXPECT_EQ(run.outcome(), "won");
    LevelManager* lm = run.level();
    EXPECT_EQ(lm->maxCheckPointsToGet, 3);
    EXPECT_EQ(lm->myCheckPoints, 3);
    EXPECT_TRUE(lm->checkPointsFinished);
    EXPECT_FALSE(lm->died || lm->targetCrashed || lm->nofuel);
    // Three bonuses of 100 to 119, counted in full and banked at the landing.
    EXPECT_GE(lm->levelScore, 300);
    EXPECT_LE(lm->levelScore, 357);
    EXPECT_EQ(run.progress()->score, lm->levelScore);
    EXPECT_EQ(run.progress()->playerLevelNumber, 3);
    EXPECT_EQ(run.progress()->playedGamesCount, 1);
    EXPECT_FALSE(lm->canControl);
}

TEST(LevelEndToEnd, TheTutorialLevelIsWonByThePilotToo) {
    LevelRun run(0, 3);
    run.UsePilot();
    ASSERT_TRUE(run.RunUntilDecided(60));
    EXPECT_EQ(run.outcome(), "won");
    EXPECT_EQ(run.progress()->playerLevelNumber, 1);
}

// Each losing ending, reached through play: the level is lost, the total stays, the
// level number stays, and the shown level score counts down to nothing.
TEST(LevelEndToEnd, CrashingTheHullLosesAndKeepsTheTotal) {
    LevelRun run(1, 1);
    run.progress()->score = 500;
    run.Script(std::string(kClimb) +
               "0.8 Vertical 0\n0.8 Vertical2 0\n0.8 Horizontal 1\n0.8 Horizontal2 1\n"
               "2 Fire1 0\n2 Fire2 0\n");
    ASSERT_TRUE(run.RunUntilDecided(20));
    EXPECT_EQ(run.outcome(), "lost");
    EXPECT_TRUE(run.level()->died);
    EXPECT_EQ(run.progress()->score, 500);
    EXPECT_EQ(run.progress()->playerLevelNumber, 1);
    EXPECT_EQ(run.progress()->playedGamesCount, 1);
    EXPECT_EQ(run.level()->levelScore, 0);
    // The rocket broke up: its loose parts fall free now.
    EXPECT_FALSE(run.rocket()->rigidbodies.at(0)->isKinematic());
}

TEST(LevelEndToEnd, AnAstronautReachingTheGroundLoses) {
    LevelRun run(1, 2);
    run.Run(0.5);
    // Knock one astronaut down hard, as a rocket's hull would.
    CheckPoint* c = run.world().FindObjectOfType<CheckPoint>();
    ASSERT_NE(c, nullptr);
    c->transform().SetPosition({c->transform().position().x, 4, 0});
    c->GetComponent<RigidBody2D>()->SetVelocity({0, -30});
    ASSERT_TRUE(run.RunUntilDecided(10));
    EXPECT_EQ(run.outcome(), "lost");
    EXPECT_TRUE(run.level()->targetCrashed);
    EXPECT_EQ(run.progress()->score, 0);
    EXPECT_EQ(run.progress()->playerLevelNumber, 1);
}

TEST(LevelEndToEnd, BothTanksRunningDryLoses) {
    LevelRun run(1, 3);
    run.Script(kClimb);
    run.Run(0.5);
    // Nearly empty tanks: the held buttons fire the last shots.
    run.rocket()->fuelR = 2;
    run.rocket()->fuelL = 2;
    ASSERT_TRUE(run.RunUntilDecided(10));
    EXPECT_EQ(run.outcome(), "lost");
    EXPECT_TRUE(run.level()->nofuel);
    EXPECT_EQ(run.rocket()->fuelR, 0);
    EXPECT_EQ(run.progress()->playerLevelNumber, 1);
}

TEST(LevelEndToEnd, TouchDownsBeforeTheLastAstronautOrBeforeFlyingEndNothing) {
    // Standing on the pad: the legs are in the ground's area from the first frame.
    LevelRun idle(1, 4);
    idle.Run(3);
    EXPECT_TRUE(idle.rocket()->landed);
    EXPECT_FALSE(idle.rocket()->startedFlying);
    EXPECT_FALSE(idle.level()->gameover);

    // A hop: up, then back down on the legs with both astronauts still waiting.
    LevelRun hop(1, 4);
    hop.Script(std::string(kClimb) + "0.5 Fire1 0\n0.5 Fire2 0\n");
    hop.Run(0.5);
    EXPECT_FALSE(hop.rocket()->landed);
    hop.Run(3);
    EXPECT_TRUE(hop.rocket()->startedFlying);
    EXPECT_TRUE(hop.rocket()->landed);
    EXPECT_FALSE(hop.level()->gameover);
    EXPECT_TRUE(hop.level()->canControl);
    EXPECT_EQ(hop.outcome(), "flying");
}

TEST(LevelEndToEnd, ASecondEndingChangesNothing) {
    LevelRun run(3, 5);
    run.UsePilot();
    ASSERT_TRUE(run.RunUntilDecided(120));
    ASSERT_EQ(run.outcome(), "won");
    run.StopPilot();
    GlobalControl* gc = run.progress();
    const int score = gc->score, levelNumber = gc->playerLevelNumber, games = gc->playedGamesCount;
    run.level()->GameOver();
    run.Run(3);
    EXPECT_EQ(gc->score, score);
    EXPECT_EQ(gc->playerLevelNumber, levelNumber);
    EXPECT_EQ(gc->playedGamesCount, games);
    EXPECT_EQ(run.outcome(), "won");
}

TEST(LevelEndToEnd, TheRivalsBurstsPushThePlayer) {
    // Two identical runs with the player hanging just behind the rival as it launches;
    // in one the rival has no fuel. What differs in the player's flight is the rival's
    // bursts: the rival itself moves off the other way.
    auto flight = [](bool rivalFires) {
        LevelRun run(1, 6);
        BotRocketController* bot = run.rival();
        if (!rivalFires) bot->fuelR = bot->fuelL = 0;
        run.Run(1.0);
        Vec3 at = bot->transform().TransformPoint({-1.5f, -3.5f, 0});
        run.rocket()->transform().SetPosition(at);
        run.rocket()->myRigidBody->SetVelocity(bot->myRigidBody->velocity());
        run.Run(0.25);
        return run.rocket()->myRigidBody->velocity();
    };
    Vec2 pushed = flight(true), alone = flight(false);
    EXPECT_GT(Distance(pushed, alone), 4.0f) << "pushed " << pushed.x << "," << pushed.y
                                             << " alone " << alone.x << "," << alone.y;
}

TEST(LevelEndToEnd, RunsRepeatExactlyForASeed) {
    auto play = [](uint64_t seed) {
        LevelRun run(2, seed);
        run.UsePilot();
        run.Run(8);
        Vec3 p = run.rocket()->transform().position();
        return std::make_tuple(p.x, p.y, run.rocket()->fuelL, run.level()->levelScore);
    };
    EXPECT_EQ(play(11), play(11));
    EXPECT_NE(play(11), play(12));
}

TEST(LevelEndToEnd, ThePlayIsLoggedAsAnalyticsEvents) {
    LevelRun run(0, 3);
    run.UsePilot();
    ASSERT_TRUE(run.RunUntilDecided(60));
    ASSERT_NE(AnalyticsInit::instance, nullptr);
    auto events = AnalyticsInit::instance->LoggedEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "step4_landed"), events.end());
}

}  // namespace
}  // namespace zeph
