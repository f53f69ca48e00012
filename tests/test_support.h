// Small fixtures shared by the tests: a throwaway content folder written from strings,
// and a World with a quiet log.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/game_registry.h"
#include "platform/log.h"
#include "platform/world.h"

namespace zeph::test {

inline std::filesystem::path MakeTempDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("zeph-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A content folder: files by relative path ("scenes/A.json") and their text.
class TempContent {
public:
    explicit TempContent(std::initializer_list<std::pair<std::string, std::string>> files)
        : root_(MakeTempDir("content")) {
        bool hasProject = false;
        for (auto& f : files) hasProject = hasProject || f.first == "project.json";
        if (!hasProject) Write("project.json", R"({"version": 1, "layers": ["Default", "Rocket", "Shot", "Wall"]})");
        for (auto& [path, text] : files) Write(path, text);
    }
    ~TempContent() { std::filesystem::remove_all(root_); }
    void Write(const std::string& rel, const std::string& text) {
        auto p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// A World over the game's registry plus whatever a test adds.
struct TestWorld {
    explicit TestWorld(std::filesystem::path contentRoot = {}, uint64_t seed = 1,
                       std::function<void(ComponentRegistry&)> extra = {}) {
        log.SetEcho(false);
        RegisterGameComponents(registry);
        if (extra) extra(registry);
        world = std::make_unique<World>(WorldOptions{&registry, std::move(contentRoot), &log, nullptr, seed});
    }
    // Runs frames of `dt` real seconds until `seconds` have passed.
    void Run(double seconds, double dt = 1.0 / 60.0) {
        long frames = static_cast<long>(seconds / dt + 0.5);
        for (long i = 0; i < frames; ++i) world->Frame(dt);
    }
    Log log;
    ComponentRegistry registry;
    std::unique_ptr<World> world;
};

}  // namespace zeph::test
