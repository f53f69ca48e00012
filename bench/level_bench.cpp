// The shipped level, headless: what one frame costs at level 20 against level 1 (the
// pilot flying, as in the end-to-end runs), what making one shot costs, and how long the
// game takes from its start to its first level frame against an empty program that loads
// the same libraries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "app/game_registry.h"
#include "app/game_state.h"
#include "app/pilot.h"
#include "bench/bench_main.h"
#include "game/global_control.h"
#include "platform/log.h"
#include "platform/world.h"

extern char** environ;

namespace {
std::atomic<long> statCalls{0};
}

// Counts the file system's stat calls of this process (std::filesystem::exists makes one),
// passing each on to the C library.
extern "C" int stat(const char* path, struct stat* out) {
    using Fn = int (*)(const char*, struct stat*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "stat"));
    statCalls.fetch_add(1, std::memory_order_relaxed);
    return real(path, out);
}

namespace zeph {
namespace {

constexpr double kFrameDt = 1.0 / 60.0;

// The level scene at a level number, flown by the pilot; flown again from the start
// whenever it ends, so that every measured frame is one of a level in play.
struct LevelHarness {
    Log log;
    ComponentRegistry registry;
    std::unique_ptr<World> world;
    Pilot pilot;
    long frames = 0;

    explicit LevelHarness(int level) {
        log.SetEcho(false);
        RegisterGameComponents(registry);
        world = std::make_unique<World>(WorldOptions{&registry, ZEPH_SOURCE_CONTENT_DIR, &log, nullptr, 7});
        world->LoadSceneNow("Level1");
        GlobalControl::instance->playerLevelNumber = level;
    }
    void Frame() {
        pilot.Drive(*world);
        world->Frame(kFrameDt);
        ++frames;
    }
};

void BM_HeadlessLevelFrame(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    auto h = std::make_unique<LevelHarness>(level);
    for (int i = 0; i < 30; ++i) h->Frame();  // past the level's first frames
    for (auto _ : state) {
        h->Frame();
        if (h->frames > 3000 || OutcomeDecided(*h->world)) {
            state.PauseTiming();
            h.reset();
            h = std::make_unique<LevelHarness>(level);
            for (int i = 0; i < 30; ++i) h->Frame();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_HeadlessLevelFrame)->Arg(1)->Arg(20);

const bench::Ratio kLevelRatio("headless frame, level 20 / level 1", "BM_HeadlessLevelFrame/20",
                               "BM_HeadlessLevelFrame/1", 1.3);

// One shot made from its template and removed again, as the rocket fires them.
void BM_ShotCreation(benchmark::State& state) {
    LevelHarness h(1);
    h.Frame();
    World& w = *h.world;
    w.DestroyImmediate(w.Instantiate("Projectile", {0, 30, 0}, Quat{}));  // first use may read the file
    size_t allocs = 0;
    long stats = 0;
    long made = 0;
    for (auto _ : state) {
        const size_t a0 = bench::AllocationCount();
        const long s0 = statCalls.load();
        GameObject* shot = w.Instantiate("Projectile", {0, 30, 0}, Quat{});
        allocs += bench::AllocationCount() - a0;
        stats += statCalls.load() - s0;
        ++made;
        benchmark::DoNotOptimize(shot);
        state.PauseTiming();
        w.DestroyImmediate(shot);
        if (made % 256 == 0) w.Frame(kFrameDt);  // lets the removed shots' storage go
        state.ResumeTiming();
    }
    state.counters["allocsPerShot"] = static_cast<double>(allocs) / static_cast<double>(std::max(made, 1L));
    state.counters["statsPerShot"] = static_cast<double>(stats) / static_cast<double>(std::max(made, 1L));
}
BENCHMARK(BM_ShotCreation);

// Runs a program to its end; false if it could not be started or failed.
bool RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// From exec to the end of the first frame of the level: the libraries load, the level's
// content is read and built, one frame runs. The level scene is named, because a plain
// start's first frame is the loading screen's, before the level is read.
void BM_ColdStart_Game(benchmark::State& state) {
    auto profile = std::filesystem::temp_directory_path() / ("zeph-bench-" + std::to_string(getpid()));
    std::vector<std::string> argv{ZEPH_BINARY, "--headless", "--scene", "Level1", "--seconds", "0.0166",
                                  "--frame-dt", "0.0166", "--profile", profile.string()};
    for (auto _ : state)
        if (!RunProgram(argv)) state.SkipWithError("the game did not run");
    std::filesystem::remove_all(profile);
}
BENCHMARK(BM_ColdStart_Game)->UseRealTime()->Unit(benchmark::kMillisecond);

// A main() that returns at once, linked to the libraries the game links to.
void BM_ColdStart_EmptyProgram(benchmark::State& state) {
    for (auto _ : state)
        if (!RunProgram({ZEPH_EMPTY_BINARY})) state.SkipWithError("the empty program did not run");
}
BENCHMARK(BM_ColdStart_EmptyProgram)->UseRealTime()->Unit(benchmark::kMillisecond);

const bench::Ratio kColdRatio("cold start to the first level frame / empty linked program", "BM_ColdStart_Game",
                              "BM_ColdStart_EmptyProgram", 1.5);

}  // namespace
}  // namespace zeph
