// A person's input reaching the named axes and buttons: keys, fingers, the mouse and game
// controllers, fed as SDL events with no window, and the on-screen controls they show.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/render/render_context.h"
#include "engine/device/sdl_input.h"
#include "engine/device/touch_controls.h"
#include "platform/input.h"
#include "platform/log.h"

namespace zeph {
namespace {

// Wide enough for the rounding of controller values: 16384 of 32767 is 0.500015, not 0.5, and the
// dead zone's rescaling stretches that error a little more.
constexpr float kEps = 1e-3f;
// One over the square root of two: the size of each component of a vector of length 1 at 45
// degrees. A stick pushed fully into a corner reads this on both axes, not 1 and 1.
constexpr float kDiag = 0.70710678f;

// Past the dead zone a stick starts again from 0: what `raw` along one axis reads as.
float Rescaled(float raw) { return raw <= kStickDeadZone ? 0 : (raw - kStickDeadZone) / (1 - kStickDeadZone); }

// One simulated player's device with no window. Events go in through Send or the helpers built on
// it and reach the device alone; the named axes and buttons in `input` change when Step runs, so a
// test must call Step between feeding events and checking them. `log` stands before `device`
// because members are built in that order and the device is given the log.
struct Rig {
    Log log;
    DeviceInput device{log};
    Input input;
    RenderContext ctx;
    ControlsLayout layout;

    // The size in `ctx` and the one the layout is made for must agree: Finger divides pixels by
    // the first, while the circles the tests aim at come from the second.
    explicit Rig(int w = 1080, int h = 1920) {
        log.SetEcho(false);
        ctx.width = w;
        ctx.height = h;
        layout = ControlsLayout::For(w, h);
    }
    void Send(const SDL_Event& e) { device.HandleEvent(e, ctx); }
    // One frame as the main loop runs it: the last frame's presses expire, then the
    // device writes this frame's state.
    void Step() {
        // The other way round, expiry would wipe this frame's GetButtonDown and GetButtonUp before
        // a test could read them.
        input.EndFrame();
        device.Update(input);
    }
    // Sides double as indices into the layout's arrays and are 0 and 1, which is why the tests can
    // write `1 - side` for the other stick.
    Vec2 Stick(int side) const {
        return side == kLeft ? Vec2{input.GetAxisRaw("Horizontal"), input.GetAxisRaw("Vertical")}
                             : Vec2{input.GetAxisRaw("Horizontal2"), input.GetAxisRaw("Vertical2")};
    }

