// Where an off-screen target's pointer sits: on the ray from the screen's centre towards
// the target, pulled in from the screen's edge by a margin. Pure pixel math, so the
// overlay can be checked without a window.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/math.h"

namespace zeph {

struct EdgePointer {
    Vec2 tip;  // pixels, inside the screen by at least the margin
    Vec2 dir;  // unit, from the screen's centre towards the target
};

// None while `target` (pixels, y down) is on the screen of `size` pixels.
inline std::optional<EdgePointer> PlaceEdgePointer(Vec2 target, Vec2 size, float margin) {
    if (target.x >= 0 && target.x <= size.x && target.y >= 0 && target.y <= size.y) return std::nullopt;
    const Vec2 centre = size * 0.5f;
    const Vec2 d = target - centre;
    const float hx = std::max(centre.x - margin, 0.0f);
    const float hy = std::max(centre.y - margin, 0.0f);
    // The nearer of the two inset edges the ray crosses; the target is off screen, so d
    // is never zero and the ray leaves the inset rectangle before reaching it.
    float t = INFINITY;
    if (std::abs(d.x) > 1e-6f) t = std::min(t, hx / std::abs(d.x));
    if (std::abs(d.y) > 1e-6f) t = std::min(t, hy / std::abs(d.y));
    Vec2 tip = centre + d * t;
    tip.x = Clamp(tip.x, centre.x - hx, centre.x + hx);
    tip.y = Clamp(tip.y, centre.y - hy, centre.y + hy);
    return EdgePointer{tip, d.Normalized()};
}

// A rectangle of pixels, y down.
struct PixelBox {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The part of a screen of `size` pixels where pointers may sit: below what the HUD keeps at
// the top (its bar, counters, menu button) and above what it and the on-screen controls
// keep at the bottom. A box belongs to the top when its middle is in the upper half. With
// too little room left, the whole screen.
inline PixelBox PlayArea(Vec2 size, const std::vector<PixelBox>& keepOut, float minHeight) {
    PixelBox area{0, 0, size.x, size.y};
    for (const PixelBox& b : keepOut) {
        if ((b.top + b.bottom) * 0.5f < size.y * 0.5f) area.top = std::max(area.top, b.bottom);
        else area.bottom = std::min(area.bottom, b.top);
    }
    if (area.bottom - area.top < minHeight) return PixelBox{0, 0, size.x, size.y};
    return area;
}

// The pointers of several targets (pixels, y down) on a screen of `size`: each on the ray
// from the play area's middle towards its target, at the play area's edge pulled in by
// `margin`, and pointers closer than `spacing` along that edge pushed apart (each still
// aiming at its own target). None for a target on the screen.
inline std::vector<std::optional<EdgePointer>> PlaceEdgePointers(const std::vector<Vec2>& targets, Vec2 size,
                                                                PixelBox area, float margin, float spacing) {
    std::vector<std::optional<EdgePointer>> out(targets.size());
    const float l = std::min(area.left + margin, (area.left + area.right) * 0.5f);
    const float r = std::max(area.right - margin, l);
    const float t = std::min(area.top + margin, (area.top + area.bottom) * 0.5f);
    const float b = std::max(area.bottom - margin, t);
    const Vec2 centre{(l + r) * 0.5f, (t + b) * 0.5f};
    const float w = r - l, h = b - t, perimeter = 2 * (w + h);
    // Along the inset edge, clockwise from the top left corner.
    auto along = [&](Vec2 p) {
        const float dTop = std::abs(p.y - t), dRight = std::abs(p.x - r), dBottom = std::abs(p.y - b),
                    dLeft = std::abs(p.x - l);
        const float m = std::min({dTop, dRight, dBottom, dLeft});
        if (m == dTop) return p.x - l;
        if (m == dRight) return w + (p.y - t);
        if (m == dBottom) return w + h + (r - p.x);
        return 2 * w + h + (b - p.y);
    };
    auto at = [&](float s) {
        s = std::fmod(std::fmod(s, perimeter) + perimeter, perimeter);
        if (s <= w) return Vec2{l + s, t};
        if (s <= w + h) return Vec2{r, t + (s - w)};
        if (s <= 2 * w + h) return Vec2{r - (s - w - h), b};
        return Vec2{l, b - (s - 2 * w - h)};
    };
    struct Placed {
        size_t index;
        float s;
    };
    std::vector<Placed> placed;
    for (size_t i = 0; i < targets.size(); ++i) {
        const Vec2 p = targets[i];
        if (p.x >= 0 && p.x <= size.x && p.y >= 0 && p.y <= size.y) continue;
        const Vec2 d = p - centre;
        float k = INFINITY;
        if (std::abs(d.x) > 1e-6f) k = std::min(k, (w * 0.5f) / std::abs(d.x));
        if (std::abs(d.y) > 1e-6f) k = std::min(k, (h * 0.5f) / std::abs(d.y));
        if (!std::isfinite(k)) k = 0;
        Vec2 tip = centre + d * k;
        tip.x = Clamp(tip.x, l, r);
        tip.y = Clamp(tip.y, t, b);
        placed.push_back({i, along(tip)});
    }
    if (placed.empty()) return out;
    std::sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) { return x.s < y.s; });
    // Never more room asked than the edge has.
    const float gap = perimeter > 0 ? std::min(spacing, perimeter / static_cast<float>(placed.size())) : 0;
    for (size_t i = 1; i < placed.size(); ++i) placed[i].s = std::max(placed[i].s, placed[i - 1].s + gap);
    // Pushed round to the first one again: so many that they share the edge out evenly.
    if (placed.back().s - placed.front().s > perimeter - gap)
        for (size_t i = 1; i < placed.size(); ++i)
            placed[i].s = placed.front().s + perimeter * static_cast<float>(i) / static_cast<float>(placed.size());
    for (const Placed& p : placed) {
        const Vec2 tip = at(p.s);
        const Vec2 d = targets[p.index] - tip;
        out[p.index] = EdgePointer{tip, d.SqrMagnitude() > 0 ? d.Normalized() : Vec2{0, -1}};
    }
    return out;
}

}  // namespace zeph
