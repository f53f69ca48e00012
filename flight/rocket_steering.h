// The turning that both rockets share: engines swing towards a stick direction (or back
// into line with the hull), and the hull swings its nose along its path.
#pragma once

#include "platform/math.h"
#include "platform/physics2d.h"
#include "platform/scene.h"

namespace zeph {

// Turns `engine` towards `direction` (screen terms, whatever the hull's tilt) by at most
// `maxDegrees`; a released stick (zero direction) lets it fall back in line with `hull`.
void TurnEngineTowards(Transform& engine, Vec2 direction, const Transform& hull, float maxDegrees);

// Swings `hull` so its nose (+y) follows the last recorded movement, by at most
// `degreesPerSecond` times `dt`. A body at 1 unit per second or less is left alone: at
// rest there is no path to follow.
void SteerAlongPath(Transform& hull, const RigidBody2D& body, Vec3& previousPosition,
                    Vec3& lastMoveDirection, float degreesPerSecond, float dt);

}  // namespace zeph
