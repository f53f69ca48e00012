// A shadow that lies on the ground line under its target, flat whatever the target's
// tilt. The rocket's main shadow also shrinks as the rocket climbs.
#pragma once

#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

class ShadowScript : public Component {
public:
    Ref<Transform> target;
    bool mainShadow = false;

    // The main shadow is scale 1 with its target this high above the ground line.
    static constexpr float kUnitScaleHeight = 1.8f;
    // The lowest height the scale is worked out for. 1.8 / h has no value on the ground
    // line itself; a rocket whole enough to cast the main shadow keeps its pivot far
    // above this, so the floor only ever keeps a freak frame finite.
    static constexpr float kMinHeight = 0.05f;

    static void Describe(TypeBuilder<ShadowScript>& b);

    void Update() override;

    // The main shadow's x and y scale for a target `height` above the ground line.
    static float ScaleAtHeight(float height);
};

}  // namespace zeph