    // The scancode is filled in and the key symbol is left at zero, so a binding tested through
    // here is found by the key's place on the keyboard, not by the letter printed on it.
    void Key(SDL_Scancode code, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        Send(e);
    }
    // SDL gives touch positions as fractions of the window, so pixels are divided by its size: x =
    // 540 on a screen 1080 wide is sent as 0.5. The default touch id stands for an ordinary touch
    // screen; tests pass another to imitate touches SDL makes from the mouse.
    void Finger(Uint32 type, SDL_FingerID finger, Vec2 px, SDL_TouchID touch = 7) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = touch;
        e.tfinger.fingerId = finger;
        e.tfinger.x = px.x / ctx.width;
        e.tfinger.y = px.y / ctx.height;
        Send(e);
    }
    void Mouse(Uint32 type, Vec2 px, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        // The members of SDL_Event share the same memory, so the position has to go into the one
        // that matches the type. Both hold whole pixels, and the casts drop any fraction.
        if (type == SDL_MOUSEMOTION) {
            e.motion.which = which;
            e.motion.x = static_cast<int>(px.x);
            e.motion.y = static_cast<int>(px.y);
        } else {
            e.button.which = which;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = static_cast<int>(px.x);
            e.button.y = static_cast<int>(px.y);
        }
        Send(e);
    }
    // Values use SDL's own scale and direction: sticks run from -32768 to 32767 with down
    // positive, triggers from 0 to 32767.
    void Axis(SDL_JoystickID pad, SDL_GameControllerAxis axis, Sint16 value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = pad;
        e.caxis.axis = static_cast<Uint8>(axis);
        e.caxis.value = value;
        Send(e);
    }
    void PadButton(SDL_JoystickID pad, SDL_GameControllerButton button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.which = pad;
        e.cbutton.button = static_cast<Uint8>(button);
        Send(e);
    }
    // SDL gives `which` two meanings: for an added controller it is the device's index, for a
    // removed one the instance id that its axis and button events carry. That is why a test can
    // add 0 and later remove 9.
    void PadDevice(Uint32 type, Sint32 which) {
        SDL_Event e{};
        e.type = type;
        e.cdevice.which = which;
        Send(e);
    }
    // A point on a stick, `dx`, `dy` radii from its centre (dy up).
    Vec2 OnStick(int side, float dx, float dy) const {
        // Screen y grows downwards, so dy is negated. With a centre at (200, 1500) and a radius of
        // 100, an offset of (0, 1) gives (200, 1400), the top of the rim.
        const ControlCircle& c = layout.stick[side];
        return c.center + Vec2{dx, -dy} * c.radius;
    }
};

// Each component is compared by itself, so a wrong direction fails even when the length is right.
// `what` names the table row in the failure message.
void ExpectStick(const Rig& rig, int side, Vec2 want, const std::string& what) {
    Vec2 got = rig.Stick(side);
    EXPECT_NEAR(got.x, want.x, kEps) << what << " side " << side;
    EXPECT_NEAR(got.y, want.y, kEps) << what << " side " << side;
}

// Opposite keys add up to nothing instead of the later one winning, and two neighbouring keys give
// a direction of length 1, so a diagonal is no stronger than a single key. The unbound key shows
// that other keys leave the controls alone.
TEST(DeviceInputKeys, SticksAndFireKeys) {
    struct Case {
        std::string name;
        std::vector<SDL_Scancode> keys;
        Vec2 left, right;
        bool fire1, fire2;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}, false, false},
        {"W", {SDL_SCANCODE_W}, {0, 1}, {}, false, false},
        {"S", {SDL_SCANCODE_S}, {0, -1}, {}, false, false},
        {"A", {SDL_SCANCODE_A}, {-1, 0}, {}, false, false},
        {"W+D", {SDL_SCANCODE_W, SDL_SCANCODE_D}, {kDiag, kDiag}, {}, false, false},
        {"S+A", {SDL_SCANCODE_S, SDL_SCANCODE_A}, {-kDiag, -kDiag}, {}, false, false},
        {"A+D cancel", {SDL_SCANCODE_A, SDL_SCANCODE_D}, {}, {}, false, false},
        {"Up", {SDL_SCANCODE_UP}, {}, {0, 1}, false, false},
        {"Right", {SDL_SCANCODE_RIGHT}, {}, {1, 0}, false, false},
        {"Up+Left", {SDL_SCANCODE_UP, SDL_SCANCODE_LEFT}, {}, {-kDiag, kDiag}, false, false},
        {"Down+Right", {SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT}, {}, {kDiag, -kDiag}, false, false},
        {"both sticks", {SDL_SCANCODE_D, SDL_SCANCODE_LEFT}, {1, 0}, {-1, 0}, false, false},
        {"Space", {SDL_SCANCODE_SPACE}, {}, {}, true, false},
        {"Left Shift", {SDL_SCANCODE_LSHIFT}, {}, {}, true, false},
        {"Right Shift", {SDL_SCANCODE_RSHIFT}, {}, {}, false, true},
        {"Right Ctrl", {SDL_SCANCODE_RCTRL}, {}, {}, false, true},
        {"Enter", {SDL_SCANCODE_RETURN}, {}, {}, false, true},
        {"Keypad 0", {SDL_SCANCODE_KP_0}, {}, {}, false, true},
        {"both engines", {SDL_SCANCODE_SPACE, SDL_SCANCODE_RSHIFT}, {}, {}, true, true},
        {"an unbound key", {SDL_SCANCODE_J}, {}, {}, false, false},
    };
    for (const Case& c : cases) {
        // A fresh rig for each row, so that no held key or button edge carries over from the row
        // before.
        Rig rig;
        for (SDL_Scancode k : c.keys) rig.Key(k, true);
        rig.Step();
        ExpectStick(rig, kLeft, c.left, c.name);
        ExpectStick(rig, kRight, c.right, c.name);
        EXPECT_EQ(rig.input.GetButton("Fire1"), c.fire1) << c.name;
        EXPECT_EQ(rig.input.GetButton("Fire2"), c.fire2) << c.name;
        // Letting go of everything leaves the sticks centred and the engines off.
        for (SDL_Scancode k : c.keys) rig.Key(k, false);
        rig.Step();
        ExpectStick(rig, kLeft, {}, c.name + " released");
        ExpectStick(rig, kRight, {}, c.name + " released");
        EXPECT_FALSE(rig.input.GetButton("Fire1") || rig.input.GetButton("Fire2")) << c.name;
    }
}

// Follows one key through four frames: pressed (held and down), still held (no edge), released
// (up), and idle (no edge). Each edge must last exactly one frame, and both fire keys of an engine
// must behave alike.
TEST(DeviceInputKeys, PressedAndReleasedThisFrame) {
    const std::vector<std::pair<SDL_Scancode, std::string>> cases = {
        {SDL_SCANCODE_SPACE, "Fire1"}, {SDL_SCANCODE_LSHIFT, "Fire1"},
        {SDL_SCANCODE_RSHIFT, "Fire2"}, {SDL_SCANCODE_RETURN, "Fire2"}};
    for (const auto& [key, button] : cases) {
        Rig rig;
        rig.Key(key, true);
        rig.Step();
        EXPECT_TRUE(rig.input.GetButton(button) && rig.input.GetButtonDown(button)) << button;
        rig.Step();
        EXPECT_TRUE(rig.input.GetButton(button)) << button;
        EXPECT_FALSE(rig.input.GetButtonDown(button) || rig.input.GetButtonUp(button)) << button;
        rig.Key(key, false);
        rig.Step();
        EXPECT_FALSE(rig.input.GetButton(button)) << button;
        EXPECT_TRUE(rig.input.GetButtonUp(button)) << button;
        rig.Step();
        EXPECT_FALSE(rig.input.GetButtonUp(button)) << button;
    }
}

