// Every panel, label, animator and input field of the level's screens, in one place, so
// the level flow, the rocket and the buttons all reach the same widgets. Panels are plain
// objects shown and hidden whole.
#pragma once

#include "platform/animation.h"
#include "platform/content.h"
#include "platform/math.h"
#include "platform/scene.h"
#include "platform/widgets.h"

namespace zeph {

class LevelManager;
class LeaderboardManager;

class UIManager : public Component {
public:
    Ref<TextLabel> altitudeText;
    Ref<TextLabel> myCheckPointsText;
    Ref<TextLabel> enemyCheckPointText;
    Ref<TextLabel> landText;
    Ref<TextLabel> fpsText;
    Ref<TextLabel> dangerText;
    Ref<TextLabel> winText;
    Ref<TextLabel> levelText;
    Ref<TextLabel> scoreText;
    Ref<GameObject> timeToLandUI;
    Ref<GameObject> dangerUI;
    Ref<GameObject> gameOverUI;
    Ref<GameObject> winUI;
    Ref<GameObject> loseUI;
    Ref<GameObject> landingArrow;
    Ref<GameObject> drawUI;
    Ref<GameObject> winloseHolder;
    Ref<GameObject> settingsUI;
    Ref<GameObject> levelTextUi;
    Ref<GameObject> nameUI;
    Ref<GameObject> rateUI;
    Ref<GameObject> tutorialUI;
    Ref<GameObject> tutStep1;
    Ref<GameObject> tutStep2;
    Ref<GameObject> tutStep3;
    Ref<GameObject> tutStep4;
    Ref<GameObject> tutHolder;
    Ref<Animator> altAnim;
    Ref<Animator> rocketImgAnim;
    Ref<Animator> lTank;
    Ref<Animator> rTank;
    Ref<Image> soundImg;
    Ref<Image> musicImg;
    Ref<TextLabel> soundText;
    Ref<TextLabel> musicText;
    Color colorOn;
    Color colorOff;
    Ref<LeaderboardManager> leaderboardManager;
    Ref<InputField> playeNameField;
    Ref<LevelManager> levelManager;
    Ref<GameObject> pausedBtn;

    static void Describe(TypeBuilder<UIManager>& b);
};

// Shows or hides a panel; a panel the content did not set is skipped.
void SetPanel(const Ref<GameObject>& panel, bool shown);
bool PanelShown(const Ref<GameObject>& panel);

}  // namespace zeph
