// Reading the game's sound files. SDL reads the WAV file (PCM of any width, float,
// ADPCM, either byte order) and converts it to what a device buffer takes without more
// work: 8-bit unsigned stays as it is, everything else becomes signed 16 bits in the
// machine's own byte order; more than two channels are mixed down to stereo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zeph {

struct WavData {
    int channels = 0;       // 1 or 2
    int bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, native byte order)
    int sampleRate = 0;
    std::vector<uint8_t> samples;  // interleaved, whole frames
    double Seconds() const {
        int frameBytes = channels * bitsPerSample / 8;
        return frameBytes && sampleRate ? static_cast<double>(samples.size()) / frameBytes / sampleRate : 0;
    }
};

// False, with the reason in `error`, for a missing, damaged or unsupported file.
bool ReadWav(const std::filesystem::path& file, WavData& out, std::string& error);

// The length ReadWav's samples would have, from the chunk headers alone, for the plain
// form our clips take: PCM of 8 or 16 bits, mono or stereo, a format chunk and then the
// data, every chunk whole inside the file, nothing SDL would convert, cut or have to
// guess at. Nothing for any other file (ReadWav must read it: it may be damaged, or need
// SDL's decoding to know its length).
std::optional<double> PlainWavSeconds(const std::filesystem::path& file);

}  // namespace zeph
