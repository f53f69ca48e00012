// The world and overlay passes, drawn by SDL's software renderer into a plain surface (no
// display needed), plus the pure pieces under them: pointer placement and the particle
// simulation. (The cut of outlines into triangles is tested with the cut itself, in core.)
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/render/overlay_math.h"
#include "engine/render/particles.h"
#include "engine/render/render_context.h"
#include "platform/effects.h"
#include "platform/indicator.h"
#include "platform/render.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

// Twice the signed area spanned by a and b. With b of length 1, its absolute value is how far the
// point a lies from the line through the origin along b, which is how the flame and overlay tests
// bound sideways drift.
float Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
// An L whose notch is the square above x = 1 and y = 1. A fill that ignored the inward corner at
// (1, 1) would cover part of that notch, so (1.5, 1.5) is one of the points checked for being
// clear.
const std::vector<Vec2> kL{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};

// ---- pointer placement ----

struct PointerCase {
    const char* name;
    Vec2 target;
    bool shown;
    // Compared when shown is true; cases without a pointer leave both empty.
    Vec2 tip, dir;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PointerCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class PointerTest : public testing::TestWithParam<PointerCase> {};

// The screen is 100 x 200 with an inset of 10, so tips lie on the box x 10..90, y 10..190. Screen
// y grows downwards, which is why a target below has direction (0, 1).
TEST_P(PointerTest, SitsOnTheInsetEdgeTowardsTheTarget) {
    const PointerCase& c = GetParam();
    auto p = PlaceEdgePointer(c.target, {100, 200}, 10);  // centre (50, 100)
    ASSERT_EQ(p.has_value(), c.shown);
    // A case that rightly has no pointer ends here, before the optional is dereferenced.
    if (!p) return;
    EXPECT_NEAR(p->tip.x, c.tip.x, 1e-3f);
    EXPECT_NEAR(p->tip.y, c.tip.y, 1e-3f);
    EXPECT_NEAR(p->dir.x, c.dir.x, 1e-3f);
    EXPECT_NEAR(p->dir.y, c.dir.y, 1e-3f);
}

const float kR = std::sqrt(0.5f);
// The tip is where the ray from the centre first meets the inset box. For "diagonal" the offset is
// (400, 400): the side is 40 away and the bottom 90, so the ray is cut at 40/400 and ends at (90,
// 140). For "steepUpLeft" the offset is (-100, -1000): the top, 90 away, comes first, so the
// factor is 0.09 and the tip is (41, 10). A target exactly on the screen's corner still counts as
// on the screen.
INSTANTIATE_TEST_SUITE_P(
    Targets, PointerTest,
    testing::Values(PointerCase{"onScreen", {30, 150}, false, {}, {}},
                    PointerCase{"onTheEdge", {100, 0}, false, {}, {}},
                    PointerCase{"right", {400, 100}, true, {90, 100}, {1, 0}},
                    PointerCase{"farAbove", {50, -5000}, true, {50, 10}, {0, -1}},
                    PointerCase{"below", {50, 201}, true, {50, 190}, {0, 1}},
                    // Leaves by the side before the bottom: 40 across is reached first.
                    PointerCase{"diagonal", {450, 500}, true, {90, 140}, {kR, kR}},
                    PointerCase{"steepUpLeft", {-50, -900}, true, {50 - 100 * 90.0f / 1000, 10},
                                {-100 / std::sqrt(100 * 100 + 1000.0f * 1000), -1000 / std::sqrt(100 * 100 + 1000.0f * 1000)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The HUD of a 540 x 960 screen: a bar 100 high along the top (with the menu button in
// it), the gauges in the bottom middle and the controls' buttons in the lower corners.
const std::vector<PixelBox> kHud = {
    {0, 0, 540, 100}, {495, 5, 535, 50}, {175, 840, 365, 955}, {95, 500, 205, 610}, {335, 500, 445, 610}};
constexpr Vec2 kScreen{540, 960};

TEST(PointersAndTheHud, PointersInEveryDirectionStayInThePlayArea) {
    // The menu button lies inside the bar, so the bar's lower edge at 100 sets the top. The corner
    // buttons begin at 500, higher up than the gauges at 840, so they set the bottom.
    const PixelBox area = PlayArea(kScreen, kHud, 100);
    EXPECT_EQ(area.top, 100) << "below the bar";
    EXPECT_EQ(area.bottom, 500) << "above the controls and the gauges";
    const float margin = 22;
    for (int deg = 0; deg < 360; deg += 15) {
        SCOPED_TRACE(deg);
        const float a = deg * kPi / 180;
        // The sine is negated because screen y grows downwards, so the angle turns
        // counterclockwise as seen. At 3000 from the centre the target is off the 540 x 960 screen
        // whatever the angle.
        const Vec2 target = Vec2{270, 480} + Vec2{std::cos(a), -std::sin(a)} * 3000;
        auto p = PlaceEdgePointers({target}, kScreen, area, margin, 80)[0];
        ASSERT_TRUE(p.has_value());
        // With the margin of 22 the tip must lie within y 122..478 and x 22..518; the extra 1e-3
        // absorbs float rounding.
        EXPECT_GE(p->tip.y, area.top + margin - 1e-3f);
        EXPECT_LE(p->tip.y, area.bottom - margin + 1e-3f);
        EXPECT_GE(p->tip.x, margin - 1e-3f);
        EXPECT_LE(p->tip.x, 540 - margin + 1e-3f);
        for (const PixelBox& b : kHud)
            EXPECT_FALSE(p->tip.x > b.left && p->tip.x < b.right && p->tip.y > b.top && p->tip.y < b.bottom)
                << "over a HUD box";
        // The aim is measured from the tip, not from the screen's centre, so a pointer confined to
        // the play area must still turn towards its target. A dot product of 0.999 allows about
        // 2.6 degrees of error.
        EXPECT_GT(Dot(p->dir, (target - p->tip).Normalized()), 0.999f) << "aims at its target";
    }
    // A target on the screen has none, even one under the bar.
    EXPECT_FALSE(PlaceEdgePointers({{270, 50}}, kScreen, area, margin, 80)[0].has_value());
}

TEST(PointersAndTheHud, PointersThatWouldMeetAreSpreadApartAndKeepAiming) {
    const PixelBox area = PlayArea(kScreen, kHud, 100);
    struct Case {
        const char* what;
        std::vector<Vec2> targets;
    };
    // The last case repeats one point 40 times: identical targets still have to receive separate
    // places along the edge.
    const Case cases[] = {
        {"three astronauts far above, nearly in a line", {{260, -4000}, {280, -4100}, {300, -3900}}},
        {"two to the right, one a little higher", {{3000, 300}, {3000, 280}}},
        {"round a corner", {{3000, -3000}, {3100, -2900}, {2900, -3100}, {3000, -2800}}},
        {"more than the edge has room for", std::vector<Vec2>(40, Vec2{270, -5000})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float spacing = 80;
        auto pointers = PlaceEdgePointers(c.targets, kScreen, area, 22, spacing);
        // The share of the inset border each pointer can have. The border is 2 * (496 + 356) =
        // 1704 long: three targets get 568 each, so the spacing of 80 is the limit, while forty
        // get 42.6 each and that becomes the limit instead.
        const float room = 2 * ((540 - 44) + (area.bottom - area.top - 44)) / c.targets.size();
        for (size_t i = 0; i < pointers.size(); ++i) {
            ASSERT_TRUE(pointers[i].has_value());
            EXPECT_GE(pointers[i]->tip.y, area.top + 22 - 1e-3f);
            EXPECT_LE(pointers[i]->tip.y, area.bottom - 22 + 1e-3f);
            // The result at index i belongs to the target at index i, even after the pointers have
            // been moved apart.
            EXPECT_GT(Dot(pointers[i]->dir, (c.targets[i] - pointers[i]->tip).Normalized()), 0.999f);
            // Places a distance d apart along the border can be as near as d / sqrt(2), about
            // 0.707 d, in a straight line when a corner lies between them, hence the factor 0.7.
            // For a spacing of 80 that demands at least 56.
            for (size_t j = 0; j < i; ++j)
                EXPECT_GE(Distance(pointers[i]->tip, pointers[j]->tip), std::min(spacing, room) * 0.7f - 1e-3f)
                    << i << " and " << j;
        }
    }
    // With nothing near, a pointer sits where its own ray leaves the play area.
    auto alone = PlaceEdgePointers({{270, -4000}}, kScreen, area, 22, 80)[0];
    ASSERT_TRUE(alone.has_value());
    EXPECT_NEAR(alone->tip.y, area.top + 22, 1e-3f);
}

// ---- particles ----

// An effect the emitter reads its look from; it needs a world to live in.
struct Effects {
    // Declared before fx, because members are initialized in order and fx is created inside this
    // world.
    test::TestWorld t;
    ParticleEffect* fx = t.world->CreateObject("fx")->AddComponent<ParticleEffect>();
    // A fixed seed makes each run draw the same random numbers, so a failure can be repeated.
    std::minstd_rand rng{7};
};

// The parameter is the frame time in seconds.
class EmissionTest : public testing::TestWithParam<double> {};

TEST_P(EmissionTest, EmitsItsRatePerSecondAtAnyFrameRate) {
    Effects e;
    e.fx->rate = 90;
    // Longer than the second simulated, so no particle dies before the count.
    e.fx->lifetime = 5;
    ParticleEmitter em;
    const double dt = GetParam();
    // The 1e-9 guards against rounding in the summed time. Ten steps of 0.1 add up to slightly
    // less than 1, and without the guard an eleventh step would emit 9 more particles.
    for (double time = 0; time < 1 - 1e-9; time += dt) em.Step(float(dt), *e.fx, true, {}, {0, -1}, e.rng);
    // A frame's share need not be whole: at 1/144 s it is 90 / 144 = 0.625 of a particle. The
    // emitter must carry the fraction over to the next step, or the total would drift far beyond
    // the tolerance of 1.
    EXPECT_NEAR(double(em.particles().size()), 90, 1);
}

INSTANTIATE_TEST_SUITE_P(FrameTimes, EmissionTest, testing::Values(1 / 30.0, 1 / 60.0, 1 / 144.0, 0.1));

TEST(Particles, FlyDownTheSpreadAndOutliveTheEmissionByTheirLifetime) {
    Effects e;
    e.fx->rate = 200;
    e.fx->lifetime = 0.5f;
    e.fx->speed = 4;
    e.fx->spread = 20;
    ParticleEmitter em;
    const Vec2 down = Vec2{1, -1}.Normalized();
    // Twenty steps of 0.02 s emit for 0.4 s, about 80 particles at 200 a second.
    for (int i = 0; i < 20; ++i) em.Step(0.02f, *e.fx, true, {3, 3}, down, e.rng);
    // With emission off, the particles already flying still age and move. The first ones are now
    // near the 0.5 s limit and the last ones about 0.1 s old.
    em.Step(0.1f, *e.fx, false, {3, 3}, down, e.rng);
    ASSERT_GT(em.particles().size(), 20u);
    for (const Particle& p : em.particles()) {
        EXPECT_LE(p.age, 0.5f);
        // Rounding can push the dot product of two unit vectors just past 1, where acos returns
        // NaN; the clamp prevents that.
        float angle = std::acos(Clamp(Dot(p.velocity.Normalized(), down), -1, 1)) * kRad2Deg;
        // The spread is measured to either side of the direction, so 20 allows a cone 40 degrees
        // across.
        EXPECT_LE(angle, 20.01f);
        // Speeds may vary about the configured 4, here from 3.36 to 4.64.
        EXPECT_NEAR(p.velocity.Magnitude(), 4, 4 * 0.16f);
        // Each has flown from the emitter along its own velocity for its age.
        EXPECT_NEAR(Distance(p.position, Vec2{3, 3} + p.velocity * p.age), 0, 1e-4f);
    }
    // Another 0.5 s takes even the youngest particle to about 0.6 s, past its lifetime, so none
    // may remain.
    for (int i = 0; i < 5; ++i) em.Step(0.1f, *e.fx, false, {3, 3}, down, e.rng);
    EXPECT_TRUE(em.particles().empty());
}

// ---- pixels ----

const Color kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1};

// A 200 x 200 surface looking at world -10..10 both ways: 10 pixels a unit.
class Canvas {
public:
    Canvas() {
        t.log.SetEcho(false);
        // RGBA32 means the bytes lie in memory as red, green, blue, alpha on any byte order, and
        // AtPixel relies on that.
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, 200, 200, 32, SDL_PIXELFORMAT_RGBA32);
        ctx.sdl = SDL_CreateSoftwareRenderer(surface_);
        ctx.width = ctx.height = 200;
        // Half the height is 10 units over 100 pixels, which gives the 10 pixels a unit that the
        // expected pixel counts and positions rest on.
        ctx.camHalfHeight = 10;
        ctx.log = &t.log;
        ctx.contentRoot = ZEPH_SOURCE_CONTENT_DIR;
    }
    ~Canvas() {
        // The renderer draws into the surface, so it has to go before the surface is freed.
        SDL_DestroyRenderer(ctx.sdl);
        SDL_FreeSurface(surface_);
    }
    World& world() { return *t.world; }
    // Draws one picture and advances the context's clock, a 60th of a second by default. The world
    // itself is not stepped, so tests that need destruction at a frame's end call World::Frame
    // themselves.
    void Draw(double advance = 1 / 60.0) {
        ctx.realTime += advance;
        SDL_SetRenderDrawBlendMode(ctx.sdl, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(ctx.sdl, 0, 0, 0, 255);
        // Each picture starts from opaque black. Without the clear, a shape that is no longer
        // drawn would still be seen from the picture before.
        SDL_RenderClear(ctx.sdl);
        DrawWorld(world(), ctx);
        DrawOverlay(world(), ctx);
        // SDL may queue draw commands; the flush makes them reach the surface before its pixels
        // are read directly.
        SDL_RenderFlush(ctx.sdl);
    }
    // The point must be within the view, since neither this nor AtPixel checks bounds. World y
    // points up and screen y down, so with the camera at the origin (0.5, 2.5) is read at pixel
    // (105, 75).
    SDL_Color AtWorld(Vec2 w) {
        Vec2 p = ctx.WorldToScreen(w);
        return AtPixel(int(p.x), int(p.y));
    }
    SDL_Color AtPixel(int x, int y) {
        // Rows are stepped by the pitch, in bytes, because SDL may pad a row beyond its 200 * 4
        // bytes of pixels.
        const Uint8* p = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // How many pixels are lit, and their mean position in world units.
    std::pair<int, Vec2> Lit() {
        int n = 0;
        Vec2 sum;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                SDL_Color c = AtPixel(x, y);
                // Nearly black pixels are left out, so faint edges neither raise the count nor
                // pull the mean.
                if (c.r + c.g + c.b < 60) continue;
                ++n;
                // The half pixel takes the pixel's centre; its corner would shift the mean by 0.05
                // units.
                sum += ctx.ScreenToWorld({x + 0.5f, y + 0.5f});
            }
        // An empty picture gives a zero mean instead of a division by zero.
        return {n, n ? sum / float(n) : Vec2{}};
    }
    // Makes a new object for each call, so the order of calls is the order of creation that
    // DrawsByOrderThenByCreation depends on. The object belongs to the world, and the returned
    // pointer is dead once that object is destroyed.
    ShapeRenderer* Shape(const std::string& shape, Color color, int order = 0) {
        auto* s = world().CreateObject(shape)->AddComponent<ShapeRenderer>();
        s->shape = shape;
        s->color = color;
        s->order = order;
        return s;
    }

    // Declared before ctx, which points at its log, so the log is destroyed after the context.
    test::TestWorld t;
    RenderContext ctx;

private:
    SDL_Surface* surface_;
};

bool IsColor(SDL_Color got, Color want) {
    // Scales the wanted 0..1 channel to 0..255 and allows a difference below 8 for rounding and
    // blending. Alpha is not compared.
    auto near = [](Uint8 a, float b) { return std::abs(a - b * 255) < 8; };
    return near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b);
}

struct ShapeCase {
    const char* name;
    std::string shape;
    Vec3 euler{}, scale{1, 1, 1};
    std::vector<Vec2> inside, outside;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class ShapePixelsTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ShapePixelsTest, FillsItsOutlineInTheObjectsSpace) {
    const ShapeCase& c = GetParam();
    Canvas canvas;
    ShapeRenderer* s = canvas.Shape(c.shape, kRed);
    // Fields for several kinds are filled in at once and the shape's name decides which of them
    // matter.
    s->size = {4, 2};                                            // rect
    // An offset would move the other kinds too, so it is zero for them. The circle's centre is at
    // (1, 0) and it spans x -2..4: (3.2, 2.2) is about 3.11 from the centre, just outside the
    // radius of 3.
    s->radius = 3, s->offset = c.shape == "circle" ? Vec2{1, 0} : Vec2{};  // circle
    s->width = 1;                                                // line
    // Lines and polygons share the points field: two ends for a line, an outline for a polygon.
    s->points = c.shape == "line" ? std::vector<Vec2>{{-5, 0}, {5, 0}} : kL;
    s->transform().SetLocalEulerAngles(c.euler);
    s->transform().SetLocalScale(c.scale);
    canvas.Draw();
    for (Vec2 p : c.inside) EXPECT_TRUE(IsColor(canvas.AtWorld(p), kRed)) << p.x << "," << p.y << " should be drawn";
    for (Vec2 p : c.outside) EXPECT_TRUE(IsColor(canvas.AtWorld(p), {0, 0, 0, 1})) << p.x << "," << p.y << " should be clear";
}

// The plain box reaches 2 across and 1 up from its centre. Turned by 90 degrees it reaches 1
// across and 2 up, so the same kind of point swaps between inside and outside. Scaled by (2, 0.5)
// it reaches 4 and 0.5, which puts (3.8, 0) inside and (0, 0.7) outside.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapePixelsTest,
    testing::Values(
        ShapeCase{"rect", "rect", {}, {1, 1, 1}, {{0, 0}, {1.8f, 0.8f}}, {{2.3f, 0}, {0, 1.3f}}},
        ShapeCase{"rectTurned", "rect", {0, 0, 90}, {1, 1, 1}, {{0, 1.8f}}, {{1.8f, 0}}},
        // Tumbled 60 degrees about the vertical axis, the 4-wide box shows 2 wide.
        ShapeCase{"rectTumbled", "rect", {0, 60, 0}, {1, 1, 1}, {{0.8f, 0}}, {{1.3f, 0}}},
        ShapeCase{"rectScaled", "rect", {}, {2, 0.5f, 1}, {{3.8f, 0}}, {{0, 0.7f}}},
        ShapeCase{"circle", "circle", {}, {1, 1, 1}, {{3.8f, 0}, {1, 2.8f}, {-1.8f, 0}}, {{3.2f, 2.2f}, {-2.3f, 0}}},
        ShapeCase{"concavePolygon", "polygon", {}, {1, 1, 1}, {{0.5f, 2.5f}, {2.5f, 0.5f}}, {{2, 2}, {1.5f, 1.5f}}},
        ShapeCase{"line", "line", {}, {1, 1, 1}, {{0, 0.3f}, {-4.5f, 0}}, {{0, 0.8f}, {5.5f, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorldPixels, DrawsByOrderThenByCreation) {
    Canvas canvas;
    // Red is created first but has the higher order, so it must cover the later blue. The second
    // blue then ties with it at order 1 and wins by being created later.
    canvas.Shape("rect", kRed, 1);
    canvas.Shape("rect", kBlue, 0);
    canvas.Draw();
    EXPECT_TRUE(IsColor(canvas.AtWorld({0, 0}), kRed));
    canvas.Shape("rect", kBlue, 1);
    canvas.Draw();
    EXPECT_TRUE(IsColor(canvas.AtWorld({0, 0}), kBlue));
}

TEST(WorldPixels, SkipsDisabledShapesAndHiddenObjects) {
    Canvas canvas;
    // Two separate switches are covered: the component's own and that of the object holding it.
    canvas.Shape("rect", kRed)->SetEnabled(false);
    canvas.Shape("circle", kRed)->gameObject().SetActive(false);
    canvas.Draw();
    EXPECT_EQ(canvas.Lit().first, 0);
}

// The pass keeps the list of what it draws from frame to frame; every way the game
// changes what is in play between two frames must reach the next picture. A red square
// fills the middle, drawn once; then one change; then the middle is looked at.
TEST(WorldPixels, WhatComesAndGoesBetweenFramesIsDrawnOrNot) {
    struct Case {
        const char* name;
        std::function<void(Canvas&, ShapeRenderer& red)> change;
        bool lit;
    };
    const Case cases[] = {
        {"nothing changed", [](Canvas&, ShapeRenderer&) {}, true},
        {"its object hidden", [](Canvas&, ShapeRenderer& r) { r.gameObject().SetActive(false); }, false},
        {"its object removed", [](Canvas& c, ShapeRenderer& r) { c.world().DestroyImmediate(&r.gameObject()); }, false},
        {"removed at the end of a frame",
         [](Canvas& c, ShapeRenderer& r) {
             // Destroy leaves the removal to the end of the frame, so a frame has to be run before
             // the next picture.
             c.world().Destroy(&r.gameObject());
             c.world().Frame(1 / 60.0);
         },
         false},
        {"put under a hidden parent",
         [](Canvas& c, ShapeRenderer& r) {
             GameObject* hidden = c.world().CreateObject("Hidden");
             hidden->SetActive(false);
             r.transform().SetParent(&hidden->transform);
         },
         false},
        {"hidden, and a new object shown in its place",
         [](Canvas& c, ShapeRenderer& r) {
             r.gameObject().SetActive(false);
             // The number of shown shapes is one both before and after, so a kept list checked by
             // its count alone would miss this change.
             c.Shape("rect", kRed);
         },
         true},
        {"hidden, a shape added to a shown object",
         [](Canvas& c, ShapeRenderer& r) {
             r.gameObject().SetActive(false);
             auto* s = c.world().CreateObject("Late")->AddComponent<ShapeRenderer>();
             s->shape = "rect";
             s->color = kRed;
         },
         true},
        {"a new world drawn with the same context",
         [](Canvas& c, ShapeRenderer&) { c.t.world = std::make_unique<World>(WorldOptions{&c.t.registry, "", &c.t.log, nullptr, 1}); },
         false},
    };
    for (const Case& k : cases) {
        Canvas canvas;
        ShapeRenderer* red = canvas.Shape("rect", kRed);
        canvas.Draw();
        // Proves the square was drawn at first; otherwise the cases that expect a dark middle
        // could pass without showing anything.
        ASSERT_TRUE(IsColor(canvas.AtWorld({0, 0}), kRed)) << k.name;
        // Some changes destroy the square, so red may dangle from here on and is not touched
        // again.
        k.change(canvas, *red);
        canvas.Draw();
        EXPECT_EQ(IsColor(canvas.AtWorld({0, 0}), kRed), k.lit) << k.name;
    }
}

// Shots come and go every frame: the pass follows them without walking the world again
// (and debug builds check the list it keeps against a fresh walk every frame). Each frame
// the oldest of three small squares goes, freed at the frame's end so that the next one
// may take its memory, and a new one appears further along.
TEST(WorldPixels, ShapesMadeAndRemovedFrameAfterFrameAreDrawnWhereTheyAre) {
    Canvas canvas;
    std::vector<GameObject*> live;
    // Walks along rows of 18 places one unit apart, with rows 3 units apart: 0 is at (-9, -6), 17
    // at (8, -6), 18 at (-9, -3) and 53 at (8, 0), all within the view.
    auto at = [](int i) { return Vec2{-9.0f + static_cast<float>(i % 18), -6.0f + static_cast<float>((i / 18) * 3)}; };
    for (int i = 0; i < 54; ++i) {
        if (live.size() == 3) {
            // Queued before Frame, which frees the object, and so before the new square is
            // allocated.
            canvas.world().Destroy(live.front());
            live.erase(live.begin());
        }
        canvas.world().Frame(1 / 60.0);
        ShapeRenderer* s = canvas.Shape("rect", kRed);
        s->gameObject().transform.SetPosition(at(i));
        s->gameObject().transform.SetLocalScale({0.5f, 0.5f, 1});
        live.push_back(&s->gameObject());
        canvas.Draw();
        EXPECT_TRUE(IsColor(canvas.AtWorld(at(i)), kRed)) << "frame " << i << ": the new square";
        // From frame 3 on, the square made three frames earlier has just been removed, and nothing
        // else has been put in its place.
        if (i >= 3) EXPECT_FALSE(IsColor(canvas.AtWorld(at(i - 3)), kRed)) << "frame " << i << ": the removed one";
    }
}

// An object of many shapes off the screen, drawn a few frames (so that the pass knows
// them as a run), then one change that brings one of them, or all, onto the screen.
struct RunChange {
    const char* name;
    std::function<void(Canvas&, GameObject&, std::vector<ShapeRenderer*>&)> change;
};
void PrintTo(const RunChange& c, std::ostream* os) { *os << c.name; }

class OffScreenRunTest : public testing::TestWithParam<RunChange> {};

TEST_P(OffScreenRunTest, AShapeThatComesOnTheScreenIsDrawn) {
    Canvas canvas;
    GameObject* o = canvas.world().CreateObject("scenery");
    std::vector<ShapeRenderer*> shapes;
    // Every shape gets the fields of all kinds, so a change of kind alone already has usable
    // values to draw from.
    auto add = [&](const std::string& kind, Vec2 offset) {
        auto* s = o->AddComponent<ShapeRenderer>();
        s->shape = kind;
        s->color = kRed;
        s->offset = offset;
        s->size = {1, 1};
        s->radius = 0.5f;
        s->points = kind == "line" ? std::vector<Vec2>{{0, -1}, {0, 1}} : std::vector<Vec2>{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        shapes.push_back(s);
    };
    // The changes pick shapes by index: 0 to 3 are these boxes at x = 20 to 23, 4 and 5 the
    // circles, 6 and 7 the polygons, and 8 the line. Reordering the calls would break them.
    for (int i = 0; i < 4; ++i) add("rect", {20.0f + i, 0});
    add("circle", {24, 0});
    add("circle", {25, 0});
    add("polygon", {26, 0});
    add("polygon", {27, 0});
    add("line", {11, 0});  // just off the right edge, by less than a thick line's width
    for (int frame = 0; frame < 3; ++frame) canvas.Draw();
    // The view ends at x = 10, so nothing may show yet; this ties any light seen later to the
    // change.
    ASSERT_EQ(canvas.Lit().first, 0);
    GetParam().change(canvas, *o, shapes);
    canvas.Draw();
    EXPECT_GT(canvas.Lit().first, 20);
}

// Each change reaches into x -10..10 by its own route. The box at 23 made 50 wide starts at -2;
// the circle at 24 with radius 30 starts at -6; the line at 11 made 5 wide starts at 8.5. Moving
// the object by -22 brings its boxes to -2..1, and scaling it by 0.2 brings the box at 20 to 4.
INSTANTIATE_TEST_SUITE_P(
    Changes, OffScreenRunTest,
    testing::Values(
        RunChange{"offset", [](Canvas&, GameObject&, auto& s) { s[1]->offset = {0, 0}; }},
        RunChange{"size", [](Canvas&, GameObject&, auto& s) { s[3]->size = {50, 1}; }},
        RunChange{"radius", [](Canvas&, GameObject&, auto& s) { s[4]->radius = 30; }},
        RunChange{"points", [](Canvas&, GameObject&, auto& s) {
                      // The polygon keeps its offset of 26, so these points land at x -1..1.
                      s[6]->points = {{-27, -1}, {-25, -1}, {-25, 1}, {-27, 1}};
                  }},
        RunChange{"kind", [](Canvas&, GameObject&, auto& s) {
                      s[7]->shape = "rect";
                      s[7]->offset = {};
                  }},
        RunChange{"lineWidth", [](Canvas&, GameObject&, auto& s) { s[8]->width = 5; }},
        RunChange{"objectMoved", [](Canvas&, GameObject& o, auto&) { o.transform.SetLocalPosition({-22, 0, 0}); }},
        RunChange{"objectScaled", [](Canvas&, GameObject& o, auto&) { o.transform.SetLocalScale({0.2f, 0.2f, 1}); }},
        RunChange{"parentTurned", [](Canvas& c, GameObject& o, auto&) {
                      GameObject* parent = c.world().CreateObject("parent");
                      // The parent is still unturned and at the origin here, so attaching moves
                      // nothing. The half turn and shift that follow map x to 24 - x, bringing the
                      // box at 20 to 4, although the object's own local transform is never
                      // written.
                      o.transform.SetParent(&parent->transform);
                      parent->transform.SetLocalEulerAngles({0, 0, 180});
                      parent->transform.SetLocalPosition({24, 0, 0});
                  }},
        RunChange{"cameraMoved", [](Canvas& c, GameObject&, auto&) { c.ctx.camCenter = {24, 0}; }},
        RunChange{"shapeInItsPlace", [](Canvas&, GameObject& o, auto& s) {
                      // One shape is disabled and one added, so the number of enabled shapes stays
                      // nine and a comparison of counts would not notice.
                      s[0]->SetEnabled(false);
                      auto* in = o.AddComponent<ShapeRenderer>();
                      in->shape = "rect";
                      in->color = kRed;
                      in->size = {2, 2};
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorldPixels, AMissingSpriteIsItsTintAndIsToldOnce) {
    Canvas canvas;
    auto* s = canvas.world().CreateObject("s")->AddComponent<SpriteRenderer>();
    s->sprite = "no-such-sprite";
    s->size = {2, 2};
    s->color = kBlue;
    canvas.Draw();
    canvas.Draw();
    EXPECT_TRUE(IsColor(canvas.AtWorld({0.5f, 0.5f}), kBlue));
    EXPECT_TRUE(IsColor(canvas.AtWorld({1.5f, 0}), {0, 0, 0, 1}));
    // Turning the echo off does not stop the log from keeping its lines. Two pictures were drawn,
    // so a count of 1 shows that the missing image is remembered after the first attempt.
    auto& lines = canvas.t.log.Recent();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("no-such-sprite") != std::string::npos; }),
              1);
}

TEST(WorldPixels, ASpriteShowsItsImageTheRightWayRoundUnderItsTint) {
    // An image red in its top left quarter, blue elsewhere.
    test::TempContent content({});
    std::filesystem::create_directories(content.root() / "sprites");
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(image, nullptr, SDL_MapRGBA(image->format, 0, 0, 255, 255));
    // Image rows run from the top down, so the rectangle at (0, 0) is the top left quarter.
    SDL_Rect corner{0, 0, 4, 4};
    SDL_FillRect(image, &corner, SDL_MapRGBA(image->format, 255, 0, 0, 255));
    ASSERT_EQ(IMG_SavePNG(image, (content.root() / "sprites" / "corner.png").c_str()), 0);
    SDL_FreeSurface(image);

    Canvas canvas;
    // Set before the first Draw, so that the name "corner" is looked up as sprites/corner.png in
    // the temporary folder.
    canvas.ctx.contentRoot = content.root();
    auto* s = canvas.world().CreateObject("s")->AddComponent<SpriteRenderer>();
    s->sprite = "corner";
    s->size = {4, 4};
    canvas.Draw();
    EXPECT_TRUE(IsColor(canvas.AtWorld({-1, 1}), kRed));
    // The sprite is 4 x 4 about the origin, so each point tested is the middle of one 2 x 2
    // quarter, well away from the colour borders.
    for (Vec2 p : {Vec2{1, 1}, Vec2{-1, -1}, Vec2{1, -1}}) EXPECT_TRUE(IsColor(canvas.AtWorld(p), kBlue));
    // Upside down, the red corner is at the bottom right; under a blue tint it is black.
    s->transform().SetRotationZ(180);
    // The tint multiplies channel by channel: red (1, 0, 0) times blue (0, 0, 1) is black, while
    // blue stays blue.
    s->color = kBlue;
    canvas.Draw();
    EXPECT_TRUE(IsColor(canvas.AtWorld({1, -1}), {0, 0, 0, 1}));
    EXPECT_TRUE(IsColor(canvas.AtWorld({-1, 1}), kBlue));
}

struct FlameCase {
    const char* name;
    float rotationZ;
    // A unit vector: the object's down side (0, -1) turned counterclockwise by rotationZ, so 90
    // degrees gives (1, 0).
    Vec2 towards;  // where the flame's particles should lie from the nozzle
};

void PrintTo(const FlameCase& c, std::ostream* os) { *os << c.name; }

class FlamePixelsTest : public testing::TestWithParam<FlameCase> {};

TEST_P(FlamePixelsTest, BlowsOutOfTheObjectsDownSideAndStopsWhenItDies) {
    const FlameCase& c = GetParam();
    Canvas canvas;
    auto* fx = canvas.world().CreateObject("flame")->AddComponent<ParticleEffect>();
    fx->transform().SetRotationZ(c.rotationZ);
    // At speed 8 for 0.5 s the flame reaches about 4 units, with its mean near 2, which is why the
    // test asks for more than 1.5. A spread of 5 degrees strays about 0.35 units sideways at that
    // reach, within the 0.5 allowed.
    fx->rate = 60, fx->lifetime = 0.5f, fx->speed = 8, fx->spread = 5;
    // Equal start and end colours and sizes keep the particles from fading or shrinking, so Lit
    // counts old and new ones alike.
    fx->startColor = {1, 1, 1, 1}, fx->endColor = {1, 1, 1, 1};
    fx->startSize = fx->endSize = 0.6f;
    fx->Play();
    // Thirty pictures make 0.5 s, one whole lifetime, so the flame has reached its full length.
    // The context's clock is what moves it, as the world is not stepped.
    for (int i = 0; i < 30; ++i) canvas.Draw();
    auto [lit, mean] = canvas.Lit();
    ASSERT_GT(lit, 50);
    EXPECT_GT(Dot(mean, c.towards), 1.5f);
    EXPECT_LT(std::abs(Cross(mean, c.towards)), 0.5f);

    // Stopped, what flies on dies within its lifetime.
    fx->Stop();
    canvas.Draw();
    EXPECT_GT(canvas.Lit().first, 0);
    // Forty pictures are about 0.67 s, longer than the 0.5 s lifetime of the last particle
    // emitted.
    for (int i = 0; i < 40; ++i) canvas.Draw();
    EXPECT_EQ(canvas.Lit().first, 0);
}

INSTANTIATE_TEST_SUITE_P(Turns, FlamePixelsTest,
                         testing::Values(FlameCase{"upright", 0, {0, -1}}, FlameCase{"turnedLeft", 90, {1, 0}},
                                         FlameCase{"upsideDown", 180, {0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TargetCase {
    const char* name;
    Vec2 position;
    bool enabled;
    bool pointer;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class OverlayPixelsTest : public testing::TestWithParam<TargetCase> {};

TEST_P(OverlayPixelsTest, PointsAtAnEnabledTargetOffTheScreenFromItsEdge) {
    const TargetCase& c = GetParam();
    Canvas canvas;
    auto* target = canvas.world().CreateObject("astronaut")->AddComponent<OffScreenTarget>();
    target->transform().SetPosition(c.position);
    target->color = kRed;
    // Without the distance text the lit pixels are the pointer's own, so their mean is its
    // position.
    target->showDistance = false;
    target->SetEnabled(c.enabled);
    canvas.Draw();
    auto [lit, mean] = canvas.Lit();
    if (!c.pointer) {
        EXPECT_EQ(lit, 0);
        // With nothing lit there is no meaningful mean to check.
        return;
    }
    ASSERT_GT(lit, 20);
    // Near the edge on the target's side, on the line from the centre to it.
    Vec2 dir = c.position.Normalized();
    // The view ends 10 units from the centre along each axis, so a mean between 6 and 10 places
    // the pointer just inside the edge, however far away the target is: 15 and 300 give the same
    // range.
    EXPECT_GT(Dot(mean, dir), 6);
    EXPECT_LT(Dot(mean, dir), 10);
    EXPECT_LT(std::abs(Cross(mean, dir)), 0.6f);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, OverlayPixelsTest,
    testing::Values(TargetCase{"inView", {5, 5}, true, false}, TargetCase{"offRight", {40, 0}, true, true},
                    TargetCase{"farBelow", {0, -300}, true, true}, TargetCase{"offLeft", {-15, 0}, true, true},
                    TargetCase{"disabled", {40, 0}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayPixels, ARemovedTargetLosesItsPointer) {
    Canvas canvas;
    auto* target = canvas.world().CreateObject("astronaut")->AddComponent<OffScreenTarget>();
    target->transform().SetPosition({40, 0});
    target->showDistance = false;
    canvas.Draw();
    // Shows that the pointer existed, so the empty picture at the end is due to the removal.
    ASSERT_GT(canvas.Lit().first, 0);
    // Takes effect at once, with no frame in between, so the very next picture must not reach for
    // the destroyed target.
    canvas.world().DestroyImmediate(&target->gameObject());
    canvas.Draw();
    EXPECT_EQ(canvas.Lit().first, 0);
}

}  // namespace
}  // namespace zeph
