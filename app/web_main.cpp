// The game in a browser page (WebAssembly). The page's address takes the place of the
// command line (?pilot&seed=3&report, see ParseQuery), the browser's frame callback
// drives the same fixed game frames as the desktop's loop, and what the player keeps
// lives in /profile, the browser's IndexedDB, written back after every save.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/backend_setup.h"
#include "app/game_registry.h"
#include "app/game_state.h"
#include "app/pilot.h"
#include "app/run.h"
#include "engine/audio/openal_audio.h"
#include "engine/backend/clients.h"
#include "engine/content/content_prefetch.h"
#include "engine/content/content_store.h"
#include "engine/device/sdl_device.h"
#include "engine/device/window.h"
#include "engine/web/web_page.h"
#include "game/global_control.h"
#include "online/backend_manager.h"
#include "platform/input.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/world.h"
#include "services/analytics_logger.h"

namespace zeph {

namespace fs = std::filesystem;

namespace {

// Where the page's files are: the content packed beside the script, and the player's own
// folder on IndexedDB (mounted and read back by the script before main runs).
const fs::path kContent = "/content";
const fs::path kProfile = "/profile";

// The page's options, as the command line's flags of the same names.
struct PageOptions {
    RunOptions run;
    bool report = false;
    std::string error;  // a bad parameter: named on the page, and nothing runs
};

std::optional<double> Number(const std::string& text, double min, double max) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(v >= min && v <= max)) return std::nullopt;
    return v;
}

std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// ?pilot[=novice] ?seed=N ?level=N ?scene=NAME ?backend=URL ?seconds=S ?frame-dt=S
// ?until=gameover ?report ?language=N ?review=succeed|fail ?ads=fill|nofill|fail ?demo
// ?headless (no picture: the game's frames as fast as the page allows, for figures)
PageOptions ParseQuery(const std::string& query) {
    PageOptions p;
    RunOptions& o = p.run;
    std::map<std::string, std::string> params;
    size_t start = query.empty() || query[0] != '?' ? 0 : 1;
    while (start < query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        params[Decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
    }
    auto bad = [&](const std::string& name, const std::string& what) {
        if (p.error.empty()) p.error = "the page parameter " + name + " " + what;
    };
    for (auto& [name, value] : params) {
        if (name == "pilot") {
            if (value != "" && value != "novice") bad(name, "is 'pilot' or 'pilot=novice', not '" + value + "'");
            o.pilot = true;
            o.novicePilot = value == "novice";
        } else if (name == "demo") {
            o.demo = true;
        } else if (name == "report") {
            p.report = true;
        } else if (name == "headless") {
            o.headless = true;
        } else if (name == "seed") {
            char* end = nullptr;
            const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end || value[0] == '-') bad(name, "must be a whole number of 0 or more, not '" + value + "'");
            o.seed = v;
            o.seedGiven = true;
        } else if (name == "level") {
            if (auto v = Number(value, 0, 1000); v && *v == std::floor(*v)) o.level = static_cast<int>(*v);
            else bad(name, "must be a whole number from 0 to 1000, not '" + value + "'");
        } else if (name == "language") {
            if (auto v = Number(value, 0, 42); v && *v == std::floor(*v)) o.systemLanguage = static_cast<int>(*v);
            else bad(name, "must be a language number from 0 to 42, not '" + value + "'");
        } else if (name == "seconds") {
            if (auto v = Number(value, 0.0001, 1e6)) o.seconds = *v;
            else bad(name, "must be a number from 0.0001 to 1e+06, not '" + value + "'");
        } else if (name == "frame-dt") {
            if (auto v = Number(value, 0.0001, 0.5)) {
                o.frameDt = *v;
                o.frameDtGiven = true;
            } else {
                bad(name, "must be a number from 0.0001 to 0.5, not '" + value + "'");
            }
        } else if (name == "scene") {
            o.scene = value;
        } else if (name == "backend") {
            o.backend = value;
        } else if (name == "until") {
            if (value != "gameover") bad(name, "is 'until=gameover', not '" + value + "'");
            o.untilGameOver = true;
        } else if (name == "review") {
            if (value != "succeed" && value != "fail") bad(name, "is 'succeed' or 'fail', not '" + value + "'");
            o.review = value;
        } else if (name == "ads") {
            if (value != "fill" && value != "nofill" && value != "fail") bad(name, "is 'fill', 'nofill' or 'fail', not '" + value + "'");
            o.ads = value;
        }
        // Anything else belongs to whoever linked the page (a campaign tag, say): left alone.
    }
    if (o.demo && o.pilot) bad("demo", "flies by itself; pilot does not go with it");
    if (o.headless && !o.seconds && !o.untilGameOver) bad("headless", "needs seconds=S or until=gameover");
    if (o.headless && o.demo) bad("headless", "does not go with demo, which needs the picture");
    return p;
}

