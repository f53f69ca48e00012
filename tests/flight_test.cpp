// The rockets' rules that are easiest to see on a bare stage: tank sizes and turn rates
// by level, a burst's reach and its shielding, a shot's timetable on the game clock, the
// rival's launch, and a wreck breaking up once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flight/bot_rocket_controller.h"
#include "flight/projectile.h"
#include "flight/rocket_controller.h"
#include "game/global_control.h"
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

class FlightTest : public testing::Test {
protected:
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
        for (int guard = 0; world().time.time < gameTime - 1e-6 && guard < 100000; ++guard)
            world().Frame(kStep);
    }

    void SetLevel(int level) {
        GameObject* store = world().CreateObject("Progress");
        store->AddComponent<GlobalControl>()->playerLevelNumber = level;
    }

    GameObject* Body(const std::string& name, Vec2 at, int layer = kRocketLayer, float radius = 0.05f) {
        GameObject* o = world().CreateObject(name);
        o->layer = layer;
        o->transform.SetPosition(at);
        o->AddComponent<RigidBody2D>()->SetGravityScale(0);
        o->AddComponent<CircleCollider2D>()->SetRadius(radius);
        return o;
    }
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
        const float before = o->transform.rotationZ();
        for (int i = 0; i < 10; ++i) t.world->Frame(kStep);

        EXPECT_NEAR(before - o->transform.rotationZ(), c.degreesPerSecond * 10 * kStep, 1e-3f);
        EXPECT_NEAR(rb->velocity().x, c.speed, 1e-4f);  // turning the hull never steers the body
    }
}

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
    struct Case {
        const char* what;
        Vec2 at;
        bool isBot;
        int layer;
        Vec2 velocity;
    };
    const float d = std::sqrt(0.5f);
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
        p->Explode();

        Vec2 v = o->GetComponent<RigidBody2D>()->velocity();
        EXPECT_NEAR(v.x, c.velocity.x, 1e-4f);
        EXPECT_NEAR(v.y, c.velocity.y, 1e-4f);
    }
}

TEST_F(FlightTest, BurstReachesBothRocketsButNotOtherBodiesOrShieldedOnes) {
    GameObject* player = &PlayerRocket({1, 0})->gameObject();
    GameObject* bot = &BotRocket({-1, 0})->gameObject();
    GameObject* crate = Body("Crate", {0, 1});  // a body in reach that is no rocket
    GameObject* hidden = &PlayerRocket({0, -1.5f})->gameObject();
    GameObject* wall = world().CreateObject("Wall");
    wall->layer = kWallLayer;
    wall->transform.SetPosition({0, -0.75f});
    wall->AddComponent<BoxCollider2D>()->SetSize({1, 0.2f});

    BareShot({0, 0})->Explode();

    EXPECT_NEAR(Velocity(player).x, 3, 1e-4f);
    EXPECT_NEAR(Velocity(bot).x, -3, 1e-4f);
    EXPECT_EQ(Velocity(crate), Vec2(0, 0));
    EXPECT_EQ(Velocity(hidden), Vec2(0, 0));
}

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
class ShotTest : protected ShotContent, public FlightTest {
protected:
    ShotTest() : FlightTest(&content_) {}
};

TEST_F(ShotTest, LeavesTheNozzleAlongItsRightAxisWithOneStepOfForce) {
    Prefab shot{"Shot"};
    GameObject* o = world().Instantiate(shot, {0, 0, 0}, Quat::FromZ(90));  // right axis is up
    o->GetComponent<Projectile>()->projectileSpeed = 100;
    Frames(1);
    const Vec2 v = Velocity(o);
    EXPECT_NEAR(v.x, 0, 1e-4f);
    EXPECT_NEAR(v.y, 100 * kStep, 1e-4f);  // mass 1: F dt
    Frames(5);
    EXPECT_NEAR(Velocity(o).y, v.y, 1e-5f);  // once only
}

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
        Ref<GameObject> shot = w.Instantiate(Prefab{"Shot"}, {0, 0, 0}, Quat::Identity());
        auto* coll = shot->GetComponent<Collider2D>();
        w.Frame(kStep);  // the shot starts: its timetable counts from here
        const double t0 = w.time.time;
        auto runTo = [&](double at) {
            while (w.time.time < t0 + at - 1e-6) w.Frame(kStep);
        };
        auto pushed = [&] { return rocket->GetComponent<RigidBody2D>()->velocity().x > 0; };

        if (pauseMidway) {
            runTo(0.3);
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
        EXPECT_EQ(shot->transform.localScale(), Vec3(1, 1, 1));
        EXPECT_TRUE(coll->enabled());
        runTo(0.56);
        EXPECT_EQ(shot->transform.localScale(), Vec3(1, 1, 1));
        runTo(0.64);
        EXPECT_EQ(shot->transform.localScale(), Vec3(0, 0, 0));
        EXPECT_FALSE(coll->enabled());
        runTo(2.06);
        EXPECT_TRUE(shot.get() != nullptr);
        runTo(2.16);
        EXPECT_EQ(shot.get(), nullptr);
    }
}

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
    Frames(100);
    world().time.timeScale = 1;
    RunUntil(t0 + 0.96);
    EXPECT_EQ(bot->fuelL, 3);
    RunUntil(t0 + 1.1);
    EXPECT_EQ(bot->fuelL, 2);
    RunUntil(t0 + 3);
    EXPECT_EQ(bot->fuelL, 0);
    EXPECT_EQ(bot->fuelR, 0);
}

// ---- the wreck ----

const char* kBlastTemplate = R"({"version":1,"root":{
    "id":"blast","components":[{"type":"Explosion","radius":5,"power":4,"layerMask":-1}]}})";
const char* kMarkerTemplate = R"({"version":1,"root":{"id":"marker","name":"WreckMarker"}})";

struct WreckContent {
    TempContent content_{{"templates/Blast.json", kBlastTemplate},
                         {"templates/Marker.json", kMarkerTemplate}};
};
class WreckTest : protected WreckContent, public FlightTest {
protected:
    WreckTest() : FlightTest(&content_) {}
};

TEST_F(WreckTest, BreaksUpOnceAndTheBlastThrowsThePartsApartInThePlane) {
    RocketController* rc = PlayerRocket({0, 5});
    Transform& hull = rc->transform();
    rc->targetPrefab = Prefab{"Marker"};
    rc->explostionPrefab = Prefab{"Blast"};

    GameObject* part = world().CreateObject("Fin", &hull);
    part->transform.SetLocalPosition({1, 0, 0.5f});
    auto* partBody = part->AddComponent<RigidBody3D>();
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
    flame->Play();

    const size_t before = world().ObjectCount();
    rc->DestroyRocket();
    rc->DestroyRocket();  // the hull bounced and touched the ground again
    Frames(1);

    EXPECT_EQ(world().ObjectCount(), before + 2);  // one marker, one blast
    EXPECT_FALSE(partBody->isKinematic());
    EXPECT_TRUE(rc->myRigidBody->freezeRotation());
    EXPECT_FALSE(shadow->activeSelf());
    EXPECT_TRUE(partShadow->activeSelf());
    EXPECT_TRUE(death->isPlaying());
    EXPECT_FALSE(flame->isPlaying());
    EXPECT_EQ(death->playCount(), 1);

    const Vec3 v = partBody->velocity();
    EXPECT_GT(v.x, 1);  // out along +x, none of it towards the camera
    EXPECT_NEAR(v.y, 0, 0.05f);
    EXPECT_NEAR(v.z, 0, 1e-3f);
}

}  // namespace
}  // namespace zeph
