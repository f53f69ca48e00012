// A rendered frame of the shipped level in the window (the pilot flying level 2) against a
// bare SDL2 program drawing the very same stretch of frames' calls, both in this process,
// stretch for stretch in turn; and, as separate runs, the peak memory of each. Needs a
// display: run it under Xvfb (tools/bench.sh does).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/game_registry.h"
#include "app/game_state.h"
#include "app/pilot.h"
#include "bench/bench_main.h"
#include "bench/render/bare_sdl2.h"
#include "bench/render/sdl_record.h"
#include "engine/device/window.h"
#include "game/global_control.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/world.h"

namespace zeph {
namespace {

constexpr double kFrameDt = 1.0 / 60.0;
constexpr int kLevel = 2;
// The timed stretch of flight: from two seconds in, four seconds of the level in play,
// flown again from the start after each. The bare side draws the very same frames.
constexpr int kWarmFrames = 120;
constexpr int kTimedFrames = 240;

// The windowed game as the play command runs it, minus sound: events, the game frames for
// the frame time, the drawing and the present.
struct WindowGame {
    Log log;
    ComponentRegistry registry;
    std::unique_ptr<World> world;
    std::unique_ptr<GameWindow> window;
    Pilot pilot;
    Input ignored;
    long frames = 0;

    WindowGame() {
        log.SetEcho(false);
        RegisterGameComponents(registry);
        window = GameWindow::Open({"Zephrana", 540, 960, ZEPH_SOURCE_CONTENT_DIR, true}, log);
        if (window) window->SetShowInput(true);
        Restart();
    }
    void Restart() {
        world.reset();
        world = std::make_unique<World>(WorldOptions{&registry, ZEPH_SOURCE_CONTENT_DIR, &log, nullptr, 7});
        world->LoadSceneNow("Level1");
        GlobalControl::instance->playerLevelNumber = kLevel;
        pilot = Pilot();
        frames = 0;
    }
    void Frame() {
        // The world is named: the window would otherwise reach for the last one it drew,
        // which Restart() has just freed.
        window->PumpEvents(ignored, world.get());
        world->Advance(kFrameDt, [&] { pilot.Drive(*world); });
        // The flight's own clock, as a recording's: each flight of the stretch draws the
        // same frames, the ones the bare side replays.
        window->SetRecordedTime(static_cast<double>(frames) * kFrameDt);
        window->Render(*world, world->input());
        ++frames;
    }
    // The level in play, not its first frames or its ending: flown again from the start
    // once `lastFrame` frames have gone.
    void KeepInPlay(long lastFrame = 2400) {
        if (frames < lastFrame && !OutcomeDecided(*world)) return;
        Restart();
        for (int i = 0; i < kWarmFrames; ++i) Frame();
    }
};

SDL_Renderer* GameRenderer() {
    SDL_Renderer* r = nullptr;
    for (Uint32 id = 1; id < 64 && !r; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) r = SDL_GetRenderer(w);
    return r;
}

// A frame of the level two seconds in, as SDL saw it.
const bench::RecordedFrame& SampleFrame() {
    static std::optional<bench::RecordedFrame> frame;
    if (!frame) {
        WindowGame game;
        for (int i = 0; i < 120; ++i) game.Frame();
        bench::StartRecording(GameRenderer());
        game.Frame();
        frame = bench::StopRecording();
        std::printf("recorded frame: %d geometry calls, %ld triangles, %d texture copies, %zu textures\n",
                    frame->GeometryCalls(), frame->Triangles(), frame->Copies(), frame->textures.size());
    }
    return *frame;
}

// Where the timed stretch was written by an earlier `--record-timed`, if `--frame=FILE`
// names it: a side run alone under callgrind then need not fly the stretch to record it.
std::string timedFile;

// The timed stretch of flight, every frame as SDL saw it.
const bench::RecordedFrame& TimedFrames() {
    static std::optional<bench::RecordedFrame> frames;
    if (!frames && !timedFile.empty()) {
        frames.emplace();
        if (!frames->Load(timedFile)) {
            std::fprintf(stderr, "cannot read the recorded stretch %s\n", timedFile.c_str());
            std::exit(1);
        }
    }
    if (!frames) {
        WindowGame game;
        for (int i = 0; i < kWarmFrames; ++i) game.Frame();
        bench::StartRecording(GameRenderer());
        for (int i = 0; i < kTimedFrames; ++i) {
            game.Frame();
            bench::MarkFrameEnd();
        }
        frames = bench::StopRecording();
        const int n = frames->Frames();
        std::printf("timed stretch: %d frames, on average %d geometry calls, %ld triangles, %d texture copies; %zu textures\n",
                    n, frames->GeometryCalls() / n, frames->Triangles() / n, frames->Copies() / n, frames->textures.size());
    }
    return *frames;
}

// The frame with the most vertices of the memory run's flight: SDL's and Mesa's buffers
// for a frame grow to the largest one drawn, so this is the load the game's peak carries.
std::optional<bench::RecordedFrame> HeaviestFrame() {
    WindowGame game;
    if (!game.window) return std::nullopt;
    SDL_Renderer* r = GameRenderer();
    std::optional<bench::RecordedFrame> heaviest;
    size_t most = 0;
    for (int i = 0; i < 1200; ++i) {
        bench::StartRecording(r);
        game.Frame();
        bench::RecordedFrame f = bench::StopRecording();
        size_t vertices = 0;
        for (const bench::RecordedOp& op : f.ops) vertices += op.vertices.size();
        if (vertices > most) most = vertices, heaviest = std::move(f);
        game.KeepInPlay();
    }
    if (heaviest)
        std::printf("heaviest frame: %d geometry calls, %ld triangles, %d texture copies, %zu textures\n",
                    heaviest->GeometryCalls(), heaviest->Triangles(), heaviest->Copies(), heaviest->textures.size());
    return heaviest;
}

// The timed stretch, drawn by the game: a flight from the start, its first frames untimed,
// then exactly the frames the recording holds. The window stays open from one stretch to
// the next, as the bare side's does.
bench::Cost GameStretch() {
    static std::unique_ptr<WindowGame> game;
    if (!game) {
        TimedFrames();  // recorded first, in a window of its own
        game = std::make_unique<WindowGame>();
    }
    if (!game->window) return {};
    game->Restart();
    for (int i = 0; i < kWarmFrames; ++i) game->Frame();
    return bench::Measure(kTimedFrames, [&] {
        for (int i = 0; i < kTimedFrames; ++i) game->Frame();
    });
}

// The same stretch's calls, replayed straight through SDL.
bench::Cost BareStretch() {
    static std::unique_ptr<bench::BareSdl2> bare;
    if (!bare) {
        bare = std::make_unique<bench::BareSdl2>(TimedFrames());
        if (!bare->ok()) return {};
        for (int i = 0; i < kTimedFrames; ++i) bare->Frame();  // its first pass fills SDL's caches
    }
    if (!bare->ok()) return {};
    bare->Rewind();
    return bench::Measure(kTimedFrames, [&] {
        for (int i = 0; i < kTimedFrames; ++i) bare->Frame();
    });
}

// Real time is what a player sees, but llvmpipe's drawing threads make it swing with the
// machine's load; the main thread's processor time is where the two programs differ.
const bench::Pair kRenderPair("rendered frame, game / bare SDL2 program replaying its calls", "render/game",
                              [] { return GameStretch(); }, "render/bare", [] { return BareStretch(); }, 1.15);

long PeakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace
}  // namespace zeph

// The memory runs, each in a process of its own: `--record=FILE` writes the sample frame,
// `--memory=game` flies the level for 20 seconds in the window, `--memory=bare --frame=FILE`
// draws the recorded frame as many times; each prints its peak resident size.
// `--record-heaviest=FILE` flies the memory run's 20 seconds and writes its heaviest frame,
// for a bare side that carries the per-frame buffers the game's peak does.
// `--record-timed=FILE` writes the timed stretch's frames, every call as SDL saw it: two
// builds that write the same file draw the same pictures. Given with no run of these,
// `--frame=FILE` is the timed stretch the pair's sides use instead of recording it.
extern "C" int zeph_bench_special_main(int argc, char** argv) {
    using namespace zeph;
    // Both sides draw as fast as they can: the display's rate would cap them alike and
    // hide the difference. The hint wins over the renderer flags both ask for.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // Video stays up for the whole run: the two sides open and close their windows in
    // turn, and SDL counts the users of a subsystem.
    if (SDL_getenv("DISPLAY")) SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    std::string mode, file;
    for (int i = 1; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--record=", 9)) mode = "record", file = argv[i] + 9;
        else if (!std::strncmp(argv[i], "--record-heaviest=", 18)) mode = "heaviest", file = argv[i] + 18;
        else if (!std::strncmp(argv[i], "--record-timed=", 15)) mode = "timed", file = argv[i] + 15;
        else if (!std::strcmp(argv[i], "--memory=game")) mode = "game";
        else if (!std::strcmp(argv[i], "--memory=bare")) mode = "bare";
        else if (!std::strncmp(argv[i], "--frame=", 8)) file = argv[i] + 8;
    }
    if (mode.empty()) {
        timedFile = file;
        return -1;
    }
    if (mode == "record") return SampleFrame().Save(file) ? 0 : 1;
    if (mode == "timed") return TimedFrames().Save(file) ? 0 : 1;
    if (mode == "heaviest") {
        auto heaviest = HeaviestFrame();
        return heaviest && heaviest->Save(file) ? 0 : 1;
    }
    if (mode == "game") {
        WindowGame game;
        if (!game.window) {
            std::fprintf(stderr, "cannot open the game's window\n");
            return 1;
        }
        for (int i = 0; i < 1200; ++i) {
            game.Frame();
            game.KeepInPlay();
        }
    } else {
        bench::RecordedFrame frame;
        if (!frame.Load(file)) {
            std::fprintf(stderr, "cannot read the recorded frame %s\n", file.c_str());
            return 1;
        }
        bench::BareSdl2 bare(frame);
        for (int i = 0; i < 1200; ++i) bare.Frame();
    }
    std::printf("peak memory (%s): %ld kB\n", mode.c_str(), PeakKilobytes());
    return 0;
}
