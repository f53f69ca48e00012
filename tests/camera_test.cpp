// The camera rig: where it aims, how it gets there without overshooting, and how a shake
// rises and dies away.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "camera/camera_control.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

using test::TestWorld;

constexpr float kStep = 0.02f;  // one physics step per frame

// Each test gets its own world. The helpers return raw pointers to objects made in it, which the
// tests never delete themselves.
class CameraTest : public testing::Test {
protected:
    CameraControl* MakeCamera(Vec3 at, Vec3 offset = {}) {
        GameObject* o = world().CreateObject("Camera");
        o->transform.SetPosition(at);
        auto* cam = o->AddComponent<CameraControl>();
        cam->offset = offset;
        cam->smoothTime = 3;  // start-up tightens it whatever the scene says
        return cam;
    }
    Transform* Target(Vec3 at) {
        GameObject* o = world().CreateObject("Target");
        o->transform.SetPosition(at);
        return &o->transform;
    }
    World& world() { return *t_.world; }

    TestWorld t_;
};

TEST_F(CameraTest, AimsAtTheMiddleOfItsTargetsPlusOffset) {
    struct Case {
        const char* what;
        std::vector<Vec3> targets;
        Vec3 goal;
    };
    const Vec3 offset{0, 1, -10};
    // The middle is that of the bounding box, not the average. In the last case y runs from -2 to
    // 6, so the middle is 2 and the offset makes it 3; averaging 1, 6 and -2 would give about
    // 2.67.
    const Case cases[] = {
        {"one target", {{3, 4, 0}}, {3, 5, -10}},
        {"two targets", {{0, 0, 0}, {10, 4, 0}}, {5, 3, -10}},
        {"three, the first inside the others' box", {{1, 1, 0}, {-2, 6, 0}, {4, -2, 0}}, {1, 3, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh world for each case keeps the fixture's world and earlier targets out of the
        // result.
        TestWorld t;
        GameObject* o = t.world->CreateObject("Camera");
        auto* cam = o->AddComponent<CameraControl>();
        cam->offset = offset;
        for (Vec3 p : c.targets) {
            GameObject* target = t.world->CreateObject("Target");
            target->transform.SetPosition(p);
            cam->cameraTargets.push_back(&target->transform);
        }
        t.Run(1.0, kStep);
        Vec3 at = o->transform.position();
        EXPECT_NEAR(at.x, c.goal.x, 1e-3f);
        EXPECT_NEAR(at.y, c.goal.y, 1e-3f);
        EXPECT_NEAR(at.z, c.goal.z, 1e-3f);
    }
}

// The target lies to the right and below, so x must only rise and y only fall. Checking each frame
// against both the last position and the goal catches an overshoot that later settles back.
TEST_F(CameraTest, ClosesOnItsGoalQuicklyWithoutEverPassingIt) {
    CameraControl* cam = MakeCamera({0, 0, -10});
    cam->cameraTargets.push_back(Target({8, -6, -10}));
    Transform& t = cam->transform();
    world().Frame(kStep);
    // MakeCamera set 3, so this value shows that start-up has run, which takes the frame above.
    EXPECT_FLOAT_EQ(cam->smoothTime, 0.04f);

    float lastX = t.position().x, lastY = t.position().y;
    for (int i = 0; i < 40; ++i) {
        world().Frame(kStep);
        const Vec3 p = t.position();
        EXPECT_GE(p.x, lastX);
        EXPECT_LE(p.x, 8.0f);
        EXPECT_LE(p.y, lastY);
        EXPECT_GE(p.y, -6.0f);
        lastX = p.x;
        lastY = p.y;
    }
    EXPECT_NEAR(lastX, 8, 1e-3f);  // under a second: a burst never loses the rocket
    EXPECT_NEAR(lastY, -6, 1e-3f);
}

TEST_F(CameraTest, HoldsWhenItsFirstTargetIsGoneAndSkipsOthersThatAre) {
    CameraControl* cam = MakeCamera({0, 0, 0});
    Transform* first = Target({0, 0, 0});
    Transform* gone = Target({100, 100, 0});
    // If the removed target still counted, the box would reach (100, 100) and its middle would be
    // (50, 50). Without it the box runs from (0, 0) to (4, 2), giving (2, 1).
    cam->cameraTargets = {first, gone, Target({4, 2, 0})};
    world().Destroy(&gone->gameObject());
    world().Frame(kStep);

    // A removed target drops out of the box instead of breaking the follow.
    EXPECT_EQ(cam->GetCenterPoint(), Vec3(2, 1, 0));
    for (int i = 0; i < 50; ++i) world().Frame(kStep);
    EXPECT_NEAR(cam->transform().position().x, 2, 1e-3f);

    world().Destroy(&first->gameObject());
    world().Frame(kStep);
    const Vec3 held = cam->transform().position();
    // The new target would pull the middle to x = -23, between -50 and 4, if the camera still
    // followed the rest. Exact equality below shows it does not move at all.
    cam->cameraTargets.push_back(Target({-50, 0, 0}));
    for (int i = 0; i < 20; ++i) world().Frame(kStep);
    EXPECT_EQ(cam->transform().position(), held);
}

// A strength of 0.7 falling by 1.4 per second lasts 0.5 seconds, or 30 frames at 60 per second.
TEST_F(CameraTest, ShakeStaysWithinItsStrengthAndDiesOutInStrengthOverDecay) {
    const double frame = 1.0 / 60;
    CameraControl* cam = MakeCamera({0, 0, 0});  // no targets: only the shake moves it
    world().Frame(frame);
    cam->ScreenShake(0.7f);

    Vec3 last = cam->transform().position();
    int moved = 0;
    for (int i = 0; i < 40; ++i) {
        world().Frame(frame);
        const Vec3 p = cam->transform().position();
        // The bound applies to one frame's step, not to the distance from the start. At i = 15 a
        // quarter second is spent, leaving 0.35.
        const Vec3 jolt = p - last;
        last = p;
        // The strength the jolt was drawn with: 0.7 less 1.4 per second already spent.
        const float strength = std::max(0.0f, 0.7f - 1.4f * static_cast<float>(i * frame));
        EXPECT_LE(std::fabs(jolt.x), strength + 1e-5f) << "frame " << i;
        EXPECT_LE(std::fabs(jolt.y), strength + 1e-5f) << "frame " << i;
        EXPECT_EQ(jolt.z, 0);
        if (jolt.x != 0 || jolt.y != 0) ++moved;
        if (i > 31) {
            EXPECT_EQ(jolt, Vec3(0, 0, 0)) << "still shaking " << (i + 1) * frame << " s in";
        }
    }
    // The limits above would also pass for a camera that never moves, so most of the roughly 30
    // shaking frames must show movement.
    EXPECT_GE(moved, 25);
}

TEST_F(CameraTest, ShakeRequestedWhilePausedIsIgnored) {
    CameraControl* cam = MakeCamera({1, 2, 3});
    world().Frame(kStep);
    world().time.timeScale = 0;
    // Frames are run both paused and resumed afterwards, so a request that was merely held back
    // until time moves again would fail too.
    cam->ScreenShake(2);
    for (int i = 0; i < 5; ++i) world().Frame(kStep);
    world().time.timeScale = 1;
    for (int i = 0; i < 5; ++i) world().Frame(kStep);
    EXPECT_EQ(cam->transform().position(), Vec3(1, 2, 3));
}

}  // namespace
}  // namespace zeph
