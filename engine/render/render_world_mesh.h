// Geometry for SDL_RenderGeometry, built in pixels: filled polygons with a soft
// pixel-wide edge (SDL's triangles have no anti-aliasing of their own), mitred strokes,
// soft discs for particles; concave outlines are cut by the shared triangulator.
#pragma once

#include <SDL.h>

#include <span>
#include <vector>

#include "engine/core/triangulate.h"
#include "platform/math.h"

namespace zeph {

SDL_Color ToSdlColor(Color c, float alphaScale = 1);

// How many sides a circle of `pixelRadius` needs to look round: its flat sides stay
// within a third of a pixel of the true circle.
int CircleSegments(float pixelRadius);

struct Mesh {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;

    void Clear() {
        vertices.clear();
        indices.clear();
    }
    bool Empty() const { return indices.empty(); }
    int Add(Vec2 p, SDL_Color c, Vec2 uv = {}) {
        vertices.push_back(SDL_Vertex{{p.x, p.y}, c, {uv.x, uv.y}});
        return static_cast<int>(vertices.size()) - 1;
    }
    void Triangle(int a, int b, int c) {
        const size_t at = indices.size();
        indices.resize(at + 3);
        int* out = indices.data() + at;
        out[0] = a, out[1] = b, out[2] = c;
    }
    // A filled polygon of screen points and its triangles (`tris` index into `points`),
    // with a fringe fading out over a pixel outside its edge.
    void Fill(std::span<const Vec2> points, std::span<const int> tris, SDL_Color color);
    // A line of `width` pixels along `points`, closed into a loop or open; mitred corners
    // and soft sides. Lines thinner than a pixel fade rather than vanish.
    void Stroke(std::span<const Vec2> points, bool closed, float width, SDL_Color color);
    // A disc solid out to `core` (0..1) of its radius, fading to nothing at the rim.
    void SoftDisc(Vec2 centre, float radius, float core, SDL_Color color, int segments);

private:
    // Room for `v` more vertices and `i` more indices, grown as push_back would grow it
    // (doubling), so that a frame's batches settle at their size after a few frames.
    void Grow(size_t v, size_t i);
    std::vector<Vec2> scratch_;
    std::vector<Vec2> normals_;
};

}  // namespace zeph
