#include "game/level_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "flight/rocket_controller.h"
#include "game/global_control.h"
#include "online/backend_manager.h"
#include "online/leaderboard_manager.h"
#include "platform/animation.h"
#include "platform/physics2d.h"
#include "platform/widgets.h"
#include "platform/world.h"
#include "services/ads_manager.h"
#include "services/analytics_init.h"
#include "ui/locale.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"

namespace zeph {

namespace {

// The screens are reached through the UI manager; with none (reported at start) every
// call below is skipped rather than followed into nothing.
using PanelField = Ref<GameObject> UIManager::*;
using LabelField = Ref<TextLabel> UIManager::*;

void Panel(UIManager* ui, PanelField panel, bool shown) {
    if (ui) SetPanel(ui->*panel, shown);
}

bool Shown(UIManager* ui, PanelField panel) { return ui && PanelShown(ui->*panel); }

void Text(UIManager* ui, LabelField label, const std::string& text) {
    if (!ui) return;
    if (TextLabel* l = (ui->*label).get()) l->text = text;
}

void Localized(UIManager* ui, LabelField label, const char* key) {
    if (ui) SetLocalizedText((ui->*label).get(), key);
}

}  // namespace

void LevelManager::Describe(TypeBuilder<LevelManager>& b) {
    b.Field("groundLevel", &LevelManager::groundLevel)
        .Field("rocketLevel", &LevelManager::rocketLevel)
        .Field("uIManager", &LevelManager::uIManager)
        .Field("rocketController", &LevelManager::rocketController)
        .Field("checkPointPrefab", &LevelManager::checkPointPrefab)
        .Field("firstCheckPointPlacer", &LevelManager::firstCheckPointPlacer)
        .Field("updateRate", &LevelManager::updateRate, FieldRange{0.01, 1000});
}

int LevelManager::LevelNumber() const {
    return GlobalControl::instance ? GlobalControl::instance->playerLevelNumber : 0;
}

bool LevelManager::CheckReferences() {
    bool ok = true;
    auto need = [&](bool present, const char* name) {
        if (present) return;
        world().log().Error(std::string("LevelManager: required reference '") + name + "' is not set");
        ok = false;
    };
    need(static_cast<bool>(groundLevel), "groundLevel");
    need(static_cast<bool>(rocketLevel), "rocketLevel");
    need(static_cast<bool>(uIManager), "uIManager");
    need(static_cast<bool>(rocketController), "rocketController");
    need(static_cast<bool>(checkPointPrefab), "checkPointPrefab");
    need(static_cast<bool>(firstCheckPointPlacer), "firstCheckPointPlacer");
    if (!GlobalControl::instance)
        world().log().Warning("LevelManager: no GlobalControl in the run; playing level 0");
    return ok;
}

void LevelManager::PlaySound(AudioClip SoundManager::*clip) {
    if (SoundManager* sm = SoundManager::instance) sm->RandomizeSfx({sm->*clip});
}

void LevelManager::Start() {
    CheckReferences();
    // A previous level may have ended paused (settings screen, tutorial step).
    world().time.timeScale = 1;
    canControl = true;

    const int level = LevelNumber();
    playedLevel_ = level;
    UIManager* ui = uIManager.get();
    if (ui && ui->fpsText && !world().showFrameRate()) ui->fpsText->gameObject().SetActive(false);
    Panel(ui, &UIManager::levelTextUi, true);
    if (auto lev = LocalizedString("lev")) Text(ui, &UIManager::levelText, *lev + " " + std::to_string(level));

    // The level number comes from the cloud record: a damaged one must not ask for
    // millions of astronauts (or overflow below). Past the highest level the command
    // line offers, the count stops growing.
    const int counted = std::min(level, kMostAstronautsLevel);
    if (counted <= 2) {
        maxCheckPointsToGet = counted + 1;
    } else {
        int r = world().random.Range(-1, 2);
        maxCheckPointsToGet = counted + r;
    }
    // A level number below 0 (a damaged save) would otherwise leave nothing to collect
    // and open the landing at once.
    maxCheckPointsToGet = std::max(maxCheckPointsToGet, 1);

    if (level == 0) StartCoroutine(StartTutorial(0.7f));

    for (int i = 0; i < maxCheckPointsToGet; ++i) SpawnCheckPoints();
    UpdateCheckPointsValues();

    if (SoundManager* sm = SoundManager::instance) {
        AudioSource* music = sm->musicSource.get();
        if (!music) {
            world().log().Warning("LevelManager: the sound manager has no musicSource");
        } else if (sm->ambientSound.empty()) {
            world().log().Warning("LevelManager: the sound manager has no ambientSound tracks");
        } else {
            int index = world().random.Range(0, static_cast<int>(sm->ambientSound.size()));
            music->clip = sm->ambientSound[static_cast<size_t>(index)];
            music->Play();
        }
    }
}

void LevelManager::SpawnCheckPoints() {
    Transform* placer = firstCheckPointPlacer.get();
    if (!placer || !checkPointPrefab) return;  // reported at start
    const Vec3 p = placer->position();
    Vec3 at = p;
    if (LevelNumber() >= 1) {
        at.x = p.x + world().random.Range(-70.0f, 70.0f);
        at.y = p.y + world().random.Range(-10.0f, 30.0f);
    } else {
        // The tutorial's single astronaut sits at the placer's height, close by.
        at.x = p.x + world().random.Range(-20.0f, 20.0f);
    }
    if (GameObject* cp = world().Instantiate(checkPointPrefab, at, Quat::Identity())) cp->SetActive(true);
}

void LevelManager::UpdateCheckPointsValues() {
    PlaySound(&SoundManager::pickupSound);
    UIManager* ui = uIManager.get();
    const std::string total = "/" + std::to_string(maxCheckPointsToGet);
    Text(ui, &UIManager::myCheckPointsText, std::to_string(myCheckPoints) + total);
    Text(ui, &UIManager::enemyCheckPointText, std::to_string(enemyCheckPoints) + total);
    // The tutorial makes its own announcement of the landing.
    if (myCheckPoints + enemyCheckPoints >= maxCheckPointsToGet && !tutorialOn) {
        Panel(ui, &UIManager::timeToLandUI, true);
        Localized(ui, &UIManager::landText, "tila");
    }
}

void LevelManager::CallNotice() {
    if (calledNotice) return;
    PlaySound(&SoundManager::notice);
    calledNotice = true;
}

void LevelManager::FPSCounter() {
    ++frameCount;
    dt += world().time.deltaTime;  // scaled: a paused game freezes the counter
    const double window = 1.0 / updateRate;
    if (dt > window) {
        fps = frameCount / dt;
        frameCount = 0;
        dt -= window;
        long shown = std::lround(fps);
        std::string digits = std::to_string(shown);
        if (shown >= 0 && digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
        Text(uIManager.get(), &UIManager::fpsText, digits + " FPS");
    }
}

void LevelManager::Update() {
    FPSCounter();

    if (Transform* ground = groundLevel.get())
        if (Transform* rocket = rocketLevel.get())
            altitude = static_cast<float>(std::nearbyint(std::fabs(rocket->position().y - ground->position().y)));

    UIManager* ui = uIManager.get();
    Text(ui, &UIManager::altitudeText, std::to_string(static_cast<long>(altitude)));
    Text(ui, &UIManager::scoreText, std::to_string(levelScore));

    // No danger notices once the level is over, in the landing phase or in the tutorial.
    if (gameover || Shown(ui, &UIManager::timeToLandUI) || tutorialOn) {
        Panel(ui, &UIManager::dangerUI, false);
        if (tutorialOn && !gameover) EndRestingTutorialWithoutFuel();
        return;
    }

    Animator* altAnim = ui ? ui->altAnim.get() : nullptr;
    if (altitude > 100) {
        CallNotice();
        Panel(ui, &UIManager::dangerUI, true);
        Localized(ui, &UIManager::dangerText, "tohi");
        if (altAnim) altAnim->SetBool("high", true);
        return;  // too high outranks the fuel notices
    }
    if (altAnim) altAnim->SetBool("high", false);

    RocketController* rocket = rocketController.get();
    if (!rocket) {
        if (!loggedMissingRocket_)
            world().log().Error("LevelManager: no rocketController; the fuel notices are off");
        loggedMissingRocket_ = true;
        return;
    }
    const bool lowR = rocket->fuelR < rocket->maxFuelR / 2;
    const bool lowL = rocket->fuelL < rocket->maxFuelL / 2;
    if (rocket->fuelR <= 0 && rocket->fuelL <= 0) {
        CallNotice();
        Panel(ui, &UIManager::dangerUI, true);
        if (!gameOverOnce) {
            Localized(ui, &UIManager::dangerText, "nofuda");
            nofuel = true;
            GameOver();
            gameOverOnce = true;
        }
    } else if (lowR && lowL) {
        CallNotice();
        Panel(ui, &UIManager::dangerUI, true);
        Localized(ui, &UIManager::dangerText, "lofuda");
    } else if (!lowR && !lowL) {
        Panel(ui, &UIManager::dangerUI, false);
    }
    // One tank low and the other not: the panel stays as it was, text and all.
}

void LevelManager::EndRestingTutorialWithoutFuel() {
    // At rest for a second: the last shots have burst and pushed by then.
    constexpr float kRestSpeed = 0.1f;
    constexpr double kRestSeconds = 1.0;
    RocketController* rocket = rocketController.get();
    RigidBody2D* body = rocket ? rocket->myRigidBody.get() : nullptr;
    if (!rocket || !body || rocket->fuelR > 0 || rocket->fuelL > 0 || body->velocity().Magnitude() > kRestSpeed) {
        restingEmptyFor_ = 0;
        return;
    }
    restingEmptyFor_ += world().time.deltaTime;  // scaled: a lesson's pause does not count
    if (restingEmptyFor_ < kRestSeconds || gameOverOnce) return;
    Localized(uIManager.get(), &UIManager::dangerText, "nofuda");
    nofuel = true;
    GameOver();
    gameOverOnce = true;
}

void LevelManager::GameOver() {
    if (gameover) {
        TakeBackLanding();
        return;
    }
    HideTutorial();
    UIManager* ui = uIManager.get();
    Panel(ui, &UIManager::timeToLandUI, true);  // its label carries the result line
    Panel(ui, &UIManager::landingArrow, false);
    GlobalControl* progress = GlobalControl::instance;
    if (!targetCrashed && !nofuel && !died) {
        PlaySound(&SoundManager::winSound);
        Localized(ui, &UIManager::landText, "lan");
        // A landing during a pickup's count banks what the count is heading for.
        if (progress) {
            bankedScore_ = LevelScoreDue();
            progress->score = SaturatingAdd(progress->score, *bankedScore_);
        }
    }
    // Each losing cause plays its sound, writes its line and counts the shown score down;
    // the total keeps what it had.
    auto lose = [&](bool cause, const char* key) {
        if (!cause) return;
        PlaySound(&SoundManager::failSound);
        Localized(ui, &UIManager::landText, key);
        StartCoroutine(LerpScore(levelScore, -levelScore, 0));
    };
    lose(targetCrashed, "asdi");
    lose(nofuel, "nofu");
    lose(died, "ucra");
    if (BackendManager* backend = BackendManager::instance) backend->PostScore(progress ? progress->score : 0);
    canControl = false;
    StartCoroutine(ShowGameOverUI(2));
    gameover = true;
}

void LevelManager::TakeBackLanding() {
    if (!bankedScore_ || resultDecided_ || !(died || targetCrashed || nofuel)) return;
    GlobalControl* progress = GlobalControl::instance;
    if (!progress) return;
    progress->score -= *bankedScore_;
    bankedScore_.reset();
    UIManager* ui = uIManager.get();
    PlaySound(&SoundManager::failSound);
    Localized(ui, &UIManager::landText, died ? "ucra" : targetCrashed ? "asdi" : "nofu");
    StartCoroutine(LerpScore(levelScore, -levelScore, 0));
    // The post of the landing carried the banked total; the last post is the one that stands.
    if (BackendManager* backend = BackendManager::instance) backend->PostScore(progress->score);
}

Task LevelManager::ShowGameOverUI(float time) {
    if (GlobalControl* progress = GlobalControl::instance) progress->playedGamesCount = SaturatingAdd(progress->playedGamesCount, 1);
    // Real time, so the result shows even if the game was left paused.
    co_await WaitForSecondsRealtime(time);

    UIManager* ui = uIManager.get();
    Panel(ui, &UIManager::timeToLandUI, false);
    Panel(ui, &UIManager::dangerUI, false);

    // The flags are read now, not at GameOver(): a hull that hits the ground after a
    // landing still turns the result into a loss (and has taken the banked score back).
    resultDecided_ = true;
    bankedScore_.reset();
    const bool lost = died || targetCrashed || nofuel || myCheckPoints < enemyCheckPoints;
    const bool won = !lost && myCheckPoints > enemyCheckPoints;
    Panel(ui, &UIManager::winUI, won);
    Panel(ui, &UIManager::loseUI, lost);
    Panel(ui, &UIManager::drawUI, !won && !lost);

    if (!won) {
        ShowLeaders();
    } else {
        GlobalControl* progress = GlobalControl::instance;
        const int level = progress ? progress->playerLevelNumber : 0;
        wonLevel_ = level;
        if (auto line = WinLine()) Text(ui, &UIManager::winText, *line);
        if (progress) progress->playerLevelNumber = SaturatingAdd(level, 1);
        switch (SaturatingAdd(level, 1)) {
            case 1:  // the tutorial was won: the player names themselves first
                PlaySound(&SoundManager::notice);
                Panel(ui, &UIManager::nameUI, true);
                if (AnalyticsInit::instance) AnalyticsInit::instance->TutorialStep4();
                break;
            case 2:
                // Past the first levels the player may see ads.
                if (AdsManager* ads = AdsManager::instance) ads->PerformChecksAndInitialize();
                ShowLeaders();
                break;
            case 3:  // after level 2 the player is asked for a rating
                PlaySound(&SoundManager::notice);
                Panel(ui, &UIManager::rateUI, true);
                if (AnalyticsInit::instance) AnalyticsInit::instance->TutorialStep8();
                break;
            default: ShowLeaders(); break;
        }
    }
    if (BackendManager* backend = BackendManager::instance) backend->SaveDataToCloud();
}

std::optional<std::string> LevelManager::WinLine() const {
    auto lev = LocalizedString("lev");
    auto com = LocalizedString("com");
    if (!lev || !com) return std::nullopt;
    return *lev + " " + std::to_string(wonLevel_.value_or(playedLevel_)) + " " + *com;
}

void LevelManager::ShowLeaders() {
    UIManager* ui = uIManager.get();
    // A player past the tutorial who left the name entry without a name is asked again,
    // before the board.
    if (GlobalControl* progress = GlobalControl::instance;
        progress && progress->defaultName && progress->playerLevelNumber >= 1 && ui && ui->nameUI) {
        Panel(ui, &UIManager::nameUI, true);
        return;
    }
    PlaySound(&SoundManager::leadersSound);
    Panel(ui, &UIManager::nameUI, false);
    Panel(ui, &UIManager::rateUI, false);
    Panel(ui, &UIManager::gameOverUI, true);
    Panel(ui, &UIManager::winloseHolder, true);
    if (ui)
        if (LeaderboardManager* board = ui->leaderboardManager.get()) board->AttemptToDisplayLeaderboard();
}

Task LevelManager::LerpScore(int currentAmount, int ToAdd, float timeToWait) {
    // Claimed before any wait, so a landing in the same frame already sees the target.
    const long id = ++scoreCountId_;
    const int newAmount = currentAmount + ToAdd;
    scoreCountRunning_ = true;
    scoreCountTarget_ = newAmount;
    // A zero wait still lets the current frame finish first.
    if (timeToWait > 0) co_await WaitForSecondsRealtime(timeToWait);
    else co_await NextFrame();

    float elapsedTime = 0;
    const float waitTime = 0.6f;
    do {
        if (id != scoreCountId_) co_return;  // a newer count took over the display
        float t = Clamp01(elapsedTime / waitTime);
        double value = currentAmount + (static_cast<double>(newAmount) - currentAmount) * t;
        levelScore = static_cast<int>(std::nearbyint(value));
        // Game time: the count stands still while the game is paused.
        elapsedTime += world().time.deltaTime;
        co_await NextFrame();
    } while (elapsedTime < waitTime);
    if (id != scoreCountId_) co_return;
    levelScore = newAmount;
    scoreCountRunning_ = false;
    co_await NextFrame();
}

}  // namespace zeph
