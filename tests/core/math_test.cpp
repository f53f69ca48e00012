/*
 * Checks the angle, quaternion, smoothing and bounds functions of the math header against tables
 * of hand-worked cases. Angles are in degrees, and headings are compared through DeltaAngle, so
 * that 180 and -180 count as equal; that makes the wrapping checks in the first test the ground
 * the later ones stand on. The stepping functions are run in loops that feed each result back in,
 * checking every step as well as the end. The tests share no state.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "platform/math.h"

namespace zeph {
namespace {

// Compares axis by axis without stopping, so one failure still shows the other two. The reported
// line is in here, so callers looping over cases add a SCOPED_TRACE to name theirs.
void ExpectNear(Vec3 got, Vec3 want, float eps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// The range is above -180 up to and including 180: -180 reads as 180, and 190 as 190 - 360 = -170.
// DeltaAngle is held to the same range, so 170 to -170 is -340 wrapped to 20.
TEST(Angles, WrapAndDeltaStayInHalfOpenRange) {
    struct Case { float in, wrapped; };
    for (Case c : std::vector<Case>{{0, 0}, {180, 180}, {-180, 180}, {540, 180}, {190, -170},
                                    {-190, 170}, {360, 0}, {-720, 0}, {359.5f, -0.5f}}) {
        EXPECT_FLOAT_EQ(WrapAngle(c.in), c.wrapped) << c.in;
    }
    struct Delta { float from, to, delta; };
    for (Delta c : std::vector<Delta>{{170, -170, 20}, {-170, 170, -20}, {0, 180, 180},
                                      {10, 350, -20}, {720, 5, 5}}) {
        EXPECT_FLOAT_EQ(DeltaAngle(c.from, c.to), c.delta) << c.from << " -> " << c.to;
    }
}

// Walks each case to its target, checking direction, step size and progress on the way.
TEST(Angles, RotateTowardsAngleTakesShorterArcAndNeverPasses) {
    struct Case { float current, target, step; float firstDirection; };
    const std::vector<Case> cases{
        {170, -170, 3, +1},   // across +180
        {-170, 170, 3, -1},   // across -180
        {10, 350, 4, -1},     // across 0 downwards
        {350, 10, 7, +1},     // across 0 upwards
        {0, 90, 1000, +1},    // one step is enough
        {45, 45, 5, 0},       // already there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " -> " << c.target << " by " << c.step);
        float a = c.current;
        float remaining = std::fabs(DeltaAngle(a, c.target));
        int steps = 0;
        // The comparison is exact on purpose: the last step has to return the target itself, not a
        // value near it. The cap ends the loop if that never happens.
        while (a != c.target && steps < 1000) {
            float next = RotateTowardsAngle(a, c.target, c.step);
            float moved = DeltaAngle(a, next);
            if (steps == 0) {
                // A step that does not move reads as -1 here. The case already at its target never
                // enters the loop, so its direction of 0 is not looked at.
                EXPECT_EQ(moved > 0 ? 1.0f : -1.0f, c.firstDirection);
            }
            EXPECT_LE(std::fabs(moved), c.step + 1e-3f);
            // Still on the same side of the target: it was not passed.
            float left = DeltaAngle(next, c.target);
            EXPECT_TRUE(left == 0 || (left > 0) == (DeltaAngle(c.current, c.target) > 0));
            // Strictly less, so a step that stalls short of the target fails as well.
            EXPECT_LT(std::fabs(left), remaining);
            remaining = std::fabs(left);
            a = next;
            ++steps;
        }
        EXPECT_EQ(a, c.target);
        // A part step at the end counts as a whole one: 20 degrees by 3 is 6.67, so 7 steps; no
        // distance gives 0.
        EXPECT_EQ(steps, static_cast<int>(std::ceil(std::fabs(DeltaAngle(c.current, c.target)) / c.step)));
    }
}

TEST(Angles, RotationZFromDirectionTurnsUpOntoDirection) {
    struct Case { Vec2 dir; float degrees; };
    const std::vector<Case> cases{
        {{0, 1}, 0}, {{-1, 0}, 90}, {{0, -1}, 180}, {{1, 0}, -90}, {{-2, 2}, 45}, {{3, -3}, -135}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir.x << "," << c.dir.y);
        float got = RotationZFromDirection(c.dir);
        // 180 and -180 are the same heading.
        EXPECT_NEAR(DeltaAngle(got, c.degrees), 0, 1e-4f);
        // Ties the angle to what it is for: turning up by it must give the direction, at unit
        // length whatever the input's length.
        ExpectNear(Quat::FromZ(got) * Vec3{0, 1, 0}, Vec3(c.dir.Normalized()), 1e-5f);
    }
}

// The single-axis rows fix which way each axis turns; the two-axis rows fix the order. With x
// before z, {90, 0, 90} would leave (1, 0, 0) at (0, 1, 0) instead of (0, 0, 1).
TEST(Quaternions, EulerAppliesZThenXThenY) {
    struct Case { Vec3 euler, v, rotated; };
    const std::vector<Case> cases{
        {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},
        {{90, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 90, 0}, {0, 0, 1}, {1, 0, 0}},
        {{90, 0, 90}, {1, 0, 0}, {0, 0, 1}},  // z first: x->y, then x: y->z
        {{0, 90, 90}, {1, 0, 0}, {0, 1, 0}},  // z first: x->y, which y leaves alone
        {{90, 90, 0}, {0, 1, 0}, {1, 0, 0}},  // x before y: y->z->x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.euler.x << "," << c.euler.y << "," << c.euler.z);
        ExpectNear(Quat::Euler(c.euler) * c.v, c.rotated, 1e-5f);
    }
}

TEST(Quaternions, EulerAnglesInvertsEuler) {
    // Angles already in the form EulerAngles reports come back as they went in.
    const std::vector<Vec3> canonical{{0, 0, 0},      {30, 45, 60},  {350, 10, 200},
                                      {10, 300, 359}, {0, 0, 90},    {85, 180, 270},
                                      {275, 90, 1}};
    for (Vec3 e : canonical) {
        SCOPED_TRACE(testing::Message() << e.x << "," << e.y << "," << e.z);
        Vec3 back = Quat::Euler(e).EulerAngles();
        // Compared as headings, since an angle of 0 may come back a hair under 360.
        EXPECT_NEAR(DeltaAngle(back.x, e.x), 0, 1e-2f);
        EXPECT_NEAR(DeltaAngle(back.y, e.y), 0, 1e-2f);
        EXPECT_NEAR(DeltaAngle(back.z, e.z), 0, 1e-2f);
    }
    // Anything else, including straight up or down, comes back as the same rotation.
    const std::vector<Vec3> any{{90, 30, 0}, {270, 0, 45}, {-90, 20, 70}, {120, 10, 10},
                                {-45, -30, -600}, {180, 180, 180},
                                {0, -0.00001f, -0.00001f}};  // just below 0 must not read 360
    // Many angles can write one rotation: {120, 10, 10} is also {60, 190, 190}. So only the range
    // of the angles and the rotation they rebuild are checked.
    for (Vec3 e : any) {
        SCOPED_TRACE(testing::Message() << e.x << "," << e.y << "," << e.z);
        Vec3 back = Quat::Euler(e).EulerAngles();
        // Adding 360 to -0.00001 in float rounds to exactly 360, which the strict upper limit
        // rejects.
        for (float c : {back.x, back.y, back.z}) {
            EXPECT_GE(c, 0.0f);
            EXPECT_LT(c, 360.0f);
        }
        EXPECT_LT(Angle(Quat::Euler(back), Quat::Euler(e)), 0.05f);
    }
}

TEST(Quaternions, AngleZAndAngleBetween) {
    for (float a : {0.0f, 45.0f, 179.0f, 180.0f, -180.0f, 270.0f, 540.0f, -90.0f}) {
        EXPECT_NEAR(DeltaAngle(Quat::FromZ(a).AngleZ(), WrapAngle(a)), 0, 1e-4f) << a;
        // The check above cannot tell -180 from 180, so this one rules out -180.
        EXPECT_GT(Quat::FromZ(a).AngleZ(), -180.0f) << a;
    }
    // The angle between is unsigned and takes the short way. The 0.01 row needs care with
    // precision: the float dot product of those two rounds to 1, which alone would read as 0.
    struct Case { Quat a, b; float degrees; };
    Quat q = Quat::Euler({20, 30, 40});
    const std::vector<Case> cases{
        {Quat::FromZ(10), Quat::FromZ(40), 30},
        {Quat::FromZ(-170), Quat::FromZ(170), 20},
        {Quat::Identity(), Quat::FromZ(180), 180},
        {q, Quat{-q.x, -q.y, -q.z, -q.w}, 0},  // the same rotation written twice
        {Quat::FromZ(0), Quat::FromZ(0.01f), 0.01f},
    };
    for (const Case& c : cases) EXPECT_NEAR(Angle(c.a, c.b), c.degrees, 1e-3f);
}

TEST(Quaternions, NormalizedHasUnitLengthOrIsIdentity) {
    Quat n = Quat{0, 0, 2, 0}.Normalized();
    EXPECT_EQ(n, (Quat{0, 0, 1, 0}));
    // All zeros has no length to divide by, so the identity stands in for it.
    EXPECT_EQ((Quat{0, 0, 0, 0}).Normalized(), Quat::Identity());
}

TEST(Quaternions, SlerpAndRotateTowardsFollowShorterArc) {
    EXPECT_NEAR(Slerp(Quat::FromZ(0), Quat::FromZ(90), 0.5f).AngleZ(), 45, 1e-3f);
    // -q for the target must not send the blend the long way round.
    Quat b = Quat::FromZ(90);
    // Blended without flipping the sign, halfway would be -135 instead of 45.
    EXPECT_NEAR(Slerp(Quat::FromZ(0), Quat{-b.x, -b.y, -b.z, -b.w}, 0.5f).AngleZ(), 45, 1e-3f);
    EXPECT_NEAR(RotateTowards(Quat::FromZ(170), Quat::FromZ(-170), 5).AngleZ(), 175, 1e-3f);

    Quat from = Quat::Euler({10, 20, 30});
    Quat to = Quat::Euler({200, 40, 300});
    Quat q = from;
    float remaining = Angle(q, to);
    int steps = 0;
    while (Angle(q, to) > 0 && steps < 100) {
        Quat next = RotateTowards(q, to, 7);
        EXPECT_LE(Angle(q, next), 7 + 1e-2f);
        // Each step takes 7 degrees off what is left, and the last one takes the remainder, down
        // to 0.
        EXPECT_NEAR(Angle(next, to), std::max(0.0f, remaining - 7), 2e-2f);
        remaining = Angle(next, to);
        q = next;
        ++steps;
    }
    // The final step has to land on the target as given, sign included, not just on an equal
    // rotation.
    EXPECT_EQ(q, to);
    EXPECT_EQ(steps, static_cast<int>(std::ceil(Angle(from, to) / 7)));
}

TEST(SmoothDamp, NeverPassesTheGoalAndConverges) {
    // Starting speeds are along the line to the goal: positive is towards it. A fast start
    // towards the goal is what would carry the spring past it without the guard.
    struct Case { float smoothTime, dt, startSpeed; };
    const std::vector<Case> cases{
        {0.3f, 1 / 60.0f, 0},  {0.3f, 0.5f, 0},      {0.05f, 1 / 60.0f, 0}, {0.05f, 0.2f, 0},
        {1.0f, 1 / 30.0f, 0},  {2.0f, 1.0f, 0},      {0.0001f, 1 / 60.0f, 0},
        {0.3f, 1 / 60.0f, 80}, {0.3f, 0.1f, 200},    {1.0f, 1 / 60.0f, 40}, {0.5f, 1 / 30.0f, -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "smoothTime " << c.smoothTime << " dt " << c.dt
                                        << " speed " << c.startSpeed);
        // Allows about 30 smooth times, or 30 steps when dt is the longer: 0.3 at 1/60 gives about
        // 550 steps, 0.3 at 0.5 gives 40.
        const int steps = static_cast<int>(30 * std::max(c.smoothTime, c.dt) / c.dt) + 10;

        float x = -4, v = c.startSpeed;
        for (int i = 0; i < steps; ++i) {
            // The speed is passed by reference and carried from step to step, so each run needs
            // its own variable.
            x = SmoothDamp(x, 6.0f, v, c.smoothTime, c.dt);
            ASSERT_LE(x, 6.0f) << "step " << i;
        }
        EXPECT_NEAR(x, 6.0f, 1e-3f);

        // In 3D the point runs along the line to the goal and stops on it.
        const Vec3 start{9, 4, -1}, goal{1, -2, 3};
        const Vec3 axis = (goal - start).Normalized();
        Vec3 p = start, pv = axis * c.startSpeed;
        for (int i = 0; i < steps; ++i) {
            p = SmoothDamp(p, goal, pv, c.smoothTime, c.dt);
            // The dot with the unit axis is the signed distance beyond the goal, negative while
            // still short of it.
            ASSERT_LE(Dot(axis, p - goal), 1e-5f) << "step " << i;
            // The cross product's length is the distance off the line, so this catches sideways
            // drift.
            ASSERT_LT(Cross(axis, p - start).Magnitude(), 1e-3f) << "step " << i;
        }
        EXPECT_LT(Distance(p, goal), 1e-3f);
    }
}

TEST(SmoothDamp, ZeroSmoothTimeIsFlooredAndZeroStepDoesNothing) {
    // Zero and negative smooth times must both act as 0.0001, to the last bit, in position and
    // speed.
    for (float t : {0.0f, -1.0f}) {
        float v0 = 0, v1 = 0;
        float a = SmoothDamp(0.0f, 10.0f, v0, t, 1 / 60.0f);
        float b = SmoothDamp(0.0f, 10.0f, v1, 0.0001f, 1 / 60.0f);
        EXPECT_EQ(a, b);
        EXPECT_EQ(v0, v1);
        // Two equal infinities would pass the comparisons above.
        EXPECT_TRUE(std::isfinite(a));
        EXPECT_TRUE(std::isfinite(v0));
    }
    Vec3 vel{1, 2, 3};
    // When no time passes, or a negative time, the position comes back as given and the speed is
    // left alone.
    EXPECT_EQ(SmoothDamp(Vec3{4, 5, 6}, Vec3{}, vel, 0.2f, 0.0f), (Vec3{4, 5, 6}));
    EXPECT_EQ(vel, (Vec3{1, 2, 3}));
    float fv = 7;
    EXPECT_EQ(SmoothDamp(3.0f, 9.0f, fv, 0.2f, -0.1f), 3.0f);
    EXPECT_EQ(fv, 7.0f);
}

TEST(Bounds, OfGrowsAroundEveryPoint) {
    std::array<Vec3, 2> two{Vec3{0, 0, 0}, Vec3{10, 4, 0}};
    Bounds b = Bounds::Of(two);
    EXPECT_EQ(b.Center(), (Vec3{5, 2, 0}));
    EXPECT_EQ(b.Size(), (Vec3{10, 4, 0}));

    // The extremes come from different points, -3 from the second, -7 from the third, -2 from the
    // fourth, so each axis must be tracked separately.
    std::array<Vec3, 4> many{Vec3{1, 1, 1}, Vec3{-3, 5, 0}, Vec3{2, -7, 4}, Vec3{0, 0, -2}};
    Bounds m = Bounds::Of(many);
    EXPECT_EQ(m.min, (Vec3{-3, -7, -2}));
    EXPECT_EQ(m.max, (Vec3{2, 5, 4}));
}

}  // namespace
}  // namespace zeph
