#include "engine/render/ui_cache.h"

#include <SDL_image.h>

#include "engine/core/read_file.h"
#include "platform/log.h"

namespace zeph {

UiCache& GetUiCache(RenderContext& ctx) {
    if (!ctx.uiCache) ctx.uiCache = std::make_shared<UiCache>(ctx);
    return *static_cast<UiCache*>(ctx.uiCache.get());
}

SDL_Texture* SpriteCache::Get(const std::string& name) {
    auto it = textures_.find(name);
    if (it != textures_.end()) return it->second.get();
    auto path = root_ / "sprites" / (name + ".png");
    if (!IsRegularFile(path)) SDL_SetError("not a regular file");
    SDL_Texture* t = IsRegularFile(path) ? IMG_LoadTexture(sdl_, path.string().c_str()) : nullptr;
    if (t)
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    else if (log_)
        log_->Error("cannot load sprite " + path.string() + ": " + IMG_GetError());
    // A failed load is kept too, so a missing file is reported once, not every frame.
    textures_[name].reset(t);
    return t;
}

void DrawText(RenderContext& ctx, const std::string& utf8, Vec2 pos, float pixelSize, Color color, int align) {
    if (!ctx.sdl || utf8.empty()) return;
    // Plain: a pass that wants a shadow under its text draws one as it likes.
    TextOptions o;
    o.align = align;
    GetUiCache(ctx).text.Draw(utf8, pos, pixelSize, color, o);
}

void EndFrame(RenderContext& ctx) {
    if (ctx.uiCache) GetUiCache(ctx).text.EndFrame();
}

void SetTextLanguage(RenderContext& ctx, const std::string& language) { GetUiCache(ctx).text.SetLanguage(language); }

}  // namespace zeph
