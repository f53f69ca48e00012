#include "engine/device/gamepads.h"

#include <string>

#include "engine/device/touch_controls.h"
#include "platform/log.h"

namespace zeph {

namespace {

// Triggers are analogue: pressed past the first, released below the second, so a finger
// resting halfway does not flicker the engine on and off.
constexpr float kTriggerPress = 0.35f;
constexpr float kTriggerRelease = 0.2f;

float AxisValue(Sint16 v) { return v < 0 ? v / 32768.0f : v / 32767.0f; }

}  // namespace

Gamepads::~Gamepads() { Clear(); }

void Gamepads::Clear() {
    // If the controller subsystem has already been shut down, it closed our pads itself;
    // closing them again would touch freed memory.
    bool live = SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0;
    for (auto& [id, pad] : pads_)
        if (pad.handle && live) SDL_GameControllerClose(pad.handle);
    pads_.clear();
}

void Gamepads::Added(int deviceIndex) {
    // Without the controller subsystem there is nothing to open (the event was made up,
    // as tests do); the pad still counts once it sends input.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    SDL_GameController* gc = SDL_GameControllerOpen(deviceIndex);
    if (!gc) {
        log_.Warning(std::string("cannot open a game controller: ") + SDL_GetError());
        return;
    }
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
    Pad& pad = pads_[id];
    if (pad.handle) {
        SDL_GameControllerClose(gc);  // already ours: SDL announces pads present at start-up too
        return;
    }
    pad.handle = gc;
    const char* name = SDL_GameControllerName(gc);
    log_.Info(std::string("game controller connected: ") + (name ? name : "unnamed"));
}

Gamepads::Pad* Gamepads::Find(SDL_JoystickID id) {
    auto it = pads_.find(id);
    if (it != pads_.end()) return &it->second;
    // SDL only reports pads it has opened for us; input from an unknown one is a made-up
    // event (tests), which gets a pad of its own, or a straggler after an unplug.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return nullptr;
    return &pads_[id];
}

void Gamepads::Removed(SDL_JoystickID id) {
    auto it = pads_.find(id);
    if (it == pads_.end()) return;
    if (it->second.handle) {
        SDL_GameControllerClose(it->second.handle);
        log_.Info("game controller disconnected");
    }
    pads_.erase(it);
}

bool Gamepads::HandleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: Added(e.cdevice.which); return false;
        case SDL_CONTROLLERDEVICEREMOVED: Removed(e.cdevice.which); return false;
        case SDL_CONTROLLERAXISMOTION: {
            Pad* found = Find(e.caxis.which);
            if (!found) return false;
            Pad& pad = *found;
            float v = AxisValue(e.caxis.value);
            int stick = -1;
            switch (e.caxis.axis) {
                case SDL_CONTROLLER_AXIS_LEFTX: pad.stick[kLeft].x = v; stick = kLeft; break;
                // SDL's y grows downwards; the game's sticks point up with +1.
                case SDL_CONTROLLER_AXIS_LEFTY: pad.stick[kLeft].y = -v; stick = kLeft; break;
                case SDL_CONTROLLER_AXIS_RIGHTX: pad.stick[kRight].x = v; stick = kRight; break;
                case SDL_CONTROLLER_AXIS_RIGHTY: pad.stick[kRight].y = -v; stick = kRight; break;
                case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
                case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
                    int side = e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? kLeft : kRight;
                    pad.trigger[side] = v;
                    bool was = pad.triggerDown[side];
                    pad.triggerDown[side] = v >= (was ? kTriggerRelease : kTriggerPress);
                    if (pad.triggerDown[side] && !was) pad.tapped[side] = true;
                    return pad.triggerDown[side];
                }
                default: return false;
            }
            return ApplyDeadZone(pad.stick[stick]).SqrMagnitude() > 0;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            Pad* found = Find(e.cbutton.which);
            if (!found) return false;
            Pad& pad = *found;
            bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            int side = -1;
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER) side = kLeft;
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) side = kRight;
            if (side >= 0) {
                pad.shoulder[side] = down;
                if (down) pad.tapped[side] = true;
            }
            return down;  // any button pressed means the player has the controller in hand
        }
        default: return false;
    }
}

Vec2 Gamepads::Stick(int side) const {
    Vec2 best;
    for (const auto& [id, pad] : pads_) {
        Vec2 v = ApplyDeadZone(pad.stick[side]);
        if (v.SqrMagnitude() > best.SqrMagnitude()) best = v;
    }
    return best;
}

bool Gamepads::Fire(int side) const {
    for (const auto& [id, pad] : pads_)
        if (pad.shoulder[side] || pad.triggerDown[side] || pad.tapped[side]) return true;
    return false;
}

void Gamepads::EndFrame() {
    for (auto& [id, pad] : pads_) pad.tapped[0] = pad.tapped[1] = false;
}

}  // namespace zeph
