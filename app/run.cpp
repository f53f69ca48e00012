#include "app/run.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>
#include <unistd.h>

#include "app/backend_setup.h"
#include "app/game_registry.h"
#include "app/game_state.h"
#include "app/input_script.h"
#include "app/pilot.h"
#include "engine/audio/openal_audio.h"
#include "engine/backend/clients.h"
#include "engine/content/content_prefetch.h"
#include "engine/content/content_store.h"
#include "engine/device/sdl_device.h"
#include "engine/device/window.h"
#include "game/global_control.h"
#include "online/backend_manager.h"
#include "platform/input.h"
#include "services/analytics_init.h"
#include "services/analytics_logger.h"
#include "ui/locale.h"
#include "ui/ui_manager.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/world.h"

namespace zeph {

namespace fs = std::filesystem;

namespace {

// An XDG base folder: the variable if it holds an absolute path (the rule says to ignore
// a relative one), else its default under the home folder.
fs::path XdgHome(const char* variable, const char* underHome) {
    if (const char* v = std::getenv(variable); v && *v == '/') return fs::path(v) / "zephrana";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / underHome / "zephrana";
    return fs::current_path() / ".zephrana";
}

}  // namespace

ProfileFolders FoldersFor(const RunOptions& options) {
    if (!options.profile.empty()) return {options.profile, options.profile, options.profile};
    if (options.demo) {
        // A demo plays in a throwaway profile: the player's own progress is never touched.
        char tmpl[] = "/tmp/zephrana-demo-XXXXXX";
        if (const char* made = mkdtemp(tmpl)) return {made, made, made};
    }
    return {XdgHome("XDG_CONFIG_HOME", ".config"), XdgHome("XDG_STATE_HOME", ".local/state"),
            XdgHome("XDG_DATA_HOME", ".local/share")};
}

fs::path FindContent(const fs::path& given, const char* argv0) {
    if (!given.empty()) return given;
    if (const char* env = std::getenv("ZEPH_CONTENT"); env && *env) return env;
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec && argv0) exe = fs::absolute(argv0, ec);
    fs::path installed = (exe.parent_path() / ZEPH_INSTALLED_CONTENT).lexically_normal();
    if (!ec) {
        for (const fs::path& candidate : {installed, exe.parent_path() / "content"})
            if (fs::exists(candidate / "project.json", ec)) return candidate;
    }
#ifdef ZEPH_SOURCE_CONTENT_DIR
    // A development build run from its build folder plays the tree it was built from.
    return ZEPH_SOURCE_CONTENT_DIR;
#else
    return installed;
#endif
}

