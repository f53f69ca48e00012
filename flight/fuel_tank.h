// The on-screen gauge of one of the player rocket's tanks: the fill of an image, and a
// "low" look once fewer than half the shots are left. It only reads the rocket.
#pragma once

#include "platform/animation.h"
#include "platform/content.h"
#include "platform/scene.h"
#include "platform/widgets.h"

namespace zeph {

class LevelManager;

class FuelTank : public Component {
public:
    enum class Tank { L = 0, R = 1 };

    Tank tank = Tank::L;
    Ref<Image> filler;
    Ref<LevelManager> levelManager;
    Ref<Animator> anim;

    static void Describe(TypeBuilder<FuelTank>& b);
    void Update() override { HandleBar(); }

    void HandleBar();
    static float Map(float value, float inMin, float inMax, float outMin, float outMax);

    float fillAmountNow() const { return fillAmount; }

private:
    float fillAmount = 0;
    float MaxValue = 0;
};

template <>
struct FieldCodec<FuelTank::Tank> {
    static void Read(const Json& j, FuelTank::Tank& out, LoadContext& ctx);
};

}  // namespace zeph