Json BuildReport(const World& world, const RunOptions& o, long frames, double realSeconds, const Pilot* pilot) {
    Json r;
    r["frames"] = frames;
    r["gameTime"] = world.time.time;
    r["realTime"] = realSeconds;
    r["scene"] = world.activeSceneName();
    r["seed"] = o.seed;
    r["frameDt"] = o.frameDt;
    r["physicsSteps"] = world.time.physicsStepCount;
    r.update(GameStateReport(world));
    r.update(OnlineReport(world));
    if (pilot) r["pilot"] = pilot->phase();
    r["missedPresses"] = 0;
    return r;
}

// --level N after the start-up login, as on the desktop.
struct LevelAfterLogin {
    std::optional<int> level;
    void Apply(World& world) {
        if (!level || world.activeSceneName() != "Level1" || !GlobalControl::instance) return;
        GlobalControl::instance->playerLevelNumber = *level;
        level.reset();
    }
};

// The device identifier is the key to the player's account. A link can name any server
// (?backend=URL), so each server gets an identifier of its own: one a link pointed
// elsewhere learns nothing that opens the player's account on another.
std::string DeviceIdFile(const std::string& backend) {
    if (backend.empty() || backend == "embedded") return "device-id";
    std::string name = "device-id-";
    std::string url = backend;
    while (!url.empty() && url.back() == '/') url.pop_back();
    for (unsigned char c : url) name += (std::isalnum(c) || c == '.' || c == '-') ? static_cast<char>(c) : '_';
    return name.substr(0, 200);
}

// Every save the backend makes is written to IndexedDB once its answer is back: the
// decorator passes each request on and asks for the write-back as the answer arrives.
class SyncingBackend final : public BackendClient {
public:
    // The inner client's answers go through this one's main loop, which the world attaches.
    explicit SyncingBackend(std::unique_ptr<BackendClient> inner) : inner_(std::move(inner)) {
        inner_->AttachMainLoop([this](std::function<void()> fn) { Deliver(std::move(fn)); });
        SetTitleId(inner_->TitleId());
    }
    ~SyncingBackend() override { inner_->AttachMainLoop(nullptr); }
    std::string Describe() const override { return inner_->Describe(); }
    bool WaitIdle(double seconds) override { return inner_->WaitIdle(seconds); }

