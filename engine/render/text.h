// Text on screen for every drawing pass. Each line is rendered once, white, into a
// texture and tinted as it is drawn, so a label that blinks or fades costs nothing new;
// lines that have not been drawn for a while are let go (at the end of a frame, after a
// second unused; without frames, once too many are kept).
#pragma once

#include <SDL.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/lru_cache.h"
#include "engine/render/text_fonts.h"
#include "platform/math.h"

namespace zeph {

class Log;

struct TextOptions {
    int align = 0;         // -1 left, 0 centre, +1 right of the anchor
    float scale = 1;       // drawn scaled about the anchor (a pulsing label), same texture
    float wrapWidth = 0;   // pixels before scaling; 0: lines break only at '\n'
    bool shadow = false;   // a soft drop shadow, for light text over the bright sky
};

class TextRenderer {
public:
    TextRenderer(SDL_Renderer* sdl, const std::filesystem::path& contentRoot, Log* log);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    void SetLanguage(const std::string& language) { language_ = language; }
    const std::string& language() const { return language_; }

    // Draws the text vertically centred on `pos`; each line aligned on its own.
    void Draw(std::string_view utf8, Vec2 pos, float pixelSize, Color color, const TextOptions& options = {});
    // The lines as they are drawn: split at '\n', and words moved down where a line would
    // be wider than `wrapWidth` pixels (0: no wrapping).
    std::vector<std::string> Layout(std::string_view utf8, int pixelSize, float wrapWidth);
    float LineWidth(std::string_view line, int pixelSize);
    float LineHeight(int pixelSize);
    // Characters of `utf8` that no font of `language` can draw.
    std::vector<char32_t> Missing(const std::string& language, std::string_view utf8);

    // A frame is drawn: lines that no frame of the last second drew are let go. A
    // number that changes every frame (the altitude, a score) would otherwise keep a
    // texture for each value it took until the bounds below are reached.
    void EndFrame() {
        lines_.EndRound(kKeepFrames);
        fonts_.EndFrame();
    }
    static constexpr size_t kKeepFrames = 60;

    size_t cachedLines() const { return lines_.size(); }
    size_t cachedPixels() const { return lines_.weight(); }
    size_t maxCachedLines() const { return lines_.maxEntries(); }
    size_t openFaces() const { return fonts_.openFaces(); }

private:
    struct TextureDeleter {
        void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    };
    struct LineTexture {
        std::unique_ptr<SDL_Texture, TextureDeleter> texture;
        int w = 0, h = 0;
    };
    struct TtfLibrary {
        TtfLibrary();
        ~TtfLibrary();
        bool ready = false;
    };

    const std::vector<int>& Chain() const { return fonts_.Chain(language_); }
    const LineTexture* Line(std::string_view line, int pixelSize);
    SDL_Surface* RenderLine(std::string_view line, int pixelSize);
    std::vector<std::string> Wrap(std::string_view paragraph, int pixelSize, float wrapWidth);
    static int PixelSize(float pixelSize);

    // Declared first: the library opens before any font and closes after the last.
    TtfLibrary library_;
    SDL_Renderer* sdl_;
    Log* log_;
    FontSet fonts_;
    std::string language_ = "english";
    bool warnedNoFonts_ = false;
    LruCache<LineTexture> lines_{512, 16u << 20};  // at most 512 lines or 16 M pixels
    LruCache<std::vector<std::string>> layouts_{256, 256};
};

}  // namespace zeph
