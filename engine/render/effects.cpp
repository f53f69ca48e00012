#include "platform/effects.h"

#include "platform/world.h"

namespace zeph {

void ParticleEffect::Describe(TypeBuilder<ParticleEffect>& b) {
    b.Field("playOnAwake", &ParticleEffect::playOnAwake)
        .Field("loop", &ParticleEffect::loop)
        .Field("duration", &ParticleEffect::duration)
        .Field("rate", &ParticleEffect::rate)
        .Field("lifetime", &ParticleEffect::lifetime)
        .Field("speed", &ParticleEffect::speed)
        .Field("startSize", &ParticleEffect::startSize)
        .Field("endSize", &ParticleEffect::endSize)
        .Field("startColor", &ParticleEffect::startColor)
        .Field("endColor", &ParticleEffect::endColor)
        .Field("spread", &ParticleEffect::spread);
}

void ParticleEffect::Play() {
    // Playing an effect that already plays keeps it going rather than restarting it.
    if (isPlaying()) return;
    playing_ = true;
    startedAt_ = world().time.time;
    ++playCount_;
}

void ParticleEffect::Stop() { playing_ = false; }

bool ParticleEffect::isPlaying() const {
    if (!playing_) return false;
    return loop || world().time.time - startedAt_ < duration;
}

void RegisterEffectComponents(ComponentRegistry& registry) { registry.Add<ParticleEffect>("ParticleEffect"); }

}  // namespace zeph
