// Whether a window manager looks after the game's window. Without one (a bare X server, a
// kiosk), SDL's full screen changes only SDL's own idea of the window's size. Engine-only.
#pragma once

#include <SDL.h>

namespace zeph {

bool WindowManagerRuns(SDL_Window* window);

}  // namespace zeph