namespace {

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;  // a developer's build shows the frame rate anyway
#endif

// How long a closing game gives its last save and score post.
constexpr double kExitSendSeconds = 3;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct RunStats {
    long frames = 0;
    double realSeconds = 0;
};

Json BuildReport(const World& world, const RunOptions& o, const RunStats& stats, const Pilot* pilot,
                 const InputScript* script) {
    Json r;
    r["frames"] = stats.frames;
    r["gameTime"] = world.time.time;
    r["realTime"] = stats.realSeconds;
    r["scene"] = world.activeSceneName();
    r["seed"] = o.seed;
    r["frameDt"] = o.frameDt;
    r["physicsSteps"] = world.time.physicsStepCount;
    r.update(GameStateReport(world));
    r.update(OnlineReport(world));
    if (pilot) r["pilot"] = pilot->phase();
    r["missedPresses"] = script ? script->missedPresses() : 0;
    return r;
}

bool WriteReport(const Json& report, const std::string& target, Log& log) {
    if (target.empty()) return true;
    // A name typed or read back may hold bytes that are not UTF-8: they are replaced, so
    // the report is written whatever the player typed.
    std::string text = report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (target == "-") {
        std::cout << text << std::flush;
        return true;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        log.Error("cannot write the report to " + target);
        return false;
    }
    return true;
}

// A script or the pilot sets the sticks before every game frame, not every display frame,
// so that both fly the same whatever the display's rate. The script's clock is the run's
// unpaused time, which the game frames count.
void DriveInput(World& world, InputScript* script, Pilot* pilot) {
    if (script) script->Apply(world.time.realtimeSinceStartup, world);
    if (pilot) pilot->Drive(world);
}

// --level N after the start-up login: the level number is put in place once the login's
// load of "Level1" has happened and before that level starts, at its first frame.
struct LevelAfterLogin {
    std::optional<int> level;
    void Apply(World& world) {
        if (!level || world.activeSceneName() != "Level1" || !GlobalControl::instance) return;
        GlobalControl::instance->playerLevelNumber = *level;
        level.reset();
    }
};

// The windowed loop: real frame time (or the fixed one, when --frame-dt is given, so that
// pictures of a run repeat), a game that stops while the window is in the background,
// and in a demo the pilot flying level after level.
int RunWindow(std::unique_ptr<GameWindow> window, World& world, const RunOptions& o, Log& log,
              InputScript* script, Pilot* pilot, RunStats& stats, LevelAfterLogin& pendingLevel) {
    auto audio = OpenOpenAlBackend(log);
    if (audio) {
        world.audio().SetBackend(audio.get());
        audio->SetListenerVolume(world.audio().listenerVolume());
    }
    // The world outlives this loop and its sources stop when they go: let them find no
    // backend then, rather than the one freed here.
    struct Unplug {
        World& world;
        ~Unplug() { world.audio().SetBackend(nullptr); }
    } unplug{world};
    window->SetShowInput(pilot != nullptr);
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double runTime = 0;
    bool wasActive = true;
    bool wasFocused = true;
    // While a script or the pilot flies, the person's devices must not write over it.
    Input ignored;
    Input& devices = (script || pilot) ? ignored : world.input();
    while (!o.seconds || runTime < *o.seconds - 1e-9) {
        if (world.device().QuitRequested()) break;
        if (!window->PumpEvents(devices, &world)) break;
        auto now = Clock::now();
        double real = std::chrono::duration<double>(now - last).count();
        last = now;
        // A phone game stops in the background. A run at a fixed frame time is a
        // recording (pictures, tests), which must not hang on a window that lost focus.
        // Back from another window, the player finds the game stopped, saying so, until
        // their key, click or touch (a demo just stops; a recording goes on).
        const bool focused = window->Active();
        if (wasFocused && !focused && !o.demo && !o.frameDtGiven) PauseForFocusLoss(world);
        wasFocused = focused;
        bool active = focused || o.frameDtGiven;
        if (audio && active != wasActive) audio->SetPaused(!active);
        wasActive = active;
        if (active) {
            double dt = o.frameDtGiven ? o.frameDt : std::min(real, 0.25);
            world.Advance(dt, [&] {
                pendingLevel.Apply(world);
                DriveInput(world, script, pilot);
            });
            runTime += dt;
            ++stats.frames;
            if (o.untilGameOver && OutcomeDecided(world)) break;
        }
        if (o.demo) {
            // Any key, click or touch of a person ends the show.
            if (window->TakePersonActed()) break;
            window->SetBadge(LocalizedString("demo").value_or(""));
        }
        if (o.frameDtGiven) window->SetRecordedTime(runTime);
        window->Render(world, world.input());
        // In the background nothing advances; do not spin the processor while waiting.
        if (!active) SleepMs(50);
    }
    if (!o.screenshot.empty() && !window->SaveScreenshot(o.screenshot)) return kExitFailure;
    return kExitOk;
}

// A sanitizer's build takes the world apart at the end of a run as well, so that its
// teardown stays checked there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTearDownAtExit = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kTearDownAtExit = true;
#else
constexpr bool kTearDownAtExit = false;
#endif
#else
constexpr bool kTearDownAtExit = false;
#endif

// The end of a run. The process is about to go, and the memory of the world's thousands
// of objects with it, so they are not taken apart one by one: that is a tenth of a level
// start. Nothing they would do on the way out outlives the process: preferences are
// saved and the analytics and the log written as they happen, the backend shuts down
// after this, and the one thread a component runs (the analytics check) is joined here.
// A world destroyed inside a running program (tests, a scene change) is taken apart as
// ever. The world left is still reachable, so a leak checker counts it as in use rather
// than lost.
World* leftWithProcess = nullptr;

void LeaveWithProcess(std::unique_ptr<World> world) {
    if (AnalyticsInit::instance) AnalyticsInit::instance->logger().Join();
    if (kTearDownAtExit) return;
    leftWithProcess = world.release();
}

// Reachable from here, like the world.
ContentPrefetch* prefetchLeftWithProcess = nullptr;

}  // namespace

