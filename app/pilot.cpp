#include "app/pilot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "flight/bot_rocket_controller.h"
#include "flight/rocket_controller.h"
#include "game/level_manager.h"
#include "level/check_point.h"
#include "platform/input.h"
#include "platform/physics2d.h"
#include "platform/render.h"
#include "platform/widgets.h"
#include "platform/world.h"
#include "ui/ui_manager.h"

namespace zeph {

namespace {

// What two engines firing flat out give, in units/s^2. The pilot only needs it roughly:
// it closes the loop on the velocity it sees, not on this number.
constexpr float kFullThrust = 105;
// Gravity scales the rocket controller sets by altitude.
constexpr float kGravityHigh = 7, kGravityLow = 10;
constexpr float kLowAltitude = 4;
// Where the pilot tries its sticks during the steering lesson: above the first lesson's
// 23 and well below the tutorial's astronaut.
constexpr float kPracticeHeight = 26;
// A novice stops higher over its landing spot and comes down to it slower.
constexpr float kNoviceSettleHeight = 9;
constexpr float kNoviceSettleSpeed = 4;

Vec2 Clamp(Vec2 v, float max) {
    float m = v.Magnitude();
    return m > max ? v * (max / m) : v;
}

}  // namespace

bool Pilot::SteeringLesson(const LevelManager& level) {
    UIManager* ui = level.uIManager.get();
    if (!level.tutorialOn || !ui) return false;
    auto shown = [](const Ref<GameObject>& panel) { return panel && panel->activeSelf(); };
    return shown(ui->tutStep2) && !shown(ui->tutStep3) && !shown(ui->tutStep4);
}

bool Pilot::InView(const World& world, Vec2 at) {
    auto* cam = world.FindObjectOfType<Camera>();
    if (!cam) return true;
    Vec2 c = cam->transform().position().xy();
    const float halfH = cam->orthographicSize, halfW = halfH * 9.0f / 16.0f;  // the portrait screen
    return std::fabs(at.x - c.x) <= halfW && std::fabs(at.y - c.y) <= halfH;
}

const char* Pilot::phase() const {
    switch (phase_) {
        case Phase::Collect: return "collect";
        case Phase::Settle: return "settle";
        case Phase::Right: return "right";
        case Phase::Drop: return "drop";
    }
    return "";
}

void Pilot::Release(World& world) {
    Input& in = world.input();
    in.SetButton("Fire1", false);
    in.SetButton("Fire2", false);
    for (const char* a : {"Horizontal", "Vertical", "Horizontal2", "Vertical2"}) in.SetAxis(a, 0);
}

// Fires both engines towards the push that brings the velocity to `desired`.
void Pilot::Steer(World& world, RocketController& rocket, Vec2 desired, float gain, bool hold) {
    Vec2 v = rocket.myRigidBody ? rocket.myRigidBody->velocity() : Vec2{};
    if (novice && hasSeen_) v = seenV_;
    float drag = rocket.myRigidBody ? rocket.myRigidBody->linearDrag() : 0;
    float altitude = rocket.transform().position().y;
    float g = 9.81f * (altitude < kLowAltitude ? kGravityLow : kGravityHigh);
    // What it takes: close the velocity gap, hold off gravity, make up for the air.
    Vec2 error = desired - v;
    // The trim soaks up what the rough thrust figure gets wrong, so the rocket settles on
    // its target instead of hanging beside it.
    trim_ = Clamp(trim_ + error * (0.8f * world.time.unscaledDeltaTime), 25);
    Vec2 accel = error * gain + trim_ + Vec2{0, g} + v * drag;
    float demand = accel.Magnitude() / kFullThrust;
    Vec2 dir = accel.Normalized();
    Input& in = world.input();
    if (hold) {
        // Two engines turned apart by +-a push along their middle with cos(a) of full.
        float a = std::acos(std::clamp(demand, 0.0f, 1.0f));
        Vec2 l{dir.x * std::cos(a) - dir.y * std::sin(a), dir.x * std::sin(a) + dir.y * std::cos(a)};
        Vec2 r{dir.x * std::cos(a) + dir.y * std::sin(a), -dir.x * std::sin(a) + dir.y * std::cos(a)};
        in.SetAxis("Horizontal", l.x);
        in.SetAxis("Vertical", l.y);
        in.SetAxis("Horizontal2", r.x);
        in.SetAxis("Vertical2", r.y);
        in.SetButton("Fire1", true);
        in.SetButton("Fire2", true);
        return;
    }
    in.SetAxis("Horizontal", dir.x);
    in.SetAxis("Vertical", dir.y);
    in.SetAxis("Horizontal2", dir.x);
    in.SetAxis("Vertical2", dir.y);
    // A fraction of full thrust is a fraction of the shots the engines could fire: owe
    // shots at that rate and hold the buttons until the owed one has left (the tanks
    // show it), as a player taps out a rhythm.
    int fuel = SaturatingAdd(rocket.fuelL, rocket.fuelR);  // each tank may be full to the brim of an int
    if (lastFuel_ >= 0 && fuel < lastFuel_) shotsOwed_ -= (lastFuel_ - fuel) / 2.0;
    lastFuel_ = fuel;
    float interval = std::max(rocket.timeBetweenShotsL, static_cast<float>(world.time.unscaledDeltaTime));
    double perFrame = interval > 0 ? world.time.unscaledDeltaTime / interval : 1;
    shotsOwed_ = std::min(shotsOwed_ + std::min(demand, 1.0f) * perFrame, 1.5);
    bool fire = shotsOwed_ >= 1;
    in.SetButton("Fire1", fire);
    in.SetButton("Fire2", fire);
}

bool Pilot::PressOn(World& world) {
    // The buttons that move the game on, in the order a player looks for them.
    // The rating prompt gets its five stars (the fifth star's button, by its object's name).
    static const char* const kOnwards[] = {"rateStar5", "FinishNameAndPlay", "CloseRateQuestion", "ReloadLevel",
                                           "OnOK"};
    Button* onwards = nullptr;
    for (const char* handler : kOnwards)
        if ((onwards = FindButton(world, handler))) break;
    if (!onwards) {
        screenSince_ = -1;
        return false;
    }
    const double now = world.time.realtimeSinceStartup;
    if (screenSince_ < 0) screenSince_ = now;
    if (now - screenSince_ < readSeconds) return true;
    if (onwards->handler == "FinishNameAndPlay" && !typedName_) {
        TypeUiText(world, name);
        typedName_ = true;
        screenSince_ = now;  // and a moment to see it typed
        return true;
    }
    screenSince_ = -1;
    onwards->Press();
    return true;
}

void Pilot::Drive(World& world) {
    DriveNow(world);
    if (novice) ActLate(world);
}

// A person's hands: each stick pushed one of the keyboard's eight ways or let go, and
// what the eyes saw a reaction time ago.
void Pilot::ActLate(World& world) {
    Input& in = world.input();
    Command now;
    const char* const axes[4] = {"Horizontal", "Vertical", "Horizontal2", "Vertical2"};
    float angle[2];
    bool pushed[2];
    for (int stick = 0; stick < 2; ++stick) {
        float x = in.GetAxisRaw(axes[2 * stick]), y = in.GetAxisRaw(axes[2 * stick + 1]);
        pushed[stick] = x * x + y * y >= 0.09f;  // a light touch is no key at all
        angle[stick] = std::atan2(y, x) / (kPi / 4);  // in eighths of a turn
    }
    // Both sticks one way: a player who wants a way between two keys holds one stick on
    // each, so that the two pushes add up to it.
    if (pushed[0] && pushed[1] && std::fabs(angle[0] - angle[1]) < 1e-3f) {
        const float lo = std::floor(angle[0]), frac = angle[0] - lo;
        angle[0] = frac < 0.75f ? lo : lo + 1;
        angle[1] = frac < 0.25f ? lo : lo + 1;
    } else {
        for (float& a : angle) a = std::round(a);
    }
    for (int stick = 0; stick < 2; ++stick) {
        if (!pushed[stick]) continue;
        const float a = angle[stick] * (kPi / 4);
        now.axes[2 * stick] = std::round(std::cos(a));
        now.axes[2 * stick + 1] = std::round(std::sin(a));
    }
    now.fire1 = in.GetButton("Fire1");
    now.fire2 = in.GetButton("Fire2");
    const double t = world.time.realtimeSinceStartup;
    late_.push_back({t, now});
    Command out;  // nothing pressed until the first reaction time has passed
    while (late_.size() > 1 && late_[1].first <= t - reactionSeconds + 1e-9) late_.pop_front();
    if (late_.front().first <= t - reactionSeconds + 1e-9) out = late_.front().second;
    for (int i = 0; i < 4; ++i) in.SetAxis(axes[i], out.axes[i]);
    in.SetButton("Fire1", out.fire1);
    in.SetButton("Fire2", out.fire2);
}

void Pilot::DriveNow(World& world) {
    auto* level = world.FindObjectOfType<LevelManager>();
    if (level && level != level_.get()) {
        // The level scene loaded again: a new flight from the pad.
        Pilot fresh;
        fresh.readSeconds = readSeconds;
        fresh.name = name;
        fresh.novice = novice;
        fresh.reactionSeconds = reactionSeconds;
        fresh.level_ = level;
        *this = fresh;
    }
    auto* rocket = world.FindObjectOfType<RocketController>();
    if (!level || !rocket || level->gameover || !level->canControl || world.time.timeScale == 0) {
        Release(world);
        PressOn(world);
        return;
    }
    Vec3 p3 = rocket->transform().position();
    Vec2 p = p3.xy();
    Vec2 v = rocket->myRigidBody ? rocket->myRigidBody->velocity() : Vec2{};
    // What a novice does now lands a reaction time later: it leads the rocket by as much,
    // from the way it has seen it move and speed up.
    if (novice) {
        const float dt = static_cast<float>(world.time.unscaledDeltaTime);
        if (hasSeen_ && dt > 0) accel_ = accel_ + ((v - lastSeenV_) * (1 / dt) - accel_) * 0.15f;
        lastSeenV_ = v;
        hasSeen_ = true;
        const float T = static_cast<float>(reactionSeconds);
        p = p + v * T + accel_ * (0.5f * T * T);
        v = v + accel_ * T;
        seenV_ = v;
    }
    double now = world.time.time;
    auto enter = [&](Phase next) {
        phase_ = next;
        phaseSince_ = now;
    };

    // In the tutorial's steering lesson a new player tries the sticks where they are and
    // goes for the astronaut only once the next panel says so.
    if (phase_ == Phase::Collect && SteeringLesson(*level)) {
        if (!practising_) practice_ = Vec2{p.x, kPracticeHeight};
        practising_ = true;
        Steer(world, *rocket, Clamp((practice_ - p) * 1.2f, 8), 3.0f);
        return;
    }

    if (phase_ == Phase::Collect) {
        // The nearest astronaut still waiting.
        CheckPoint* best = nullptr;
        float bestDist = std::numeric_limits<float>::max();
        for (CheckPoint* c : world.FindObjectsOfType<CheckPoint>()) {
            if (c->addOnce || !c->enabled()) continue;
            float d = (c->transform().position().xy() - p).SqrMagnitude();
            // A person sees the astronauts on the screen, and only the pointer at its edge
            // for the others: those in view come first.
            if (novice && !InView(world, c->transform().position().xy())) d += 1e6f;
            if (d < bestDist) {
                bestDist = d;
                best = c;
            }
        }
        if (!best || level->checkPointsFinished) {
            landX_ = p.x;
            enter(Phase::Settle);
        } else {
            Vec2 to = best->transform().position().xy() - p;
            // Stay clear of the ground on the way: aim above a target that is low.
            if (p.y < 6) to.y = std::max(to.y, 6.0f - p.y);
            // A novice, seeing late, flies slower so that it can stop in time.
            Steer(world, *rocket, Clamp(to * 1.2f, novice ? 9.0f : 14.0f), 3.0f);
            return;
        }
    }

    // Never set down on top of the rival, should it lie on the ground by the landing spot.
    if (phase_ == Phase::Settle || phase_ == Phase::Right)
        if (auto* rival = world.FindObjectOfType<BotRocketController>()) {
            Vec3 r = rival->transform().position();
            if (r.y < 6 && std::fabs(landX_ - r.x) < 6) {
                landX_ = r.x + (p.x < r.x ? -8.0f : 8.0f);  // on our side of it, not across it
                if (phase_ == Phase::Right) enter(Phase::Settle);
            }
        }

    if (phase_ == Phase::Settle) {
        // Come to a near stop a few units up, over the landing spot.
        Vec2 to = Vec2{landX_, novice ? kNoviceSettleHeight : 7.0f} - p;
        if (novice) {
            // Down gently: a late hand that comes down fast meets the ground hull first.
            Steer(world, *rocket, Clamp(to * 1.0f, kNoviceSettleSpeed), 2.5f);
        } else {
            Steer(world, *rocket, Clamp(to * 1.5f, 8), 3.5f);
        }
        if (to.Magnitude() < 3 && v.Magnitude() < 2.5f) enter(Phase::Right);
        return;
    }

    if (phase_ == Phase::Right) {
        // Rise briskly under full control: the nose swings along the path, so a climb
        // stands it upright.
        Steer(world, *rocket, {(landX_ - p.x) * 1.0f, 2.5f}, 4.0f, true);
        float tilt = std::fabs(WrapAngle(rocket->transform().rotationZ()));
        if ((tilt < 6 && p.y > 6) || now - phaseSince_ > 10 || p.y > 45) enter(Phase::Drop);
        return;
    }

    // Drop: let go and fall onto the legs; near the ground gravity outweighs the engines.
    // A nose that swings too far on the way down is stood up again first.
    float tilt = std::fabs(WrapAngle(rocket->transform().rotationZ()));
    if (tilt > 35 && p.y > 8) {
        enter(Phase::Right);
        return;
    }
    Release(world);
}

}  // namespace zeph
