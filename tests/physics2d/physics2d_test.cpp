/*
 * Checks the 2D physics from the outside: each fixture test builds a small scene in a fresh World,
 * advances it frame by frame and compares transforms, velocities, trigger entries or query results
 * with values worked out by hand. The fixture owns the registry, the log and the World that points
 * at both, and its helpers create objects and attach bodies and shapes. Several tests replace the
 * World inside a loop so that no case inherits state from the one before. The last test needs no
 * World, as it only turns JSON into settings and looks at the values or the error text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/physics2d.h"
#include "platform/world.h"

namespace zeph {
namespace {

// Notes every trigger entry its object is told about.
class TriggerProbe final : public Component {
public:
    // One element per call, in call order, so comparing the whole list also catches an entry
    // reported twice.
    std::vector<std::string> entered;
    void OnTriggerEnter2D(Collider2D& other) override { entered.push_back(other.gameObject().name); }
};

// None of these is 0, the layer Make gives by default, so an object lands on one of them only when
// a test asks for it.
constexpr int kGround = 1;
constexpr int kTarget = 2;
constexpr int kBlocker = 3;

class Physics2DTest : public testing::Test {
protected:
    // Component types go into the registry before the World is built on it; tests then add
    // components through that World.
    Physics2DTest() {
        RegisterPhysics2DComponents(registry_);
        registry_.Add<TriggerProbe>("TriggerProbe");
        log_.SetEcho(false);
        world_ = std::make_unique<World>(WorldOptions{&registry_, "", &log_, nullptr, 7});
    }

    World& world() { return *world_; }
    Physics2D& physics() { return world_->physics2d(); }

    // The position is set after parenting and in world space, so a child made at {1, 10} under a
    // parent at {0, 10} sits at local {1, 0}.
    GameObject* Make(const std::string& name, Vec2 at, int layer = 0, Transform* parent = nullptr) {
        GameObject* o = world_->CreateObject(name, parent);
        o->layer = layer;
        o->transform.SetPosition(at);
        return o;
    }
    // A gravity scale of 0 makes a body that moves only by the velocity or forces a test gives it,
    // which keeps the expected numbers simple.
    RigidBody2D* Body(GameObject* o, float gravityScale = 1) {
        auto* rb = o->AddComponent<RigidBody2D>();
        rb->SetGravityScale(gravityScale);
        return rb;
    }
    // Without a template argument this adds a circle, whose radius is 0.5 until a test sets
    // another.
    template <class C = CircleCollider2D>
    C* Shape(GameObject* o) {
        return o->AddComponent<C>();
    }
    BoxCollider2D* Box(GameObject* o, Vec2 size, bool trigger = false) {
        auto* b = o->AddComponent<BoxCollider2D>();
        b->SetSize(size);
        b->SetIsTrigger(trigger);
        return b;
    }
    // Each frame lasts exactly one fixed step, so the argument counts physics steps: at 0.02 s a
    // step, 50 of them make one second.
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) world_->Frame(world_->time.fixedDeltaTime);
    }
    // Keeps the order and any repeats of the query result, so a collider returned twice shows up
    // in the comparison.
    std::vector<std::string> Names(const std::vector<Collider2D*>& found) {
        std::vector<std::string> out;
        for (auto* c : found) out.push_back(c->gameObject().name);
        return out;
    }

    // The World holds pointers to the registry and the log. Members are destroyed in reverse
    // order, so world_ must stay declared after both to go first.
    ComponentRegistry registry_;
    Log log_;
    std::unique_ptr<World> world_;
};

TEST_F(Physics2DTest, DynamicBodyFallsAndItsTransformFollowsKeepingDepth) {
    GameObject* ball = Make("Ball", {2, 10});
    // Make places objects with a Vec2; this second call gives a depth of 3, which the simulation
    // must leave alone while it writes x and y.
    ball->transform.SetPosition({2, 10, 3});
    RigidBody2D* rb = Body(ball);
    Shape(ball);

    Run(50);  // one second

    Vec3 p = ball->transform.position();
    // The tolerance covers stepwise integration: updating velocity before position drops the ball
    // 9.81 * 0.02² * (50 * 51 / 2) = 5.00 in 50 steps, against 4.905 from the formula.
    EXPECT_NEAR(p.y, 10 - 0.5f * 9.81f, 0.15f);
    EXPECT_FLOAT_EQ(p.x, 2);
    EXPECT_FLOAT_EQ(p.z, 3);
    EXPECT_EQ(rb->position(), p.xy());
    EXPECT_NEAR(rb->velocity().y, -9.81f, 0.05f);
}

TEST_F(Physics2DTest, PoseWrittenByTheGameMovesTheBody) {
    GameObject* rocket = Make("Rocket", {0, 0});
    RigidBody2D* rb = Body(rocket, 0);
    Shape<BoxCollider2D>(rocket);
    rb->SetVelocity({1, 0});
    Run(5);

    // Written between steps, the new pose must win over the one the body had reached. The next
    // step then adds 1 * 0.02 to x, and the quarter turn leaves the velocity alone because that is
    // in world axes.
    rocket->transform.SetPosition({10, 20});
    rocket->transform.SetRotationZ(90);
    Run(1);

    EXPECT_NEAR(rocket->transform.position().x, 10 + 0.02f, 1e-4f);
    EXPECT_NEAR(rocket->transform.position().y, 20, 1e-4f);
    EXPECT_NEAR(rb->rotation(), 90, 1e-3f);
    EXPECT_NEAR(rocket->transform.rotationZ(), 90, 1e-3f);
    EXPECT_EQ(rb->velocity(), (Vec2{1, 0}));
}

TEST_F(Physics2DTest, TriggerReportsAnEntryOnceToTheEnabledComponentsOfItsObject) {
    // The ground's top is at -1 + 0.5 = -0.5, so a ball of radius 0.25 comes to rest at y = -0.25,
    // well inside the area, which spans y = -1 to 1.
    GameObject* ground = Make("Ground", {0, -1});
    Box(ground, {10, 1});
    GameObject* area = Make("Area", {0, 0});
    Box(area, {4, 2}, true);
    auto* probe = area->AddComponent<TriggerProbe>();
    auto* second = area->AddComponent<TriggerProbe>();
    auto* off = area->AddComponent<TriggerProbe>();
    off->SetEnabled(false);

    GameObject* ball = Make("Ball", {0, 3});
    Body(ball);
    Shape(ball)->SetRadius(0.25f);
    auto* ballProbe = ball->AddComponent<TriggerProbe>();

    Run(150);  // falls in, lands on the ground inside the area and rests there

    EXPECT_NEAR(ball->transform.position().y, -0.25f, 0.05f);
    // The ball stays in the area for many steps, yet is listed once. The ground also overlaps the
    // area, from y = -1 to -0.5, and must not be listed: neither of the two has a body.
    EXPECT_EQ(probe->entered, std::vector<std::string>{"Ball"});
    EXPECT_EQ(second->entered, std::vector<std::string>{"Ball"});
    EXPECT_TRUE(off->entered.empty());
    EXPECT_TRUE(ballProbe->entered.empty());  // only the trigger's side is told
}

TEST_F(Physics2DTest, DisabledColliderIsNeitherReportedNorFound) {
    GameObject* area = Make("Area", {0, 0});
    Box(area, {4, 2}, true);
    auto* probe = area->AddComponent<TriggerProbe>();

    GameObject* ghost = Make("Ghost", {0, 3});
    Body(ghost);
    Shape(ghost)->SetEnabled(false);
    Run(50);  // falls through the area
    // With velocity updated before position, 50 steps drop the ghost 5.003, to y = -2.003. One
    // step fewer would leave it near -1.81, so the step count and this bound belong together.
    EXPECT_LT(ghost->transform.position().y, -2);
    EXPECT_TRUE(probe->entered.empty());

    GameObject* post = Make("Post", {5, 0});
    auto* shape = Shape(post);
    EXPECT_EQ(Names(physics().OverlapCircleAll({5, 0}, 1)), std::vector<std::string>{"Post"});
    shape->SetEnabled(false);
    EXPECT_TRUE(physics().OverlapCircleAll({5, 0}, 1).empty());
    EXPECT_FALSE(physics().Raycast({3, 0}, {1, 0}, 10));
    // Enabling the same collider again must bring it back to queries at once, with no step in
    // between.
    shape->SetEnabled(true);
    EXPECT_EQ(physics().Raycast({3, 0}, {1, 0}, 10).collider, shape);
}

struct OverlapCase {
    const char* what;
    Vec2 center;
    float radius;
    LayerMask mask;
    bool found;
};

// A circle of radius 0.5 at (3, 0): its edge is 2.5 from the origin.
TEST_F(Physics2DTest, OverlapCircleFindsByExactShapeAndMask) {
    Shape(Make("Target", {3, 0}, kTarget));
    // In the third case the centres are sqrt(2.5² + 2.5²) = 3.54 apart, more than 2.9 + 0.5 = 3.4,
    // so the circles miss. Their bounding boxes do overlap: the query's reaches x = 3.4 and y =
    // -0.4, the target's starts at x = 2.5 and ends at y = 0.5.
    const OverlapCase cases[] = {
        {"just beyond the radius", {0, 0}, 2.45f, LayerMask::All(), false},
        {"just inside the radius", {0, 0}, 2.55f, LayerMask::All(), true},
        {"bounding boxes meet, circles do not", {0.5f, 2.5f}, 2.9f, LayerMask::All(), false},
        {"layer in the mask", {0, 0}, 2.55f, LayerMask::Of(kTarget), true},
        {"layer not in the mask", {0, 0}, 2.55f, LayerMask::Of(kBlocker), false},
    };
    for (const auto& c : cases) {
        auto found = physics().OverlapCircleAll(c.center, c.radius, c.mask);
        EXPECT_EQ(found.size(), c.found ? 1u : 0u) << c.what;
    }
}

// A query between steps sees the world as the game left it, whatever the game changed
// since the last step or query: a query looks again only at what moved, so each way of
// moving something must reach it. The target starts at (3, 0) in a scene that already
// ran and was queried once; a circle of radius 1 at (10, 0) looks for it.
TEST_F(Physics2DTest, QueryBetweenStepsSeesWhatTheGameChanged) {
    // The target hangs under a holder at the origin, so its local place is (3, 0) as well; a
    // change may act on either object.
    struct Case {
        const char* what;
        std::function<void(GameObject* target, GameObject* holder)> change;
        bool found;
    };
    const Case cases[] = {
        {"nothing changed", [](GameObject*, GameObject*) {}, false},
        {"the body's object moved", [](GameObject* t, GameObject*) { t->transform.SetPosition({10, 0}); }, true},
        {"its local pose set", [](GameObject* t, GameObject*) { t->transform.SetLocalPosition({10, 0, 0}); }, true},
        {"its parent moved", [](GameObject*, GameObject* h) { h->transform.SetPosition({7, 0}); }, true},
        {"its parent moved past it and turned half round",
         [](GameObject*, GameObject* h) {
             // The half turn takes the local (3, 0) to (-3, 0), so the target ends at 13 - 3 = 10.
             h->transform.SetPosition({13, 0});
             h->transform.SetRotationZ(180);
         },
         true},
        {"moved under another parent, keeping its local place",
         [](GameObject* t, GameObject*) {
             // With false the local (3, 0) is kept under the new parent, so the target jumps to 7
             // + 3 = 10.
             GameObject* far = t->world().CreateObject("Far");
             far->transform.SetPosition({7, 0});
             t->transform.SetParent(&far->transform, false);
         },
         true},
        {"moved away and back", [](GameObject* t, GameObject*) {
             // Only the final place counts: the stop at (10, 0) must leave no trace for the query
             // to find.
             t->transform.SetPosition({10, 0});
             t->transform.SetPosition({3, 0});
         }, false},
    };
    // Each change is tried on a collider with a body and on one without, since both must follow
    // their transforms.
    for (bool rigid : {true, false}) {
        for (const auto& c : cases) {
            world_ = std::make_unique<World>(WorldOptions{&registry_, "", &log_, nullptr, 7});
            GameObject* holder = Make("Holder", {0, 0});
            GameObject* target = Make("Target", {3, 0}, kTarget, &holder->transform);
            if (rigid) Body(target, 0);
            Shape(target);
            Run(2);
            // This is also the earlier query that the change must outdate; without it the next one
            // would be the first look at the scene and prove little.
            ASSERT_TRUE(physics().OverlapCircleAll({10, 0}, 1, LayerMask::All()).empty()) << c.what;
            c.change(target, holder);
            EXPECT_EQ(physics().OverlapCircleAll({10, 0}, 1, LayerMask::All()).size(), c.found ? 1u : 0u)
                << c.what << (rigid ? " (rigid body)" : " (lone collider)");
        }
    }
    // A collider made, or made larger, since the last query is found at once.
    world_ = std::make_unique<World>(WorldOptions{&registry_, "", &log_, nullptr, 7});
    // The circle's edge is at 11.5 - 0.5 = 11, exactly where the query circle ends, so touching
    // counts as found.
    auto* circle = Shape(Make("Late", {11.5f, 0}));
    EXPECT_EQ(physics().OverlapCircleAll({10, 0}, 1, LayerMask::All()).size(), 1u) << "made since the last query";
    circle->transform().SetPosition({13, 0});
    EXPECT_TRUE(physics().OverlapCircleAll({10, 0}, 1, LayerMask::All()).empty()) << "moved off";
    // The edge moves from 12.5 to 13 - 2.5 = 10.5, inside the query's reach of 11, though the
    // transform has not changed.
    circle->SetRadius(2.5f);
    EXPECT_EQ(physics().OverlapCircleAll({10, 0}, 1, LayerMask::All()).size(), 1u) << "grown since the last query";
}

// hitDistance is in world units whatever the length of direction, and is read only when hit is not
// null.
struct RayCase {
    const char* what;
    Vec2 direction;
    float distance;
    LayerMask mask;
    const char* hit;  // null: nothing
    float hitDistance;
};

// Origin (0, 0); a blocking box from x = 1.25 to 1.75; the target's edge at x = 2.5.
TEST_F(Physics2DTest, RaycastHitsTheClosestColliderOnTheMask) {
    Shape(Make("Target", {3, 0}, kTarget));
    Box(Make("Blocker", {1.5f, 0}, kBlocker), {0.5f, 0.5f});
    const LayerMask targetOnly = LayerMask::Of(kTarget);
    const RayCase cases[] = {
        {"blocker on the mask stands between", {1, 0}, 10, LayerMask::All(), "Blocker", 1.25f},
        {"blocker off the mask is seen through", {1, 0}, 10, targetOnly, "Target", 2.5f},
        {"direction need not be unit length", {4, 0}, 10, targetOnly, "Target", 2.5f},
        {"target beyond the distance", {1, 0}, 2.4f, targetOnly, nullptr, 0},
        {"target off the mask", {1, 0}, 10, LayerMask::Of(kGround), nullptr, 0},
        {"pointing away", {-1, 0}, 10, LayerMask::All(), nullptr, 0},
        {"zero direction", {0, 0}, 10, LayerMask::All(), nullptr, 0},
        {"zero distance", {1, 0}, 0, LayerMask::All(), nullptr, 0},
    };
    for (const auto& c : cases) {
        RaycastHit2D hit = physics().Raycast({0, 0}, c.direction, c.distance, c.mask);
        if (!c.hit) {
            EXPECT_FALSE(hit) << c.what;
            continue;
        }
        // A fatal check, because the next lines go through hit.collider.
        ASSERT_TRUE(hit) << c.what;
        EXPECT_EQ(hit.collider->gameObject().name, c.hit) << c.what;
        EXPECT_NEAR(hit.distance, c.hitDistance, 1e-4f) << c.what;
        // Rays that hit start at the origin and run along +x, so the point's x equals the distance
        // and the normal faces back along -x.
        EXPECT_NEAR(hit.point.x, c.hitDistance, 1e-4f) << c.what;
        EXPECT_NEAR(hit.normal.x, -1, 1e-4f) << c.what;
    }
}

TEST_F(Physics2DTest, ImpulseChangesVelocityAtOnceWhileForceActsForOneStep) {
    GameObject* kicked = Make("Kicked", {0, 0});
    RigidBody2D* impulse = Body(kicked, 0);
    GameObject* pushed = Make("Pushed", {0, 5});
    RigidBody2D* force = Body(pushed, 0);
    impulse->SetMass(2);
    force->SetMass(2);

    impulse->AddForce({10, 0}, ForceMode2D::Impulse);
    force->AddForce({10, 0}, ForceMode2D::Force);
    // The impulse gives 10 / 2 = 5 straight away; the force waits for the next step, where it adds
    // 10 / 2 * 0.02 = 0.1.
    EXPECT_FLOAT_EQ(impulse->velocity().x, 5);
    EXPECT_FLOAT_EQ(force->velocity().x, 0);

    Run(1);
    EXPECT_NEAR(force->velocity().x, 10 / 2.0f * 0.02f, 1e-5f);
    Run(10);
    EXPECT_NEAR(force->velocity().x, 0.1f, 1e-5f);  // no longer pushed
    EXPECT_NEAR(impulse->velocity().x, 5, 1e-5f);
    // After 11 steps the kicked body has gone about 5 * 0.02 * 11 = 1.1 and the pushed one 0.1 *
    // 0.02 * 11 = 0.022, so even 20 times the latter is less.
    EXPECT_LT(pushed->transform.position().x * 20, kicked->transform.position().x);
}

// A box landing off-centre on a post tips over, unless its rotation is frozen.
TEST_F(Physics2DTest, FreezeRotationKeepsTheAngle) {
    for (bool frozen : {false, true}) {
        world_ = std::make_unique<World>(WorldOptions{&registry_, "", &log_, nullptr, 7});
        Shape(Make("Post", {0, 0}));
        GameObject* crate = Make("Crate", {0.45f, 1.5f});
        RigidBody2D* rb = Body(crate);
        Shape<BoxCollider2D>(crate);
        rb->SetFreezeRotation(frozen);
        // Set after the freeze, so the frozen run must also withstand a spin asked for later, not
        // just the off-centre landing.
        rb->SetAngularVelocity(30);

        Run(100);

        if (frozen) {
            EXPECT_EQ(rb->rotation(), 0);
            EXPECT_EQ(crate->transform.rotationZ(), 0);
        } else {
            EXPECT_GT(std::abs(crate->transform.rotationZ()), 10);
        }
    }
}

TEST_F(Physics2DTest, UnsimulatedOrHiddenBodyStopsAndLeavesQueries) {
    GameObject* ball = Make("Ball", {0, 10});
    RigidBody2D* rb = Body(ball);
    Shape(ball);
    Run(10);
    const size_t bodies = physics().BodyCount();

    rb->SetSimulated(false);
    Vec3 held = ball->transform.position();
    Run(20);
    EXPECT_EQ(ball->transform.position(), held);
    EXPECT_TRUE(physics().OverlapCircleAll(held.xy(), 0.1f).empty());

    // Simulated again before it is hidden, so the drop in the body count below comes from
    // SetActive alone.
    rb->SetSimulated(true);
    ball->SetActive(false);
    EXPECT_EQ(physics().BodyCount(), bodies - 1);
    Run(20);
    EXPECT_EQ(ball->transform.position(), held);

    ball->SetActive(true);  // comes back where it was, still falling
    EXPECT_EQ(physics().BodyCount(), bodies);
    // Ten steps of gravity gave about -1.96, and that speed must survive both the unsimulated
    // spell and the hidden one.
    EXPECT_LT(rb->velocity().y, -1);
    Run(5);
    EXPECT_LT(ball->transform.position().y, held.y);
}

TEST_F(Physics2DTest, ChildCollidersEnabledBeforeTheirBodyJoinIt) {
    GameObject* ship = Make("Ship", {0, 10});
    // With no body above it yet, the collider stands alone. Adding the body to the parent
    // afterwards must take over the colliders already enabled below it.
    auto* right = Shape<BoxCollider2D>(Make("Right", {1, 10}, 0, &ship->transform));
    Shape<BoxCollider2D>(Make("Left", {-1, 10}, 0, &ship->transform));
    EXPECT_EQ(right->attachedRigidbody(), nullptr);
    RigidBody2D* rb = Body(ship, 0);
    EXPECT_EQ(right->attachedRigidbody(), rb);

    // Without drag, 90 degrees a second for one second is a full quarter turn, which carries Right
    // from (1, 10) to (0, 11) and Left from (-1, 10) to (0, 9).
    rb->SetAngularDrag(0);
    rb->SetAngularVelocity(90);
    Run(50);  // a quarter turn about the ship's middle

    EXPECT_EQ(physics().BodyCount(), 1u);
    EXPECT_NEAR(ship->transform.rotationZ(), 90, 0.01f);
    EXPECT_EQ(Names(physics().OverlapCircleAll({0, 11}, 0.1f)), std::vector<std::string>{"Right"});
    EXPECT_EQ(Names(physics().OverlapCircleAll({0, 9}, 0.1f)), std::vector<std::string>{"Left"});
    EXPECT_TRUE(physics().OverlapCircleAll({1, 10}, 0.1f).empty());
}

// An L: the notch at the top right is outside the outline.
TEST_F(Physics2DTest, ConcavePolygonCollidesOnlyWhereItHasArea) {
    auto* shape = Shape<PolygonCollider2D>(Make("L", {0, 0}));
    shape->SetPoints({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    EXPECT_EQ(physics().OverlapCircleAll({0.5f, 1.5f}, 0.1f).size(), 1u);
    EXPECT_EQ(physics().OverlapCircleAll({1.5f, 0.5f}, 0.1f).size(), 1u);
    // The point lies on the line from (2, 1) to (1, 2), so a convex hull around the outline would
    // be found here; only the true concave shape leaves it empty.
    EXPECT_TRUE(physics().OverlapCircleAll({1.5f, 1.5f}, 0.1f).empty());
}

TEST_F(Physics2DTest, IgnoredLayerPairsPassThroughEachOther) {
    for (bool ignored : {false, true}) {
        world_ = std::make_unique<World>(WorldOptions{&registry_, "", &log_, nullptr, 7});
        // Called with false as well, so the first pass shows that the pair still collides: the
        // ball stays on the ground instead of ending below y = 0.
        physics().IgnoreLayerCollision(kGround, kTarget, ignored);
        Box(Make("Ground", {0, 0}, kGround), {10, 1});
        GameObject* ball = Make("Ball", {0, 2}, kTarget);
        Body(ball);
        Shape(ball);
        Run(60);
        EXPECT_EQ(ball->transform.position().y < 0, ignored);
    }
}

// error is a piece of the message to look for, not the whole text.
struct SettingsCase {
    const char* json;
    const char* error;  // null: valid
};

TEST(Physics2DSettingsTest, ReadsProjectSettingsAndNamesBadValues) {
    const std::vector<std::string> layers{"Default", "Ship", "Debris"};
    const SettingsCase cases[] = {
        {R"({"gravity": [0, -3], "velocityIterations": 4, "ignore": [["Ship", 2], [0, 31]]})",
         nullptr},
        {R"({"gravity": [0]})", "\"gravity\""},
        {R"({"positionIterations": 0})", "\"positionIterations\""},
        {R"({"ignore": [["Ship", "Rock"]]})", "ignore[0]: no layer named 'Rock'"},
        {R"({"ignore": [[1, 32]]})", "ignore[0]: layer numbers go from 0 to 31"},
        {R"({"ignore": [[1]]})", "ignore[0]"},
        {R"({"gravty": [0, 1]})", "unknown setting \"gravty\""},
    };
    // The valid case mixes layer names and numbers: "Ship" is index 1 in the list, so its first
    // pair is 1 and 2.
    for (const auto& c : cases) {
        Json j = Json::parse(c.json);
        if (!c.error) {
            Physics2DSettings s = Physics2DSettings::FromJson(j, layers);
            EXPECT_EQ(s.gravity, (Vec2{0, -3}));
            EXPECT_EQ(s.velocityIterations, 4);
            // Not given in the JSON, so this is the default.
            EXPECT_EQ(s.positionIterations, 3);
            EXPECT_FALSE(s.Collides(1, 2));
            // A pair is ignored in both directions, whichever layer was written first.
            EXPECT_FALSE(s.Collides(2, 1));
            EXPECT_FALSE(s.Collides(31, 0));
            EXPECT_TRUE(s.Collides(1, 1));
            continue;
        }
        // Only ContentError is caught; another exception type would leave the test body and fail
        // it. The text must name both the bad value and the physics2d section.
        try {
            Physics2DSettings::FromJson(j, layers);
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("physics2d"), std::string::npos) << e.what();
        }
    }
    // "Default" means layer 0 even with an empty layer list, and a layer may be told to ignore
    // itself.
    EXPECT_FALSE(Physics2DSettings::FromJson(Json::parse(R"({"ignore": [["Default", 0]]})"), {})
                     .Collides(0, 0));
}

}  // namespace
}  // namespace zeph
