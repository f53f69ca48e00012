// The backdrop's motion: parallax layers following the camera and leapfrogging by their
// width, clouds drifting along their tilt, shadows lying on the ground line; and the
// shipped level's scenery measured against the view it has to fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "camera/cloud.h"
#include "camera/parallax.h"
#include "camera/shadow_script.h"
#include "flight/rocket_controller.h"
#include "platform/animation.h"
#include "platform/render.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

using test::TestWorld;

constexpr double kStep = 0.02;  // one physics step per frame at this frame time

// ---- Parallax ----

// A camera and a layer tile `width` wide standing at `x`, on a world of their own.
struct LayerStage {
    // The tile, camera and effect are all in place before any frame runs, so the component's first
    // step already sees them.
    LayerStage(float width, float effect, float x = 0) {
        camera = t.world->CreateObject("Camera");
        GameObject* layer = t.world->CreateObject("Layer");
        layer->transform.SetPosition({x, 7, 3});
        auto* tile = layer->AddComponent<ShapeRenderer>();
        tile->shape = "rect";
        tile->size = {width, 4};
        p = layer->AddComponent<Parallax>();
        p->cam = camera;
        p->parallaxEffect = effect;
    }
    // Puts the camera at `x` and runs one physics step; the layer's x after it.
    float StepAt(float x) {
        // The camera's y and z differ from the layer's 7 and 3, so a layer that copied more than x
        // would be caught by the checks on those axes.
        camera->transform.SetPosition({x, 30, -20});
        t.world->Frame(kStep);
        return p->transform().position().x;
    }
    // The world owns the objects below; the raw pointers are good only as long as it lives.
    TestWorld t;
    GameObject* camera;
    Parallax* p;
};

