#include "engine/device/ui_input.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "engine/render/render_context.h"
#include "platform/widgets.h"
#include "platform/world.h"

namespace zeph {

namespace {

// A finger that moves this far (pixels) after landing on a button in a list is scrolling
// the list, not pressing the button.
constexpr float kDragSlop = 12;
// One notch of the wheel, reference pixels.
constexpr float kWheelStep = 90;

// The right and bottom edges are excluded, so two boxes that share an edge never both claim a
// point: with x = 10 and w = 20, 10 is inside and 30 is not.
bool Contains(const SDL_FRect& r, Vec2 p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }

// No clip means the widget was not cut off, so every point passes.
bool InClip(const std::optional<SDL_Rect>& clip, Vec2 p) {
    if (!clip) return true;
    return p.x >= clip->x && p.y >= clip->y && p.x < clip->x + clip->w && p.y < clip->y + clip->h;
}

// The mouse reports window points; the drawing works in drawable pixels.
Vec2 WindowToPixels(Uint32 windowId, float x, float y, const RenderContext& ctx) {
    // The sizes stay 0 if the window is not found, and the scale then falls back to 1 instead of
    // dividing by zero. With 800 points across 1600 pixels, x = 100 becomes 200.
    int w = 0, h = 0;
    if (SDL_Window* win = SDL_GetWindowFromID(windowId)) SDL_GetWindowSize(win, &w, &h);
    float sx = w > 0 ? static_cast<float>(ctx.width) / w : 1.0f;
    float sy = h > 0 ? static_cast<float>(ctx.height) / h : 1.0f;
    return {x * sx, y * sy};
}

}  // namespace

struct UiInput::Impl {
    // The one pointer the screens follow at a time (a finger or the mouse).
    struct Grab {
        bool mouse = false;
        SDL_FingerID finger = 0;
        // Weak, because a widget may go away while the pointer is still down; each use locks it
        // and copes with null.
        std::weak_ptr<Component> button;
        std::weak_ptr<Component> scroll;
        Vec2 start, last;
        bool dragging = false;
    };
    std::optional<Grab> grab;
    // Keys pressed since the top screen last changed. A key still held from before (an
    // arrow at the end of a flight) does not move the focus of a screen that just opened.
    std::set<SDL_Keycode> fresh;
    const UiScreen* freshFor = nullptr;
    // In drawable pixels. It starts off the screen so that nothing at the top left corner looks
    // hovered before the mouse first moves.
    Vec2 mouse{-1, -1};
    bool textInputOn = false;

    // What a pointer at `p` touches: the widget drawn last there, if a tap can reach it.
    Component* HitAt(World& world, const RenderContext& ctx, Vec2 p, ScrollView** scrollUnder) {
        // Buttons outside this list are passed over in the loop, and do not block what was drawn
        // before them.
        auto reachable = ReachableButtons(world);
        UiScreen* top = TopScreen(world);
        *scrollUnder = nullptr;
        Component* found = nullptr;
        // Backwards, since what was drawn last lies on top. The loop goes on after finding a
        // button, because the scroll view around it comes later in this order.
        for (auto it = ctx.uiHits.rbegin(); it != ctx.uiHits.rend(); ++it) {
            auto c = it->widget.lock();
            if (!c || c->IsDestroyed() || !Contains(it->area, p) || !InClip(it->clip, p)) continue;
            if (auto* b = dynamic_cast<Button*>(c.get())) {
                if (!found && std::find(reachable.begin(), reachable.end(), b) != reachable.end()) found = b;
            } else if (auto* s = dynamic_cast<ScrollView*>(c.get())) {
                if (!*scrollUnder) *scrollUnder = s;
            } else if (auto* f = dynamic_cast<InputField*>(c.get())) {
                // A field counts only if it already has the focus.
                if (!found && f == FocusedField(world)) found = f;
            }
        }
        (void)top;
        return found;
    }

    bool PointerDown(World& world, const RenderContext& ctx, Vec2 p, bool isMouse, SDL_FingerID finger) {
        if (grab) return true;  // a second finger while one presses: ignored by the screens
        ScrollView* scroll = nullptr;
        Component* hit = HitAt(world, ctx, p, &scroll);
        if (auto* b = dynamic_cast<Button*>(hit)) {
            b->held = true;
            if (UiScreen* s = TopScreen(world)) s->focusVisible = false;  // a pointer, not the keys
            grab = Grab{isMouse, finger, b->weak_from_this(), {}, p, p, false};
            // Remembered so that a press that turns into a drag can scroll the list around the
            // button.
            if (auto* sv = b->gameObject().GetComponentInParent<ScrollView>()) grab->scroll = sv->weak_from_this();
            return true;
        }
        if (scroll) {
            // There is no button to press here, so dragging starts at once and the first move
            // scrolls without passing kDragSlop.
            grab = Grab{isMouse, finger, {}, scroll->weak_from_this(), p, p, true};
            return true;
        }
        if (hit) return true;  // the field: it has the keyboard already
        // A modal screen takes every touch on it, so nothing under it (the flight's
        // sticks) moves.
        return ModalShown(world);
    }

