// The astronaut's body: held still and animated while it waits, thrown loose into 3D
// physics when it crashes into the ground.
#pragma once

#include <vector>

#include "platform/animation.h"
#include "platform/content.h"
#include "platform/physics2d.h"
#include "platform/physics3d.h"
#include "platform/scene.h"

namespace zeph {

class CheckPoint;

class RagdollScript : public Component {
public:
    Ref<Animator> anim;
    std::vector<Ref<Collider3D>> colliders;
    std::vector<Ref<HingeJoint3D>> joints;
    std::vector<Ref<RigidBody3D>> rbs;
    bool ragdollActive = false;
    Ref<RigidBody2D> mainRigidBody;
    Ref<Collider2D> mainCollider;
    Ref<CheckPoint> checkPoint;

    static void Describe(TypeBuilder<RagdollScript>& b);

    // false: animated, limbs kinematic, 2D body in play; true: the reverse.
    void ToggleRagdoll(bool ragdollOn);
};

}  // namespace zeph
