#include "platform/audio.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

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
    volume_ = v < 0 ? 0 : (v > 1 ? 1 : v);
    if (backend_) backend_->SetListenerVolume(volume_);
}

std::string AudioSystem::ClipPath(const AudioClip& clip) const {
    return impl_->folder + "/" + clip.name + ".wav";
}

namespace {

// Length of a PCM WAV file from its header: data bytes / (rate * channels * bytes).
double WavLength(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    char riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4)) return -1;
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    for (;;) {
        char id[4];
        uint32_t size;
        if (!in.read(id, 4) || !in.read(reinterpret_cast<char*>(&size), 4)) return -1;
        if (!std::memcmp(id, "fmt ", 4)) {
            char fmt[16];
            if (size < 16 || !in.read(fmt, 16)) return -1;
            std::memcpy(&channels, fmt + 2, 2);
            std::memcpy(&rate, fmt + 4, 4);
            std::memcpy(&bits, fmt + 14, 2);
            in.seekg(size - 16, std::ios::cur);
        } else if (!std::memcmp(id, "data", 4)) {
            if (!rate || !channels || !bits) return -1;
            return static_cast<double>(size) / (rate * channels * (bits / 8.0));
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
}

}  // namespace

double AudioSystem::ClipLength(const AudioClip& clip) {
    auto it = impl_->lengths.find(clip.name);
    if (it != impl_->lengths.end()) return it->second;
    double len = WavLength(ClipPath(clip));
    if (len < 0) {
        if (impl_->reported.insert(clip.name).second)
            impl_->log.Warning("sound clip '" + clip.name + "' is missing or not a PCM WAV: " + ClipPath(clip));
        len = 0;
    }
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
    Stop();
    AudioSystem& audio = world().audio();
    length_ = audio.ClipLength(clip);
    startedAt_ = world().time.realtimeSinceStartup;
    playingPitch_ = pitch > 0.01f ? pitch : 0.01f;
    ++playCount_;
    if (audio.backend() && length_ > 0)
        voice_ = audio.backend()->Play(audio.ClipPath(clip), pitch, volume, loop);
}

void AudioSource::Stop() {
    if (voice_ && !IsDestroyed())
        if (auto* b = world().audio().backend()) b->Stop(voice_);
    voice_ = 0;
    startedAt_ = -1;
}

bool AudioSource::isPlaying() const {
    if (startedAt_ < 0 || length_ <= 0) return false;
    if (loop) return true;
    return (world().time.realtimeSinceStartup - startedAt_) * playingPitch_ < length_;
}

void RegisterAudioComponents(ComponentRegistry& registry) { registry.Add<AudioSource>("AudioSource"); }

}  // namespace zeph
