#include "engine/audio/wav_file.h"

#include <SDL.h>

#include <bit>
#include <climits>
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

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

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
    // SDL holds the samples in a buffer of its own now. A music loop is a megabyte in
    // each of these, and in the device's buffer after: each copy goes once the next is made.
    std::vector<uint8_t>().swap(bytes);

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
        wav.reset();
    } else {
        std::vector<uint8_t> work(static_cast<size_t>(length) * cvt.len_mult);
        std::memcpy(work.data(), raw, length);
        wav.reset();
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

std::optional<double> PlainWavSeconds(const std::filesystem::path& file) {
    // 16-bit samples reach the device as they are stored only on a little-endian machine.
    if constexpr (std::endian::native != std::endian::little) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size < 12 || size > kMaxFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    uint8_t head[12];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    // The RIFF size must be the file's: SDL bounds its search for chunks by it.
    if (std::memcmp(head, "RIFF", 4) || std::memcmp(head + 8, "WAVE", 4) || Le32(head + 4) != size - 8)
        return std::nullopt;
    uint16_t channels = 0, bits = 0, frameBytes = 0;
    uint32_t rate = 0, dataBytes = 0;
    bool format = false, data = false;
    uintmax_t at = 12;
    for (int chunks = 0; at < size; ++chunks) {
        uint8_t chunk[8];
        if (chunks == 64 || size - at < 8 || !in.seekg(static_cast<std::streamoff>(at)) ||
            !in.read(reinterpret_cast<char*>(chunk), sizeof chunk))
            return std::nullopt;
        const uint32_t length = Le32(chunk + 4);
        if (length > size - at - 8) return std::nullopt;  // cut short: ReadWav says so
        if (!std::memcmp(chunk, "fmt ", 4)) {
            uint8_t f[16];
            if (format || data || length != sizeof f || !in.read(reinterpret_cast<char*>(f), sizeof f))
                return std::nullopt;
            channels = Le16(f + 2);
            rate = Le32(f + 4);
            frameBytes = Le16(f + 12);
            bits = Le16(f + 14);
            if (Le16(f) != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) ||
                frameBytes != channels * bits / 8 || rate == 0 || rate > INT_MAX ||
                Le32(f + 8) != rate * frameBytes)
                return std::nullopt;
            format = true;
        } else if (!std::memcmp(chunk, "data", 4)) {
            if (!format || data) return std::nullopt;
            data = true;
            dataBytes = length;
        } else if (!std::memcmp(chunk, "fact", 4)) {
            return std::nullopt;  // a sample count SDL may weigh against the data's
        }
        at += 8 + uintmax_t{length} + (length & 1);
    }
    // Whole frames only, as ReadWav keeps; and the same sum as WavData::Seconds.
    const size_t frames = dataBytes / frameBytes;
    if (at != size || !data || frames == 0) return std::nullopt;
    const size_t sampleBytes = frames * frameBytes;
    const int frameSize = channels * bits / 8;
    const int sampleRate = static_cast<int>(rate);
    return static_cast<double>(sampleBytes) / frameSize / sampleRate;
}

}  // namespace zeph
