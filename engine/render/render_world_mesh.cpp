/*
 * Turns polygons, lines and discs into triangles appended to one vertex and one index array, so
 * that several shapes can share a single batch. Edges look smooth because solid vertices are
 * joined to copies with zero alpha about a pixel further out, and the rasteriser blends between
 * them. The three shape methods reserve room with Grow first, then write vertices, then fill a
 * resized stretch of indices through a raw pointer. Fill and Stroke share normals_ as working
 * space, so a Mesh can't be built from two threads at once.
 */
#include "engine/render/render_world_mesh.h"

#include <algorithm>
#include <cmath>

namespace zeph {

namespace {

constexpr float kFringe = 1.0f;  // pixels of fade outside a filled edge
// A corner sharper than this is clipped rather than drawn as a long spike.
constexpr float kMiterLimit = 3.0f;

float Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

// Shoelace sum: the sign tells the winding. The points (0,0), (1,0), (1,1) give +0.5 and the
// reverse order gives -0.5.
float SignedArea(std::span<const Vec2> p) {
    float a = 0;
    for (size_t i = 0, n = p.size(); i < n; ++i) a += Cross(p[i], p[(i + 1) % n]);
    return a * 0.5f;
}

// The offset that keeps a mitred corner `distance` away from both of its edges.
Vec2 Miter(Vec2 n0, Vec2 n1) {
    // For a right angle with normals (1,0) and (0,1), m is (0.71,0.71) and d is 0.71, giving
    // (1,1): one unit from both edges. The floor on d limits the result to three times the
    // distance.
    Vec2 m = (n0 + n1).Normalized();
    if (m.SqrMagnitude() == 0) return n0;  // the edges double back on each other
    float d = std::max(Dot(m, n0), 1 / kMiterLimit);
    return m / d;
}

// The directions to the corners of a disc of `segments` sides, worked out once per count:
// particles draw thousands of discs a second from a handful of counts.
const std::vector<Vec2>& DiscDirections(int segments) {
    // The reference returned points into this table, which moves its entries when a larger count
    // arrives, so use it before calling again. Being per thread, the table needs no lock.
    thread_local std::vector<std::vector<Vec2>> byCount;
    const size_t n = static_cast<size_t>(std::max(segments, 0));
    if (byCount.size() <= n) byCount.resize(n + 1);
    std::vector<Vec2>& dirs = byCount[n];
    if (dirs.size() != n)
        for (int k = 0; k < segments; ++k) {
            float a = 2 * kPi * static_cast<float>(k) / static_cast<float>(segments);
            dirs.push_back(Vec2{std::cos(a), std::sin(a)});
        }
    return dirs;
}

Vec2 LeftNormal(Vec2 from, Vec2 to) {
    Vec2 d = (to - from).Normalized();
    return {-d.y, d.x};
}

}  // namespace

SDL_Color ToSdlColor(Color c, float alphaScale) {
    // Clamping comes before the cast because a float outside 0..255 has no defined Uint8 value;
    // adding 0.5 rounds, so 0.5 becomes 128.
    auto u8 = [](float v) { return static_cast<Uint8>(Clamp01(v) * 255 + 0.5f); };
    return {u8(c.r), u8(c.g), u8(c.b), u8(c.a * alphaScale)};
}

int CircleSegments(float pixelRadius) {
    constexpr float kTolerance = 0.33f;
    // At tiny radii the quotient below would push the acos argument under -1, or divide by zero.
    if (pixelRadius <= kTolerance) return 8;
    // A side spanning twice the angle t strays from the circle by radius * (1 - cos t); solving
    // for the tolerance gives pi / t sides. A radius of 10 gives 12.2, rounded up to 13.
    float n = kPi / std::acos(1 - kTolerance / pixelRadius);
    return std::clamp(static_cast<int>(std::ceil(n)), 8, 128);
}

void Mesh::Grow(size_t v, size_t i) {
    if (vertices.size() + v > vertices.capacity())
        vertices.reserve(std::max(vertices.size() + v, 2 * vertices.capacity()));
    if (indices.size() + i > indices.capacity()) indices.reserve(std::max(indices.size() + i, 2 * indices.capacity()));
}

void Mesh::Fill(std::span<const Vec2> pts, std::span<const int> tris, SDL_Color color) {
    const int n = static_cast<int>(pts.size());
    if (n < 3 || color.a == 0) return;
    const size_t nn = static_cast<size_t>(n);
    // Each corner gets a solid and a clear vertex, and each edge two fringe triangles: a square of
    // two triangles takes 8 vertices and 30 indices.
    Grow(2 * nn, tris.size() + 6 * nn);
    const int base = static_cast<int>(vertices.size());
    for (Vec2 p : pts) vertices.push_back(SDL_Vertex{{p.x, p.y}, color, {0, 0}});
    const size_t firstIndex = indices.size();
    indices.resize(firstIndex + tris.size() + 6 * nn);
    // This pointer stays valid down to the last loop because nothing resizes indices again; only
    // vertices grows meanwhile.
    int* out = indices.data() + firstIndex;
    for (int i : tris) *out++ = base + i;

    // Outward normals of the edges: which side is out depends on the winding on screen
    // (a mirrored object turns it over).
    const float side = SignedArea(pts) >= 0 ? 1.0f : -1.0f;
    normals_.resize(nn);
    for (int i = 0; i < n; ++i) normals_[i] = LeftNormal(pts[i], pts[i + 1 < n ? i + 1 : 0]) * -side;
    SDL_Color clear = color;
    clear.a = 0;
    const int outer = static_cast<int>(vertices.size());
    for (int i = 0; i < n; ++i) {
        Vec2 n0 = normals_[i > 0 ? i - 1 : n - 1], n1 = normals_[i];
        // A repeated point makes an edge with no direction, so the corner borrows the normal of
        // its other edge.
        if (n0.SqrMagnitude() == 0) n0 = n1;
        if (n1.SqrMagnitude() == 0) n1 = n0;
        const Vec2 p = pts[i] + Miter(n0, n1) * kFringe;
        vertices.push_back(SDL_Vertex{{p.x, p.y}, clear, {0, 0}});
    }
    // Joins each solid edge to its faded copy with two triangles; the clear vertices stand in the
    // same order as the solid ones, so i and j serve both rings.
    for (int i = 0; i < n; ++i) {
        int j = i + 1 < n ? i + 1 : 0;
        out[0] = base + i, out[1] = base + j, out[2] = outer + j;
        out[3] = base + i, out[4] = outer + j, out[5] = outer + i;
        out += 6;
    }
}

void Mesh::Stroke(std::span<const Vec2> pts, bool closed, float width, SDL_Color color) {
    if (width <= 0 || color.a == 0) return;
    // Repeated points have no direction; leave them out.
    scratch_.clear();
    for (Vec2 p : pts)
        if (scratch_.empty() || (p - scratch_.back()).SqrMagnitude() > 1e-6f) scratch_.push_back(p);
    // A loop whose last point repeats the first would otherwise end in an edge with no direction.
    if (closed && scratch_.size() > 2 && (scratch_.front() - scratch_.back()).SqrMagnitude() <= 1e-6f)
        scratch_.pop_back();
    const int n = static_cast<int>(scratch_.size());
    if (n < 2) return;
    // Two points closed into a loop would draw the same segment there and back, one over the
    // other.
    if (closed && n < 3) closed = false;

    if (width < 1) color.a = static_cast<Uint8>(color.a * width);
    // The fade is centred on the nominal border: a width of 4 is solid to 1.5 and clear at 2.5, so
    // it is half faded at 2. Up to a width of 1 the solid core shrinks to nothing and alpha
    // carries the thinness.
    const float core = std::max(width * 0.5f - 0.5f, 0.0f);
    const float edge = core + kFringe;
    SDL_Color clear = color;
    clear.a = 0;

    const int segments = closed ? n : n - 1;
    normals_.resize(static_cast<size_t>(segments));
    for (int s = 0; s < segments; ++s) normals_[s] = LeftNormal(scratch_[s], scratch_[(s + 1) % n]);

    Grow(4 * static_cast<size_t>(n), 18 * static_cast<size_t>(segments));
    const int base = static_cast<int>(vertices.size());
    // Each point becomes four vertices across the line: clear, solid, solid, clear. The index loop
    // counts on this order and on the stride of four.
    for (int i = 0; i < n; ++i) {
        Vec2 m;
        if (closed)
            m = Miter(normals_[(i + n - 1) % n], normals_[i]);
        else if (i == 0)
            m = normals_[0];
        else if (i == n - 1)
            m = normals_[n - 2];
        else
            m = Miter(normals_[i - 1], normals_[i]);
        Vec2 p = scratch_[i];
        Add(p + m * edge, clear);
        Add(p + m * core, color);
        Add(p - m * core, color);
        Add(p - m * edge, clear);
    }
    const size_t firstIndex = indices.size();
    indices.resize(firstIndex + 18 * static_cast<size_t>(segments));
    int* out = indices.data() + firstIndex;
    for (int s = 0; s < segments; ++s) {
        int a = base + 4 * s, b = base + 4 * (s + 1 < n ? s + 1 : 0);
        // Three strips lie between the four rails, the outer two fading and the middle one solid,
        // hence 18 indices a segment.
        for (int k = 0; k < 3; ++k) {
            out[0] = a + k, out[1] = b + k, out[2] = b + k + 1;
            out[3] = a + k, out[4] = b + k + 1, out[5] = a + k + 1;
            out += 6;
        }
    }
}

void Mesh::SoftDisc(Vec2 centre, float radius, float core, SDL_Color color, int segments) {
    if (radius <= 0 || color.a == 0) return;
    SDL_Color clear = color;
    clear.a = 0;
    // With a core there are two rings, solid then clear, stored in alternation; without one the
    // colour fades straight from the centre to the rim. Eight sides take 17 vertices and 72
    // indices with a core, 9 and 24 without.
    const bool solid = core > 0;
    const size_t count = static_cast<size_t>(std::max(segments, 0));
    Grow(1 + (solid ? 2 : 1) * count, (solid ? 9 : 3) * count);
    const int mid = Add(centre, color);
    const int ring = static_cast<int>(vertices.size());
    const std::vector<Vec2>& dirs = DiscDirections(segments);
    for (int k = 0; k < segments; ++k) {
        const Vec2 dir = dirs[static_cast<size_t>(k)];
        if (solid) Add(centre + dir * (radius * core), color);
        Add(centre + dir * radius, clear);
    }
    const int per = solid ? 2 : 1;
    const size_t firstIndex = indices.size();
    indices.resize(firstIndex + (solid ? 9 : 3) * count);
    int* out = indices.data() + firstIndex;
    for (int k = 0; k < segments; ++k) {
        // The last side wraps to the first ring vertex, so the seam shares its vertices. With a
        // core, i and j are on the inner ring and i + 1 and j + 1 on the rim.
        int i = ring + per * k, j = ring + per * (k + 1 < segments ? k + 1 : 0);
        out[0] = mid, out[1] = i, out[2] = j;
        out += 3;
        if (solid) {
            out[0] = i, out[1] = j, out[2] = j + 1;
            out[3] = i, out[4] = j + 1, out[5] = i + 1;
            out += 6;
        }
    }
}

}  // namespace zeph
