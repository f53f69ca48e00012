// What every benchmark program here shares: its main(), which runs the benchmarks as
// interleaved repetitions (so that a slow patch of the machine falls on both sides of a
// ratio alike), and the ratios it prints from the medians of those repetitions.
#pragma once

#include <cstddef>
#include <functional>

namespace zeph::bench {

// Declares a ratio printed after the table: median of `numerator`'s repetitions over the
// median of `denominator`'s, by benchmark name (with its arguments, "BM_X/20").
// By real time unless `cpuTime` (the main thread's processor time).
struct Ratio {
    Ratio(const char* label, const char* numerator, const char* denominator, double goal = 0, bool cpuTime = false);
};

// Heap allocations made so far in this process (every operator new).
size_t AllocationCount();

// What one stretch of work cost one side of a pair: the processor time (the main
// thread's, CLOCK_THREAD_CPUTIME_ID, for work in this process; a started program's whole)
// and the real time, in seconds, over `units` frames or starts.
struct Cost {
    double cpu = 0, real = 0;
    int units = 1;
};

// The clocks a side reads around its timed part, and the instruction count's bounds:
// under callgrind (tools/bench.sh --instructions) only what lies between CountBegin() and
// CountEnd() is reported; outside valgrind both are nothing.
double ThreadCpuSeconds();
double RealSeconds();
void CountBegin();
void CountEnd();

// Times `run` between the two counters: what a side calls around exactly its timed part.
Cost Measure(int units, const std::function<void()>& run);

// Declares a ratio whose two sides do the very same work: each side's function sets up
// untimed, then returns the cost of its timed stretch (through Measure). After the Google
// Benchmark table, the sides run alternately, one stretch each in turn (A B B A ...), so
// that a slow patch of the machine falls on both alike; the gate is the median main-thread
// processor time of the stretches, and the real time is printed beside it.
// `--side=NAME` runs one stretch of that side alone: what the instruction count runs.
struct Pair {
    Pair(const char* label, const char* numerator, std::function<Cost()> runNumerator, const char* denominator,
         std::function<Cost()> runDenominator, double goal);
};

}  // namespace zeph::bench
