// The rockets' rules that are easiest to see on a bare stage: tank sizes and turn rates
// by level, a burst's reach and its shielding, a shot's timetable on the game clock, the
// rival's launch, and a wreck breaking up once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <string>
#include <vector>

#include "flight/bot_rocket_controller.h"
#include "flight/projectile.h"
#include "flight/rocket_controller.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "services/analytics_init.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "platform/effects.h"
#include "platform/physics2d.h"
#include "platform/physics3d.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

using test::TempContent;
using test::TestWorld;

constexpr int kRocketLayer = 1;  // layers of TempContent's project
constexpr int kWallLayer = 3;
constexpr float kStep = 0.02f;   // one physics step per frame at this frame time

// A shot that bursts exactly half a second after it starts and leaves nothing behind
// to push anything but what the tests place.
const char* kShotTemplate = R"({"version":1,"root":{
    "id":"shot","layer":"Shot",
    "components":[
        {"type":"RigidBody2D","gravityScale":0},
        {"type":"CircleCollider2D","radius":0.05},
        {"type":"Projectile","myColl":"shot","myRB":"shot","minDestroyRange":0.5,
         "maxDestroyRange":0.5,"projectileSpeed":0,"radius":2,"power":3,
         "layerMask":["Rocket"],"obstacleMask":["Wall"]}]}})";

// A stage without gravity in 2D or 3D, so any velocity a test reads comes from what the test
// itself set up.
class FlightTest : public testing::Test {
protected:
    // Without content the world gets an empty path. A content pointer is read while t_ is being
    // made, so it must point to an object that is already constructed.
    explicit FlightTest(TempContent* content = nullptr)
        : t_(content ? content->root() : std::filesystem::path{}) {
        world().physics2d().SetGravity({0, 0});
        world().physics3d().SetGravity({0, 0, 0});
    }

    World& world() { return *t_.world; }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world().Frame(kStep);
    }
    // Frames until the game clock reaches `gameTime`.
    void RunUntil(double gameTime) {
        // The small tolerance stops rounding in the summed clock from costing an extra frame. The
        // guard ends the loop if the clock stands still, as it does at timeScale 0.
        for (int guard = 0; world().time.time < gameTime - 1e-6 && guard < 100000; ++guard)
            world().Frame(kStep);
    }

    void SetLevel(int level) {
        GameObject* store = world().CreateObject("Progress");
        store->AddComponent<GlobalControl>()->playerLevelNumber = level;
    }

    // Bodies sit on the rocket layer unless told otherwise, so a burst whose mask is that layer
    // finds them. Whether they get pushed then depends on the components added afterwards.
    GameObject* Body(const std::string& name, Vec2 at, int layer = kRocketLayer, float radius = 0.05f) {
        GameObject* o = world().CreateObject(name);
        o->layer = layer;
        o->transform.SetPosition(at);
        o->AddComponent<RigidBody2D>()->SetGravityScale(0);
        o->AddComponent<CircleCollider2D>()->SetRadius(radius);
        return o;
    }
    // Only myRigidBody is wired. Tests that need engines, nozzles, effects or a prefab have to set
    // those fields themselves before using them.
    RocketController* PlayerRocket(Vec2 at) {
        GameObject* o = Body("Rocket", at);
        auto* rc = o->AddComponent<RocketController>();
        rc->myRigidBody = o->GetComponent<RigidBody2D>();
        return rc;
    }
    BotRocketController* BotRocket(Vec2 at) {
        GameObject* o = Body("Bot", at);
        auto* bot = o->AddComponent<BotRocketController>();
        bot->myRigidBody = o->GetComponent<RigidBody2D>();
        return bot;
    }
    // Has no body and no collider, and is meant for calling Explode directly. Its radius, power
    // and masks match those of the shot template.
    Projectile* BareShot(Vec2 at) {
        GameObject* o = world().CreateObject("Shot");
        o->transform.SetPosition(at);
        auto* p = o->AddComponent<Projectile>();
        p->radius = 2;
        p->power = 3;
        p->layerMask = LayerMask::Of(kRocketLayer);
        p->obstacleMask = LayerMask::Of(kWallLayer);
        return p;
    }
    static Vec2 Velocity(GameObject* o) { return o->GetComponent<RigidBody2D>()->velocity(); }

    TestWorld t_;
};

// ---- tanks and turn rates ----