// The expected numbers follow one rule. The layer is put at base + camera x * effect, then camera
// x * (1 - effect) is compared with the base, and the base moves by one width if that lies more
// than a width away. With width 20 and effect 0.5, a camera at 41 puts the layer at 20.5; the
// remainder 20.5 exceeds 20, so the base becomes 20 and the next step shows 40.5.
TEST(ParallaxTest, FollowsAShareOfTheCameraAndLeapfrogsByItsWidth) {
    struct Step {
        float cameraX;
        float layerX;  // where the layer stands after the step
        float base;    // its base after the step
    };
    struct Case {
        const char* what;
        float effect;
        std::vector<Step> steps;
    };
    // The comparison is strict: a fixed layer holds at camera 20 and jumps at 20.5. With the
    // camera at 100 the base climbs 20, 40, 60, 80 and stops there, since 100 is not beyond 80 +
    // 20. At effect 1 the remainder is 0, so the base never moves.
    const Case cases[] = {
        {"half effect, the worked example: no jump at 10, a jump at 41 that shows next step",
         0.5f,
         {{10, 5, 0}, {41, 20.5f, 20}, {41, 40.5f, 20}}},
        {"fixed layer stays put up to one width beyond its base, then jumps forward",
         0.0f,
         {{15, 0, 0}, {20, 0, 0}, {20.5f, 0, 20}, {20.5f, 20, 20}, {30, 20, 20}}},
        {"fixed layer, camera moving back: jumps back once below base minus width",
         0.0f,
         {{-20, 0, 0}, {-20.5f, 0, -20}, {-20.5f, -20, -20}}},
        {"half effect, camera moving back",
         0.5f,
         {{-40, -20, 0}, {-41, -20.5f, -20}, {-41, -40.5f, -20}}},
        {"at most one jump a step when the camera leaps far ahead",
         0.0f,
         {{100, 0, 20}, {100, 20, 40}, {100, 40, 60}, {100, 60, 80}, {100, 80, 80}}},
        {"a sky that moves with the camera never jumps",
         1.0f,
         {{500, 500, 0}, {-900, -900, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new stage per case starts the base at 0. The steps inside a case share it, so their
        // order matters, and a repeated camera x is there to show a jump made in the step before.
        LayerStage s(20, c.effect);
        for (const Step& step : c.steps) {
            SCOPED_TRACE("camera at " + std::to_string(step.cameraX));
            // StepAt has to come before base() is read, because the expected base is the one left
            // after the step.
            EXPECT_NEAR(s.StepAt(step.cameraX), step.layerX, 1e-4f);
            EXPECT_NEAR(s.p->base(), step.base, 1e-4f);
        }
        // Only x is the layer's to change.
        EXPECT_FLOAT_EQ(s.p->transform().position().y, 7);
        EXPECT_FLOAT_EQ(s.p->transform().position().z, 3);
    }
}

TEST(ParallaxTest, BaseStartsAtTheLayersOwnX) {
    LayerStage s(20, 0.5f, 6);
    // The layer lands at 6 + 10 * 0.5 = 11. The remainder 5 is within 20 of the base 6, so no jump
    // disturbs the base.
    EXPECT_NEAR(s.StepAt(10), 11, 1e-4f);
    EXPECT_FLOAT_EQ(s.p->base(), 6);
}

TEST(ParallaxTest, WidthIsTheTilesOwnOrElseAllItHolds) {
    struct Case {
        const char* what;
        std::function<void(World&, GameObject&)> build;
        float width;
    };
    auto rect = [](GameObject& o, float w) {
        auto* s = o.AddComponent<ShapeRenderer>();
        s->shape = "rect";
        s->size = {w, 1};
    };
    // Returning the new object lets a case hang a further tile under it, which is how the
    // grandchild below is made.
    auto child = [](World& w, GameObject& parent, float x) {
        GameObject* c = w.CreateObject("Tile", &parent.transform);
        c->transform.SetLocalPosition({x, 0, 0});
        return c;
    };
    const Case cases[] = {
        {"own rect", [&](World&, GameObject& o) { rect(o, 30); }, 30},
        {"own sprite, scaled by the object",
         [&](World&, GameObject& o) {
             // The sprite is 12 wide and the object is scaled by 2 in x, so the width is measured
             // in world units: 24.
             o.transform.SetLocalScale({2, 1, 1});
             o.AddComponent<SpriteRenderer>()->size = {12, 3};
         },
         24},
        {"own polygon",
         [&](World&, GameObject& o) {
             auto* s = o.AddComponent<ShapeRenderer>();
             // The points run from x = -3 to x = 5, hence 8; the size field plays no part for a
             // polygon.
             s->points = {{-3, 0}, {5, 0}, {1, 6}};
         },
         8},
        {"a drawing tile with copies either side counts only itself",
         [&](World& w, GameObject& o) {
             // Measuring the copies too would give 120, from -60 to 60, and the layer would jump
             // past its own copies.
             rect(o, 40);
             rect(*child(w, o, -40), 40);
             rect(*child(w, o, 40), 40);
         },
         40},
        {"a bare holder is as wide as its tiles, grandchildren included",
         [&](World& w, GameObject& o) {
             // This tile covers -20 to 0 and the grandchild covers 0 to 20, so the holder spans
             // 40. Stopping at direct children would give 20.
             rect(*child(w, o, -10), 20);
             GameObject* mid = child(w, o, 0);
             rect(*child(w, *mid, 10), 20);
         },
         40},
        {"nothing drawn: no width", [&](World& w, GameObject& o) { child(w, o, 5); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld t;
        GameObject* layer = t.world->CreateObject("Layer");
        // The shapes are built before the component is added and the first frame runs, so they are
        // there when the width is taken.
        c.build(*t.world, *layer);
        auto* p = layer->AddComponent<Parallax>();
        t.world->Frame(kStep);
        EXPECT_NEAR(p->width(), c.width, 1e-4f);
    }
}

TEST(ParallaxTest, WithoutACameraItHolds) {
    TestWorld t;
    GameObject* layer = t.world->CreateObject("Layer");
    layer->transform.SetPosition({4, 1, 0});
    // The camera is left unset while the effect is not zero, so the layer has a share to follow
    // but nothing to follow. Its position must stay exactly equal, not merely near.
    layer->AddComponent<Parallax>()->parallaxEffect = 0.5f;
    t.world->Frame(kStep);
    EXPECT_EQ(layer->transform.position(), (Vec3{4, 1, 0}));
}

// ---- Cloud ----

TEST(CloudTest, DriftsOneToTwoUnitsInTenSecondsAtItsOwnSpeed) {
    TestWorld t;
    std::vector<Cloud*> clouds;
    for (int i = 0; i < 40; ++i) {
        GameObject* o = t.world->CreateObject("Cloud");
        // Each cloud gets its own height, so the later check on y shows that a level cloud keeps
        // the height it was given.
        o->transform.SetPosition({0, static_cast<float>(i), 0});
        clouds.push_back(o->AddComponent<Cloud>());
    }
    // Ten seconds turn a speed of 0.1 to 0.2 units a second into the 1 to 2 units checked below.
    t.Run(10.0);
    for (size_t i = 0; i < clouds.size(); ++i) {
        const Cloud* c = clouds[i];
        const Vec3 at = c->transform().position();
        EXPECT_GE(at.x, 1 - 1e-3f);
        EXPECT_LE(at.x, 2 + 1e-3f);
        EXPECT_NEAR(at.x, c->driftSpeed() * 10, 1e-3f);
        EXPECT_FLOAT_EQ(at.y, static_cast<float>(i));
    }
    // Comparing two clouds created alike shows that the speed is drawn for each cloud and not
    // shared.
    EXPECT_NE(clouds[0]->driftSpeed(), clouds[1]->driftSpeed()) << "two clouds started together";
}

TEST(CloudTest, DriftsAlongItsOwnTiltAndHoldsWhilePaused) {
    struct Case {
        const char* what;
        float tilt;
        float timeScale;
        float along;  // expected distance over the speed x 10 s
    };
    const Case cases[] = {
        {"level", 0, 1, 1},
        {"tilted up", 30, 1, 1},
        {"upside down drifts left", 180, 1, 1},
        {"paused", 30, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld t;
        GameObject* o = t.world->CreateObject("Cloud");
        o->transform.SetPosition({5, 20, 0});
        o->transform.SetRotationZ(c.tilt);
        auto* cloud = o->AddComponent<Cloud>();
        // This frame must come before the time scale is set, so that even the paused cloud has a
        // speed, and before the start position is read, so that its own drift is not counted.
        t.world->Frame(1.0 / 60);  // start-up draws the speed
        t.world->time.timeScale = c.timeScale;
        const Vec3 from = o->transform.position();
        t.Run(10.0);
        const Vec3 moved = o->transform.position() - from;
        // The distance is split along the tilt. At 30 degrees a speed of 0.15 gives 1.5 units,
        // about 1.30 in x and 0.75 in y; at 180 degrees x is -1.5. Paused, the factor 0 requires
        // no movement at all.
        const float d = cloud->driftSpeed() * 10 * c.along;
        EXPECT_NEAR(moved.x, d * std::cos(c.tilt * kDeg2Rad), 1e-3f);
        EXPECT_NEAR(moved.y, d * std::sin(c.tilt * kDeg2Rad), 1e-3f);
    }
}

// ---- ShadowScript ----

struct ShadowStage {
    // The target and the main flag are set before any frame, so one frame is enough for a test to
    // see the shadow in place.
    ShadowStage(Vec3 targetAt, float tilt, bool main) {
        GameObject* target = t.world->CreateObject("Rocket");
        target->transform.SetPosition(targetAt);
        target->transform.SetRotationZ(tilt);
        // The shadows hang under a holder of their own, as in the level.
        GameObject* holder = t.world->CreateObject("Shadows");
        // The holder is off the origin, so a script that wrote the target's x or the ground line
        // as local coordinates would miss the world positions expected later.
        holder->transform.SetPosition({-4, 3, 0});
        shadow = t.world->CreateObject("Shadow", &holder->transform);
        shadow->transform.SetLocalPosition({1, 0.02f, 0.5f});
        // The z scale differs from x and y, which makes it visible if the script changes it along
        // with them.
        shadow->transform.SetLocalScale({0.7f, 0.7f, 0.3f});
        script = shadow->AddComponent<ShadowScript>();
        script->target = &target->transform;
        script->mainShadow = main;
        // The local variable hides the member of the same name, so the assignment needs this->.
        this->target = target;
    }
    TestWorld t;
    GameObject* target;
    GameObject* shadow;
    ShadowScript* script;
};

// A main shadow's scale is 1.8 divided by the distance from the ground line: 1.8 / 2 = 0.9, 1.8 /
// 3.6 = 0.5 and 1.8 / 1.25 = 1.44. At y = -2 the distance is again 2, so again 0.9. A part's
// shadow keeps the 0.7 set by the stage.
TEST(ShadowScriptTest, LiesUnrotatedOnTheGroundLineUnderItsTarget) {
    struct Case {
        const char* what;
        Vec3 target;
        float tilt;
        bool main;
        float scale;  // expected x and y scale
    };
    const Case cases[] = {
        {"main shadow of a rocket at (3, 2)", {3, 2, 0}, 0, true, 0.9f},
        {"a part's shadow keeps its scale", {3, 2, 0}, 0, false, 0.7f},
        {"a tilted target leaves the shadow flat", {-7, 5, 1}, 65, false, 0.7f},
        {"scale 1 at height 1.8", {0, 1.8f, 0}, 0, true, 1},
        {"half at height 3.6", {10, 3.6f, 0}, -30, true, 0.5f},
        {"grows below 1.8: a rocket on its legs", {0, 1.25f, 0}, 0, true, 1.44f},
        {"a target below the line counts its distance", {2, -2, 0}, 0, true, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShadowStage s(c.target, c.tilt, c.main);
        s.t.world->Frame(1.0 / 60);
        const Transform& t = s.shadow->transform;
        // These are world positions: x comes from the target, while y and z are 0 whatever the
        // holder's place or the target's own z.
        EXPECT_NEAR(t.position().x, c.target.x, 1e-4f);
        EXPECT_NEAR(t.position().y, 0, 1e-4f);
        EXPECT_NEAR(t.position().z, 0, 1e-4f);
        // The angle to the identity rotation is compared, so a tilt about any axis would show.
        EXPECT_LT(Angle(t.rotation(), Quat::Identity()), 1e-2f);
        EXPECT_NEAR(t.localScale().x, c.scale, 1e-4f);
        EXPECT_NEAR(t.localScale().y, c.scale, 1e-4f);
        // Only x and y follow the height; z keeps the stage's value even for a main shadow.
        EXPECT_FLOAT_EQ(t.localScale().z, 0.3f);
    }
}

TEST(ShadowScriptTest, MainShadowStaysFiniteOnTheGroundLine) {
    // Heights from zero up to kMinHeight, on either side of the line, must share one capped scale.
    // Without the floor, 0 would divide by zero and 1e-6 would give a scale of 1.8 million.
    for (float h : {0.0f, 1e-6f, -1e-6f, 0.01f, ShadowScript::kMinHeight}) {
        SCOPED_TRACE(h);
        ShadowStage s({4, h, 0}, 0, true);
        s.t.world->Frame(1.0 / 60);
        const Vec3 scale = s.shadow->transform.localScale();
        EXPECT_TRUE(std::isfinite(scale.x));
        EXPECT_FLOAT_EQ(scale.x, ShadowScript::kUnitScaleHeight / ShadowScript::kMinHeight);
        EXPECT_FLOAT_EQ(scale.y, scale.x);
    }
    // Just above the floor the curve is 1.8 / h as ever, so the cap is met continuously.
    EXPECT_FLOAT_EQ(ShadowScript::ScaleAtHeight(0.1f), 18);
    // The scale at 0 is the cap, so it has to exceed the 18 reached at height 0.1; a floor set
    // above 0.1 would break both checks.
    EXPECT_LT(ShadowScript::ScaleAtHeight(0.1f), ShadowScript::ScaleAtHeight(0));
}

// The steps build on each other: the shadow is placed, hidden while the target moves, shown again,
// then left without a target.
TEST(ShadowScriptTest, AHiddenShadowOrALostTargetLeavesItWhereItLay) {
    ShadowStage s({3, 2, 0}, 0, true);
    s.t.world->Frame(1.0 / 60);
    // While hidden the shadow gets no update, so it keeps x = 3 and the scale 1.8 / 2 = 0.9
    // although the target has gone to (9, 6).
    s.shadow->SetActive(false);
    s.target->transform.SetPosition({9, 6, 0});
    s.t.world->Frame(1.0 / 60);
    EXPECT_NEAR(s.shadow->transform.position().x, 3, 1e-4f);
    EXPECT_NEAR(s.shadow->transform.localScale().x, 0.9f, 1e-4f);

    // A single frame after being shown must catch up fully: x = 9 and 1.8 / 6 = 0.3, with no
    // easing in between.
    s.shadow->SetActive(true);
    s.t.world->Frame(1.0 / 60);
    EXPECT_NEAR(s.shadow->transform.position().x, 9, 1e-4f);
    EXPECT_NEAR(s.shadow->transform.localScale().x, 0.3f, 1e-4f);

    // The target's object is destroyed at once while the script still refers to it. The next frame
    // must neither fail nor move the shadow from x = 9.
    s.t.world->DestroyImmediate(s.target);
    s.t.world->Frame(1.0 / 60);
    EXPECT_NEAR(s.shadow->transform.position().x, 9, 1e-4f);
}

// ---- the shipped level ----

class ShippedScenery : public testing::Test {
protected:
    // The frame after loading lets components start, so values such as a layer's width are ready
    // when a test body begins. The fixture is built anew for each test, so none sees what another
    // changed.
    ShippedScenery() : t_(ZEPH_SOURCE_CONTENT_DIR, 7) {
        t_.world->LoadSceneNow("Level1");
        t_.world->Frame(kStep);
    }
    World& world() { return *t_.world; }
    GameObject* Find(const std::string& name) { return world().FindObjectByName(name); }
    TestWorld t_;
};

TEST_F(ShippedScenery, EveryLayerIsWideEnoughThatNoLeapShows) {
    Camera* cam = world().FindObjectOfType<Camera>();
    ASSERT_NE(cam, nullptr);
    // The size is half the view's height. At 28 a 16:9 view is 2 * 28 * 16 / 9, about 99.6 units
    // wide, and at 20 about 71.1; the tiles are measured against the size the loaded camera has.
    EXPECT_GE(cam->orthographicSize, 20);
    EXPECT_LE(cam->orthographicSize, 28);
    // The camera stays within a width of the layer's middle tile, so a tile with a copy
    // either side covers the view as long as the view is no wider than the tile: here
    // even a landscape window of 16:9.
    const float viewWidth = 2 * cam->orthographicSize * 16.0f / 9.0f;
    const auto layers = world().FindObjectsOfType<Parallax>();
    EXPECT_GE(layers.size(), 4u);
    for (Parallax* p : layers) {
        SCOPED_TRACE(p->gameObject().name);
        EXPECT_TRUE(p->cam);
        EXPECT_GE(p->parallaxEffect, 0);
        EXPECT_LE(p->parallaxEffect, 1);
        // A layer with effect 1 moves exactly with the camera and never jumps, so it needs neither
        // the width nor the copies.
        if (p->parallaxEffect < 1) {
            EXPECT_GE(p->width(), viewWidth);
            // Copies either side of the tile, a width away, so a jump lands on a copy.
            std::vector<float> sides;
            // Children that draw nothing are passed over. The local x is multiplied by the layer's
            // world scale because width() is in world units too.
            for (const Transform* c : p->transform().children())
                if (RendererBounds(c->gameObject())) sides.push_back(c->localPosition().x * p->transform().lossyScale().x);
            // One copy must stand a full width to the left and one to the right, within 0.01;
            // further children elsewhere do no harm.
            EXPECT_NE(std::find_if(sides.begin(), sides.end(), [&](float x) { return std::fabs(x + p->width()) < 0.01f; }), sides.end());
            EXPECT_NE(std::find_if(sides.begin(), sides.end(), [&](float x) { return std::fabs(x - p->width()) < 0.01f; }), sides.end());
        }
    }
}

// Each cloud is a template instance whose entries size its shapes in the template's order:
// an entry left out or out of place shows as a puff at the cloud's middle or a layer off
// its puff. Every puff's halo lies 0.12 above its body at the same x and is larger, its
// bright top 0.2 above and smaller, all of them over the flat base.
TEST_F(ShippedScenery, EveryCloudHasEachOfItsShapesSizedInItsPlace) {
    std::vector<Cloud*> clouds = world().FindObjectsOfType<Cloud>();
    ASSERT_EQ(clouds.size(), 40u);
    for (Cloud* cloud : clouds) {
        SCOPED_TRACE(cloud->gameObject().name);
        std::vector<const ShapeRenderer*> halo, body, top;
        const ShapeRenderer* base = nullptr;
        // Shapes are collected in component order, which is what later lets halo, body and top be
        // matched by index.
        for (auto& c : cloud->gameObject().components()) {
            const auto* s = dynamic_cast<const ShapeRenderer*>(c.get());
            if (!s) continue;
            if (s->shape == "rect") {
                // The pointer is still null at the first rect, so a second one fails here.
                EXPECT_EQ(base, nullptr) << "one flat base";
                base = s;
            } else {
                // What is not a rect must be a circle, and its drawing order then sorts it: -601
                // is a halo, -600 a body, any other value a top.
                ASSERT_EQ(s->shape, "circle");
                (s->order == -601 ? halo : s->order == -600 ? body : top).push_back(s);
            }
        }
        ASSERT_NE(base, nullptr);
        EXPECT_GT(base->size.x, 2.0f);
        ASSERT_GE(body.size(), 3u);
        // Equal counts are asserted before the loop, since it indexes halo and top by the body's
        // index.
        ASSERT_EQ(halo.size(), body.size());
        ASSERT_EQ(top.size(), body.size());
        for (size_t i = 0; i < body.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(halo[i]->offset.x, body[i]->offset.x);
            EXPECT_NEAR(halo[i]->offset.y - body[i]->offset.y, 0.12f, 1e-5f);
            EXPECT_NEAR(top[i]->offset.y - body[i]->offset.y, 0.2f, 1e-5f);
            // The top may sit up to 0.2 to either side of its body, unlike the halo, whose x must
            // match exactly.
            EXPECT_NEAR(top[i]->offset.x, body[i]->offset.x, 0.2f);
            EXPECT_GT(halo[i]->radius, body[i]->radius);
            EXPECT_GT(body[i]->radius, top[i]->radius);
            // The centre of a puff must lie over the base: for a base 6 wide, at most 3.01 from
            // its middle.
            EXPECT_LT(std::abs(body[i]->offset.x - base->offset.x), base->size.x / 2 + 0.01f);
        }
    }
}

// The trees, grass tufts and soil stones of the tiles are template instances whose entries
// size their shapes: a trunk left at the template's width, a blade left at the template's
// height or a stone at one unit across shows here. Each of the three copies of a tile holds
// 11 round trees, 7 pines, 46 tufts and 40 stones.
TEST_F(ShippedScenery, EveryTreeTuftAndStoneIsSizedAsItsOwn) {
    // A tree or tuft is several renderers on one object, so they are grouped by owner first. The
    // map is ordered by address, so nothing below depends on the order in which objects are
    // visited.
    std::map<const GameObject*, std::vector<const ShapeRenderer*>> shapes;
    for (ShapeRenderer* s : world().FindObjectsOfType<ShapeRenderer>()) shapes[&s->gameObject()].push_back(s);
    int trees = 0, pines = 0, tufts = 0, stones = 0;
    std::set<float> tips, stoneWidths;
    for (auto& [object, list] : shapes) {
        const Vec3 scale = object->transform.lossyScale();
        // The first shape's drawing order tells what the object is: -699 a tree, -193 a tuft, -192
        // with ten points a stone. Objects of other kinds are passed over.
        const ShapeRenderer* first = list.front();
        if (first->order == -699) {
            SCOPED_TRACE("tree at " + std::to_string(object->transform.position().x));
            // Four shapes make a pine, and any other count is taken for a round tree, so the
            // assertion below is what rejects a tree with, say, three or six.
            const bool pine = list.size() == 4;
            (pine ? pines : trees)++;
            ASSERT_EQ(list.size(), pine ? 4u : 5u);
            // The trunk's world width is fixed, so its own size must undo the tree's scale: a
            // round tree scaled by 0.8 needs a trunk of 0.375 to come out at 0.3.
            EXPECT_NEAR(first->size.x * scale.x, pine ? 0.28f : 0.3f, 1e-4f) << "the trunk keeps its width";
            // The offset is the trunk's middle, so taking off half its height gives its bottom
            // edge, which must be at the object's origin.
            EXPECT_NEAR(first->offset.y - first->size.y / 2, 0, 1e-4f) << "standing on the tree's foot";
            EXPECT_GT(scale.x, 0.5f);
            EXPECT_EQ(scale.x, scale.y);
        } else if (first->order == -193) {
            ++tufts;
            ASSERT_EQ(list.size(), 3u);
            // Starting from 0 lets the first blade begin no further left than -0.01; each later
            // blade is held against the one before it with the same slack.
            float last = 0;
            for (const ShapeRenderer* blade : list) {
                ASSERT_EQ(blade->points.size(), 3u);
                EXPECT_EQ(blade->points[0].y, -0.05f);
                EXPECT_GT(blade->points[0].x, last - 0.01f) << "blades left to right";
                last = blade->points[0].x;
                // The third point is the blade's tip. Its height is bounded here and also
                // collected, so that equal blades everywhere would show in the count at the end.
                EXPECT_GT(blade->points[2].y, 0.1f);
                EXPECT_LT(blade->points[2].y, 0.5f);
                tips.insert(blade->points[2].y);
            }
        } else if (first->order == -192 && first->points.size() == 10) {
            ++stones;
            ASSERT_EQ(list.size(), 1u);
            EXPECT_LT(scale.x, 0.5f) << "a stone is small";
            EXPECT_LT(scale.y, 0.25f);
            // The set keeps distinct scales only, so stones all left at one size would add a
            // single entry.
            stoneWidths.insert(scale.x);
        }
    }
    // Three copies of the tile give 3 * 11 = 33, 3 * 7 = 21, 3 * 46 = 138 and 3 * 40 = 120.
    EXPECT_EQ(trees, 33);
    EXPECT_EQ(pines, 21);
    EXPECT_EQ(tufts, 138);
    EXPECT_EQ(stones, 120);
    EXPECT_GT(tips.size(), 60u) << "each tuft's blades of their own heights";
    EXPECT_GT(stoneWidths.size(), 30u);
}

TEST_F(ShippedScenery, ShadowsFollowTheRocketAndItsParts) {
    auto* rocket = world().FindObjectOfType<RocketController>();
    ASSERT_NE(rocket, nullptr);
    // The shadow is asserted to be set before it is dereferenced on the next line.
    ASSERT_TRUE(rocket->mainShadow);
    auto* main = rocket->mainShadow->GetComponent<ShadowScript>();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->mainShadow);
    EXPECT_EQ(main->target.get(), &rocket->transform());
    EXPECT_TRUE(RendererBounds(*rocket->mainShadow));

    // The two lists are parallel: shadow i belongs to body i. Equal lengths are asserted first
    // because the loop uses one index for both.
    ASSERT_EQ(rocket->partShadows.size(), rocket->rigidbodies.size());
    for (size_t i = 0; i < rocket->partShadows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(rocket->partShadows[i]);
        auto* s = rocket->partShadows[i]->GetComponent<ShadowScript>();
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->mainShadow);
        // Pointers are compared, so a shadow tied to another part fails even if both parts stand
        // in the same place.
        EXPECT_EQ(s->target.get(), &rocket->rigidbodies[i]->transform());
        EXPECT_TRUE(RendererBounds(*rocket->partShadows[i]));
        // A loose part is drawn: it is a piece of the rocket that flies off.
        EXPECT_TRUE(RendererBounds(rocket->rigidbodies[i]->gameObject()));
    }
}

TEST_F(ShippedScenery, AnimatorsHaveTheStatesAndParametersTheGameUses) {
    struct Case {
        const char* object;
        const char* parameter;  // "" for none
        const char* state;      // the state the game plays or the parameter selects
    };
    const Case cases[] = {
        {"altitudeIcon", "high", "high"},
        {"rocketImg", "low", "low"},
        {"tankL", "low", "low"},
        {"tankR", "low", "low"},
        {"tutHolder", "", "tutHolder"},
    };
    auto has = [](const std::vector<std::string>& list, const std::string& s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    };
    // A state passes only if it is listed and at least one look for it has an effect other than
    // "none"; a state that is merely declared would show nothing.
    auto checkLook = [&](const Animator& a, const std::string& state) {
        EXPECT_TRUE(has(a.states, state)) << state;
        bool looked = false;
        for (auto& l : a.looks) looked = looked || (l.state == state && l.effect != "none");
        EXPECT_TRUE(looked) << "no look for " << state;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        GameObject* o = Find(c.object);
        ASSERT_NE(o, nullptr);
        auto* a = o->GetComponent<Animator>();
        ASSERT_NE(a, nullptr);
        checkLook(*a, c.state);
        // An object without a parameter is checked for its state alone.
        if (*c.parameter) {
            EXPECT_TRUE(has(a->parameters, c.parameter));
            // One transition has to match in all three respects: this parameter, a true value and
            // this state. One that fires when the parameter is false does not count.
            bool selects = false;
            for (auto& tr : a->transitions)
                selects = selects || (tr.parameter == c.parameter && tr.value && tr.state == c.state);
            EXPECT_TRUE(selects) << "parameter " << c.parameter << " does not select " << c.state;
        }
    }
    // The check point is made from its prefab here, and its animator is looked for among the
    // children as well as on the object itself.
    Prefab checkPoint{"CheckPoint"};
    GameObject* cp = world().Instantiate(checkPoint, {0, 30, 0}, Quat::Identity());
    auto* astronaut = cp->GetComponentInChildren<Animator>();
    ASSERT_NE(astronaut, nullptr);
    checkLook(*astronaut, "Astronaut_Jump_Fall_Idle_Long");
}

}  // namespace
}  // namespace zeph
