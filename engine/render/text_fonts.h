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
#include <utility>
#include <vector>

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

    // A frame is drawn: a face whose size no frame of the last five seconds drew is
    // closed (a size the first screens asked for, a label fitted once). Each open face
    // holds its tables, shaping data and glyphs, a couple of hundred kilobytes.
    void EndFrame();
    static constexpr size_t kKeepFaceFrames = 300;
    // A font has at most this many faces open; a size neither of them is at takes the one
    // that drew or measured longest ago and sets it to that size. The flight draws new
    // lines (the altitude, the counters) at a few sizes, which keep a face each; the other
    // sizes' lines are drawn once and kept as textures, and need only their line skip.
    static constexpr size_t kFacesPerFont = 2;
    size_t openFaces() const;

    // The face of a font at a pixel size, opened on first use; null if it cannot open.
    // Another call for the same font may set that face to another size, so each use
    // asks for it again.
    TTF_Font* Face(int font, int pixelSize);
    // The distance between lines of a font at a size (TTF_FontLineSkip), -1 if the face
    // cannot open. Kept once known: every label asks for it every frame, and a size whose
    // lines are all drawn already needs no face for that, so its face can be set to a
    // size that draws new lines.
    int LineSkip(int font, int pixelSize);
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
    struct OpenFace {
        FacePtr face;
        int size = 0;
        size_t lastUsed = 0;  // the last frame that drew or measured with it
        size_t lastSeen = 0;  // the last frame that drew its size, new lines or kept ones
    };

    void LoadTable(const std::filesystem::path& contentRoot);
    void UseBuiltInTable(const std::filesystem::path& contentRoot);
    int AddFont(const std::string& name, const std::string& file, bool bold, const std::filesystem::path& contentRoot);
    bool Provides(int font, char32_t code, int pixelSize);

    Log* log_;
    std::vector<FontFile> fonts_;
    std::vector<int> defaultChain_;
    std::map<std::string, std::vector<int>> chains_;
    // The open faces of each font (by its index), at most kFacesPerFont each. A face
    // set to another size draws every glyph as one opened at that size would.
    std::vector<std::vector<OpenFace>> faces_;
    size_t frame_ = 0;
    // Line skips by font and size; a resize brings new sizes, so it is emptied when full.
    std::map<std::pair<int, int>, int> lineSkips_;
};

}  // namespace zeph
