#include "flight/rocket_steering.h"

#include <cmath>

namespace zeph {

namespace {
constexpr float kNoLength = 1e-10f;  // squared length below which a vector has no direction
}

void TurnEngineTowards(Transform& engine, Vec2 direction, const Transform& hull, float maxDegrees) {
    const Quat target = direction.SqrMagnitude() < kNoLength
                            ? hull.rotation()
                            : Quat::FromZ(RotationZFromDirection(direction));
    engine.SetRotation(RotateTowards(engine.rotation(), target, maxDegrees));
}

void SteerAlongPath(Transform& hull, const RigidBody2D& body, Vec3& previousPosition,
                    Vec3& lastMoveDirection, float degreesPerSecond, float dt) {
    if (body.velocity().Magnitude() <= 1.0f) return;

    const Vec3 position = hull.position();
    const Vec3 moved = position - previousPosition;
    const float movedSq = moved.SqrMagnitude();
    if (movedSq >= kNoLength) {
        lastMoveDirection = moved / std::sqrt(movedSq);
        previousPosition = position;
    }

    // Written straight into the transform rather than turned by torque: the body picks
    // the new pose up at the next physics step.
    const Quat target = Quat::FromZ(RotationZFromDirection(lastMoveDirection.xy()));
    hull.SetRotation(RotateTowards(hull.rotation(), target, degreesPerSecond * dt));
}

}  // namespace zeph
