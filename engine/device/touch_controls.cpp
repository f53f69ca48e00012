/*
 * Turns pointer positions in pixels into two stick offsets and two button states. PointerDown
 * settles once whether a pointer owns a stick. From then on Place sends its moves either to that
 * stick's offset or to a fresh test against both buttons. The layout comes in with each call and
 * is not kept, so a new screen size counts from the next press or move.
 */
#include "engine/device/touch_controls.h"

#include <algorithm>

namespace zeph {

Vec2 ClampLength(Vec2 v, float maxLength) {
    float m = v.Magnitude();
    return m > maxLength ? v * (maxLength / m) : v;
}

Vec2 ApplyDeadZone(Vec2 v, float deadZone) {
    v = ClampLength(v);
    float m = v.Magnitude();
    if (m <= deadZone) return {};
    // With a dead zone of 0.2, a length of 0.6 becomes 0.4 / 0.8 = 0.5, direction kept.
    return v * (((m - deadZone) / (1 - deadZone)) / m);
}

namespace {

// Reference pixels of the 1080 x 1920 layout, measured from the nearer lower corner.
constexpr float kStickInset = 240;
constexpr float kStickLift = 330;
constexpr float kStickRadius = 160;
constexpr float kButtonInset = 300;
constexpr float kButtonLift = 690;
constexpr float kButtonRadius = 110;
// A thumb lands roughly: a stick takes a touch a little outside its ring, a button a
// little outside its disc.
constexpr float kStickGrab = 1.45f;
constexpr float kButtonGrab = 1.2f;

}  // namespace

ControlsLayout ControlsLayout::For(int width, int height) {
    // The tighter side sets the scale: 2160 x 1920 gives min(2, 1) = 1, so extra width only moves
    // the two sides apart.
    float s = std::min(width / 1080.0f, height / 1920.0f);
    float w = static_cast<float>(width), h = static_cast<float>(height);
    ControlsLayout l;
    l.stick[kLeft] = {{kStickInset * s, h - kStickLift * s}, kStickRadius * s};
    l.stick[kRight] = {{w - kStickInset * s, h - kStickLift * s}, kStickRadius * s};
    l.button[kLeft] = {{kButtonInset * s, h - kButtonLift * s}, kButtonRadius * s};
    l.button[kRight] = {{w - kButtonInset * s, h - kButtonLift * s}, kButtonRadius * s};
    return l;
}

void TouchControls::Place(Pointer& p, Vec2 pos, const ControlsLayout& layout) {
    if (p.stick >= 0) {
        const ControlCircle& c = layout.stick[p.stick];
        // The floor of 1 keeps a zero radius from dividing by zero.
        Vec2 d = (pos - c.center) / std::max(c.radius, 1.0f);
        stickOffset_[p.stick] = ClampLength({d.x, -d.y});
        return;
    }
    int before = p.button;
    p.button = -1;
    for (int side : {kLeft, kRight})
        if (layout.button[side].Contains(pos, kButtonGrab)) p.button = side;
    // Only arriving on a button counts as a tap; resting there does not set it again after
    // EndFrame.
    if (p.button >= 0 && p.button != before) tapped_[p.button] = true;
}

void TouchControls::PointerDown(PointerId id, Vec2 pos, const ControlsLayout& layout) {
    PointerUp(id);  // a pointer that never reported its lift starts over
    Pointer& p = pointers_[id];
    // Buttons first: their grab area may reach into a stick's, never the other way.
    bool onButton = layout.button[kLeft].Contains(pos, kButtonGrab) || layout.button[kRight].Contains(pos, kButtonGrab);
    if (!onButton) {
        for (int side : {kLeft, kRight}) {
            // A second pointer on an owned stick gets no stick, but stays tracked and can slide
            // onto a button.
            if (!stickOwner_[side].has && layout.stick[side].Contains(pos, kStickGrab)) {
                stickOwner_[side] = {true, id};
                p.stick = side;
                break;
            }
        }
    }
    Place(p, pos, layout);
}

void TouchControls::PointerMove(PointerId id, Vec2 pos, const ControlsLayout& layout) {
    auto it = pointers_.find(id);
    if (it != pointers_.end()) Place(it->second, pos, layout);
}

void TouchControls::PointerUp(PointerId id) {
    auto it = pointers_.find(id);
    if (it == pointers_.end()) return;
    if (it->second.stick >= 0) {
        stickOwner_[it->second.stick] = {};
        stickOffset_[it->second.stick] = {};
    }
    pointers_.erase(it);
}

void TouchControls::Clear() {
    pointers_.clear();
    for (int side : {kLeft, kRight}) {
        stickOwner_[side] = {};
        stickOffset_[side] = {};
        // Unlike PointerUp, which leaves a tap for the frame to read, this drops it.
        tapped_[side] = false;
    }
}

bool TouchControls::ButtonHeld(int side) const {
    if (tapped_[side]) return true;
    for (const auto& [id, p] : pointers_)
        if (p.button == side) return true;
    return false;
}

}  // namespace zeph