    void LoginWithAndroidDeviceID(const LoginWithAndroidDeviceIDRequest& r, ResultHandler<LoginResult> ok,
                                  ErrorHandler fail) override {
        inner_->LoginWithAndroidDeviceID(r, Synced(std::move(ok)), Synced(std::move(fail)));
    }
    void GetUserData(const GetUserDataRequest& r, ResultHandler<GetUserDataResult> ok, ErrorHandler fail) override {
        inner_->GetUserData(r, std::move(ok), std::move(fail));
    }
    void UpdateUserData(const UpdateUserDataRequest& r, ResultHandler<UpdateUserDataResult> ok,
                        ErrorHandler fail) override {
        inner_->UpdateUserData(r, Synced(std::move(ok)), Synced(std::move(fail)));
    }
    void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& r,
                                    ResultHandler<UpdateUserTitleDisplayNameResult> ok, ErrorHandler fail) override {
        inner_->UpdateUserTitleDisplayName(r, Synced(std::move(ok)), Synced(std::move(fail)));
    }
    void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& r, ResultHandler<UpdatePlayerStatisticsResult> ok,
                                ErrorHandler fail) override {
        inner_->UpdatePlayerStatistics(r, Synced(std::move(ok)), Synced(std::move(fail)));
    }
    void GetLeaderboard(const GetLeaderboardRequest& r, ResultHandler<GetLeaderboardResult> ok,
                        ErrorHandler fail) override {
        inner_->GetLeaderboard(r, std::move(ok), std::move(fail));
    }
    void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& r,
                                    ResultHandler<GetLeaderboardAroundPlayerResult> ok, ErrorHandler fail) override {
        inner_->GetLeaderboardAroundPlayer(r, std::move(ok), std::move(fail));
    }

private:
    template <class Handler>
    static Handler Synced(Handler handler) {
        return [handler = std::move(handler)](const auto& answer) {
            WebPage::SaveProfileSoon();
            if (handler) handler(answer);
        };
    }
    std::unique_ptr<BackendClient> inner_;
};

// Everything one page's game holds, alive from the first frame to the page's end.
struct WebGame {
    PageOptions page;
    Log log;
    std::unique_ptr<ContentPrefetch> prefetch;
    std::unique_ptr<Prefs> prefs;
    ComponentRegistry registry;
    std::unique_ptr<SyncingBackend> backend;
    std::unique_ptr<GameWindow> window;
    std::unique_ptr<SdlDevice> device;
    std::unique_ptr<World> world;
    std::unique_ptr<AudioBackend> audio;
    Pilot pilot;
    LevelAfterLogin pendingLevel;
    Input ignored;
    std::chrono::steady_clock::time_point start, last;
    double runTime = 0;
    long frames = 0;
    bool wasActive = true;
    bool ended = false;
    bool firstFrameSaid = false;
    // Milliseconds of the page's thread in the game's frames and in drawing them, for the
    // page's figures (zephrana.now().web).
    double advanceMs = 0, drawMs = 0;

    bool piloted() const { return page.run.pilot || page.run.demo; }

    // The end of a run that was given one (seconds, until=gameover), or of a quit.
    void End() {
        if (ended) return;
        ended = true;
        emscripten_cancel_main_loop();
        prefs->Save();
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (page.report) {
            const std::string text = BuildReport(*world, page.run, frames, real, piloted() ? &pilot : nullptr).dump(2);
            std::cout << text << std::endl;
            WebPage::SetReport(text);
        }
        WebPage::SaveProfileSoon();
        WebPage::SetState("ended");
    }

    // Without a picture, as a headless desktop run: frames of the fixed time one after
    // another, as many in a callback as fit in a few milliseconds, so the page stays alive.
    void HeadlessFrames() {
        const RunOptions& o = page.run;
        const double until = emscripten_get_now() + 8;
        while (!ended && emscripten_get_now() < until) {
            const double before = emscripten_get_now();
            world->Advance(o.frameDt, [&] {
                pendingLevel.Apply(*world);
                if (piloted()) pilot.Drive(*world);
            });
            advanceMs += emscripten_get_now() - before;
            runTime += o.frameDt;
            ++frames;
            if (device->QuitRequested() || (o.seconds && runTime >= *o.seconds - 1e-9) ||
                (o.untilGameOver && OutcomeDecided(*world)))
                End();
        }
        WebPage::SetScene(world->activeSceneName(), frames);
        if (!firstFrameSaid) {
            firstFrameSaid = true;
            WebPage::SetState("running");
        }
    }

