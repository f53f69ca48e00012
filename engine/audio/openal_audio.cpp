/*
 * Plays clips on a fixed pool of OpenAL sources made at the start. A play request finds or loads
 * the file's buffer, picks a source, taking one from an older sound if need be, and returns a
 * number by which the caller can stop it. Buffers are kept by path until the backend goes, so
 * repeats cost no file reading. Each public call that reaches OpenAL makes this backend's context
 * current first, and the private helpers rely on that.
 */
#include "engine/audio/openal_audio.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "engine/audio/wav_file.h"
#include "platform/log.h"

namespace zeph {

namespace {

// Enough for the three channels the game plays at once, with room for effects that
// overlap while they ring out.
constexpr int kVoices = 16;

class OpenAlBackend final : public AudioBackend {
public:
    // Takes over the device and context; the destructor frees both.
    OpenAlBackend(Log& log, ALCdevice* device, ALCcontext* context) : log_(log), device_(device), context_(context) {
        MakeCurrent();
        for (int i = 0; i < kVoices; ++i) {
            ALuint source = 0;
            alGenSources(1, &source);
            // A device may offer fewer sources than asked for; the pool is then what was made so
            // far, possibly nothing.
            if (alGetError() != AL_NO_ERROR) break;
            // A flat 2D game: every sound sits on the listener, none fades with distance.
            alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(source, AL_POSITION, 0, 0, 0);
            alSourcef(source, AL_ROLLOFF_FACTOR, 0);
            voices_.push_back({source});
        }
    }

