// A person's hands on the screens, as SDL reports them: taps and clicks press a button
// only when lifted over it, the mouse's hover and a held press change the look, a drag or
// the wheel scrolls a list (and a drag that starts on a row does not press it), a disabled
// button or one under a modal screen takes nothing, and composed text lands in the field.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <functional>

#include "engine/device/ui_input.h"
#include "engine/render/render_context.h"
#include "platform/widgets.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

// What the buttons of these tests call.
class Counter : public Component {
public:
    int hits = 0;
    void Hit() { ++hits; }
    static void Describe(TypeBuilder<Counter>& b) { b.Method("Hit", &Counter::Hit); }
};

struct ScreenInput : ::testing::Test {
    test::TestWorld t{{}, 1, [](ComponentRegistry& r) { r.Add<Counter>("Counter"); }};
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_RGBA32);
    RenderContext ctx;
    Log quiet;
    UiInput input;
    GameObject* screenObj;
    Counter* counter;

    ScreenInput() {
        quiet.SetEcho(false);
        ctx.sdl = SDL_CreateSoftwareRenderer(surface);
        ctx.width = 540;
        ctx.height = 960;
        ctx.log = &quiet;
        ctx.contentRoot = ZEPH_SOURCE_CONTENT_DIR;
        screenObj = world().CreateObject("Screen");
        screenObj->AddComponent<UiScreen>();
        counter = screenObj->AddComponent<Counter>();
    }
    ~ScreenInput() override {
        ctx.uiCache.reset();
        SDL_DestroyRenderer(ctx.sdl);
        SDL_FreeSurface(surface);
    }
    World& world() { return *t.world; }
    // A button centred at (x, y) window pixels, 200 x 60, under `parent`.
    Button* AddButton(const char* name, float x, float y, GameObject* parent = nullptr) {
        GameObject* o = world().CreateObject(name, &(parent ? parent : screenObj)->transform);
        auto* b = o->AddComponent<Button>();
        b->handler = "Hit";
        b->rect.anchor = {0, 1};
        b->rect.offset = {x * 2, -y * 2};  // reference pixels are twice the window's
        b->rect.size = {400, 120};
        return b;
    }
    void Draw() {
        world().Frame(1.0 / 60);
        DrawUi(world(), ctx);
        input.Update(world(), ctx);
    }
    bool Send(SDL_Event e) { return input.HandleEvent(e, world(), ctx); }
    bool Mouse(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        return Send(e);
    }
    bool Finger(Uint32 type, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = 7;
        e.tfinger.x = x / 540;
        e.tfinger.y = y / 960;
        return Send(e);
    }
};

TEST_F(ScreenInput, AClickPressesOnlyWhenLiftedOverTheButtonAndHoverAndHoldShow) {
    Button* b = AddButton("Go", 270, 300);
    Draw();
    Mouse(SDL_MOUSEMOTION, 270, 300);
    Draw();
    EXPECT_TRUE(b->hovered);
    EXPECT_TRUE(Mouse(SDL_MOUSEBUTTONDOWN, 270, 300));
    EXPECT_TRUE(b->held);
    EXPECT_EQ(counter->hits, 0) << "nothing happens until the press is let go";
    EXPECT_TRUE(Mouse(SDL_MOUSEBUTTONUP, 275, 305));
    EXPECT_FALSE(b->held);
    EXPECT_EQ(counter->hits, 1);
    // Down on it, slid off, lifted elsewhere: no press.
    Mouse(SDL_MOUSEBUTTONDOWN, 270, 300);
    Mouse(SDL_MOUSEMOTION, 270, 600);
    Mouse(SDL_MOUSEBUTTONUP, 270, 600);
    EXPECT_EQ(counter->hits, 1);
    Draw();
    EXPECT_FALSE(b->hovered);
    // A finger's tap is the same.
    Finger(SDL_FINGERDOWN, 270, 300);
    Finger(SDL_FINGERUP, 270, 300);
    EXPECT_EQ(counter->hits, 2);
}

TEST_F(ScreenInput, DisabledButtonsAndButtonsUnderAModalScreenTakeNothing) {
    Button* off = AddButton("Off", 270, 300);
    off->interactable = false;
    Button* under = AddButton("Under", 270, 600);
    Draw();
    Mouse(SDL_MOUSEBUTTONDOWN, 270, 300);
    Mouse(SDL_MOUSEBUTTONUP, 270, 300);
    EXPECT_EQ(counter->hits, 0);
    EXPECT_EQ(FindButton(world(), "Off"), nullptr);
    // A second screen over the first: modal, so the tap on the lower one's button is taken
    // by the screen and goes no further (not to the flight's sticks either).
    GameObject* top = world().CreateObject("Question");
    top->AddComponent<UiScreen>();
    Draw();
    EXPECT_EQ(TopScreen(world()), top->GetComponent<UiScreen>());
    EXPECT_TRUE(Mouse(SDL_MOUSEBUTTONDOWN, 270, 600));
    Mouse(SDL_MOUSEBUTTONUP, 270, 600);
    EXPECT_EQ(counter->hits, 0);
    EXPECT_EQ(FindButton(world(), "Under"), nullptr);
    // Not modal: taps beside its buttons reach the flight.
    top->GetComponent<UiScreen>()->modal = false;
    Draw();
    EXPECT_FALSE(Mouse(SDL_MOUSEBUTTONDOWN, 100, 900));
    Mouse(SDL_MOUSEBUTTONUP, 100, 900);
    Mouse(SDL_MOUSEBUTTONDOWN, 270, 600);
    Mouse(SDL_MOUSEBUTTONUP, 270, 600);
    EXPECT_EQ(counter->hits, 1);
    (void)under;
}