    bool PointerMove(const RenderContext& ctx, Vec2 p) {
        if (!grab) return false;
        auto button = grab->button.lock();
        auto scroll = grab->scroll.lock();
        // Without a scroll view the press never becomes a drag, however far the pointer goes;
        // PointerUp then decides by where it lifts.
        if (!grab->dragging && scroll && std::hypot(p.x - grab->start.x, p.y - grab->start.y) > kDragSlop) {
            grab->dragging = true;
            if (auto* b = dynamic_cast<Button*>(button.get())) b->held = false;
            // With the button forgotten, the release that ends this drag presses nothing.
            grab->button.reset();
        }
        if (grab->dragging && scroll) {
            float scale = std::max(ctx.UiScale(), 1e-3f);
            // The distance since the last move, not since the start, in reference pixels. Landing
            // at y = 300 and moving to 292 stays within the slop; going on to 285 makes 15, and at
            // a UI scale of 2 scrolls by (292 - 285) / 2 = 3.5.
            static_cast<ScrollView*>(scroll.get())->ScrollBy((grab->last.y - p.y) / scale);
        }
        grab->last = p;
        return true;
    }

    bool PointerUp(World& world, const RenderContext& ctx, Vec2 p) {
        if (!grab) return false;
        auto button = grab->button.lock();
        // Cleared before Press, so the next pointer can start afresh whatever the press leads to.
        // The locked pointer above keeps the button alive meanwhile.
        grab.reset();
        if (auto* b = dynamic_cast<Button*>(button.get())) {
            b->held = false;
            ScrollView* scroll = nullptr;
            // A tap: the finger lifted over the button it came down on.
            if (!b->IsDestroyed() && HitAt(world, ctx, p, &scroll) == b) b->Press();
        }
        return true;
    }

    bool Key(World& world, const SDL_KeyboardEvent& e) {
        if (e.type != SDL_KEYDOWN) {
            fresh.erase(e.keysym.sym);
            return false;
        }
        if (const UiScreen* top = TopScreen(world); top != freshFor) {
            fresh.clear();
            freshFor = top;
        }
        if (!e.repeat) fresh.insert(e.keysym.sym);
        else if (!fresh.count(e.keysym.sym)) return ModalShown(world);
        if (PressedAnyKey(world, e.repeat)) return true;
        const bool shift = e.keysym.mod & KMOD_SHIFT;
        const bool typing = FocusedField(world) != nullptr;
        std::optional<UiKey> key;
        switch (e.keysym.sym) {
            case SDLK_ESCAPE:
            case SDLK_AC_BACK: key = UiKey::Back; break;
            case SDLK_UP: key = UiKey::Up; break;
            case SDLK_DOWN: key = UiKey::Down; break;
            case SDLK_LEFT: key = UiKey::Left; break;
            case SDLK_RIGHT: key = UiKey::Right; break;
            case SDLK_TAB: key = shift ? UiKey::Previous : UiKey::Next; break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER: key = UiKey::Accept; break;
            case SDLK_SPACE:
                if (!typing) key = UiKey::Accept;
                break;
            case SDLK_BACKSPACE: key = UiKey::Backspace; break;
            case SDLK_DELETE: key = UiKey::Delete; break;
            case SDLK_HOME: key = UiKey::Home; break;
            case SDLK_END: key = UiKey::End; break;
            default: break;
        }
        if (!key) {
            // Letters typed into a field arrive as text; they are not the flight's keys then.
            return typing;
        }
        // Holding a key repeats a move or a deletion, never a press.
        if (e.repeat && (*key == UiKey::Accept || *key == UiKey::Back)) return true;
        return HandleUiKey(world, *key);
    }

    // A "press any key" screen on top takes any key or button as its press.
    static bool PressedAnyKey(World& world, bool repeat) {
        UiScreen* top = TopScreen(world);
        if (!top || !top->anyKey) return false;
        if (!repeat)
            if (Button* b = top->firstFocus.get(); b && b->isActiveAndEnabled()) b->Press();
        return true;
    }

