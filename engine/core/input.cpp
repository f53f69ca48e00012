/*
 * Holds axis values and button states by name between the setters that feed them and the getters
 * that poll them; press and release edges pile up until EndFrame, which must follow the frame's
 * last reader.
 */
#include "platform/input.h"

#include <algorithm>

namespace zeph {

const char* ControlDeviceName(ControlDevice device) {
    switch (device) {
        case ControlDevice::Keys: return "keys";
        case ControlDevice::Pad: return "pad";
        case ControlDevice::Touch: return "touch";
    }
    return "keys";
}

float Input::GetAxisRaw(const std::string& name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.0f : it->second;
}

bool Input::GetButton(const std::string& name) const {
    auto it = buttons_.find(name);
    return it != buttons_.end() && it->second.held;
}

bool Input::GetButtonDown(const std::string& name) const {
    auto it = buttons_.find(name);
    return it != buttons_.end() && it->second.down;
}

bool Input::GetButtonUp(const std::string& name) const {
    auto it = buttons_.find(name);
    return it != buttons_.end() && it->second.up;
}

void Input::SetAxis(const std::string& name, float value) {
    axes_[name] = std::clamp(value, -1.0f, 1.0f);
}

void Input::SetButton(const std::string& name, bool held) {
    Button& b = buttons_[name];
    // Compared with the old state, so repeating a state adds no edge, while a quick tap within one
    // frame leaves both down and up set.
    if (held && !b.held) b.down = true;
    if (!held && b.held) b.up = true;
    b.held = held;
}

void Input::EndFrame() {
    // Held stays, so a button kept down still reads as held next frame.
    for (auto& [name, b] : buttons_) b.down = b.up = false;
}

}  // namespace zeph
