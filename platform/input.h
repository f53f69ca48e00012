// The input layer the game reads: named virtual axes (raw values in -1..1) and named
// buttons (held, released this frame). Sources (script, pilot, window, touch, gamepad)
// write into it before each frame; the game only reads.
#pragma once

#include <map>
#include <string>

namespace zeph {

// The kind of device the player last used, so that lessons and hints name its controls.
enum class ControlDevice { Keys, Pad, Touch };

// "keys", "pad", "touch": the names the command line and the language tables use.
const char* ControlDeviceName(ControlDevice device);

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

    // The device the player last used; a new one counts as a change at once.
    ControlDevice LastDevice() const { return lastDevice_; }
    void SetLastDevice(ControlDevice device) {
        if (device != lastDevice_) ++deviceChanges_;
        lastDevice_ = device;
    }
    // Grows with every change of device, so a text can tell cheaply that it is stale.
    long DeviceChanges() const { return deviceChanges_; }

    // The player's choice that one set of aim keys turns both engines together (each
    // engine keeps its own fire keys). Read by the keyboard; the game writes it.
    bool linkedAim = false;
    // What the keyboard's layout prints on the left hand's aim keys, found by their place
    // ("W" is the key above "S", a "Z" on a French keyboard). Texts write them {W} {A} {S} {D}.
    std::map<std::string, std::string> keyCaps{{"W", "W"}, {"A", "A"}, {"S", "S"}, {"D", "D"}};

private:
    struct Button {
        bool held = false;
        bool down = false;
        bool up = false;
    };
    std::map<std::string, float> axes_;
    std::map<std::string, Button> buttons_;
#ifdef __EMSCRIPTEN__
    ControlDevice lastDevice_ = ControlDevice::Touch;  // a phone's browser
#else
    ControlDevice lastDevice_ = ControlDevice::Keys;
#endif
    long deviceChanges_ = 0;
};

}  // namespace zeph
