#include "camera/camera_control.h"

#include "platform/world.h"

namespace zeph {

void CameraControl::Describe(TypeBuilder<CameraControl>& b) {
    b.Field("cameraTargets", &CameraControl::cameraTargets)
        .Field("offset", &CameraControl::offset, ranges::kCoordinate)
        .Field("smoothTime", &CameraControl::smoothTime, ranges::kSeconds);
}

void CameraControl::Start() {
    // Tight enough that the rocket never drifts off screen in a hard burst; older
    // scenes still carry slower values, so it is set here rather than trusted.
    smoothTime = 0.04f;
}

void CameraControl::FixedUpdate() {
    if (!cameraTargets.empty()) Move();
}

void CameraControl::Update() {
    if (screenShakeAmount > 0) {
        const float x = world().random.Range(-screenShakeAmount, screenShakeAmount);
        const float y = world().random.Range(-screenShakeAmount, screenShakeAmount);
        screenShakeActive = {x, y, 0};
        screenShakeAmount -= screenShakeDecay * world().time.deltaTime;
    } else {
        screenShakeActive = {};
    }
    // Added to where the camera is, not to a rest pose: the follow spring reins it in.
    transform().SetPosition(transform().position() + screenShakeActive);
}

void CameraControl::Move() {
    // With the rocket gone (the level is being torn down) the camera simply holds.
    if (cameraTargets.empty() || !cameraTargets.front()) return;
    const Vec3 goal = GetCenterPoint() + offset;
    transform().SetPosition(
        SmoothDamp(transform().position(), goal, velocity, smoothTime, world().time.deltaTime));
}

void CameraControl::ScreenShake(float toShake) {
    // A paused game keeps its picture still.
    if (world().time.timeScale > 0) screenShakeAmount = toShake;
}

Vec3 CameraControl::GetCenterPoint() const {
    if (cameraTargets.size() == 1)
        return cameraTargets.front() ? cameraTargets.front()->position() : transform().position();

    // Targets that have been removed since they were listed are left out of the frame
    // rather than followed into nothing.
    bool any = false;
    Bounds box;
    for (const Ref<Transform>& target : cameraTargets) {
        const Transform* t = target.get();
        if (!t) continue;
        if (!any) {
            box = {t->position(), t->position()};
            any = true;
        } else {
            box.Encapsulate(t->position());
        }
    }
    return any ? box.Center() : transform().position();
}

}  // namespace zeph
