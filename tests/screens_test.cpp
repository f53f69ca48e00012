// The screens of the shipped level, headless: the settings switches, the name entry, the
// game-over banners, the focus and the back key, the script's screen lines, and the pilot
// playing game after game through them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

#include "app/input_script.h"
#include "app/pilot.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "platform/audio.h"
#include "platform/device.h"
#include "platform/input.h"
#include "platform/json.h"
#include "platform/prefs.h"
#include "platform/widgets.h"
#include "services/analytics_init.h"
#include "tests/test_support.h"
#include "ui/language_manager.h"
#include "ui/locale.h"
#include "ui/ui_manager.h"

namespace zeph {
namespace {

// Plays the level scene through the same entry points a player's input reaches: buttons are found
// by name and pressed, and keys and text go through the UI functions. ShippedLevel gives a test
// its own world, preference folder and device, and runs a frame after each press so that the
// checks see its result. Expected labels are read from the localization tables, and stored values
// from a reopened preference file. The last test instead starts the built program as a separate
// process and judges it by its report.
constexpr double kDt = 1.0 / 60.0;

// The shipped level scene with a preference store of its own and a device language.
struct ShippedLevel {
    // Language 10 makes the game English, which the label checks rely on. storeFirst fills the
    // preferences before the world exists, so the level's start already finds them; a value it
    // sets without Save is still seen, because the world is handed this same Prefs object.
    explicit ShippedLevel(int language = 10, std::function<void(Prefs&)> storeFirst = {})
        : dir(test::MakeTempDir("screens")), prefs(dir / "prefs.json", nullptr), device(language) {
        // The locale is static state that outlives a world, so it is reset on both sides of a
        // game. Otherwise a Japanese run could leave its language to the next test.
        Locale::Reset();
        log.SetEcho(false);
        RegisterGameComponents(registry);
        if (storeFirst) storeFirst(prefs);
        world = std::make_unique<World>(WorldOptions{&registry, ZEPH_SOURCE_CONTENT_DIR, &log, &prefs, 3, &device});
        world->LoadSceneNow("Level1");
        // Six frames, enough for the scene's start to have run before a test touches it.
        Run(0.1);
    }
    // The world goes first, while the preferences, log, registry and device it points to are still
    // alive. The folder goes last, so nothing the teardown might write is left behind.
    ~ShippedLevel() {
        world.reset();
        Locale::Reset();
        std::filesystem::remove_all(dir);
    }
    void Run(double seconds) {
        // The margin keeps rounding from adding a frame: six steps of 1/60 can sum to slightly
        // less than 0.1, and a plain comparison would then run a seventh.
        for (double t = 0; t < seconds - 1e-9; t += kDt) world->Frame(kDt);
    }
    // Presses as the script's "press" does; fails the test if no such button is reachable.
    void Press(const std::string& name) {
        Button* b = FindButton(*world, name);
        // A fatal check in a helper returns only from the helper: the test is marked as failed,
        // but the caller goes on with its next line.
        ASSERT_NE(b, nullptr) << "no reachable button " << name;
        EXPECT_TRUE(b->Press()) << name;
        Run(kDt);
    }
    bool Reachable(const std::string& name) { return FindButton(*world, name) != nullptr; }
    LevelManager* level() { return world->FindObjectOfType<LevelManager>(); }
    // Needs the level scene to be loaded, since the LevelManager is used without a check. After a
    // reset has moved to another scene this must not be called.
    UIManager* ui() { return level()->uIManager.get(); }
    // What a reopened preference file holds: the store must have been saved.
    std::optional<int> Saved(const std::string& key) {
        Prefs p(dir / "prefs.json", nullptr);
        p.Load();
        // A missing key is kept apart from a stored 0, which the switches use for off and the
        // reset test must not mistake for an erased key.
        if (!p.HasKey(key)) return std::nullopt;
        return p.GetInt(key);
    }

