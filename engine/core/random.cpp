#include "platform/random.h"

#include <algorithm>

namespace zeph {

// The ranges are built from raw engine output by hand rather than through
// std::uniform_*_distribution: those algorithms differ between standard libraries, and a
// seeded headless run must replay the same way on every build of the game.

void Random::Seed(uint64_t seed) {
    seed_ = seed;
    // Both halves go in, so seeds that differ only above bit 31 still give different runs.
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)};
    engine_.seed(seq);
}

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // Fits in 32 bits even for the full int range, so one draw is always enough.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    constexpr uint64_t kDraws = uint64_t{1} << 32;
    // Reject the top partial block of draws so every value is equally likely.
    uint64_t limit = kDraws - kDraws % span;
    uint64_t r;
    do {
        r = engine_();
    } while (r >= limit);
    return static_cast<int>(minInclusive + static_cast<int64_t>(r % span));
}

float Random::Range(float minInclusive, float maxInclusive) {
    float lo = std::min(minInclusive, maxInclusive);
    float hi = std::max(minInclusive, maxInclusive);
    // Dividing by the largest draw rather than 2^32 makes 1 itself a possible fraction, so
    // both ends can come up.
    double t = static_cast<double>(engine_()) / static_cast<double>(std::mt19937::max());
    double v = static_cast<double>(lo) + (static_cast<double>(hi) - lo) * t;
    return std::clamp(static_cast<float>(v), lo, hi);
}

float Random::Value() { return Range(0.0f, 1.0f); }

}  // namespace zeph
