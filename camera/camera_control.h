// The game camera: follows the middle of its targets on a critically damped spring and
// can shake for a moment. It never zooms.
#pragma once

#include <vector>

#include "platform/content.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace zeph {

class CameraControl : public Component {
public:
    // Content may list some; the player's rocket adds itself when it starts.
    std::vector<Ref<Transform>> cameraTargets;

private:
    Vec3 screenShakeActive;
    float screenShakeAmount = 0;
    float screenShakeDecay = 1.4f;

public:
    Vec3 offset;
    float smoothTime = 0.04f;

private:
    Vec3 velocity;

public:
    static void Describe(TypeBuilder<CameraControl>& b);

    void Start() override;
    void Update() override;
    void FixedUpdate() override;

    void Move();
    void ScreenShake(float toShake);
    Vec3 GetCenterPoint() const;
};

}  // namespace zeph
