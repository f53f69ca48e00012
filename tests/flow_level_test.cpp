// The level's own rules, on small levels built in code: how many astronauts a level
// holds and where they appear, how the shown score counts, when the danger panel shows,
// and what the end of a level leads to.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "flight/rocket_controller.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "platform/indicator.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/widgets.h"
#include "services/analytics_init.h"
#include "tests/test_support.h"
#include "ui/locale.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"

namespace zeph {
namespace {

using test::TempContent;
using test::TestWorld;

// A stand-in for the checkpoint template: the marker is enough to count and place them.
const char* kMarkerTemplate =
    R"({"version":1,"root":{"id":"m","components":[{"type":"OffScreenTarget"}]}})";

// Keeps the language table of one test from leaking into the next.
struct LocaleScope {
    // The table is global, so a scope is declared before the rig: the strings are there when the
    // level starts and remain until the rig is gone.
    explicit LocaleScope(std::map<std::string, std::string> table) {
        Locale::CurrentLanguageStrings = std::move(table);
    }
    // Runs even when an ASSERT leaves the test early. It empties the table and does not restore an
    // earlier one, so scopes cannot be nested.
    ~LocaleScope() { Locale::CurrentLanguageStrings.clear(); }
};

// One level with everything the level manager reaches: the progress store, the sound
// manager, the screens, a rocket (switched off: only its fuel is read) and the placer.
struct LevelRig {
    // content is declared before t and so is built first, which t needs because it takes
    // content.root(). The body then wires all the objects together before it runs a single frame,
    // since the level manager reads them when it starts in that frame.
    explicit LevelRig(int level, uint64_t seed = 1) : content({{"templates/Marker.json", kMarkerTemplate}}),
                                                      t(content.root(), seed) {
        World& w = *t.world;
        progress = w.CreateObject("Progress")->AddComponent<GlobalControl>();
        // Must be set before the first frame: the level takes its astronaut count from it at the
        // start.
        progress->playerLevelNumber = level;

        GameObject* soundObj = w.CreateObject("Sound");
        efx = soundObj->AddComponent<AudioSource>();
        sound = soundObj->AddComponent<SoundManager>();
        sound->efxSource = efx;
        // The clips have different names, so a test can tell from efx->clip which sound was played
        // last.
        sound->notice = AudioClip{"notice"};
        sound->pickupSound = AudioClip{"pickup"};

        analytics = w.CreateObject("Analytics")->AddComponent<AnalyticsInit>();

        ground = w.CreateObject("Ground");
        rocketObj = w.CreateObject("Rocket");
        rocket = rocketObj->AddComponent<RocketController>();
        rocket->SetEnabled(false);
        // With tanks of 500, half is 250, the boundary that the danger cases are built around.
        rocket->maxFuelR = rocket->maxFuelL = 500;
        rocket->fuelR = rocket->fuelL = 500;
        placer = w.CreateObject("Placer");
        // Away from zero on all three axes, so an astronaut placed around the origin and not
        // around the placer would show up in the offsets.
        placer->transform.SetPosition({10, 50, 2});

        ui = w.CreateObject("UI")->AddComponent<UIManager>();
        // All panels start hidden, so one that is active later was opened by the game's code.
        for (auto field : {&UIManager::timeToLandUI, &UIManager::dangerUI, &UIManager::gameOverUI,
                            &UIManager::winUI, &UIManager::loseUI, &UIManager::landingArrow,
                            &UIManager::drawUI, &UIManager::winloseHolder, &UIManager::levelTextUi,
                            &UIManager::nameUI, &UIManager::rateUI}) {
            GameObject* panel = w.CreateObject("panel");
            panel->SetActive(false);
            ui->*field = panel;
        }
        for (auto field : {&UIManager::altitudeText, &UIManager::myCheckPointsText,
                            &UIManager::enemyCheckPointText, &UIManager::landText, &UIManager::fpsText,
                            &UIManager::dangerText, &UIManager::winText, &UIManager::levelText,
                            &UIManager::scoreText})
            ui->*field = w.CreateObject("label")->AddComponent<TextLabel>();
        Animator* alt = w.CreateObject("alt")->AddComponent<Animator>();
        // The level raises this flag while the rocket is too high, and the danger test reads it
        // back.
        alt->parameters = {"high"};
        ui->altAnim = alt;

        lm = w.CreateObject("Level")->AddComponent<LevelManager>();
        lm->groundLevel = &ground->transform;
        lm->rocketLevel = &rocketObj->transform;
        lm->uIManager = ui;
        lm->rocketController = rocket;
        lm->checkPointPrefab = Prefab{"Marker"};
        lm->firstCheckPointPlacer = &placer->transform;
        w.Frame(1.0 / 60);  // the level starts
    }

