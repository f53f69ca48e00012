// What every benchmark program here shares: its main(), which runs the benchmarks as
// interleaved repetitions (so that a slow patch of the machine falls on both sides of a
// ratio alike), and the ratios it prints from the medians of those repetitions.
#pragma once

#include <cstddef>

namespace zeph::bench {

// Declares a ratio printed after the table: median of `numerator`'s repetitions over the
// median of `denominator`'s, by benchmark name (with its arguments, "BM_X/20").
// By real time unless `cpuTime` (the main thread's processor time).
struct Ratio {
    Ratio(const char* label, const char* numerator, const char* denominator, double goal = 0, bool cpuTime = false);
};

// Heap allocations made so far in this process (every operator new).
size_t AllocationCount();

}  // namespace zeph::bench
