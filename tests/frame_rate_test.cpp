// The shipped level flown at the frame rates of real displays: the same input gives the
// same flight, and the pilot wins as often at 30 frames a second as at 60.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/game_state.h"
#include "app/input_script.h"
#include "app/pilot.h"
#include "flight/rocket_controller.h"
#include "game/global_control.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

// One level, driven the way the executable drives it: display frames of `frameDt`, input
// set before each game frame.
struct RateRun {
    RateRun(int level, uint64_t seed) : t(ZEPH_SOURCE_CONTENT_DIR, seed) {
        t.world->LoadSceneNow("Level1");
        GlobalControl::instance->playerLevelNumber = level;
    }
    void Play(double frameDt, double seconds, bool untilDecided) {
        World& w = *t.world;
        const long frames = static_cast<long>(seconds / frameDt + 0.5);
        for (long i = 0; i < frames; ++i) {
            w.Advance(frameDt, [&] {
                if (script) script->Apply(w.time.realtimeSinceStartup, w.input());
                if (pilot) pilot->Drive(w);
            });
            if (untilDecided && OutcomeDecided(w)) return;
        }
    }
    RocketController* rocket() { return t.world->FindObjectOfType<RocketController>(); }
    test::TestWorld t;
    std::optional<InputScript> script;
    std::optional<Pilot> pilot;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

constexpr double kRates[] = {30, 50, 60, 75, 90, 120, 144};

TEST(FrameRate, TheSameScriptFliesTheSameAtEveryDisplayRate) {
    // Both engines flat out for a second, then coasting: a hard climb, the one the frame
    // rate used to halve.
    const char* climb = "0 Fire1 1\n0 Fire2 1\n1 Fire1 0\n1 Fire2 0\n";
    auto heightAt = [&](double rate, double seconds) {
        RateRun run(5, 3);
        run.script = InputScript::Parse(climb, "climb");
        run.Play(1.0 / rate, seconds, false);
        return run.rocket()->transform().position().y;
    };
    const float reference = heightAt(60, 1.0), later = heightAt(60, 1.5);
    ASSERT_GT(reference, 5.0f) << "the climb leaves the pad";
    for (double rate : kRates) {
        EXPECT_NEAR(heightAt(rate, 1.0), reference, 0.03 * reference) << rate << " frames a second";
        EXPECT_NEAR(heightAt(rate, 1.5), later, 0.03 * later) << rate << " frames a second";
    }
}

TEST(FrameRate, ThePilotWinsAsOftenAtThirtyFramesASecondAsAtSixty) {
    if (kSanitized) GTEST_SKIP() << "160 whole levels: the optimised build holds this";
    auto wins = [](double rate) {
        int won = 0;
        for (int level = 1; level <= 8; ++level)
            for (uint64_t seed = 0; seed < 10; ++seed) {
                RateRun run(level, seed);
                run.pilot.emplace();
                run.Play(1.0 / rate, 300, true);
                won += Outcome(*run.t.world) == "won";
            }
        return won;
    };
    const int at60 = wins(60), at30 = wins(30);
    // Before game frames were decoupled from the display: 77 of 80 at 60, none at 30.
    EXPECT_GE(at60, 72);
    EXPECT_NEAR(at30, at60, 3) << "at 60: " << at60 << ", at 30: " << at30;
}

}  // namespace
}  // namespace zeph
