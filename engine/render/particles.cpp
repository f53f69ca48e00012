#include "engine/render/particles.h"

#include <algorithm>
#include <cmath>

namespace zeph {

namespace {

// A small spread of speed and life keeps a stream of particles from looking like beads
// on a string; life only ever shortens, so nothing outlives the effect's lifetime.
constexpr float kSpeedJitter = 0.15f;
constexpr float kLifeJitter = 0.2f;
// Far more than any effect in the game emits; guards against a wild rate in content.
constexpr size_t kMaxParticles = 4000;

float Uniform(std::minstd_rand& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

}  // namespace

void ParticleEmitter::Step(float dt, const ParticleEffect& look, bool emitting, Vec2 origin, Vec2 down,
                           std::minstd_rand& rng) {
    if (dt < 0) dt = 0;
    for (Particle& p : particles_) {
        p.age += dt;
        p.position += p.velocity * dt;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });

    if (!hasOrigin_) lastOrigin_ = origin;
    hasOrigin_ = true;
    const Vec2 from = lastOrigin_;
    lastOrigin_ = origin;
    if (!emitting || look.lifetime <= 0 || look.rate <= 0) {
        carry_ = 0;
        return;
    }

    carry_ += look.rate * dt;
    const int count = static_cast<int>(carry_);
    carry_ -= static_cast<float>(count);
    const float baseAngle = std::atan2(down.y, down.x);
    for (int k = 0; k < count && particles_.size() < kMaxParticles; ++k) {
        // Born evenly through the step: the earliest has flown the longest, and each
        // leaves from where the emitter was at its moment of birth.
        const float age = dt * (static_cast<float>(count - k) - 0.5f) / static_cast<float>(count);
        const float along = dt > 0 ? 1 - age / dt : 1;
        const float angle = baseAngle + Uniform(rng, -look.spread, look.spread) * kDeg2Rad;
        const float speed = look.speed * Uniform(rng, 1 - kSpeedJitter, 1 + kSpeedJitter);
        Particle p;
        p.velocity = Vec2{std::cos(angle), std::sin(angle)} * speed;
        p.life = look.lifetime * Uniform(rng, 1 - kLifeJitter, 1);
        if (age >= p.life) continue;  // born and gone within one long step
        p.age = age;
        p.position = from + (origin - from) * along + p.velocity * p.age;
        particles_.push_back(p);
    }
}

}  // namespace zeph