    // The order of these members matters. They are built from the top, and prefs needs the path in
    // dir; they are destroyed from the bottom, so world goes before everything it points to.
    std::filesystem::path dir;
    Prefs prefs;
    FixedDevice device;
    Log log;
    ComponentRegistry registry;
    std::unique_ptr<World> world;
};

// Reads the table straight from the content folder, so the expected text does not depend on the
// language the running game has chosen. The first entry with the key wins, and a key that is not
// there gives an empty text.
std::string Table(const std::string& language, const std::string& key) {
    std::ifstream in(std::string(ZEPH_SOURCE_CONTENT_DIR) + "/localization/" + language);
    std::stringstream ss;
    ss << in.rdbuf();
    for (auto& e : ParseLocaleTable(ss.str()))
        if (e.key == key) return e.text;
    return "";
}

TEST(ScreensTest, EveryShippedButtonReachesItsHandler) {
    ShippedLevel game;
    // Every screen of the scene, shown, so that each button is live.
    std::vector<Button*> buttons;
    for (auto& [name, panel] : game.ui()->Panels())
        if (panel) panel->SetActive(true);
    for (const char* id : {"languagePanel", "resetPanel"})
        if (GameObject* p = game.world->FindObjectByName(id)) p->SetActive(true);
    game.Run(kDt);
    int count = 0;
    for (Button* b : game.world->FindObjectsOfType<Button>()) {
        ++count;
        EXPECT_NE(b->HandlerTarget(), nullptr) << b->gameObject().name << " -> " << b->handler;
    }
    // A lower bound, so that the loop cannot pass by finding few buttons or none.
    EXPECT_GE(count, 25);
}

TEST(ScreensTest, SettingsSwitchesActOnVolumeStoreTintAndLabel) {
    // A first opening with nothing stored creates both keys at 1; each press flips the
    // stored value, the output volume or the music source, the icon's tint and the label;
    // a value the game never writes (7) leaves the switch inert, icon and label as shown.
    struct Case {
        const char* what;
        std::optional<int> storedSound, storedMusic;
    };
    const Case cases[] = {{"first opening", std::nullopt, std::nullopt}, {"sound off, music on", 0, 1},
                          {"both stored strangely", 7, 3}};
    const std::string soo = Table("English", "soo"), sof = Table("English", "sof");
    const std::string muon = Table("English", "muon"), muof = Table("English", "muof");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A value of nullopt leaves its key unwritten, which is what makes the first row a first
        // opening.
        ShippedLevel game(10, [&](Prefs& p) {
            if (c.storedSound) p.SetInt("sound", *c.storedSound);
            if (c.storedMusic) p.SetInt("music", *c.storedMusic);
            p.Save();
        });
        UIManager* ui = game.ui();
        AudioSource* music = GlobalControl::instance->levelMusic.get();
        ASSERT_NE(music, nullptr);
        // Kept from before any press: with a stored 7 the press must leave the icon and label
        // exactly like this.
        const Color sceneTint = ui->soundImg->color;
        const std::string sceneSound = ui->soundText->text;
        // What the start made of the stored values.
        game.Press("menuButton");
        EXPECT_EQ(game.world->time.timeScale, 0) << "the settings pause the game";
        EXPECT_TRUE(PanelShown(ui->settingsUI));
        // A missing key counts as 1, because the start writes 1 for it. The file must already hold
        // that value here, before either switch is pressed.
        const int sound = c.storedSound.value_or(1), musicOn = c.storedMusic.value_or(1);
        EXPECT_EQ(game.Saved("sound"), sound);
        EXPECT_EQ(game.Saved("music"), musicOn);
        if (sound == 0 || sound == 1) {
            EXPECT_EQ(ui->soundImg->color, sound ? ui->colorOn : ui->colorOff);
            EXPECT_EQ(ui->soundText->text, sound ? soo : sof);
        }
        if (musicOn == 0 || musicOn == 1) {
            EXPECT_EQ(ui->musicImg->color, musicOn ? ui->colorOn : ui->colorOff);
            EXPECT_EQ(ui->musicText->text, musicOn ? muon : muof);
        }

        const float volumeBefore = game.world->audio().listenerVolume();
        const bool musicBefore = music->enabled();
        game.Press("soundButton");
        game.Press("musicButton");
        if (sound == 0 || sound == 1) {
            // In the second row sound goes from 0 to 1: volume 1, a stored 1, colorOn and the
            // "soo" text. Music goes from 1 to 0 in the same row: the source is disabled, 0 is
            // stored and the label becomes "muof".
            const int now = 1 - sound;
            EXPECT_EQ(game.world->audio().listenerVolume(), static_cast<float>(now));
            EXPECT_EQ(game.Saved("sound"), now);
            EXPECT_EQ(ui->soundImg->color, now ? ui->colorOn : ui->colorOff);
            EXPECT_EQ(ui->soundText->text, now ? soo : sof);
        } else {
            EXPECT_EQ(game.world->audio().listenerVolume(), volumeBefore);
            EXPECT_EQ(game.Saved("sound"), sound);
            EXPECT_EQ(ui->soundImg->color, sceneTint);
            EXPECT_EQ(ui->soundText->text, sceneSound);
        }
        if (musicOn == 0 || musicOn == 1) {
            // The source must now be the opposite of the stored start: enabled if music was 0,
            // disabled if it was 1.
            EXPECT_EQ(music->enabled(), musicOn == 0);
            EXPECT_EQ(game.Saved("music"), 1 - musicOn);
            EXPECT_EQ(ui->musicText->text, musicOn ? muof : muon);
        } else {
            EXPECT_EQ(music->enabled(), musicBefore);
            EXPECT_EQ(game.Saved("music"), musicOn);
        }
        game.Press("settingsBack");
        EXPECT_EQ(game.world->time.timeScale, 1);
        EXPECT_FALSE(PanelShown(ui->settingsUI));
    }
}

// The name is "Player#" and at most the first five UTF-16 units of the given text. Without a text
// only the prefix is left.
TEST(ScreensTest, DefaultNameIsCutByUtf16Units) {
    EXPECT_EQ(DefaultPlayerName(std::string("0123456789ABCDEF")), "Player#01234");
    EXPECT_EQ(DefaultPlayerName(std::string("AB12C")), "Player#AB12C");
    EXPECT_EQ(DefaultPlayerName(std::nullopt), "Player#");
    // A character beyond the basic plane is two units: it is left out whole, never cut.
    EXPECT_EQ(DefaultPlayerName(std::string("abcd\xF0\x9F\x9A\x80z")), "Player#abcd");
    // Three letters and the two units of the rocket make exactly five, so it fits whole and the z
    // is dropped.
    EXPECT_EQ(DefaultPlayerName(std::string("abc\xF0\x9F\x9A\x80z")), "Player#abc\xF0\x9F\x9A\x80");
}

TEST(ScreensTest, NameEntryTakesTypedTextUpToItsLimitAndTheDefaultWhenEmpty) {
    for (bool typeSomething : {true, false}) {
        SCOPED_TRACE(typeSomething ? "typed" : "left empty");
        ShippedLevel game;
        UIManager* ui = game.ui();
        GlobalControl::instance->playerLevelNumber = 1;  // the tutorial was just won
        SetPanel(ui->nameUI, true);
        game.Run(kDt);
        // Showing the panel is enough to put the typing focus in its field; the test never clicks
        // it.
        ASSERT_EQ(FocusedField(*game.world), ui->playeNameField.get());
        EXPECT_EQ(ui->playeNameField->characterLimit, 16);
        if (typeSomething) {
            // 15 units; then a rocket, which needs two, is left out whole, and what follows
            // it in the same piece of typing with it; one more unit fills the box.
            TypeUiText(*game.world, "\xE3\x83\x91\xE3\x82\xA4\xE3\x83\xAD\xE3\x83\x83\xE3\x83\x88 Zephyr 12");
            EXPECT_EQ(Utf16Length(ui->playeNameField->text), 15u);
            // 15 units and 2 more would be 17, over the limit of 16. The exclamation mark alone
            // would fit, but it is refused along with the rocket before it.
            TypeUiText(*game.world, "\xF0\x9F\x9A\x80!");
            EXPECT_EQ(Utf16Length(ui->playeNameField->text), 15u);
            // The first character takes the sixteenth unit and the question mark is dropped.
            // Backspace then removes that one character, which gives back the 15-unit text.
            TypeUiText(*game.world, "!?");
            EXPECT_EQ(Utf16Length(ui->playeNameField->text), 16u);
            HandleUiKey(*game.world, UiKey::Backspace);
            EXPECT_EQ(ui->playeNameField->text, "\xE3\x83\x91\xE3\x82\xA4\xE3\x83\xAD\xE3\x83\x83\xE3\x83\x88 Zephyr 12");
        }
        const std::string typed = ui->playeNameField->text;
        HandleUiKey(*game.world, UiKey::Accept);  // Enter: the screen's default, Play
        game.Run(kDt);
        ASSERT_TRUE(GlobalControl::instance->playerName.has_value());
        EXPECT_EQ(*GlobalControl::instance->playerName, typeSomething ? typed : "Player#");
        EXPECT_FALSE(PanelShown(ui->nameUI));
        EXPECT_TRUE(PanelShown(ui->gameOverUI));
        auto events = AnalyticsInit::instance->LoggedEvents();
        // Accepting the name logs both steps, since the same key press closes the name entry and
        // opens the game-over screen. Only their presence is checked, not their order.
        EXPECT_NE(std::find(events.begin(), events.end(), "step5_created_name"), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), "step6_seen_leaders"), events.end());
    }
}