    void Frame() {
        const RunOptions& o = page.run;
        if (o.headless) {
            HeadlessFrames();
            return;
        }
        if (device->QuitRequested() || !window->PumpEvents((o.pilot || o.demo) ? ignored : world->input(), world.get())) {
            End();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // Back from a hidden tab (the browser may call a frame before it says so, and calls
        // none while hidden: a second between two frames is such a stop, not a slow phone):
        // the game goes on from where it stopped.
        double real = std::chrono::duration<double>(now - last).count();
        if (WebPage::TakeResumed() || real > 1.0) real = 0;
        last = now;
        // A hidden tab pauses the game, as a window out of focus does; a recording (a
        // fixed frame time) goes on.
        const bool active = (window->Active() && WebPage::Visible()) || o.frameDtGiven;
        if (audio && active != wasActive) audio->SetPaused(!active);
        wasActive = active;
        if (active) {
            const double dt = o.frameDtGiven ? o.frameDt : std::min(real, 0.25);
            const double before = emscripten_get_now();
            world->Advance(dt, [&] {
                pendingLevel.Apply(*world);
                if (piloted()) pilot.Drive(*world);
            });
            advanceMs += emscripten_get_now() - before;
            runTime += dt;
            ++frames;
        }
        if (o.frameDtGiven) window->SetRecordedTime(runTime);
        const double beforeDraw = emscripten_get_now();
        window->Render(*world, world->input());
        drawMs += emscripten_get_now() - beforeDraw;
        WebPage::SetScene(world->activeSceneName(), frames);
        if (!firstFrameSaid) {
            firstFrameSaid = true;
            WebPage::SetState("running");
        }
        if ((o.seconds && runTime >= *o.seconds - 1e-9) || (o.untilGameOver && OutcomeDecided(*world))) End();
    }

    // Sound can start only after the person has touched the page (the browser's rule):
    // the page calls this at the first touch, click or key.
    void StartSound() {
        if (page.run.headless) return;
        if (audio) {
            audio->SetPaused(false);
            return;
        }
        audio = OpenOpenAlBackend(log);
        if (audio) {
            world->audio().SetBackend(audio.get());
            audio->SetListenerVolume(world->audio().listenerVolume());
        }
    }
};

WebGame* game = nullptr;

void Frame(void*) {
    try {
        game->Frame();
    } catch (const ContentError& e) {
        game->log.WriteQuietly(LogLevel::Error, std::string("content error: ") + e.what());
        WebPage::Fail(std::string("content error: ") + e.what());
        emscripten_cancel_main_loop();
    } catch (const std::exception& e) {
        game->log.WriteQuietly(LogLevel::Error, std::string("failed: ") + e.what());
        WebPage::Fail(e.what());
        emscripten_cancel_main_loop();
    }
}

int Start(PageOptions page) {
    auto g = std::make_unique<WebGame>();
    g->page = std::move(page);
    RunOptions& o = g->page.run;
    o.contentRoot = kContent;
    // A demo's progress goes to a throwaway folder, never the player's own.
    const fs::path profile = o.demo ? fs::path("/tmp/demo") : kProfile;
    std::error_code ec;
    fs::create_directories(profile, ec);
    // The log and the analytics live as long as the page: IndexedDB keeps what the player
    // owns (preferences, saves, the device identifier), not a megabyte of log lines.
    const fs::path state = "/var/zephrana";
    fs::create_directories(state, ec);
    g->log.Open(state / "zephrana.log");
    g->log.WriteQuietly(LogLevel::Info, std::string("zephrana ") + ZEPH_VERSION + " in the browser");
    g->prefetch = std::make_unique<ContentPrefetch>();
    const std::string firstScene = o.scene.empty() ? "Loading" : o.scene;
    g->prefetch->Read(o.contentRoot, firstScene);
    g->prefs = std::make_unique<Prefs>(profile / "prefs.json", &g->log);
    g->prefs->Load();
    RegisterGameComponents(g->registry);
    AnalyticsLogger::SetOutputPath(state / "analytics.jsonl");

    BackendChoice choice = OpenBackend(o, profile, profile);
    if (!choice.client) {
        WebPage::Fail("backend: " + choice.error);
        return kExitBadArguments;
    }
    g->backend = std::make_unique<SyncingBackend>(std::move(choice.client));

    if (!o.headless) {
        std::string why;
        g->window = GameWindow::Open({"Zephrana", 390, 844, o.contentRoot, true}, g->log, &why);
        if (!g->window) {
            WebPage::Fail(why);
            return kExitFailure;
        }
        g->window->SetShowInput(g->piloted());
    }
    g->device = std::make_unique<SdlDevice>(o.systemLanguage);
    g->device->SetDesktopOpensUrls(!o.headless);
    g->device->SetUniqueIdentifier(LoadOrCreateDeviceId(profile / DeviceIdFile(o.backend), g->log));
    WebPage::SaveProfileSoon();
    try {
        // A recording (a fixed frame time: the pilot's checks) waits for the backend's answers
        // at each frame as a headless run does, so that it flies as the desktop's does.
        g->world = std::make_unique<World>(WorldOptions{&g->registry, o.contentRoot, &g->log, g->prefs.get(), o.seed,
                                                        g->device.get(), o.review, o.ads, g->backend.get(),
                                                        o.frameDtGiven || o.headless});
        g->world->content().SetPrefetch(g->prefetch.get());
        g->world->LoadSceneNow(firstScene);
    } catch (const std::exception& e) {
        WebPage::Fail(std::string("content error: ") + e.what());
        return kExitContentError;
    }
    if (o.level && firstScene == "Loading") {
        g->pendingLevel.level = o.level;
    } else if (o.level && GlobalControl::instance) {
        GlobalControl::instance->playerLevelNumber = *o.level;
    }
    g->pilot.novice = o.novicePilot;
    if (o.demo) g->pilot.readSeconds = 3;
    g->start = g->last = std::chrono::steady_clock::now();
    game = g.release();
    // 0: the browser's own frame rate, through its frame callback.
    emscripten_set_main_loop_arg(Frame, nullptr, 0, false);
    return kExitOk;
}

}  // namespace

}  // namespace zeph

