// Drawing one widget: images (plain, rounded or from a sprite, filled from the bottom),
// text labels that shrink to fit their box, buttons and the name entry box.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/utf8.h"
#include "engine/render/render_ui_internal.h"
#include "engine/render/render_world_mesh.h"

namespace zeph {

namespace {

// Clamps before the cast, since converting an out-of-range float to a byte is undefined. The added
// half rounds to nearest: 0.5 gives 128.
Uint8 Channel(float v) { return static_cast<Uint8>(Clamp01(v) * 255 + 0.5f); }

void SetDrawColor(RenderContext& ctx, Color c) {
    SDL_SetRenderDrawBlendMode(ctx.sdl, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(ctx.sdl, Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a));
}

// Weighs the channels by how bright they look to the eye: pure green (0.587) counts as light, pure
// red (0.299) does not. Alpha plays no part.
bool IsLight(Color c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b > 0.55f; }

// Any word other than "left" or "right" means centred.
int AlignOf(const std::string& align) { return align == "left" ? -1 : align == "right" ? 1 : 0; }

// Edges on whole pixels: a bar anchored to the screen's edge touches it, and two panels
// side by side leave no seam.
SDL_Rect Snap(const SDL_FRect& r) {
    // Rounds the edges, not the width: x 0.4 with width 10.3 covers 0 to 11, and a neighbour
    // starting at 10.7 begins at 11 too.
    int x0 = static_cast<int>(std::lround(r.x)), y0 = static_cast<int>(std::lround(r.y));
    int x1 = static_cast<int>(std::lround(r.x + r.w)), y1 = static_cast<int>(std::lround(r.y + r.h));
    return {x0, y0, x1 - x0, y1 - y0};
}

void FillRect(RenderContext& ctx, const SDL_FRect& r, Color c) {
    SDL_Rect px = Snap(r);
    // A sliver can round to no pixels at all, and then nothing is drawn.
    if (px.w <= 0 || px.h <= 0) return;
    SetDrawColor(ctx, c);
    SDL_RenderFillRect(ctx.sdl, &px);
}

// The outline of a rectangle with round corners, clockwise from the top left.
std::vector<Vec2> RoundedOutline(const SDL_FRect& r, float radius) {
    // A radius beyond half the shorter side would make the corner arcs overlap.
    radius = std::clamp(radius, 0.0f, std::min(r.w, r.h) / 2);
    std::vector<Vec2> points;
    const int steps = std::clamp(CircleSegments(radius) / 4, 2, 16);
    // The order must match the angles below: each corner starts a quarter turn after the one
    // before, and with y growing downwards a rising angle runs clockwise on screen.
    const Vec2 centres[4] = {{r.x + r.w - radius, r.y + radius},
                             {r.x + r.w - radius, r.y + r.h - radius},
                             {r.x + radius, r.y + r.h - radius},
                             {r.x + radius, r.y + radius}};
    constexpr float kHalfPi = 1.5707963f;
    for (int corner = 0; corner < 4; ++corner) {
        float start = -kHalfPi + corner * kHalfPi;  // top-right corner starts pointing up
        // Both ends of the arc are included, so the straight sides arise from joining one corner's
        // last point to the next one's first.
        for (int i = 0; i <= steps; ++i) {
            float a = start + kHalfPi * static_cast<float>(i) / static_cast<float>(steps);
            points.push_back({centres[corner].x + radius * std::cos(a), centres[corner].y + radius * std::sin(a)});
        }
    }
    return points;
}

void Render(RenderContext& ctx, Mesh& mesh) {
    if (mesh.Empty()) return;
    // With no texture the vertex colours alone are drawn, and blending has to be on for their
    // alpha to count.
    SDL_SetRenderDrawBlendMode(ctx.sdl, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(ctx.sdl, nullptr, mesh.vertices.data(), static_cast<int>(mesh.vertices.size()),
                       mesh.indices.data(), static_cast<int>(mesh.indices.size()));
}

// Finds or makes the outline for exactly this rectangle and radius, compared by the bits of the
// floats. The reference is good only until a later call empties the cache, so use it before asking
// for another shape.
UiCache::Rounded& RoundedOf(UiCache& cache, const SDL_FRect& r, float radius) {
    std::array<uint32_t, 5> key;
    const float numbers[5] = {r.x, r.y, r.w, r.h, radius};
    std::memcpy(key.data(), numbers, sizeof numbers);
    auto it = cache.rounded.find(key);
    if (it != cache.rounded.end()) return it->second;
    if (cache.rounded.size() >= 64) cache.rounded.clear();  // a gauge filling or a panel sliding in leaves a trail
    UiCache::Rounded& made = cache.rounded[key];
    made.outline = RoundedOutline(r, radius);
    return made;
}

// A radius under one pixel is drawn as a plain rectangle on whole pixels. Otherwise the triangles
// are cut on the first fill and kept with the outline, so a shape that is only stroked never pays
// for them.
void FillRounded(RenderContext& ctx, UiCache& cache, const SDL_FRect& r, float radius, Color c) {
    if (c.a <= 0 || r.w <= 0 || r.h <= 0) return;
    if (radius < 1) {
        FillRect(ctx, r, c);
        return;
    }
    UiCache::Rounded& shape = RoundedOf(cache, r, radius);
    if (!shape.cut) {
        Triangulate(shape.outline, shape.tris);
        shape.cut = true;
    }
    // One scratch mesh serves every fill and stroke, so it is cleared first and rendered before
    // returning.
    Mesh& mesh = cache.mesh;
    mesh.Clear();
    mesh.Fill(shape.outline, shape.tris, ToSdlColor(c));
    Render(ctx, mesh);
}

void StrokeRounded(RenderContext& ctx, UiCache& cache, const SDL_FRect& r, float radius, float width, Color c) {
    if (c.a <= 0 || r.w <= 0 || r.h <= 0) return;
    Mesh& mesh = cache.mesh;
    mesh.Clear();
    mesh.Stroke(RoundedOf(cache, r, radius).outline, true, width, ToSdlColor(c));
    Render(ctx, mesh);
}

// Moves the colour channels towards `b` but keeps the alpha of `a`: 0.5 mixed 0.22 towards black
// gives 0.39.
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a};
}

// Keeps the centre while each side moves by `by`; a negative value shrinks the rectangle.
SDL_FRect Grow(const SDL_FRect& r, float by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

}  // namespace

// The interface pass also takes its touch area from here, so the area stays put while a held
// button is drawn smaller and lower.
SDL_FRect ButtonArea(const Button& button, const UiState& state, const RenderContext& ctx) {
    return state.placement.Apply(ctx.UiRect(button.rect));
}

// Paints from back to front: shadow, face, rim, then focus ring. A disabled button gets neither
// shadow nor rim, and does not react to being held or hovered.
void DrawButton(const Button& button, const UiState& state, bool focused, RenderContext& ctx, UiCache& cache) {
    if (state.tint.a <= 0) return;
    SDL_FRect r = ButtonArea(button, state, ctx);
    // Screen pixels per reference pixel, with the animator's scale included, so every measure
    // below grows with the button.
    const float unit = ctx.UiScale() * state.placement.scale;
    const float radius = button.cornerRadius * unit;
    const bool live = button.interactable;
    Color base = live ? button.color : button.disabledColor;
    if (live && button.held) {
        // Pressed: a shade darker and a touch smaller, sunk onto its shadow.
        base = Mix(base, Color{0, 0, 0, base.a}, 0.22f);
        // With a unit of 1, each side moves in 5 pixels and the face drops 4. The rim and focus
        // ring follow, as they are built from the same rectangle.
        r = Grow(r, -std::max(1.0f, 5 * unit));
        r.y += 4 * unit;
    } else if (live && button.hovered) {
        base = Mix(base, Color{1, 1, 1, base.a}, 0.16f);
    }
    if (live && !button.held) {
        SDL_FRect shadow{r.x, r.y + 8 * unit, r.w, r.h};
        FillRounded(ctx, cache, shadow, radius, Multiply(Color{0.02f, 0.04f, 0.1f, 0.35f}, state.tint));
    }
    FillRounded(ctx, cache, r, radius, Multiply(base, state.tint));
    // A light rim along the top edge gives the card its bevel.
    if (live) StrokeRounded(ctx, cache, Grow(r, -1.5f * unit), radius, std::max(1.0f, 2.5f * unit),
                            Multiply(Color{1, 1, 1, 0.18f}, state.tint));
    if (focused) {
        // The gap is added to the radius as well, so the ring's corners run parallel to the
        // button's.
        float gap = std::max(2.0f, 9 * unit);
        StrokeRounded(ctx, cache, Grow(r, gap), radius + gap, std::max(2.0f, 7 * unit),
                      Multiply(Color{1.0f, 0.86f, 0.25f, 1}, state.tint));
    }
}

void DrawImage(const Image& image, const UiState& state, RenderContext& ctx, UiCache& cache) {
    Color c = Multiply(image.color, state.tint);
    float fill = Clamp01(image.fillAmount);
    if (c.a <= 0 || fill <= 0) return;
    SDL_FRect r = state.placement.Apply(ctx.UiRect(image.rect));
    // Gauges fill from the bottom: keep the lower part of the rectangle (and of the sprite).
    SDL_FRect dst{r.x, r.y + r.h * (1 - fill), r.w, r.h * fill};
    // A null texture, whether no sprite is named or none was obtained, leads to the plain fills
    // below.
    SDL_Texture* tex = image.sprite.empty() ? nullptr : cache.sprites.Get(image.sprite);
    if (!tex && image.cornerRadius > 0) {
        FillRounded(ctx, cache, dst, image.cornerRadius * ctx.UiScale() * state.placement.scale, c);
        return;
    }
    if (!tex) {
        // A sprite that failed to load still shows where it sits, in its tint.
        FillRect(ctx, dst, c);
        return;
    }
    int tw = 0, th = 0;
    SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
    // Cuts the same share off the top of the sprite as off the rectangle, so it is not squashed:
    // at a fill of 0.25, a sprite 100 rows high is drawn from row 75 down.
    int cut = static_cast<int>(std::lround(th * (1 - fill)));
    SDL_Rect src{0, cut, tw, th - cut};
    SDL_Rect px = Snap(dst);
    if (src.h <= 0 || px.w <= 0 || px.h <= 0) return;
    // The tint is stored on the texture, which other images may share, so it is set before every
    // copy.
    SDL_SetTextureColorMod(tex, Channel(c.r), Channel(c.g), Channel(c.b));
    SDL_SetTextureAlphaMod(tex, Channel(c.a));
    SDL_RenderCopy(ctx.sdl, tex, &src, &px);
}

void DrawLabel(const TextLabel& label, const UiState& state, RenderContext& ctx, UiCache& cache) {
    Color c = Multiply(label.color, state.tint);
    if (c.a <= 0 || label.text.empty()) return;
    // The box is left unscaled here. Wrapping and fitting use it as laid out and the scale goes to
    // the text separately, so lines do not break differently while an animator pulses.
    SDL_FRect r = ctx.UiRect(label.rect);
    TextOptions o;
    o.align = AlignOf(label.align);
    o.scale = state.placement.scale;
    o.wrapWidth = r.w;
    o.shadow = IsLight(c);
    // The anchor sits on the edge the text is aligned to, or in the middle when centred.
    float x = o.align < 0 ? r.x : o.align > 0 ? r.x + r.w : r.x + r.w / 2;
    Vec2 anchor = state.placement.Apply(Vec2{x, r.y + r.h / 2});
    cache.text.Draw(label.text, anchor, FittedFontSize(label, ctx, cache), c, o);
}

// The result leaves out the animator's scale, which the caller applies when drawing. It is
// remembered per label, as each try needs a new text layout.
float FittedFontSize(const TextLabel& label, const RenderContext& ctx, UiCache& cache) {
    const float full = label.fontSize * ctx.UiScale();
    SDL_FRect r = ctx.UiRect(label.rect);
    if (label.text.empty() || r.w <= 0 || r.h <= 0) return full;
    // Must come before the reference below is taken, because clearing would leave it dangling.
    if (cache.fits.size() > 512) cache.fits.clear();  // labels of scenes long gone
    UiCache::Fit& kept = cache.fits[&label];
    // The key is only an address, so the text, full size and box are compared too: a changed
    // label, or a new one at an old address, is measured again.
    if (kept.text == label.text && kept.full == full && kept.w == r.w && kept.h == r.h) return kept.size;
    const float least = full * Clamp(label.minFontScale, 0.1f, 1.0f);
    float size = full;
    // Whole pixel sizes, a tenth smaller each try: a handful of layouts, then kept.
    while (size > least) {
        // A full size of 40 with a least of 20 tries 40, 36, 32 and so on. On reaching the least
        // size the loop stops without testing it, so the text may still overflow.
        int px = static_cast<int>(std::lround(size));
        auto lines = cache.text.Layout(label.text, px, r.w);
        // Height may run over by 8 percent and width by one pixel. The widths are checked as well
        // because wrapping alone may leave a line too wide.
        bool fits = cache.text.LineHeight(px) * static_cast<float>(lines.size()) <= r.h * 1.08f;
        for (size_t i = 0; fits && i < lines.size(); ++i) fits = cache.text.LineWidth(lines[i], px) <= r.w + 1;
        if (fits) break;
        size = std::max(least, size * 0.9f);
        if (size == least) break;
    }
    kept = {label.text, full, r.w, r.h, size};
    return size;
}

// Measures again because the least size is accepted untested. The tolerances must stay equal to
// those in `FittedFontSize`, or a size chosen there as fitting could be reported here as too big.
bool LabelFits(const TextLabel& label, const RenderContext& ctx, UiCache& cache) {
    SDL_FRect r = ctx.UiRect(label.rect);
    int px = static_cast<int>(std::lround(FittedFontSize(label, ctx, cache)));
    auto lines = cache.text.Layout(label.text, px, r.w);
    if (cache.text.LineHeight(px) * static_cast<float>(lines.size()) > r.h * 1.08f) return false;
    for (auto& line : lines)
        if (cache.text.LineWidth(line, px) > r.w + 1) return false;
    return true;
}

void DrawInputField(const InputField& field, const UiState& state, RenderContext& ctx, UiCache& cache) {
    const Color box{1, 1, 1, 0.96f}, border{0.16f, 0.24f, 0.38f, 1}, ink{0.08f, 0.11f, 0.18f, 1};
    const Color focusRim{0.16f, 0.55f, 0.95f, 1};
    if (state.tint.a <= 0) return;
    // `raw` sets the text size, which the text renderer scales itself; `r` is the box as it
    // appears on screen.
    SDL_FRect raw = ctx.UiRect(field.rect);
    SDL_FRect r = state.placement.Apply(raw);
    float scale = state.placement.scale;
    const float unit = ctx.UiScale() * scale;

    float edge = std::max(1.0f, std::round(4 * unit));
    float radius = std::min(r.h * 0.3f, 28 * unit);
    // The border is a full rounded fill with a smaller one laid over it. Taking the edge off the
    // inner radius keeps the rim even around the corners.
    FillRounded(ctx, cache, r, radius, Multiply(field.focused ? focusRim : border, state.tint));
    SDL_FRect inside{r.x + edge, r.y + edge, r.w - 2 * edge, r.h - 2 * edge};
    FillRounded(ctx, cache, inside, std::max(0.0f, radius - edge), Multiply(box, state.tint));

    // What shows: the text with the input method's composition at the caret. Once it is
    // longer than the box, the caret stays in view and the start slides out on the left.
    const size_t caret = std::min(field.caret, field.text.size());
    // The caret is a byte offset, limited to the text's length above because `substr` throws when
    // started past the end.
    const std::string before = field.text.substr(0, caret), after = field.text.substr(caret);
    const std::string shown = before + field.composition + after;
    float size = raw.h * 0.5f;
    int px = static_cast<int>(std::lround(size));
    float pad = raw.h * 0.3f * scale;
    float left = r.x + pad, right = r.x + r.w - pad;
    auto width = [&](const std::string& t) { return t.empty() ? 0.0f : cache.text.LineWidth(t, px) * scale; };
    // The composition's caret counts characters while `substr` needs bytes: after one character of
    // three bytes this is 3. A caret past the end gives the whole length.
    size_t compCaretBytes = 0;
    {
        int n = 0;
        ForEachUtf8(field.composition, [&](char32_t, size_t at, size_t len) {
            if (n++ < field.compositionCaret) compCaretBytes = at + len;
        });
    }
    const float caretX = width(before + field.composition.substr(0, compCaretBytes));
    // With edges at 20 and 220, a caret 100 along leaves the start at 20, while one 250 along
    // moves it to -30, which puts the caret right on 220.
    const float start = std::min(left, right - caretX);
    float midY = r.y + r.h / 2;
    // Cuts the text to the inside of the border and to the scroll view around it, so what slides
    // out on the left does not show.
    auto clip = IntersectClip(state.clip, inside);
    ApplyClip(ctx, clip);
    TextOptions o;
    o.align = -1;
    o.scale = scale;
    cache.text.Draw(shown, Vec2{start, midY}, size, Multiply(ink, state.tint), o);
    if (!field.composition.empty()) {
        // Text still being composed is underlined, as input methods show it.
        float x0 = start + width(before), x1 = x0 + width(field.composition);
        FillRect(ctx, SDL_FRect{x0, midY + r.h * 0.24f, x1 - x0, std::max(1.0f, 3 * unit)}, Multiply(ink, state.tint));
    }
    // The caret blinks once a second while the box has the keyboard.
    if (field.focused && std::fmod(ctx.realTime, 1.0) < 0.5) {
        // At least two pixels wide, so the caret stays visible in a small box.
        float caretW = std::max(2.0f, std::round(raw.h * 0.045f * scale));
        float caretH = r.h * 0.6f;
        SDL_FRect bar{start + caretX, midY - caretH / 2, caretW, caretH};
        FillRect(ctx, bar, Multiply(ink, state.tint));
    }
    // Puts back the clip the field was given; otherwise the widgets drawn next would be cut to
    // this box.
    ApplyClip(ctx, state.clip);
}

}  // namespace zeph
