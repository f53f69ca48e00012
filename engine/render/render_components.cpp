/*
 * Describes the fields of the camera, shape and sprite components by name, many with a range of
 * allowed values, and registers component kinds by name. It also measures an object: the local
 * points of its shapes and the corners of its sprites go through the object's transform and are
 * gathered into one box.
 */
#include <algorithm>

#include "platform/indicator.h"
#include "platform/render.h"
#include "platform/world.h"

namespace zeph {

void Camera::Describe(TypeBuilder<Camera>& b) {
    b.Field("orthographicSize", &Camera::orthographicSize, FieldRange{0.01, 1e4}).Field("backgroundColor", &Camera::backgroundColor);
}

void ShapeRenderer::Describe(TypeBuilder<ShapeRenderer>& b) {
    b.Field("shape", &ShapeRenderer::shape)
        .Field("points", &ShapeRenderer::points, ranges::kCoordinate)
        .Field("radius", &ShapeRenderer::radius, ranges::kLength)
        .Field("size", &ShapeRenderer::size, ranges::kLength)
        .Field("offset", &ShapeRenderer::offset, ranges::kCoordinate)
        .Field("width", &ShapeRenderer::width, ranges::kLength)
        .Field("color", &ShapeRenderer::color)
        .Field("outline", &ShapeRenderer::outline)
        .Field("outlineWidth", &ShapeRenderer::outlineWidth, ranges::kLength)
        .Field("order", &ShapeRenderer::order);
}

void SpriteRenderer::Describe(TypeBuilder<SpriteRenderer>& b) {
    b.Field("sprite", &SpriteRenderer::sprite)
        .Field("size", &SpriteRenderer::size, ranges::kLength)
        .Field("color", &SpriteRenderer::color)
        .Field("order", &SpriteRenderer::order);
}

namespace {

// The first point makes a box of no size at that point. Starting from a default box instead would
// pull the origin into every result.
void Grow(std::optional<Bounds>& b, Vec3 p) {
    if (!b)
        b = Bounds{p, p};
    else
        b->Encapsulate(p);
}

// The local outline points of a shape, enough to bound it.
std::vector<Vec2> Outline(const ShapeRenderer& s) {
    // The corners of the enclosing square: radius 2 at offset (1, 0) spans x -1 to 3 and y -2 to
    // 2.
    if (s.shape == "circle")
        return {s.offset + Vec2{-s.radius, -s.radius}, s.offset + Vec2{s.radius, s.radius},
                s.offset + Vec2{-s.radius, s.radius}, s.offset + Vec2{s.radius, -s.radius}};
    if (s.shape == "rect") {
        Vec2 h = s.size * 0.5f;
        return {s.offset + Vec2{-h.x, -h.y}, s.offset + Vec2{h.x, h.y}, s.offset + Vec2{-h.x, h.y},
                s.offset + Vec2{h.x, -h.y}};
    }
    // Any other shape name is bounded by its points, and an empty list adds nothing to the bounds.
    std::vector<Vec2> out;
    for (Vec2 p : s.points) out.push_back(p + s.offset);
    return out;
}

}  // namespace

// Empty when no shape or sprite yields a point, so callers must check before using the box.
std::optional<Bounds> RendererBounds(const GameObject& object) {
    std::optional<Bounds> b;
    const Transform& t = object.transform;
    for (auto* s : object.GetComponents<ShapeRenderer>())
        for (Vec2 p : Outline(*s)) Grow(b, t.TransformPoint(p));
    for (auto* s : object.GetComponents<SpriteRenderer>()) {
        Vec2 h = s->size * 0.5f;
        // All four corners are needed: once the transform rotates the sprite, two opposite ones no
        // longer span it.
        for (Vec2 p : {Vec2{-h.x, -h.y}, Vec2{h.x, h.y}, Vec2{-h.x, h.y}, Vec2{h.x, -h.y}})
            Grow(b, t.TransformPoint(p));
    }
    return b;
}

void RegisterRenderComponents(ComponentRegistry& registry) {
    registry.Add<Camera>("Camera");
    registry.Add<ShapeRenderer>("ShapeRenderer");
    registry.Add<SpriteRenderer>("SpriteRenderer");
}

void RegisterIndicatorComponents(ComponentRegistry& registry) {
    registry.Add<OffScreenTarget>("OffScreenTarget");
}

}  // namespace zeph