extern "C" {

// The page calls this at the person's first touch, click or key.
EMSCRIPTEN_KEEPALIVE void zeph_web_user_gesture() {
    if (zeph::game) zeph::game->StartSound();
}

// The run's report as it stands now (the same fields as at the end), for the page's checks:
// JSON text, valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* zeph_web_report() {
    static std::string text;
    if (!zeph::game || !zeph::game->world) return "null";
    const auto& g = *zeph::game;
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - g.start).count();
    zeph::Json r = zeph::BuildReport(*g.world, g.page.run, g.frames, real, g.piloted() ? &g.pilot : nullptr);
    // What the sticks and buttons read at this frame: the page's touches, seen by the game.
    const zeph::Input& in = g.world->input();
    for (const char* axis : {"Horizontal", "Vertical", "Horizontal2", "Vertical2"}) r["input"][axis] = in.GetAxisRaw(axis);
    for (const char* button : {"Fire1", "Fire2"}) r["input"][button] = in.GetButton(button);
    r["web"] = {{"advanceMs", g.advanceMs}, {"drawMs", g.drawMs}, {"sound", g.audio != nullptr}};
    text = r.dump();
    return text.c_str();
}

}  // extern "C"

int main() {
    using namespace zeph;
    PageOptions page = ParseQuery(WebPage::Query());
    if (!page.error.empty()) {
        WebPage::Fail(page.error);
        return kExitBadArguments;
    }
    const int status = Start(std::move(page));
    // The page lives on after main: the frame callback runs the game from here.
    if (status == kExitOk) emscripten_exit_with_live_runtime();
    return status;
}
