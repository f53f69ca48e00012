// Pieces of the interface pass shared by its files: how a widget is placed and coloured
// once the animator looks and scroll views above it have had their say.
#pragma once

#include <SDL.h>

#include <optional>

#include "engine/render/render_context.h"
#include "engine/render/ui_cache.h"
#include "platform/animation.h"
#include "platform/widgets.h"

namespace zeph {

// A uniform scale and a move, in screen pixels: p -> p * scale + offset.
struct UiPlacement {
    float scale = 1;
    Vec2 offset{0, 0};

    Vec2 Apply(Vec2 p) const { return {p.x * scale + offset.x, p.y * scale + offset.y}; }
    SDL_FRect Apply(const SDL_FRect& r) const {
        Vec2 p = Apply(Vec2{r.x, r.y});
        return {p.x, p.y, r.w * scale, r.h * scale};
    }
    // This placement applied after `inner`.
    UiPlacement Then(const UiPlacement& inner) const {
        return {scale * inner.scale, Vec2{scale * inner.offset.x + offset.x, scale * inner.offset.y + offset.y}};
    }
};

// What a widget inherits from the objects above it.
struct UiState {
    UiPlacement placement;
    Color tint{1, 1, 1, 1};          // multiplied into every colour; alpha fades and blinks
    std::optional<SDL_Rect> clip;    // scroll views cut their content to their area
    const UiScreen* screen = nullptr;  // the screen the widget belongs to
    ScrollView* scroll = nullptr;      // the scroll view the widget moves in
};

inline Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// The look of an animator's current state at its state time: how it moves and scales
// the widgets under it (around `centre`) and how it tints them.
struct LookEffect {
    UiPlacement placement;
    Color tint{1, 1, 1, 1};
};
LookEffect EvaluateLook(const StateLook& look, double stateTime, Vec2 centre, float uiScale);

// Clip rectangles: the overlap of two, and setting one on the renderer (none: no clip).
std::optional<SDL_Rect> IntersectClip(const std::optional<SDL_Rect>& outer, const SDL_FRect& area);
void ApplyClip(RenderContext& ctx, const std::optional<SDL_Rect>& clip);

void DrawImage(const Image& image, const UiState& state, RenderContext& ctx, UiCache& cache);
void DrawLabel(const TextLabel& label, const UiState& state, RenderContext& ctx, UiCache& cache);
void DrawInputField(const InputField& field, const UiState& state, RenderContext& ctx, UiCache& cache);
// `focused`: the keyboard's focus is on it, and shows.
void DrawButton(const Button& button, const UiState& state, bool focused, RenderContext& ctx, UiCache& cache);
SDL_FRect ButtonArea(const Button& button, const UiState& state, const RenderContext& ctx);
// The size a label's text is drawn at: its own, or smaller where that would not fit.
float FittedFontSize(const TextLabel& label, const RenderContext& ctx, UiCache& cache);
// Whether the label's text, at the size it is drawn, stays inside its box.
bool LabelFits(const TextLabel& label, const RenderContext& ctx, UiCache& cache);

}  // namespace zeph
