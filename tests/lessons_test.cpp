// The first flight's lessons on the shipped level: they name the controls of the device
// the player last used, from the frame the card appears, in more than one language.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "game/level_manager.h"
#include "platform/device.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/widgets.h"
#include "tests/test_support.h"
#include "ui/locale.h"
#include "ui/ui_manager.h"

namespace zeph {
namespace {

constexpr double kDt = 1.0 / 60.0;

std::string Table(const std::string& language, const std::string& key) {
    std::ifstream in(std::string(ZEPH_SOURCE_CONTENT_DIR) + "/localization/" + language);
    std::stringstream ss;
    ss << in.rdbuf();
    for (auto& e : ParseLocaleTable(ss.str()))
        if (e.key == key) {
            std::string t = e.text;
            for (const char* cap : {"W", "A", "S", "D"}) {
                const std::string token = std::string("{") + cap + "}";
                for (size_t at; (at = t.find(token)) != std::string::npos;) t.replace(at, token.size(), cap);
            }
            return t;
        }
    return "";
}

// The shipped level scene at level 0 (no progress store: the tutorial level), in the
// language of a device.
struct TutorialLevel {
    explicit TutorialLevel(int language) : dir(test::MakeTempDir("lessons")), prefs(dir / "prefs.json", nullptr), device(language) {
        Locale::Reset();
        log.SetEcho(false);
        RegisterGameComponents(registry);
        world = std::make_unique<World>(WorldOptions{&registry, ZEPH_SOURCE_CONTENT_DIR, &log, &prefs, 3, &device});
        world->LoadSceneNow("Level1");
    }
    ~TutorialLevel() {
        world.reset();
        Locale::Reset();
        std::filesystem::remove_all(dir);
    }
    void Frame() { world->Frame(kDt); }
    LevelManager* level() { return world->FindObjectOfType<LevelManager>(); }
    UIManager* ui() { return level()->uIManager.get(); }
    std::string Text(const char* object) {
        GameObject* o = world->FindObjectByName(object);
        TextLabel* l = o ? o->GetComponent<TextLabel>() : nullptr;
        return l ? l->text : "<no label " + std::string(object) + ">";
    }

