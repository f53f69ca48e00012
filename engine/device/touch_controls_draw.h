// Drawing the on-screen controls: soft translucent discs made of triangles, so they need
// no image files and stay sharp at any screen size. Engine-only.
#pragma once

#include <SDL.h>

#include "engine/device/touch_controls.h"

namespace zeph {

struct ControlsLook {
    Vec2 knob[2];  // offset over the stick's radius, y up, length at most 1
    bool stickActive[2] = {false, false};
    bool lit[2] = {false, false};  // fire button held
    float opacity = 1;
};

void DrawTouchControls(SDL_Renderer* renderer, const ControlsLayout& layout, const ControlsLook& look);

}  // namespace zeph