void LeaveWithProcess(std::unique_ptr<ContentPrefetch> prefetch) {
    if (kTearDownAtExit) return;
    prefetchLeftWithProcess = prefetch.release();
}

int RunGame(const RunOptions& o) {
    const ProfileFolders folders = FoldersFor(o);
    // A demo's throwaway profile goes when the demo ends.
    struct Throwaway {
        fs::path dir;
        ~Throwaway() {
            std::error_code ec;
            if (!dir.empty()) fs::remove_all(dir, ec);
        }
    } throwaway{o.demo && o.profile.empty() ? folders.config : fs::path()};
    std::error_code ec;
    fs::create_directories(folders.state, ec);
    Log log;
    log.Open(ec ? fs::path() : folders.state / "zephrana.log");
    if (ec) log.Warning("cannot create " + folders.state.string() + ": " + ec.message());
    log.WriteQuietly(LogLevel::Info, std::string("zephrana ") + ZEPH_VERSION + ", content " + o.contentRoot.string());

    // Said before anything is loaded, so that the one line names the real cause.
    if (!fs::is_directory(o.contentRoot, ec)) {
        std::string why = "the content folder " + o.contentRoot.string() + " does not exist";
        log.WriteQuietly(LogLevel::Error, "content error: " + why);
        std::cerr << "zephrana: content error: " << why << " (give one with --content DIR)\n";
        return kExitContentError;
    }

    // The first scene's files are read and parsed on another core while this one opens
    // the preferences, the saves and the world.
    const std::string firstScene = o.scene.empty() ? "Loading" : o.scene;
    std::optional<ContentPrefetch> ownPrefetch;
    ContentPrefetch& prefetch = o.prefetch ? *o.prefetch : ownPrefetch.emplace();
    prefetch.Read(o.contentRoot, firstScene);

    // Preferences are written by the prefs store itself, which makes their folder.
    Prefs prefs(folders.config / "prefs.json", &log);
    prefs.Load();

    ComponentRegistry registry;
    RegisterGameComponents(registry);

    std::optional<InputScript> script;
    if (!o.script.empty()) {
        try {
            script = InputScript::Load(o.script.string());
        } catch (const InputScriptError& e) {
            std::cerr << "zephrana: " << e.what() << "\n";
            return kExitBadArguments;
        }
    }
    AnalyticsLogger::SetOutputPath(folders.state / "analytics.jsonl");

    if (o.headless && !o.seconds && !o.untilGameOver) {
        std::cerr << "zephrana: a headless run needs --seconds or --until (see --help)\n";
        return kExitBadArguments;
    }

    // The player's online identity: a device identifier of its own and, by default, the
    // game service in this process over a database in the data folder.
    const fs::path data = folders.data;
    BackendChoice backend = OpenBackend(o, folders.config, data);
    if (!backend.client) {
        log.WriteQuietly(LogLevel::Error, "backend: " + backend.error);
        std::cerr << "zephrana: backend: " << backend.error << "\n";
        return backend.storageFailed ? kExitFailure : kExitBadArguments;
    }
    // Saves the backend has not acknowledged wait beside the device identifier.
    backend.client->SetUnsentFile(data / "unsent-save.json");

    // The window opens before anything loads: where there is no display, the one line
    // that says so is all the person sees.
    std::unique_ptr<GameWindow> window;
    if (!o.headless) {
        std::string why;
        window = GameWindow::Open({"Zephrana", 540, 960, o.contentRoot, true}, log, &why);
        if (!window) {
            std::cerr << "zephrana: " << why << "; --headless runs without a window\n";
            return kExitFailure;
        }
    }

    try {
        SdlDevice device(o.systemLanguage);
        // Headless runs open no address; they list them in the report.
        device.SetDesktopOpensUrls(!o.headless);
        device.SetUniqueIdentifier(LoadOrCreateDeviceId(data / "device-id", log));
        WorldOptions worldOptions{&registry, o.contentRoot, &log, &prefs, o.seed, &device,
                                  o.review, o.ads, backend.client.get(), o.headless};
        worldOptions.showFrameRate = o.showFps || kDebugBuild;
        // The attract demo never shows an ad: none ever loads for it.
        if (o.demo) worldOptions.adsMode = "nofill";
        auto worldOwner = std::make_unique<World>(worldOptions);
        World& world = *worldOwner;
        // The demo's on-screen controls show what it presses: its lessons speak of them.
        if (o.demo) world.input().SetLastDevice(ControlDevice::Touch);
        for (ControlDevice d : {ControlDevice::Keys, ControlDevice::Pad, ControlDevice::Touch})
            if (o.controls == ControlDeviceName(d)) world.input().SetLastDevice(d);
        world.content().SetPrefetch(&prefetch);
        world.LoadSceneNow(firstScene);
        LevelAfterLogin pendingLevel;
        if (o.level && firstScene == "Loading") {
            // Logged in first, so that saves and the leaderboard work; the level number
            // replaces the loaded one when "Level1" comes.
            pendingLevel.level = o.level;
        } else if (o.level) {
            // The progress store has woken with the scene; the level number must be in
            // place before the level starts, at the first frame.
            if (!GlobalControl::instance) {
                std::cerr << "zephrana: --level needs a scene with the progress store\n";
                return kExitBadArguments;
            }
            GlobalControl::instance->playerLevelNumber = *o.level;
        }

        Pilot pilot;
        pilot.novice = o.novicePilot;
        // The demo lingers on each result before it plays on.
        if (o.demo) pilot.readSeconds = 3;
        RunStats stats;
        auto start = std::chrono::steady_clock::now();
        bool piloted = o.pilot || o.demo;
        if (o.headless) {
            const long frames = o.seconds ? static_cast<long>(std::ceil(*o.seconds / o.frameDt - 1e-9)) : -1;
            while ((frames < 0 || stats.frames < frames) && !device.QuitRequested()) {
                // Headless runs are as fast as the machine allows: each frame of the world
                // waits for the backend's answers under way, and runs them in the frame after
                // the one that asked, so that a run repeats whatever the disk, the network or
                // the machine's load does.
                world.Advance(o.frameDt, [&] {
                    pendingLevel.Apply(world);
                    DriveInput(world, script ? &*script : nullptr, piloted ? &pilot : nullptr);
                });
                ++stats.frames;
                if (o.untilGameOver && OutcomeDecided(world)) break;
            }
        } else {
            // The window closes before the world it showed.
            int code = RunWindow(std::move(window), world, o, log, script ? &*script : nullptr,
                                 piloted ? &pilot : nullptr, stats, pendingLevel);
            if (code != kExitOk) return code;
        }
        // Every preference write is saved at once; this save is for a quit that came in
        // between, so that leaving the game never loses a setting.
        prefs.Save();
        // A game that ended just now, or a save not yet acknowledged, goes before the
        // game does, given a few seconds; what cannot go waits on the device.
        if (BackendManager::instance) {
            BackendManager::instance->SendDueBeforeExit();
            backend.client->WaitIdle(kExitSendSeconds);
        }
        stats.realSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Built only when asked for: it reads the whole game state, at every exit.
        const bool written =
            o.report.empty() ||
            WriteReport(BuildReport(world, o, stats, piloted ? &pilot : nullptr, script ? &*script : nullptr), o.report, log);
        LeaveWithProcess(std::move(worldOwner));
        return written ? kExitOk : kExitFailure;
    } catch (const ContentError& e) {
        log.WriteQuietly(LogLevel::Error, std::string("content error: ") + e.what());
        std::cerr << "zephrana: content error: " << e.what() << "\n";
        return kExitContentError;
    } catch (const std::exception& e) {
        // The last net: a failure nobody foresaw still ends in one clear line.
        log.WriteQuietly(LogLevel::Error, std::string("failed: ") + e.what());
        std::cerr << "zephrana: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace zeph
