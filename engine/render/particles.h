// The particles of one effect, simulated in world space so a flame trails behind a
// moving rocket. Pure simulation: the world renderer keeps one per effect on screen and
// draws what it holds. The look (rate, lifetime, speed, spread) is the effect's content.
#pragma once

#include <random>
#include <vector>

#include "platform/effects.h"
#include "platform/math.h"

namespace zeph {

struct Particle {
    Vec2 position;
    Vec2 velocity;
    float age = 0;
    float life = 1;  // seconds this one lives, a little under the effect's lifetime
};

class ParticleEmitter {
public:
    // Advances `dt` seconds: ages and moves what is alive, drops the dead, and while
    // `emitting` adds `rate` per second spread along the path from the last origin to
    // `origin`, flying along `down` turned up to `spread` degrees either way.
    void Step(float dt, const ParticleEffect& look, bool emitting, Vec2 origin, Vec2 down, std::minstd_rand& rng);
    const std::vector<Particle>& particles() const { return particles_; }

private:
    std::vector<Particle> particles_;
    float carry_ = 0;  // the part of a particle owed from earlier steps
    Vec2 lastOrigin_;
    bool hasOrigin_ = false;
};

}  // namespace zeph
