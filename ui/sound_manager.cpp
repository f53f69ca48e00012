/*
 * Plays effects on two sources, efxSource and one for the player. Both public calls go through
 * Prepare, which draws a clip and a pitch and sets them on the source; the caller then decides
 * whether to start it. RandomizeSfx starts it each time, RandomizePlayerSfx only when its source
 * is silent.
 */
#include "ui/sound_manager.h"

#include "platform/world.h"

namespace zeph {

void SoundManager::Describe(TypeBuilder<SoundManager>& b) {
    b.Field("efxSource", &SoundManager::efxSource)
        .Field("playerEfxSource", &SoundManager::playerEfxSource)
        .Field("musicSource", &SoundManager::musicSource)
        .Field("ambientSound", &SoundManager::ambientSound)
        .Field("buttonSound", &SoundManager::buttonSound)
        .Field("rewardSound", &SoundManager::rewardSound)
        .Field("notice", &SoundManager::notice)
        .Field("leadersSound", &SoundManager::leadersSound)
        .Field("winSound", &SoundManager::winSound)
        .Field("failSound", &SoundManager::failSound)
        .Field("manDieSound", &SoundManager::manDieSound)
        .Field("pickupSound", &SoundManager::pickupSound)
        .Field("flameSound", &SoundManager::flameSound)
        .Field("lowPitchRange", &SoundManager::lowPitchRange)
        .Field("highPitchRange", &SoundManager::highPitchRange);
}

bool SoundManager::Prepare(AudioSource* source, const std::vector<AudioClip>& clips,
                           const char* what) {
    // Tested before the source, so an empty list gives no warning even where no source is set.
    if (clips.empty()) return false;  // nothing asked for; stay silent
    if (!source) {
        world().log().Warning(std::string("SoundManager: no ") + what + " set; effect not played");
        return false;
    }
    // Index before pitch, so a seeded run draws the same sounds.
    int index = world().random.Range(0, static_cast<int>(clips.size()));
    // With the default limits the pitch falls between 0.95 and 1.05.
    float pitch = world().random.Range(lowPitchRange, highPitchRange);
    source->pitch = pitch;
    source->clip = clips[static_cast<size_t>(index)];
    return true;
}

void SoundManager::RandomizeSfx(const std::vector<AudioClip>& clips) {
    AudioSource* source = efxSource.get();
    if (!Prepare(source, clips, "efxSource")) return;
    source->Play();
}

void SoundManager::RandomizePlayerSfx(const std::vector<AudioClip>& clips) {
    AudioSource* source = playerEfxSource.get();
    // Prepare comes before the playing test, so a call during a sound still draws a clip and a
    // pitch.
    if (!Prepare(source, clips, "playerEfxSource")) return;
    // The flame is asked for at every shot; restarting it each time would stutter.
    if (!source->isPlaying()) source->Play();
}

}  // namespace zeph
