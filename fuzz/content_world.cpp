// The whole shipped level built from mutated content and flown through the physics step:
// the input is a short list of edits to the shipped files,
//
//   [{"file": "templates/GrassTuft.json", "at": "/root/components/0/points", "value": ...}, ...]
//
// each setting one value (a JSON pointer into the file) or, with "add": true, adding it
// to a list or an object there. Faults of the physics libraries need a built world of
// many bodies to show, which a scene file of the fuzzer's own never reaches. A content
// error is the right answer; anything else escaping is a finding.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "app/game_registry.h"
#include "fuzz/fuzz_support.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace zeph::fuzz {
namespace {

namespace fs = std::filesystem;

struct Shipped {
    std::map<std::string, std::string> text;        // by name inside the content folder
    std::map<std::string, Json> tree;                // the same, parsed
    std::map<std::string, std::vector<std::string>> pointers;  // every value of each
    std::vector<std::string> names;
};

const Shipped& Files() {
    static const Shipped s = [] {
        Shipped out;
        const fs::path root = ShippedContent();
        std::vector<std::string> names = {"project.json", "scenes/Level1.json", "services/ads.json",
                                          "services/review.json"};
        for (auto& e : fs::directory_iterator(root / "templates"))
            names.push_back("templates/" + e.path().filename().string());
        for (const std::string& n : names) {
            std::ifstream in(root / n, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            Json j = Json::parse(text);
            std::vector<std::pair<const Json*, std::string>> todo{{&j, ""}};
            std::vector<std::string> at;
            while (!todo.empty()) {
                auto [v, where] = todo.back();
                todo.pop_back();
                at.push_back(where);
                if (v->is_object()) {
                    for (auto it = v->begin(); it != v->end(); ++it)
                        if (!it.key().starts_with("//")) todo.push_back({&*it, where + "/" + it.key()});
                } else if (v->is_array()) {
                    for (size_t i = 0; i < v->size(); ++i) todo.push_back({&(*v)[i], where + "/" + std::to_string(i)});
                }
            }
            out.pointers[n] = std::move(at);
            out.tree[n] = std::move(j);
            out.text[n] = std::move(text);
            out.names.push_back(n);
        }
        return out;
    }();
    return s;
}

// Every shipped file in a content folder of this process's own, with the sounds, fonts
// and the rest linked.
const fs::path& WorldContent() {
    static const fs::path root = [] {
        fs::path dir = ScratchContent().parent_path() / (ScratchContent().filename().string() + "-world");
        fs::remove_all(dir);
        const fs::path shipped = ShippedContent();
        fs::create_directories(dir);
        for (auto& e : fs::directory_iterator(shipped)) {
            const std::string name = e.path().filename().string();
            if (name == "scenes" || name == "templates" || name == "services" || name == "project.json")
                fs::copy(e.path(), dir / name, fs::copy_options::recursive);
            else
                fs::create_directory_symlink(e.path(), dir / name);
        }
        static const fs::path made = dir;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(made, ec);
        });
        return dir;
    }();
    return root;
}

