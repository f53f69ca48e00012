// The 3D physics as the debris and the astronaut ragdoll lean on it: parts riding the
// rocket and let go, pushes, hinged limbs, collisions by layer, and the queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/physics3d.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

struct Mover : Component {
    Vec3 velocity;
    void FixedUpdate() override {
        transform().Translate(velocity * world().time.fixedDeltaTime, Space::World);
    }
};

// A World with the 3D components and objects made in code.
struct Scene3D {
    explicit Scene3D(std::filesystem::path contentRoot = {}) {
        log.SetEcho(false);
        RegisterPhysics3DComponents(registry);
        registry.Add<Mover>("Mover");
        world = std::make_unique<World>(WorldOptions{&registry, std::move(contentRoot), &log, nullptr, 1});
    }
    Physics3D& physics() { return world->physics3d(); }
    GameObject* Make(const char* name, Vec3 position, Transform* parent = nullptr, int layer = 0) {
        GameObject* o = world->CreateObject(name, parent);
        o->layer = layer;
        o->transform.SetPosition(position);
        return o;
    }
    BoxCollider3D* Box(GameObject* o, Vec3 size = {1, 1, 1}) {
        auto* c = o->AddComponent<BoxCollider3D>();
        c->size = size;
        return c;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) world->Frame(world->time.fixedDeltaTime);
    }
    Log log;
    ComponentRegistry registry;
    std::unique_ptr<World> world;
};

