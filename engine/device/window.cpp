#include "engine/device/window.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/core/read_file.h"
#include "engine/render/render_context.h"
#include "engine/device/sdl_input.h"
#include "engine/device/ui_input.h"
#include "engine/device/window_manager.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/world.h"

namespace zeph {

struct GameWindow::Impl {
    Log& log;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    RenderContext ctx;
    std::unique_ptr<DeviceInput> input;
    UiInput ui;
    bool focused = true;
    bool minimised = false;
    bool showInput = false;
    bool showTouch = true;
    std::string badge;
    bool personActed = false;
    // Full screen without a window manager: a borderless window over the screen, and where
    // the window was before.
    bool coveringScreen = false;
    SDL_Rect windowedArea{};
    Uint32 startTicks = 0;
    double recordedTime = -1;
    // What the last frame drew, so a screenshot can draw it again before presenting.
    World* lastWorld = nullptr;
    const Input* lastInput = nullptr;

    explicit Impl(Log& l) : log(l), input(std::make_unique<DeviceInput>(l)) {}
    ~Impl() {
        // Controllers close before SDL's subsystem, which would otherwise close them first.
        input.reset();
        // The passes' caches hold textures of this renderer.
        ctx.worldCache.reset();
        ctx.uiCache.reset();
        ctx.controlsCache.reset();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    }

    void ToggleFullscreen() {
        if (coveringScreen) {
            SDL_SetWindowBordered(window, SDL_TRUE);
            SDL_SetWindowSize(window, windowedArea.w, windowedArea.h);
            SDL_SetWindowPosition(window, windowedArea.x, windowedArea.y);
            coveringScreen = false;
            return;
        }
        bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (!full && !WindowManagerRuns(window)) {
            // Nobody would resize the window for SDL's full screen, and the picture would be
            // drawn for a screen the window does not cover: cover it ourselves.
            SDL_GetWindowPosition(window, &windowedArea.x, &windowedArea.y);
            SDL_GetWindowSize(window, &windowedArea.w, &windowedArea.h);
            SDL_Rect screen;
            if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &screen) != 0) return;
            SDL_SetWindowBordered(window, SDL_FALSE);
            SDL_SetWindowPosition(window, screen.x, screen.y);
            SDL_SetWindowSize(window, screen.w, screen.h);
            coveringScreen = true;
            return;
        }
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    void Draw(World& world, const Input& in) {
        // Draw at the drawable size, not the window's points, so high-DPI screens are sharp.
        SDL_GetRendererOutputSize(renderer, &ctx.width, &ctx.height);
        ctx.realTime = recordedTime >= 0 ? recordedTime : (SDL_GetTicks() - startTicks) / 1000.0;
        Color bg{0.45f, 0.7f, 0.95f, 1};
        if (Camera* cam = world.FindObjectOfType<Camera>()) {
            ctx.camCenter = cam->transform().position().xy();
            ctx.camHalfHeight = std::max(cam->orthographicSize, 0.5f);
            bg = cam->backgroundColor;
        }
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(bg.r * 255), static_cast<Uint8>(bg.g * 255),
                               static_cast<Uint8>(bg.b * 255), 255);
        SDL_RenderClear(renderer);
        ctx.touchControlsShown = showTouch;
        DrawWorld(world, ctx);
        DrawOverlay(world, ctx);
        DrawUi(world, ctx);
        // The flight's controls step aside while a screen is up.
        if (showTouch && !UiInput::ModalShown(world)) input->Draw(ctx, in, showInput);
        if (!badge.empty()) DrawBadge();
    }

    // Under the HUD's bar at the left, where nothing of the flight's own sits.
    void DrawBadge() {
        const float s = ctx.UiScale();
        const float px = 46 * s;
        const SDL_FRect box{28 * s, 220 * s, std::max(px * 0.62f * static_cast<float>(badge.size()) + 48 * s, 150 * s),
                            px * 1.6f};
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, 200, 40, 60, 220);
        SDL_RenderFillRectF(renderer, &box);
        DrawText(ctx, badge, {box.x + box.w / 2, box.y + box.h / 2}, px, Color{1, 1, 1, 1}, 0);
    }
};

GameWindow::GameWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GameWindow::~GameWindow() = default;

