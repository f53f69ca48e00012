// The one place the game plays its effects through: named clips and three sources. A
// caller hands over a list of clips; one is picked at random and played at a pitch a
// little off 1, so repeated effects do not sound mechanical.
#pragma once

#include <vector>

#include "platform/audio.h"
#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

class SoundManager : public PersistentSingleton<SoundManager> {
public:
    Ref<AudioSource> efxSource;
    Ref<AudioSource> playerEfxSource;
    Ref<AudioSource> musicSource;
    // `instance` comes from PersistentSingleton.
    std::vector<AudioClip> ambientSound;
    AudioClip buttonSound;
    AudioClip rewardSound;
    AudioClip notice;
    AudioClip leadersSound;
    AudioClip winSound;
    AudioClip failSound;
    AudioClip manDieSound;
    AudioClip pickupSound;
    AudioClip flameSound;
    float lowPitchRange = 0.95f;
    float highPitchRange = 1.05f;

    static void Describe(TypeBuilder<SoundManager>& b);

    // Plays one of `clips` on the effects source, cutting whatever it played.
    void RandomizeSfx(const std::vector<AudioClip>& clips);
    // Plays one of `clips` on the player's source unless that source is still sounding.
    void RandomizePlayerSfx(const std::vector<AudioClip>& clips);

private:
    // Picks the clip and pitch and puts them on `source`; false when there is nothing to
    // play (empty list, no source).
    bool Prepare(AudioSource* source, const std::vector<AudioClip>& clips, const char* what);
};

}  // namespace zeph
