#include "engine/device/sdl_input.h"

#include <algorithm>
#include <optional>
#include <set>

#include "engine/device/gamepads.h"
#include "engine/render/render_context.h"
#include "engine/device/touch_controls.h"
#include "engine/device/touch_controls_draw.h"
#include "platform/input.h"
#include "platform/log.h"

namespace zeph {

namespace {

// The left hand rests on W A S D with the thumb on Space and the little finger on Left
// Shift; the right hand on the arrows reaches Right Shift, Right Ctrl and Enter. Keys go
// by their place on the keyboard (scancodes), so an AZERTY player finds them in the same
// spots.
constexpr SDL_Scancode kFireKeys[2][4] = {
    {SDL_SCANCODE_SPACE, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN},
    {SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_0},
};
struct StickKeys {
    SDL_Scancode up, left, down, right;
};
constexpr StickKeys kStickKeys[2] = {
    {SDL_SCANCODE_W, SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D},
    {SDL_SCANCODE_UP, SDL_SCANCODE_LEFT, SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT},
};

constexpr const char* kAxisX[2] = {"Horizontal", "Horizontal2"};
constexpr const char* kAxisY[2] = {"Vertical", "Vertical2"};
constexpr const char* kFire[2] = {"Fire1", "Fire2"};

// The mouse is one more pointer, apart from every finger.
constexpr TouchControls::PointerId kMousePointer{-1000, 0};

// How fast the controls fade when a controller takes over, and back: a quarter second.
constexpr float kFadePerSecond = 4;

Vec2 Longer(Vec2 a, Vec2 b) { return b.SqrMagnitude() > a.SqrMagnitude() ? b : a; }

}  // namespace

struct DeviceInput::Impl {
    enum class Source { None, Person, Controller };

    Log& log;
    Gamepads pads;
    TouchControls touch;
    std::set<SDL_Scancode> keys;
    bool keyTapped[2] = {false, false};
    bool mouseDown = false;
    Source last = Source::None;
    // What the lessons should name: the kind of device last used on purpose. Only set
    // once one was, so the game's own default stands until then.
    std::optional<ControlDevice> device;
    bool capsRead = false;
    // What the last Update wrote, for the drawing.
    Vec2 stick[2];
    bool fire[2] = {false, false};
    float opacity = 1;
    double lastDraw = -1;

    explicit Impl(Log& l) : log(l), pads(l) {}

    bool KeyHeld(SDL_Scancode k) const { return keys.count(k) > 0; }

    Vec2 KeyStick(int side) const {
        const StickKeys& k = kStickKeys[side];
        Vec2 v{static_cast<float>(KeyHeld(k.right) - KeyHeld(k.left)),
               static_cast<float>(KeyHeld(k.up) - KeyHeld(k.down))};
        return v.Normalized();  // a diagonal is no stronger than a straight push
    }

    bool KeyFire(int side) const {
        if (keyTapped[side]) return true;
        for (SDL_Scancode k : kFireKeys[side])
            if (k != SDL_SCANCODE_UNKNOWN && KeyHeld(k)) return true;
        return false;
    }

    void Key(const SDL_KeyboardEvent& e) {
        SDL_Scancode code = e.keysym.scancode;
        if (e.type == SDL_KEYDOWN) {
            if (e.repeat) return;
            keys.insert(code);
            last = Source::Person;
            device = ControlDevice::Keys;
            for (int side : {kLeft, kRight})
                for (SDL_Scancode k : kFireKeys[side])
                    if (k != SDL_SCANCODE_UNKNOWN && k == code) keyTapped[side] = true;
        } else {
            keys.erase(code);
        }
    }

    // The mouse reports window points; the layout is in drawable pixels (more of them on
    // a high-density screen).
    static Vec2 MouseToPixels(Uint32 windowId, int x, int y, const RenderContext& layout) {
        int w = 0, h = 0;
        if (SDL_Window* win = SDL_GetWindowFromID(windowId)) SDL_GetWindowSize(win, &w, &h);
        float sx = w > 0 ? static_cast<float>(layout.width) / w : 1.0f;
        float sy = h > 0 ? static_cast<float>(layout.height) / h : 1.0f;
        return {x * sx, y * sy};
    }

