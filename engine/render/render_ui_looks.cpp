// Animator looks on interface widgets, and the clip rectangles of scroll views.
#include <algorithm>
#include <cmath>

#include "engine/render/render_ui_internal.h"

namespace zeph {

namespace {
constexpr double kTau = 6.283185307179586;
}

LookEffect EvaluateLook(const StateLook& look, double stateTime, Vec2 centre, float uiScale) {
    LookEffect e;
    double period = std::max(static_cast<double>(look.period), 1e-3);
    double t = std::max(stateTime, 0.0);
    double wave = std::sin(kTau * t / period);
    float scale = 1;
    if (look.effect == "blink") {
        // Shown for the first half of each period, hidden for the second.
        e.tint.a = std::fmod(t, period) < period / 2 ? 1.0f : 0.0f;
    } else if (look.effect == "pulse") {
        scale = 1 + look.amount * static_cast<float>(wave);
    } else if (look.effect == "scaleIn") {
        // Eased out, so a panel arrives quickly and settles softly at full size.
        double x = std::clamp(t / period, 0.0, 1.0);
        scale = static_cast<float>(1 - std::pow(1 - x, 3));
    } else if (look.effect == "bob") {
        e.placement.offset.y = -look.amount * uiScale * static_cast<float>(wave);  // screen y grows down
    } else if (look.effect == "tint") {
        e.tint = look.tint;
    } else if (look.effect == "fadeOut") {
        // A notice that shows for `period` seconds, then fades out over `amount` seconds.
        double fade = std::max(static_cast<double>(look.amount), 1e-3);
        e.tint.a = static_cast<float>(std::clamp(1 - (t - period) / fade, 0.0, 1.0));
    }
    if (scale != 1) {
        e.placement.scale = scale;
        e.placement.offset.x += centre.x * (1 - scale);
        e.placement.offset.y += centre.y * (1 - scale);
    }
    return e;
}

std::optional<SDL_Rect> IntersectClip(const std::optional<SDL_Rect>& outer, const SDL_FRect& area) {
    SDL_Rect r{static_cast<int>(std::floor(area.x)), static_cast<int>(std::floor(area.y)), 0, 0};
    r.w = std::max(0, static_cast<int>(std::ceil(area.x + area.w)) - r.x);
    r.h = std::max(0, static_cast<int>(std::ceil(area.y + area.h)) - r.y);
    if (!outer) return r;
    SDL_Rect both{0, 0, 0, 0};
    if (!SDL_IntersectRect(&*outer, &r, &both)) return SDL_Rect{r.x, r.y, 0, 0};
    return both;
}

void ApplyClip(RenderContext& ctx, const std::optional<SDL_Rect>& clip) {
    SDL_RenderSetClipRect(ctx.sdl, clip ? &*clip : nullptr);
}

}  // namespace zeph