TEST_F(FlightTest, TanksAndCoastingTurnFollowTheLevel) {
    // The tank is 500 plus 100 per level, so level 12 gives 1700. The drop speed is 14 per level
    // and replaces the scene's value up to 60, but a scene value above 60 becomes exactly 60: at
    // level 3, 60 gives 42 and 61 gives 60.
    struct Case {
        int level;
        float sceneDropSpeed;
        int tank;
        float dropSpeed;
    };
    const Case cases[] = {
        {0, 30, 500, 0},  {1, 30, 600, 14}, {3, 60, 800, 42},
        {5, 0, 1000, 70}, {12, 10, 1700, 168}, {3, 61, 800, 60}, {0, 500, 500, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", scene drop speed " +
                     std::to_string(c.sceneDropSpeed));
        // A new world for each row, because the rocket works these numbers out when it starts.
        // Progress is created first so that the level is there to read.
        TestWorld t;
        t.world->CreateObject("Progress")->AddComponent<GlobalControl>()->playerLevelNumber = c.level;
        GameObject* o = t.world->CreateObject("Rocket");
        auto* rc = o->AddComponent<RocketController>();
        rc->rocketDropSpeed = c.sceneDropSpeed;
        t.world->Frame(kStep);

        EXPECT_EQ(rc->maxFuelR, c.tank);
        EXPECT_EQ(rc->maxFuelL, c.tank);
        EXPECT_EQ(rc->fuelR, c.tank);
        EXPECT_EQ(rc->fuelL, c.tank);
        EXPECT_FLOAT_EQ(rc->rocketDropSpeed, c.dropSpeed);
    }
}