    void Handle(const SDL_Event& e, const RenderContext& layout) {
        ControlsLayout controls = ControlsLayout::For(layout.width, layout.height);
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: Key(e.key); break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // Touches SDL makes up from the mouse would be the same press twice.
                if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
                TouchControls::PointerId id{e.tfinger.touchId, e.tfinger.fingerId};
                Vec2 pos{e.tfinger.x * layout.width, e.tfinger.y * layout.height};
                if (e.type == SDL_FINGERUP) {
                    touch.PointerUp(id);
                } else {
                    if (e.type == SDL_FINGERDOWN) touch.PointerDown(id, pos, controls);
                    else touch.PointerMove(id, pos, controls);
                    last = Source::Person;
                    device = ControlDevice::Touch;
                }
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                // Likewise the mouse clicks SDL makes up from touches.
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
                if (e.type == SDL_MOUSEBUTTONDOWN) {
                    touch.PointerDown(kMousePointer, MouseToPixels(e.button.windowID, e.button.x, e.button.y, layout),
                                      controls);
                    mouseDown = true;
                    last = Source::Person;
                    // A click on a menu button says nothing of how the person flies; one
                    // on the on-screen sticks or buttons does.
                    for (int side : {kLeft, kRight})
                        if (touch.StickHeld(side) || touch.ButtonHeld(side)) device = ControlDevice::Touch;
                } else {
                    touch.PointerUp(kMousePointer);
                    mouseDown = false;
                }
                break;
            }
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown) break;
                touch.PointerMove(kMousePointer, MouseToPixels(e.motion.windowID, e.motion.x, e.motion.y, layout),
                                  controls);
                break;
            case SDL_WINDOWEVENT:
                // Keys and fingers lifted while another window has focus never report it.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    keys.clear();
                    touch.Clear();
                    mouseDown = false;
                }
                break;
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED:
            case SDL_CONTROLLERAXISMOTION:
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                if (pads.HandleEvent(e)) {
                    last = Source::Controller;
                    device = ControlDevice::Pad;
                }
                if (!pads.Any() && last == Source::Controller) last = Source::None;
                break;
            default: break;
        }
    }

    void Update(Input& input) {
        if (device) input.SetLastDevice(*device);
        if (!capsRead) {
            // The layout's own letters for the aim keys, read once: SDL knows the layout by
            // the time the first frame's input is read.
            const StickKeys& k = kStickKeys[kLeft];
            const std::pair<const char*, SDL_Scancode> places[] = {{"W", k.up}, {"A", k.left}, {"S", k.down}, {"D", k.right}};
            for (auto [place, code] : places) {
                const char* name = SDL_GetKeyName(SDL_GetKeyFromScancode(code));
                if (name && *name) input.keyCaps[place] = name;
            }
            capsRead = true;
        }
        // Linked aim: either set of aim keys turns both engines, for a player who finds
        // two aims at once too much on a keyboard.
        const Vec2 linkedKeys = Longer(KeyStick(kLeft), KeyStick(kRight));
        for (int side : {kLeft, kRight}) {
            const Vec2 keyStick = input.linkedAim ? linkedKeys : KeyStick(side);
            stick[side] = Longer(Longer(keyStick, touch.StickValue(side)), pads.Stick(side));
            fire[side] = KeyFire(side) || touch.ButtonHeld(side) || pads.Fire(side);
            input.SetAxis(kAxisX[side], stick[side].x);
            input.SetAxis(kAxisY[side], stick[side].y);
            input.SetButton(kFire[side], fire[side]);
            keyTapped[side] = false;
        }
        touch.EndFrame();
        pads.EndFrame();
    }

    void Draw(RenderContext& ctx, const Input& shown, bool mirror) {
        float target = mirror || last != Source::Controller || !pads.Any() ? 1.0f : 0.0f;
        double dt = lastDraw < 0 ? 1.0 : std::max(ctx.realTime - lastDraw, 0.0);
        lastDraw = ctx.realTime;
        float step = static_cast<float>(dt) * kFadePerSecond;
        opacity = target > opacity ? std::min(target, opacity + step) : std::max(target, opacity - step);
        if (!ctx.sdl || opacity <= 0) return;

        ControlsLook look;
        look.opacity = opacity;
        for (int side : {kLeft, kRight}) {
            if (mirror) {
                look.knob[side] = ClampLength({shown.GetAxisRaw(kAxisX[side]), shown.GetAxisRaw(kAxisY[side])});
                look.lit[side] = shown.GetButton(kFire[side]);
            } else {
                // Under a finger the knob sits where the finger is, dead zone or not.
                look.knob[side] = touch.StickHeld(side) ? touch.StickOffset(side) : stick[side];
                look.lit[side] = fire[side];
            }
            look.stickActive[side] = (!mirror && touch.StickHeld(side)) || look.knob[side].SqrMagnitude() > 0;
        }
        DrawTouchControls(ctx.sdl, ControlsLayout::For(ctx.width, ctx.height), look);
    }
};

DeviceInput::DeviceInput(Log& log) : impl_(std::make_unique<Impl>(log)) {}
DeviceInput::~DeviceInput() = default;

void DeviceInput::HandleEvent(const SDL_Event& event, const RenderContext& layout) { impl_->Handle(event, layout); }
void DeviceInput::Update(Input& input) { impl_->Update(input); }
void DeviceInput::Draw(RenderContext& ctx, const Input& shown, bool mirror) { impl_->Draw(ctx, shown, mirror); }
bool DeviceInput::ControllerInUse() const {
    return impl_->last == Impl::Source::Controller && impl_->pads.Any();
}

}  // namespace zeph