    // The order matters: OpenAL will not delete a buffer that a source still holds, and a context
    // must be released and destroyed before its device is closed.
    ~OpenAlBackend() override {
        MakeCurrent();
        for (Voice& v : voices_) {
            alSourceStop(v.source);
            alDeleteSources(1, &v.source);
        }
        for (auto& [path, buffer] : buffers_)
            if (buffer) alDeleteBuffers(1, &buffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        alcCloseDevice(device_);
    }

    bool HasVoices() const { return !voices_.empty(); }

    void SetListenerVolume(float volume) override {
        MakeCurrent();
        alListenerf(AL_GAIN, std::max(volume, 0.0f));
    }

    int Play(const std::string& clipPath, float pitch, float volume, bool loop) override {
        MakeCurrent();
        ALuint buffer = Buffer(clipPath);
        // 0 means nothing was started; real voice numbers begin at 1.
        if (!buffer) return 0;
        Voice& v = FreeVoice();
        // OpenAL refuses a new buffer on a source that is playing or paused, so it is stopped
        // first.
        alSourceStop(v.source);
        alSourcei(v.source, AL_BUFFER, static_cast<ALint>(buffer));
        // OpenAL accepts only a pitch above zero, and no negative gain.
        alSourcef(v.source, AL_PITCH, std::clamp(pitch, 0.05f, 4.0f));
        alSourcef(v.source, AL_GAIN, std::max(volume, 0.0f));
        alSourcei(v.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alSourcePlay(v.source);
        v.pausedByUs = false;
        if (paused_) {
            // Asked while the game is in the background: it will be heard on return.
            alSourcePause(v.source);
            v.pausedByUs = true;
        }
        v.loop = loop;
        v.started = ++clock_;
        // A source taken from an older sound gets a new number. If it was 5 and is now 9, a late
        // Stop(5) matches nothing and does not cut off the new sound.
        v.id = nextId_;
        // Wraps to 1, since Stop ignores zero and negative numbers.
        nextId_ = nextId_ == INT_MAX ? 1 : nextId_ + 1;
        return v.id;
    }

    void Stop(int voice) override {
        if (voice <= 0) return;
        MakeCurrent();
        for (Voice& v : voices_) {
            if (v.id != voice) continue;
            alSourceStop(v.source);
            v.id = 0;
            v.pausedByUs = false;
        }
    }

    void SetPaused(bool paused) override {
        // A repeated call changes nothing, so the marks set by the first pause survive.
        if (paused == paused_) return;
        paused_ = paused;
        MakeCurrent();
        for (Voice& v : voices_) {
            // Just the sources playing at this moment are marked, and only marked ones resume. One
            // that had already finished is not started again.
            if (paused && State(v) == AL_PLAYING) {
                alSourcePause(v.source);
                v.pausedByUs = true;
            } else if (!paused && v.pausedByUs) {
                alSourcePlay(v.source);
                v.pausedByUs = false;
            }
        }
    }

private:
    struct Voice {
        ALuint source = 0;
        int id = 0;
        bool loop = false;
        bool pausedByUs = false;
        unsigned long started = 0;
    };

    // Several backends may live in one process (tests); each call speaks to its own.
    void MakeCurrent() {
        // The current context is shared by the whole process, so another backend may have changed
        // it since the last call.
        if (alcGetCurrentContext() != context_) alcMakeContextCurrent(context_);
    }

    ALint State(const Voice& v) const {
        // The value to fall back on if the query fails: the source then counts as idle.
        ALint state = AL_STOPPED;
        alGetSourcei(v.source, AL_SOURCE_STATE, &state);
        return state;
    }

    // An idle source if there is one; else the oldest one-shot effect gives way, and only
    // if every source loops does the oldest loop.
    Voice& FreeVoice() {
        Voice* oldestShot = nullptr;
        Voice* oldest = nullptr;
        for (Voice& v : voices_) {
            ALint state = State(v);
            if ((state == AL_STOPPED || state == AL_INITIAL) && !v.pausedByUs) return v;
            // With a loop started at 2 and effects at 7 and 9, the effect from 7 gives way
            // although the loop is older.
            if (!v.loop && (!oldestShot || v.started < oldestShot->started)) oldestShot = &v;
            if (!oldest || v.started < oldest->started) oldest = &v;
        }
        // The pool must not be empty here, or there is nothing to return; OpenOpenAlBackend turns
        // away a backend without voices.
        return oldestShot ? *oldestShot : *oldest;
    }

    // Each file is read once; one that cannot be read is said once and stays silent.
    ALuint Buffer(const std::string& path) {
        auto it = buffers_.find(path);
        if (it != buffers_.end()) return it->second;
        ALuint buffer = 0;
        WavData wav;
        std::string error;
        if (!ReadWav(path, wav, error)) {
            log_.Warning("cannot play " + path + ": " + error);
        } else {
            ALenum format = wav.channels == 1 ? (wav.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                              : (wav.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
            // Clears any error left by earlier calls, so the check below speaks of this upload
            // alone.
            alGetError();
            alGenBuffers(1, &buffer);
            // OpenAL copies the samples, so they can be dropped when this function ends.
            alBufferData(buffer, format, wav.samples.data(), static_cast<ALsizei>(wav.samples.size()),
                         wav.sampleRate);
            if (ALenum err = alGetError(); err != AL_NO_ERROR) {
                log_.Warning("cannot play " + path + ": the sound device refused it (OpenAL error " +
                             std::to_string(err) + ")");
                alDeleteBuffers(1, &buffer);
                buffer = 0;
            }
        }
        // A failure is stored as 0 too, which is what keeps it from being read and logged again.
        buffers_[path] = buffer;
        return buffer;
    }

    Log& log_;
    ALCdevice* device_;
    ALCcontext* context_;
    std::vector<Voice> voices_;
    std::map<std::string, ALuint> buffers_;
    int nextId_ = 1;
    unsigned long clock_ = 0;
    bool paused_ = false;
};

}  // namespace

std::unique_ptr<AudioBackend> OpenOpenAlBackend(Log& log) {
    // Null asks for the system's default device.
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        log.Info("no sound device: running silent");
        return nullptr;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        log.Info("no sound device: running silent");
        return nullptr;
    }
    const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
    // From here the backend owns device and context, so the early return below frees them through
    // its destructor.
    auto backend = std::make_unique<OpenAlBackend>(log, device, context);
    if (!backend->HasVoices()) {
        log.Info("the sound device has no voices: running silent");
        return nullptr;
    }
    log.Info(std::string("sound device: ") + (name ? name : "unnamed"));
    return backend;
}

}  // namespace zeph