TEST_F(FlightTest, HullTurnsTowardsItsPathAtTheRateOfItsState) {
    // Coasting turns the hull at a third of the drop speed: level 3 gives 42 / 3 = 14 degrees a
    // second, and a scene value of 90 is cut to 60, which gives 20. Under power rocketRotSpeed
    // applies as it is. At 1 unit per second or less the hull doesn't turn.
    struct Case {
        const char* what;
        int level;
        float sceneDropSpeed;
        bool controlling;
        float speed;
        float degreesPerSecond;
    };
    const Case cases[] = {
        {"coasting on level 0", 0, 30, false, 5, 0},
        {"coasting on level 3", 3, 30, false, 5, 14},
        {"coasting, scene value above 60", 3, 90, false, 5, 20},
        {"under power", 3, 30, true, 5, 90},
        {"at exactly 1 unit per second", 3, 30, true, 1, 0},
        {"just above 1 unit per second", 3, 30, true, 1.5f, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld t;
        t.world->physics2d().SetGravity({0, 0});
        t.world->CreateObject("Progress")->AddComponent<GlobalControl>()->playerLevelNumber = c.level;
        GameObject* o = t.world->CreateObject("Rocket");
        auto* rb = o->AddComponent<RigidBody2D>();
        o->AddComponent<CircleCollider2D>();
        auto* rc = o->AddComponent<RocketController>();
        rc->myRigidBody = rb;
        rc->rocketRotSpeed = 90;
        rc->rocketDropSpeed = c.sceneDropSpeed;
        rb->SetVelocity({c.speed, 0});  // heading right: the nose wants to go to -90

        t.world->Frame(kStep);  // start-up, then the first displacement is recorded
        rc->controlling = c.controlling;
        t.world->Frame(kStep);
        // Measured from here, after a frame in the state under test. Ten frames are 0.2 s, so full
        // power turns 18 degrees, well short of the 90 to go, and the end of the turn can't
        // distort the rate.
        const float before = o->transform.rotationZ();
        for (int i = 0; i < 10; ++i) t.world->Frame(kStep);

        // The hull turns clockwise, which lowers rotationZ, so the difference is taken as before
        // minus after.
        EXPECT_NEAR(before - o->transform.rotationZ(), c.degreesPerSecond * 10 * kStep, 1e-3f);
        EXPECT_NEAR(rb->velocity().x, c.speed, 1e-4f);  // turning the hull never steers the body
    }
}

// At 720 degrees a second one frame turns 14.4 degrees. Three frames reach 43.2 and a full fourth
// would reach 57.6, so landing on 45 shows that the last step is cut short.
TEST_F(FlightTest, HullNeverTurnsPastItsPath) {
    RocketController* rc = PlayerRocket({0, 0});
    rc->rocketRotSpeed = 720;
    rc->myRigidBody->SetVelocity({-3, 3});  // up and to the left: a nose at +45
    Frames(1);
    rc->controlling = true;
    Frames(30);
    EXPECT_NEAR(rc->transform().rotationZ(), 45, 1e-3f);
}

// ---- bursts ----

TEST_F(FlightTest, BurstPushesRocketsInReachAwayFromItWithFullPower) {
    // The push has the same strength at any distance in reach: a speed of 3 at 0.5 units and at
    // 2.02. On the diagonal that 3 splits into about 2.12 on each axis.
    struct Case {
        const char* what;
        Vec2 at;
        bool isBot;
        int layer;
        Vec2 velocity;
    };
    const float d = std::sqrt(0.5f);
    // Reach is measured to the collider, not the centre. With a radius of 0.05, the rocket at
    // -2.02 starts 1.97 away and is hit, while the one at 2.1 starts 2.05 away and isn't.
    const Case cases[] = {
        {"player rocket close by", {0.5f, 0}, false, kRocketLayer, {3, 0}},
        {"player rocket at the edge of reach", {-2.02f, 0}, false, kRocketLayer, {-3, 0}},
        {"rival rocket on a diagonal", {1, 1}, true, kRocketLayer, {3 * d, 3 * d}},
        {"rocket beyond reach", {0, 2.1f}, false, kRocketLayer, {0, 0}},
        {"rocket on a layer the burst ignores", {0.5f, 0}, false, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld t;
        GameObject* o = t.world->CreateObject("Rocket");
        o->layer = c.layer;
        o->transform.SetPosition(c.at);
        o->AddComponent<RigidBody2D>()->SetGravityScale(0);
        o->AddComponent<CircleCollider2D>()->SetRadius(0.05f);
        if (c.isBot) o->AddComponent<BotRocketController>(); else o->AddComponent<RocketController>();

        GameObject* shot = t.world->CreateObject("Shot");
        auto* p = shot->AddComponent<Projectile>();
        p->radius = 2;
        p->power = 3;
        p->layerMask = LayerMask::Of(kRocketLayer);
        // No frame runs in this test: finding the rockets and pushing them both happen inside the
        // call, so the velocity can be read right after it.
        p->Explode();

        Vec2 v = o->GetComponent<RigidBody2D>()->velocity();
        EXPECT_NEAR(v.x, c.velocity.x, 1e-4f);
        EXPECT_NEAR(v.y, c.velocity.y, 1e-4f);
    }
}

// Player and rival sit one unit to either side of the burst, the crate one unit above it and the
// shielded rocket 1.5 below, all within the radius of 2. Only the first two may move.
TEST_F(FlightTest, BurstReachesBothRocketsButNotOtherBodiesOrShieldedOnes) {
    GameObject* player = &PlayerRocket({1, 0})->gameObject();
    GameObject* bot = &BotRocket({-1, 0})->gameObject();
    GameObject* crate = Body("Crate", {0, 1});  // a body in reach that is no rocket
    GameObject* hidden = &PlayerRocket({0, -1.5f})->gameObject();
    GameObject* wall = world().CreateObject("Wall");
    wall->layer = kWallLayer;
    // The wall covers y from -0.85 to -0.65 and so crosses the straight line from the burst to the
    // rocket at -1.5. Its layer is in obstacleMask, which is what makes it a shield.
    wall->transform.SetPosition({0, -0.75f});
    wall->AddComponent<BoxCollider2D>()->SetSize({1, 0.2f});

    BareShot({0, 0})->Explode();

    EXPECT_NEAR(Velocity(player).x, 3, 1e-4f);
    EXPECT_NEAR(Velocity(bot).x, -3, 1e-4f);
    EXPECT_EQ(Velocity(crate), Vec2(0, 0));
    EXPECT_EQ(Velocity(hidden), Vec2(0, 0));
}

// The push is given per collider, not per rocket: the circle and the box each add 3, which makes
// 6. Adding a collider to a hull therefore also makes bursts throw it harder.
TEST_F(FlightTest, RootWithTwoCollidersInReachIsPushedTwice) {
    GameObject* rocket = &PlayerRocket({1, 0})->gameObject();
    rocket->AddComponent<BoxCollider2D>()->SetSize({0.2f, 0.2f});
    BareShot({0, 0})->Explode();
    EXPECT_NEAR(Velocity(rocket).x, 6, 1e-4f);
}

// ---- a shot's timetable ----

// Content goes first: the world of the fixture reads it as it is made.
struct ShotContent {
    TempContent content_{{"templates/Shot.json", kShotTemplate}};
};
// The order of the bases matters. ShotContent is built before FlightTest and destroyed after it,
// so the template files exist for as long as the world does.
class ShotTest : protected ShotContent, public FlightTest {
protected:
    ShotTest() : FlightTest(&content_) {}
};

TEST_F(ShotTest, LeavesTheNozzleAlongItsRightAxisWithOneStepOfForce) {
    Prefab shot{"Shot"};
    GameObject* o = world().Instantiate(shot, {0, 0, 0}, Quat::FromZ(90));  // right axis is up
    // Set between Instantiate and the first frame, because the force is applied when the shot
    // starts. The template's own speed of 0 would leave it at rest.
    o->GetComponent<Projectile>()->projectileSpeed = 100;
    Frames(1);
    const Vec2 v = Velocity(o);
    EXPECT_NEAR(v.x, 0, 1e-4f);
    // With a force of 100 for one step of 0.02 s this is 2 units per second.
    EXPECT_NEAR(v.y, 100 * kStep, 1e-4f);  // mass 1: F dt
    Frames(5);
    EXPECT_NEAR(Velocity(o).y, v.y, 1e-5f);  // once only
}

// Walks through one shot's life: it bursts at 0.5 s, shrinks to nothing and loses its collider a
// moment later, and is destroyed after about two seconds. The paused round must meet the same game
// times as the unpaused one.
TEST_F(ShotTest, BurstsAtItsFuseVanishesJustAfterAndGoesOnTheGameClock) {
    for (bool pauseMidway : {false, true}) {
        SCOPED_TRACE(pauseMidway ? "paused for a while before the fuse runs out" : "unpaused");
        TestWorld t(content_.root());
        World& w = *t.world;
        w.physics2d().SetGravity({0, 0});
        GameObject* rocket = w.CreateObject("Rocket");
        rocket->layer = kRocketLayer;
        rocket->transform.SetPosition({1, 0});
        rocket->AddComponent<RigidBody2D>();
        rocket->AddComponent<CircleCollider2D>()->SetRadius(0.05f);
        rocket->AddComponent<RocketController>();
        // Held as a Ref because the shot is destroyed during the test, and the last check relies
        // on the reference reading as null by then.
        Ref<GameObject> shot = w.Instantiate(Prefab{"Shot"}, {0, 0, 0}, Quat::Identity());
        auto* coll = shot->GetComponent<Collider2D>();
        w.Frame(kStep);  // the shot starts: its timetable counts from here
        const double t0 = w.time.time;
        // Times are counted from the shot's start. Call it only while timeScale is above 0, since
        // a stopped clock would never reach the target.
        auto runTo = [&](double at) {
            while (w.time.time < t0 + at - 1e-6) w.Frame(kStep);
        };
        auto pushed = [&] { return rocket->GetComponent<RigidBody2D>()->velocity().x > 0; };

        if (pauseMidway) {
            runTo(0.3);
            // 0.2 s of the fuse is left here. The pause lasts far longer than that in real time,
            // so a fuse on the real clock would burst during it.
            w.time.timeScale = 0;
            for (int i = 0; i < 200; ++i) w.Frame(kStep);  // four real seconds
            EXPECT_FALSE(pushed());
            EXPECT_EQ(shot->transform.localScale(), Vec3(1, 1, 1));
            w.time.timeScale = 1;
        }

        // Checked two frames either side of each moment: a delayed call lands on the
        // first frame at or after its time.
        runTo(0.46);
        EXPECT_FALSE(pushed());
        runTo(0.54);
        EXPECT_TRUE(pushed());
        // The burst comes first and the shot keeps its size and collider for a few frames more; it
        // vanishes between 0.56 and 0.64.
        EXPECT_EQ(shot->transform.localScale(), Vec3(1, 1, 1));
        EXPECT_TRUE(coll->enabled());
        runTo(0.56);
        EXPECT_EQ(shot->transform.localScale(), Vec3(1, 1, 1));
        runTo(0.64);
        EXPECT_EQ(shot->transform.localScale(), Vec3(0, 0, 0));
        EXPECT_FALSE(coll->enabled());
        runTo(2.06);
        // Vanishing isn't destruction: the object lives on unseen, at zero scale and without its
        // collider, for roughly another second and a half.
        EXPECT_TRUE(shot.get() != nullptr);
        runTo(2.16);
        EXPECT_EQ(shot.get(), nullptr);
    }
}

// One tank is empty from the start and the other holds three shots, so the test covers both a tank
// that must never fire and one that must stop at zero.
TEST_F(ShotTest, RivalWaitsASecondThenFiresEachTankDry) {
    BotRocketController* bot = BotRocket({0, 0});
    GameObject* nozzle = world().CreateObject("Nozzle", &bot->transform());
    bot->rEngineTransfromPoint = &nozzle->transform;
    bot->lEngineTransfromPoint = &nozzle->transform;
    bot->projectile = Prefab{"Shot"};
    bot->fuelR = 0;
    bot->fuelL = 3;
    bot->timeBetweenShotsL = 0.1f;
    bot->timeBetweenShotsR = 0.1f;

    Frames(1);
    const double t0 = world().time.time;
    world().time.timeScale = 0;  // a pause holds the launch back too
    // Two real seconds, twice the launch delay, so a wait counted in real time would be over
    // before the clock starts again.
    Frames(100);
    world().time.timeScale = 1;
    RunUntil(t0 + 0.96);
    EXPECT_EQ(bot->fuelL, 3);
    // One shot has gone by now and the second hasn't, which pins down both the one-second wait and
    // the interval of 0.1 s.
    RunUntil(t0 + 1.1);
    EXPECT_EQ(bot->fuelL, 2);
    // Leaves far more time than three shots need, so a tank that kept firing would show up as a
    // count below zero.
    RunUntil(t0 + 3);
    EXPECT_EQ(bot->fuelL, 0);
    EXPECT_EQ(bot->fuelR, 0);
}

// ---- engines under the player's hands ----

// A rocket with both engines and nozzles, a level manager that lets it fly, and shots.
class ControlTest : protected ShotContent, public FlightTest {
protected:
    // Builds the rig by hand: each engine is a child of the rocket and each nozzle a child of its
    // engine, half a unit below it, so turning an engine swings its nozzle round and turning the
    // hull carries both.
    ControlTest() : FlightTest(&content_) {
        level = world().CreateObject("Level")->AddComponent<LevelManager>();
        rocket = PlayerRocket({0, 10});
        // The tuples hold the addresses of the rocket's own fields, so one loop body can fill in
        // both sides.
        for (auto [engine, nozzle, name] :
             {std::tuple{&rocket->rEngineTransfrom, &rocket->rEngineTransfromPoint, "R"},
              std::tuple{&rocket->lEngineTransfrom, &rocket->lEngineTransfromPoint, "L"}}) {
            GameObject* e = world().CreateObject(std::string("Engine") + name, &rocket->transform());
            GameObject* n = world().CreateObject(std::string("Nozzle") + name, &e->transform);
            n->transform.SetLocalPosition({0, -0.5f, 0});
            *engine = &e->transform;
            *nozzle = &n->transform;
        }
        GameObject* fx = world().CreateObject("Flames");
        rocket->lEngineFx = fx->AddComponent<ParticleEffect>();
        rocket->rEngineFX = fx->AddComponent<ParticleEffect>();
        rocket->projectile = Prefab{"Shot"};
        // A sixteenth of a second is exactly four frames of kFrame, so shot counts come out as
        // whole numbers.
        rocket->timeBetweenShotsR = 0.0625f;
        rocket->timeBetweenShotsL = 0.0625f;
        rocket->enginesRotSpeed = 90;
        world().Frame(kFrame);  // everything starts; the level manager hands over control
    }
    // Hides FlightTest::Frames so that these tests step by kFrame. RunUntil still comes from the
    // base and steps by kStep.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world().Frame(kFrame);
    }
    Input& input() { return world().input(); }
    // A fresh start for one row of a table: tanks, flag and flames as given, no shots
    // in the air, both engines ready.
    void SetUpCase(int fuelR, int fuelL, bool controlling) {
        rocket->fuelR = fuelR;
        rocket->fuelL = fuelL;
        rocket->controlling = controlling;
        rocket->startedFlying = false;
        // Zero puts both next-shot times in the past, so a button held in the very next frame can
        // fire.
        rocket->timestampR = rocket->timestampL = 0;
        rocket->lEngineFx->Stop();
        rocket->rEngineFX->Stop();
        // Removed immediately and not at the end of a frame, because the row counts the shots in
        // the world after a single frame.
        for (Projectile* shot : world().FindObjectsOfType<Projectile>())
            world().DestroyImmediate(&shot->gameObject());
    }

    // Frames and intervals both in sixty-fourths of a second, exact on the clock.
    static constexpr double kFrame = 1.0 / 64;
    LevelManager* level = nullptr;
    RocketController* rocket = nullptr;
};

// The names cross over: Fire2 empties the right tank but lights lEngineFx, and Fire1 empties the
// left tank but lights rEngineFX. Holding a button with fuel sets the shared flag and letting one
// go clears it. When one is held and the other released, Fire1 has the last word: held it leaves
// the flag set, released it leaves it cleared.
TEST_F(ControlTest, ButtonsFireTheirOwnTankAndShareOneControllingFlag) {
    enum Press { Idle, Held, Released };
    struct Case {
        const char* what;
        int fuelR, fuelL;
        bool controllingBefore;
        Press fire2, fire1;
        bool controllingAfter;
        int shotsR, shotsL;
        bool flameOnFire2, flameOnFire1;  // lEngineFx, rEngineFX
    };
    const Case cases[] = {
        {"Fire2 drives the right tank", 5, 5, false, Held, Idle, true, 1, 0, true, false},
        {"Fire1 drives the left tank", 5, 5, false, Idle, Held, true, 0, 1, false, true},
        {"both held fire both", 5, 5, false, Held, Held, true, 1, 1, true, true},
        {"empty tank: nothing starts", 0, 5, false, Held, Idle, false, 0, 0, false, false},
        {"empty tank does not clear the flag", 0, 5, true, Held, Idle, true, 0, 0, false, false},
        {"Fire2 let go while Fire1 is held", 5, 5, true, Released, Held, true, 0, 1, false, true},
        {"Fire1 let go while Fire2 is held", 5, 5, true, Held, Released, false, 1, 0, true, false},
        {"both let go", 5, 5, true, Released, Released, false, 0, 0, false, false},
        {"Fire2 let go alone", 5, 5, true, Released, Idle, false, 0, 0, false, false},
        {"Fire1 let go alone", 5, 5, true, Idle, Released, false, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUpCase(c.fuelR, c.fuelL, c.controllingBefore);
        // A release is a button held through the last frame and let go before this one.
        input().SetButton("Fire2", c.fire2 == Released);
        input().SetButton("Fire1", c.fire1 == Released);
        // Closes the imaginary last frame, so the states set above become the previous ones. The
        // states set next are those of the frame under test, and a button that was down and is now
        // up counts as released.
        input().EndFrame();
        input().SetButton("Fire2", c.fire2 == Held);
        input().SetButton("Fire1", c.fire1 == Held);
        // The flame has to be burning before the release, otherwise finding it out afterwards
        // would say nothing about the release.
        if (c.fire2 == Released) rocket->lEngineFx->Play();
        if (c.fire1 == Released) rocket->rEngineFX->Play();

        world().Frame(kFrame);

        EXPECT_EQ(rocket->controlling, c.controllingAfter);
        EXPECT_EQ(c.fuelR - rocket->fuelR, c.shotsR);
        EXPECT_EQ(c.fuelL - rocket->fuelL, c.shotsL);
        EXPECT_EQ(rocket->lEngineFx->isPlaying(), c.flameOnFire2);
        EXPECT_EQ(rocket->rEngineFX->isPlaying(), c.flameOnFire1);
        // Ties the fuel to the shots: every unit taken from a tank must have put one projectile
        // into the world.
        EXPECT_EQ(static_cast<int>(world().FindObjectsOfType<Projectile>().size()), c.shotsR + c.shotsL);
        // Lets both buttons go and runs a frame, so that no press or release carries over into the
        // next row. SetUpCase then resets whatever that frame changed.
        input().SetButton("Fire1", false);
        input().SetButton("Fire2", false);
        world().Frame(kFrame);
    }
}

TEST_F(ControlTest, ShotLeavesFromTheNozzleAsItIsAimed) {
    input().SetAxis("Horizontal2", 1);  // right stick pointing right: the engine turns to -90
    // 80 frames are 1.25 s, enough for 112.5 degrees at 90 a second, so the engine has reached -90
    // and stopped there before the shot is fired.
    Frames(80);
    input().SetButton("Fire2", true);
    world().Frame(kFrame);
    auto shots = world().FindObjectsOfType<Projectile>();
    ASSERT_EQ(shots.size(), 1u);
    const Transform& nozzle = *rocket->rEngineTransfromPoint;
    EXPECT_NEAR(nozzle.rotationZ(), -90, 1e-3f);
    // The template's projectileSpeed is 0, so the shot is still exactly where it was created when
    // it is compared with the nozzle.
    EXPECT_NEAR(Distance(shots[0]->transform().position(), nozzle.position()), 0, 1e-5f);
    EXPECT_NEAR(shots[0]->transform().rotationZ(), -90, 1e-3f);
}

TEST_F(ControlTest, ShotsAndTheWreckSoundOnThePlayersChannel) {
    GameObject* audio = world().CreateObject("Sound");
    auto* sounds = audio->AddComponent<SoundManager>();
    auto* channel = audio->AddComponent<AudioSource>();
    sounds->playerEfxSource = channel;
    sounds->flameSound = AudioClip{"flame"};
    sounds->manDieSound = AudioClip{"die"};

    input().SetButton("Fire2", true);
    world().Frame(kFrame);
    EXPECT_EQ(channel->clip, AudioClip{"flame"});
    EXPECT_EQ(channel->playCount(), 1);

    input().SetButton("Fire2", false);
    // The death sound replaces the flame clip on the same channel inside this call; no frame is
    // needed before the check.
    rocket->DestroyRocket();
    EXPECT_EQ(channel->clip, AudioClip{"die"});
}

// One shot every four frames puts the sixteen shots on frames 1, 5 and so on up to 61. The next is
// due on frame 65, which is the first frame after the pause, so the tank drops by one at once.
TEST_F(ControlTest, HeldButtonFiresOncePerIntervalAndNotWhilePaused) {
    input().SetButton("Fire1", true);
    Frames(64);  // one second at an interval of a sixteenth
    EXPECT_EQ(rocket->maxFuelL - rocket->fuelL, 16);
    const int left = rocket->fuelL;
    world().time.timeScale = 0;
    Frames(64);
    EXPECT_EQ(rocket->fuelL, left);
    world().time.timeScale = 1;
    Frames(1);
    EXPECT_EQ(rocket->fuelL, left - 1);
}

TEST_F(ControlTest, EnginesFollowTheSticksAndFallBackInLineWithTheHull) {
    input().SetAxis("Horizontal", -1);  // left stick: left engine
    Frames(16);                         // a quarter second at 90 degrees a second
    EXPECT_NEAR(rocket->lEngineTransfrom->rotationZ(), 22.5f, 1e-3f);
    EXPECT_NEAR(rocket->rEngineTransfrom->rotationZ(), 0, 1e-3f);
    // Together with the first 16 frames this would allow 112.5 degrees, so 90 shows that the
    // engine stops where the stick points.
    Frames(64);
    EXPECT_NEAR(rocket->lEngineTransfrom->rotationZ(), 90, 1e-3f);

    input().SetAxis("Horizontal", 0);
    rocket->transform().SetRotationZ(30);  // the hull turned, carrying the engine to 120
    Frames(16);
    // A quarter second back from 120 takes off 22.5 degrees. The target is the hull's angle of 30,
    // not zero, so the engine lines up with the rocket and not with the world.
    EXPECT_NEAR(rocket->lEngineTransfrom->rotationZ(), 97.5f, 1e-3f);
    Frames(64);
    EXPECT_NEAR(rocket->lEngineTransfrom->rotationZ(), 30, 1e-3f);

    level->canControl = false;  // the level is over: the sticks no longer reach the engines
    input().SetAxis("Horizontal", -1);
    Frames(16);
    // With the controls still live, these 16 frames would have moved the engine by 22.5 degrees.
    EXPECT_NEAR(rocket->lEngineTransfrom->rotationZ(), 30, 1e-3f);
}

TEST_F(ControlTest, AltitudeSetsTheFlyingFlagsAndGravity) {
    // From altitude 2 up the rocket counts as flying and landed is cleared; at 1 and below neither
    // changes. Gravity scale is 10 up to altitude 3 and 7 from 4 on.
    struct Case {
        float altitude;
        bool startedFlying, landed;
        float gravityScale;
    };
    const Case cases[] = {{0, false, true, 10}, {1, false, true, 10}, {2, true, false, 10},
                          {3, true, false, 10}, {4, true, false, 7},  {60, true, false, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE("altitude " + std::to_string(c.altitude));
        SetUpCase(5, 5, false);
        // Set before each row, so a false afterwards shows that the frame cleared it.
        rocket->landed = true;
        level->altitude = c.altitude;
        world().Frame(kFrame);
        EXPECT_EQ(rocket->startedFlying, c.startedFlying);
        EXPECT_EQ(rocket->landed, c.landed);
        // Only the scale is checked. The fixture has switched world gravity off, so the rocket
        // doesn't fall between the rows.
        EXPECT_FLOAT_EQ(rocket->myRigidBody->gravityScale(), c.gravityScale);
    }
    // Once flown, always flown; and nothing changes while the level holds the controls.
    level->altitude = 0;
    // The last row left the rocket at altitude 60 with startedFlying set. Back at 0 the flag
    // stays, while the gravity scale returns to 10.
    world().Frame(kFrame);
    EXPECT_TRUE(rocket->startedFlying);
    level->canControl = false;
    level->altitude = 50;
    rocket->landed = true;
    world().Frame(kFrame);
    EXPECT_TRUE(rocket->landed);
    // Altitude 50 would normally mean a scale of 7 and landed cleared. Both stay as they were
    // because the rocket skips this work while canControl is false.
    EXPECT_FLOAT_EQ(rocket->myRigidBody->gravityScale(), 10);
}

TEST_F(ControlTest, FirstTutorialStopPausesOnceWhenTheRocketClimbsPastTwentyThree) {
    GameObject* analytics = world().CreateObject("Analytics");
    auto* events = analytics->AddComponent<AnalyticsInit>();
    auto* ui = world().CreateObject("Screens")->AddComponent<UIManager>();
    // Makes a stand-alone object to serve as a panel, shown or hidden at first, so the stop can be
    // tested without the real scene.
    auto panel = [&](const char* name, bool shown) {
        GameObject* p = world().CreateObject(name);
        p->SetActive(shown);
        return Ref<GameObject>(p);
    };
    ui->tutStep1 = panel("TutStep1", true);
    ui->tutStep2 = panel("TutStep2", false);
    ui->tutHolder = panel("TutHolder", true);
    ui->pausedBtn = panel("PausedBtn", false);
    auto* holderAnim = ui->tutHolder->AddComponent<Animator>();
    holderAnim->states = {"idle", "tutHolder"};
    // Wired by hand because there is no scene to do it. The stop needs the level to have its
    // screens and tutorialOn to be set.
    level->uIManager = ui;
    level->tutorialOn = true;
    auto stepEvents = [&] {
        auto all = events->LoggedEvents();
        return std::count(all.begin(), all.end(), "step1_launched");
    };

    level->altitude = 23;
    // Several frames at exactly 23 must change nothing; the stop comes only above that height.
    Frames(3);
    EXPECT_EQ(world().time.timeScale, 1);
    EXPECT_TRUE(ui->tutStep1->activeSelf());

    level->altitude = 24;
    world().Frame(kFrame);
    EXPECT_EQ(world().time.timeScale, 0);
    EXPECT_FALSE(ui->tutStep1->activeSelf());
    EXPECT_TRUE(ui->tutStep2->activeSelf());
    EXPECT_TRUE(ui->tutHolder->activeSelf());
    EXPECT_EQ(holderAnim->currentState(), "tutHolder");
    EXPECT_TRUE(ui->pausedBtn->activeSelf());
    EXPECT_EQ(stepEvents(), 1);

    // The player confirms and flies on; showing the first panel again does not repeat it.
    world().time.timeScale = 1;
    // Restores the conditions of the first stop: the altitude is still 24 and the first panel is
    // showing. Only the memory that the stop has already happened can keep it from pausing again.
    ui->tutStep1->SetActive(true);
    Frames(5);
    EXPECT_EQ(world().time.timeScale, 1);
    EXPECT_EQ(stepEvents(), 1);
}

// ---- the wreck ----

const char* kBlastTemplate = R"({"version":1,"root":{
    "id":"blast","components":[{"type":"Explosion","radius":5,"power":4,"layerMask":-1}]}})";
