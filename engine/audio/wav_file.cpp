#include "engine/audio/wav_file.h"

#include <SDL.h>

#include <cstring>
#include <fstream>
#include <memory>

namespace zeph {

namespace {

// Far above any clip of ours (the longest, a music loop, is about a megabyte); a larger
// file is not a sound effect of this game.
constexpr uintmax_t kMaxFileBytes = 64u << 20;

uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// SDL allocates what a chunk's header claims before it reads the chunk: a damaged or
// hostile header could ask for gigabytes. Each chunk must fit in the file that holds it.
bool ChunksFit(const std::vector<uint8_t>& bytes, std::string& error) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) {
        error = "not a RIFF WAVE file";
        return false;
    }
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = Le32(bytes.data() + at + 4);
        size_t room = bytes.size() - at - 8;
        if (size > room) {
            error = "the '" + std::string(reinterpret_cast<const char*>(bytes.data() + at), 4) + "' chunk claims " +
                    std::to_string(size) + " bytes, the file holds " + std::to_string(room) + " after it (cut short?)";
            return false;
        }
        at += 8 + size + (size & 1);
    }
    return true;
}

}  // namespace

bool ReadWav(const std::filesystem::path& file, WavData& out, std::string& error) {
    out = {};
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        error = "cannot open the file";
        return false;
    }
    if (size > kMaxFileBytes) {
        error = "too large for a sound clip (" + std::to_string(size) + " bytes)";
        return false;
    }
    std::vector<uint8_t> bytes(size);
    std::ifstream in(file, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        error = "cannot read the file";
        return false;
    }
    if (!ChunksFit(bytes, error)) return false;

    // A ragged last frame is dropped, as a device buffer takes whole frames only.
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "dropframe");
    SDL_AudioSpec source;
    Uint8* raw = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1, &source, &raw, &length)) {
        error = SDL_GetError();
        return false;
    }
    std::unique_ptr<Uint8, void (*)(Uint8*)> wav(raw, SDL_FreeWAV);

    const SDL_AudioFormat format = source.format == AUDIO_U8 ? AUDIO_U8 : AUDIO_S16SYS;
    const Uint8 channels = source.channels > 2 ? 2 : source.channels;
    SDL_AudioCVT cvt;
    int needed = SDL_BuildAudioCVT(&cvt, source.format, source.channels, source.freq, format, channels, source.freq);
    if (needed < 0) {
        error = std::string("cannot convert its samples: ") + SDL_GetError();
        return false;
    }
    if (needed == 0) {
        out.samples.assign(raw, raw + length);
    } else {
        std::vector<uint8_t> work(static_cast<size_t>(length) * cvt.len_mult);
        std::memcpy(work.data(), raw, length);
        cvt.buf = work.data();
        cvt.len = static_cast<int>(length);
        if (SDL_ConvertAudio(&cvt) != 0) {
            error = std::string("cannot convert its samples: ") + SDL_GetError();
            return false;
        }
        work.resize(static_cast<size_t>(cvt.len_cvt));
        out.samples = std::move(work);
    }
    out.channels = channels;
    out.bitsPerSample = format == AUDIO_U8 ? 8 : 16;
    out.sampleRate = source.freq;
    size_t frame = static_cast<size_t>(out.channels * out.bitsPerSample / 8);
    out.samples.resize(out.samples.size() / frame * frame);
    return true;
}

}  // namespace zeph
