// The desktop window: SDL video, events into the input layer, drawing, screenshots. The
// app owns one; headless runs have none. No SDL type leaks from here.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace zeph {

class Input;
class Log;
class World;

struct WindowOptions {
    std::string title = "Zephrana";
    int width = 540;  // a phone's portrait shape, half size
    int height = 960; // made smaller, in the same shape, where the screen is lower
    std::filesystem::path contentRoot;
    bool showTouchControls = true;
};

class GameWindow {
public:
    // Null when no window can be opened (no display, no renderer): the reason goes to the
    // log, and to `why` if given, for the caller to tell the person in one line.
    static std::unique_ptr<GameWindow> Open(const WindowOptions& options, Log& log, std::string* why = nullptr);
    ~GameWindow();

    // Handles the window's events: what the screens of `world` take goes to them, the
    // rest feeds the input layer. False once the player has closed the window.
    bool PumpEvents(Input& input, World* world = nullptr);
    // A phone game stops in the background: false while minimised or out of focus.
    bool Active() const;
    // Draws the frame and presents it (vsync caps the rate).
    void Render(World& world, const Input& input);
    // Writes what the window shows now as a PNG; false (and a log line) on failure.
    bool SaveScreenshot(const std::filesystem::path& file);
    // While the pilot flies, the on-screen controls show what it presses.
    void SetShowInput(bool show);
    // A run at a fixed frame time is a recording: what moves with the clock on screen (the
    // caret's blink, particles, the pointer's bob) follows the run's time, given here before
    // each frame, so that the same run draws the same pictures. Negative: the real clock.
    void SetRecordedTime(double seconds);
    // A badge at the top of the picture (the attract demo's "Demo"); empty: none.
    void SetBadge(const std::string& text);
    // Whether a person pressed a key, clicked, touched or pressed a controller button
    // since the last call (the demo ends at that).
    bool TakePersonActed();

    struct Impl;

private:
    explicit GameWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zeph
