// The input layer the game reads: named virtual axes (raw values in -1..1) and named
// buttons (held, released this frame). Sources (script, pilot, window, touch, gamepad)
// write into it before each frame; the game only reads.
#pragma once

#include <map>
#include <string>

namespace zeph {

class Input {
public:
    float GetAxisRaw(const std::string& name) const;
    bool GetButton(const std::string& name) const;
    bool GetButtonDown(const std::string& name) const;
    bool GetButtonUp(const std::string& name) const;

    // Sources: set the current value; values are clamped to -1..1.
    void SetAxis(const std::string& name, float value);
    void SetButton(const std::string& name, bool held);
    // Called by the main loop after the frame: "pressed/released this frame" expire.
    void EndFrame();

private:
    struct Button {
        bool held = false;
        bool down = false;
        bool up = false;
    };
    std::map<std::string, float> axes_;
    std::map<std::string, Button> buttons_;
};

}  // namespace zeph
