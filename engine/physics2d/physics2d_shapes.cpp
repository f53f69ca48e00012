// Turning a collider's outline into Box2D fixtures on its body. Box2D only takes convex
// polygons of a few corners with real area, and asserts on anything else, so every
// outline is checked and cut to fit here rather than trusted.
#include <algorithm>
#include <cmath>

#include "engine/core/triangulate.h"
#include "engine/physics2d/physics2d_internal.h"

namespace zeph::detail {

namespace {

constexpr float kMinEdge = b2_linearSlop;
constexpr float kMinArea = b2_linearSlop * b2_linearSlop;

float SignedArea(const std::vector<b2Vec2>& p) {
    float twice = 0;
    for (size_t i = 0; i < p.size(); ++i) twice += b2Cross(p[i], p[(i + 1) % p.size()]);
    return twice * 0.5f;
}

// What b2PolygonShape::Set needs to not give up: corners apart and some area.
bool Acceptable(const std::vector<b2Vec2>& p) {
    if (p.size() < 3 || p.size() > b2_maxPolygonVertices) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (b2Distance(p[i], p[(i + 1) % p.size()]) < kMinEdge) return false;
    return SignedArea(p) > kMinArea;
}

std::vector<Vec2> AsPoints(const std::vector<b2Vec2>& p) {
    std::vector<Vec2> points;
    points.reserve(p.size());
    for (b2Vec2 v : p) points.push_back({v.x, v.y});
    return points;
}

// A concave outline (counter-clockwise, corners apart) in triangles, cut the way the
// renderer cuts the shape it draws; a corner turning by less than Box2D's smallest area
// is flat. Triangles Box2D would refuse (slivers, and the wrong way round: a piece of an
// outline that crosses itself) are left out.
std::vector<std::vector<b2Vec2>> Triangles(const std::vector<b2Vec2>& p, const std::vector<Vec2>& points) {
    std::vector<int> corners;
    Triangulate(points, corners, kMinArea);
    std::vector<std::vector<b2Vec2>> out;
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        std::vector<b2Vec2> t{p[corners[i]], p[corners[i + 1]], p[corners[i + 2]]};
        if (Acceptable(t)) out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

std::vector<std::vector<b2Vec2>> ConvexPieces(std::vector<b2Vec2> p) {
    // Corners too close together are one corner to Box2D.
    std::vector<b2Vec2> kept;
    for (b2Vec2 v : p)
        if (kept.empty() || b2Distance(kept.back(), v) >= kMinEdge) kept.push_back(v);
    while (kept.size() > 1 && b2Distance(kept.front(), kept.back()) < kMinEdge) kept.pop_back();
    p = std::move(kept);
    if (p.size() < 3) return {};
    if (SignedArea(p) < 0) std::reverse(p.begin(), p.end());
    if (std::fabs(SignedArea(p)) <= kMinArea) return {};
    // Convex as the renderer judges it, so that a body touches what its shape draws.
    const std::vector<Vec2> points = AsPoints(p);
    if (!IsConvexOutline(points)) return Triangles(p, points);
    if (p.size() <= b2_maxPolygonVertices) {
        if (Acceptable(p)) return {p};
        return {};
    }
    // A convex outline with many corners: fans from the first corner, each a convex
    // piece of the most corners Box2D takes.
    std::vector<std::vector<b2Vec2>> out;
    for (size_t start = 1; start + 1 < p.size(); start += b2_maxPolygonVertices - 2) {
        std::vector<b2Vec2> piece{p[0]};
        for (size_t i = start; i < p.size() && piece.size() < b2_maxPolygonVertices; ++i)
            piece.push_back(p[i]);
        if (Acceptable(piece)) out.push_back(std::move(piece));
    }
    return out;
}

namespace {

// Places outline points in the body's space: through the collider's full transform into
// the world, then back through the body's rigid pose.
class FixtureBuilder final : public ShapeSink2D {
public:
    FixtureBuilder(const Transform& collider, const Transform& body, const b2FixtureDef& style,
                   b2Body& target, std::vector<b2Fixture*>& out)
        : collider_(collider), style_(style), target_(target), out_(out) {
        bodyPosition_ = ToB2(body.position().xy());
        bodyRotation_.Set(body.rotationZ() * kDeg2Rad);
    }

    void Circle(Vec2 center, float radius) override {
        Vec3 s = collider_.lossyScale();
        float r = radius * std::max(std::fabs(s.x), std::fabs(s.y));
        if (!(r >= kMinEdge)) return;
        b2CircleShape shape;
        shape.m_p = ToBody(center);
        shape.m_radius = r;
        Add(shape);
    }

    void Polygon(const std::vector<Vec2>& points) override {
        std::vector<b2Vec2> placed;
        placed.reserve(points.size());
        for (Vec2 v : points) placed.push_back(ToBody(v));
        for (auto& piece : ConvexPieces(std::move(placed))) {
            b2PolygonShape shape;
            shape.Set(piece.data(), static_cast<int32>(piece.size()));
            Add(shape);
        }
    }

private:
    b2Vec2 ToBody(Vec2 local) const {
        Vec2 w = collider_.TransformPoint({local.x, local.y, 0}).xy();
        return b2MulT(bodyRotation_, ToB2(w) - bodyPosition_);
    }
    void Add(const b2Shape& shape) {
        b2FixtureDef def = style_;
        def.shape = &shape;
        out_.push_back(target_.CreateFixture(&def));
    }

    const Transform& collider_;
    const b2FixtureDef& style_;
    b2Body& target_;
    std::vector<b2Fixture*>& out_;
    b2Vec2 bodyPosition_;
    b2Rot bodyRotation_;
};

}  // namespace

void Physics2DImpl::BuildShapes(Collider2D& c, Body2D& body) {
    b2FixtureDef style;
    style.friction = c.friction_;
    style.restitution = c.bounciness_;
    style.isSensor = c.isTrigger_;
    // Triggers weigh nothing: they must not pull a body's centre of mass around.
    style.density = c.isTrigger_ ? 0.0f : 1.0f;
    style.userData.pointer = reinterpret_cast<uintptr_t>(&c);
    FixtureBuilder builder(c.transform(), body.object->transform, style, *body.body,
                           c.state_->fixtures);
    c.Outline(builder);
    if (c.state_->fixtures.empty())
        world.log().Warning(std::string(c.TypeName()) + " on '" + c.gameObject().name +
                            "' has no area and touches nothing");
}

}  // namespace zeph::detail
