/*
 * Gives each fuzz process a private content folder and plays scenes from it in a World with a
 * silent log. The folder is built on first use and shared by every QuietWorld, so a target writes
 * its file there before loading.
 */
#include "fuzz/fuzz_support.h"

#include <fstream>
#include <unistd.h>

#include "app/game_registry.h"

namespace zeph::fuzz {

namespace fs = std::filesystem;

const fs::path& ScratchContent() {
    static const fs::path root = [] {
        fs::path dir = fs::temp_directory_path() / ("zeph-fuzz-" + std::to_string(::getpid()));
        // A leftover folder under a reused process id would make copy_file throw, so it goes
        // first.
        fs::remove_all(dir);
        fs::create_directories(dir / "scenes");
        const fs::path shipped = ZEPH_SOURCE_CONTENT_DIR;
        fs::copy_file(shipped / "project.json", dir / "project.json");
        fs::copy(shipped / "templates", dir / "templates", fs::copy_options::recursive);
        // atexit takes a plain function pointer, so the lambda captures nothing and rebuilds the
        // path.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("zeph-fuzz-" + std::to_string(::getpid())), ec);
        });
        return dir;
    }();
    return root;
}

void WriteFile(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

QuietWorld::QuietWorld() {
    log.SetEcho(false);
    RegisterGameComponents(registry);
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