std::unique_ptr<GameWindow> GameWindow::Open(const WindowOptions& o, Log& log, std::string* why) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<GameWindow> {
        if (why) {
            *why = reason;
            log.WriteQuietly(LogLevel::Error, reason);
        } else {
            log.Error(reason);
        }
        return nullptr;
    };
    // The window's class is the desktop entry's id, so that the desktop shows a running
    // game under its launcher and icon. A class the person set stays.
    setenv("SDL_VIDEO_X11_WMCLASS", ZEPH_APP_ID, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", ZEPH_APP_ID, 0);
    // With no display SDL settles for a window nobody can see; a player would be left
    // with a game running invisibly. Unless such a driver was asked for, that is no display.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool choosing = !(asked && *asked);
    const char* named = x11 && *x11 ? x11 : (wayland && *wayland ? wayland : nullptr);
    const std::string noDisplay =
        std::string("no display to open a window on (") +
        (named ? std::string("cannot reach ") + named : "neither DISPLAY nor WAYLAND_DISPLAY is set") + ")";
    // Without WAYLAND_DISPLAY only X (with DISPLAY) or a console's display can work;
    // trying the others just prints their complaints.
    const bool onWayland = wayland && *wayland;
#ifndef __EMSCRIPTEN__  // a browser page has one driver, its canvas
    if (choosing && !onWayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, named ? "x11" : "kmsdrm");
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0)
        return fail(choosing && !onWayland ? noDisplay : std::string("cannot open a window: ") + SDL_GetError());
    auto impl = std::make_unique<Impl>(log);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (choosing && driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")))
        return fail(noDisplay);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // Candidate lists of input methods drawn by the system, over the window.
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    int width = o.width, height = o.height;
    // A portrait window no taller than the screen leaves room for (the title bar and the
    // panels), in the same shape.
    SDL_Rect usable{};
#ifndef __EMSCRIPTEN__  // a page's canvas has the size the page gives it
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable.h = 0;
#endif
    if (usable.h > 0) {
        const int room = usable.h - 48;  // the title bar, which the usable area still holds
        if (height > room && room > 100) {
            width = std::max(1, width * room / height);
            height = room;
        }
        if (width > usable.w && usable.w > 100) {
            height = std::max(1, height * usable.w / width);
            width = usable.w;
        }
    }
    impl->window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                    height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!impl->window) return fail(std::string("cannot open a window: ") + SDL_GetError());
    const auto iconFile = o.contentRoot / "icons" / "zephrana.png";
    if (!IsRegularFile(iconFile)) SDL_SetError("not a regular file");
    if (SDL_Surface* icon = IsRegularFile(iconFile) ? IMG_Load(iconFile.c_str()) : nullptr) {
        SDL_SetWindowIcon(impl->window, icon);
        SDL_FreeSurface(icon);
    } else {
        log.Warning(std::string("the window has no icon: ") + IMG_GetError());
    }
    // Vsync caps the frame rate; a machine without a GPU falls back to software drawing.
    impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!impl->renderer) impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->renderer) return fail(std::string("cannot draw in the window: ") + SDL_GetError());
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(impl->renderer, &info) == 0)
        log.Info(std::string("drawing with SDL's ") + info.name + " renderer");
    impl->ctx.sdl = impl->renderer;
    impl->ctx.log = &log;
    impl->ctx.contentRoot = o.contentRoot;
    impl->showTouch = o.showTouchControls;
    impl->startTicks = SDL_GetTicks();
    SDL_GetRendererOutputSize(impl->renderer, &impl->ctx.width, &impl->ctx.height);
    return std::unique_ptr<GameWindow>(new GameWindow(std::move(impl)));
}

bool GameWindow::PumpEvents(Input& input, World* world) {
    Impl& m = *impl_;
    if (!world) world = m.lastWorld;
    SDL_Event e;
    bool open = true;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: open = false; break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_LOST: m.focused = false; break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: m.focused = true; break;
                    case SDL_WINDOWEVENT_MINIMIZED: m.minimised = true; break;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED: m.minimised = false; break;
                    default: break;
                }
                break;
            case SDL_KEYDOWN:
                if (!e.key.repeat && (e.key.keysym.sym == SDLK_F11 ||
                                      (e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT)))) {
                    m.ToggleFullscreen();
                    continue;  // not a fire key as well
                }
                break;
            default: break;
        }
        switch (e.type) {
            case SDL_KEYDOWN: m.personActed = m.personActed || !e.key.repeat; break;
            case SDL_MOUSEBUTTONDOWN: m.personActed = m.personActed || e.button.which != SDL_TOUCH_MOUSEID; break;
            case SDL_FINGERDOWN:
            case SDL_CONTROLLERBUTTONDOWN: m.personActed = true; break;
            default: break;
        }
        // Releases always reach the flight's controls, so nothing stays held.
        const bool release = e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONUP || e.type == SDL_FINGERUP ||
                             e.type == SDL_CONTROLLERBUTTONUP;
        if (world && m.ui.HandleEvent(e, *world, m.ctx) && !release) continue;
        m.input->HandleEvent(e, m.ctx);
    }
    if (world) m.ui.Update(*world, m.ctx);
    m.input->Update(input);
    return open;
}

bool GameWindow::Active() const { return impl_->focused && !impl_->minimised; }

void GameWindow::Render(World& world, const Input& input) {
    impl_->lastWorld = &world;
    impl_->lastInput = &input;
    impl_->Draw(world, input);
    SDL_RenderPresent(impl_->renderer);
    EndFrame(impl_->ctx);
}

bool GameWindow::SaveScreenshot(const std::filesystem::path& file) {
    Impl& m = *impl_;
    if (!m.lastWorld) {
        m.log.Error("screenshot: nothing has been drawn yet");
        return false;
    }
    // The back buffer is undefined after presenting: draw the frame again, read it, show it.
    m.Draw(*m.lastWorld, *m.lastInput);
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, m.ctx.width, m.ctx.height, 32, SDL_PIXELFORMAT_RGBA32);
    bool ok = shot && SDL_RenderReadPixels(m.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, shot->pixels, shot->pitch) == 0 &&
              IMG_SavePNG(shot, file.string().c_str()) == 0;
    if (!ok) m.log.Error("screenshot: cannot write " + file.string() + ": " + SDL_GetError());
    if (shot) SDL_FreeSurface(shot);
    SDL_RenderPresent(m.renderer);
    return ok;
}

void GameWindow::SetShowInput(bool show) { impl_->showInput = show; }
void GameWindow::SetRecordedTime(double seconds) { impl_->recordedTime = seconds; }
void GameWindow::SetBadge(const std::string& text) { impl_->badge = text; }
bool GameWindow::TakePersonActed() { return std::exchange(impl_->personActed, false); }

}  // namespace zeph
