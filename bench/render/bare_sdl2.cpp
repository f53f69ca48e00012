/*
 * Replays recorded SDL calls from a list, one frame per call to Frame(). The constructor opens the
 * window and renderer and builds one texture for each recorded one, and the recorded operations
 * then refer to those textures by index. A cursor into the list carries over between calls, so a
 * long recording plays through in order and then starts over. The recording is held by reference
 * and must outlive the player.
 */
#include "bench/render/bare_sdl2.h"

namespace zeph::bench {

// Each early return leaves renderer_ null, which is what ok() reports; check it before calling
// Frame().
BareSdl2::BareSdl2(const RecordedFrame& frame) : frame_(frame) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return;
    // SDL reads this hint when a texture is created, so it has to be set before the loop below.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    window_ = SDL_CreateWindow("bare SDL2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, frame.width, frame.height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) return;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return;
    // Stand-ins of the same size and format as the game's textures (glyph runs, sprites):
    // the drawing costs the same whatever the pixels hold.
    for (const RecordedTexture& t : frame.textures) {
        SDL_Texture* tex = SDL_CreateTexture(renderer_, t.format, SDL_TEXTUREACCESS_STATIC, t.w, t.h);
        if (tex) {
            std::vector<Uint32> pixels(static_cast<size_t>(t.w) * static_cast<size_t>(t.h), 0x80ffffffu);
            SDL_UpdateTexture(tex, nullptr, pixels.data(), t.w * 4);
            SDL_SetTextureBlendMode(tex, static_cast<SDL_BlendMode>(t.blend));
            SDL_SetTextureColorMod(tex, t.r, t.g, t.b);
            SDL_SetTextureAlphaMod(tex, t.a);
        }
        // A failed texture is still pushed, as null, so that positions here keep matching the
        // indices in op.texture.
        textures_.push_back(tex);
    }
}

BareSdl2::~BareSdl2() {
    // Textures go before their renderer, and the renderer before its window.
    for (SDL_Texture* t : textures_)
        if (t) SDL_DestroyTexture(t);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void BareSdl2::Frame() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    SDL_Renderer* r = renderer_;
    // With ops Clear, Fill, Present, Clear, Copy, Present, the first call stops with next_ at 3,
    // the second at 6, and the third wraps to 0. A list without a Present is drawn whole by each
    // call.
    if (next_ >= frame_.ops.size()) next_ = 0;
    while (next_ < frame_.ops.size()) {
        const RecordedOp& op = frame_.ops[next_++];
        if (op.kind == OpKind::Present) break;
        SDL_Texture* tex = op.texture >= 0 ? textures_[static_cast<size_t>(op.texture)] : nullptr;
        // The same numbers serve as a rectangle, a colour or a single mode, depending on op.kind.
        SDL_Rect rect{op.i[0], op.i[1], op.i[2], op.i[3]};
        SDL_FRect frect{op.f[0], op.f[1], op.f[2], op.f[3]};
        switch (op.kind) {
            case OpKind::Clear: SDL_RenderClear(r); break;
            case OpKind::DrawColor:
                SDL_SetRenderDrawColor(r, static_cast<Uint8>(op.i[0]), static_cast<Uint8>(op.i[1]),
                                       static_cast<Uint8>(op.i[2]), static_cast<Uint8>(op.i[3]));
                break;
            case OpKind::DrawBlend: SDL_SetRenderDrawBlendMode(r, static_cast<SDL_BlendMode>(op.i[0])); break;
            // Bit 1 of flags says a rectangle was recorded; without it the null turns clipping
            // off.
            case OpKind::Clip: SDL_RenderSetClipRect(r, op.flags & 1 ? &rect : nullptr); break;
            case OpKind::Fill: SDL_RenderFillRect(r, op.flags & 1 ? &rect : nullptr); break;
            case OpKind::Geometry:
                SDL_RenderGeometry(r, tex, op.vertices.data(), static_cast<int>(op.vertices.size()),
                                   op.indices.empty() ? nullptr : op.indices.data(),
                                   static_cast<int>(op.indices.size()));
                break;
            case OpKind::Copy: {
                // The destination is stored as floats, and the casts drop any fraction: 10.7
                // becomes 10.
                SDL_Rect dst{static_cast<int>(frect.x), static_cast<int>(frect.y), static_cast<int>(frect.w),
                             static_cast<int>(frect.h)};
                // Bit 1 marks a source rectangle and bit 2 a destination; null means the whole
                // texture or the whole target.
                SDL_RenderCopy(r, tex, op.flags & 1 ? &rect : nullptr, op.flags & 2 ? &dst : nullptr);
                break;
            }
            case OpKind::CopyF:
                SDL_RenderCopyF(r, tex, op.flags & 1 ? &rect : nullptr, op.flags & 2 ? &frect : nullptr);
                break;
            case OpKind::TexBlend:
                if (tex) SDL_SetTextureBlendMode(tex, static_cast<SDL_BlendMode>(op.i[0]));
                break;
            case OpKind::TexColor:
                if (tex)
                    SDL_SetTextureColorMod(tex, static_cast<Uint8>(op.i[0]), static_cast<Uint8>(op.i[1]),
                                           static_cast<Uint8>(op.i[2]));
                break;
            case OpKind::TexAlpha:
                if (tex) SDL_SetTextureAlphaMod(tex, static_cast<Uint8>(op.i[0]));
                break;
            case OpKind::Present: break;
        }
    }
    // The recorded Present only ends the loop, so each call presents exactly once, here.
    SDL_RenderPresent(r);
}

}  // namespace zeph::bench
