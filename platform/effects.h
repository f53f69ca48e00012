// Particle effects (flames, bursts, death effects): play and stop. What they emit is
// content, read by the renderer; the game only switches them.
#pragma once

#include "platform/scene.h"

namespace zeph {

class ParticleEffect : public Component {
public:
    bool playOnAwake = false;
    bool loop = true;
    float duration = 1;  // seconds of emission when not looping
    // Look, for the renderer: emission per second, lifetime, speed, sizes, colours.
    float rate = 30;
    float lifetime = 0.5f;
    float speed = 2;
    float startSize = 0.3f;
    float endSize = 0.05f;
    Color startColor{1, 0.8f, 0.3f, 1};
    Color endColor{1, 0.2f, 0, 0};
    float spread = 20;  // degrees either side of the object's local -y
    static void Describe(TypeBuilder<ParticleEffect>& b);

    void Play();
    void Stop();
    bool isPlaying() const;
    int playCount() const { return playCount_; }
    void Awake() override {
        if (playOnAwake) Play();
    }

private:
    bool playing_ = false;
    double startedAt_ = 0;
    int playCount_ = 0;
};

void RegisterEffectComponents(ComponentRegistry& registry);

}  // namespace zeph
