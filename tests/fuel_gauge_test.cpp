// The two fuel gauges of the shipped game screen: the fill each frame, and the one-way
// "low" look from the first frame with fewer than half the shots left.
#include <gtest/gtest.h>

#include "flight/fuel_tank.h"
#include "flight/rocket_controller.h"
#include "platform/animation.h"
#include "platform/widgets.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

struct Gauges {
    Gauges() : t(ZEPH_SOURCE_CONTENT_DIR, 3) {
        t.world->LoadSceneNow("Level1");
        t.world->Frame(1.0 / 60);
        rocket = t.world->FindObjectOfType<RocketController>();
        for (FuelTank* g : t.world->FindObjectsOfType<FuelTank>()) (g->tank == FuelTank::Tank::L ? left : right) = g;
    }
    void Set(int fuelL, int maxL, int fuelR, int maxR) {
        rocket->fuelL = fuelL;
        rocket->maxFuelL = maxL;
        rocket->fuelR = fuelR;
        rocket->maxFuelR = maxR;
        t.world->Frame(1.0 / 60);
    }
    static float Fill(FuelTank* g) { return g->filler->fillAmount; }
    static bool Low(FuelTank* g) { return g->anim->GetBool("low"); }
    test::TestWorld t;
    RocketController* rocket = nullptr;
    FuelTank* left = nullptr;
    FuelTank* right = nullptr;
};

TEST(FuelGaugeTest, EachGaugeShowsItsOwnTankAndTurnsLowBelowHalf) {
    struct Case {
        int fuel, capacity;
        float fill;
        bool low;
    };
    const Case cases[] = {
        {500, 500, 1.0f, false},
        {250, 500, 0.5f, false},  // exactly half is not low
        {249, 500, 0.498f, true},
        {0, 500, 0.0f, true},
        {300, 600, 0.5f, false},
        {299, 600, 299.0f / 600, true},
        {250, 501, 250.0f / 501, false},  // whole-number halving: 501 / 2 is 250
        {249, 501, 249.0f / 501, true},
        {700, 500, 1.0f, false},  // the image keeps its fill within 0..1
        {0, 0, 0.0f, false},      // no capacity: an empty gauge, not NaN
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fuel << " of " << c.capacity);
        for (bool leftSide : {true, false}) {
            Gauges g;
            ASSERT_TRUE(g.rocket && g.left && g.right);
            // The other tank stays full, so each gauge is seen to read its own.
            if (leftSide)
                g.Set(c.fuel, c.capacity, 500, 500);
            else
                g.Set(500, 500, c.fuel, c.capacity);
            FuelTank* shown = leftSide ? g.left : g.right;
            FuelTank* other = leftSide ? g.right : g.left;
            EXPECT_NEAR(Gauges::Fill(shown), c.fill, 1e-6f);
            EXPECT_EQ(Gauges::Low(shown), c.low);
            EXPECT_FLOAT_EQ(Gauges::Fill(other), 1.0f);
            EXPECT_FALSE(Gauges::Low(other));
        }
    }
}

TEST(FuelGaugeTest, LowStaysOnWhenTheTankIsFullAgain) {
    Gauges g;
    g.Set(100, 500, 500, 500);
    ASSERT_TRUE(Gauges::Low(g.left));
    EXPECT_EQ(g.left->anim->currentState(), "low");
    g.Set(500, 500, 500, 500);
    EXPECT_FLOAT_EQ(Gauges::Fill(g.left), 1.0f);
    EXPECT_TRUE(Gauges::Low(g.left)) << "the gauge never sets it back";
    EXPECT_EQ(g.left->anim->currentState(), "low");
}

TEST(FuelGaugeTest, MapIsTheLinearRemap) {
    EXPECT_FLOAT_EQ(FuelTank::Map(249, 0, 500, 0, 1), 0.498f);
    EXPECT_FLOAT_EQ(FuelTank::Map(5, 0, 10, 100, 200), 150);
    EXPECT_FLOAT_EQ(FuelTank::Map(2, 1, 3, 1, -1), 0);
}

}  // namespace
}  // namespace zeph