TEST_F(ScreenInput, DragsAndTheWheelScrollAListWithoutPressingItsRows) {
    GameObject* list = world().CreateObject("List", &screenObj->transform);
    auto* view = list->AddComponent<ScrollView>();
    view->rect.anchor = {0, 1};
    view->rect.offset = {540, -600};
    view->rect.size = {500, 600};  // window 145..455 wide, 150..450 high
    for (int i = 0; i < 8; ++i) AddButton(("Row" + std::to_string(i)).c_str(), 270, 180 + i * 70, list);
    Draw();
    ASSERT_GT(view->overflow, 0) << "the rows reach below the view";
    EXPECT_EQ(view->verticalNormalizedPosition, 1);
    // A drag up from a row: the list follows, the row is not pressed.
    Finger(SDL_FINGERDOWN, 270, 400);
    Finger(SDL_FINGERMOTION, 270, 380);
    Finger(SDL_FINGERMOTION, 270, 300);
    Finger(SDL_FINGERUP, 270, 300);
    EXPECT_EQ(counter->hits, 0);
    EXPECT_LT(view->verticalNormalizedPosition, 1);
    const float afterDrag = view->verticalNormalizedPosition;
    // The wheel turned towards the player scrolls back up, and no further than the top.
    Mouse(SDL_MOUSEMOTION, 270, 300);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.preciseY = 5;
    EXPECT_TRUE(Send(wheel));
    EXPECT_GT(view->verticalNormalizedPosition, afterDrag);
    EXPECT_EQ(view->verticalNormalizedPosition, 1);
    // A row seen through the view still presses; one cut off below it does not.
    Draw();
    Finger(SDL_FINGERDOWN, 270, 180);
    Finger(SDL_FINGERUP, 270, 180);
    EXPECT_EQ(counter->hits, 1);
    Finger(SDL_FINGERDOWN, 270, 180 + 7 * 70);
    Finger(SDL_FINGERUP, 270, 180 + 7 * 70);
    EXPECT_EQ(counter->hits, 1);
}

TEST_F(ScreenInput, ComposedAndTypedTextGoesIntoTheFieldWithinItsLimit) {
    GameObject* o = world().CreateObject("Name", &screenObj->transform);
    auto* field = o->AddComponent<InputField>();
    field->characterLimit = 4;
    Draw();
    SDL_Event edit{};
    edit.type = SDL_TEXTEDITING;
    std::strcpy(edit.edit.text, "\xE3\x81\x8B");  // "ka" being composed
    edit.edit.start = 1;
    EXPECT_TRUE(Send(edit));
    EXPECT_EQ(field->composition, "\xE3\x81\x8B");
    EXPECT_TRUE(field->text.empty());
    SDL_Event commit{};
    commit.type = SDL_TEXTINPUT;
    std::strcpy(commit.text.text, "\xE5\x8F\xB8\xE4\xBB\xA4");  // committed: two kanji
    EXPECT_TRUE(Send(commit));
    EXPECT_TRUE(field->composition.empty());
    EXPECT_EQ(field->text, "\xE5\x8F\xB8\xE4\xBB\xA4");
    std::strcpy(commit.text.text, "abc");
    Send(commit);
    EXPECT_EQ(field->text, "\xE5\x8F\xB8\xE4\xBB\xA4" "ab") << "four UTF-16 units at most";
    // Keys edit it and are not the flight's: Backspace, then a letter key that typed nothing.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_BACKSPACE;
    EXPECT_TRUE(Send(key));
    EXPECT_EQ(field->text, "\xE5\x8F\xB8\xE4\xBB\xA4" "a");
    key.key.keysym.sym = SDLK_LEFT;
    Send(key);
    Send(key);
    std::strcpy(commit.text.text, "Z");
    Send(commit);
    EXPECT_EQ(field->text, "\xE5\x8F\xB8" "Z" "\xE4\xBB\xA4" "a") << "typed at the caret";
    key.key.keysym.sym = SDLK_w;
    EXPECT_TRUE(Send(key));
}