// Applies the edits; returns the files they changed.
std::vector<std::string> Apply(const Json& edits) {
    const Shipped& s = Files();
    std::map<std::string, Json> changed;
    if (!edits.is_array()) return {};
    for (const Json& e : edits) {
        if (!e.is_object() || !e.contains("file") || !e["file"].is_string() || !e.contains("at") || !e["at"].is_string())
            continue;
        const std::string file = e["file"];
        if (!s.tree.count(file)) continue;
        Json& tree = changed.try_emplace(file, s.tree.at(file)).first->second;
        Json value = e.contains("value") ? e["value"] : Json();
        try {
            Json& target = tree.at(Json::json_pointer(e["at"].get<std::string>()));
            if (e.value("add", false) && target.is_array())
                target.push_back(std::move(value));
            else if (e.value("add", false) && target.is_object() && e.contains("key") && e["key"].is_string())
                target[e["key"].get<std::string>()] = std::move(value);
            else
                target = std::move(value);
        } catch (const Json::exception&) {
        }
    }
    std::vector<std::string> names;
    for (auto& [file, tree] : changed) {
        WriteFile(WorldContent() / file, tree.dump(1));
        names.push_back(file);
    }
    return names;
}

}  // namespace
}  // namespace zeph::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zeph;
    using namespace zeph::fuzz;
    const std::string_view text = Text(data, size);
    // The edits' own values stay shallow: deep nesting is the scene targets' to try.
    if (NestingDepth(text) > 64) return 0;
    Json edits = Json::parse(text, nullptr, false);
    if (edits.is_discarded()) return 0;
    const std::vector<std::string> changed = Apply(edits);
    {
        Log log;
        log.SetEcho(false);
        ComponentRegistry registry;
        RegisterGameComponents(registry);
        try {
            zeph::World world(WorldOptions{&registry, fuzz::WorldContent(), &log, nullptr, 1});
            world.LoadSceneNow("Level1");
            // Two seconds of play at the game's step: every body settles onto the ground,
            // and the broad phase meets every shape.
            for (int i = 0; i < 120; ++i) world.Frame(1.0 / 60);
        } catch (const ContentError&) {
        }
    }
    for (const std::string& file : changed) WriteFile(fuzz::WorldContent() / file, Files().text.at(file));
    return 0;
}

// Mutates the list of edits: a new edit of a shipped value (changed as broken content
// changes it), a change to an edit's value, or one dropped.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    using namespace zeph;
    using namespace zeph::fuzz;
    std::mt19937 rng(seed);
    Json edits = NestingDepth(Text(data, size)) > 64 ? Json() : Json::parse(Text(data, size), nullptr, false);
    if (!edits.is_array()) edits = Json::array();
    const Shipped& s = Files();
    const unsigned what = rng() % 4;
    if (what == 0 && !edits.empty()) {
        edits.erase(edits.begin() + static_cast<long>(rng() % edits.size()));
    } else if (what == 1 && !edits.empty()) {
        // Its value through the JSON mutator.
        Json& e = edits[rng() % edits.size()];
        std::string value = e.is_object() && e.contains("value") ? e["value"].dump() : "null";
        std::vector<uint8_t> buf(value.begin(), value.end());
        buf.resize(std::max<size_t>(buf.size() * 2 + 64, 4096));
        const size_t n = MutateJson(buf.data(), value.size(), buf.size(), static_cast<unsigned>(rng()));
        Json v = Json::parse(std::string_view(reinterpret_cast<const char*>(buf.data()), n), nullptr, false);
        if (!v.is_discarded() && NestingDepth(std::string_view(reinterpret_cast<const char*>(buf.data()), n)) <= 64 &&
            e.is_object())
            e["value"] = std::move(v);
    } else {
        const std::string& file = s.names[rng() % s.names.size()];
        const auto& at = s.pointers.at(file);
        const std::string& where = at[rng() % at.size()];
        const Json& shipped = s.tree.at(file).at(Json::json_pointer(where));
        std::string value = shipped.dump();
        std::vector<uint8_t> buf(value.begin(), value.end());
        buf.resize(std::max<size_t>(buf.size() * 2 + 64, 4096));
        const size_t n = MutateJson(buf.data(), value.size(), buf.size(), static_cast<unsigned>(rng()));
        const std::string_view mutated(reinterpret_cast<const char*>(buf.data()), n);
        Json v = NestingDepth(mutated) > 64 ? Json() : Json::parse(mutated, nullptr, false);
        if (v.is_discarded()) v = nullptr;
        Json edit = {{"file", file}, {"at", where}, {"value", std::move(v)}};
        if (shipped.is_array() && rng() % 4 == 0) edit["add"] = true;
        edits.push_back(std::move(edit));
    }
    std::string out = edits.dump();
    if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}
