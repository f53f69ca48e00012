// A person's input on the screens: taps, clicks and the hover of the mouse on buttons,
// drags and the wheel on scroll views, typed and composed text into the focused field,
// and the keys and controller buttons that move the focus, press and go back. Whatever
// the screens take does not reach the flight's controls. Engine-only.
#pragma once

#include <SDL.h>

#include <memory>

namespace zeph {

class World;
struct RenderContext;

class UiInput {
public:
    UiInput();
    ~UiInput();
    // True when the screens took the event. `ctx` holds where the last frame drew what a
    // pointer can touch.
    bool HandleEvent(const SDL_Event& event, World& world, const RenderContext& ctx);
    // Once a frame: hover looks, and text input switched on while a field wants it.
    void Update(World& world, const RenderContext& ctx);
    // A modal screen is up: the on-screen flight controls step aside.
    static bool ModalShown(const World& world);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zeph
