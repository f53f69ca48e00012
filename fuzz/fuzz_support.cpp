/*
 * Gives the fuzz targets their disk and their mutations. A scratch folder per process stands in
 * for the game's content: a target writes its input there with WriteFile, and LoadAndPlay runs a
 * scene from it in a fresh QuietWorld. MutateJson parses an input, swaps, adds or drops one value,
 * and writes the tree back into the caller's buffer, falling back on libFuzzer's own mutation when
 * that cannot be done. Its replacements draw on ContentWords, gathered once from the shipped
 * files. Both the folder and the words are function-local statics, built on first use.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <unistd.h>

#include "app/game_registry.h"

namespace zeph::fuzz {

namespace fs = std::filesystem;

fs::path ShippedContent() { return ZEPH_SOURCE_CONTENT_DIR; }

const fs::path& ScratchContent() {
    static const fs::path root = [] {
        fs::path dir = fs::temp_directory_path() / ("zeph-fuzz-" + std::to_string(::getpid()));
        // A process id can come round again, so leftovers under the same name are cleared first.
        fs::remove_all(dir);
        // Creates the parent folder too, which the copies below need.
        fs::create_directories(dir / "scenes");
        const fs::path shipped = ZEPH_SOURCE_CONTENT_DIR;
        fs::copy_file(shipped / "project.json", dir / "project.json");
        fs::copy(shipped / "templates", dir / "templates", fs::copy_options::recursive);
        // atexit takes a plain function, so the lambda captures nothing and works the path out
        // again. The error_code form keeps a failed removal from throwing during exit.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("zeph-fuzz-" + std::to_string(::getpid())), ec);
        });
        return dir;
    }();
    return root;
}

// Replaces the whole file with exactly these bytes. The folder must already exist, as a stream
// creates none.
void WriteFile(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

QuietWorld::QuietWorld() {
    log.SetEcho(false);
    RegisterGameComponents(registry);
    // The world is handed the addresses of registry and log. Both are declared before it in the
    // struct, so they are destroyed after it.
    world = std::make_unique<World>(WorldOptions{&registry, ScratchContent(), &log, nullptr, 1});
}

QuietWorld::~QuietWorld() = default;

void LoadAndPlay(const std::string& scene, int frames) {
    QuietWorld q;
    try {
        q.world->LoadSceneNow(scene);
        for (int i = 0; i < frames; ++i) q.world->Frame(1.0 / 60);
    } catch (const ContentError&) {
    }
}

}  // namespace zeph::fuzz

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace zeph::fuzz {

namespace fs = std::filesystem;

// Brackets inside a quoted text do not count: [{"a": "[["}] gives 2.
int NestingDepth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inText = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inText) {
            // Steps over the escaped character, so \" does not end the text.
            if (c == '\\') ++i;
            else if (c == '"') inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

const std::vector<std::string>& ContentWords() {
    static const std::vector<std::string> words = [] {
        std::set<std::string> found;
        const fs::path shipped = ZEPH_SOURCE_CONTENT_DIR;
        std::error_code ec;
        // With the error code, a folder that cannot be opened gives no files instead of throwing;
        // users of the list therefore check for an empty one.
        for (auto& e : fs::recursive_directory_iterator(shipped, ec)) {
            if (e.path().extension() != ".json") continue;
            std::ifstream in(e.path());
            // A file that does not parse gives a discarded value, which is no object, list or text
            // and so adds no words.
            Json j = Json::parse(in, nullptr, false);
            std::vector<const Json*> todo{&j};
            while (!todo.empty()) {
                const Json* v = todo.back();
                todo.pop_back();
                if (v->is_object()) {
                    for (auto it = v->begin(); it != v->end(); ++it) {
                        if (!it.key().starts_with("//")) found.insert(it.key());
                        todo.push_back(&*it);
                    }
                } else if (v->is_array()) {
                    for (const Json& x : *v) todo.push_back(&x);
                } else if (v->is_string() && v->get_ref<const std::string&>().size() < 40) {
                    found.insert(v->get<std::string>());
                }
            }
        }
        // The set leaves the words sorted and without repeats, whatever order the folder is read
        // in, so a seed keeps picking the same word.
        return std::vector<std::string>(found.begin(), found.end());
    }();
    return words;
}

namespace {

// Where each of these has been a fault: past a float, at the ends of an int, a step too
// short for a solver, the limits of layers and nesting.
const double kNumbers[] = {1e39, -1e39, 1e300, -1e300, 3.4028234663852886e38, 1e38, 1e-45, -1e-45, 0, -1, 0.5,
                           2147483647.0, 2147483648.0, -2147483649.0, 1e20, 21474832, 1000, 31, 32, 64, 65, 1e4, 1e6};

// The control characters keep this apart from ordinary content text.
const char* const kDeep = "\x01" "deep" "\x01";

// A replacement for one value of the tree; a deep nest is a marker, written as text later.
Json Replacement(const Json& v, std::mt19937& rng, int& deepDepth) {
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const auto& words = ContentWords();
    switch (pick(9)) {
        case 0: {
            const double n = kNumbers[pick(std::size(kNumbers))];
            // Whole values go in as JSON integers, so 2147483648 is written without a decimal
            // point, while 1e20 and 0.5 stay floats. Below 9e15 a double holds whole numbers
            // exactly.
            if (n == std::floor(n) && std::fabs(n) < 9e15) return static_cast<int64_t>(n);
            return n;
        }
        case 1: return words.empty() ? Json("x") : Json(words[pick(words.size())]);
        case 2: {
            // Grown long: the same element many times over.
            Json list = Json::array();
            const Json item = v.is_array() && !v.empty() ? v[0] : v;
            const size_t n = std::array<size_t, 3>{5, 129, 1000}[pick(3)];
            // Lists and objects shrink to 1 here, so a long list does not multiply a large
            // subtree.
            for (size_t i = 0; i < n; ++i) list.push_back(item.is_structured() ? Json(1) : item);
            return list;
        }
        case 3: {
            // An outline that zigzags across itself.
            Json list = Json::array();
            const size_t n = std::array<size_t, 4>{4, 9, 129, 1000}[pick(4)];
            for (size_t i = 0; i < n; ++i) list.push_back({i % 2 ? 0.2 : -0.2, static_cast<double>(i) * 0.001});
            return list;
        }
        case 4:
            // Only the deepest overflow a recursion's stack under the sanitizers; the rest
            // stand at the limits of the readers and the loader.
            deepDepth = std::array<int, 4>{9, 65, 300, 30000}[pick(4)];
            return kDeep;
        case 5: return nullptr;
        // Swaps the kind of container: a list becomes {}, 5 becomes [5], and an object becomes
        // [1].
        case 6: return v.is_array() ? Json(Json::object()) : Json(Json::array({v.is_structured() ? Json(1) : v}));
        // A number changes sign and grows, 3 to -3e10; other values become an empty text or one of
        // 5000 characters.
        case 7: return v.is_number() ? Json(-v.get<double>() * 1e10) : Json(std::string(pick(2) ? 0 : 5000, 'x'));
        default: return true;
    }
}

}  // namespace

size_t MutateJson(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    std::mt19937 rng(seed);
    const std::string_view text = Text(data, size);
    // The harness's own writer recurses: deep trees are left to the byte-level mutation.
    if (rng() % 3 == 0 || NestingDepth(text) > 64) return LLVMFuzzerMutate(data, size, maxSize);
    Json tree = Json::parse(text, nullptr, false);
    if (tree.is_discarded()) return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<Json*> all{&tree};
    // The list grows as it is walked, level by level from the root. The cap stops further
    // expansion in huge trees. The pointers hold because the tree is not changed until one value
    // has been picked.
    for (size_t i = 0; i < all.size() && all.size() < 200000; ++i) {
        Json& v = *all[i];
        if (v.is_structured())
            for (Json& x : v) all.push_back(&x);
    }
    Json& at = *all[rng() % all.size()];
    int deepDepth = 0;
    const auto& words = ContentWords();
    if (at.is_object() && rng() % 3 == 0) {
        // An empty object has nothing to drop, so it gains a member.
        if (!at.empty() && rng() % 2) {
            auto it = at.begin();
            std::advance(it, static_cast<long>(rng() % at.size()));
            at.erase(it);
        } else {
            // A member under a name some component or object uses.
            at[words.empty() ? "x" : words[rng() % words.size()]] = Replacement(at, rng, deepDepth);
        }
    } else {
        at = Replacement(at, rng, deepDepth);
    }
    std::string out = tree.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (deepDepth) {
        // dump escapes the control characters, so the search needs the marker in its dumped form,
        // quotes included. A depth of 9 becomes nine [, null and nine ], with no deep tree ever
        // built or recursed through.
        const std::string marker = Json(kDeep).dump();
        if (auto p = out.find(marker); p != std::string::npos)
            out.replace(p, marker.size(), std::string(static_cast<size_t>(deepDepth), '[') + "null" +
                                              std::string(static_cast<size_t>(deepDepth), ']'));
    }
    // The buffer still holds the original input here, so the fallback mutates that.
    if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

}  // namespace zeph::fuzz
