/*
 * Decides which font file draws which part of a line of text, and keeps the opened SDL_ttf faces
 * for reuse. A table of fonts and per-language chains is loaded once at construction; from then on
 * a font is known by its index in `fonts_`, and a chain is a list of such indices in order of
 * preference. Splitting a line into runs or looking for missing characters asks each font of a
 * chain for a glyph, and these questions go through `Face`, which opens, resizes or reuses a face.
 * `frame_` is the clock for that cache: lookups stamp faces with it, and `EndFrame` closes the
 * stale ones before advancing it.
 */
#include "engine/render/text_fonts.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "engine/core/read_file.h"
#include "engine/core/utf8.h"
#include "platform/json.h"
#include "platform/log.h"

namespace zeph {

namespace {

// The cast to unsigned char is needed because `std::tolower` is undefined for negative values,
// which bytes of UTF-8 text can be where char is signed.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000; }

// The game ships its fonts; a desktop checkout used with another content folder (tests,
// a modder's folder) finds the same files among the system's fonts.
std::filesystem::path FindFontFile(const std::filesystem::path& contentRoot, const std::string& file) {
    // With the error code, a missing system font directory gives an empty loop instead of an
    // exception. If nothing is found the shipped path is returned anyway, so the failure surfaces
    // in `Face`, which names that path in the log.
    std::error_code ec;
    auto shipped = contentRoot / "fonts" / file;
    if (!contentRoot.empty() && std::filesystem::exists(shipped, ec)) return shipped;
    const std::filesystem::path systemDir = "/usr/share/fonts/truetype";
    for (auto& dir : std::filesystem::directory_iterator(systemDir, ec))
        if (std::filesystem::exists(dir.path() / file, ec)) return dir.path() / file;
    return shipped;
}

}  // namespace

FontSet::FontSet(const std::filesystem::path& contentRoot, Log* log) : log_(log) { LoadTable(contentRoot); }

// The returned index is what chains store, so entries of `fonts_` must not be reordered or removed
// while a chain refers to them.
int FontSet::AddFont(const std::string& name, const std::string& file, bool bold,
                     const std::filesystem::path& contentRoot) {
    fonts_.push_back(FontFile{name, FindFontFile(contentRoot, file), bold});
    return static_cast<int>(fonts_.size()) - 1;
}

// Clearing comes first because `LoadTable` may have failed halfway, leaving fonts and chains
// behind; the new indices then start again at 0.
void FontSet::UseBuiltInTable(const std::filesystem::path& contentRoot) {
    fonts_.clear();
    chains_.clear();
    int sans = AddFont("sans", "DejaVuSans-Bold.ttf", false, contentRoot);
    int cjk = AddFont("cjk", "DroidSansFallbackFull.ttf", true, contentRoot);
    defaultChain_ = {sans, cjk};
    chains_["japanese"] = {cjk, sans};
}

void FontSet::LoadTable(const std::filesystem::path& contentRoot) {
    auto path = contentRoot / "fonts" / "fonts.json";
    // The bounded reader: a named pipe in its place must not hold the window's start.
    ReadResult read = ReadSmallFile(path, 1 << 20);
    if (!read.text) {
        if (log_) {
            if (read.missing)
                log_->Info("no " + path.string() + "; drawing text with the default fonts");
            else
                log_->Error(path.string() + ": cannot be read (" + read.error + "); drawing text with the default fonts");
        }
        UseBuiltInTable(contentRoot);
        return;
    }
    try {
        Json j = Json::parse(*read.text);
        std::map<std::string, int> byName;
        auto comment = [](const std::string& key) { return key.rfind("//", 0) == 0; };
        for (auto& [name, font] : j.at("fonts").items())
            if (!comment(name)) byName[name] = AddFont(name, font.at("file").get<std::string>(), font.value("bold", false), contentRoot);
        // `at` throws for a name that was not declared under "fonts", so one misspelt entry drops
        // the whole table in favour of the built-in one.
        auto chain = [&](const Json& names) {
            std::vector<int> out;
            for (auto& n : names) out.push_back(byName.at(n.get<std::string>()));
            return out;
        };
        defaultChain_ = chain(j.at("default"));
        if (auto it = j.find("languages"); it != j.end())
            for (auto& [language, names] : it->items())
                if (!comment(language)) chains_[Lower(language)] = chain(names);
        // Thrown inside the try, so an empty default list takes the same fallback as malformed
        // JSON.
        if (defaultChain_.empty()) throw std::runtime_error("the default list of fonts is empty");
    } catch (const std::exception& e) {
        if (log_) log_->Error(path.string() + ": " + e.what() + "; drawing text with the default fonts");
        UseBuiltInTable(contentRoot);
    }
}

const std::vector<int>& FontSet::Chain(const std::string& language) const {
    auto it = chains_.find(Lower(language));
    return it != chains_.end() ? it->second : defaultChain_;
}

// The comma after each index keeps different chains apart: {1, 12} gives "1,12," and {11, 2} gives
// "11,2,".
std::string FontSet::ChainKey(const std::vector<int>& chain) const {
    std::string key;
    for (int f : chain) key += std::to_string(f) + ",";
    return key;
}

// A face last seen in frame 10 is closed at the end of frame 10 + `kKeepFaceFrames`, since the age
// is compared before `frame_` moves on.
void FontSet::EndFrame() {
    for (auto& open : faces_)
        std::erase_if(open, [&](const OpenFace& f) { return frame_ - f.lastSeen >= kKeepFaceFrames; });
    ++frame_;
}

size_t FontSet::openFaces() const {
    size_t n = 0;
    for (auto& open : faces_) n += open.size();
    return n;
}

// Returns null for an index out of range or a font that cannot be opened. The pointer stays owned
// by the cache, and a later call for the same font may set that face to another size or close it,
// so use it before asking again.
TTF_Font* FontSet::Face(int font, int pixelSize) {
    if (font < 0 || font >= static_cast<int>(fonts_.size())) return nullptr;
    FontFile& f = fonts_[static_cast<size_t>(font)];
    if (f.failed) return nullptr;
    if (faces_.size() < fonts_.size()) faces_.resize(fonts_.size());
    std::vector<OpenFace>& open = faces_[static_cast<size_t>(font)];
    for (OpenFace& o : open)
        if (o.size == pixelSize) {
            o.lastUsed = o.lastSeen = frame_;
            return o.face.get();
        }
    if (open.size() >= kFacesPerFont) {
        // SDL_ttf sets the size as it does for a face just opened (FreeType's size, the
        // metrics, the glyph cache emptied, HarfBuzz's scale), so the glyphs are the same.
        OpenFace& oldest = *std::min_element(open.begin(), open.end(), [](const OpenFace& a, const OpenFace& b) {
            return a.lastUsed < b.lastUsed;
        });
        if (TTF_SetFontSize(oldest.face.get(), pixelSize) == 0) {
            oldest.size = pixelSize;
            oldest.lastUsed = oldest.lastSeen = frame_;
            return oldest.face.get();
        }
        // The face that refused the new size is dropped, which frees its slot for the one opened
        // below.
        open.erase(open.begin() + (&oldest - open.data()));
    }
    // The error is set by hand because `TTF_OpenFont` is skipped here, and the log line below
    // would otherwise show whatever SDL error came before.
    if (!IsRegularFile(f.path)) TTF_SetError("not a regular file");
    FacePtr face(IsRegularFile(f.path) ? TTF_OpenFont(f.path.string().c_str(), pixelSize) : nullptr);
    if (!face) {
        // A missing font is a content slip: say so once and draw with the others.
        f.failed = true;
        if (log_) log_->Error("cannot open font " + f.path.string() + ": " + TTF_GetError());
        return nullptr;
    }
    if (f.bold) TTF_SetFontStyle(face.get(), TTF_STYLE_BOLD);
    TTF_SetFontHinting(face.get(), TTF_HINTING_LIGHT);
    open.push_back(OpenFace{std::move(face), pixelSize, frame_, frame_});
    return open.back().face.get();
}

// Line spacing is remembered apart from the faces, so a known size needs no face opened. A failure
// returns -1 and is not stored.
int FontSet::LineSkip(int font, int pixelSize) {
    const auto key = std::make_pair(font, pixelSize);
    if (auto it = lineSkips_.find(key); it != lineSkips_.end()) {
        // The size is drawn: its face, if one is at it, stays open.
        if (static_cast<size_t>(font) < faces_.size())
            for (OpenFace& o : faces_[static_cast<size_t>(font)])
                if (o.size == pixelSize) o.lastSeen = frame_;
        return it->second;
    }
    TTF_Font* face = Face(font, pixelSize);
    if (!face) return -1;
    // Emptying the whole map bounds it when sizes keep changing; the values are simply measured
    // again.
    if (lineSkips_.size() >= 256) lineSkips_.clear();
    return lineSkips_[key] = TTF_FontLineSkip(face);
}

bool FontSet::Provides(int font, char32_t code, int pixelSize) {
    TTF_Font* face = Face(font, pixelSize);
    return face && TTF_GlyphIsProvided32(face, static_cast<Uint32>(code));
}

// Splits a line into adjoining byte ranges, each drawn with one font. If the first font lacks 日,
// "A 日" becomes bytes 0 to 2 in the first font, with the space joining "A", and 2 to 5 in the next
// font that has it. The result is empty if no font of the chain opens.
std::vector<TextRun> FontSet::Runs(const std::vector<int>& chain, std::string_view line, int pixelSize) {
    std::vector<TextRun> runs;
    int usable = -1;
    for (int f : chain)
        if (Face(f, pixelSize)) {
            usable = f;
            break;
        }
    if (usable < 0) return runs;
    ForEachUtf8(line, [&](char32_t code, size_t at, size_t length) {
        int pick = -1;
        // Control characters stay in the current run without a glyph check, while a space stays
        // only if that run's font has it; this avoids switching fonts between words.
        if (!runs.empty() && (code < 0x20 || (IsSpace(code) && Provides(runs.back().font, code, pixelSize))))
            pick = runs.back().font;
        for (size_t i = 0; pick < 0 && i < chain.size(); ++i)
            if (Provides(chain[i], code, pixelSize)) pick = chain[i];
        // Nobody has it: the box of the run it is in (or of the first font) says so.
        if (pick < 0) pick = runs.empty() ? usable : runs.back().font;
        if (!runs.empty() && runs.back().font == pick)
            runs.back().end = at + length;
        else
            runs.push_back(TextRun{pick, at, at + length});
    });
    return runs;
}

// Each missing character is listed once, in order of first appearance. Control characters are
// skipped, and a font that cannot be opened counts as having no glyphs.
std::vector<char32_t> FontSet::Missing(const std::vector<int>& chain, std::string_view utf8, int pixelSize) {
    std::vector<char32_t> missing;
    ForEachUtf8(utf8, [&](char32_t code, size_t, size_t) {
        if (code < 0x20) return;
        bool found = std::any_of(chain.begin(), chain.end(), [&](int f) { return Provides(f, code, pixelSize); });
        if (!found && std::find(missing.begin(), missing.end(), code) == missing.end()) missing.push_back(code);
    });
    return missing;
}

}  // namespace zeph
