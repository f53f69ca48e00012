// The hub of one level: spawns the astronauts, measures the altitude, raises the danger
// notices, keeps the checkpoint counters and ends the level. Every other component of the
// level finds it once at its start and keeps the reference.
#pragma once

#include <optional>
#include <string>

#include "platform/audio.h"
#include "platform/content.h"
#include "platform/scene.h"
#include "platform/task.h"

namespace zeph {

class UIManager;
class RocketController;
class SoundManager;

class LevelManager : public Component {
public:
    Ref<Transform> groundLevel;
    Ref<Transform> rocketLevel;
    Ref<UIManager> uIManager;
    float altitude = 0;
    Ref<RocketController> rocketController;
    int maxCheckPointsToGet = 0;
    // The level whose astronaut count is the most any level places (--level's top).
    static constexpr int kMostAstronautsLevel = 1000;
    int myCheckPoints = 0;
    int enemyCheckPoints = 0;
    Prefab checkPointPrefab;
    Ref<Transform> firstCheckPointPlacer;
    bool canControl = false;
    bool checkPointsFinished = false;
    bool died = false;
    bool gameover = false;
    bool targetCrashed = false;
    bool nofuel = false;
    bool gameOverOnce = false;
    int frameCount = 0;
    double dt = 0;
    double fps = 0;
    float updateRate = 4;
    int levelScore = 0;
    bool calledNotice = false;
    bool tutorialOn = false;

    static void Describe(TypeBuilder<LevelManager>& b);

    void Start() override;
    void Update() override;

    void FPSCounter();
    void UpdateCheckPointsValues();
    void SpawnCheckPoints();
    void CallNotice();

    // Ends the level; only the first call acts.
    void GameOver();
    // Waits `time` real seconds, then shows the result and what follows it.
    Task ShowGameOverUI(float time);
    // Counts levelScore from currentAmount to currentAmount + ToAdd over 0.6 s of game
    // time, after `timeToWait` real seconds. Run it on the level manager so it outlives
    // whoever asked for it.
    Task LerpScore(int currentAmount, int ToAdd, float timeToWait);
    // The level score once the running count ends: the last count's target while one
    // runs, else the score shown. A landing banks this, not a half-counted value.
    int LevelScoreDue() const { return scoreCountRunning_ ? scoreCountTarget_ : levelScore; }
    void ShowLeaders();
    // "Level N completed!" for the level this scene played, whatever the level number
    // has become since the win; nullopt when the table lacks a word of it.
    std::optional<std::string> WinLine() const;
    // The tutorial's opening: logs its start now, shows the first panel `time` real
    // seconds later and holds the game paused on it.
    Task StartTutorial(float time);
    // Closes the tutorial and hides its panels; every game over calls it.
    void HideTutorial();

private:
    int LevelNumber() const;
    // Logs each required reference that the content left unset; false if any is.
    bool CheckReferences();
    // Plays one of the sound manager's clips on the effects source, if there is one.
    void PlaySound(AudioClip SoundManager::*clip);
    // A touch-down that turns into a loss before its result shows (the hull hits the
    // ground after the legs): the banked level score goes back out of the total.
    void TakeBackLanding();
    // The tutorial keeps the fuel notices off, but a rocket resting with both tanks
    // empty can never fly again: the level ends as out of fuel then.
    void EndRestingTutorialWithoutFuel();
    double restingEmptyFor_ = 0;
    bool loggedMissingRocket_ = false;
    // What a touch-down added to the total, while its result is not yet shown.
    std::optional<int> bankedScore_;
    bool resultDecided_ = false;
    // The level number this load of the scene plays, and the one its win completed.
    int playedLevel_ = 0;
    std::optional<int> wonLevel_;
    // The newest count is the one that owns the shown score; an older one still running
    // stops writing, so two overlapping counts never fight over the display.
    long scoreCountId_ = 0;
    bool scoreCountRunning_ = false;
    int scoreCountTarget_ = 0;
};

}  // namespace zeph
