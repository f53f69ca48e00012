// Full screen on a bare X server (no window manager, as under Xvfb or in a kiosk): F11
// must make the window really cover the screen, so that the picture drawn for the screen's
// size is the one shown, and F11 again must bring the window back as it was.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "engine/device/window.h"
#include "engine/device/window_manager.h"
#include "platform/input.h"
#include "platform/log.h"

#if defined(ZEPH_HAVE_X11)
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

namespace zeph {
namespace {

#if defined(ZEPH_HAVE_X11)
struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where the X server itself has the window, whatever SDL believes.
Geometry OnTheServer(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    Geometry g;
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return g;
    XWindowAttributes a;
    XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a);
    ::Window child;
    XTranslateCoordinates(info.info.x11.display, info.info.x11.window, DefaultRootWindow(info.info.x11.display), 0, 0,
                          &g.x, &g.y, &child);
    g.w = a.width;
    g.h = a.height;
    return g;
}

TEST(Fullscreen, F11CoversTheScreenWithoutAWindowManagerAndComesBack) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (the test command runs these under Xvfb)";
    Log log;
    log.SetEcho(false);
    auto window = GameWindow::Open({"Zephrana", 540, 960, ZEPH_SOURCE_CONTENT_DIR, true}, log);
    ASSERT_TRUE(window);
    SDL_Window* sdl = SDL_GetWindowFromID(1);
    for (Uint32 id = 1; !sdl && id < 16; ++id) sdl = SDL_GetWindowFromID(id);
    ASSERT_NE(sdl, nullptr);
    if (WindowManagerRuns(sdl)) GTEST_SKIP() << "a window manager runs on this display";
    Input input;
    auto settle = [&] {
        for (int i = 0; i < 10; ++i) {
            window->PumpEvents(input);
            SDL_Delay(10);
        }
    };
    auto f11 = [&] {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_F11;
        e.key.keysym.scancode = SDL_SCANCODE_F11;
        SDL_PushEvent(&e);
        settle();
    };
    settle();
    const Geometry before = OnTheServer(sdl);
    SDL_Rect screen;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);

    f11();
    const Geometry full = OnTheServer(sdl);
    EXPECT_EQ(full.w, screen.w);
    EXPECT_EQ(full.h, screen.h);
    EXPECT_EQ(full.x, screen.x);
    EXPECT_EQ(full.y, screen.y);
    int drawW = 0, drawH = 0;
    SDL_GetRendererOutputSize(SDL_GetRenderer(sdl), &drawW, &drawH);
    EXPECT_EQ(drawW, full.w) << "the picture is drawn for the window the screen shows";
    EXPECT_EQ(drawH, full.h);

    f11();
    const Geometry back = OnTheServer(sdl);
    EXPECT_EQ(back.w, before.w);
    EXPECT_EQ(back.h, before.h);
    SDL_GetRendererOutputSize(SDL_GetRenderer(sdl), &drawW, &drawH);
    EXPECT_EQ(drawW, back.w);
    EXPECT_EQ(drawH, back.h);
}
#endif

}  // namespace
}  // namespace zeph
