// Turning a collider's outline into Box2D fixtures on its body. Box2D only takes convex
// polygons of a few corners with real area, and asserts on anything else, so every
// outline is checked and cut to fit here rather than trusted.
#include <algorithm>
#include <cmath>

#include "engine/physics2d/physics2d_internal.h"

namespace zeph::detail {

namespace {

constexpr float kMinEdge = b2_linearSlop;
constexpr float kMinArea = b2_linearSlop * b2_linearSlop;

float Cross(b2Vec2 o, b2Vec2 a, b2Vec2 b) { return b2Cross(a - o, b - o); }

float SignedArea(const std::vector<b2Vec2>& p) {
    float twice = 0;
    for (size_t i = 0; i < p.size(); ++i) twice += b2Cross(p[i], p[(i + 1) % p.size()]);
    return twice * 0.5f;
}

// Counter-clockwise and convex, corners in a straight line allowed.
bool IsConvex(const std::vector<b2Vec2>& p) {
    for (size_t i = 0; i < p.size(); ++i)
        if (Cross(p[i], p[(i + 1) % p.size()], p[(i + 2) % p.size()]) < 0) return false;
    return true;
}

// What b2PolygonShape::Set needs to not give up: corners apart and some area.
bool Acceptable(const std::vector<b2Vec2>& p) {
    if (p.size() < 3 || p.size() > b2_maxPolygonVertices) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (b2Distance(p[i], p[(i + 1) % p.size()]) < kMinEdge) return false;
    return SignedArea(p) > kMinArea;
}

bool InTriangle(b2Vec2 q, b2Vec2 a, b2Vec2 b, b2Vec2 c) {
    return Cross(a, b, q) >= 0 && Cross(b, c, q) >= 0 && Cross(c, a, q) >= 0;
}

// Ear clipping of a counter-clockwise simple outline. A self-crossing outline stops
// yielding ears; what was cut so far is kept.
std::vector<std::vector<b2Vec2>> Triangulate(const std::vector<b2Vec2>& p) {
    std::vector<std::vector<b2Vec2>> out;
    std::vector<size_t> left(p.size());
    for (size_t i = 0; i < left.size(); ++i) left[i] = i;
    while (left.size() > 3) {
        bool clipped = false;
        const size_t n = left.size();
        for (size_t k = 0; k < n && !clipped; ++k) {
            b2Vec2 a = p[left[(k + n - 1) % n]], b = p[left[k]], c = p[left[(k + 1) % n]];
            float turn = Cross(a, b, c);
            if (std::fabs(turn) <= kMinArea) {  // a corner on a straight line adds nothing
                left.erase(left.begin() + static_cast<long>(k));
                clipped = true;
                break;
            }
            if (turn < 0) continue;
            bool empty = true;
            for (size_t m = 0; m < n && empty; ++m) {
                b2Vec2 q = p[left[m]];
                if (q == a || q == b || q == c) continue;
                empty = !InTriangle(q, a, b, c);
            }
            if (!empty) continue;
            out.push_back({a, b, c});
            left.erase(left.begin() + static_cast<long>(k));
            clipped = true;
        }
        if (!clipped) break;
    }
    if (left.size() == 3) out.push_back({p[left[0]], p[left[1]], p[left[2]]});
    std::erase_if(out, [](auto& t) { return !Acceptable(t); });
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
    if (!IsConvex(p)) return Triangulate(p);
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
