#include "flight/rocket_controller.h"

#include "camera/camera_control.h"
#include "flight/rocket_steering.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "platform/animation.h"
#include "platform/input.h"
#include "platform/world.h"
#include "services/analytics_init.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"

namespace zeph {

namespace {

// Tanks hold shots. The tutorial gets a fixed 500; every level after that adds 100.
int TankCapacity(int levelNumber) {
    return levelNumber <= 0 ? 500 : SaturatingAdd(SaturatingMul(100, levelNumber), 500);
}

}  // namespace

void RocketController::Describe(TypeBuilder<RocketController>& b) {
    b.Field("enginesRotSpeed", &RocketController::enginesRotSpeed, ranges::kTurnRate)
        .Field("rocketRotSpeed", &RocketController::rocketRotSpeed, ranges::kTurnRate)
        .Field("rocketDropSpeed", &RocketController::rocketDropSpeed, ranges::kTurnRate)
        .Field("myRigidBody", &RocketController::myRigidBody)
        .Field("rEngineTransfrom", &RocketController::rEngineTransfrom)
        .Field("lEngineTransfrom", &RocketController::lEngineTransfrom)
        .Field("rEngineTransfromPoint", &RocketController::rEngineTransfromPoint)
        .Field("lEngineTransfromPoint", &RocketController::lEngineTransfromPoint)
        .Field("timeBetweenShotsL", &RocketController::timeBetweenShotsL, ranges::kSeconds)
        .Field("timeBetweenShotsR", &RocketController::timeBetweenShotsR, ranges::kSeconds)
        .Field("projectile", &RocketController::projectile)
        .Field("rigidbodies", &RocketController::rigidbodies)
        .Field("mainShadow", &RocketController::mainShadow)
        .Field("partShadows", &RocketController::partShadows)
        .Field("deathParticles", &RocketController::deathParticles)
        .Field("lEngineFx", &RocketController::lEngineFx)
        .Field("rEngineFX", &RocketController::rEngineFX)
        .Field("targetPrefab", &RocketController::targetPrefab)
        .Field("explostionPrefab", &RocketController::explostionPrefab);
}

void RocketController::Start() {
    Log& log = world().log();
    // A slip in the content leaves that piece idle instead of bringing the level down.
    auto need = [&](bool present, const char* what) {
        if (!present) log.Warning("RocketController '" + gameObject().name + "': " + what + " is not set");
    };
    need(static_cast<bool>(myRigidBody), "myRigidBody");
    need(static_cast<bool>(rEngineTransfrom), "rEngineTransfrom");
    need(static_cast<bool>(lEngineTransfrom), "lEngineTransfrom");
    need(static_cast<bool>(rEngineTransfromPoint), "rEngineTransfromPoint");
    need(static_cast<bool>(lEngineTransfromPoint), "lEngineTransfromPoint");
    need(static_cast<bool>(projectile), "projectile");

    mainCamera = world().FindObjectOfType<CameraControl>();
    levelManager = world().FindObjectOfType<LevelManager>();
    need(static_cast<bool>(mainCamera), "camera (no CameraControl in the scene)");
    need(static_cast<bool>(levelManager), "level manager (no LevelManager in the scene)");

    if (mainCamera) mainCamera->cameraTargets.push_back(&transform());

    previousPosition = transform().position();
    lastMoveDirection = {};
    startedFlying = false;
    controlling = false;

    int level = 0;
    if (GlobalControl::instance) {
        level = GlobalControl::instance->playerLevelNumber;
    } else {
        log.Warning("RocketController: no progress store; filling the tanks as for level 0");
    }
    maxFuelR = TankCapacity(level);
    maxFuelL = TankCapacity(level);

    // The coasting turn grows with the level, so later levels fly less forgivingly; a
    // scene value above 60 pins it at 20 degrees a second instead.
    rocketDropSpeed = rocketDropSpeed > 60 ? 60 : 14.0f * static_cast<float>(level);

    fuelR = maxFuelR;
    fuelL = maxFuelL;
}

void RocketController::FixedUpdate() {
    CheckInputs();
    if (!myRigidBody) return;
    // Under power the nose snaps round quickly; coasting it only drifts.
    const float rate = controlling ? rocketRotSpeed : rocketDropSpeed / 3;
    SteerAlongPath(transform(), *myRigidBody, previousPosition, lastMoveDirection, rate,
                   world().time.deltaTime);
}

void RocketController::CheckInputs() {
    const Input& input = world().input();
    rEngineMoveDirection = {input.GetAxisRaw(rHorzAxis), input.GetAxisRaw(rVertAxis)};
    lEngineMoveDirection = {input.GetAxisRaw(lHorzAxis), input.GetAxisRaw(lVertAxis)};
}

void RocketController::Update() {
    if (!levelManager || !levelManager->canControl) return;

    EnginesRotation();
    UseEngines();

    const float altitude = levelManager->altitude;
    if (altitude > 1) {
        landed = false;
        startedFlying = true;
    }

    TutorialStop();

    // Heavier near the ground so a landing settles instead of floating.
    if (myRigidBody) myRigidBody->SetGravityScale(altitude < 4 ? 10.0f : 7.0f);
}

void RocketController::EnginesRotation() {
    const float maxDegrees = enginesRotSpeed * world().time.deltaTime;
    if (rEngineTransfrom) TurnEngineTowards(*rEngineTransfrom, rEngineMoveDirection, transform(), maxDegrees);
    if (lEngineTransfrom) TurnEngineTowards(*lEngineTransfrom, lEngineMoveDirection, transform(), maxDegrees);
}

void RocketController::UseEngines() {
    const Input& input = world().input();

    // The flames are crossed over in the rocket's content: "Fire2" shows lEngineFx.
    if (input.GetButton("Fire2")) {
        if (fuelR >= 1) {
            GasR();
            if (lEngineFx) lEngineFx->Play();
            controlling = true;
        }
    } else if (input.GetButtonUp("Fire2")) {
        controlling = false;
        if (lEngineFx) lEngineFx->Stop();
    }

    if (input.GetButton("Fire1")) {
        if (fuelL >= 1) {
            GasL();
            if (rEngineFX) rEngineFX->Play();
            controlling = true;
        }
    } else if (input.GetButtonUp("Fire1")) {
        controlling = false;
        if (rEngineFX) rEngineFX->Stop();
    }
}

void RocketController::GasR() {
    // The clock as the timestamps keep it, so an interval ends on the frame it should.
    const float now = static_cast<float>(world().time.time);
    if (now < timestampR) return;
    // An empty tank never fires, whoever asks.
    if (fuelR < 1 || !rEngineTransfromPoint || !projectile) return;
    PlaySound(&SoundManager::flameSound);
    world().Instantiate(projectile, rEngineTransfromPoint->position(), rEngineTransfromPoint->rotation());
    --fuelR;
    timestampR = now + timeBetweenShotsR;
}

void RocketController::GasL() {
    const float now = static_cast<float>(world().time.time);
    if (now < timestampL) return;
    if (fuelL < 1 || !lEngineTransfromPoint || !projectile) return;
    PlaySound(&SoundManager::flameSound);
    world().Instantiate(projectile, lEngineTransfromPoint->position(), lEngineTransfromPoint->rotation());
    --fuelL;
    timestampL = now + timeBetweenShotsL;
}

void RocketController::PlaySound(AudioClip SoundManager::*clip) {
    SoundManager* sounds = SoundManager::instance;
    if (!sounds) {
        // Said once: the engines ask for their flame at every shot.
        if (!warnedNoSound_) world().log().Warning("RocketController: no sound manager to play through");
        warnedNoSound_ = true;
        return;
    }
    sounds->RandomizePlayerSfx({sounds->*clip});
}

void RocketController::TutorialStop() {
    if (playOnce1 || !levelManager->tutorialOn || levelManager->altitude <= 23) return;
    UIManager* ui = levelManager->uIManager.get();
    if (!ui || !ui->tutStep1 || !ui->tutStep1->activeSelf()) return;

    // The first hint: the player has got off the ground, now show how to steer.
    world().time.timeScale = 0;
    SetPanel(ui->tutStep2, true);
    // Hiding and showing the frame restarts its entrance animation.
    SetPanel(ui->tutHolder, false);
    SetPanel(ui->tutHolder, true);
    if (ui->tutHolder) {
        if (auto* anim = ui->tutHolder->GetComponent<Animator>()) anim->Play("tutHolder");
    }
    SetPanel(ui->tutStep1, false);
    SetPanel(ui->pausedBtn, true);
    if (AnalyticsInit::instance) {
        AnalyticsInit::instance->TutorialStep1();
    } else {
        world().log().Warning("RocketController: no analytics component for the tutorial funnel");
    }
    playOnce1 = true;
}

void RocketController::DestroyRocket() {
    // No guard: the ground reports every hull contact, and a wreck that bounces breaks up
    // again, leaving another marker and a second blast that throws the parts once more.
    Log& log = world().log();
    auto missing = [&](const char* what) {
        log.Warning("RocketController '" + gameObject().name + "': cannot wreck properly, " + what +
                    " is not set");
    };

    PlaySound(&SoundManager::manDieSound);

    const Vec3 position = transform().position();
    const Quat rotation = transform().rotation();
    if (targetPrefab) world().Instantiate(targetPrefab, position, rotation); else missing("targetPrefab");
    // The blast pushes only when it starts, after this call, by which time the parts
    // below are already loose.
    if (explostionPrefab) world().Instantiate(explostionPrefab, position, rotation); else missing("explostionPrefab");

    if (mainShadow) mainShadow->SetActive(false); else missing("mainShadow");

    // The hull may still slide, but a wreck no longer noses round.
    if (myRigidBody) myRigidBody->SetFreezeRotation(true); else missing("myRigidBody");

    for (const Ref<RigidBody3D>& part : rigidbodies)
        if (part) part->SetKinematic(false);
    for (const Ref<GameObject>& shadow : partShadows)
        if (shadow) shadow->SetActive(true);
    for (const Ref<ParticleEffect>& effect : deathParticles)
        if (effect) effect->Play();

    if (lEngineFx) lEngineFx->Stop();
    if (rEngineFX) rEngineFX->Stop();

    UIManager* ui = levelManager ? levelManager->uIManager.get() : nullptr;
    if (!ui) {
        missing("the screens (levelManager.uIManager)");
        return;
    }
    for (const Ref<Animator>& anim : {ui->rocketImgAnim, ui->lTank, ui->rTank})
        if (anim) anim->SetBool("low", true);
}

}  // namespace zeph
