// The tutorial's steps on a small level built in code: the opening and its pause, the
// timed third step and what it shows, and the close that every game over makes.
#include <gtest/gtest.h>

#include <algorithm>

#include "flight/rocket_controller.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "platform/animation.h"
#include "platform/widgets.h"
#include "services/analytics_init.h"
#include "tests/test_support.h"
#include "ui/ui_manager.h"

namespace zeph {
namespace {

using test::TestWorld;

// Step passed to each Run here. At this rate 0.7 s is 42 frames, so checks after 0.6 s (36 frames)
// and 0.75 s (45 frames) fall clearly on either side of the opening's pause.
constexpr double kFrame = 1.0 / 60;

// A level with the screens' tutorial panels; on level 0 it opens the tutorial itself.
struct TutorialRig {
    // The default of level 3 leaves the tutorial closed, so a test can set its state by hand. The
    // panels start hidden, which means that one found active later was shown by the code under
    // test or by the test itself.
    explicit TutorialRig(int level = 3) {
        World& w = *t.world;
        progress = w.CreateObject("Progress")->AddComponent<GlobalControl>();
        progress->playerLevelNumber = level;
        analytics = w.CreateObject("Analytics")->AddComponent<AnalyticsInit>();
        ui = w.CreateObject("UI")->AddComponent<UIManager>();
        // Shown follows these fields without a null check, so a panel that a test asks about has
        // to be in this list.
        for (auto field : {&UIManager::tutorialUI, &UIManager::tutStep1, &UIManager::tutStep2, &UIManager::tutStep3,
                            &UIManager::tutStep4, &UIManager::tutHolder, &UIManager::pausedBtn,
                            &UIManager::timeToLandUI, &UIManager::landingArrow, &UIManager::winUI,
                            &UIManager::loseUI, &UIManager::drawUI, &UIManager::gameOverUI,
                            &UIManager::winloseHolder, &UIManager::nameUI, &UIManager::rateUI}) {
            GameObject* panel = w.CreateObject("panel");
            panel->SetActive(false);
            ui->*field = panel;
        }
        // The holder alone starts active. Its Animator gets two states so that a test can tell
        // whether the "tutHolder" one was entered.
        ui->tutHolder->SetActive(true);
        holder = ui->tutHolder->AddComponent<Animator>();
        holder->states = {"idle", "tutHolder"};
        lm = w.CreateObject("Level")->AddComponent<LevelManager>();
        lm->uIManager = ui;
        ui->levelManager = lm;
        // The level and the UI must point at each other before this frame, because it starts the
        // level. On level 0 the frame already logs "started_tutorial".
        w.Frame(kFrame);
    }
    // Counts exact matches, so an event logged twice gives 2 and fails a check for 1.
    long Events(const std::string& name) const {
        auto all = analytics->LoggedEvents();
        return std::count(all.begin(), all.end(), name);
    }
    bool Shown(Ref<GameObject> UIManager::*panel) const { return (ui->*panel)->activeSelf(); }
    void Run(double seconds) { t.Run(seconds, kFrame); }
    float TimeScale() const { return t.world->time.timeScale; }

