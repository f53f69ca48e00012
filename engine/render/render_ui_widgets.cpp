// Drawing one widget: images (plain or from a sprite, filled from the bottom), text
// labels and the name entry box.
#include <algorithm>
#include <cmath>

#include "engine/render/render_ui_internal.h"

namespace zeph {

namespace {

Uint8 Channel(float v) { return static_cast<Uint8>(Clamp01(v) * 255 + 0.5f); }

void SetDrawColor(RenderContext& ctx, Color c) {
    SDL_SetRenderDrawBlendMode(ctx.sdl, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(ctx.sdl, Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a));
}

bool IsLight(Color c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b > 0.55f; }

int AlignOf(const std::string& align) { return align == "left" ? -1 : align == "right" ? 1 : 0; }

// Edges on whole pixels: a bar anchored to the screen's edge touches it, and two panels
// side by side leave no seam.
SDL_Rect Snap(const SDL_FRect& r) {
    int x0 = static_cast<int>(std::lround(r.x)), y0 = static_cast<int>(std::lround(r.y));
    int x1 = static_cast<int>(std::lround(r.x + r.w)), y1 = static_cast<int>(std::lround(r.y + r.h));
    return {x0, y0, x1 - x0, y1 - y0};
}

void FillRect(RenderContext& ctx, const SDL_FRect& r, Color c) {
    SDL_Rect px = Snap(r);
    if (px.w <= 0 || px.h <= 0) return;
    SetDrawColor(ctx, c);
    SDL_RenderFillRect(ctx.sdl, &px);
}

}  // namespace

void DrawImage(const Image& image, const UiState& state, RenderContext& ctx, UiCache& cache) {
    Color c = Multiply(image.color, state.tint);
    float fill = Clamp01(image.fillAmount);
    if (c.a <= 0 || fill <= 0) return;
    SDL_FRect r = state.placement.Apply(ctx.UiRect(image.rect));
    // Gauges fill from the bottom: keep the lower part of the rectangle (and of the sprite).
    SDL_FRect dst{r.x, r.y + r.h * (1 - fill), r.w, r.h * fill};
    SDL_Texture* tex = image.sprite.empty() ? nullptr : cache.sprites.Get(image.sprite);
    if (!tex) {
        // A sprite that failed to load still shows where it sits, in its tint.
        FillRect(ctx, dst, c);
        return;
    }
    int tw = 0, th = 0;
    SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
    int cut = static_cast<int>(std::lround(th * (1 - fill)));
    SDL_Rect src{0, cut, tw, th - cut};
    SDL_Rect px = Snap(dst);
    if (src.h <= 0 || px.w <= 0 || px.h <= 0) return;
    SDL_SetTextureColorMod(tex, Channel(c.r), Channel(c.g), Channel(c.b));
    SDL_SetTextureAlphaMod(tex, Channel(c.a));
    SDL_RenderCopy(ctx.sdl, tex, &src, &px);
}

void DrawLabel(const TextLabel& label, const UiState& state, RenderContext& ctx, UiCache& cache) {
    Color c = Multiply(label.color, state.tint);
    if (c.a <= 0 || label.text.empty()) return;
    SDL_FRect r = ctx.UiRect(label.rect);
    TextOptions o;
    o.align = AlignOf(label.align);
    o.scale = state.placement.scale;
    o.wrapWidth = r.w;
    o.shadow = IsLight(c);
    float x = o.align < 0 ? r.x : o.align > 0 ? r.x + r.w : r.x + r.w / 2;
    Vec2 anchor = state.placement.Apply(Vec2{x, r.y + r.h / 2});
    cache.text.Draw(label.text, anchor, label.fontSize * ctx.UiScale(), c, o);
}

void DrawInputField(const InputField& field, const UiState& state, RenderContext& ctx, UiCache& cache) {
    const Color box{1, 1, 1, 0.94f}, border{0.16f, 0.24f, 0.38f, 1}, ink{0.08f, 0.11f, 0.18f, 1};
    if (state.tint.a <= 0) return;
    SDL_FRect raw = ctx.UiRect(field.rect);
    SDL_FRect r = state.placement.Apply(raw);
    float scale = state.placement.scale;

    float edge = std::max(1.0f, std::round(4 * ctx.UiScale() * scale));
    FillRect(ctx, r, Multiply(border, state.tint));
    SDL_FRect inside{r.x + edge, r.y + edge, r.w - 2 * edge, r.h - 2 * edge};
    FillRect(ctx, inside, Multiply(box, state.tint));

    // The text sits left with a margin; once it is longer than the box, its end (where
    // the caret is) stays in view and the start slides out on the left.
    float size = raw.h * 0.5f;
    float pad = raw.h * 0.3f * scale;
    float left = r.x + pad, right = r.x + r.w - pad;
    float textWidth = field.text.empty() ? 0 : cache.text.LineWidth(field.text, static_cast<int>(std::lround(size))) * scale;
    float start = std::min(left, right - textWidth);
    float midY = r.y + r.h / 2;
    auto clip = IntersectClip(state.clip, inside);
    ApplyClip(ctx, clip);
    TextOptions o;
    o.align = -1;
    o.scale = scale;
    cache.text.Draw(field.text, Vec2{start, midY}, size, Multiply(ink, state.tint), o);
    // The caret blinks once a second, as text fields do.
    if (std::fmod(ctx.realTime, 1.0) < 0.5) {
        float caretW = std::max(2.0f, std::round(raw.h * 0.045f * scale));
        float caretH = r.h * 0.6f;
        SDL_FRect caret{start + textWidth + caretW * 0.5f, midY - caretH / 2, caretW, caretH};
        FillRect(ctx, caret, Multiply(ink, state.tint));
    }
    ApplyClip(ctx, state.clip);
}

}  // namespace zeph
