// What the end of a level tells the player and the leaderboard, on the shipped scenes with
// the game service inside the process: the total and the posted score after a landing
// that turns into a crash, the win line on both screens, and a tutorial that always ends.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/backend/clients.h"
#include "flight/rocket_controller.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "online/backend_manager.h"
#include "platform/backend.h"
#include "platform/device.h"
#include "platform/physics2d.h"
#include "platform/prefs.h"
#include "platform/widgets.h"
#include "services/analytics_init.h"
#include "tests/test_support.h"
#include "ui/locale.h"
#include "ui/ui_manager.h"

namespace zeph {
namespace {

constexpr double kDt = 1.0 / 60.0;

std::string Table(const std::string& key) {
    std::ifstream in(std::string(ZEPH_SOURCE_CONTENT_DIR) + "/localization/English");
    std::stringstream ss;
    ss << in.rdbuf();
    for (auto& e : ParseLocaleTable(ss.str()))
        if (e.key == key) return e.text;
    return "";
}

// The game as the executable starts it: the login scene, the embedded game service over a
// database of its own, then the level scene at the level asked for.
struct OnlineLevel {
    explicit OnlineLevel(int level, int total = 500)
        : dir(test::MakeTempDir("results")), prefs(dir / "prefs.json", nullptr),
          client(OpenEmbeddedBackend(dir / "backend.sqlite", "zephrana")) {
        Locale::Reset();
        log.SetEcho(false);
        RegisterGameComponents(registry);
        device.SetUniqueIdentifier("results-test-device-0001");
        WorldOptions o{&registry, ZEPH_SOURCE_CONTENT_DIR, &log, &prefs, 1, &device};
        o.backend = client.get();
        o.waitForBackend = true;
        world = std::make_unique<World>(o);
        world->LoadSceneNow("Loading");
        for (int i = 0; i < 600 && world->activeSceneName() != "Level1"; ++i) world->Frame(kDt);
        EXPECT_EQ(world->activeSceneName(), "Level1");
        // In place before the level's first frame, as --level does it.
        GlobalControl::instance->playerLevelNumber = level;
        GlobalControl::instance->score = total;
        Run(0.1);
    }
    ~OnlineLevel() {
        world.reset();
        Locale::Reset();
        std::filesystem::remove_all(dir);
    }
    void Run(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += kDt) world->Frame(kDt);
    }
    LevelManager* level() { return world->FindObjectOfType<LevelManager>(); }
    UIManager* ui() { return level()->uIManager.get(); }
    // The player's place on the leaderboard, or nullopt if no score was posted.
    std::optional<PlayerLeaderboardEntry> Entry() {
        std::optional<PlayerLeaderboardEntry> got;
        bool answered = false;
        client->GetLeaderboardAroundPlayer(
            {"Score", 1},
            [&](const GetLeaderboardAroundPlayerResult& r) {
                answered = true;
                if (!r.Leaderboard.empty()) got = r.Leaderboard[0];
            },
            [&](const BackendError&) { answered = true; });
        for (int i = 0; i < 10 && !answered; ++i) world->Frame(kDt);
        return got;
    }
    std::optional<int> Posted() {
        auto e = Entry();
        return e ? std::optional<int>(e->StatValue) : std::nullopt;
    }
    // All astronauts taken, as a pickup leaves it.
    void TakeAll(int levelScore) {
        LevelManager* lm = level();
        lm->myCheckPoints = lm->maxCheckPointsToGet;
        lm->checkPointsFinished = true;
        lm->levelScore = levelScore;
    }