// Both events arrive before the frame reads the device, when the key is already up again. Reading
// just the final state would lose the shot, so the press has to be remembered for one frame, with
// its release showing in the next.
TEST(DeviceInputKeys, TapInsideOneFrameStillFiresOnce) {
    Rig rig;
    rig.Key(SDL_SCANCODE_SPACE, true);
    rig.Key(SDL_SCANCODE_SPACE, false);
    rig.Step();
    EXPECT_TRUE(rig.input.GetButton("Fire1"));
    rig.Step();
    EXPECT_FALSE(rig.input.GetButton("Fire1"));
    EXPECT_TRUE(rig.input.GetButtonUp("Fire1"));
}

TEST(DeviceInputKeys, KeyRepeatAndFocusLoss) {
    Rig rig;
    rig.Key(SDL_SCANCODE_W, true);
    // Built by hand because Key leaves the repeat flag at zero. The system sends such events while
    // a key stays down, and they must not change what the key already does.
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.repeat = 1;
    repeat.key.keysym.scancode = SDL_SCANCODE_W;
    rig.Send(repeat);
    rig.Key(SDL_SCANCODE_RSHIFT, true);
    rig.Step();
    ExpectStick(rig, kLeft, {0, 1}, "held");
    // The key-ups happen in another window: nothing may stay stuck.
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    rig.Send(focus);
    rig.Step();
    ExpectStick(rig, kLeft, {}, "after focus loss");
    EXPECT_FALSE(rig.input.GetButton("Fire2"));
    // Losing focus has to look like a normal release, edge included, so that code waiting for
    // GetButtonUp gets it.
    EXPECT_TRUE(rig.input.GetButtonUp("Fire2"));
}

// The reading is the finger's offset in radii, with the dead zone taken from its length and the
// result held to length 1. The row (-0.6, 0.8) shows that the length counts, not each axis: it is
// exactly 1 long and comes out unchanged, whereas rescaling the axes one by one would shrink both.
// The row (0.9, 0.9) is 1.27 long and is cut to 0.707 on each axis.
TEST(DeviceInputTouch, StickReadsOffsetOverRadiusThroughDeadZone) {
    struct Case {
        float dx, dy;  // radii from the centre, y up
        Vec2 want;
    };
    const std::vector<Case> cases = {
        {0, 0, {}},
        {0.1f, 0, {}},                                  // inside the dead zone
        {0.15f, -0.1f, {}},                             // still inside it (radius 0.18)
        {0.5f, 0, {Rescaled(0.5f), 0}},                 // just a push right
        {0, 0.6f, {0, Rescaled(0.6f)}},                 // up is +1
        {0, -1, {0, -1}},                               // the rim is full
        {1.3f, 0, {1, 0}},                              // past the rim: clamped
        {0.9f, 0.9f, {kDiag, kDiag}},                   // a diagonal past the rim: length 1
        {-0.6f, 0.8f, {-0.6f, 0.8f}},                   // on the rim exactly
    };
    // Offsets are given in radii, so the same expected values must hold for tall, small and
    // landscape screens, though the circles differ in pixels.
    const std::vector<std::pair<int, int>> screens = {{1080, 1920}, {540, 960}, {1440, 3120}, {1920, 1080}};
    for (auto [w, h] : screens) {
        for (int side : {kLeft, kRight}) {
            for (const Case& c : cases) {
                Rig rig(w, h);
                std::string what = std::to_string(w) + "x" + std::to_string(h) + " offset " + std::to_string(c.dx) +
                                   "," + std::to_string(c.dy);
                // Land in the middle, then slide: the stick follows its finger.
                rig.Finger(SDL_FINGERDOWN, 1, rig.OnStick(side, 0, 0));
                rig.Finger(SDL_FINGERMOTION, 1, rig.OnStick(side, c.dx, c.dy));
                rig.Step();
                ExpectStick(rig, side, c.want, what);
                // The pointer must move its own stick alone; a mix-up of sides would show here.
                ExpectStick(rig, 1 - side, {}, what + " (other stick)");
                EXPECT_FALSE(rig.input.GetButton("Fire1") || rig.input.GetButton("Fire2")) << what;
                rig.Finger(SDL_FINGERUP, 1, rig.OnStick(side, c.dx, c.dy));
                rig.Step();
                ExpectStick(rig, side, {}, what + " lifted");
            }
        }
    }
}

// The centre is fixed by the layout and does not move to where the finger lands. If the stick were
// centred on the finger, this landing would read 0 until the finger moved.
TEST(DeviceInputTouch, ALandingOffCentreCountsAtOnce) {
    Rig rig;
    rig.Finger(SDL_FINGERDOWN, 3, rig.OnStick(kRight, -1, 0));
    rig.Step();
    ExpectStick(rig, kRight, {-1, 0}, "landed on the left rim");
}

TEST(DeviceInputTouch, SeveralFingersAtOnce) {
    Rig rig;
    rig.Finger(SDL_FINGERDOWN, 1, rig.OnStick(kLeft, 1, 0));
    rig.Finger(SDL_FINGERDOWN, 2, rig.OnStick(kRight, 0, 1));
    rig.Finger(SDL_FINGERDOWN, 3, rig.layout.button[kLeft].center);
    rig.Finger(SDL_FINGERDOWN, 4, rig.layout.button[kRight].center);
    rig.Step();
    ExpectStick(rig, kLeft, {1, 0}, "four fingers");
    ExpectStick(rig, kRight, {0, 1}, "four fingers");
    EXPECT_TRUE(rig.input.GetButton("Fire1") && rig.input.GetButton("Fire2"));

    // The lift is sent at (0, 0), far from where the finger was, so the release must be matched by
    // the finger's id and not by its position.
    rig.Finger(SDL_FINGERUP, 1, {});
    rig.Finger(SDL_FINGERUP, 4, {});
    rig.Step();
    ExpectStick(rig, kLeft, {}, "left lifted");
    ExpectStick(rig, kRight, {0, 1}, "right still held");
    EXPECT_TRUE(rig.input.GetButton("Fire1"));
    EXPECT_FALSE(rig.input.GetButton("Fire2"));
    EXPECT_TRUE(rig.input.GetButtonUp("Fire2"));
}

