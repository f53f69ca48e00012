// What the interface pass keeps between frames (in RenderContext::uiCache): the text
// renderer and the sprite textures of images. Made on first use, freed with the context.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/render/render_context.h"
#include "engine/render/render_world_mesh.h"
#include "engine/render/text.h"

namespace zeph {

class SpriteCache {
public:
    SpriteCache(SDL_Renderer* sdl, std::filesystem::path contentRoot, Log* log)
        : sdl_(sdl), root_(std::move(contentRoot)), log_(log) {}
    // content/sprites/NAME.png, loaded on first use; null (said once in the log) when
    // it cannot be read.
    SDL_Texture* Get(const std::string& name);

private:
    struct Deleter {
        void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    };
    SDL_Renderer* sdl_;
    std::filesystem::path root_;
    Log* log_;
    std::map<std::string, std::unique_ptr<SDL_Texture, Deleter>> textures_;
};

struct UiCache {
    explicit UiCache(RenderContext& ctx)
        : text(ctx.sdl, ctx.contentRoot, ctx.log), sprites(ctx.sdl, ctx.contentRoot, ctx.log) {}
    TextRenderer text;
    SpriteCache sprites;
    // The size each label was last fitted at, and for what: refitted only when its text
    // or its box changes.
    struct Fit {
        std::string text;
        float full = 0, w = 0, h = 0, size = 0;
    };
    std::map<const void*, Fit> fits;
    // Rounded outlines by their rectangle and corner radius (the bits of the five
    // numbers), with a filled one's cut: the screens' buttons and panels stand still, and
    // their corners would otherwise be worked out (and the outline cut) every frame.
    struct Rounded {
        std::vector<Vec2> outline;
        std::vector<int> tris;
        bool cut = false;
    };
    std::map<std::array<uint32_t, 5>, Rounded> rounded;
    Mesh mesh;  // the room a widget's triangles are built in
    // The interface's roots, kept as objects come and go the way the world pass keeps
    // its list (see render_world.cpp): a new object's widget may add a root at the end;
    // a removed object that held a widget, or any other change of the walk, gathers them
    // all again. `widgetHolders` are compared by address only.
    std::vector<Transform*> roots;
    std::unordered_set<const Transform*> rootSet;
    std::unordered_set<const GameObject*> widgetHolders;
    std::vector<const GameObject*> gone;
    uint64_t rootsStamp = 0, rootsStructure = 0, rootsNewest = 0, rootsRemoved = 0;
};

UiCache& GetUiCache(RenderContext& ctx);

}  // namespace zeph