    bool Controller(World& world, const SDL_ControllerButtonEvent& e) {
        if (e.type != SDL_CONTROLLERBUTTONDOWN) return false;
        if (PressedAnyKey(world, false)) return true;
        std::optional<UiKey> key;
        switch (e.button) {
            case SDL_CONTROLLER_BUTTON_DPAD_UP: key = UiKey::Up; break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN: key = UiKey::Down; break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT: key = UiKey::Left; break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: key = UiKey::Right; break;
            case SDL_CONTROLLER_BUTTON_A: key = UiKey::Accept; break;
            case SDL_CONTROLLER_BUTTON_B:
            case SDL_CONTROLLER_BUTTON_START: key = UiKey::Back; break;
            default: break;
        }
        return key && HandleUiKey(world, *key);
    }
};

UiInput::UiInput() : impl_(std::make_unique<Impl>()) {}
UiInput::~UiInput() {
    // Goes by what the last Update left on, as SDL's text input outlives this object.
    if (impl_->textInputOn) SDL_StopTextInput();
}

// Looks at the top screen alone; a modal one beneath it does not count.
bool UiInput::ModalShown(const World& world) {
    UiScreen* top = TopScreen(world);
    return top && top->modal;
}

bool UiInput::HandleEvent(const SDL_Event& e, World& world, const RenderContext& ctx) {
    Impl& m = *impl_;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: return m.Key(world, e.key);
        case SDL_TEXTINPUT:
            if (InputField* f = FocusedField(world)) {
                // The finished text takes the place of the preview, which would otherwise remain
                // beside it.
                f->composition.clear();
                f->Insert(e.text.text);
                return true;
            }
            return false;
        case SDL_TEXTEDITING:
            if (InputField* f = FocusedField(world)) {
                // Text an input method is still composing is only shown; it enters the field with
                // a later SDL_TEXTINPUT.
                f->composition = e.edit.text;
                f->compositionCaret = e.edit.start;
                return true;
            }
            return false;
        case SDL_MOUSEBUTTONDOWN:
            // SDL also reports touches as mouse events under this id. Skipping them keeps one tap
            // from being handled twice; the finger events below skip the reverse case.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
            return m.PointerDown(world, ctx, WindowToPixels(e.button.windowID, e.button.x, e.button.y, ctx), true, 0);
        case SDL_MOUSEBUTTONUP:
            // The release counts only if the mouse made the grab, or a click could end a finger's
            // press.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !m.grab || !m.grab->mouse)
                return false;
            return m.PointerUp(world, ctx, WindowToPixels(e.button.windowID, e.button.x, e.button.y, ctx));
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
            // Kept even with no button down, since hovering and the wheel both use it.
            m.mouse = WindowToPixels(e.motion.windowID, e.motion.x, e.motion.y, ctx);
            return m.grab && m.grab->mouse && m.PointerMove(ctx, m.mouse);
        case SDL_MOUSEWHEEL: {
            ScrollView* scroll = nullptr;
            // Only the scroll view is wanted, so the widget found is ignored.
            m.HitAt(world, ctx, m.mouse, &scroll);
            if (!scroll) return false;
            scroll->ScrollBy(-e.wheel.preciseY * kWheelStep);
            return true;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return false;
            // SDL gives finger positions as fractions of the window: 0.5 on a width of 1080 is
            // pixel 540.
            Vec2 p{e.tfinger.x * ctx.width, e.tfinger.y * ctx.height};
            const bool mine = m.grab && !m.grab->mouse && m.grab->finger == e.tfinger.fingerId;
            if (e.type == SDL_FINGERDOWN) return m.PointerDown(world, ctx, p, false, e.tfinger.fingerId);
            if (!mine) return false;
            return e.type == SDL_FINGERMOTION ? m.PointerMove(ctx, p) : m.PointerUp(world, ctx, p);
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: return m.Controller(world, e.cbutton);
        case SDL_WINDOWEVENT:
            // The release may never reach a window without focus, so the press is dropped here
            // without pressing the button.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && m.grab) {
                if (auto* b = dynamic_cast<Button*>(m.grab->button.lock().get())) b->held = false;
                m.grab.reset();
            }
            return false;
        default: return false;
    }
}

void UiInput::Update(World& world, const RenderContext& ctx) {
    Impl& m = *impl_;
    ScrollView* scroll = nullptr;
    // Nothing looks hovered while a press or drag is under way.
    Component* under = m.grab ? nullptr : m.HitAt(world, ctx, m.mouse, &scroll);
    // Every button is written, which also clears the one the mouse has just left.
    for (Button* b : world.FindObjectsOfType<Button>()) b->hovered = b == under;
    // An input method only while a field has the keyboard: in flight it would swallow the
    // letters that steer.
    InputField* field = FocusedField(world);
    // SDL starts with text input on; it is asked, not remembered.
    const bool on = SDL_IsTextInputActive();
    if (field && !on) SDL_StartTextInput();
    else if (!field && on) SDL_StopTextInput();
    m.textInputOn = field != nullptr;
    if (field) {
        // The candidate window of an input method opens under the box.
        for (auto& hit : ctx.uiHits)
            if (hit.widget.lock().get() == field) {
                SDL_Rect r{static_cast<int>(hit.area.x), static_cast<int>(hit.area.y), static_cast<int>(hit.area.w),
                           static_cast<int>(hit.area.h)};
                SDL_SetTextInputRect(&r);
            }
    }
}

}  // namespace zeph