TEST(ScreensTest, GameOverBannersByCountsAndCrash) {
    struct Case {
        const char* what;
        int mine, theirs;
        bool died;
        const char* banner;
    };
    // The counts decide between draw, win and loss, but a crash overrides them: 3 to 0 still
    // loses.
    const Case cases[] = {{"3 to 3", 3, 3, false, "drawUI"},
                          {"3 to 2", 3, 2, false, "winUI"},
                          {"2 to 3", 2, 3, false, "loseUI"},
                          {"a crash with more astronauts", 3, 0, true, "loseUI"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShippedLevel game;
        // Set after the level has started, so the number the scene began with (0) and the current
        // one (4) differ and the win line shows which of them it uses.
        GlobalControl::instance->playerLevelNumber = 4;
        LevelManager* lm = game.level();
        lm->myCheckPoints = c.mine;
        lm->enemyCheckPoints = c.theirs;
        lm->died = c.died;
        UIManager* ui = game.ui();
        // Called directly, without a landing, so it must find the counts and the crash flag
        // already in place.
        ui->LoadGameOverUI();
        EXPECT_TRUE(PanelShown(ui->gameOverUI) && PanelShown(ui->winloseHolder));
        // Each banner is compared with the expected name, so the right one must be up and the
        // other two hidden.
        EXPECT_EQ(PanelShown(ui->winUI), std::string(c.banner) == "winUI");
        EXPECT_EQ(PanelShown(ui->loseUI), std::string(c.banner) == "loseUI");
        EXPECT_EQ(PanelShown(ui->drawUI), std::string(c.banner) == "drawUI");
        if (std::string(c.banner) == "winUI") {
            // The line names the level this scene played (0), not the number it has become.
            EXPECT_EQ(ui->winText->text, Table("English", "lev") + " 0 " + Table("English", "com"));
        }
        EXPECT_TRUE(game.Reachable("playAgainButton"));
        EXPECT_FALSE(game.Reachable("menuButton")) << "the flight's button is under the screen";
    }
}

TEST(ScreensTest, KeysMoveTheFocusPressAndGoBack) {
    ShippedLevel game;
    UIManager* ui = game.ui();
    World& w = *game.world;
    // In flight the arrows are the rocket's; Escape opens the settings.
    EXPECT_FALSE(HandleUiKey(w, UiKey::Down));
    EXPECT_TRUE(HandleUiKey(w, UiKey::Back));
    game.Run(kDt);
    ASSERT_TRUE(PanelShown(ui->settingsUI));
    UiScreen* settings = TopScreen(w);
    ASSERT_NE(settings, nullptr);
    // The first move shows the focus, the next ones move it, round the ends.
    HandleUiKey(w, UiKey::Down);
    EXPECT_TRUE(settings->focusVisible);
    EXPECT_EQ(settings->focus->gameObject().name, "soundButton");
    HandleUiKey(w, UiKey::Next);
    EXPECT_EQ(settings->focus->gameObject().name, "musicButton");
    // From musicButton the first Up returns to soundButton, the first in the ring, and the second
    // wraps round to settingsBack, the last.
    HandleUiKey(w, UiKey::Up);
    HandleUiKey(w, UiKey::Up);
    EXPECT_EQ(settings->focus->gameObject().name, "settingsBack");
    // The reset asks first; its No goes back to the settings, and Escape closes them.
    HandleUiKey(w, UiKey::Up);
    HandleUiKey(w, UiKey::Up);
    ASSERT_EQ(settings->focus->gameObject().name, "resetButton");
    HandleUiKey(w, UiKey::Accept);
    game.Run(kDt);
    EXPECT_TRUE(w.FindObjectByName("resetPanel")->activeSelf());
    EXPECT_FALSE(game.Reachable("soundButton")) << "the question covers the settings";
    // Back closes only the topmost screen: this one drops the question, and the next Back closes
    // the settings and lets time run again.
    HandleUiKey(w, UiKey::Back);
    game.Run(kDt);
    EXPECT_FALSE(w.FindObjectByName("resetPanel")->activeSelf());
    EXPECT_EQ(GlobalControl::instance->playerLevelNumber, 0);
    HandleUiKey(w, UiKey::Back);
    game.Run(kDt);
    EXPECT_FALSE(PanelShown(ui->settingsUI));
    EXPECT_EQ(w.time.timeScale, 1);
}

TEST(ScreensTest, ResetProgressAfterItsQuestionErasesTheProgressAndThePreferences) {
    // Sound is stored as off, so the reset has something visible to undo: the volume has to come
    // back to 1 and the key has to vanish from the file.
    ShippedLevel game(10, [](Prefs& p) {
        p.SetInt("sound", 0);
        p.Save();
    });
    GlobalControl* gc = GlobalControl::instance;
    gc->playerLevelNumber = 7;
    gc->score = 900;
    gc->playerName = "Ada";
    game.Press("menuButton");
    game.Press("resetButton");
    game.Press("resetYes");
    // gc is still read after the scene has changed, so the progress object has to outlive the
    // level it was fetched in.
    EXPECT_EQ(gc->playerLevelNumber, 0);
    EXPECT_EQ(gc->score, 0);
    EXPECT_FALSE(gc->playerName.has_value());
    // The key itself must be gone; a stored default would fail here.
    EXPECT_EQ(game.Saved("sound"), std::nullopt);
    EXPECT_EQ(game.world->audio().listenerVolume(), 1) << "a first run's sound";
    EXPECT_EQ(game.world->activeSceneName(), "Loading");
}

TEST(ScreensTest, ExitAndPauseOverlay) {
    ShippedLevel game;
    UIManager* ui = game.ui();
    // The paused state is set up by hand, so the OK button has to restore the time scale and hide
    // the overlay by itself.
    game.world->time.timeScale = 0;
    SetPanel(ui->pausedBtn, true);
    game.Run(kDt);
    game.Press("okButton");
    EXPECT_EQ(game.world->time.timeScale, 1);
    EXPECT_FALSE(PanelShown(ui->pausedBtn));
    game.Press("menuButton");
    // The fixed device only records the request, so the test can look at it on both sides of the
    // press.
    EXPECT_FALSE(game.device.QuitRequested());
    game.Press("exitButton");
    EXPECT_TRUE(game.device.QuitRequested());
}

// The inner block ends the first game, with its world and folder, before the second is built. The
// second has a store of its own, so the choice is planted there instead of carried over.
TEST(ScreensTest, LinkedAimIsOffUntilTurnedOnAndStaysAsStored) {
    {
        ShippedLevel game;
        EXPECT_FALSE(game.world->input().linkedAim) << "off by default";
        game.Press("menuButton");
        EXPECT_EQ(game.ui()->aimText->text, Table("English", "linkOff"));
        game.Press("aimButton");
        EXPECT_TRUE(game.world->input().linkedAim);
        EXPECT_EQ(game.Saved("linkedAim"), 1);
        EXPECT_EQ(game.ui()->aimText->text, Table("English", "linkOn"));
        game.Press("aimButton");
        EXPECT_FALSE(game.world->input().linkedAim);
        EXPECT_EQ(game.Saved("linkedAim"), 0);
    }
    // The next run reads the stored choice at its level's start.
    ShippedLevel again(10, [](Prefs& p) { p.SetInt("linkedAim", 1); });
    EXPECT_TRUE(again.world->input().linkedAim);
}

TEST(ScreensTest, LosingTheFocusPausesUntilThePlayerGoesOnAndKeepsALessonPaused) {
    struct Case {
        const char* what;
        bool lesson;
        float after;
    };
    // The last number is the time scale expected after resuming: 1 in flight, but 0 over a lesson,
    // whose own pause must survive the one laid on top of it.
    for (Case c : {Case{"in flight", false, 1}, Case{"over a lesson", true, 0}}) {
        SCOPED_TRACE(c.what);
        ShippedLevel game;  // the tutorial level: its first lesson is up after 0.7 s
        UIManager* ui = game.ui();
        game.Run(1);
        ASSERT_TRUE(PanelShown(ui->pausedBtn));
        // The lesson is up in both cases at first; dismissing it is what makes the flight case a
        // running game.
        if (!c.lesson) game.Press("okButton");
        PauseForFocusLoss(*game.world);
        // The frames go on with real time while the game's time stands still, so this shows that
        // the pause holds until the player resumes.
        game.Run(1);
        EXPECT_EQ(game.world->time.timeScale, 0);
        ASSERT_TRUE(PanelShown(ui->focusPauseUI));
        UiScreen* top = TopScreen(*game.world);
        ASSERT_NE(top, nullptr);
        EXPECT_TRUE(top->anyKey);
        EXPECT_EQ(top->gameObject().name, ui->focusPauseUI->name) << "above every other screen";
        EXPECT_FALSE(game.Reachable("okButton")) << "nothing under it takes a press";
        game.Press("focusResume");
        EXPECT_FALSE(PanelShown(ui->focusPauseUI));
        EXPECT_EQ(game.world->time.timeScale, c.after);
    }
}

TEST(ScreensTest, TheLanguageListMarksTheLanguageInUseAndStartsOnIt) {
    // The number is the language the device reports, and the handler is the list button that would
    // choose that same language.
    for (auto [number, handler] : {std::pair{22, "SetJapanese"}, std::pair{10, "SetEnglish"}}) {
        SCOPED_TRACE(handler);
        ShippedLevel game(number);
        game.Press("menuButton");
        game.Press("languageButton");
        GameObject* panel = game.world->FindObjectByName("languagePanel");
        ASSERT_TRUE(panel && panel->activeInHierarchy());
        auto* list = panel->GetComponent<LanguageManager>();
        int marked = 0;
        for (Button* b : ScreenButtons(*panel->GetComponent<UiScreen>())) {
            // The panel has other buttons too; only handlers that begin with "Set" are compared.
            if (b->handler.rfind("Set", 0) != 0) continue;
            const bool inUse = b->handler == handler;
            marked += inUse;
            const Color c = b->color, want = list->currentColor;
            // The comparison works both ways: the language in use must have the marking colour and
            // every other one must not. Alpha is left out of it.
            EXPECT_EQ(c.r == want.r && c.g == want.g && c.b == want.b, inUse) << b->handler;
        }
        // Guards against a loop that met no language button, or did not meet the expected one.
        EXPECT_EQ(marked, 1);
        HandleUiKey(*game.world, UiKey::Down);  // the ring shows where the keys start
        EXPECT_EQ(TopScreen(*game.world)->focus->handler, handler);
    }
}

TEST(ScreensTest, ScriptScreenLinesAndTheirMistakes) {
    InputScript script = InputScript::Parse(
        "0.1 press menuButton\n"
        "0.2 key Escape\n"
        "0.3 press NoSuchButton\n"
        "0.4 type  two words\n"
        "0.45 blur\n",
        "test");
    ASSERT_EQ(script.changes().size(), 5u);
    // One space ends the word "type" and the second belongs to the text, so it must be kept.
    EXPECT_EQ(script.changes()[3].name, " two words") << "the rest of the line, as written";
    ShippedLevel game;
    bool settingsSeen = false;
    // Thirty frames reach 29/60, about 0.48 s, just past the last line at 0.45. Each frame applies
    // the script first, so the world handles the input in that same frame.
    for (int frame = 0; frame < 30; ++frame) {
        script.Apply(frame * kDt, *game.world);
        game.world->Frame(kDt);
        // The settings are open only between the press at 0.1 and Escape at 0.2, so their
        // appearance has to be remembered as it happens.
        settingsSeen = settingsSeen || PanelShown(game.ui()->settingsUI);
    }
    EXPECT_TRUE(settingsSeen);
    EXPECT_FALSE(PanelShown(game.ui()->settingsUI)) << "Escape went back";
    EXPECT_TRUE(PanelShown(game.ui()->focusPauseUI)) << "the window lost its focus";
    // A press on an unknown button is counted and the script goes on, as the later blur shows.
    // Mistakes in the script's text, by contrast, throw while it is parsed.
    EXPECT_EQ(script.missedPresses(), 1);
    // In turn: an unknown key, a press and a type without their text, a time that is no number, a
    // surplus word after blur, and a negative time.
    for (const char* bad : {"1 key Banana", "1 press", "1 type", "x press a", "1 blur now", "-1 blur"})
        EXPECT_THROW(InputScript::Parse(bad, "bad"), InputScriptError) << bad;
}

TEST(ScreensTest, ThePilotPlaysGameAfterGame) {
    // The executable, headless, ten minutes of game: the pilot names itself, closes the
    // rating prompt and plays again each time.
    auto dir = test::MakeTempDir("pilot600");
    // The run gets a fresh profile in its own folder, so it starts without progress. Its output is
    // discarded, and the report file is all the test reads.
    std::string cmd = std::string(ZEPH_BINARY) + " --headless --pilot --seconds 600 --profile " + dir.string() +
                      " --report " + (dir / "report.json").string() + " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    // system() returns a wait status, whose exit code has a meaning only after a normal exit. Both
    // checks are fatal, so the report is not parsed after a failed run.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(dir / "report.json");
    Json r = Json::parse(in);
    // The level can only have risen from 0 through won games, while gamesPlayed shows that the
    // pilot found its way back into play after each one.
    EXPECT_GT(r["level"].get<int>(), 3);
    EXPECT_GE(r["gamesPlayed"].get<int>(), 5);
    // No press may have missed its button, and the run must not end in a pause.
    EXPECT_EQ(r["missedPresses"], 0);
    EXPECT_EQ(r["timeScale"], 1.0);
    EXPECT_EQ(r["locale"]["current"], "English");
    EXPECT_TRUE(r["texts"].contains("levelText"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zeph