// A stick belongs to the finger that landed on it until that finger lifts. Without this rule a
// palm or a second thumb could make the aim jump.
TEST(DeviceInputTouch, AHeldStickKeepsItsFinger) {
    Rig rig;
    rig.Finger(SDL_FINGERDOWN, 1, rig.OnStick(kLeft, 0, 1));
    // A second finger on the same stick neither steals it nor moves it.
    rig.Finger(SDL_FINGERDOWN, 2, rig.OnStick(kLeft, 0, -1));
    rig.Finger(SDL_FINGERMOTION, 2, rig.OnStick(kLeft, 1, 0));
    rig.Step();
    ExpectStick(rig, kLeft, {0, 1}, "first finger holds");
    // The owner may wander anywhere, even over a button, and still steers.
    rig.Finger(SDL_FINGERMOTION, 1, rig.layout.button[kLeft].center);
    rig.Step();
    EXPECT_FALSE(rig.input.GetButton("Fire1"));
    // The left fire button lies above the left stick, so a finger dragged there still pulls the
    // stick almost straight up. It does not press the button, because it already belongs to the
    // stick.
    EXPECT_GT(rig.Stick(kLeft).y, 0.9f);
}

// Unlike a stick, a button has no owner: it is held while a free pointer is over it, wherever that
// pointer first landed. Sliding on gives a press and sliding off gives a release, each with its
// edge.
TEST(DeviceInputTouch, FireButtonHeldWhileAPointerIsOnIt) {
    Rig rig;
    const ControlCircle& b = rig.layout.button[kRight];
    // A finger that lands elsewhere and slides on, then off again.
    rig.Finger(SDL_FINGERDOWN, 5, {rig.ctx.width * 0.5f, rig.ctx.height * 0.4f});
    rig.Step();
    EXPECT_FALSE(rig.input.GetButton("Fire2"));
    rig.Finger(SDL_FINGERMOTION, 5, b.center + Vec2{b.radius * 0.5f, 0});
    rig.Step();
    EXPECT_TRUE(rig.input.GetButton("Fire2") && rig.input.GetButtonDown("Fire2"));
    // Three radii above the centre, well outside the circle, with the finger still down.
    rig.Finger(SDL_FINGERMOTION, 5, b.center + Vec2{0, -b.radius * 3});
    rig.Step();
    EXPECT_FALSE(rig.input.GetButton("Fire2"));
    EXPECT_TRUE(rig.input.GetButtonUp("Fire2"));
    // A tap shorter than a frame still fires for one frame.
    rig.Finger(SDL_FINGERDOWN, 6, rig.layout.button[kLeft].center);
    rig.Finger(SDL_FINGERUP, 6, rig.layout.button[kLeft].center);
    rig.Step();
    EXPECT_TRUE(rig.input.GetButton("Fire1"));
    rig.Step();
    EXPECT_TRUE(rig.input.GetButtonUp("Fire1"));
}

TEST(DeviceInputTouch, MouseIsOneMorePointer) {
    Rig rig(540, 960);
    rig.Mouse(SDL_MOUSEMOTION, rig.layout.button[kLeft].center);  // hovering does nothing
    rig.Step();
    EXPECT_FALSE(rig.input.GetButton("Fire1"));
    rig.Mouse(SDL_MOUSEBUTTONDOWN, rig.layout.button[kLeft].center);
    rig.Finger(SDL_FINGERDOWN, 1, rig.layout.button[kRight].center);
    rig.Step();
    EXPECT_TRUE(rig.input.GetButton("Fire1") && rig.input.GetButton("Fire2"));
    // Releasing the mouse must end its own hold alone; the finger on the other button keeps
    // firing.
    rig.Mouse(SDL_MOUSEBUTTONUP, rig.layout.button[kLeft].center);
    rig.Step();
    EXPECT_TRUE(rig.input.GetButtonUp("Fire1"));
    EXPECT_TRUE(rig.input.GetButton("Fire2"));

    // Dragging a stick with the mouse.
    rig.Mouse(SDL_MOUSEBUTTONDOWN, rig.OnStick(kLeft, 0, 0));
    rig.Mouse(SDL_MOUSEMOTION, rig.OnStick(kLeft, -1, 0));
    rig.Step();
    // Looser than kEps because Mouse drops fractions of a pixel: half a pixel on a radius of 100
    // is already 0.005.
    EXPECT_NEAR(rig.Stick(kLeft).x, -1, 0.02f);
    rig.Mouse(SDL_MOUSEBUTTONUP, rig.OnStick(kLeft, -1, 0));
    rig.Step();
    ExpectStick(rig, kLeft, {}, "mouse let go");
}

