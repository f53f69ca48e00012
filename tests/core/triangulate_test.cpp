// The one cut of outlines into triangles that the drawing of a filled shape and a
// polygon collider share: simple outlines of either winding, with flat corners and
// repeated points, covered exactly; outlines that cross themselves or have no area give
// a stated result, not a crash; and a collider touches only what its shape draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/triangulate.h"
#include "platform/log.h"
#include "platform/physics2d.h"
#include "platform/world.h"

namespace zeph {
namespace {

float Cross2(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
float TriangleArea(Vec2 a, Vec2 b, Vec2 c) { return Cross2(b - a, c - a) / 2; }

float Area(const std::vector<Vec2>& p) {
    float a = 0;
    for (size_t i = 0; i < p.size(); ++i) a += Cross2(p[i], p[(i + 1) % p.size()]);
    return a / 2;
}

bool InsidePolygon(Vec2 q, const std::vector<Vec2>& p) {
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        if ((p[i].y > q.y) != (p[j].y > q.y) &&
            q.x < (p[j].x - p[i].x) * (q.y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
            in = !in;
    return in;
}

float DistanceToOutline(Vec2 q, const std::vector<Vec2>& p) {
    float best = INFINITY;
    for (size_t i = 0; i < p.size(); ++i) {
        Vec2 a = p[i], b = p[(i + 1) % p.size()], ab = b - a;
        float t = std::clamp(Dot(q - a, ab) / std::max(Dot(ab, ab), 1e-12f), 0.0f, 1.0f);
        best = std::min(best, (q - (a + ab * t)).Magnitude());
    }
    return best;
}

bool InTriangles(Vec2 q, const std::vector<Vec2>& p, const std::vector<int>& tris, float margin) {
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        Vec2 a = p[tris[t]], b = p[tris[t + 1]], c = p[tris[t + 2]];
        if (std::abs(TriangleArea(a, b, c)) < 1e-6f) continue;
        // Inside, or within `margin` of the triangle's edges (a collider's skin).
        std::vector<Vec2> tri{a, b, c};
        if (InsidePolygon(q, tri) || DistanceToOutline(q, tri) < margin) return true;
    }
    return false;
}

std::vector<Vec2> Reversed(std::vector<Vec2> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

std::vector<Vec2> Star() {
    std::vector<Vec2> v;
    for (int k = 0; k < 10; ++k) {
        float a = kPi / 2 + k * kPi / 5, r = k % 2 ? 0.8f : 2.0f;
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return v;
}

// A comb: a row of teeth standing on a bar, every gap between them a reflex corner.
std::vector<Vec2> Comb() {
    std::vector<Vec2> v{{0, 0}, {5, 0}};
    for (int k = 4; k >= 0; --k) {
        float x = static_cast<float>(k);
        v.insert(v.end(), {{x + 1, 3}, {x + 0.5f, 3}, {x + 0.5f, 1}, {x, 1}});
    }
    return v;
}

const std::vector<Vec2> kL{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
// The L with a corner halfway along its bottom and one halfway up its inner side: corners
// in a straight line with their neighbours.
const std::vector<Vec2> kFlatL{{0, 0}, {1.5f, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {1, 3}, {0, 3}};
// Three flat corners in a row on the long side of a notched bar.
const std::vector<Vec2> kFlatRun{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 2}, {2, 1}, {0, 2}};
// The L again with its inner corner written twice.
const std::vector<Vec2> kRepeated{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 1}, {1, 3}, {0, 3}};
const std::vector<Vec2> kFin{{0, 0}, {1, 0}, {1.2f, -0.8f}, {0.5f, -0.3f}, {-0.2f, -0.8f}};
// A mountain of the backdrop's kind: a long ridge of small steps, one peak.
const std::vector<Vec2> kRidge{{-40, -1}, {-37.433f, 3.079f}, {-35.026f, 6.759f}, {-33.112f, 9.791f},
                               {-31.985f, 12.212f}, {-29, 16}, {-26.048f, 12.469f}, {-24.119f, 8.658f},
                               {-22.657f, 5.785f}, {-20.367f, 2.844f}, {-18, -1}};

struct SimpleCase {
    const char* name;
    std::vector<Vec2> points;
};

// Whether some corner turns against the outline's winding (the cut is then by ears).
bool Concave(const std::vector<Vec2>& p) {
    const float winding = Area(p) >= 0 ? 1.0f : -1.0f;
    for (size_t i = 0, n = p.size(); i < n; ++i)
        if (winding * Cross2(p[(i + 1) % n] - p[i], p[(i + 2) % n] - p[(i + 1) % n]) < 0) return true;
    return false;
}

void PrintTo(const SimpleCase& c, std::ostream* os) { *os << c.name; }

const SimpleCase kSimple[] = {
    {"square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
    {"squareClockwise", {{0, 0}, {0, 2}, {2, 2}, {2, 0}}},
    {"flatCornerOnAConvexEdge", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}},
    {"flatPointOnAnEdge", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 2}, {0.5f, 0.5f}}},
    {"ridge", kRidge},
    {"ell", kL},
    {"ellClockwise", Reversed(kL)},
    {"ellWithFlatCorners", kFlatL},
    {"ellWithFlatCornersClockwise", Reversed(kFlatL)},
    {"flatRun", kFlatRun},
    {"repeatedCorner", kRepeated},
    {"notchedFin", kFin},
    {"star", Star()},
    {"comb", Comb()},
    {"combClockwise", Reversed(Comb())},
};

class SimpleOutlineTest : public testing::TestWithParam<SimpleCase> {};

TEST_P(SimpleOutlineTest, IsCoveredExactlyByCounterClockwiseTrianglesInside) {
    const auto& p = GetParam().points;
    std::vector<int> tris;
    Triangulate(p, tris);
    ASSERT_EQ(tris.size() % 3, 0u);
    EXPECT_LE(tris.size() / 3, p.size() - 2);
    float sum = 0;
    for (size_t t = 0; t < tris.size(); t += 3) {
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(tris[t + k] >= 0 && tris[t + k] < static_cast<int>(p.size()));
        Vec2 a = p[tris[t]], b = p[tris[t + 1]], c = p[tris[t + 2]];
        float area = TriangleArea(a, b, c);
        // A flat corner is never cut off on its own: in a concave outline, where the cut
        // is by ears, no triangle is empty. (A convex outline's fan may pass over one.)
        if (Concave(p))
            EXPECT_GT(area, 1e-6f) << "triangle " << t / 3;
        else
            EXPECT_GE(area, 0) << "triangle " << t / 3;
        if (area > 1e-6f) {
            EXPECT_TRUE(InsidePolygon((a + b + c) / 3, p)) << "triangle " << t / 3;
        }
        sum += area;
    }
    EXPECT_NEAR(sum, std::abs(Area(p)), 1e-4f * std::max(1.0f, std::abs(Area(p))));
}

INSTANTIATE_TEST_SUITE_P(Outlines, SimpleOutlineTest, testing::ValuesIn(kSimple),
                         [](const auto& info) { return std::string(info.param.name); });

// What an outline that is not a simple polygon gives, corner for corner.
TEST(BrokenOutlineTest, GivesItsStatedResult) {
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        std::vector<int> tris;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"one point", {{1, 1}}, {}},
        {"two points", {{0, 0}, {1, 1}}, {}},
        // No area: every corner is flat, which reads as convex; the fan covers nothing.
        {"three in a line", {{0, 0}, {1, 0}, {2, 0}}, {0, 1, 2}},
        {"one point four times", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {0, 1, 2, 0, 2, 3}},
        // A bow tie crosses itself once: one ear, then the rest, turned the other way,
        // as it stands.
        {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, {3, 0, 1, 1, 2, 3}},
        // Crossing itself, it runs out of ears with four corners left, none flat: those
        // get the fan from the first of them.
        {"ears run out", {{3, 2}, {0, 3}, {2, 1}, {2, 0}, {1, 1}}, {4, 0, 1, 1, 2, 3, 1, 3, 4}},
        // A five-pointed star in one stroke turns the same way at every corner but goes
        // round twice: not convex. One ear, then the ears run out and the rest gets the fan.
        {"star in one stroke", {{0, 1}, {-0.59f, -0.81f}, {0.95f, 0.31f}, {-0.95f, 0.31f}, {0.59f, -0.81f}},
         {4, 0, 1, 1, 2, 3, 1, 3, 4}},
        // Two lobes meeting at one point (written twice): the lobes are ears; the notch
        // between them hides behind the shared point and comes out covered once each way.
        {"lobes touching", {{0, 0}, {1, 1}, {2, 0}, {2, 2}, {1, 1}, {0, 2}}, {5, 0, 1, 1, 2, 3, 5, 1, 3, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> tris;
        Triangulate(c.points, tris);
        EXPECT_EQ(tris, c.tris);
    }
}

TEST(BrokenOutlineTest, ConvexMeansGoingRoundOnceTurningOneWay) {
    EXPECT_TRUE(IsConvexOutline(std::vector<Vec2>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    EXPECT_TRUE(IsConvexOutline(std::vector<Vec2>{{0, 0}, {0, 2}, {2, 2}, {2, 0}}));
    EXPECT_TRUE(IsConvexOutline(std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}));
    EXPECT_FALSE(IsConvexOutline(kL));
    EXPECT_FALSE(IsConvexOutline(std::vector<Vec2>{{0, 1}, {-0.59f, -0.81f}, {0.95f, 0.31f}, {-0.95f, 0.31f}, {0.59f, -0.81f}}));
    EXPECT_FALSE(IsConvexOutline(std::vector<Vec2>{{0, 0}, {1, 1}}));
}

// ---- the collider's side: it touches where the shape is drawn, and only there ----

class ColliderCutTest : public testing::Test {
protected:
    ColliderCutTest() {
        RegisterPhysics2DComponents(registry_);
        log_.SetEcho(false);
        world_ = std::make_unique<World>(WorldOptions{&registry_, "", &log_, nullptr, 7});
    }
    ComponentRegistry registry_;
    Log log_;
    std::unique_ptr<World> world_;
};

TEST_F(ColliderCutTest, APolygonColliderTouchesOnlyWhatItsShapeDraws) {
    std::vector<SimpleCase> cases(std::begin(kSimple), std::end(kSimple));
    cases.push_back({"bowTie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}});
    cases.push_back({"starInOneStroke", {{0, 1}, {-0.59f, -0.81f}, {0.95f, 0.31f}, {-0.95f, 0.31f}, {0.59f, -0.81f}}});
    cases.push_back({"earsRunOut", {{3, 2}, {0, 3}, {2, 1}, {2, 0}, {1, 1}}});
    cases.push_back({"lobesTouching", {{0, 0}, {1, 1}, {2, 0}, {2, 2}, {1, 1}, {0, 2}}});
    const float probe = 0.01f, skin = 0.05f;  // probe radius, and room for Box2D's skin
    for (size_t n = 0; n < cases.size(); ++n) {
        const SimpleCase& c = cases[n];
        SCOPED_TRACE(c.name);
        const bool simple = n < std::size(kSimple);
        // Far apart, so that each probe meets one outline at most.
        const Vec2 at{static_cast<float>(n) * 200, 0};
        GameObject* o = world_->CreateObject(c.name);
        o->transform.SetPosition(at);
        o->AddComponent<PolygonCollider2D>()->SetPoints(c.points);
        world_->Frame(world_->time.fixedDeltaTime);

        std::vector<int> drawn;
        Triangulate(c.points, drawn);
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (Vec2 v : c.points) {
            x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
        }
        int inside = 0;
        for (float y = y0 - 0.5f; y <= y1 + 0.5f; y += (y1 - y0) / 23) {
            for (float x = x0 - 0.5f; x <= x1 + 0.5f; x += (x1 - x0) / 23) {
                const Vec2 q{x, y};
                const bool hit = !world_->physics2d().OverlapCircleAll(at + q, probe).empty();
                if (hit) {
                    EXPECT_TRUE(InTriangles(q, c.points, drawn, skin)) << "touches off the drawing at " << x << ", " << y;
                }
                if (simple && DistanceToOutline(q, c.points) > skin) {
                    EXPECT_EQ(hit, InsidePolygon(q, c.points)) << x << ", " << y;
                    inside += hit;
                }
            }
        }
        if (simple) {
            EXPECT_GT(inside, 0);
        }
    }
}

TEST(SimpleOutline, OnlyOutlinesThatGoRoundOnceWithoutMeetingThemselvesAreSimple) {
    struct Case {
        const char* what;
        std::vector<Vec2> points;
        bool simple;
        size_t first = 0, second = 0;  // the edges that meet
    } cases[] = {
        {"a square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true},
        {"a concave arrow", {{0, 0}, {4, 0}, {2, 1}, {4, 3}, {0, 3}}, true},
        {"a corner given twice in a row", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, true},
        {"fewer than three corners", {{0, 0}, {1, 1}}, true},
        {"a bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, false, 0, 2},
        {"an edge going back over the one before", {{0, 0}, {4, 0}, {2, 0}, {2, 3}}, false, 0, 1},
        {"a corner touching an edge", {{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}, false, 0, 2},
        {"a star in one stroke", {{0, 3}, {2, -3}, {-3, 1}, {3, 1}, {-2, -3}}, false, 0, 2},
        {"far apart and close together", {{-1e5f, 0}, {1e5f, 0}, {1e5f, 1e-3f}, {-1e5f, -1e-3f}}, false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t a = 99, b = 99;
        EXPECT_EQ(IsSimpleOutline(c.points, &a, &b), c.simple);
        if (!c.simple) {
            EXPECT_EQ(a, c.first);
            EXPECT_EQ(b, c.second);
        }
    }
}

}  // namespace
}  // namespace zeph
