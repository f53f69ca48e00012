// What touching the ground means on the shipped level, by the tag of what touches it and
// the state of the flight: a landing, a crash, a lost astronaut, or nothing at all.
#include <gtest/gtest.h>

#include "flight/rocket_controller.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "level/check_point.h"
#include "level/ground.h"
#include "level/ragdoll_script.h"
#include "platform/indicator.h"
#include "platform/physics2d.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

// The step of a game frame in this file: one frame while a level is set up, and 30 frames, half a
// second, when the physics has to find a contact by itself.
constexpr double kDt = 1.0 / 60.0;

// Builds a level ready to be touched. The scene is loaded and run for one frame before the
// pointers are looked up; they belong to the world inside `t` and are good only as long as this
// struct lives. The total starts at 1000, so a test can tell a banked score from a total that was
// merely kept.
struct ShippedLevel {
    ShippedLevel() : t(ZEPH_SOURCE_CONTENT_DIR, 5) {
        t.world->LoadSceneNow("Level1");
        GlobalControl::instance->playerLevelNumber = 1;
        GlobalControl::instance->score = 1000;
        t.world->Frame(kDt);
        lm = w().FindObjectOfType<LevelManager>();
        ground = w().FindObjectOfType<Ground>();
        rocket = lm->rocketController.get();
        checkPoint = w().FindObjectsOfType<CheckPoint>().front();
    }
    World& w() { return *t.world; }
    // A collider of `owner` (the player's rocket or the checkpoint) whose object has `tag`.
    Collider2D* ColliderTagged(const std::string& tag, Component* owner) {
        // Each collider is traced up to a rocket or checkpoint above it, and either result is
        // compared with the same `owner` pointer. One helper therefore serves both kinds of owner,
        // and a collider under another object with the same tag is passed over.
        for (Collider2D* c : w().FindObjectsOfType<Collider2D>()) {
            bool mine = c->gameObject().GetComponentInParent<RocketController>() == owner ||
                        c->gameObject().GetComponentInParent<CheckPoint>() == owner;
            if (mine && c->tag() == tag) return c;
        }
        return nullptr;
    }
    test::TestWorld t;
    LevelManager* lm;
    Ground* ground;
    RocketController* rocket;
    CheckPoint* checkPoint;
};

TEST(GroundContactTest, WhatEachContactEndsByTagAndFlight) {
    enum Who { Legs, Hull, AstronautCore, PickupArea };
    struct Case {
        const char* what;
        Who who;
        bool flown, allTaken;
        bool gameover, died, targetCrashed, landed;
        int banked;
    };
    // Legs on the ground set `landed` in every row that has them, but the game ends there only
    // when the rocket has flown and every astronaut is taken. Only that row banks: 1000 + 150
    // gives 1150.
    const Case cases[] = {
        {"legs down after the flight with every astronaut: the landing", Legs, true, true, true, false, false, true, 150},
        {"legs down before the rocket ever flew", Legs, false, true, false, false, false, true, 0},
        {"legs down with astronauts still out", Legs, true, false, false, false, false, true, 0},
        {"the hull: a crash banks nothing, even with every astronaut", Hull, true, true, true, true, false, false, 0},
        {"the hull before any flight is a crash too", Hull, false, false, true, true, false, false, 0},
        {"the astronaut's core: the astronaut is lost", AstronautCore, true, true, true, false, true, false, 0},
        {"the astronaut's pickup area reaching the ground is no fall", PickupArea, true, false, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh level for each row, because a contact leaves its flags set and changes the
        // total.
        ShippedLevel l;
        ASSERT_TRUE(l.lm && l.ground && l.rocket && l.checkPoint);
        l.rocket->startedFlying = c.flown;
        l.lm->checkPointsFinished = c.allTaken;
        l.lm->levelScore = 150;
        Collider2D* legs = l.ColliderTagged("Player", l.rocket);
        Collider2D* hull = l.ColliderTagged("PlayerBody", l.rocket);
        Collider2D* core = l.ColliderTagged("Target", l.checkPoint);
        Collider2D* area = l.checkPoint->col.get();
        ASSERT_TRUE(legs && hull && core && area);
        ASSERT_TRUE(area->isTrigger());
        EXPECT_NE(area->tag(), "Target") << "only the solid core carries the tag";
        // `who` is the index here, so the order must match that of the enum.
        Collider2D* touching[] = {legs, hull, core, area};
        // The handler is called directly, with no frame run in between, so the checks see just
        // what this one contact did.
        l.ground->OnTriggerEnter2D(*touching[c.who]);

        EXPECT_EQ(l.lm->gameover, c.gameover);
        EXPECT_EQ(l.lm->died, c.died);
        EXPECT_EQ(l.lm->targetCrashed, c.targetCrashed);
        EXPECT_EQ(l.rocket->landed, c.landed);
        EXPECT_EQ(GlobalControl::instance->score, 1000 + c.banked);
        const bool lost = c.who == AstronautCore;
        EXPECT_EQ(l.checkPoint->targetScript->enabled(), !lost) << "the fallen astronaut's indicator goes off";
        EXPECT_EQ(l.checkPoint->ragdoll->ragdollActive, lost);
        EXPECT_EQ(l.rocket->myRigidBody->freezeRotation(), c.who == Hull) << "a crash wrecks the rocket";
    }
}

TEST(GroundContactTest, AnAstronautIsLostOnlyWhenItsCoreReachesTheGround) {
    struct Case {
        float height;
        bool lost;
    };
    // The ground's trigger reaches 0.15 above the ground line; the core is 0.35 round, the
    // pickup area 2.2.
    for (Case c : {Case{1.65f, false}, Case{0.6f, false}, Case{0.4f, true}}) {
        SCOPED_TRACE(c.height);
        ShippedLevel l;
        // Only the height changes. At 1.65 the pickup area reaches below the ground line, but the
        // core ends at 1.30. At 0.6 the core ends at 0.25, still above the trigger's 0.15; at 0.4
        // it ends at 0.05, inside it.
        Vec3 p = l.checkPoint->transform().position();
        l.checkPoint->transform().SetPosition({p.x, c.height, p.z});
        for (int i = 0; i < 30; ++i) l.w().Frame(kDt);
        EXPECT_EQ(l.lm->targetCrashed, c.lost);
        EXPECT_EQ(l.lm->gameover, c.lost);
    }
}

}  // namespace
}  // namespace zeph