// SDL marks such copies with two reserved ids, one for mouse events made from touches and one for
// touches made from the mouse. If they counted, one tap would become two pointers, each able to
// hold a control.
TEST(DeviceInputTouch, EventsSdlMakesUpAreNotCountedTwice) {
    Rig rig;
    // A mouse click SDL makes from a touch, and a touch it makes from the mouse.
    rig.Mouse(SDL_MOUSEBUTTONDOWN, rig.layout.button[kLeft].center, SDL_TOUCH_MOUSEID);
    rig.Finger(SDL_FINGERDOWN, 0, rig.layout.button[kRight].center, SDL_MOUSE_TOUCHID);
    rig.Step();
    EXPECT_FALSE(rig.input.GetButton("Fire1"));
    EXPECT_FALSE(rig.input.GetButton("Fire2"));
}

TEST(DeviceInputTouch, LayoutFitsEveryScreen) {
    const std::vector<std::pair<int, int>> screens = {{1080, 1920}, {540, 960}, {720, 1600},
                                                      {1440, 3200}, {1920, 1080}, {600, 600}};
    for (auto [w, h] : screens) {
        ControlsLayout l = ControlsLayout::For(w, h);
        // The order gives the control numbers in the failure messages: 0 and 1 are the sticks, 2
        // and 3 the buttons.
        std::vector<ControlCircle> all = {l.stick[0], l.stick[1], l.button[0], l.button[1]};
        for (size_t i = 0; i < all.size(); ++i) {
            const ControlCircle& c = all[i];
            EXPECT_GT(c.radius, 0);
            EXPECT_GE(c.center.x - c.radius, 0) << w << "x" << h << " control " << i;
            EXPECT_LE(c.center.x + c.radius, w) << w << "x" << h << " control " << i;
            EXPECT_GE(c.center.y - c.radius, 0) << w << "x" << h << " control " << i;
            EXPECT_LE(c.center.y + c.radius, h) << w << "x" << h << " control " << i;
            // Starting at i + 1 compares each of the six pairs once and no circle with itself.
            // Circles that merely touch fail too, since one point would then belong to both.
            for (size_t j = i + 1; j < all.size(); ++j)
                EXPECT_GT(Distance(c.center, all[j].center), c.radius + all[j].radius)
                    << w << "x" << h << " controls " << i << " and " << j << " overlap";
        }
        // The left pair on the left half, the right pair on the right, in the lower half.
        EXPECT_LT(l.stick[kLeft].center.x, w / 2.0f);
        EXPECT_GT(l.stick[kRight].center.x, w / 2.0f);
        // A smaller y is higher on the screen, so the fire button sits above its stick.
        // AHeldStickKeepsItsFinger relies on this when it drags the stick's finger to the button
        // and expects a reading near straight up.
        EXPECT_LT(l.button[kLeft].center.y, l.stick[kLeft].center.y);
        EXPECT_GT(l.stick[kLeft].center.y, h / 2.0f);
    }
}

