// The pilot: plays a level only through the sticks and the fire buttons, as a person
// would. It aims both engines where it wants to be pushed and fires them in a rhythm
// that gives the push it needs, collects every astronaut, then sets the rocket down on
// its legs. When a screen waits for a button it presses on as a player would (types a
// name, closes the rating prompt, plays again), so it plays game after game. It drives
// the end-to-end tests and the attract demo.
#pragma once

#include <deque>
#include <string>

#include "platform/math.h"
#include "platform/scene.h"

namespace zeph {

class World;
class RocketController;
class LevelManager;

class Pilot {
public:
    // Reads the level and writes the input layer; call it before every frame.
    void Drive(World& world);
    const char* phase() const;
    // Seconds of real time the pilot looks at a screen before it presses on.
    double readSeconds = 1.0;
    // What it types when the game asks for a name.
    std::string name = "Pilot";
    // A novice flies with a person's limits: it acts `reactionSeconds` late, pushes each
    // stick one of the keyboard's eight ways, fires on or off, and goes by what the screen
    // shows.
    bool novice = false;
    double reactionSeconds = 0.25;

private:
    struct Command {
        float axes[4] = {0, 0, 0, 0};
        bool fire1 = false, fire2 = false;
    };
    void DriveNow(World& world);
    void ActLate(World& world);
    static bool InView(const World& world, Vec2 at);
    std::deque<std::pair<double, Command>> late_;
    bool hasSeen_ = false;  // the novice's estimate of where the rocket is heading
    Vec2 lastSeenV_, accel_, seenV_;  // commands waiting out the reaction time
    // A screen waits for a button: press on, after a moment to read it. True while one does.
    bool PressOn(World& world);
    enum class Phase { Collect, Settle, Right, Drop };
    // `hold` keeps both buttons down and splays the engines to trim the push instead of
    // tapping: the rocket then counts as under control and swings its nose along its path.
    void Steer(World& world, RocketController& rocket, Vec2 desiredVelocity, float gain, bool hold = false);
    void Release(World& world);
    // The tutorial shows its steering lesson (and not yet the pickup or landing one).
    static bool SteeringLesson(const LevelManager& level);

    Phase phase_ = Phase::Collect;
    double shotsOwed_ = 0;     // shots the thrust demand has asked for and not yet had
    int lastFuel_ = -1;        // both tanks together, to see when a shot has left
    Vec2 trim_;                // slowly learnt push that the rough thrust model misses
    double phaseSince_ = 0;    // game time the phase began
    float landX_ = 0;
    Ref<LevelManager> level_;  // the level flown; a new one starts the pilot afresh
    double screenSince_ = -1;  // real time the waiting screen was first seen
    bool typedName_ = false;
    bool practising_ = false;  // the steering lesson's practice spot is chosen
    Vec2 practice_;
};

}  // namespace zeph
