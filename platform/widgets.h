// Interface widgets, laid out in screen space by anchors: text labels, images with a
// tint and fill, buttons bound to a handler by name, a text input field, a scroll view,
// and text shown in the world. Panels are plain objects shown and hidden with SetActive;
// a panel that carries a UiScreen is a screen: its buttons take the keyboard's focus.
#pragma once

#include <string>
#include <vector>

#include "platform/scene.h"

namespace zeph {

// Where a widget sits on the screen: anchor in 0..1 of the screen (0,0 bottom left),
// offset and size in reference pixels of a 1080 x 1920 portrait screen, scaled to fit.
struct RectLayout {
    Vec2 anchor{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 offset{0, 0};
    Vec2 size{200, 60};
};

template <>
struct FieldCodec<RectLayout> {
    static void Read(const Json& j, RectLayout& out, LoadContext& ctx);
};

class TextLabel : public Component {
public:
    std::string text;
    float fontSize = 48;
    Color color{1, 1, 1, 1};
    std::string align = "center";  // left, center, right
    RectLayout rect;
    // Text that would not fit its box (a long word in German, a translation that wraps
    // once more) is drawn smaller, down to this share of fontSize, rather than spill.
    float minFontScale = 0.55f;
    static void Describe(TypeBuilder<TextLabel>& b);
};

// Text placed in the world (on an astronaut, say) rather than on the screen.
class TextMesh : public Component {
public:
    std::string text;
    float characterSize = 1;
    Color color{1, 1, 1, 1};
    static void Describe(TypeBuilder<TextMesh>& b);
};

class Image : public Component {
public:
    std::string sprite;  // content/sprites/NAME.png, or empty for a plain rectangle
    Color color{1, 1, 1, 1};
    float fillAmount = 1;  // 0..1, filled from the bottom
    RectLayout rect;
    float cornerRadius = 0;  // reference pixels; a plain rectangle becomes a rounded card
    static void Describe(TypeBuilder<Image>& b);
};

// Something to press: a rounded card (its label and icon are child widgets) that calls
// the operation named `handler` on `target`, or, with no target, on the nearest object up
// the hierarchy whose component has an operation of that name. A tap, a click, Enter or
// Space on the focused button, and the script's "press" all go through Press().
class Button : public Component {
public:
    std::string handler;
    Ref<GameObject> target;
    bool interactable = true;
    RectLayout rect;
    Color color{0.16f, 0.55f, 0.95f, 1};
    Color disabledColor{0.42f, 0.45f, 0.52f, 0.6f};
    float cornerRadius = 28;
    static void Describe(TypeBuilder<Button>& b);

    void Start() override;
    // Runs the handler (a disabled or hidden button does nothing); false when it did not.
    bool Press();
    // The component whose operation `handler` names, or null.
    Component* HandlerTarget() const;

    // Pointer state, written by the window's input each frame and read by the drawing.
    bool hovered = false;
    bool held = false;
};

// A text box the player types into. Text arrives as UTF-8 (typed or composed by an input
// method); `characterLimit` counts UTF-16 units, and what would pass it is left out, never
// half a character. The caret is a byte offset on a character boundary.
class InputField : public Component {
public:
    std::string text;
    int characterLimit = 0;  // 0: no limit; counted in UTF-16 units
    RectLayout rect;
    Ref<GameObject> placeholder;  // shown while the box is empty
    static void Describe(TypeBuilder<InputField>& b);

    void Update() override;
    // Inserts at the caret, as much as the limit allows; returns what was taken.
    std::string Insert(const std::string& utf8);
    void Backspace();
    void Delete();
    void MoveCaret(int characters);  // negative: to the left
    void CaretHome() { caret = 0; }
    void CaretEnd() { caret = text.size(); }

    size_t caret = 0;          // bytes into `text`
    std::string composition;   // text an input method is still composing, shown at the caret
    int compositionCaret = 0;  // characters into `composition`
    bool focused = false;
};

class ScrollView : public Component {
public:
    float verticalNormalizedPosition = 1;  // 1 top, 0 bottom
    RectLayout rect;
    static void Describe(TypeBuilder<ScrollView>& b);
    // Content changed size this frame: lay it out now rather than at the next draw.
    void ForceLayout() { ++layoutPasses_; }
    int layoutPasses() const { return layoutPasses_; }
    // Moves the content up by `referencePixels` (a drag upwards, a wheel turned down);
    // nothing when it all fits.
    void ScrollBy(float referencePixels);

    // How far the content reaches below the view, reference pixels; the drawing
    // measures it each frame.
    float overflow = 0;

private:
    int layoutPasses_ = 0;
};

// A panel that is a screen of its own: while it shows, the keyboard and the controller
// move a focus between its buttons, and Escape or the controller's B presses its back
// button. The screen drawn last that shows is on top; a modal one also keeps taps from
// the buttons under it.
class UiScreen : public Component {
public:
    bool modal = true;
    Ref<Button> backButton;
    Ref<Button> firstFocus;
    // Every key and controller button presses `firstFocus` (a "press any key" screen).
    bool anyKey = false;
    static void Describe(TypeBuilder<UiScreen>& b);

    Ref<Button> focus;          // the button Enter presses
    bool focusVisible = false;  // shown once the keyboard or controller is used

    // A screen that opens starts on its own first button, and the screens below it let
    // go of their focus ring: only the top screen shows one.
    void OnEnable() override;
};

// What the keyboard and the controller do on the screens.
enum class UiKey { Up, Down, Left, Right, Next, Previous, Accept, Back, Backspace, Delete, Home, End };

// The shown screens, bottom to top, in drawing order.
std::vector<UiScreen*> ShownScreens(const World& world);
UiScreen* TopScreen(const World& world);
// The buttons a tap can reach now (shown, enabled, interactable, not under a modal screen
// above them), in drawing order.
std::vector<Button*> ReachableButtons(const World& world);
// The buttons of one screen, in drawing order (a screen shown inside it keeps its own).
std::vector<Button*> ScreenButtons(const UiScreen& screen);
// The reachable button whose object is called `name`, else the first bound to the
// handler `name`; null if none.
Button* FindButton(const World& world, const std::string& name);
// A key on the screens; false when no screen wanted it (the game may use it).
bool HandleUiKey(World& world, UiKey key);
// Typed or committed text, into the focused field of the top screen; false with none.
bool TypeUiText(World& world, const std::string& utf8);
// The field that takes typed text now, or null.
InputField* FocusedField(const World& world);

// Length of UTF-8 text in UTF-16 units (a character beyond the basic plane counts 2).
size_t Utf16Length(const std::string& utf8);
// The longest start of `utf8` that is at most `units` UTF-16 units, cut between characters.
std::string CutUtf16(const std::string& utf8, size_t units);

void RegisterWidgetComponents(ComponentRegistry& registry);

}  // namespace zeph
