// The blast left by a wrecked rocket: once, as it starts, it throws the loose parts
// around it outwards in the screen plane.
#pragma once

#include "platform/content.h"
#include "platform/physics3d.h"
#include "platform/scene.h"

namespace zeph {

class Explosion : public Component {
public:
    float radius = 1;
    float power = 0;
    LayerMask layerMask;
    LayerMask obstacleMask;

    static void Describe(TypeBuilder<Explosion>& b);

    void Start() override;
    void Explode();
};

}  // namespace zeph
