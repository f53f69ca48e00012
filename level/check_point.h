// An astronaut waiting in the sky: it spins slowly, and when the rocket's hull flies
// through its trigger area it is counted, adds its bonus to the level score and goes.
#pragma once

#include "platform/content.h"
#include "platform/physics2d.h"
#include "platform/scene.h"

namespace zeph {

class LevelManager;
class OffScreenTarget;
class RagdollScript;

class CheckPoint : public Component {
public:
    Ref<LevelManager> levelManager;
    Ref<Collider2D> col;
    float rotationSpeed = 0;
    int speedDir = 0;
    Ref<OffScreenTarget> targetScript;
    bool addOnce = false;
    Ref<RagdollScript> ragdoll;
    Ref<GameObject> body;

    static void Describe(TypeBuilder<CheckPoint>& b);

    void Start() override;
    void Update() override;
    void OnTriggerEnter2D(Collider2D& other) override;

private:
    // The turn of the last frame, kept while the frame time and speed stay the same:
    // working it out takes three sines and cosines, and a level holds dozens of these.
    bool hasTurn_ = false;
    float turnStep_ = 0;
    Quat turn_;
};

}  // namespace zeph