void ExpectNear(Vec3 a, Vec3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(Physics3D, KinematicPartRidesItsParentThenFallsAndTumblesWhenLetGo) {
    Scene3D s;
    GameObject* rocket = s.Make("Rocket", {0, 0, 0});
    rocket->AddComponent<Mover>()->velocity = {0, 2, 0};
    GameObject* part = s.Make("Part", {1, 0.5f, 0}, &rocket->transform);
    auto* body = part->AddComponent<RigidBody3D>();
    body->SetKinematic(true);
    s.Box(part);

    s.Steps(25);
    ExpectNear(body->velocity(), {0, 2, 0}, 1e-3f);  // Bullet saw the part move with it
    EXPECT_EQ(s.physics().Raycast({1, 10, 0}, {0, -1, 0}).collider, part->GetComponent<Collider3D>());

    // Let go: it keeps none of the rocket's speed, falls under gravity and turns freely.
    body->SetKinematic(false);
    EXPECT_EQ(body->velocity(), Vec3{});
    body->angularDrag = 0;
    body->SetAngularVelocity({2, 0, 0});
    const Vec3 from = part->transform.position();
    const Quat turnedFrom = part->transform.rotation();
    s.Steps(25);
    const Vec3 fell = part->transform.position() - from;
    const float dt = s.world->time.fixedDeltaTime;
    EXPECT_NEAR(fell.y, -9.81f * dt * dt * (25 * 26 / 2), 0.01f);  // the solver's own sum
    EXPECT_NEAR(fell.x, 0, 1e-4f);
    EXPECT_NEAR(fell.z, 0, 1e-4f);
    EXPECT_NEAR(Angle(turnedFrom, part->transform.rotation()), 2 * 0.5f * kRad2Deg, 0.5f);

    // Caught again, it rides along from where it is now.
    body->SetKinematic(true);
    const Vec3 seat = rocket->transform.InverseTransformPoint(part->transform.position());
    s.Steps(10);
    ExpectNear(rocket->transform.InverseTransformPoint(part->transform.position()), seat, 1e-4f);
    ExpectNear(body->velocity(), {0, 2, 0}, 1e-3f);
    // Queries between steps see it where its transform is now.
    rocket->transform.Translate({5, 0, 0}, Space::World);
    const Vec3 now = part->transform.position();
    EXPECT_EQ(s.physics().Raycast(now + Vec3{0, 10, 0}, {0, -1, 0}).collider,
              part->GetComponent<Collider3D>());
}

TEST(Physics3D, MovingADynamicBodysTransformMovesTheBodyAndKeepsItsVelocity) {
    Scene3D s;
    GameObject* o = s.Make("Debris", {0, 0, 0});
    auto* body = o->AddComponent<RigidBody3D>();
    body->useGravity = false;
    s.Box(o);
    body->SetVelocity({1, 0, 0});
    s.Steps(5);
    o->transform.SetPosition({10, 5, 0});
    s.Steps(1);
    ExpectNear(o->transform.position(), {10 + s.world->time.fixedDeltaTime, 5, 0}, 1e-4f);
    ExpectNear(body->velocity(), {1, 0, 0}, 1e-4f);
}

TEST(Physics3D, ImpulseChangesVelocityAtOnceAndForceOverAStep) {
    struct Case { float mass; Vec3 push; };
    const Case cases[] = {{1, {2, 0, 0}}, {4, {0, 8, 0}}, {0.5f, {1, -1, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mass);
        Scene3D s;
        GameObject* o = s.Make("Debris", {0, 0, 0});
        auto* body = o->AddComponent<RigidBody3D>();
        body->mass = c.mass;
        body->useGravity = false;
        s.Box(o);
        // Pushed before it ever took part in a step.
        body->AddForce(c.push, ForceMode3D::Impulse);
        ExpectNear(body->velocity(), c.push / c.mass, 1e-5f);
        const Vec3 before = body->velocity();
        body->AddForce(c.push, ForceMode3D::Force);
        s.Steps(1);
        ExpectNear(body->velocity(), before + c.push / c.mass * s.world->time.fixedDeltaTime, 1e-5f);
    }
}

TEST(Physics3D, BodyTurnsAboutTheCentreOfItsShapes) {
    // The shape sits 2 m off the body's own origin, as a limb's capsule may.
    Scene3D s;
    GameObject* o = s.Make("Limb", {0, 0, 0});
    auto* body = o->AddComponent<RigidBody3D>();
    body->useGravity = false;
    body->angularDrag = 0;
    GameObject* shape = s.Make("Shape", {2, 0, 0}, &o->transform);
    s.Box(shape);
    body->SetAngularVelocity({0, 0, 1});
    s.Steps(50);
    ExpectNear(shape->transform.position(), {2, 0, 0}, 1e-3f);
    EXPECT_NEAR(o->transform.rotationZ(), 1.0f * kRad2Deg, 0.1f);
}

TEST(Physics3D, BodiesCollideByLayer) {
    enum class Floor { Solid, IgnoredLayer, Trigger };
    for (Floor f : {Floor::Solid, Floor::IgnoredLayer, Floor::Trigger}) {
        SCOPED_TRACE(static_cast<int>(f));
        Scene3D s;
        GameObject* floor = s.Make("Floor", {0, 0, 0}, nullptr, 3);
        s.Box(floor, {10, 1, 10})->isTrigger = f == Floor::Trigger;
        GameObject* box = s.Make("Box", {0, 3, 0}, nullptr, 4);
        box->AddComponent<RigidBody3D>();
        s.Box(box);
        if (f == Floor::IgnoredLayer) s.physics().IgnoreLayerCollision(3, 4);
        s.Steps(100);
        if (f == Floor::Solid)
            EXPECT_NEAR(box->transform.position().y, 1.0f, 0.05f);
        else
            EXPECT_LT(box->transform.position().y, -3.0f);
        // A trigger pushes nothing but is still there to be found.
        EXPECT_EQ(s.physics().OverlapSphere({0, 0, 0}, 0.1f),
                  std::vector<Collider3D*>{floor->GetComponent<Collider3D>()});
    }
}

TEST(Physics3D, HiddenOrDisabledBodyLeavesTheSimulationAndComesBackAtRest) {
    for (bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hidden object" : "disabled body");
        Scene3D s;
        GameObject* o = s.Make("Debris", {0, 10, 0});
        auto* body = o->AddComponent<RigidBody3D>();
        s.Box(o);
        s.Steps(10);
        auto setOn = [&](bool on) { hide ? o->SetActive(on) : body->SetEnabled(on); };
        setOn(false);
        EXPECT_EQ(s.physics().BodyCount(), 0);
        const float frozen = o->transform.position().y;
        s.Steps(10);
        EXPECT_EQ(o->transform.position().y, frozen);
        setOn(true);
        EXPECT_EQ(body->velocity(), Vec3{});
        s.Steps(1);
        EXPECT_EQ(s.physics().BodyCount(), 1);
        EXPECT_NEAR(body->velocity().y, -9.81f * s.world->time.fixedDeltaTime, 1e-4f);
        EXPECT_LT(o->transform.position().y, frozen);
    }
}

// An upper arm hinged to the world at its left end, a forearm hinged to its right end;
// both start level and swing down in the x-y plane.
struct Arm {
    explicit Arm(Scene3D& s) {
        upper = s.Make("Upper", {1, 0, 0});
        lower = s.Make("Lower", {3, 0, 0});
        for (GameObject* o : {upper, lower}) {
            o->AddComponent<RigidBody3D>();
            s.Box(o, {2, 0.2f, 0.2f});
        }
        shoulder = upper->AddComponent<HingeJoint3D>();
        shoulder->anchor = {-1, 0, 0};
        shoulder->axis = {0, 0, 1};
        elbow = lower->AddComponent<HingeJoint3D>();
        elbow->anchor = {-1, 0, 0};
        elbow->axis = {0, 0, 1};
        elbow->connectedBody = upper->GetComponent<RigidBody3D>();
    }
    float ShoulderGap() const { return Distance(upper->transform.TransformPoint({-1, 0, 0}), {}); }
    float ElbowGap() const {
        return Distance(upper->transform.TransformPoint({1, 0, 0}),
                        lower->transform.TransformPoint({-1, 0, 0}));
    }
    GameObject *upper, *lower;
    HingeJoint3D *shoulder, *elbow;
};

TEST(Physics3D, HingesHoldLimbsAtTheirAnchorsWhileTheySwing) {
    for (bool preprocessing : {true, false}) {
        SCOPED_TRACE(preprocessing);
        Scene3D s;
        Arm arm(s);
        arm.elbow->SetEnablePreprocessing(preprocessing);
        float worstGap = 0, lowest = 0;
        for (int i = 0; i < 100; ++i) {
            s.Steps(1);
            worstGap = std::max({worstGap, arm.ShoulderGap(), arm.ElbowGap()});
            lowest = std::min(lowest, arm.lower->transform.position().y);
            EXPECT_NEAR(arm.lower->transform.position().z, 0, 1e-3f);
        }
        EXPECT_EQ(s.physics().HingeCount(), 2);
        EXPECT_LT(worstGap, 0.03f);
        EXPECT_LT(lowest, -2.0f) << "the arm swung down";
    }
}

TEST(Physics3D, HingeLetsGoWhenDisabledOrItsBodyIsRemoved) {
    Scene3D s;
    Arm arm(s);
    s.Steps(20);
    arm.elbow->SetEnabled(false);
    EXPECT_EQ(s.physics().HingeCount(), 1);
    s.Steps(25);
    EXPECT_GT(arm.ElbowGap(), 0.3f);

    // Joined again where the pieces are now; then the upper arm goes, and the forearm
    // falls free instead of hanging from the world.
    arm.elbow->SetEnabled(true);
    s.Steps(1);
    EXPECT_TRUE(arm.elbow->IsConnected());
    const float elbowY = arm.lower->transform.TransformPoint({-1, 0, 0}).y;
    s.world->DestroyImmediate(arm.upper);
    s.Steps(25);
    EXPECT_FALSE(arm.elbow->IsConnected());
    EXPECT_EQ(s.physics().HingeCount(), 0);
    EXPECT_LT(arm.lower->transform.TransformPoint({-1, 0, 0}).y, elbowY - 0.5f);
}

// Handing a joint another body moves it over at once, even while it holds: the forearm
// then goes where its new holder carries it.
TEST(Physics3D, HingeMovesToTheBodyItsHandleIsGiven) {
    Scene3D s;
    Arm arm(s);
    s.Steps(10);
    EXPECT_TRUE(arm.elbow->IsConnected());
    GameObject* post = s.Make("Post", arm.lower->transform.TransformPoint({-1, 0, 0}));
    post->AddComponent<Mover>()->velocity = {2, 0, 0};
    auto* postBody = post->AddComponent<RigidBody3D>();
    postBody->SetKinematic(true);
    arm.elbow->connectedBody = postBody;
    s.Steps(30);
    EXPECT_TRUE(arm.elbow->IsConnected());
    EXPECT_EQ(s.physics().HingeCount(), 2);
    // The post is moved before each step, the forearm by it: one step's travel apart.
    EXPECT_LT(Distance(arm.lower->transform.TransformPoint({-1, 0, 0}), post->transform.position()), 0.1f);
}

TEST(Physics3D, HingeLimitsStopTheSwing) {
    struct Case { bool limits; float min, max; };
    // Swinging down from level turns the bar clockwise: negative angles.
    for (const Case& c : {Case{false, 0, 0}, Case{true, -30, 30}, Case{true, -45, 0}}) {
        SCOPED_TRACE(c.min);
        Scene3D s;
        GameObject* bar = s.Make("Bar", {1, 0, 0});
        bar->AddComponent<RigidBody3D>();
        s.Box(bar, {2, 0.2f, 0.2f});
        auto* hinge = bar->AddComponent<HingeJoint3D>();
        hinge->anchor = {-1, 0, 0};
        hinge->axis = {0, 0, 1};
        hinge->useLimits = c.limits;
        hinge->minAngle = c.min;
        hinge->maxAngle = c.max;
        float lowest = 0;
        for (int i = 0; i < 100; ++i) {
            s.Steps(1);
            lowest = std::min(lowest, bar->transform.rotationZ());
        }
        if (!c.limits) {
            EXPECT_LT(lowest, -85.0f);
        } else {
            EXPECT_GT(lowest, c.min - 4);
            EXPECT_NEAR(bar->transform.rotationZ(), c.min, 2.0f);
            EXPECT_NEAR(hinge->angle(), bar->transform.rotationZ(), 0.5f);
        }
    }
}

// Scenery box A (layer 1) at the origin; a body at x = 4 (layer 0) with a box of its own
// and a ball (layer 2) on a child 2 m above it.
struct QueryScene {
    QueryScene() {
        GameObject* a = s.Make("A", {0, 0, 0}, nullptr, 1);
        sceneryBox = s.Box(a);
        GameObject* b = s.Make("Body", {4, 0, 0});
        b->AddComponent<RigidBody3D>()->SetKinematic(true);
        bodyBox = s.Box(b);
        GameObject* c = s.Make("Ball", {4, 2, 0}, &b->transform, 2);
        ball = c->AddComponent<SphereCollider3D>();
    }
    Scene3D s;
    Collider3D *sceneryBox, *bodyBox, *ball;
};

// A waiting astronaut's limbs: kinematic bodies with no shape, carried by their parent.
// Their velocities still come out as the motion gives them, and once a limb hangs from
// one as a loose body, the one it hangs from pulls it along at its own speed.
TEST(Physics3D, ShapelessKinematicLimbsKeepTheirVelocityAndCarryALimbLetGo) {
    Scene3D s;
    GameObject* astronaut = s.Make("Astronaut", {0, 0, 0});
    auto* mover = astronaut->AddComponent<Mover>();
    mover->velocity = {0, 2, 0};
    GameObject* torso = s.Make("Torso", {0, 0, 0}, &astronaut->transform);
    auto* torsoBody = torso->AddComponent<RigidBody3D>();
    torsoBody->SetKinematic(true);
    GameObject* arm = s.Make("Arm", {1, 0, 0}, &astronaut->transform);
    auto* armBody = arm->AddComponent<RigidBody3D>();
    armBody->SetKinematic(true);
    armBody->useGravity = false;
    auto* shoulder = arm->AddComponent<HingeJoint3D>();
    shoulder->anchor = {-1, 0, 0};
    shoulder->axis = {0, 0, 1};
    shoulder->connectedBody = torsoBody;

    s.Steps(25);
    EXPECT_TRUE(shoulder->IsConnected());
    ExpectNear(torsoBody->velocity(), {0, 2, 0}, 1e-3f);
    ExpectNear(armBody->velocity(), {0, 2, 0}, 1e-3f);
    EXPECT_NEAR(armBody->angularVelocity().Magnitude(), 0, 1e-3f);

    // The arm gets its shape and goes loose as the astronaut turns off sideways: the
    // shoulder drags it along at the torso's new speed.
    s.Box(arm, {2, 0.2f, 0.2f});
    armBody->SetKinematic(false);
    mover->velocity = {3, 0, 0};
    s.Steps(40);
    EXPECT_TRUE(shoulder->IsConnected());
    ExpectNear(torsoBody->velocity(), {3, 0, 0}, 1e-3f);
    ExpectNear(armBody->velocity(), {3, 0, 0}, 0.05f);
    // The torso is moved before each step, the arm by it: one step's travel apart.
    EXPECT_LT(Distance(arm->transform.TransformPoint({-1, 0, 0}), torso->transform.position()), 0.08f);
}

TEST(Physics3D, OverlapSphereFindsShapesOnMaskedLayersInJoinOrder) {
    QueryScene q;
    struct Case { Vec3 center; float radius; LayerMask mask; std::vector<Collider3D*> found; };
    const Case cases[] = {
        {{0, 0, 0}, 0.1f, LayerMask::All(), {q.sceneryBox}},
        {{0, 1.2f, 0}, 1, LayerMask::All(), {q.sceneryBox}},  // reaches the top face
        {{0, 2, 0}, 1, LayerMask::All(), {}},                 // stops short of it
        {{4, 2, 0}, 0.2f, LayerMask::All(), {q.ball}},        // a child shape of a body
        {{4, 2, 0}, 0.2f, LayerMask::Of(0), {}},              // its own layer counts
        {{2, 0, 0}, 2.2f, LayerMask::All(), {q.sceneryBox, q.bodyBox}},
        {{2, 0, 0}, 2.2f, LayerMask::Of(0), {q.bodyBox}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.center.x << "," << c.center.y << " r" << c.radius);
        EXPECT_EQ(q.s.physics().OverlapSphere(c.center, c.radius, c.mask), c.found);
    }
}

TEST(Physics3D, RaycastFindsTheClosestShapeOnMaskedLayers) {
    QueryScene q;
    struct Case { Vec3 origin, direction; float distance; LayerMask mask; Collider3D* hit; float at; Vec3 normal; };
    const LayerMask notScenery{~(1u << 1)}, bodyLayer = LayerMask::Of(0);
    const Case cases[] = {
        {{-5, 0, 0}, {1, 0, 0}, 100, LayerMask::All(), q.sceneryBox, 4.5f, {-1, 0, 0}},
        {{-5, 0, 0}, {2, 0, 0}, 100, notScenery, q.bodyBox, 8.5f, {-1, 0, 0}},  // past the blocker
        {{-5, 0, 0}, {1, 0, 0}, 3, LayerMask::All(), nullptr, 0, {}},            // too short
        {{4, 10, 0}, {0, -1, 0}, INFINITY, LayerMask::All(), q.ball, 7.5f, {0, 1, 0}},
        {{4, 10, 0}, {0, -1, 0}, INFINITY, bodyLayer, q.bodyBox, 9.5f, {0, 1, 0}},
        {{0, 10, 0}, {1, 0, 0}, 100, LayerMask::All(), nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin.x << "," << c.origin.y << " mask " << c.mask.value);
        RaycastHit3D hit = q.s.physics().Raycast(c.origin, c.direction, c.distance, c.mask);
        EXPECT_EQ(hit.collider, c.hit);
        EXPECT_EQ(static_cast<bool>(hit), c.hit != nullptr);
        if (!hit || !c.hit) continue;
        EXPECT_NEAR(hit.distance, c.at, 0.01f);
        ExpectNear(hit.point, c.origin + c.direction.Normalized() * c.at, 0.01f);
        ExpectNear(hit.normal, c.normal, 0.01f);
    }
}

TEST(Physics3D, DisabledOrHiddenCollidersAreNotFound) {
    QueryScene q;
    Physics3D& p = q.s.physics();
    q.sceneryBox->SetEnabled(false);
    q.ball->gameObject().SetActive(false);
    EXPECT_TRUE(p.OverlapSphere({0, 0, 0}, 0.1f).empty());
    EXPECT_TRUE(p.OverlapSphere({4, 2, 0}, 0.2f).empty());
    EXPECT_EQ(p.Raycast({-5, 0, 0}, {1, 0, 0}).collider, q.bodyBox);
    EXPECT_EQ(p.Raycast({4, 10, 0}, {0, -1, 0}).collider, q.bodyBox);

    q.sceneryBox->SetEnabled(true);
    q.ball->gameObject().SetActive(true);
    EXPECT_EQ(p.Raycast({-5, 0, 0}, {1, 0, 0}).collider, q.sceneryBox);
    EXPECT_EQ(p.Raycast({4, 10, 0}, {0, -1, 0}).collider, q.ball);
}

TEST(Physics3D, ProjectSettingsSetGravityAndIgnoredLayers) {
    test::TempContent content({{"project.json", R"({"version": 1,
        "layers": ["Default", "Rocket", "Shot", "Wall"],
        "physics3d": {"gravity": [0, -2], "ignore": [["Rocket", "Wall"], [2, 2]]}})"}});
    Scene3D s(content.root());
    EXPECT_FALSE(s.physics().LayersCollide(1, 3));
    EXPECT_FALSE(s.physics().LayersCollide(3, 1));
    EXPECT_FALSE(s.physics().LayersCollide(2, 2));
    EXPECT_TRUE(s.physics().LayersCollide(0, 1));
    GameObject* o = s.Make("Debris", {0, 0, 0});
    auto* body = o->AddComponent<RigidBody3D>();
    s.Steps(10);
    EXPECT_NEAR(body->velocity().y, -2 * 10 * s.world->time.fixedDeltaTime, 1e-4f);

    struct Bad { const char* json; const char* message; };
    const Bad bad[] = {
        {R"({"gravity": 5})", "gravity: expected [x, y] or [x, y, z]"},
        {R"({"gravity": [0, "down"]})", "gravity[1]: expected a number"},
        {R"({"ignore": [["Rocket", "Moon"]]})", "ignore[0][1]: no layer named 'Moon'"},
        {R"({"ignore": [[0, 40]]})", "layer numbers run from 0 to 31"},
        {R"({"ignore": [["Rocket"]]})", "ignore[0]: expected [layerA, layerB]"},
        {R"({"gravty": [0, -1, 0]})", "unknown setting \"gravty\""},
    };
    const std::vector<std::string> layers{"Default", "Rocket"};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.json);
        try {
            Physics3DSettings::FromJson(Json::parse(b.json), layers);
            ADD_FAILURE() << "accepted";
        } catch (const ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace zeph
