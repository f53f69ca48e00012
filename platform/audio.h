// Sound as the game sees it: clips named by content, audio sources that play them with a
// pitch, and one listener volume over everything. Where no sound device exists (headless
// runs, CI) the same calls keep the same state, so the game cannot tell the difference.
#pragma once

#include <memory>
#include <string>

#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

// A clip by name: content/sounds/NAME.wav. Its length is read from the file when the
// clip is first played; a missing file is logged once and plays as silence, a file that
// is there but damaged is a content error naming it.
struct AudioClip {
    std::string name;
    explicit operator bool() const { return !name.empty(); }
    bool operator==(const AudioClip&) const = default;
};

template <>
struct FieldCodec<AudioClip> {
    static void Read(const Json& j, AudioClip& out, LoadContext& ctx);
};

// What a device backend does; the engine supplies one (or none).
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual void SetListenerVolume(float volume) = 0;
    // Returns a voice id (>0) or 0 when it could not play.
    virtual int Play(const std::string& clipPath, float pitch, float volume, bool loop) = 0;
    virtual void Stop(int voice) = 0;
    virtual void SetPaused(bool paused) = 0;
};

// The run's audio: clip lengths, the listener volume, and the backend if there is one.
class AudioSystem {
public:
    AudioSystem(class Log& log, std::string soundsFolder);
    ~AudioSystem();
    void SetBackend(AudioBackend* backend) { backend_ = backend; }
    AudioBackend* backend() const { return backend_; }
    float listenerVolume() const { return volume_; }
    void SetListenerVolume(float v);
    // Seconds; 0 for a clip whose file is missing. Throws ContentError, naming the file,
    // for one that is there but cannot be read as a sound.
    double ClipLength(const AudioClip& clip);
    std::string ClipPath(const AudioClip& clip) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    AudioBackend* backend_ = nullptr;
    float volume_ = 1;
};

class AudioSource : public Component {
public:
    AudioClip clip;
    float pitch = 1;
    float volume = 1;
    bool loop = false;
    bool playOnAwake = false;
    static void Describe(TypeBuilder<AudioSource>& b);

    // Starts the clip from the beginning, cutting whatever this source played.
    void Play();
    void Stop();
    // Sounds in real time: a paused game does not stop a sound that is playing.
    bool isPlaying() const;
    // How many times Play() started a sound (tests and reports look at it).
    int playCount() const { return playCount_; }

    void Awake() override;
    void OnDisable() override { Stop(); }
    void OnDestroy() override { Stop(); }

private:
    double startedAt_ = -1;
    double length_ = 0;
    float playingPitch_ = 1;
    int voice_ = 0;
    int playCount_ = 0;
};

void RegisterAudioComponents(ComponentRegistry& registry);

}  // namespace zeph
