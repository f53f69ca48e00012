#include "flight/fuel_tank.h"

#include <algorithm>

#include "flight/rocket_controller.h"
#include "game/level_manager.h"

namespace zeph {

void FieldCodec<FuelTank::Tank>::Read(const Json& j, FuelTank::Tank& out, LoadContext& ctx) {
    if (j == "L" || j == 0)
        out = FuelTank::Tank::L;
    else if (j == "R" || j == 1)
        out = FuelTank::Tank::R;
    else
        ctx.Fail("expected a tank, \"L\" or \"R\", got " + JsonExcerpt(j));
}

void FuelTank::Describe(TypeBuilder<FuelTank>& b) {
    b.Field("tank", &FuelTank::tank)
        .Field("filler", &FuelTank::filler)
        .Field("levelManager", &FuelTank::levelManager)
        .Field("anim", &FuelTank::anim);
}

float FuelTank::Map(float value, float inMin, float inMax, float outMin, float outMax) {
    return outMin + (value - inMin) * (outMax - outMin) / (inMax - inMin);
}

void FuelTank::HandleBar() {
    LevelManager* level = levelManager.get();
    RocketController* rocket = level ? level->rocketController.get() : nullptr;
    if (!rocket) return;
    const int fuel = tank == Tank::R ? rocket->fuelR : rocket->fuelL;
    const int capacity = tank == Tank::R ? rocket->maxFuelR : rocket->maxFuelL;
    MaxValue = static_cast<float>(capacity);
    // A tank of no capacity has nothing to show; dividing by it would put NaN in the fill.
    fillAmount = capacity > 0 ? Map(static_cast<float>(fuel), 0, MaxValue, 0, 1) : 0;
    // Whole-number halving: with 501 shots the gauge turns low at 249 left, not 250.
    if (fuel < capacity / 2 && anim) anim->SetBool("low", true);
    if (Image* image = filler.get(); image && fillAmount != image->fillAmount)
        image->fillAmount = std::clamp(fillAmount, 0.0f, 1.0f);
}

}  // namespace zeph
