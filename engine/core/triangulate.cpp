#include "engine/core/triangulate.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zeph {

namespace {

float Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

float SignedArea(std::span<const Vec2> p) {
    float a = 0;
    for (size_t i = 0, n = p.size(); i < n; ++i) a += Cross(p[i], p[(i + 1) % n]);
    return a * 0.5f;
}

bool InTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    // Counter-clockwise a, b, c; points on an edge count as inside, which only ever
    // turns an ear down.
    return Cross(b - a, p - a) >= 0 && Cross(c - b, p - b) >= 0 && Cross(a - c, p - c) >= 0;
}

// The corners of `p` in the order that runs counter-clockwise.
std::vector<int> CounterClockwise(std::span<const Vec2> p) {
    std::vector<int> v(p.size());
    std::iota(v.begin(), v.end(), 0);
    if (SignedArea(p) < 0) std::reverse(v.begin(), v.end());
    return v;
}

// Every corner of the counter-clockwise order `v` turns left or not at all, and the
// outline goes round once: turning one way, its edges go right, then left, then right
// again (one change of side each way), where a star in one stroke goes round twice.
bool Convex(std::span<const Vec2> p, const std::vector<int>& v) {
    const size_t n = v.size();
    int changes = 0, first = 0, last = 0;
    for (size_t i = 0; i < n; ++i) {
        Vec2 in = p[v[(i + 1) % n]] - p[v[i]], out = p[v[(i + 2) % n]] - p[v[(i + 1) % n]];
        if (!(Cross(in, out) >= 0)) return false;
        const int side = in.x > 0 ? 1 : in.x < 0 ? -1 : 0;
        if (side == 0) continue;
        if (last != 0 && side != last) ++changes;
        if (first == 0) first = side;
        last = side;
    }
    if (first != 0 && first != last) ++changes;
    return changes <= 2;
}

// Which side of the line a->b the point c is on, in doubles: the points of an outline
// can be far apart and close together at once.
int Side(Vec2 a, Vec2 b, Vec2 c) {
    const double v = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
    return (v > 0) - (v < 0);
}

// c on the segment a-b, given that it is on its line.
bool Within(Vec2 a, Vec2 b, Vec2 c) {
    return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
           c.y <= std::max(a.y, b.y);
}

// Segments a-b and c-d have a point in common.
bool SegmentsMeet(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const int s1 = Side(a, b, c), s2 = Side(a, b, d), s3 = Side(c, d, a), s4 = Side(c, d, b);
    if (s1 != s2 && s3 != s4) return true;
    return (s1 == 0 && Within(a, b, c)) || (s2 == 0 && Within(a, b, d)) || (s3 == 0 && Within(c, d, a)) ||
           (s4 == 0 && Within(c, d, b));
}

}  // namespace

bool IsSimpleOutline(std::span<const Vec2> points, size_t* first, size_t* second) {
    // The corners as they are meant, each with its place in `points` for the message.
    std::vector<size_t> at;
    at.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        if (at.empty() || !(points[i] == points[at.back()])) at.push_back(i);
    while (at.size() > 1 && points[at.front()] == points[at.back()]) at.pop_back();
    const size_t n = at.size();
    if (n < 3) return true;
    auto p = [&](size_t k) { return points[at[k % n]]; };
    auto refuse = [&](size_t a, size_t b) {
        if (first) *first = at[a];
        if (second) *second = at[b];
        return false;
    };
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = p(i), b = p(i + 1);
        // The next edge shares a corner with this one; it may only go back over it.
        const Vec2 c = p(i + 2);
        if (Side(a, b, c) == 0 && (double(b.x) - a.x) * (double(c.x) - b.x) + (double(b.y) - a.y) * (double(c.y) - b.y) < 0)
            return refuse(i, (i + 1) % n);
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // the last edge ends where the first starts
            if (SegmentsMeet(a, b, p(j), p(j + 1))) return refuse(i, j);
        }
    }
    return true;
}

bool IsConvexOutline(std::span<const Vec2> points) {
    return points.size() >= 3 && Convex(points, CounterClockwise(points));
}

void Triangulate(std::span<const Vec2> p, std::vector<int>& out, float flatTurn) {
    const int n = static_cast<int>(p.size());
    if (n < 3) return;
    std::vector<int> v = CounterClockwise(p);
    auto turn = [&](int a, int b, int c) { return Cross(p[b] - p[a], p[c] - p[b]); };
    if (Convex(p, v)) {
        for (int i = 1; i + 1 < n; ++i) out.insert(out.end(), {v[0], v[i], v[i + 1]});
        return;
    }

    while (v.size() > 3) {
        const size_t m = v.size();
        bool clipped = false;
        for (size_t i = 0; i < m && !clipped; ++i) {
            int a = v[(i + m - 1) % m], b = v[i], c = v[(i + 1) % m];
            if (turn(a, b, c) <= flatTurn) continue;  // reflex or flat: not an ear
            bool empty = true;
            for (size_t k = 0; k < m && empty; ++k) {
                int q = v[k];
                if (q == a || q == b || q == c) continue;
                if (p[q] == p[a] || p[q] == p[b] || p[q] == p[c]) continue;
                empty = !InTriangle(p[q], p[a], p[b], p[c]);
            }
            if (!empty) continue;
            out.insert(out.end(), {a, b, c});
            v.erase(v.begin() + static_cast<long>(i));
            clipped = true;
        }
        if (clipped) continue;
        // No ear: a flat corner (drop it, it covers nothing) or an outline that crosses
        // itself, which gets a fan rather than nothing.
        bool dropped = false;
        for (size_t i = 0; i < m && !dropped; ++i) {
            if (std::abs(turn(v[(i + m - 1) % m], v[i], v[(i + 1) % m])) <= flatTurn) {
                v.erase(v.begin() + static_cast<long>(i));
                dropped = true;
            }
        }
        if (dropped) continue;
        for (size_t i = 1; i + 1 < v.size(); ++i) out.insert(out.end(), {v[0], v[i], v[i + 1]});
        return;
    }
    out.insert(out.end(), {v[0], v[1], v[2]});
}

}  // namespace zeph
