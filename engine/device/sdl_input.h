// A person's input, into the named axes and buttons: two on-screen sticks and two fire
// buttons (touch or mouse, several touches at once), the keyboard, and game controllers
// plugged in or out while the game runs. Engine-only.
#pragma once

#include <SDL.h>

#include <memory>

namespace zeph {

class Input;
class Log;
struct RenderContext;

class DeviceInput {
public:
    explicit DeviceInput(Log& log);
    ~DeviceInput();
    // Every SDL event passes through here; `layout` gives the screen size and interface
    // scale that place the on-screen controls.
    void HandleEvent(const SDL_Event& event, const RenderContext& layout);
    // Once per frame, before the game's frame: writes the named axes and buttons.
    void Update(Input& input);
    // Draws the on-screen controls (hidden while a controller is in use). With `mirror`
    // they show the state of `shown` (the pilot's presses) instead of the person's.
    void Draw(RenderContext& ctx, const Input& shown, bool mirror);
    bool ControllerInUse() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zeph
