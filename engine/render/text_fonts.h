// The fonts text is drawn with: content/fonts/fonts.json names the font files and, per
// language, the order to try them in. A character the first font lacks comes from the
// next one that has it, so a Japanese name on the English leaderboard still reads.
#pragma once

#include <SDL_ttf.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/lru_cache.h"

namespace zeph {

class Log;

// A stretch of one line that one font draws (byte offsets into the line).
struct TextRun {
    int font;
    size_t begin, end;
};

class FontSet {
public:
    FontSet(const std::filesystem::path& contentRoot, Log* log);
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // The fonts of a language ("english", "Japanese": case does not matter), first
    // choice first; the default order for a language the table does not name.
    const std::vector<int>& Chain(const std::string& language) const;
    // A short name of the chain for cache keys.
    std::string ChainKey(const std::vector<int>& chain) const;
    bool Empty() const { return fonts_.empty(); }

    // A frame is drawn: a face no frame of the last five seconds used is closed (a size
    // the first screens asked for, a label fitted once). Each open face holds its
    // tables, shaping data and glyphs, a couple of hundred kilobytes.
    void EndFrame() { faces_.EndRound(kKeepFaceFrames); }
    static constexpr size_t kKeepFaceFrames = 300;
    size_t openFaces() const { return faces_.size(); }

    // The face of a font at a pixel size, opened on first use; null if it cannot open.
    TTF_Font* Face(int font, int pixelSize);
    // Splits one line (no '\n') into runs, each drawn by the first font of the chain that
    // has its characters. Spaces stay with the run they are in.
    std::vector<TextRun> Runs(const std::vector<int>& chain, std::string_view line, int pixelSize);
    // Characters of `utf8` that no font of the chain has.
    std::vector<char32_t> Missing(const std::vector<int>& chain, std::string_view utf8, int pixelSize);

private:
    struct FontFile {
        std::string name;
        std::filesystem::path path;
        bool bold = false;  // drawn emboldened, to match the weight of the others
        bool failed = false;
    };
    struct FaceCloser {
        void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
    };
    using FacePtr = std::unique_ptr<TTF_Font, FaceCloser>;

    void LoadTable(const std::filesystem::path& contentRoot);
    void UseBuiltInTable(const std::filesystem::path& contentRoot);
    int AddFont(const std::string& name, const std::string& file, bool bold, const std::filesystem::path& contentRoot);
    bool Provides(int font, char32_t code, int pixelSize);

    Log* log_;
    std::vector<FontFile> fonts_;
    std::vector<int> defaultChain_;
    std::map<std::string, std::vector<int>> chains_;
    // One open face per font and size; a window resize brings new sizes, so the number
    // kept open is bounded too.
    LruCache<FacePtr> faces_{24, 24};
};

}  // namespace zeph
