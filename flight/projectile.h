// One engine shot: it leaves the nozzle with a single push, bursts after a random fuse
// and shoves every rocket in reach away from the burst, then vanishes.
#pragma once

#include "platform/content.h"
#include "platform/physics2d.h"
#include "platform/scene.h"

namespace zeph {

class Projectile : public Component {
public:
    Ref<Collider2D> myColl;
    Ref<RigidBody2D> myRB;
    float minDestroyRange = 0;
    float maxDestroyRange = 0;
    float projectileSpeed = 0;
    float radius = 1;
    float power = 0;
    LayerMask layerMask;
    LayerMask obstacleMask;

    static void Describe(TypeBuilder<Projectile>& b);

    void Start() override;
    // Delayed calls, by name.
    void Explode();
    void DestroyBullet();
};

}  // namespace zeph
