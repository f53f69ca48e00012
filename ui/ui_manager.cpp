#include "ui/ui_manager.h"

#include "online/leaderboard_manager.h"

#include "game/level_manager.h"

namespace zeph {

void UIManager::Describe(TypeBuilder<UIManager>& b) {
    b.Field("altitudeText", &UIManager::altitudeText)
        .Field("myCheckPointsText", &UIManager::myCheckPointsText)
        .Field("enemyCheckPointText", &UIManager::enemyCheckPointText)
        .Field("landText", &UIManager::landText)
        .Field("fpsText", &UIManager::fpsText)
        .Field("dangerText", &UIManager::dangerText)
        .Field("winText", &UIManager::winText)
        .Field("levelText", &UIManager::levelText)
        .Field("scoreText", &UIManager::scoreText)
        .Field("timeToLandUI", &UIManager::timeToLandUI)
        .Field("dangerUI", &UIManager::dangerUI)
        .Field("gameOverUI", &UIManager::gameOverUI)
        .Field("winUI", &UIManager::winUI)
        .Field("loseUI", &UIManager::loseUI)
        .Field("landingArrow", &UIManager::landingArrow)
        .Field("drawUI", &UIManager::drawUI)
        .Field("winloseHolder", &UIManager::winloseHolder)
        .Field("settingsUI", &UIManager::settingsUI)
        .Field("levelTextUi", &UIManager::levelTextUi)
        .Field("nameUI", &UIManager::nameUI)
        .Field("rateUI", &UIManager::rateUI)
        .Field("tutorialUI", &UIManager::tutorialUI)
        .Field("tutStep1", &UIManager::tutStep1)
        .Field("tutStep2", &UIManager::tutStep2)
        .Field("tutStep3", &UIManager::tutStep3)
        .Field("tutStep4", &UIManager::tutStep4)
        .Field("tutHolder", &UIManager::tutHolder)
        .Field("altAnim", &UIManager::altAnim)
        .Field("rocketImgAnim", &UIManager::rocketImgAnim)
        .Field("lTank", &UIManager::lTank)
        .Field("rTank", &UIManager::rTank)
        .Field("soundImg", &UIManager::soundImg)
        .Field("musicImg", &UIManager::musicImg)
        .Field("soundText", &UIManager::soundText)
        .Field("musicText", &UIManager::musicText)
        .Field("colorOn", &UIManager::colorOn)
        .Field("colorOff", &UIManager::colorOff)
        .Field("leaderboardManager", &UIManager::leaderboardManager)
        .Field("playeNameField", &UIManager::playeNameField)
        .Field("levelManager", &UIManager::levelManager)
        .Field("pausedBtn", &UIManager::pausedBtn);
}

void SetPanel(const Ref<GameObject>& panel, bool shown) {
    if (GameObject* p = panel.get()) p->SetActive(shown);
}

bool PanelShown(const Ref<GameObject>& panel) {
    GameObject* p = panel.get();
    return p && p->activeSelf();
}

}  // namespace zeph