// An empty object with no components, so a marker affects nothing here but the object count.
const char* kMarkerTemplate = R"({"version":1,"root":{"id":"marker","name":"WreckMarker"}})";

struct WreckContent {
    TempContent content_{{"templates/Blast.json", kBlastTemplate},
                         {"templates/Marker.json", kMarkerTemplate}};
};
// As with ShotTest, the content base comes first so that the templates are on disk before the
// world is made.
class WreckTest : protected WreckContent, public FlightTest {
protected:
    WreckTest() : FlightTest(&content_) {}
};

// DestroyRocket does two kinds of work: each call leaves a marker and a blast, but the death
// effect plays only on the first. Keep the two apart when changing it.
TEST_F(WreckTest, BreaksUpAtEachHullContactAndTheBlastThrowsThePartsApartInThePlane) {
    RocketController* rc = PlayerRocket({0, 5});
    Transform& hull = rc->transform();
    rc->targetPrefab = Prefab{"Marker"};
    rc->explostionPrefab = Prefab{"Blast"};

    GameObject* part = world().CreateObject("Fin", &hull);
    // The offset in depth is deliberate: it gives the blast a reason to push the part along z,
    // which the last check rules out.
    part->transform.SetLocalPosition({1, 0, 0.5f});
    auto* partBody = part->AddComponent<RigidBody3D>();
    // Kinematic while the rocket is whole, so physics leaves the part alone until the break-up
    // hands it over.
    partBody->SetKinematic(true);
    part->AddComponent<SphereCollider3D>()->radius = 0.2f;
    rc->rigidbodies = {partBody};

    GameObject* shadow = world().CreateObject("Shadow");
    GameObject* partShadow = world().CreateObject("FinShadow");
    partShadow->SetActive(false);
    rc->mainShadow = shadow;
    rc->partShadows = {partShadow};
    GameObject* fx = world().CreateObject("Fx");
    auto* death = fx->AddComponent<ParticleEffect>();
    auto* flame = fx->AddComponent<ParticleEffect>();
    rc->deathParticles = {death};
    rc->lEngineFx = flame;
    rc->rEngineFX = flame;
    Frames(1);
    // Lit before the crash so that finding it out afterwards means DestroyRocket stopped it. The
    // one effect stands in both engine fields.
    flame->Play();

    const size_t before = world().ObjectCount();
    rc->DestroyRocket();
    rc->DestroyRocket();  // the hull bounced and touched the ground again
    // Gives the new blasts a frame to act in before the part's velocity is read.
    Frames(1);

    EXPECT_EQ(world().ObjectCount(), before + 4);  // a marker and a blast for each contact
    EXPECT_FALSE(partBody->isKinematic());
    EXPECT_TRUE(rc->myRigidBody->freezeRotation());
    EXPECT_FALSE(shadow->activeSelf());
    EXPECT_TRUE(partShadow->activeSelf());
    EXPECT_TRUE(death->isPlaying());
    EXPECT_FALSE(flame->isPlaying());
    // Two contacts, one play: a second bounce must not start the death effect again.
    EXPECT_EQ(death->playCount(), 1);

    // The part lies 1 across and 0.5 deep from the hull, so a push straight along that line would
    // give z half the size of x. A z near 0 shows that the blast is flattened into the plane.
    const Vec3 v = partBody->velocity();
    EXPECT_GT(v.x, 1);  // out along +x, none of it towards the camera
    EXPECT_NEAR(v.y, 0, 0.05f);
    EXPECT_NEAR(v.z, 0, 1e-3f);
}

}  // namespace
}  // namespace zeph
