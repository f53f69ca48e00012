// What every drawing pass shares for one frame: the SDL renderer, the drawable size, the
// game camera's view and the screen layout of the interface. Engine-only (it holds SDL).
#pragma once

#include <SDL.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/widgets.h"

namespace zeph {

class Component;
class Log;
class World;

struct RenderContext {
    SDL_Renderer* sdl = nullptr;
    int width = 0, height = 0;  // drawable pixels (high-DPI aware)
    Vec2 camCenter;             // world point at the middle of the screen
    float camHalfHeight = 22;   // world units from the middle to the top edge
    double realTime = 0;
    Log* log = nullptr;
    std::filesystem::path contentRoot;
    // Each pass keeps its own caches (textures, fonts, particles) here, made on first use.
    std::shared_ptr<void> worldCache, uiCache, controlsCache;
    // Where the interface pass drew what a pointer can touch (buttons, fields, scroll
    // views), in drawing order: the window's input finds what is under a finger here.
    struct UiHit {
        std::weak_ptr<Component> widget;
        SDL_FRect area;
        std::optional<SDL_Rect> clip;
    };
    std::vector<UiHit> uiHits;
    // What the flight's HUD (the screen that is not modal) covered in the last interface
    // pass: the off-screen pointers keep clear of it.
    std::vector<SDL_FRect> hudAreas;
    // The window draws the on-screen sticks and buttons over the flight.
    bool touchControlsShown = false;

    float PixelsPerUnit() const { return height / (2 * camHalfHeight); }
    // World x-y to pixels (y grows downwards on screen).
    Vec2 WorldToScreen(Vec2 w) const {
        float s = PixelsPerUnit();
        return {width * 0.5f + (w.x - camCenter.x) * s, height * 0.5f - (w.y - camCenter.y) * s};
    }
    Vec2 ScreenToWorld(Vec2 p) const {
        float s = PixelsPerUnit();
        return {camCenter.x + (p.x - width * 0.5f) / s, camCenter.y - (p.y - height * 0.5f) / s};
    }
    // The interface is laid out on a 1080 x 1920 reference screen, scaled to fit.
    float UiScale() const { return std::min(width / 1080.0f, height / 1920.0f); }
    // A layout's rectangle in pixels: x, y of its top-left corner, w, h.
    SDL_FRect UiRect(const RectLayout& r) const {
        float s = UiScale();
        float ax = r.anchor.x * width, ay = (1 - r.anchor.y) * height;
        float w = r.size.x * s, h = r.size.y * s;
        float cx = ax + r.offset.x * s, cy = ay - r.offset.y * s;
        return {cx - r.pivot.x * w, cy - (1 - r.pivot.y) * h, w, h};
    }
};

// The passes, in drawing order. Each is one file of the engine.
void DrawWorld(World& world, RenderContext& ctx);    // render_world.cpp: shapes, sprites, particles, text meshes
void DrawOverlay(World& world, RenderContext& ctx);  // render_world.cpp: off-screen target pointers
void DrawUi(World& world, RenderContext& ctx);       // render_ui.cpp: widgets of the active scene

// Text, shared by every pass (render_ui.cpp). `pos` is the anchor point in pixels;
// `align` is -1 left, 0 centre, +1 right; the text is vertically centred on pos.
void DrawText(RenderContext& ctx, const std::string& utf8, Vec2 pos, float pixelSize, Color color,
              int align = 0);
// A frame is drawn: the passes' caches let go of what no recent frame used.
void EndFrame(RenderContext& ctx);
// The font for a language ("english", "japanese", ... as the language tables name them);
// the renderer picks one that covers its characters. Set by the language code later.
void SetTextLanguage(RenderContext& ctx, const std::string& language);
// Whether a label's text, at the size the interface pass draws it (smaller where its own
// would not fit), stays inside its box; and what characters of it no font can draw.
bool LabelFitsItsBox(const TextLabel& label, RenderContext& ctx);
std::u32string UndrawableCharacters(const TextLabel& label, RenderContext& ctx);

}  // namespace zeph