    // One frame with the rocket at height `y` and the given tanks.
    void Fly(float y, int fuelR, int fuelL) {
        rocketObj->transform.SetPosition({0, y, 0});
        rocket->fuelR = fuelR;
        rocket->fuelL = fuelL;
        t.world->Frame(1.0 / 60);
    }
    bool DangerShown() const { return ui->dangerUI->activeSelf(); }
    const std::string& DangerText() const { return ui->dangerText->text; }

    TempContent content;
    TestWorld t;
    GlobalControl* progress;
    SoundManager* sound;
    AudioSource* efx;
    AnalyticsInit* analytics;
    GameObject* ground;
    GameObject* rocketObj;
    RocketController* rocket;
    GameObject* placer;
    UIManager* ui;
    LevelManager* lm;
};

TEST(FlowLevelTest, AHugeSavedLevelNumberPlacesNoMoreAstronautsThanTheHighestLevel) {
    // A damaged cloud record: the level it names stays the level shown, but the count of
    // astronauts neither overflows nor asks for millions of them.
    LevelRig rig(std::numeric_limits<int>::max());
    // The draw reaches one below and one above the level, so the count for the capped level may be
    // off by one either way. Adding one to the saved number itself would overflow.
    EXPECT_GE(rig.lm->maxCheckPointsToGet, LevelManager::kMostAstronautsLevel - 1);
    EXPECT_LE(rig.lm->maxCheckPointsToGet, LevelManager::kMostAstronautsLevel + 1);
    // All the astronauts are placed at the start, so the markers can be counted after the rig's
    // single frame.
    EXPECT_EQ(static_cast<int>(rig.t.world->FindObjectsOfType<OffScreenTarget>().size()),
              rig.lm->maxCheckPointsToGet);
}

TEST(FlowLevelTest, AstronautsPerLevelAndWhereTheyAppear) {
    struct Case {
        int level;
        std::set<int> counts;  // every count a draw may give, all of which must turn up
    };
    // Levels 0 to 2 have a fixed count of one more than the level. From level 3 the count is drawn
    // from one below to one above it, as with 9, 10 or 11 at level 10.
    const Case cases[] = {
        {0, {1}}, {1, {2}}, {2, {3}}, {3, {2, 3, 4}}, {10, {9, 10, 11}},
        {-3, {1}},  // a damaged save still gives one astronaut to fetch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        // Gathers the counts over 30 seeds and is compared as a whole, so a count that never turns
        // up fails just like one outside the range. The seeds are fixed, so the outcome repeats
        // from run to run.
        std::set<int> seen;
        for (uint64_t seed = 1; seed <= 30; ++seed) {
            LevelRig rig(c.level, seed);
            auto markers = rig.t.world->FindObjectsOfType<OffScreenTarget>();
            EXPECT_EQ(static_cast<int>(markers.size()), rig.lm->maxCheckPointsToGet);
            seen.insert(static_cast<int>(markers.size()));
            for (auto* m : markers) {
                // The offset from the placer. From level 1 on it spans 70 to each side, 10 down
                // and 30 up, which puts astronauts at x -60 to 80 and y 40 to 80. In the tutorial
                // they stay at the placer's height, within 20 to either side.
                Vec3 d = m->transform().position() - Vec3{10, 50, 2};
                EXPECT_EQ(d.z, 0);
                if (c.level >= 1) {
                    EXPECT_TRUE(d.x >= -70 && d.x <= 70 && d.y >= -10 && d.y <= 30) << d.x << "," << d.y;
                } else {
                    EXPECT_TRUE(d.x >= -20 && d.x <= 20) << d.x;
                    EXPECT_EQ(d.y, 0);
                }
            }
            // Both counters start at zero over the total, heard once with the pickup sound.
            std::string total = "/" + std::to_string(rig.lm->maxCheckPointsToGet);
            EXPECT_EQ(rig.ui->myCheckPointsText->text, "0" + total);
            EXPECT_EQ(rig.ui->enemyCheckPointText->text, "0" + total);
            EXPECT_EQ(rig.efx->playCount(), 1);
            EXPECT_EQ(rig.efx->clip.name, "pickup");
        }
        EXPECT_EQ(seen, c.counts);
    }
}

TEST(FlowLevelTest, ScoreCountPassesBetweenAndEndsOnTheTarget) {
    LevelRig rig(1);
    LevelManager& lm = *rig.lm;
    // The second argument is the change and not the target: 0 with 119 ends at 119, and below 119
    // with -119 ends at 0.
    lm.StartCoroutine(lm.LerpScore(0, 119, 0));
    std::vector<int> shown;
    // One second of frames, enough for the count to finish. Every value is kept, so both the path
    // and the end can be checked.
    for (int i = 0; i < 60; ++i) {
        rig.t.world->Frame(1.0 / 60);
        shown.push_back(lm.levelScore);
    }
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    std::set<int> between;
    for (int v : shown)
        if (v > 0 && v < 119) between.insert(v);
    EXPECT_GE(between.size(), 10u) << "the count is seen, not a jump";
    EXPECT_EQ(shown.back(), 119);

    // Paused part-way, the count stands still however long the pause lasts.
    lm.StartCoroutine(lm.LerpScore(119, -119, 0));
    // A quarter of a second stops the count part-way. The two ASSERTs on held confirm this, as a
    // count already finished would stand still in any case.
    for (int i = 0; i < 15; ++i) rig.t.world->Frame(1.0 / 60);
    rig.t.world->time.timeScale = 0;
    rig.t.world->Frame(1.0 / 60);  // shows the time counted before the pause
    const int held = lm.levelScore;
    ASSERT_GT(held, 0);
    ASSERT_LT(held, 119);
    for (int i = 0; i < 300; ++i) rig.t.world->Frame(1.0 / 60);
    EXPECT_EQ(lm.levelScore, held);
    // The count picks up where it stopped and still ends exactly on its target.
    rig.t.world->time.timeScale = 1;
    for (int i = 0; i < 60; ++i) rig.t.world->Frame(1.0 / 60);
    EXPECT_EQ(lm.levelScore, 0);
}

TEST(FlowLevelTest, DangerPanelByAltitudeAndFuel) {
    LocaleScope table({{"tohi", "HIGH"}, {"lofuda", "LOW"}, {"nofuda", "EMPTY"}});
    struct Case {
        const char* what;
        float y;
        int fuelR, fuelL;
        bool shown;
        const char* text;
    };
    // Height is rounded to a whole number with halves going to the even one, its sign is dropped,
    // and it must then exceed 100: 100.5 becomes 100 and passes, 100.6 becomes 101 and does not.
    // Fuel is low only when both tanks are under 250, so an empty tank beside one of 100 is LOW,
    // but beside a full one it gives no notice.
    const Case cases[] = {
        {"exactly 100 is not too high", 100, 500, 500, false, ""},
        {"100.5 rounds to the even 100", 100.5f, 500, 500, false, ""},
        {"101 is too high", 101, 500, 500, true, "HIGH"},
        {"100.6 rounds to 101", 100.6f, 500, 500, true, "HIGH"},
        {"below ground counts as height too", -101, 500, 500, true, "HIGH"},
        {"too high outranks low fuel", 150, 10, 10, true, "HIGH"},
        {"both at exactly half are not low", 50, 250, 250, false, ""},
        {"both below half are low", 50, 249, 249, true, "LOW"},
        {"right at exactly half, left below: not low", 50, 250, 249, false, ""},
        {"left at exactly half, right below: not low", 50, 249, 250, false, ""},
        // One tank empty and the other not is no ending: the full one still flies.
        {"right empty, left full", 50, 0, 500, false, ""},
        {"left empty, right full", 50, 500, 0, false, ""},
        {"right empty, left low", 50, 0, 100, true, "LOW"},
        {"both empty", 50, 0, 0, true, "EMPTY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, because an open panel and a finished game would carry over into
        // the next one.
        LevelRig rig(1);
        rig.Fly(c.y, c.fuelR, c.fuelL);
        EXPECT_EQ(rig.DangerShown(), c.shown);
        EXPECT_EQ(rig.DangerText(), c.text);
        EXPECT_EQ(rig.ui->altAnim->GetBool("high"), std::string(c.text) == "HIGH");
        // Only two empty tanks end the game. Too much height or low fuel is just a warning.
        EXPECT_EQ(rig.lm->nofuel, std::string(c.text) == "EMPTY");
        EXPECT_EQ(rig.lm->gameover, std::string(c.text) == "EMPTY");
    }
}

TEST(FlowLevelTest, OneLowTankKeepsThePanelAndOnlyTheFirstDangerIsHeard) {
    LocaleScope table({{"tohi", "HIGH"}, {"lofuda", "LOW"}});
    LevelRig rig(1);
    // The level has already played the pickup sound at its start, so the notice is counted from
    // here and not from zero.
    const int before = rig.efx->playCount();

    rig.Fly(150, 500, 500);
    EXPECT_EQ(rig.efx->playCount(), before + 1);
    EXPECT_EQ(rig.efx->clip.name, "notice");
    // One low tank neither opens the panel nor closes an open one. It takes the next step, with
    // both tanks full and the height in range, to close it.
    rig.Fly(50, 249, 500);  // one tank low: the too-high panel stays, text and all
    EXPECT_TRUE(rig.DangerShown());
    EXPECT_EQ(rig.DangerText(), "HIGH");
    rig.Fly(50, 500, 500);
    EXPECT_FALSE(rig.DangerShown());
    rig.Fly(50, 249, 249);  // a second danger shows in silence
    EXPECT_TRUE(rig.DangerShown());
    EXPECT_EQ(rig.DangerText(), "LOW");
    EXPECT_EQ(rig.efx->playCount(), before + 1);
}

TEST(FlowLevelTest, NoNoticeInTheTutorialOrTheLandingPhase) {
    for (bool tutorial : {true, false}) {
        SCOPED_TRACE(tutorial ? "tutorial" : "landing phase");
        LevelRig rig(1);
        if (tutorial) {
            rig.lm->tutorialOn = true;
        } else {
            // Enters the landing phase as play would: all astronauts are fetched and the counters
            // are then updated, which opens the landing panel.
            rig.lm->myCheckPoints = rig.lm->maxCheckPointsToGet;
            rig.lm->UpdateCheckPointsValues();
            ASSERT_TRUE(rig.ui->timeToLandUI->activeSelf());
        }
        // This height with empty tanks would bring up a notice on either ground, so a hidden panel
        // shows that the whole check is skipped.
        rig.Fly(150, 0, 0);
        EXPECT_FALSE(rig.DangerShown());
        EXPECT_FALSE(rig.lm->nofuel);
    }
    // During the tutorial the last astronaut does not announce the landing.
    LevelRig rig(0);
    rig.lm->tutorialOn = true;
    // A level 0 holds one astronaut, so this is the last one and would otherwise announce the
    // landing.
    rig.lm->myCheckPoints = 1;
    rig.lm->UpdateCheckPointsValues();
    EXPECT_FALSE(rig.ui->timeToLandUI->activeSelf());
}

TEST(FlowLevelTest, EmptyTanksEndTheLevelOnce) {
    LocaleScope table({{"nofuda", "EMPTY"}, {"nofu", "NO FUEL"}});
    LevelRig rig(3);
    rig.lm->levelScore = 230;
    rig.progress->score = 1000;
    // A single frame is enough: the flags, the lost control and both texts are all checked right
    // after it.
    rig.Fly(50, 0, 0);
    EXPECT_TRUE(rig.lm->nofuel);
    EXPECT_TRUE(rig.lm->gameover);
    EXPECT_FALSE(rig.lm->canControl);
    EXPECT_EQ(rig.DangerText(), "EMPTY");
    EXPECT_EQ(rig.ui->landText->text, "NO FUEL");
    // Three seconds with the tanks still empty, long enough for the results to appear. The
    // condition holds in every one of these frames, so a sequence that could start twice would
    // push playedGamesCount above 1.
    for (int i = 0; i < 180; ++i) rig.Fly(50, 0, 0);
    EXPECT_EQ(rig.progress->playedGamesCount, 1) << "one game-over sequence";
    EXPECT_EQ(rig.progress->score, 1000) << "a lost level adds nothing";
    EXPECT_EQ(rig.lm->levelScore, 0) << "the shown score counted down";
    EXPECT_TRUE(rig.ui->loseUI->activeSelf());
    EXPECT_EQ(rig.progress->playerLevelNumber, 3);
}

TEST(FlowLevelTest, WhatTheEndOfALevelLeadsTo) {
    LocaleScope table({{"lev", "Level"}, {"com", "complete"}});
    enum Shown { Win, Lose, Draw };
    struct Case {
        const char* what;
        int level;
        int mine, theirs;
        bool died, lateCrash;
        Shown banner;
        int nextLevel;
        bool nameUI, rateUI, leaders;
        std::vector<std::string> events;
    };
    // A win takes more astronauts than the rival and no crash, and only a win raises the level. A
    // won tutorial leads to the name panel, a won level 2 to the rating prompt, and the other
    // endings here go straight to the leaders.
    const Case cases[] = {
        {"tutorial won", 0, 1, 0, false, false, Win, 1, true, false, false, {"started_tutorial", "step4_landed"}},
        {"level 1 won", 1, 2, 0, false, false, Win, 2, false, false, true, {}},
        {"level 2 won", 2, 3, 0, false, false, Win, 3, false, true, false, {"step8_finished_level2"}},
        {"level 5 won", 5, 5, 0, false, false, Win, 6, false, false, true, {}},
        {"draw", 4, 2, 2, false, false, Draw, 4, false, false, true, {}},
        {"fewer than the rival", 4, 1, 2, false, false, Lose, 4, false, false, true, {}},
        {"crash", 4, 4, 0, true, false, Lose, 4, false, false, true, {}},
        {"hull hits the ground after the landing", 4, 4, 0, false, true, Lose, 4, false, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelRig rig(c.level);
        rig.progress->score = 500;
        rig.lm->levelScore = 110;
        rig.lm->myCheckPoints = c.mine;
        rig.lm->enemyCheckPoints = c.theirs;
        rig.lm->died = c.died;
        rig.lm->GameOver();
        const bool landed = !c.died;
        // The level's 110 points are added inside GameOver, before any waiting. Coming down
        // without a crash is what counts, so a draw or a loss on astronauts earns them too: 500 +
        // 110 = 610.
        EXPECT_EQ(rig.progress->score, landed ? 610 : 500) << "settled at once";
        if (c.lateCrash) {
            rig.lm->died = true;
            // Although this call starts nothing new, died is read again when the banner is chosen
            // two seconds later. The late crash therefore turns the win into a loss and holds the
            // level at 4, while the 610 points stay.
            rig.lm->GameOver();  // the second call changes nothing
        }
        // 1.9 s and then 0.2 s more put the two looks on either side of the two-second wait.
        rig.t.Run(1.9);
        EXPECT_FALSE(rig.ui->winUI->activeSelf() || rig.ui->loseUI->activeSelf()) << "not before 2 s";
        rig.t.Run(0.2);
        EXPECT_EQ(rig.ui->winUI->activeSelf(), c.banner == Win);
        EXPECT_EQ(rig.ui->loseUI->activeSelf(), c.banner == Lose);
        EXPECT_EQ(rig.ui->drawUI->activeSelf(), c.banner == Draw);
        EXPECT_EQ(rig.progress->playerLevelNumber, c.nextLevel);
        // Stays at 1 in the late-crash case too, where GameOver was called twice.
        EXPECT_EQ(rig.progress->playedGamesCount, 1);
        EXPECT_EQ(rig.ui->nameUI->activeSelf(), c.nameUI);
        EXPECT_EQ(rig.ui->rateUI->activeSelf(), c.rateUI);
        EXPECT_EQ(rig.ui->gameOverUI->activeSelf(), c.leaders);
        EXPECT_EQ(rig.ui->winloseHolder->activeSelf(), c.leaders);
        EXPECT_FALSE(rig.ui->timeToLandUI->activeSelf());
        if (c.banner == Win) {
            // The text names the level just finished, although the progress has already moved on:
            // level 5 reads "Level 5 complete" while the saved number is 6.
            EXPECT_EQ(rig.ui->winText->text, "Level " + std::to_string(c.level) + " complete");
        }
        // Compares the complete log in order, so an extra event fails too. The tutorial's first
        // entry comes from the rig's opening frame, before GameOver was called.
        EXPECT_EQ(rig.analytics->LoggedEvents(), c.events);
    }
}

}  // namespace
}  // namespace zeph
