// The rival rocket: the same engines and shots as the player's, no input. A second into
// the level it opens both engines and keeps firing until its tanks are dry.
#pragma once

#include "platform/content.h"
#include "platform/math.h"
#include "platform/physics2d.h"
#include "platform/scene.h"

namespace zeph {

class BotRocketController : public Component {
public:
    float enginesRotSpeed = 0;
    float rocketRotSpeed = 0;
    Ref<RigidBody2D> myRigidBody;
    // Never written by code: whatever the content stores, zero by default.
    Vec2 rEngineMoveDirection;
    Vec2 lEngineMoveDirection;
    Ref<Transform> rEngineTransfrom;
    Ref<Transform> lEngineTransfrom;
    Ref<Transform> rEngineTransfromPoint;
    Ref<Transform> lEngineTransfromPoint;
    int fuelR = 0;
    int fuelL = 0;

private:
    float timestampL = 0;
    float timestampR = 0;

public:
    float timeBetweenShotsL = 0;
    float timeBetweenShotsR = 0;
    Prefab projectile;

private:
    Vec3 previousPosition;
    Vec3 lastMoveDirection;
    bool controlling = false;
    bool start = false;

public:
    static void Describe(TypeBuilder<BotRocketController>& b);

    void Start() override;
    void FixedUpdate() override;
    void Update() override;

    // Delayed call, by name, a second after start-up.
    void Launch();
    void EnginesRotation();
    void UseEngines();
    void GasR();
    void GasL();

private:
    void Fire(Transform* nozzle, int& fuel, float& timestamp, float interval);
};

}  // namespace zeph