    // Owns the world whose components the raw pointers below refer to; they are valid only as long
    // as this member lives.
    TestWorld t;
    GlobalControl* progress;
    AnalyticsInit* analytics;
    UIManager* ui;
    Animator* holder;
    LevelManager* lm;
};

TEST(TutorialTest, TheOpeningLogsAtOnceAndPausesOnTheFirstPanelAfterPointSevenSeconds) {
    {
        // Two seconds is well past the 0.7 s delay, so a pause wrongly opened on level 1 would
        // show. The block ends this world before the level 0 rig is built.
        TutorialRig other(1);
        other.Run(2);
        EXPECT_EQ(other.Events("started_tutorial"), 0) << "only level 0 is the tutorial";
        EXPECT_EQ(other.TimeScale(), 1);
    }

    TutorialRig rig(0);  // its first frame starts the level
    EXPECT_EQ(rig.Events("started_tutorial"), 1);
    EXPECT_FALSE(rig.lm->tutorialOn);
    rig.Run(0.6);
    EXPECT_EQ(rig.TimeScale(), 1) << "the game runs unpaused during the delay";
    EXPECT_FALSE(rig.Shown(&UIManager::tutStep1));
    // Brings the time since the first frame to 0.75 s, just past the delay.
    rig.Run(0.15);
    EXPECT_EQ(rig.TimeScale(), 0);
    EXPECT_TRUE(rig.Shown(&UIManager::tutorialUI));
    EXPECT_TRUE(rig.Shown(&UIManager::tutStep1));
    EXPECT_TRUE(rig.Shown(&UIManager::pausedBtn));
    EXPECT_EQ(rig.holder->currentState(), "tutHolder");
    EXPECT_TRUE(rig.lm->tutorialOn);
    EXPECT_EQ(rig.Events("started_tutorial"), 1);
}

TEST(TutorialTest, FiveSecondsAfterConfirmingTheThirdStepShowsPickupOrLanding) {
    struct Case {
        int taken;
        Ref<GameObject> UIManager::*shown;  // null: no panel, no pause
    };
    // With nobody picked up the step shows tutStep3, and with one aboard it shows tutStep4.
    for (Case c : {Case{0, &UIManager::tutStep3}, Case{1, &UIManager::tutStep4}}) {
        SCOPED_TRACE(c.taken);
        TutorialRig rig;
        // Level 3 opens no tutorial, so these lines build the state in which the third step
        // begins: tutorial on, its panel and the second step showing.
        rig.lm->tutorialOn = true;
        rig.ui->tutorialUI->SetActive(true);
        rig.ui->tutStep2->SetActive(true);
        rig.ui->StartCoroutine(rig.ui->ShowStep3(5));
        rig.Run(2);
        // Set 2 s into the wait. The second case passes only if the count is read when the wait
        // ends; read at the call, it would be 0 and give tutStep3.
        rig.lm->myCheckPoints = c.taken;  // the astronaut may come aboard during the wait
        // 2 + 2.9 = 4.9 s is still short of the five seconds; the 0.2 s run below takes it to 5.1
        // s.
        rig.Run(2.9);
        EXPECT_EQ(rig.Events("step2_controled"), 0);
        EXPECT_EQ(rig.TimeScale(), 1);
        rig.Run(0.2);
        EXPECT_EQ(rig.Events("step2_controled"), 1);
        EXPECT_EQ(rig.TimeScale(), 0);
        EXPECT_TRUE((rig.ui->*c.shown)->activeSelf());
        EXPECT_FALSE(rig.Shown(&UIManager::tutStep2));
        EXPECT_TRUE(rig.Shown(&UIManager::pausedBtn));
        EXPECT_EQ(rig.holder->currentState(), "tutHolder");
        if (c.taken == 1) {
            EXPECT_FALSE(rig.Shown(&UIManager::tutStep3));
        }
    }
}

TEST(TutorialTest, AGameOverClosesTheTutorialAndALateStepShowsNothing) {
    TutorialRig rig;
    // Started by hand because the rig is on level 3. The one-second run passes the 0.7 s delay, so
    // the game over below has an open first panel to close.
    rig.lm->StartCoroutine(rig.lm->StartTutorial(0.7f));
    rig.Run(1);
    rig.t.world->time.timeScale = 1;  // OK
    rig.ui->tutStep2->SetActive(true);
    rig.ui->StartCoroutine(rig.ui->ShowStep3(5));
    rig.Run(1);
    rig.lm->died = true;
    rig.lm->GameOver();
    EXPECT_FALSE(rig.lm->tutorialOn);
    for (auto panel : {&UIManager::tutorialUI, &UIManager::tutStep1, &UIManager::tutStep2, &UIManager::tutStep3,
                       &UIManager::tutStep4})
        EXPECT_FALSE(rig.Shown(panel));
    // The step had waited 1 s before the game over; five more make 6 s, so its wait is certainly
    // over when the checks run.
    rig.Run(5);
    // The step that was waiting finds the tutorial closed: no pause over the result, but
    // the funnel still counts the flying the player did.
    EXPECT_EQ(rig.TimeScale(), 1);
    EXPECT_FALSE(rig.Shown(&UIManager::tutStep3));
    EXPECT_EQ(rig.Events("step2_controled"), 1);
}

TEST(TutorialTest, ALevelThatEndsBeforeTheFirstLessonIsNeverPausedUnderIt) {
    TutorialRig rig(0);
    rig.Run(0.3);
    rig.lm->died = true;  // the rocket tipped over on its pad
    rig.lm->GameOver();
    // 0.3 + 1 = 1.3 s, past the moment when the opening would have paused the game. The event
    // count stays at 1 because it was logged when the level started, not when the panel appears.
    rig.Run(1);
    EXPECT_EQ(rig.TimeScale(), 1);
    EXPECT_FALSE(rig.lm->tutorialOn);
    EXPECT_FALSE(rig.Shown(&UIManager::tutStep1));
    EXPECT_FALSE(rig.Shown(&UIManager::pausedBtn));
    EXPECT_FALSE(rig.Shown(&UIManager::tutorialUI));
    EXPECT_EQ(rig.Events("started_tutorial"), 1);
}

}  // namespace
}  // namespace zeph
