// The game's random draws, over many seeds of the shipped level: astronaut bonuses and
// spins, and the sound manager's clip and pitch, in the order the replays rely on.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "game/global_control.h"
#include "game/level_manager.h"
#include "level/check_point.h"
#include "platform/audio.h"
#include "platform/physics2d.h"
#include "tests/test_support.h"
#include "ui/sound_manager.h"

namespace zeph {
namespace {

TEST(DrawsTest, BonusesAndSpinsCoverTheirRangesOverSeeds) {
    std::set<int> bonuses;
    std::map<int, int> directions;
    int speeds = 0;
    // Each seed builds its own world, so a seed's draws don't depend on the seeds before it and a
    // failure can be rerun from the traced number.
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        test::TestWorld t(ZEPH_SOURCE_CONTENT_DIR, seed);
        World& w = *t.world;
        w.LoadSceneNow("Level1");
        GlobalControl::instance->playerLevelNumber = 20;
        w.Frame(1.0 / 60);
        LevelManager* lm = w.FindObjectOfType<LevelManager>();
        Collider2D* hull = nullptr;
        // The loop keeps the last collider tagged PlayerBody; the assert below ends the test if
        // there was none, before either pointer is used.
        for (Collider2D* c : w.FindObjectsOfType<Collider2D>())
            if (c->tag() == "PlayerBody") hull = c;
        ASSERT_TRUE(lm && hull);
        for (CheckPoint* cp : w.FindObjectsOfType<CheckPoint>()) {
            EXPECT_GE(cp->rotationSpeed, 40.0f);
            EXPECT_LE(cp->rotationSpeed, 70.0f);
            EXPECT_TRUE(cp->speedDir == 1 || cp->speedDir == -1) << cp->speedDir;
            ++directions[cp->speedDir];
            ++speeds;
            // One pickup at a time, each count run out, so the score's growth is the bonus.
            const int before = lm->levelScore;
            // The trigger is called directly, so the pickup needs no flight or physics contact.
            cp->OnTriggerEnter2D(*hull);
            // 45 frames at 1/60 s give the count 0.75 s to finish; points still running in after
            // that would be added to the next pickup's bonus.
            for (int i = 0; i < 45; ++i) w.Frame(1.0 / 60);
            const int bonus = lm->levelScore - before;
            EXPECT_GE(bonus, 100);
            EXPECT_LE(bonus, 119);
            bonuses.insert(bonus);
        }
    }
    // Enough samples for the checks below to mean something: with 200 pickups, each direction must
    // turn up more than 50 times.
    ASSERT_GT(speeds, 150);
    EXPECT_TRUE(bonuses.count(100)) << "the lower end is drawn";
    EXPECT_TRUE(bonuses.count(119)) << "the upper end is 119";
    EXPECT_FALSE(bonuses.count(120));
    EXPECT_GT(directions[1], speeds / 4) << "both spin directions, about half each";
    EXPECT_GT(directions[-1], speeds / 4);
}

TEST(DrawsTest, TheSoundManagerDrawsTheClipBeforeThePitch) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        test::TestWorld t({}, seed);
        World& w = *t.world;
        GameObject* o = w.CreateObject("Sound");
        auto* efx = o->AddComponent<AudioSource>();
        auto* sound = o->AddComponent<SoundManager>();
        sound->efxSource = efx;
        const std::vector<AudioClip> clips = {AudioClip{"a"}, AudioClip{"b"}, AudioClip{"c"}};
        // The copy is taken after the components are added and before the sound manager draws, so
        // both start from the same state and the probe's draws leave the world's generator where
        // it was.
        Random probe = w.random;
        // Clip first, then pitch: swapping these two draws would predict different values. The
        // index has to stay within 0 to 2 for the three clips.
        const int index = probe.Range(0, 3);
        const float pitch = probe.Range(sound->lowPitchRange, sound->highPitchRange);
        sound->RandomizeSfx(clips);
        EXPECT_EQ(efx->clip.name, clips[static_cast<size_t>(index)].name);
        EXPECT_FLOAT_EQ(efx->pitch, pitch);
    }
}

TEST(DrawsTest, ACheckpointDrawsItsSpinSpeedBeforeItsDirection) {
    // Seeded replays place and spin the astronauts alike only if the two draws keep their
    // order: speed first, then direction.
    int bothWays = 0;
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        test::TestWorld t({}, seed);
        World& w = *t.world;
        Random probe = w.random;
        const float speed = probe.Range(40.0f, 70.0f);
        const int dir = probe.Range(1, 3) == 2 ? 1 : -1;
        // Read the other way round, the same generator would give these instead.
        Random swapped = w.random;
        const int swappedDir = swapped.Range(1, 3) == 2 ? 1 : -1;
        const float swappedSpeed = swapped.Range(40.0f, 70.0f);
        bothWays += swappedSpeed != speed || swappedDir != dir;
        auto* cp = w.CreateObject("CheckPoint")->AddComponent<CheckPoint>();
        w.Frame(1.0 / 60);  // its start
        EXPECT_FLOAT_EQ(cp->rotationSpeed, speed);
        EXPECT_EQ(cp->speedDir, dir);
    }
    EXPECT_GT(bothWays, 10) << "the seeds tell the two orders apart";
}

}  // namespace
}  // namespace zeph
