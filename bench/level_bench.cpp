// The shipped level, headless: what one frame costs at level 20 against level 1 (the
// pilot flying, as in the end-to-end runs), what making one shot costs, and how long the
// game takes from its start to its first level frame against an empty program that loads
// the same libraries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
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

// The same frames of a flight at each level: past the start-up, before the pickups end.
constexpr int kFlightFrom = 150, kFlightTo = 750;

bench::Cost LevelStretch(int level) {
    LevelHarness h(level);
    for (int i = 0; i < kFlightFrom; ++i) h.Frame();
    return bench::Measure(kFlightTo - kFlightFrom, [&] {
        for (int i = kFlightFrom; i < kFlightTo; ++i) h.Frame();
    });
}

const bench::Pair kLevelPair("headless frame, level 20 / level 1, frames 150-750 of the flight", "level/20",
                             [] { return LevelStretch(20); }, "level/1", [] { return LevelStretch(1); }, 1.3);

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

// Runs a program to its end: what it cost (the whole process's processor time, its
// threads together, and the real time), or nothing if it could not start or failed.
std::optional<bench::Cost> RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const double real0 = bench::RealSeconds();
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    bench::Cost c;
    c.real = bench::RealSeconds() - real0;
    c.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return c;
}

// From exec to the end of the first frame of the level: the libraries load, the level's
// content is read and built, one frame runs. The level scene is named, because a plain
// start's first frame is the loading screen's, before the level is read.
std::vector<std::string> GameStartCommand(const std::filesystem::path& profile) {
    return {ZEPH_BINARY, "--headless", "--scene", "Level1", "--seconds", "0.0166",
            "--frame-dt", "0.0166", "--profile", profile.string()};
}

// A stretch of starts, each measured on its own: a process's processor time is the
// child's, whole (the read-ahead thread with the main one; callgrind's count splits them).
bench::Cost StartStretch(const std::vector<std::string>& argv) {
    constexpr int kStarts = 5;
    bench::Cost total;
    total.units = kStarts;
    for (int i = 0; i < kStarts; ++i) {
        auto c = RunProgram(argv);
        if (!c) {
            std::fprintf(stderr, "%s did not run\n", argv[0].c_str());
            return {};
        }
        total.cpu += c->cpu;
        total.real += c->real;
    }
    return total;
}

const bench::Pair kColdPair(
    "cold start to the first level frame / empty linked program (processor time of the whole process)", "start/game",
    [] {
        auto profile = std::filesystem::temp_directory_path() / ("zeph-bench-" + std::to_string(getpid()));
        bench::Cost c = StartStretch(GameStartCommand(profile));
        std::filesystem::remove_all(profile);
        return c;
    },
    "start/empty", [] { return StartStretch({ZEPH_EMPTY_BINARY}); }, 1.5);

}  // namespace
}  // namespace zeph
