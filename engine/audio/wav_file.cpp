#include "engine/audio/wav_file.h"

#include <cstring>
#include <fstream>

namespace zeph {

namespace {

uint16_t U16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}
uint32_t U32(const char* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }

}  // namespace

bool ReadWav(const std::filesystem::path& file, WavData& out, std::string& error) {
    out = {};
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open the file";
        return false;
    }
    char riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4)) {
        error = "not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    for (;;) {
        char head[8];
        if (!in.read(head, 8)) {
            error = "no sample data";
            return false;
        }
        uint32_t size = U32(head + 4);
        if (!std::memcmp(head, "fmt ", 4)) {
            char fmt[16];
            if (size < 16 || !in.read(fmt, 16)) {
                error = "a short format chunk";
                return false;
            }
            uint16_t tag = U16(fmt);
            out.channels = U16(fmt + 2);
            out.sampleRate = static_cast<int>(U32(fmt + 4));
            out.bitsPerSample = U16(fmt + 14);
            // 0xFFFE is the extensible header; plain PCM in it reads the same.
            if (tag != 1 && tag != 0xFFFE) {
                error = "compressed or floating-point samples (format " + std::to_string(tag) + ")";
                return false;
            }
            if ((out.channels != 1 && out.channels != 2) || (out.bitsPerSample != 8 && out.bitsPerSample != 16) ||
                out.sampleRate <= 0) {
                error = "unsupported layout: " + std::to_string(out.channels) + " channels, " +
                        std::to_string(out.bitsPerSample) + " bits, " + std::to_string(out.sampleRate) + " Hz";
                return false;
            }
            haveFormat = true;
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (!std::memcmp(head, "data", 4)) {
            if (!haveFormat) {
                error = "sample data before the format";
                return false;
            }
            out.samples.resize(size);
            if (!in.read(reinterpret_cast<char*>(out.samples.data()), size)) {
                error = "the sample data is cut short";
                return false;
            }
            // Keep whole frames only: a device buffer refuses a ragged end.
            size_t frame = static_cast<size_t>(out.channels * out.bitsPerSample / 8);
            out.samples.resize(out.samples.size() / frame * frame);
            return true;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);  // lists, cues and the like
        }
    }
}

}  // namespace zeph
