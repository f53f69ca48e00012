// Reading the game's sound files: uncompressed PCM WAV, 8 or 16 bits, mono or stereo.
// That is all our clips need, and all a device buffer takes without converting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zeph {

struct WavData {
    int channels = 0;       // 1 or 2
    int bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
    int sampleRate = 0;
    std::vector<uint8_t> samples;  // interleaved, as stored
    double Seconds() const {
        int frameBytes = channels * bitsPerSample / 8;
        return frameBytes && sampleRate ? static_cast<double>(samples.size()) / frameBytes / sampleRate : 0;
    }
};

// False, with the reason in `error`, for a missing, truncated or unsupported file.
bool ReadWav(const std::filesystem::path& file, WavData& out, std::string& error);

}  // namespace zeph
