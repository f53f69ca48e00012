// The one shared random generator of a run. Seedable so that a headless run with a
// seed replays exactly. Integer ranges exclude their upper end; float ranges include
// both ends.
#pragma once

#include <cstdint>
#include <random>

namespace zeph {

class Random {
public:
    explicit Random(uint64_t seed = 0) { Seed(seed); }
    void Seed(uint64_t seed);
    uint64_t SeedValue() const { return seed_; }
    // [minInclusive, maxExclusive); returns minInclusive when the range is empty.
    int Range(int minInclusive, int maxExclusive);
    // [minInclusive, maxInclusive], both ends reachable; order of the ends does not matter.
    float Range(float minInclusive, float maxInclusive);
    // [0, 1], both ends included.
    float Value();

private:
    uint64_t seed_ = 0;
    std::mt19937 engine_;
};

}  // namespace zeph
