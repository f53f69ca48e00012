/*
 * Answers the buttons of the level's screens: settings, name entry, rating prompt, game over,
 * lesson pause and focus pause. A handler plays its click, changes the running game and the stored
 * preferences, then shows or hides panels through SetPanel. Name entry and the rating prompt both
 * lead into LoadGameOverUI, which works out the result from the level manager and has the backend
 * save to the cloud. The settings, OnOK and the focus pause share one time scale, so a change to
 * one of them must be weighed against the others. Managers, preferences and many scene references
 * may be absent, and the steps that need them are then skipped.
 */
#include "ui/ui_manager.h"

#include "game/global_control.h"
#include "online/backend_manager.h"
#include "online/leaderboard_manager.h"

#include "game/level_manager.h"
#include "platform/device.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/world.h"
#include "services/ads_manager.h"
#include "services/analytics_init.h"
#include "ui/locale.h"
#include "ui/sound_manager.h"

namespace zeph {
namespace {

// Stored as 1 for on and 0 for off. ActivateAudioButtons writes 1 for a missing key, while the two
// switch handlers read a missing key as 0.
constexpr const char* kSoundKey = "sound";
constexpr const char* kMusicKey = "music";
// Off (0) unless the player turns it on; stored like the other switches.
constexpr const char* kLinkedAimKey = "linkedAim";

using PanelField = Ref<GameObject> UIManager::*;
using LabelField = Ref<TextLabel> UIManager::*;

// Field names and members of the panels and labels, in declaration order: the content
// names them so, and the report lists them so.
const std::pair<const char*, PanelField> kPanels[] = {
    {"timeToLandUI", &UIManager::timeToLandUI}, {"dangerUI", &UIManager::dangerUI},
    {"gameOverUI", &UIManager::gameOverUI},     {"winUI", &UIManager::winUI},
    {"loseUI", &UIManager::loseUI},             {"landingArrow", &UIManager::landingArrow},
    {"drawUI", &UIManager::drawUI},             {"winloseHolder", &UIManager::winloseHolder},
    {"settingsUI", &UIManager::settingsUI},     {"levelTextUi", &UIManager::levelTextUi},
    {"nameUI", &UIManager::nameUI},             {"rateUI", &UIManager::rateUI},
    {"tutorialUI", &UIManager::tutorialUI},     {"tutStep1", &UIManager::tutStep1},
    {"tutStep2", &UIManager::tutStep2},         {"tutStep3", &UIManager::tutStep3},
    {"tutStep4", &UIManager::tutStep4},         {"tutHolder", &UIManager::tutHolder},
    {"pausedBtn", &UIManager::pausedBtn},       {"focusPauseUI", &UIManager::focusPauseUI},
};
// Each row pairs a content name with a pointer to member, so one table serves any UIManager;
// Labels() resolves it against its own object.
const std::pair<const char*, LabelField> kLabels[] = {
    {"altitudeText", &UIManager::altitudeText}, {"myCheckPointsText", &UIManager::myCheckPointsText},
    {"enemyCheckPointText", &UIManager::enemyCheckPointText}, {"landText", &UIManager::landText},
    {"fpsText", &UIManager::fpsText},           {"dangerText", &UIManager::dangerText},
    {"winText", &UIManager::winText},           {"levelText", &UIManager::levelText},
    {"scoreText", &UIManager::scoreText},       {"soundText", &UIManager::soundText},
    {"musicText", &UIManager::musicText},
};

// Takes a pointer to member instead of a clip, so the clip is read only once a sound manager is
// known to exist. Without one the press is silent and the rest of the handler still runs.
void PlayClip(AudioClip SoundManager::*clip) {
    if (SoundManager* sm = SoundManager::instance) sm->RandomizeSfx({sm->*clip});
}

}  // namespace

// Unset panels stay in the list with a null pointer, so the rows keep matching kPanels one for
// one; whoever walks the list must test the pointer.
std::vector<std::pair<const char*, GameObject*>> UIManager::Panels() const {
    std::vector<std::pair<const char*, GameObject*>> out;
    for (auto& [name, field] : kPanels) out.emplace_back(name, (this->*field).get());
    return out;
}

// Works as Panels() does, null pointers for unset labels included.
std::vector<std::pair<const char*, TextLabel*>> UIManager::Labels() const {
    std::vector<std::pair<const char*, TextLabel*>> out;
    for (auto& [name, field] : kLabels) out.emplace_back(name, (this->*field).get());
    return out;
}

void UIManager::Start() {
    // The level manager is found through the scene when the content does not name it.
    if (!levelManager) levelManager = world().FindObjectOfType<LevelManager>();
    // The stored switch is copied into the input once, at start; from then on the input's flag is
    // the one read. Only a stored 1 turns linked aim on: a missing key, another number or absent
    // preferences leave it off.
    Prefs* prefs = world().prefs();
    world().input().linkedAim = prefs && prefs->GetInt(kLinkedAimKey, 0) == 1;
}

// Flips the input's live flag and not the stored number, so the switch also works without
// preferences, though it is then not remembered. The label is written last, from the new state.
void UIManager::SwitchLinkedAim() {
    PlayButtonSound();
    const bool now = !world().input().linkedAim;
    world().input().linkedAim = now;
    if (Prefs* prefs = world().prefs()) {
        prefs->SetInt(kLinkedAimKey, now ? 1 : 0);
        prefs->Save();
    }
    SetLocalizedText(aimText.get(), now ? "linkOn" : "linkOff");
}

void UIManager::PlayButtonSound() { PlayClip(&SoundManager::buttonSound); }

// Changes the display only; applying and storing the setting is left to the caller. For
// Switch::Music with on false, the icon takes colorOff and the label the text of "muof".
void UIManager::ShowSwitch(Switch which, bool on) {
    Image* icon = (which == Switch::Sound ? soundImg : musicImg).get();
    if (icon) icon->color = on ? colorOn : colorOff;
    TextLabel* label = (which == Switch::Sound ? soundText : musicText).get();
    const char* key = which == Switch::Sound ? (on ? "soo" : "sof") : (on ? "muon" : "muof");
    SetLocalizedText(label, key);
}

// Stops scaled time while the settings are up; GoBackFromSettings starts it again. The switches
// and the aim label are rewritten at each opening, from the preferences and the input's flag.
void UIManager::ShowSettings() {
    PlayButtonSound();
    world().time.timeScale = 0;
    SetPanel(settingsUI, true);
    ActivateAudioButtons();
    SetLocalizedText(aimText.get(), world().input().linkedAim ? "linkOn" : "linkOff");
}

// Missing keys are filled with 1 before anything is read, so on a first run both switches show as
// on. Without preferences the switches keep the look the scene gave them.
void UIManager::ActivateAudioButtons() {
    Prefs* prefs = world().prefs();
    if (!prefs) return;
    for (const char* key : {kSoundKey, kMusicKey})
        if (!prefs->HasKey(key)) {
            prefs->SetInt(key, 1);
            prefs->Save();
        }
    // A value the game never writes leaves the switch as the scene shows it.
    const int sound = prefs->GetInt(kSoundKey);
    if (sound == 0 || sound == 1) ShowSwitch(Switch::Sound, sound == 1);
    const int music = prefs->GetInt(kMusicKey);
    if (music == 0 || music == 1) ShowSwitch(Switch::Music, music == 1);
}

void UIManager::GoBackFromSettings() {
    PlayButtonSound();
    // Time goes to 1 whatever it was when the settings opened; the earlier scale is not kept.
    world().time.timeScale = 1;
    SetPanel(settingsUI, false);
}

// Toggles both ways despite the name: a stored 1 becomes 0 and a stored 0 becomes 1. With no
// stored value the sound counts as off, so the press turns it on.
void UIManager::SwichOffSounds() {
    PlayButtonSound();
    Prefs* prefs = world().prefs();
    const int sound = prefs ? prefs->GetInt(kSoundKey, 0) : 0;
    if (sound != 0 && sound != 1) return;  // inert: only clicks
    const int now = sound == 1 ? 0 : 1;
    // At once, so the click of this very press falls silent with everything else.
    GlobalControl::ApplySoundSetting(world(), now);
    if (prefs) {
        prefs->SetInt(kSoundKey, now);
        prefs->Save();
    }
    ShowSwitch(Switch::Sound, now == 1);
}

// The same toggle as for the sound, but applied through the GlobalControl instance: without one,
// only the stored number and the switch change. From a stored 1, the music is applied as 0, 0 is
// saved and the label shows "muof".
void UIManager::SwichOffMusic() {
    PlayButtonSound();
    Prefs* prefs = world().prefs();
    const int music = prefs ? prefs->GetInt(kMusicKey, 0) : 0;
    if (music != 0 && music != 1) return;
    const int now = music == 1 ? 0 : 1;
    if (GlobalControl* progress = GlobalControl::instance) progress->ApplyMusicSetting(now);
    if (prefs) {
        prefs->SetInt(kMusicKey, now);
        prefs->Save();
    }
    ShowSwitch(Switch::Music, now == 1);
}

// Erases the player's progress by one of two routes: through the backend when there is one,
// otherwise on the device. Both end with sound and music applied as on, to match the erased
// preferences.
void UIManager::ResetProgress() {
    PlayButtonSound();
    world().LoadScene("Loading");
    // The scene change comes after this call, so the deletion is under way before
    // "Loading" starts; it erases every preference and zeroes the progress (the name and
    // the account stay), then reloads the level from the cloud.
    if (BackendManager* backend = BackendManager::instance) {
        backend->DeleteCloudData();
    } else {
        // A run without the online start-up (a level started on its own) keeps its
        // progress on this device only: it is erased here, so a reset that says it
        // happened did happen.
        if (Prefs* prefs = world().prefs()) {
            prefs->DeleteAll();
            prefs->Save();
        }
        if (GlobalControl* progress = GlobalControl::instance) {
            progress->SetInitialValues();
            // Cleared as a separate step, on this route only: a reset through the backend keeps
            // the name.
            progress->playerName.reset();
        }
    }
    // The erased switches read as a first run's: sound and music on.
    GlobalControl::ApplySoundSetting(world(), 1);
    if (GlobalControl* progress = GlobalControl::instance) progress->ApplyMusicSetting(1);
}

void UIManager::ExitGame() {
    PlayButtonSound();
    world().device().Quit();
}

// Starts the active scene again, whichever it is. Without a GlobalControl both the level and the
// game count read as 0, so neither the tutorial step nor the interstitial is reached.
void UIManager::ReloadLevel() {
    PlayButtonSound();
    GlobalControl* progress = GlobalControl::instance;
    const int level = progress ? progress->playerLevelNumber : 0;
    if (level == 1)
        if (AnalyticsInit* a = AnalyticsInit::instance) a->TutorialStep7();
    const std::string scene = world().activeSceneName();
    // An interstitial after the 1st, 4th, 7th... game; the ads manager shows one only if
    // ads are not removed and one is loaded.
    const int games = progress ? progress->playedGamesCount : 0;
    // After 4 games the remainder is 1 and the ad is asked for; after 5 or 6 it is 2 or 0 and the
    // level reloads straight away.
    if (level >= 1 && games % 3 == 1)
        if (AdsManager* ads = AdsManager::instance) ads->ShowInterstitialAds();
    world().LoadScene(scene);
}

// The prefix takes 7 of the 12 units, which leaves room for 5 of the identifier: "abcdefgh" gives
// "Player#abcde".
std::string DefaultPlayerName(const std::optional<std::string>& userID) {
    return CutUtf16("Player#" + userID.value_or(""), 12);
}

// A missing field counts as an empty one, and both get the default name. The name reaches the
// progress and the backend before LoadGameOverUI runs, because that call brings up the leaderboard
// and saves to the cloud.
void UIManager::FinishNameAndPlay() {
    PlayButtonSound();
    std::string name = playeNameField ? playeNameField->text : std::string();
    BackendManager* backend = BackendManager::instance;
    if (name.empty()) {
        // Without a backend identifier the name is "Player#" alone.
        name = DefaultPlayerName(backend ? std::optional<std::string>(backend->userID) : std::nullopt);
    }
    if (GlobalControl* progress = GlobalControl::instance) progress->playerName = name;
    if (backend) backend->SetName(name);
    if (AnalyticsInit* a = AnalyticsInit::instance) a->TutorialStep5();
    LoadGameOverUI();
}

// Replaces the name and rating prompts with the game-over screen, then fills in the result. The
// leaderboard is asked for before the level manager is checked, so it does not depend on there
// being a result.
void UIManager::LoadGameOverUI() {
    GlobalControl* progress = GlobalControl::instance;
    const int level = progress ? progress->playerLevelNumber : 0;
    if (level == 1)
        if (AnalyticsInit* a = AnalyticsInit::instance) a->TutorialStep6();
    PlayClip(&SoundManager::leadersSound);
    SetPanel(rateUI, false);
    SetPanel(nameUI, false);
    SetPanel(gameOverUI, true);
    SetPanel(winloseHolder, true);
    if (LeaderboardManager* board = leaderboardManager.get()) board->AttemptToDisplayLeaderboard();

    LevelManager* lm = levelManager.get();
    if (!lm) {
        world().log().Error("UIManager: no levelManager; the game-over screen shows no result");
        // This early way out saves as well, so the progress reaches the backend even when no
        // result can be shown.
        if (BackendManager* backend = BackendManager::instance) backend->SaveDataToCloud();
        return;
    }
    enum class Result { Won, Lost, Draw };
    // A loss flag outranks the checkpoints: a player who died leading 5 to 3 has lost. With no
    // flag set, 5 to 3 is won, 3 to 5 lost and 3 to 3 a draw.
    Result result = lm->died || lm->targetCrashed || lm->nofuel   ? Result::Lost
                    : lm->myCheckPoints > lm->enemyCheckPoints ? Result::Won
                    : lm->myCheckPoints < lm->enemyCheckPoints ? Result::Lost
                                                               : Result::Draw;
    // All three panels are set each time, so one shows and a result left over from before is
    // hidden.
    SetPanel(winUI, result == Result::Won);
    SetPanel(loseUI, result == Result::Lost);
    SetPanel(drawUI, result == Result::Draw);
    if (result == Result::Won) {
        // The level number has gone up with the win: the line names the level played.
        if (auto line = lm->WinLine(); line && winText) winText->text = *line;
        if (level == 1)
            if (AdsManager* ads = AdsManager::instance) ads->PerformChecksAndInitialize();
    }
    if (BackendManager* backend = BackendManager::instance) backend->SaveDataToCloud();
}

// Ends as a press on the close button would, with the click and then the game-over screen.
Task UIManager::CloseRateQuestionAfter(float seconds) {
    // Real time: the prompt may have opened over a paused game.
    co_await WaitForSecondsRealtime(seconds);
    CloseRateQuestion();
}

// The saved scale doubles as the mark that a focus pause is on. If focus is lost at scale 1, then
// 1 is saved and time stops; a second loss returns early, since saving again would store the 0 set
// here and the game would stay frozen on resuming. Without a focusPauseUI the game is not paused,
// as there would be no panel to resume from.
void UIManager::PauseForFocusLoss() {
    if (timeScaleBeforeFocusLoss_ || !focusPauseUI) return;  // already waiting
    timeScaleBeforeFocusLoss_ = world().time.timeScale;
    world().time.timeScale = 0;
    SetPanel(focusPauseUI, true);
}

void UIManager::ResumeAfterFocusLoss() {
    PlayButtonSound();
    SetPanel(focusPauseUI, false);
    // A lesson or the settings that were up, or that a lesson's timer opened meanwhile,
    // stay paused under it.
    const bool heldByAScreen = PanelShown(pausedBtn) || PanelShown(settingsUI);
    // With no focus pause under way there is no saved scale, and time is left as it is.
    if (timeScaleBeforeFocusLoss_) world().time.timeScale = heldByAScreen ? 0 : *timeScaleBeforeFocusLoss_;
    // Clearing the saved scale ends the pause; if it stayed set, the next loss of focus would be
    // ignored.
    timeScaleBeforeFocusLoss_.reset();
}

// Lets code that holds only the world ask for the pause; a world without a UIManager runs on.
void PauseForFocusLoss(World& world) {
    if (UIManager* ui = world.FindObjectOfType<UIManager>()) ui->PauseForFocusLoss();
}

// Closes the lesson pause and lets time run at 1.
void UIManager::OnOK() {
    PlayButtonSound();
    world().time.timeScale = 1;
    SetPanel(pausedBtn, false);
    // In the tutorial, OK on the steering lesson leads to the next one 5 s later.
    if (LevelManager* lm = levelManager.get(); lm && lm->tutorialOn && PanelShown(tutStep2))
        StartCoroutine(ShowStep3(5));
}

// Does not hide the prompt itself: LoadGameOverUI does that on its way to the results. It serves
// both the button and the delayed close after a high rating.
void UIManager::CloseRateQuestion() {
    PlayButtonSound();
    LoadGameOverUI();
}

void PanelSwitch::Describe(TypeBuilder<PanelSwitch>& b) {
    b.Field("panel", &PanelSwitch::panel).Method("Show", &PanelSwitch::Show).Method("Hide", &PanelSwitch::Hide);
}

// Leaves the time scale alone, so a panel opened this way does not pause the game, unlike
// ShowSettings.
void PanelSwitch::Show() {
    PlayClip(&SoundManager::buttonSound);
    SetPanel(panel, true);
}

void PanelSwitch::Hide() {
    PlayClip(&SoundManager::buttonSound);
    SetPanel(panel, false);
}


// The strings are the names the content refers to, odd spellings such as "SwichOffSounds" and
// "playeNameField" included, so a member may be renamed but its string must stay as the content
// has it. Rate is bound here although its body stands in review_controller.cpp.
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
        .Field("aimText", &UIManager::aimText)
        .Field("colorOn", &UIManager::colorOn)
        .Field("colorOff", &UIManager::colorOff)
        .Field("leaderboardManager", &UIManager::leaderboardManager)
        .Field("playeNameField", &UIManager::playeNameField)
        .Field("levelManager", &UIManager::levelManager)
        .Field("pausedBtn", &UIManager::pausedBtn)
        .Field("focusPauseUI", &UIManager::focusPauseUI)
        .Method("ShowSettings", &UIManager::ShowSettings)
        .Method("GoBackFromSettings", &UIManager::GoBackFromSettings)
        .Method("SwichOffSounds", &UIManager::SwichOffSounds)
        .Method("SwichOffMusic", &UIManager::SwichOffMusic)
        .Method("SwitchLinkedAim", &UIManager::SwitchLinkedAim)
        .Method("ResetProgress", &UIManager::ResetProgress)
        .Method("ExitGame", &UIManager::ExitGame)
        .Method("ReloadLevel", &UIManager::ReloadLevel)
        .Method("FinishNameAndPlay", &UIManager::FinishNameAndPlay)
        .Method("OnOK", &UIManager::OnOK)
        .Method("CloseRateQuestion", &UIManager::CloseRateQuestion)
        .Method("ResumeAfterFocusLoss", &UIManager::ResumeAfterFocusLoss)
        .Method("Rate", &UIManager::Rate);
}

// An unset panel is passed over, which lets callers such as LoadGameOverUI set their whole list of
// panels without checking each one.
void SetPanel(const Ref<GameObject>& panel, bool shown) {
    if (GameObject* p = panel.get()) p->SetActive(shown);
}

// An unset panel counts as hidden, so in ResumeAfterFocusLoss it cannot hold the game paused.
bool PanelShown(const Ref<GameObject>& panel) {
    GameObject* p = panel.get();
    return p && p->activeSelf();
}

}  // namespace zeph
