// Where an off-screen target's pointer sits: on the ray from the screen's centre towards
// the target, pulled in from the screen's edge by a margin. Pure pixel math, so the
// overlay can be checked without a window.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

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

}  // namespace zeph