// SDL reports a stick pushed up as negative, so the vertical axis is turned round. For example,
// -26214 of 32767 is 0.8 upwards and must read as Rescaled(0.8), while -6000 is about 0.18 and
// still falls in the dead zone.
TEST(DeviceInputPad, SticksWithDeadZoneAndUpIsPlus) {
    struct Case {
        SDL_GameControllerAxis axis;
        Sint16 value;
        int side;
        Vec2 want;
    };
    const std::vector<Case> cases = {
        {SDL_CONTROLLER_AXIS_LEFTX, 32767, kLeft, {1, 0}},
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, kLeft, {-1, 0}},
        {SDL_CONTROLLER_AXIS_LEFTY, -32768, kLeft, {0, 1}},   // pushed up
        {SDL_CONTROLLER_AXIS_LEFTY, 32767, kLeft, {0, -1}},   // pulled down
        {SDL_CONTROLLER_AXIS_LEFTX, 3000, kLeft, {}},         // resting drift
        {SDL_CONTROLLER_AXIS_RIGHTX, 16384, kRight, {Rescaled(0.5f), 0}},
        {SDL_CONTROLLER_AXIS_RIGHTY, -26214, kRight, {0, Rescaled(0.8f)}},
        {SDL_CONTROLLER_AXIS_RIGHTY, -6000, kRight, {}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.PadDevice(SDL_CONTROLLERDEVICEADDED, 0);
        // Pad 11 is the instance id in the events, a different number from the device index 0
        // announced above.
        rig.Axis(11, c.axis, c.value);
        rig.Step();
        std::string what = "axis " + std::to_string(c.axis) + " value " + std::to_string(c.value);
        ExpectStick(rig, c.side, c.want, what);
        ExpectStick(rig, 1 - c.side, {}, what + " (other stick)");
    }
    // A full diagonal is as strong as a straight push.
    Rig rig;
    // No added event comes first here: axis values count from the moment they arrive. Both axes
    // full make a length of 1.41, which is brought back to 1, and down reads as negative.
    rig.Axis(11, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    rig.Axis(11, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    rig.Step();
    ExpectStick(rig, kLeft, {kDiag, -kDiag}, "diagonal");
}

// Shoulders and triggers fire the engine on their own side. A brushed trigger, at about 0.12 of
// its travel, must do nothing, while one at about half already fires.
TEST(DeviceInputPad, ShouldersAndTriggersFire) {
    struct Case {
        std::string name;
        bool trigger;
        int value;  // trigger position, or 1 for a pressed shoulder
        bool fire1, fire2;
        bool right;
    };
    const std::vector<Case> cases = {
        {"left shoulder", false, 1, true, false, false},
        {"right shoulder", false, 1, false, true, true},
        {"left trigger full", true, 32767, true, false, false},
        {"right trigger full", true, 32767, false, true, true},
        {"left trigger brushed", true, 4000, false, false, false},
        {"right trigger half", true, 16000, false, true, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        if (c.trigger)
            rig.Axis(4, c.right ? SDL_CONTROLLER_AXIS_TRIGGERRIGHT : SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                     static_cast<Sint16>(c.value));
        else
            rig.PadButton(4, c.right ? SDL_CONTROLLER_BUTTON_RIGHTSHOULDER : SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                          true);
        rig.Step();
        EXPECT_EQ(rig.input.GetButton("Fire1"), c.fire1) << c.name;
        EXPECT_EQ(rig.input.GetButton("Fire2"), c.fire2) << c.name;
        if (c.trigger)
            rig.Axis(4, c.right ? SDL_CONTROLLER_AXIS_TRIGGERRIGHT : SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
        else
            rig.PadButton(4, c.right ? SDL_CONTROLLER_BUTTON_RIGHTSHOULDER : SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                          false);
        rig.Step();
        EXPECT_FALSE(rig.input.GetButton("Fire1") || rig.input.GetButton("Fire2")) << c.name;
        // A release edge is expected just where there was a press: letting go of the merely
        // brushed trigger must not report one.
        EXPECT_EQ(rig.input.GetButtonUp(c.right ? "Fire2" : "Fire1"), c.fire1 || c.fire2) << c.name;
    }
}

// The trigger needs a deeper pull to start firing than to keep firing, so a finger trembling near
// one threshold does not switch the engine on and off.
TEST(DeviceInputPad, TriggerHoldsUntilWellReleased) {
    Rig rig;
    // The value 9000 appears twice with different answers: it stays held on the way back from
    // 12000, but does not press again after 6000 has released it. The press point therefore lies
    // above 9000 and at most at 12000, the release point between 6000 and 7000.
    const std::vector<std::pair<Sint16, bool>> travel = {
        {8000, false}, {12000, true}, {9000, true}, {7000, true}, {6000, false}, {9000, false}};
    for (auto [value, held] : travel) {
        rig.Axis(2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, value);
        rig.Step();
        EXPECT_EQ(rig.input.GetButton("Fire1"), held) << "trigger at " << value;
    }
}

// No axis returning to zero and no button release is sent before the pad goes, so the device
// itself must forget everything that pad was holding.
TEST(DeviceInputPad, UnplugReleasesEverything) {
    Rig rig;
    rig.PadDevice(SDL_CONTROLLERDEVICEADDED, 0);
    rig.Axis(9, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    rig.PadButton(9, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    rig.Step();
    EXPECT_TRUE(rig.device.ControllerInUse());
    EXPECT_TRUE(rig.input.GetButton("Fire2"));
    rig.PadDevice(SDL_CONTROLLERDEVICEREMOVED, 9);
    rig.Step();
    ExpectStick(rig, kLeft, {}, "unplugged");
    EXPECT_FALSE(rig.input.GetButton("Fire2"));
    EXPECT_TRUE(rig.input.GetButtonUp("Fire2"));
    EXPECT_FALSE(rig.device.ControllerInUse());
}

TEST(DeviceInput, OnScreenControlsGiveWayToAController) {
    Rig rig;
    struct Step {
        std::string what;
        std::function<void(Rig&)> act;
        bool controllerInUse;
    };
    // The steps share one rig and build on each other, so their order matters. The pad's stick is
    // still at 30000 when the finger lands, yet the controls come back: the latest use decides,
    // not what is still held. Lifting the finger does not hand control back to the pad either.
    const std::vector<Step> steps = {
        {"start", [](Rig&) {}, false},
        {"stick drift", [](Rig& r) { r.Axis(1, SDL_CONTROLLER_AXIS_LEFTX, 2000); }, false},
        {"stick pushed", [](Rig& r) { r.Axis(1, SDL_CONTROLLER_AXIS_LEFTX, 30000); }, true},
        {"touch", [](Rig& r) { r.Finger(SDL_FINGERDOWN, 1, r.OnStick(kLeft, 0, 0)); }, false},
        {"touch lifted", [](Rig& r) { r.Finger(SDL_FINGERUP, 1, {}); }, false},
        {"pad button", [](Rig& r) { r.PadButton(1, SDL_CONTROLLER_BUTTON_A, true); }, true},
        {"key", [](Rig& r) { r.Key(SDL_SCANCODE_A, true); }, false},
        {"trigger", [](Rig& r) { r.Axis(1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000); }, true},
        {"mouse click", [](Rig& r) { r.Mouse(SDL_MOUSEBUTTONDOWN, {10, 10}); }, false},
        {"pad again", [](Rig& r) { r.PadButton(1, SDL_CONTROLLER_BUTTON_B, true); }, true},
        {"unplugged", [](Rig& r) { r.PadDevice(SDL_CONTROLLERDEVICEREMOVED, 1); }, false},
    };
    for (const Step& s : steps) {
        s.act(rig);
        rig.Step();
        EXPECT_EQ(rig.device.ControllerInUse(), s.controllerInUse) << s.what;
    }
}

TEST(DeviceInput, TheLessonsFollowTheDeviceLastUsed) {
    Rig rig;
    struct Step {
        std::string what;
        std::function<void(Rig&)> act;
        ControlDevice shown;
    };
    // These steps also run on one rig, each starting from the device the last one left. Besides
    // the device itself, they check what must not change it: stick drift, a finger lifting, and a
    // click away from the controls.
    const std::vector<Step> steps = {
        {"nothing used yet: the game's default", [](Rig&) {}, ControlDevice::Keys},
        {"stick drift is no use of a pad", [](Rig& r) { r.Axis(1, SDL_CONTROLLER_AXIS_LEFTX, 2000); }, ControlDevice::Keys},
        {"pad stick", [](Rig& r) { r.Axis(1, SDL_CONTROLLER_AXIS_LEFTX, 30000); }, ControlDevice::Pad},
        {"a finger", [](Rig& r) { r.Finger(SDL_FINGERDOWN, 1, r.OnStick(kLeft, 0, 0)); }, ControlDevice::Touch},
        {"the finger lifts", [](Rig& r) { r.Finger(SDL_FINGERUP, 1, {}); }, ControlDevice::Touch},
        {"a key", [](Rig& r) { r.Key(SDL_SCANCODE_SPACE, true); }, ControlDevice::Keys},
        {"a mouse click on a menu says nothing of the flying",
         [](Rig& r) { r.Mouse(SDL_MOUSEBUTTONDOWN, {r.ctx.width * 0.5f, r.ctx.height * 0.3f}); }, ControlDevice::Keys},
        {"a mouse press on a fire button is touch play",
         [](Rig& r) {
             // The mouse is a single pointer that is still down from the menu click, so it is let
             // go before it presses again on the button.
             r.Mouse(SDL_MOUSEBUTTONUP, {});
             r.Mouse(SDL_MOUSEBUTTONDOWN, r.layout.button[kLeft].center);
         },
         ControlDevice::Touch},
        {"pad button", [](Rig& r) { r.PadButton(1, SDL_CONTROLLER_BUTTON_A, true); }, ControlDevice::Pad},
    };
    for (const Step& s : steps) {
        // Read before the step acts, so the check below sees this step's changes alone. The
        // counter must rise by one when the device differs and stay put when it is the same: the
        // drift step adds 0, the pad stick after it adds 1.
        const long changes = rig.input.DeviceChanges();
        const ControlDevice before = rig.input.LastDevice();
        s.act(rig);
        rig.Step();
        EXPECT_EQ(rig.input.LastDevice(), s.shown) << s.what;
        EXPECT_EQ(rig.input.DeviceChanges() - changes, before == s.shown ? 0 : 1) << s.what;
    }
}

// Linking joins the aim and leaves the fire keys apart: either set of aim keys turns both sticks,
// but Space still fires the left engine and Enter the right one.
TEST(DeviceInputKeys, LinkedAimTurnsBothEnginesWithEitherSetOfAimKeys) {
    struct Case {
        std::string name;
        bool linked;
        std::vector<SDL_Scancode> keys;
        Vec2 left, right;
        bool fire1, fire2;
    };
    const std::vector<Case> cases = {
        {"off: W aims the left engine only", false, {SDL_SCANCODE_W}, {0, 1}, {}, false, false},
        {"on: W aims both", true, {SDL_SCANCODE_W}, {0, 1}, {0, 1}, false, false},
        {"on: the arrows aim both", true, {SDL_SCANCODE_LEFT}, {-1, 0}, {-1, 0}, false, false},
        {"on: each engine keeps its own fire keys", true, {SDL_SCANCODE_D, SDL_SCANCODE_SPACE}, {1, 0}, {1, 0}, true,
         false},
        {"on: Enter fires the right one alone", true, {SDL_SCANCODE_RETURN}, {}, {}, false, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.input.linkedAim = c.linked;
        for (SDL_Scancode k : c.keys) rig.Key(k, true);
        rig.Step();
        ExpectStick(rig, kLeft, c.left, c.name);
        ExpectStick(rig, kRight, c.right, c.name);
        EXPECT_EQ(rig.input.GetButton("Fire1"), c.fire1) << c.name;
        EXPECT_EQ(rig.input.GetButton("Fire2"), c.fire2) << c.name;
    }
}

TEST(DeviceInput, SourcesMerge) {
    Rig rig;
    rig.Key(SDL_SCANCODE_D, true);
    rig.Finger(SDL_FINGERDOWN, 1, rig.OnStick(kLeft, 0, 0.6f));
    rig.Step();
    // The stronger source is taken whole. Adding the two, or taking the larger value on each axis,
    // would leave some upward push from the finger in the result.
    ExpectStick(rig, kLeft, {1, 0}, "the key pushes further than the finger");
    rig.Key(SDL_SCANCODE_D, false);
    // The finger has not moved since it landed, so its position must be kept while the key
    // outweighs it and show again once the key is up.
    rig.Step();
    ExpectStick(rig, kLeft, {0, Rescaled(0.6f)}, "the finger alone");
    // An engine fires while any source holds its button.
    rig.Key(SDL_SCANCODE_SPACE, true);
    rig.PadButton(3, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    rig.Step();
    rig.Key(SDL_SCANCODE_SPACE, false);
    rig.Step();
    EXPECT_TRUE(rig.input.GetButton("Fire1"));
    // The hold passes from the key to the shoulder without a gap, so there is no release edge.
    // That edge comes when the last source lets go.
    EXPECT_FALSE(rig.input.GetButtonUp("Fire1"));
    rig.PadButton(3, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    rig.Step();
    EXPECT_TRUE(rig.input.GetButtonUp("Fire1"));
}

// Drawing into a plain surface through SDL's software renderer: no window needed.
class ControlsPicture {
public:
    // A failure is not thrown but leaves the renderer null, so a test must check ok() before
    // drawing. The RGBA32 format puts the bytes in red, green, blue, alpha order on every machine,
    // which At depends on.
    ControlsPicture(int w, int h) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
        ctx.sdl = renderer_;
        ctx.width = w;
        ctx.height = h;
    }
    ~ControlsPicture() {
        // The renderer draws into the surface, so it has to go first.
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (surface_) SDL_FreeSurface(surface_);
    }
    bool ok() const { return renderer_ != nullptr; }
    void Draw(DeviceInput& device, const Input& shown, bool mirror) {
        SDL_SetRenderDrawColor(renderer_, 115, 178, 242, 255);  // the sky
        SDL_RenderClear(renderer_);
        ctx.realTime += 1;  // a second later: any fade has finished
        device.Draw(ctx, shown, mirror);
        // SDL may queue drawing commands; without the flush, At could read pixels from before this
        // picture.
        SDL_RenderFlush(renderer_);
    }
    SDL_Color At(Vec2 p) const {
        // Rows are `pitch` bytes apart, which may be more than the width times 4. With a pitch of
        // 2160, the pixel at (2, 3) starts at byte 3 * 2160 + 2 * 4 = 6488. The point must lie
        // inside the picture, as nothing here checks it.
        const Uint8* px = static_cast<const Uint8*>(surface_->pixels) +
                          static_cast<int>(p.y) * surface_->pitch + static_cast<int>(p.x) * 4;
        return {px[0], px[1], px[2], px[3]};
    }
    RenderContext ctx;

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

// Alpha is left out: the tests ask what colour is seen.
bool Same(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(DeviceInputDraw, ShowsSticksAndLitButtons) {
    Log log;
    log.SetEcho(false);
    DeviceInput device(log);
    ControlsPicture pic(540, 960);
    ASSERT_TRUE(pic.ok()) << SDL_GetError();
    ControlsLayout l = ControlsLayout::For(540, 960);
    const SDL_Color sky{115, 178, 242, 255};

    // What gets drawn is the Input passed to Draw, not what the device has received, so the test
    // can show any state without sending events for it.
    Input idle;
    pic.Draw(device, idle, true);
    SDL_Color buttonIdle = pic.At(l.button[kLeft].center + Vec2{0, l.button[kLeft].radius * 0.8f});
    SDL_Color knobRest = pic.At(l.stick[kRight].center);
    // Close to the edge of the stick's circle, where the resting knob does not reach. When the
    // knob is pushed fully right it covers this point, and the colour changes.
    Vec2 rim = l.stick[kRight].center + Vec2{l.stick[kRight].radius * 0.95f, 0};
    SDL_Color rimRest = pic.At(rim);
    EXPECT_FALSE(Same(buttonIdle, sky)) << "the button is drawn";
    EXPECT_FALSE(Same(knobRest, sky)) << "the knob is drawn";
    EXPECT_TRUE(Same(pic.At({270, 300}), sky)) << "the middle of the screen stays clear";

    // The pilot holds Fire1 and pushes the right stick fully right: shown as it is.
    Input pilot;
    pilot.SetButton("Fire1", true);
    pilot.SetAxis("Horizontal2", 1);
    pic.Draw(device, pilot, true);
    EXPECT_FALSE(Same(pic.At(l.button[kLeft].center + Vec2{0, l.button[kLeft].radius * 0.8f}), buttonIdle))
        << "a held button is lit";
    EXPECT_FALSE(Same(pic.At(rim), rimRest)) << "the knob went to the rim";

    // A controller in the player's hands: the controls step aside, unless mirroring.
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = 1;
    e.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    device.HandleEvent(e, pic.ctx);
    ASSERT_TRUE(device.ControllerInUse());
    // The same idle state is drawn twice with the controller in use, so the mirror flag alone
    // makes the difference between hidden and shown.
    pic.Draw(device, idle, false);
    EXPECT_TRUE(Same(pic.At(l.stick[kRight].center), sky)) << "hidden while a controller is in use";
    pic.Draw(device, idle, true);
    EXPECT_FALSE(Same(pic.At(l.stick[kRight].center), sky)) << "the demo always shows them";

    // Headless: nothing to draw on, nothing breaks.
    RenderContext headless;
    headless.width = 540;
    headless.height = 960;
    // There is no expectation to check: the test passes if Draw returns without touching the
    // renderer that this context was not given.
    device.Draw(headless, idle, false);
}

}  // namespace
}  // namespace zeph
