/*
 * Flies the computer-controlled rocket on a fixed script. Start checks the references and
 * schedules Launch, which sets the flag that Update waits for; from then on each Update turns the
 * engines and tries a shot from each side. FixedUpdate steers the hull separately, launched or
 * not, and the two meet in the controlling flag, which the first firing pass sets and which raises
 * the hull's turn rate.
 */
#include "flight/bot_rocket_controller.h"

#include "flight/rocket_steering.h"
#include "platform/world.h"

namespace zeph {

// The method name "Launch" must stay the same as the string Start hands to Invoke.
void BotRocketController::Describe(TypeBuilder<BotRocketController>& b) {
    b.Field("enginesRotSpeed", &BotRocketController::enginesRotSpeed, ranges::kTurnRate)
        .Field("rocketRotSpeed", &BotRocketController::rocketRotSpeed, ranges::kTurnRate)
        .Field("myRigidBody", &BotRocketController::myRigidBody)
        .Field("rEngineMoveDirection", &BotRocketController::rEngineMoveDirection, ranges::kCoordinate)
        .Field("lEngineMoveDirection", &BotRocketController::lEngineMoveDirection, ranges::kCoordinate)
        .Field("rEngineTransfrom", &BotRocketController::rEngineTransfrom)
        .Field("lEngineTransfrom", &BotRocketController::lEngineTransfrom)
        .Field("rEngineTransfromPoint", &BotRocketController::rEngineTransfromPoint)
        .Field("lEngineTransfromPoint", &BotRocketController::lEngineTransfromPoint)
        .Field("fuelR", &BotRocketController::fuelR, FieldRange{0, 1e6})
        .Field("fuelL", &BotRocketController::fuelL, FieldRange{0, 1e6})
        .Field("timeBetweenShotsL", &BotRocketController::timeBetweenShotsL, ranges::kSeconds)
        .Field("timeBetweenShotsR", &BotRocketController::timeBetweenShotsR, ranges::kSeconds)
        .Field("projectile", &BotRocketController::projectile)
        .Method("Launch", &BotRocketController::Launch);
}

// Missing references are only logged here; the later methods test each one again before using it.
void BotRocketController::Start() {
    // A slip in the content leaves that piece idle instead of bringing the level down.
    auto need = [this](bool present, const char* field) {
        if (!present)
            world().log().Warning("BotRocketController '" + gameObject().name + "': " + field +
                                  " is not set");
    };
    need(static_cast<bool>(myRigidBody), "myRigidBody");
    need(static_cast<bool>(rEngineTransfrom), "rEngineTransfrom");
    need(static_cast<bool>(lEngineTransfrom), "lEngineTransfrom");
    need(static_cast<bool>(rEngineTransfromPoint), "rEngineTransfromPoint");
    need(static_cast<bool>(lEngineTransfromPoint), "lEngineTransfromPoint");
    need(static_cast<bool>(projectile), "projectile");

    // Seeds the path with the spawn point, so the first steering step does not measure movement
    // from a default vector.
    previousPosition = transform().position();
    lastMoveDirection = {};
    controlling = false;
    start = false;
    // The player gets a second's head start.
    Invoke("Launch", 1.0);
}

void BotRocketController::Launch() { start = true; }

void BotRocketController::Update() {
    if (!start) return;
    EnginesRotation();
    UseEngines();
}

void BotRocketController::FixedUpdate() {
    if (!myRigidBody) return;
    // Before launch the hull only drifts, so it turns at a third of the rate.
    const float rate = controlling ? rocketRotSpeed : rocketRotSpeed / 3;
    SteerAlongPath(transform(), *myRigidBody, previousPosition, lastMoveDirection, rate,
                   world().time.deltaTime);
}

void BotRocketController::EnginesRotation() {
    // The turn allowed this frame: a speed of 90 over a 0.02 s frame gives 1.8 degrees.
    const float maxDegrees = enginesRotSpeed * world().time.deltaTime;
    if (rEngineTransfrom) TurnEngineTowards(*rEngineTransfrom, rEngineMoveDirection, transform(), maxDegrees);
    if (lEngineTransfrom) TurnEngineTowards(*lEngineTransfrom, lEngineMoveDirection, transform(), maxDegrees);
}

void BotRocketController::UseEngines() {
    if (fuelR > 0) GasR();
    // Set whether or not a shot left, even with both tanks empty, and cleared only in Start.
    controlling = true;
    if (fuelL > 0) GasL();
}

// Tank and timer go in by reference, so Fire updates this side's own members and the two engines
// keep separate rhythms.
void BotRocketController::GasR() {
    Fire(rEngineTransfromPoint.get(), fuelR, timestampR, timeBetweenShotsR);
}

void BotRocketController::GasL() {
    Fire(lEngineTransfromPoint.get(), fuelL, timestampL, timeBetweenShotsL);
}

void BotRocketController::Fire(Transform* nozzle, int& fuel, float& timestamp, float interval) {
    // Timers begin at 0, so the first shot waits for nothing. With an interval of 0.5, a shot at
    // 10.0 blocks calls until 10.5.
    if (world().time.time < timestamp) return;
    // An empty tank never fires, whoever asks.
    if (fuel < 1) return;
    // Leaving before the decrement means a missing nozzle or projectile costs no fuel.
    if (!nozzle || !projectile) return;  // reported at start
    world().Instantiate(projectile, nozzle->position(), nozzle->rotation());
    --fuel;
    // Counted from the actual shot, not the planned time, so a late frame shifts later shots
    // instead of causing a burst to catch up.
    timestamp = static_cast<float>(world().time.time + interval);
}

}  // namespace zeph
