/*
 * Keeps a shadow on the line y = 0 at its target's x, unrotated, on every update. The main shadow
 * is then scaled by the target's height.
 */
#include "camera/shadow_script.h"

#include <algorithm>
#include <cmath>

#include "platform/world.h"

namespace zeph {

void ShadowScript::Describe(TypeBuilder<ShadowScript>& b) {
    b.Field("target", &ShadowScript::target).Field("mainShadow", &ShadowScript::mainShadow);
}

float ShadowScript::ScaleAtHeight(float height) {
    // At 3.6 up the scale is 0.5, at 0.9 it is 2, and the floor caps it at 36.
    return kUnitScaleHeight / std::max(std::fabs(height), kMinHeight);
}

void ShadowScript::Update() {
    // A part that has been removed leaves its shadow where it last lay.
    const Transform* t = target.get();
    if (!t) return;
    const Vec3 at = t->position();
    transform().SetPosition({at.x, 0, 0});
    transform().SetRotation(Quat::Identity());
    if (!mainShadow) return;

    // Read after the move: both now share x, so the distance is height alone.
    const Vec3 shadowAt = transform().position();
    const float height = Distance(at.xy(), shadowAt.xy());
    const float s = ScaleAtHeight(height);
    transform().SetLocalScale({s, s, transform().localScale().z});
}

}  // namespace zeph