    std::filesystem::path dir;
    Prefs prefs;
    FixedDevice device{10};
    Log log;
    ComponentRegistry registry;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<World> world;
};

TEST(ResultsTest, WhatAnEndingDoesToTheTotalThePostedScoreAndTheBanner) {
    enum Shown { Win, Lose };
    struct Case {
        const char* what;
        bool landing, hullAfter, hullAfterResult;
        int total, posted;
        Shown banner;
    };
    const Case cases[] = {
        {"a landing banks the level score", true, false, false, 610, 610, Win},
        {"a landing, then the hull hits before the result: lost, nothing banked", true, true, false, 500, 500, Lose},
        {"a crash banks nothing", false, true, false, 500, 500, Lose},
        {"a hull hit after the result has shown changes nothing", true, false, true, 610, 610, Win},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnlineLevel game(4);
        LevelManager* lm = game.level();
        game.TakeAll(110);
        if (c.landing) lm->GameOver();
        if (c.hullAfter) {
            game.Run(0.3);
            lm->died = true;
            lm->GameOver();
        }
        game.Run(2.2);
        if (c.hullAfterResult) {
            lm->died = true;
            lm->GameOver();
            game.Run(0.2);
        }
        EXPECT_EQ(GlobalControl::instance->score, c.total);
        EXPECT_EQ(game.Posted(), c.posted);
        EXPECT_EQ(PanelShown(game.ui()->winUI), c.banner == Win);
        EXPECT_EQ(PanelShown(game.ui()->loseUI), c.banner == Lose);
        if (c.banner == Lose) {
            EXPECT_EQ(lm->levelScore, 0) << "the shown level score counted down";
            EXPECT_EQ(GlobalControl::instance->playerLevelNumber, 4);
        }
    }
}

TEST(ResultsTest, TheWinLineNamesTheLevelJustCompletedOnTheBannerAndTheGameOverScreen) {
    for (int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        OnlineLevel game(level);
        game.TakeAll(100);
        game.level()->GameOver();
        game.Run(2.2);
        const std::string line = Table("lev") + " " + std::to_string(level) + " " + Table("com");
        ASSERT_TRUE(PanelShown(game.ui()->winUI));
        EXPECT_EQ(game.ui()->winText->text, line) << "the result banner";
        EXPECT_EQ(GlobalControl::instance->playerLevelNumber, level + 1);
        // After the name entry (level 0) or the rating prompt (level 2) the game-over
        // screen builds the banner again, with the level number already raised.
        game.ui()->LoadGameOverUI();
        EXPECT_EQ(game.ui()->winText->text, line) << "the game-over screen";
    }
}

TEST(ResultsTest, TheTutorialEndsAsOutOfFuelWhenBothTanksAreEmptyAtRest) {
    OnlineLevel game(0);
    game.Run(1);
    LevelManager* lm = game.level();
    ASSERT_TRUE(lm->tutorialOn);
    game.world->time.timeScale = 1;  // the player confirmed the first lesson
    RocketController* rocket = lm->rocketController.get();
    // One tank empty: the player can still fly, however long the rocket sits.
    rocket->fuelL = 0;
    game.Run(3);
    EXPECT_FALSE(lm->gameover);
    // Both empty, on the pad: the level ends as out of fuel, once.
    rocket->fuelR = 0;
    game.Run(3);
    EXPECT_TRUE(lm->nofuel);
    EXPECT_TRUE(lm->gameover);
    EXPECT_FALSE(lm->tutorialOn);
    EXPECT_EQ(GlobalControl::instance->playedGamesCount, 1);
    EXPECT_TRUE(PanelShown(game.ui()->loseUI));
    EXPECT_EQ(game.ui()->landText->text, Table("nofu"));
}

TEST(ResultsTest, TheNameTypedAfterTheTutorialReachesTheLeaderboard) {
    OnlineLevel game(0);
    game.TakeAll(100);
    game.level()->GameOver();
    game.Run(2.2);
    UIManager* ui = game.ui();
    ASSERT_TRUE(PanelShown(ui->nameUI));
    EXPECT_EQ(TopScreen(*game.world), ui->nameUI->GetComponent<UiScreen>()) << "the name entry is on top";
    ui->playeNameField->text.clear();
    ui->playeNameField->Insert("Ann");
    Button* play = FindButton(*game.world, "playButton");
    ASSERT_NE(play, nullptr);
    ASSERT_TRUE(play->Press());
    game.Run(0.2);
    EXPECT_EQ(GlobalControl::instance->playerName, "Ann");
    auto entry = game.Entry();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->DisplayName, "Ann");
    EXPECT_EQ(entry->StatValue, 600);
}

}  // namespace
}  // namespace zeph