    std::filesystem::path dir;
    Prefs prefs;
    FixedDevice device;
    Log log;
    ComponentRegistry registry;
    std::unique_ptr<World> world;
};

TEST(LessonsTest, TheFirstLessonNamesTheLastUsedDevicesControlsFromItsFirstFrame) {
    struct Language {
        int number;
        const char* table;
    };
    for (Language lang : {Language{10, "English"}, Language{22, "Japanese"}}) {
        SCOPED_TRACE(lang.table);
        TutorialLevel game(lang.number);
        game.world->input().SetLastDevice(ControlDevice::Keys);
        // The card's first frame already carries the table's words, never the scene's own.
        int frames = 0;
        while (!PanelShown(game.ui()->tutStep1) && frames++ < 120) game.Frame();
        ASSERT_TRUE(PanelShown(game.ui()->tutStep1));
        EXPECT_EQ(game.Text("tutStep1Text"), Table(lang.table, "tut1.keys"));
        EXPECT_NE(game.Text("tutStep1Text").find("W"), std::string::npos) << "the key is named";

        // The player takes up a pad, then touches the screen, then a key again: the card
        // follows at once, while the game stays paused on it.
        for (ControlDevice d : {ControlDevice::Pad, ControlDevice::Touch, ControlDevice::Keys}) {
            SCOPED_TRACE(ControlDeviceName(d));
            game.world->input().SetLastDevice(d);
            game.Frame();
            EXPECT_EQ(game.Text("tutStep1Text"), Table(lang.table, std::string("tut1.") + ControlDeviceName(d)));
            EXPECT_EQ(game.world->time.timeScale, 0);
            // The picture: key caps for the keyboard, the two sticks otherwise.
            const bool keys = d == ControlDevice::Keys;
            for (const char* cap : {"t1KeyW", "t1KeyUp", "t1KeySpace", "t1KeyEnter"})
                EXPECT_EQ(game.world->FindObjectByName(cap)->activeSelf(), keys) << cap;
            for (const char* stick : {"t1StickLRing", "t1StickRKnob"})
                EXPECT_EQ(game.world->FindObjectByName(stick)->activeSelf(), !keys) << stick;
            if (keys) EXPECT_EQ(game.Text("t1KeySpaceLabel"), Table(lang.table, "capSpace"));
        }
        // Every lesson follows the device, and a hidden one is right when it shows.
        game.world->input().SetLastDevice(ControlDevice::Pad);
        game.Frame();
        game.ui()->tutStep2->SetActive(true);
        game.ui()->tutStep4->SetActive(true);
        EXPECT_EQ(game.Text("tutStep2Text"), Table(lang.table, "tut2.pad"));
        EXPECT_EQ(game.Text("tutStep4Text"), Table(lang.table, "tut4.pad"));
    }
}

// Where an object comes in the drawing of the interface it belongs to: a walk of its
// tree, parents before children, in order (what is drawn later lies above).
int DrawIndex(GameObject* target) {
    Transform* root = &target->transform;
    while (root->parent()) root = root->parent();
    int index = 0, found = -1;
    std::function<void(Transform&)> walk = [&](Transform& t) {
        if (&t.gameObject() == target) found = index;
        ++index;
        for (Transform* k : t.children()) walk(*k);
    };
    walk(*root);
    return found;
}

TEST(LessonsTest, AScreenOpenedDuringALessonLiesAboveItsCardAndTheHudAndHoldsTheFocus) {
    TutorialLevel game(10);
    for (int i = 0; i < 60; ++i) game.Frame();
    UIManager* ui = game.ui();
    ASSERT_TRUE(PanelShown(ui->tutStep1));
    ASSERT_TRUE(FindButton(*game.world, "okButton")->Press());  // the lesson goes on while flying
    game.Frame();
    ASSERT_TRUE(PanelShown(ui->tutStep1));
    ASSERT_TRUE(FindButton(*game.world, "menuButton")->Press());
    game.Frame();
    ASSERT_TRUE(PanelShown(ui->settingsUI));

    UiScreen* settings = ui->settingsUI->GetComponent<UiScreen>();
    EXPECT_EQ(TopScreen(*game.world), settings);
    GameObject* hud = game.world->FindObjectByName("hud");
    ASSERT_NE(hud, nullptr);
    for (GameObject* under : {ui->tutorialUI.get(), hud, ui->timeToLandUI.get(), ui->dangerUI.get()})
        EXPECT_LT(DrawIndex(under), DrawIndex(ui->settingsUI.get())) << under->name;
    // Every screen lies above the lessons and their OK.
    for (GameObject* screen : {ui->gameOverUI.get(), ui->nameUI.get(), ui->rateUI.get()})
        EXPECT_GT(DrawIndex(screen), DrawIndex(ui->pausedBtn.get())) << screen->name;

    // The keys move the settings' focus, from its first button; the HUD's menu button
    // keeps no ring.
    HandleUiKey(*game.world, UiKey::Down);
    ASSERT_TRUE(settings->focus);
    EXPECT_EQ(settings->focus->gameObject().name, "soundButton");
    EXPECT_FALSE(hud->GetComponent<UiScreen>()->focusVisible);

    ASSERT_TRUE(FindButton(*game.world, "settingsBack")->Press());
    game.Frame();
    EXPECT_FALSE(PanelShown(ui->settingsUI));
    EXPECT_TRUE(PanelShown(ui->tutStep1)) << "the card is back";
    EXPECT_EQ(game.world->time.timeScale, 1);
}

TEST(LessonsTest, WithLinkedAimTheSteeringLessonSaysOneSetOfKeysAimsBoth) {
    TutorialLevel game(10);
    game.Frame();  // the level starts, with the stored switch (off)
    game.world->input().SetLastDevice(ControlDevice::Keys);
    game.ui()->tutorialUI->SetActive(true);
    game.ui()->tutStep2->SetActive(true);
    EXPECT_EQ(game.Text("tutStep2Text"), Table("English", "tut2.keys"));
    game.world->input().linkedAim = true;  // the switch in the settings
    game.Frame();
    EXPECT_EQ(game.Text("tutStep2Text"), Table("English", "tut2.keys.linked"));
    game.world->input().SetLastDevice(ControlDevice::Pad);  // the pad has two sticks anyway
    game.Frame();
    EXPECT_EQ(game.Text("tutStep2Text"), Table("English", "tut2.pad"));
}

TEST(LessonsTest, TheAimKeysAreNamedAsTheKeyboardPrintsThem) {
    TutorialLevel game(14);  // French: the key above S is a Z there
    game.world->input().keyCaps = {{"W", "Z"}, {"A", "Q"}, {"S", "S"}, {"D", "D"}};
    game.world->input().SetLastDevice(ControlDevice::Keys);
    game.ui()->tutorialUI->SetActive(true);
    game.ui()->tutStep2->SetActive(true);
    const std::string text = game.Text("tutStep2Text");
    EXPECT_EQ(text.rfind("Z Q S D", 0), 0u) << text;
    EXPECT_EQ(text.find('{'), std::string::npos) << text;
}

TEST(HudTest, TheFrameRateShowsOnlyWhenAskedFor) {
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        Log log;
        log.SetEcho(false);
        ComponentRegistry registry;
        RegisterGameComponents(registry);
        WorldOptions o{&registry, ZEPH_SOURCE_CONTENT_DIR, &log};
        o.showFrameRate = asked;
        World world(o);
        world.LoadSceneNow("Level1");
        for (int i = 0; i < 30; ++i) world.Frame(kDt);
        UIManager* ui = world.FindObjectOfType<LevelManager>()->uIManager.get();
        EXPECT_EQ(ui->fpsText->gameObject().activeInHierarchy(), asked);
    }
}

}  // namespace
}  // namespace zeph
