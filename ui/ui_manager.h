// Every panel, label, animator and input field of the level's screens, in one place, so
// the level flow, the rocket and the buttons all reach the same widgets. Panels are plain
// objects shown and hidden whole.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/animation.h"
#include "platform/content.h"
#include "platform/math.h"
#include "platform/scene.h"
#include "platform/task.h"
#include "platform/widgets.h"

namespace zeph {

class LevelManager;
class LeaderboardManager;

class UIManager : public Component {
public:
    // The tutorial's step after the player confirmed the steering lesson: `time` real
    // seconds later, the pickup lesson (or the landing one, if the astronaut is aboard).
    Task ShowStep3(float time);
    // Opens the game's store page (the rating prompt's rate button).
    void Rate();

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
    // The linked-aim switch's label, on the settings screen.
    Ref<TextLabel> aimText;
    Color colorOn;
    Color colorOff;
    Ref<LeaderboardManager> leaderboardManager;
    Ref<InputField> playeNameField;
    Ref<LevelManager> levelManager;
    Ref<GameObject> pausedBtn;
    // Shown while the game waits for the player after the window lost its focus.
    Ref<GameObject> focusPauseUI;

    static void Describe(TypeBuilder<UIManager>& b);

    void Start() override;

    // Button handlers, bound to buttons by the scene content.
    void ShowSettings();
    void GoBackFromSettings();
    void SwichOffSounds();
    void SwichOffMusic();
    // Linked aim: one set of aim keys turns both engines (each keeps its own fire keys).
    void SwitchLinkedAim();
    void ResetProgress();
    void ExitGame();
    void ReloadLevel();
    void FinishNameAndPlay();
    void OnOK();
    void CloseRateQuestion();
    // The same, `seconds` of real time later: the player first sees the stars they gave.
    Task CloseRateQuestionAfter(float seconds);
    // The window went to the background: the game stops and says so until the player's
    // key, click or touch (ResumeAfterFocusLoss), whatever was up when it happened.
    void PauseForFocusLoss();
    void ResumeAfterFocusLoss();
    // Brings the two switches in line with the stored settings (the settings screen opens).
    void ActivateAudioButtons();
    // Builds the game-over screen after the name entry or the rating prompt.
    void LoadGameOverUI();

    // The panels and labels by field name, for reports and tests.
    std::vector<std::pair<const char*, GameObject*>> Panels() const;
    std::vector<std::pair<const char*, TextLabel*>> Labels() const;

private:
    std::optional<float> timeScaleBeforeFocusLoss_;
    void PlayButtonSound();
    enum class Switch { Sound, Music };
    void ShowSwitch(Switch which, bool on);
};

// The name of a player who typed none: "Player#" and the backend's identifier, 12
// characters (UTF-16 units) at most, cut between characters; "Player#" alone without an
// identifier.
std::string DefaultPlayerName(const std::optional<std::string>& userID);

// The level's screens, if a level is loaded, pause for the window's loss of focus.
void PauseForFocusLoss(World& world);

// Shows a panel and hides it again, from buttons: the reset question, the language list.
class PanelSwitch : public Component {
public:
    Ref<GameObject> panel;
    static void Describe(TypeBuilder<PanelSwitch>& b);
    void Show();
    void Hide();
};

// Shows or hides a panel; a panel the content did not set is skipped.
void SetPanel(const Ref<GameObject>& panel, bool shown);
bool PanelShown(const Ref<GameObject>& panel);

}  // namespace zeph
