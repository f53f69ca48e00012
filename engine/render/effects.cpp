#include "platform/effects.h"

#include "platform/world.h"

namespace zeph {

void ParticleEffect::Describe(TypeBuilder<ParticleEffect>& b) {
    b.Field("playOnAwake", &ParticleEffect::playOnAwake)
        .Field("loop", &ParticleEffect::loop)
        .Field("duration", &ParticleEffect::duration, ranges::kSeconds)
        // Rate times lifetime is how many live at once: a few thousand at most.
        .Field("rate", &ParticleEffect::rate, FieldRange{0, 1000})
        .Field("lifetime", &ParticleEffect::lifetime, FieldRange{0, 10})
        .Field("speed", &ParticleEffect::speed, ranges::kCoordinate)
        .Field("startSize", &ParticleEffect::startSize, ranges::kLength)
        .Field("endSize", &ParticleEffect::endSize, ranges::kLength)
        .Field("startColor", &ParticleEffect::startColor)
        .Field("endColor", &ParticleEffect::endColor)
        .Field("spread", &ParticleEffect::spread, FieldRange{0, 360});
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
