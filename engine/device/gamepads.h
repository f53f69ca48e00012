// Game controllers through SDL's game-controller API, plugged in and out while the game
// runs: the sticks aim the engines, a shoulder or trigger on each side fires its engine.
// Engine-only.
#pragma once

#include <SDL.h>

#include <map>

#include "platform/math.h"

namespace zeph {

class Log;

class Gamepads {
public:
    explicit Gamepads(Log& log) : log_(log) {}
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // True when the event was a deliberate use of a controller (a stick past its dead
    // zone, a button or trigger pressed), not just noise or a plug.
    bool HandleEvent(const SDL_Event& e);
    // Through the dead zone, y up; of several controllers the one pushed furthest.
    Vec2 Stick(int side) const;
    bool Fire(int side) const;
    bool Any() const { return !pads_.empty(); }
    // After the frame has read them: presses shorter than a frame have been seen.
    void EndFrame();
    void Clear();

private:
    struct Pad {
        SDL_GameController* handle = nullptr;
        Vec2 stick[2];
        float trigger[2] = {0, 0};
        bool triggerDown[2] = {false, false};
        bool shoulder[2] = {false, false};
        bool tapped[2] = {false, false};
    };
    Pad* Find(SDL_JoystickID id);
    void Added(int deviceIndex);
    void Removed(SDL_JoystickID id);

    Log& log_;
    std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace zeph
