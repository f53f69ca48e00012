#include "game/tutorial.h"

#include "game/level_manager.h"
#include "game/global_control.h"
#include "platform/animation.h"
#include "platform/world.h"
#include "services/analytics_init.h"
#include "ui/ui_manager.h"

namespace zeph {

void Tutorial::Describe(TypeBuilder<Tutorial>& b) { b.Field("levelManager", &Tutorial::levelManager); }

void ReshowTutorialFrame(UIManager* ui) {
    if (!ui) return;
    SetPanel(ui->tutHolder, false);
    SetPanel(ui->tutHolder, true);
    if (GameObject* holder = ui->tutHolder.get())
        if (Animator* a = holder->GetComponent<Animator>()) a->Play("tutHolder");
}

Task LevelManager::StartTutorial(float time) {
    if (AnalyticsInit* a = AnalyticsInit::instance) a->TutorialStep0();
    // Real time: the game runs unpaused meanwhile, and the rocket sits on its pad.
    co_await WaitForSecondsRealtime(time);
    // A level that ended in the meantime is not paused under a first lesson.
    if (gameover) co_return;
    UIManager* ui = uIManager.get();
    if (!ui) co_return;  // reported at start
    // The level's banner would lie half under the card: the lesson takes its place.
    SetPanel(ui->levelTextUi, false);
    SetPanel(ui->tutorialUI, true);
    SetPanel(ui->tutStep1, true);
    world().time.timeScale = 0;
    SetPanel(ui->pausedBtn, true);
    if (GameObject* holder = ui->tutHolder.get())
        if (Animator* a = holder->GetComponent<Animator>()) a->Play("tutHolder");
    tutorialOn = true;
}

void LevelManager::HideTutorial() {
    tutorialOn = false;
    UIManager* ui = uIManager.get();
    if (!ui) return;
    for (auto panel : {&UIManager::tutorialUI, &UIManager::tutStep1, &UIManager::tutStep2, &UIManager::tutStep3,
                       &UIManager::tutStep4})
        SetPanel(ui->*panel, false);
}

Task UIManager::ShowStep3(float time) {
    // Real time: the game has just been resumed and runs while this waits.
    co_await WaitForSecondsRealtime(time);
    LevelManager* lm = levelManager.get();
    if (!lm) co_return;
    // The player did fly those seconds, so the funnel counts the step whatever came of them.
    if (AnalyticsInit* a = AnalyticsInit::instance) a->TutorialStep2();
    // The level may have ended in those seconds: the tutorial is closed then, and a
    // pause with a lesson over the result would strand the player.
    if (!lm->tutorialOn) co_return;
    if (lm->myCheckPoints == 0) {
        world().time.timeScale = 0;
        SetPanel(tutStep3, true);
        SetPanel(tutStep2, false);
        SetPanel(pausedBtn, true);
    } else if (lm->myCheckPoints == 1) {
        // The astronaut came aboard during the wait: straight on to the landing.
        world().time.timeScale = 0;
        SetPanel(tutStep4, true);
        SetPanel(tutStep2, false);
        SetPanel(pausedBtn, true);
    }
    ReshowTutorialFrame(this);
}

}  // namespace zeph
