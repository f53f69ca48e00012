/*
 * Turns clip names into files, lengths and playing voices. A source asks the audio system for the
 * clip's length, notes the time it started, and hands the file to the backend if there is one.
 * Whether it still plays is worked out from that clock and not asked of the device, so a silent
 * run gives the same answers.
 */
#include "platform/audio.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "engine/audio/wav_file.h"

#include "platform/log.h"
#include "platform/world.h"

namespace zeph {

void FieldCodec<AudioClip>::Read(const Json& j, AudioClip& out, LoadContext& ctx) {
    if (j.is_null()) {
        out = {};
        return;
    }
    if (!j.is_string() || j.get<std::string>().empty())
        ctx.Fail(std::string("expected a sound clip name, got ") + JsonTypeName(j));
    out.name = j.get<std::string>();
    // The name becomes part of a file path in ClipPath, so separators and dots are refused here.
    for (char c : out.name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            ctx.Fail("a sound clip name is letters, digits, '_' and '-': '" + out.name + "'");
}

struct AudioSystem::Impl {
    Log& log;
    std::string folder;
    std::map<std::string, double> lengths;
    std::set<std::string> reported;
};

AudioSystem::AudioSystem(Log& log, std::string soundsFolder)
    : impl_(std::make_unique<Impl>(Impl{log, std::move(soundsFolder), {}, {}})) {}

AudioSystem::~AudioSystem() = default;

void AudioSystem::SetListenerVolume(float v) {
    // Kept even with no backend.
    volume_ = v < 0 ? 0 : (v > 1 ? 1 : v);
    if (backend_) backend_->SetListenerVolume(volume_);
}

std::string AudioSystem::ClipPath(const AudioClip& clip) const {
    return impl_->folder + "/" + clip.name + ".wav";
}

double AudioSystem::ClipLength(const AudioClip& clip) {
    auto it = impl_->lengths.find(clip.name);
    if (it != impl_->lengths.end()) return it->second;
    // The length is the samples' as the device gets them, not a header's claim: a plain
    // clip's headers are checked against the file and give it without decoding (a level
    // starts two clips, one a megabyte of music); any other file is read whole.
    const std::string path = ClipPath(clip);
    double len = 0;
    // With an error code the check does not throw; a path that cannot be examined counts as
    // missing.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (impl_->reported.insert(clip.name).second)
            impl_->log.Warning("sound clip '" + clip.name + "' is missing: " + path);
    } else if (std::optional<double> plain = PlainWavSeconds(path)) {
        len = *plain;
    } else {
        WavData wav;
        std::string error;
        // A file that is there but cannot be read is broken content, not a missing extra.
        if (!ReadWav(path, wav, error)) throw ContentError(path + ": a damaged sound file: " + error);
        len = wav.Seconds();
    }
    // A missing clip is remembered as 0 seconds. A damaged one throws before this line, so it is
    // read again on the next call.
    impl_->lengths[clip.name] = len;
    return len;
}

void AudioSource::Describe(TypeBuilder<AudioSource>& b) {
    b.Field("clip", &AudioSource::clip)
        .Field("pitch", &AudioSource::pitch, FieldRange{0, 100})
        .Field("volume", &AudioSource::volume, FieldRange{0, 100})
        .Field("loop", &AudioSource::loop)
        .Field("playOnAwake", &AudioSource::playOnAwake);
}

void AudioSource::Awake() {
    if (playOnAwake && enabled()) Play();
}

void AudioSource::Play() {
    if (!clip || !isActiveAndEnabled()) return;
    // A source has one voice at most: starting again cuts off its earlier sound.
    Stop();
    AudioSystem& audio = world().audio();
    length_ = audio.ClipLength(clip);
    startedAt_ = world().time.realtimeSinceStartup;
    // Fixed at the start, so a later change of pitch does not alter the reckoned end of this
    // sound.
    playingPitch_ = pitch > 0.01f ? pitch : 0.01f;
    ++playCount_;
    if (audio.backend() && length_ > 0)
        voice_ = audio.backend()->Play(audio.ClipPath(clip), pitch, volume, loop);
}

void AudioSource::Stop() {
    // A destroyed source no longer reaches for its world; only its own fields are reset.
    if (voice_ && !IsDestroyed())
        if (auto* b = world().audio().backend()) b->Stop(voice_);
    voice_ = 0;
    startedAt_ = -1;
}

bool AudioSource::isPlaying() const {
    // A missing clip has length 0 and does not count as playing, even when looped.
    if (startedAt_ < 0 || length_ <= 0) return false;
    if (loop) return true;
    // A 3 second clip at pitch 1.5 is over after 2 real seconds, as 2 * 1.5 is no longer below 3.
    return (world().time.realtimeSinceStartup - startedAt_) * playingPitch_ < length_;
}

void RegisterAudioComponents(ComponentRegistry& registry) { registry.Add<AudioSource>("AudioSource"); }

}  // namespace zeph
