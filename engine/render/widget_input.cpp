// What the widgets do, apart from how they look: buttons calling their handlers, the
// focus moving between the buttons of the screen on top, text going into a field. No
// device here: the window, the input script and the pilot all come through these.
#include <algorithm>
#include <typeindex>

#include "engine/core/utf8.h"
#include "platform/log.h"
#include "platform/widgets.h"
#include "platform/world.h"

namespace zeph {

namespace {

// The interface as it is drawn: shown screens, buttons and fields in drawing order, each
// with the screen it belongs to (-1: none).
struct UiWalk {
    // `screen` is an index into UiWalk::screens, which only grows during a walk, so it stays right
    // as more screens are found.
    struct Entry {
        Component* widget;
        int screen;
    };
    std::vector<UiScreen*> screens;
    std::vector<Entry> buttons, fields;
};

// Looks at the component alone; whether its object is active is checked by Walk on the way down.
bool Live(const Component& c) { return !c.IsDestroyed() && c.enabled(); }

// Visits parents before children, so a nested screen comes after the one around it. An inactive
// object hides its whole subtree, and `screen` is passed by value, so a screen found here applies
// to this object and those below it, not to its siblings.
void Walk(const GameObject& go, int screen, UiWalk& w) {
    if (go.IsDestroyed() || !go.activeSelf()) return;
    // Screens are looked for before widgets, so a button on the same object as its screen belongs
    // to it whatever the order of the components.
    for (auto& c : go.components())
        if (auto* s = dynamic_cast<UiScreen*>(c.get()); s && Live(*s)) {
            w.screens.push_back(s);
            screen = static_cast<int>(w.screens.size()) - 1;
            break;
        }
    for (auto& c : go.components()) {
        if (!Live(*c)) continue;
        if (auto* b = dynamic_cast<Button*>(c.get())) w.buttons.push_back({b, screen});
        else if (auto* f = dynamic_cast<InputField*>(c.get())) w.fields.push_back({f, screen});
    }
    for (Transform* child : go.transform.children()) Walk(child->gameObject(), screen, w);
}

// Built anew for each question. The pointers in the result hold only until a handler changes the
// scene.
UiWalk WalkUi(const World& world) {
    // Roots in the order their widgets were made, as the drawing takes them.
    std::vector<const Transform*> roots;
    auto addRoot = [&](const Component* c) {
        const Transform* t = &c->transform();
        while (t->parent()) t = t->parent();
        if (std::find(roots.begin(), roots.end(), t) == roots.end()) roots.push_back(t);
    };
    // All three types are searched because a button or field need not have a screen above it.
    // Roots with a screen come before those with only loose widgets.
    for (auto* c : world.FindObjectsOfType<UiScreen>()) addRoot(c);
    for (auto* c : world.FindObjectsOfType<Button>()) addRoot(c);
    for (auto* c : world.FindObjectsOfType<InputField>()) addRoot(c);
    UiWalk w;
    for (const Transform* root : roots) Walk(root->gameObject(), -1, w);
    return w;
}

// The topmost modal screen, or -1 if there is none, which ReachableButtons relies on: -1 is also
// the index of widgets outside a screen.
int LastModal(const UiWalk& w) {
    for (int i = static_cast<int>(w.screens.size()) - 1; i >= 0; --i)
        if (w.screens[static_cast<size_t>(i)]->modal) return i;
    return -1;
}

// Not found is -2, since -1 already stands for widgets that belong to no screen.
int IndexOf(const UiWalk& w, const UiScreen* s) {
    auto it = std::find(w.screens.begin(), w.screens.end(), s);
    return it == w.screens.end() ? -2 : static_cast<int>(it - w.screens.begin());
}

std::vector<Button*> ButtonsOf(const UiWalk& w, int screen) {
    std::vector<Button*> out;
    for (auto& e : w.buttons)
        if (e.screen == screen)
            if (auto* b = static_cast<Button*>(e.widget); b->interactable) out.push_back(b);
    return out;
}

// If a screen has several fields, the first in drawing order gets the keys.
InputField* FieldOf(const UiWalk& w, int screen) {
    for (auto& e : w.fields)
        if (e.screen == screen) return static_cast<InputField*>(e.widget);
    return nullptr;
}

// The bytes of a UTF-8 character after its first have the form 10xxxxxx; stepping back over them
// finds where the character starts.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// ---- buttons ----

Component* Button::HandlerTarget() const {
    if (handler.empty()) return nullptr;
    // Takes the first component whose registered type has an operation of this name. typeid of the
    // object itself gives its real class, not Component.
    auto hasHandler = [&](const GameObject& go) -> Component* {
        for (auto& c : go.components()) {
            if (c->IsDestroyed()) continue;
            const ComponentType* type = world().registry().Find(std::type_index(typeid(*c)));
            if (type && type->methods.count(handler)) return c.get();
        }
        return nullptr;
    };
    // A named target is searched alone, without its parents. Otherwise the search starts at the
    // button's own object and climbs, so the nearest handler wins.
    if (GameObject* t = target.get()) return hasHandler(*t);
    for (const Transform* t = &transform(); t; t = t->parent())
        if (Component* c = hasHandler(t->gameObject())) return c;
    return nullptr;
}

// Said once here because Press only returns false when there is no handler.
void Button::Start() {
    if (!HandlerTarget())
        world().log().Error("Button '" + gameObject().name + "': no component " +
                            (target ? "on '" + target->name + "'" : std::string("on it or above it")) +
                            " has an operation '" + handler + "'; pressing it does nothing");
}

bool Button::Press() {
    if (IsDestroyed() || !enabled() || !interactable || !gameObject().activeInHierarchy()) return false;
    Component* t = HandlerTarget();
    if (!t) return false;
    // HandlerTarget accepted this component through the same lookup, so both the type and the
    // method are there.
    const ComponentType* type = world().registry().Find(std::type_index(typeid(*t)));
    held = false;
    // The handler may reload the scene or hide this very button: nothing of it is used after.
    type->methods.at(handler)(*t);
    return true;
}

// ---- text fields ----

size_t Utf16Length(const std::string& utf8) {
    // Characters from 0x10000 up take a surrogate pair, two units: a letter and an emoji count 3.
    size_t n = 0;
    ForEachUtf8(utf8, [&](char32_t code, size_t, size_t) { n += code >= 0x10000 ? 2 : 1; });
    return n;
}

// `end` moves only past whole characters that fit. Cutting a letter and an emoji to 2 units leaves
// the letter, because the pair would bring the count to 3.
std::string CutUtf16(const std::string& utf8, size_t units) {
    size_t n = 0, end = 0;
    for (size_t at = 0; at < utf8.size();) {
        Utf8Char c = DecodeUtf8(utf8, at);
        n += c.code >= 0x10000 ? 2 : 1;
        if (n > units) break;
        at += c.length;
        end = at;
    }
    return utf8.substr(0, end);
}

std::string InputField::Insert(const std::string& utf8) {
    // The caret is a byte offset into the text, which may have been replaced by a shorter one
    // since; the other editing methods clamp it too.
    caret = std::min(caret, text.size());
    size_t units = Utf16Length(text);
    std::string taken;
    for (size_t at = 0; at < utf8.size();) {
        // A broken byte decodes to 0xFFFD with length 1, while a real U+FFFD takes three bytes and
        // is kept.
        Utf8Char c = DecodeUtf8(utf8, at);
        std::string_view bytes(utf8.data() + at, c.length);
        at += c.length;
        // Broken bytes and control characters (a pasted line break, a tab) are not a name.
        if (c.code == 0xFFFD && c.length == 1) continue;
        if (c.code < 0x20 || c.code == 0x7F) continue;
        size_t need = c.code >= 0x10000 ? 2 : 1;
        // A limit of 0 or less means none. The first character that does not fit ends the insert:
        // at 9 of 10 units an emoji stops it, even if a letter follows that would fit.
        if (characterLimit > 0 && units + need > static_cast<size_t>(characterLimit)) break;
        units += need;
        taken += bytes;
    }
    text.insert(caret, taken);
    caret += taken.size();
    return taken;
}

void InputField::Backspace() {
    caret = std::min(caret, text.size());
    if (caret == 0) return;
    // Steps back to the first byte of the character, so a two-byte letter goes as a whole and no
    // half of it stays in the text.
    size_t start = caret - 1;
    while (start > 0 && IsContinuation(text[start])) --start;
    text.erase(start, caret - start);
    caret = start;
}

void InputField::Delete() {
    caret = std::min(caret, text.size());
    if (caret >= text.size()) return;
    size_t end = caret + DecodeUtf8(text, caret).length;
    text.erase(caret, end - caret);
}

// Negative moves left, positive right, by whole characters; it stops at either end of the text,
// and only one of the two loops can run.
void InputField::MoveCaret(int characters) {
    caret = std::min(caret, text.size());
    for (; characters < 0 && caret > 0; ++characters) {
        --caret;
        while (caret > 0 && IsContinuation(text[caret])) --caret;
    }
    for (; characters > 0 && caret < text.size(); --characters) caret += DecodeUtf8(text, caret).length;
}

void InputField::Update() {
    caret = std::min(caret, text.size());
    focused = FocusedField(world()) == this;
    // Text still being composed hides the placeholder as typed text does. SetActive is called only
    // on a change, not on every update.
    if (GameObject* p = placeholder.get()) {
        bool empty = text.empty() && composition.empty();
        if (p->activeSelf() != empty) p->SetActive(empty);
    }
}

// Without overflow there is nothing to scroll and the division would be by zero. With an overflow
// of 400, scrolling by 100 from position 1 gives 0.75.
void ScrollView::ScrollBy(float referencePixels) {
    if (overflow <= 0) return;
    verticalNormalizedPosition = Clamp01(verticalNormalizedPosition - referencePixels / overflow);
}

// ---- screens and focus ----

std::vector<UiScreen*> ShownScreens(const World& world) { return WalkUi(world).screens; }

UiScreen* TopScreen(const World& world) {
    auto screens = ShownScreens(world);
    return screens.empty() ? nullptr : screens.back();
}

std::vector<Button*> ReachableButtons(const World& world) {
    UiWalk w = WalkUi(world);
    const int modal = LastModal(w);
    std::vector<Button*> out;
    // With the topmost modal screen at index 2, buttons on screens 0 and 1 and those on no screen
    // are shut out, while a screen shown over it stays reachable. With no modal screen all pass.
    for (auto& e : w.buttons)
        if (e.screen >= modal)
            if (auto* b = static_cast<Button*>(e.widget); b->interactable) out.push_back(b);
    return out;
}

// A screen that is not shown gives an empty list.
std::vector<Button*> ScreenButtons(const UiScreen& screen) {
    UiWalk w = WalkUi(screen.world());
    int index = IndexOf(w, &screen);
    return index < 0 ? std::vector<Button*>{} : ButtonsOf(w, index);
}

Button* FindButton(const World& world, const std::string& name) {
    // Two passes, so an object's name on any reachable button wins over a handler of the same name
    // on an earlier one.
    auto buttons = ReachableButtons(world);
    for (Button* b : buttons)
        if (b->gameObject().name == name) return b;
    for (Button* b : buttons)
        if (b->handler == name) return b;
    return nullptr;
}

// Only the screen on top counts, modal or not: if it has no field the result is null, even when a
// screen beneath has one.
InputField* FocusedField(const World& world) {
    UiWalk w = WalkUi(world);
    if (w.screens.empty()) return nullptr;
    return FieldOf(w, static_cast<int>(w.screens.size()) - 1);
}

bool TypeUiText(World& world, const std::string& utf8) {
    InputField* field = FocusedField(world);
    if (!field) return false;
    // The text counts as handled even if Insert took none of it, for instance at the character
    // limit.
    field->Insert(utf8);
    return true;
}

// Returns true when the interface has used the key up, so the caller should not act on it as well.
bool HandleUiKey(World& world, UiKey key) {
    UiWalk w = WalkUi(world);
    if (w.screens.empty()) return false;
    const int top = static_cast<int>(w.screens.size()) - 1;
    UiScreen& screen = *w.screens.back();
    const std::vector<Button*> buttons = ButtonsOf(w, top);
    // The screen's button references may point to one that is hidden, not interactable or on
    // another screen; only those in the current list count.
    auto has = [&](Button* b) { return b && std::find(buttons.begin(), buttons.end(), b) != buttons.end(); };

    if (key == UiKey::Back) {
        Button* back = screen.backButton.get();
        if (has(back)) {
            // The handler may close this screen, so nothing of it is read after the press.
            back->Press();
            return true;
        }
        // A modal screen without a usable back button still swallows the key, so it does not reach
        // what lies beneath.
        return screen.modal;
    }
    // Over the flight (a screen that is not modal) the other keys steer the rocket.
    if (!screen.modal) return false;

    InputField* field = FieldOf(w, top);
    switch (key) {
        case UiKey::Backspace:
            if (field) field->Backspace();
            return true;
        case UiKey::Delete:
            if (field) field->Delete();
            return true;
        case UiKey::Home:
            if (field) field->CaretHome();
            return true;
        case UiKey::End:
            if (field) field->CaretEnd();
            return true;
        case UiKey::Left:
        case UiKey::Right:
            // With a field on the screen, Left and Right belong to its caret; without one they
            // move the focus below.
            if (field) {
                field->MoveCaret(key == UiKey::Left ? -1 : 1);
                return true;
            }
            break;
        default: break;
    }
    if (buttons.empty()) return true;

    // A focus that is no longer usable is treated as none, and `first` takes its place: the
    // screen's own choice, or else its first button.
    Button* current = has(screen.focus.get()) ? screen.focus.get() : nullptr;
    Button* first = has(screen.firstFocus.get()) ? screen.firstFocus.get() : buttons.front();
    if (key == UiKey::Accept) {
        // With no focus shown yet, Enter takes the screen's own default, if it names one.
        Button* press = screen.focusVisible && current ? current : has(screen.firstFocus.get()) ? first : nullptr;
        if (press) {
            press->Press();
        } else {
            // No button is focused visibly and the screen names no default, so Enter only shows
            // the focus; a second one presses it.
            screen.focus = first;
            screen.focusVisible = true;
        }
        return true;
    }
    // A move: the first one shows where the focus is, the next ones move it, round the ends.
    if (!screen.focusVisible || !current) {
        screen.focus = current ? current : first;
        screen.focusVisible = true;
        return true;
    }
    // Whatever other key gets this far moves back.
    const bool forward = key == UiKey::Down || key == UiKey::Right || key == UiKey::Next;
    auto it = std::find(buttons.begin(), buttons.end(), current);
    size_t i = static_cast<size_t>(it - buttons.begin());
    size_t n = buttons.size();
    // Adding n - 1 instead of subtracting 1 keeps the unsigned index from wrapping below zero: of
    // three buttons, back from 0 gives 2, and forward from 2 gives 0.
    screen.focus = buttons[forward ? (i + 1) % n : (i + n - 1) % n];
    return true;
}

}  // namespace zeph
