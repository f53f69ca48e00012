/*
 * Draws UTF-8 text by rendering whole lines to white textures and tinting them as they are copied
 * to the screen. Draw splits and wraps the text through Layout, gets a texture for each line from
 * Line, and places it around the given position. Line falls back on RenderLine when its cache has
 * no entry, and RenderLine joins runs from different fonts into one surface. Both caches are keyed
 * by font chain, pixel size and text, so changing any of these leads to a new entry; colour is
 * left out, as it is applied when drawing.
 */
#include "engine/render/text.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "platform/log.h"

namespace zeph {

namespace {

Uint8 Channel(float v) { return static_cast<Uint8>(Clamp01(v) * 255 + 0.5f); }

}  // namespace

// The result is kept so that the destructor calls TTF_Quit only for an init that succeeded,
// keeping the library's count balanced.
TextRenderer::TtfLibrary::TtfLibrary() { ready = TTF_Init() == 0; }
// SDL_ttf counts its users, so several windows (or tests) can each open and close it.
TextRenderer::TtfLibrary::~TtfLibrary() {
    if (ready) TTF_Quit();
}

// The SDL renderer is held as a plain pointer and must outlive this object, since the cached
// textures belong to it. A font library that fails to start is logged, and construction goes on.
TextRenderer::TextRenderer(SDL_Renderer* sdl, const std::filesystem::path& contentRoot, Log* log)
    : sdl_(sdl), log_(log), fonts_(contentRoot, log) {
    if (!library_.ready && log_) log_->Error(std::string("cannot start the font library: ") + TTF_GetError());
}

TextRenderer::~TextRenderer() {
    // Textures and faces go before the library closes (members go in reverse order).
    lines_.Clear();
}

// Gives 0 for "draw nothing", otherwise a whole size from 1 to 600. Whole sizes let nearby
// requests share cache entries: 16.4 and 15.8 both become 16.
int TextRenderer::PixelSize(float pixelSize) {
    if (!(pixelSize >= 1)) return 0;  // also NaN
    return static_cast<int>(std::lround(std::min(pixelSize, 600.0f)));
}

float TextRenderer::LineHeight(int pixelSize) {
    // The first font in the chain that reports a line skip sets the spacing for the whole line,
    // whichever fonts its characters come from.
    for (int f : Chain())
        if (int skip = fonts_.LineSkip(f, pixelSize); skip >= 0) return static_cast<float>(skip);
    return static_cast<float>(pixelSize);
}

// Adds up the runs that RenderLine would render, split by the same call. A run whose face is
// missing or can't be measured adds nothing.
float TextRenderer::LineWidth(std::string_view line, int pixelSize) {
    float width = 0;
    for (const TextRun& run : fonts_.Runs(Chain(), line, pixelSize)) {
        int w = 0;
        std::string part(line.substr(run.begin, run.end - run.begin));
        if (TTF_Font* face = fonts_.Face(run.font, pixelSize); face && TTF_SizeUTF8(face, part.c_str(), &w, nullptr) == 0)
            width += static_cast<float>(w);
    }
    return width;
}

// Looks in the chain of the language passed in, which need not be the one used for drawing.
std::vector<char32_t> TextRenderer::Missing(const std::string& language, std::string_view utf8) {
    return fonts_.Missing(fonts_.Chain(language), utf8, 32);
}

std::vector<std::string> TextRenderer::Layout(std::string_view utf8, int pixelSize, float wrapWidth) {
    std::vector<std::string> lines;
    // Empty lines are kept, so "a\n" gives "a" and an empty line, while the "\r" of a Windows line
    // ending is dropped. Without a wrap width this needs no measuring, and the result bypasses the
    // cache.
    auto split = [&] {
        for (size_t start = 0;;) {
            size_t end = utf8.find('\n', start);
            std::string_view line = utf8.substr(start, end == std::string_view::npos ? end : end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (wrapWidth > 0) {
                for (auto& piece : Wrap(line, pixelSize, wrapWidth)) lines.push_back(std::move(piece));
            } else {
                lines.emplace_back(line);
            }
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    };
    if (wrapWidth <= 0) {
        split();
        return lines;
    }
    // Wrapping measures the text piece by piece; a label asks for the same layout every
    // frame, so it is kept.
    std::string key = fonts_.ChainKey(Chain()) + "|" + std::to_string(pixelSize) + "|" +
                      std::to_string(std::lround(wrapWidth)) + "|" + std::string(utf8);
    if (auto* kept = layouts_.Find(key)) return *kept;
    split();
    layouts_.Put(key, lines, 1);
    return lines;
}

// Returns null for an empty line or a failure, and failures aren't cached, so the next call tries
// again. The pointer leads into the cache; Draw finishes with it before asking for another line.
const TextRenderer::LineTexture* TextRenderer::Line(std::string_view line, int pixelSize) {
    if (line.empty()) return nullptr;
    std::string key = fonts_.ChainKey(Chain()) + "|" + std::to_string(pixelSize) + "|" + std::string(line);
    if (auto* kept = lines_.Find(key)) return kept;
    SDL_Surface* surface = RenderLine(line, pixelSize);
    if (!surface) return nullptr;
    LineTexture made;
    made.texture.reset(SDL_CreateTextureFromSurface(sdl_, surface));
    made.w = surface->w;
    made.h = surface->h;
    // The size has been read and the pixels copied to the texture, so the surface can go; freeing
    // it ahead of the check covers the failed case too.
    SDL_FreeSurface(surface);
    if (!made.texture) return nullptr;
    SDL_SetTextureBlendMode(made.texture.get(), SDL_BLENDMODE_BLEND);
    size_t pixels = static_cast<size_t>(made.w) * static_cast<size_t>(made.h);
    return &lines_.Put(key, std::move(made), pixels);
}

// The caller owns the surface returned and must free it. The text is white so that a colour
// modulation at draw time gives exactly the colour asked for.
SDL_Surface* TextRenderer::RenderLine(std::string_view line, int pixelSize) {
    const SDL_Color white{255, 255, 255, 255};
    std::vector<TextRun> runs = fonts_.Runs(Chain(), line, pixelSize);
    if (runs.empty()) {
        if (!warnedNoFonts_ && log_) log_->Error("no font can be opened; text is not drawn");
        // Set on the first failure so that a label drawn every frame doesn't fill the log.
        warnedNoFonts_ = true;
        return nullptr;
    }
    auto render = [&](const TextRun& run) {
        std::string part(line.substr(run.begin, run.end - run.begin));
        return TTF_RenderUTF8_Blended(fonts_.Face(run.font, pixelSize), part.c_str(), white);
    };
    if (runs.size() == 1) return render(runs[0]);

    // Characters from several fonts: each run on its own, then set side by side on a
    // shared baseline.
    struct Piece {
        SDL_Surface* surface;
        int ascent;
    };
    std::vector<Piece> pieces;
    int width = 0, ascent = 0, descent = 0;
    for (const TextRun& run : runs) {
        SDL_Surface* s = render(run);
        if (!s) continue;
        TTF_Font* face = fonts_.Face(run.font, pixelSize);
        int a = TTF_FontAscent(face);
        pieces.push_back({s, a});
        width += s->w;
        ascent = std::max(ascent, a);
        // Tracking ascent and descent apart makes room for both extremes. Pieces with ascents 20
        // and 16 and heights 25 and 22 need 20 + 6 = 26 rows, and the second starts at row 4.
        descent = std::max(descent, s->h - a);
    }
    SDL_Surface* out = nullptr;
    if (width > 0 && ascent + descent > 0)
        out = SDL_CreateRGBSurfaceWithFormat(0, width, ascent + descent, 32, SDL_PIXELFORMAT_ARGB8888);
    int x = 0;
    for (Piece& p : pieces) {
        if (out) {
            // Copies colour and alpha unchanged; blending onto the empty surface would darken the
            // soft edges of the glyphs.
            SDL_SetSurfaceBlendMode(p.surface, SDL_BLENDMODE_NONE);
            SDL_Rect at{x, ascent - p.ascent, p.surface->w, p.surface->h};
            SDL_BlitSurface(p.surface, nullptr, out, &at);
        }
        x += p.surface->w;
        // Pieces are freed here even when no joined surface could be made.
        SDL_FreeSurface(p.surface);
    }
    return out;
}

void TextRenderer::Draw(std::string_view utf8, Vec2 pos, float pixelSize, Color color, const TextOptions& o) {
    int size = PixelSize(pixelSize);
    if (size == 0 || utf8.empty() || color.a <= 0 || !(o.scale > 0)) return;
    std::vector<std::string> lines = Layout(utf8, size, o.wrapWidth);
    float skip = LineHeight(size) * o.scale;
    // The block is centred on pos.y: two lines with a skip of 20 at y = 100 start at 80 and have
    // their middles at 90 and 110. An empty line has no texture but still takes up its slot.
    float top = pos.y - skip * static_cast<float>(lines.size()) / 2;
    float shadowDrop = std::max(1.0f, std::round(size * 0.07f)) * o.scale;
    float rim = std::max(1.0f, std::round(size * 0.03f)) * o.scale;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LineTexture* t = Line(lines[i], size);
        if (!t) continue;
        float w = t->w * o.scale, h = t->h * o.scale;
        float x = o.align < 0 ? pos.x : o.align > 0 ? pos.x - w : pos.x - w / 2;
        float y = top + skip * (static_cast<float>(i) + 0.5f) - h / 2;
        if (o.scale == 1) {
            // Whole pixels keep unscaled text as crisp as it was rendered.
            x = std::round(x);
            y = std::round(y);
        }
        SDL_Texture* tex = t->texture.get();
        if (o.shadow) {
            // A thin dark rim and a drop below it: light text stays readable over
            // white clouds as well as the sky.
            SDL_SetTextureColorMod(tex, 12, 22, 44);
            SDL_SetTextureAlphaMod(tex, Channel(color.a * 0.5f));
            SDL_FRect drop{x, y + shadowDrop, w, h};
            SDL_RenderCopyF(sdl_, tex, nullptr, &drop);
            SDL_SetTextureAlphaMod(tex, Channel(color.a * 0.3f));
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    if (dx == 0 && dy == 0) continue;
                    SDL_FRect around{x + dx * rim, y + dy * rim, w, h};
                    SDL_RenderCopyF(sdl_, tex, nullptr, &around);
                }
        }
        SDL_FRect dst{x, y, w, h};
        // Modulation stays on the cached texture between copies, so it is set anew after the
        // shadow and for each draw; otherwise the text would take the colour of the last use.
        SDL_SetTextureColorMod(tex, Channel(color.r), Channel(color.g), Channel(color.b));
        SDL_SetTextureAlphaMod(tex, Channel(color.a));
        SDL_RenderCopyF(sdl_, tex, nullptr, &dst);
    }
}

}  // namespace zeph
