// The on-screen sticks and fire buttons: where they sit on the screen and what the
// pointers on them (fingers, the mouse) make of them. No SDL here, so the rules can be
// tested with plain numbers.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "platform/math.h"

namespace zeph {

// Sticks read nothing near their middle: a resting thumb or a worn gamepad must not
// swing an engine. Past the dead zone the value starts again from 0, so aiming is smooth.
constexpr float kStickDeadZone = 0.2f;
Vec2 ApplyDeadZone(Vec2 v, float deadZone = kStickDeadZone);
// Longer than 1 is cut back to 1 (a full diagonal is as strong as a full push).
Vec2 ClampLength(Vec2 v, float maxLength = 1);

enum Side { kLeft = 0, kRight = 1 };

struct ControlCircle {
    Vec2 center;  // pixels, y down
    float radius = 0;
    bool Contains(Vec2 p, float slack = 1) const {
        return (p - center).SqrMagnitude() <= radius * radius * slack * slack;
    }
};

// The controls on a screen of `width` x `height` pixels, laid out on the interface's
// 1080 x 1920 reference screen: each stick in a lower corner, its fire button above it
// and a little inwards, where the same thumb reaches by rocking up.
struct ControlsLayout {
    ControlCircle stick[2];
    ControlCircle button[2];
    static ControlsLayout For(int width, int height);
};

// Pointers on the controls. A pointer that lands on a stick owns it until it lifts, and
// the stick follows it (clamped to the rim); any other pointer holds a fire button while
// it is on one, sliding on and off included. A tap shorter than a frame still counts for
// that frame.
class TouchControls {
public:
    // A finger is (touch device, finger); the mouse is one more pointer.
    using PointerId = std::pair<int64_t, int64_t>;

    void PointerDown(PointerId id, Vec2 pos, const ControlsLayout& layout);
    void PointerMove(PointerId id, Vec2 pos, const ControlsLayout& layout);
    void PointerUp(PointerId id);
    void Clear();

    bool StickHeld(int side) const { return stickOwner_[side].has; }
    // The knob's place: offset from the centre over the radius, length at most 1, y up.
    Vec2 StickOffset(int side) const { return stickOwner_[side].has ? stickOffset_[side] : Vec2{}; }
    // What the game reads: the knob's place through the dead zone.
    Vec2 StickValue(int side) const { return ApplyDeadZone(StickOffset(side)); }
    bool ButtonHeld(int side) const;
    bool AnyPointer() const { return !pointers_.empty(); }
    // After the frame has read the controls: taps have been seen.
    void EndFrame() { tapped_[0] = tapped_[1] = false; }

private:
    struct Pointer {
        int stick = -1;   // the stick it owns, or -1
        int button = -1;  // the button it is on, or -1
    };
    struct Owner {
        bool has = false;
        PointerId id{};
    };
    void Place(Pointer& p, Vec2 pos, const ControlsLayout& layout);

    std::map<PointerId, Pointer> pointers_;
    Owner stickOwner_[2];
    Vec2 stickOffset_[2];
    bool tapped_[2] = {false, false};
};

}  // namespace zeph
