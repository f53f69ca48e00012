// The player's rocket: two engines aimed by the sticks, each firing shots from its nozzle
// while its button is held and its tank has fuel. The shots' bursts are what push the
// rocket; the controller itself only points the engines and swings the nose along the
// path. It also breaks the rocket apart when its hull hits the ground.
#pragma once

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/content.h"
#include "platform/effects.h"
#include "platform/math.h"
#include "platform/physics2d.h"
#include "platform/physics3d.h"
#include "platform/scene.h"

namespace zeph {

class CameraControl;
class LevelManager;
class SoundManager;

class RocketController : public Component {
public:
    // Found at start.
    Ref<CameraControl> mainCamera;

private:
    Ref<LevelManager> levelManager;

public:
    float enginesRotSpeed = 0;
    float rocketRotSpeed = 0;
    // Thirds of a degree per second; rewritten at start from the level number.
    float rocketDropSpeed = 0;
    Ref<RigidBody2D> myRigidBody;
    std::string lHorzAxis = "Horizontal";
    std::string lVertAxis = "Vertical";
    std::string rHorzAxis = "Horizontal2";
    std::string rVertAxis = "Vertical2";
    Vec2 rEngineMoveDirection;
    Vec2 lEngineMoveDirection;
    Ref<Transform> rEngineTransfrom;
    Ref<Transform> lEngineTransfrom;
    Ref<Transform> rEngineTransfromPoint;
    Ref<Transform> lEngineTransfromPoint;
    int fuelR = 0;
    int fuelL = 0;
    int maxFuelR = 0;
    int maxFuelL = 0;
    float timestampL = 0;
    float timestampR = 0;
    float timeBetweenShotsL = 0;
    float timeBetweenShotsR = 0;
    Prefab projectile;
    Vec3 previousPosition;
    Vec3 lastMoveDirection;
    bool controlling = false;
    bool landed = false;
    bool startedFlying = false;
    std::vector<Ref<RigidBody3D>> rigidbodies;
    Ref<GameObject> mainShadow;
    std::vector<Ref<GameObject>> partShadows;
    std::vector<Ref<ParticleEffect>> deathParticles;
    Ref<ParticleEffect> lEngineFx;
    Ref<ParticleEffect> rEngineFX;
    Prefab targetPrefab;
    Prefab explostionPrefab;

private:
    bool playOnce1 = false;

public:
    // Whether the tutorial's first stop has shown (report, tests).
    bool playedOnce1() const { return playOnce1; }
    static void Describe(TypeBuilder<RocketController>& b);

    void Start() override;
    void FixedUpdate() override;
    void Update() override;

    void CheckInputs();
    void EnginesRotation();
    void UseEngines();
    void GasR();
    void GasL();
    // Breaks the rocket into its loose parts and sets off the blast that scatters them.
    // Not guarded: each hull contact with the ground calls it, so a wreck that bounces
    // breaks up again, with another marker and another blast.
    void DestroyRocket();

private:
    void TutorialStop();
    // Hands one clip of the sound manager to the rocket's own sound channel.
    void PlaySound(AudioClip SoundManager::*clip);
    // With no sound manager the rocket says so once, not at every sound.
    bool warnedNoSound_ = false;
};

}  // namespace zeph