TEST_F(ScreenInput, TheKeysFocusARowTheListHidesAndTheListBringsItIntoView) {
    GameObject* list = world().CreateObject("List", &screenObj->transform);
    auto* view = list->AddComponent<ScrollView>();
    view->rect.anchor = {0, 1};
    view->rect.offset = {540, -600};
    view->rect.size = {500, 600};  // window 150..450 high
    for (int i = 0; i < 8; ++i) AddButton(("Row" + std::to_string(i)).c_str(), 270, 180 + i * 70, list);
    Draw();
    UiScreen* screen = screenObj->GetComponent<UiScreen>();
    HandleUiKey(world(), UiKey::Down);  // shows the focus on the first row
    HandleUiKey(world(), UiKey::Up);    // round to the last, far below the view
    ASSERT_EQ(screen->focus->gameObject().name, "Row7");
    Draw();
    Draw();
    EXPECT_LT(view->verticalNormalizedPosition, 1);
    for (auto& hit : ctx.uiHits)
        if (hit.widget.lock().get() == screen->focus.get()) {
            ASSERT_TRUE(hit.clip.has_value());
            EXPECT_GE(hit.area.y, hit.clip->y);
            EXPECT_LE(hit.area.y + hit.area.h, hit.clip->y + hit.clip->h + 0.5f) << "the focused row shows whole";
        }
}

TEST_F(ScreenInput, AnOpeningScreenStartsOnItsFirstButtonAndAKeyHeldFromBeforeDoesNotMoveIt) {
    AddButton("Below1", 270, 200);
    AddButton("Below2", 270, 300);
    UiScreen* below = screenObj->GetComponent<UiScreen>();
    GameObject* topObj = world().CreateObject("Top");
    topObj->SetActive(false);
    auto* top = topObj->AddComponent<UiScreen>();
    topObj->AddComponent<Counter>();
    AddButton("First", 270, 500, topObj);
    AddButton("Second", 270, 600, topObj);
    Draw();
    auto key = [&](SDL_Keycode sym, bool down, bool repeat) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = sym;
        e.key.repeat = repeat;
        return Send(e);
    };
    // The player moves through the screen below with the arrows and keeps Down held.
    key(SDLK_DOWN, true, false);
    key(SDLK_DOWN, true, true);
    ASSERT_TRUE(below->focusVisible);
    ASSERT_EQ(below->focus->gameObject().name, "Below2");

    topObj->SetActive(true);  // a screen opens over it while Down is still held
    Draw();
    EXPECT_FALSE(below->focusVisible) << "no ring is left behind on the screen below";
    for (int i = 0; i < 5; ++i) key(SDLK_DOWN, true, true);
    EXPECT_FALSE(top->focusVisible) << "the held key's repeats do not move the new screen's focus";
    key(SDLK_DOWN, false, false);
    key(SDLK_DOWN, true, false);  // a new press shows the ring on the first button
    ASSERT_TRUE(top->focusVisible);
    EXPECT_EQ(top->focus->gameObject().name, "First");

    // Opened again later, it starts on its first button, not where it was left.
    key(SDLK_DOWN, true, false);
    EXPECT_EQ(top->focus->gameObject().name, "Second");
    topObj->SetActive(false);
    topObj->SetActive(true);
    Draw();
    EXPECT_FALSE(top->focusVisible);
    key(SDLK_TAB, true, false);
    EXPECT_EQ(top->focus->gameObject().name, "First");
}

TEST_F(ScreenInput, APressAnyKeyScreenTakesEveryKeyAndButtonAsItsPress) {
    Button* go = AddButton("GoOn", 270, 480);
    UiScreen* screen = screenObj->GetComponent<UiScreen>();
    screen->anyKey = true;
    screen->firstFocus = go;
    Draw();
    auto send = [&](Uint32 type, SDL_Keycode sym, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = sym;
        e.key.repeat = repeat;
        return Send(e);
    };
    struct Case {
        const char* what;
        std::function<bool()> act;
        int hits;
    };
    const Case cases[] = {
        {"a letter", [&] { return send(SDL_KEYDOWN, SDLK_x); }, 1},
        {"its repeat presses nothing more", [&] { return send(SDL_KEYDOWN, SDLK_x, true); }, 1},
        {"an arrow", [&] { return send(SDL_KEYDOWN, SDLK_LEFT); }, 2},
        {"Escape", [&] { return send(SDL_KEYDOWN, SDLK_ESCAPE); }, 3},
        {"a controller button",
         [&] {
             SDL_Event e{};
             e.type = SDL_CONTROLLERBUTTONDOWN;
             e.cbutton.button = SDL_CONTROLLER_BUTTON_X;
             return Send(e);
         },
         4},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.act()) << c.what << ": the screen takes it, the flight does not";
        EXPECT_EQ(counter->hits, c.hits) << c.what;
    }
}

}  // namespace
}  // namespace zeph
