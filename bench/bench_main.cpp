#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>
#include <unistd.h>
#include <valgrind/callgrind.h>

namespace {

std::atomic<size_t> allocations{0};

struct RatioSpec {
    std::string label, numerator, denominator;
    double goal;
    bool cpu;
};

std::vector<RatioSpec>& Ratios() {
    static std::vector<RatioSpec> all;
    return all;
}

struct PairSpec {
    std::string label, numerator, denominator;
    std::function<zeph::bench::Cost()> runNumerator, runDenominator;
    double goal;
};

std::vector<PairSpec>& Pairs() {
    static std::vector<PairSpec> all;
    return all;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The usual table, then each declared ratio from the medians of the repetitions. A
// single run's figure is too noisy to hold a goal to; the last repetition's (what a plain
// reporter keeps) is no better.
class MedianRatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: the figures are read from logs too.
    MedianRatioReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            real_[name].push_back(r.GetAdjustedRealTime());
            cpu_[name].push_back(r.GetAdjustedCPUTime());
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto& r : Ratios()) {
            auto& times = r.cpu ? cpu_ : real_;
            auto a = times.find(r.numerator), b = times.find(r.denominator);
            if (a == times.end() || b == times.end()) continue;
            double den = Median(b->second);
            if (den <= 0) continue;
            double ratio = Median(a->second) / den;
            std::printf("%s: %.2f (median of %zu/%zu repetitions", r.label.c_str(), ratio, a->second.size(),
                        b->second.size());
            if (r.goal > 0) std::printf("; goal %.2f, %s", r.goal, ratio <= r.goal ? "met" : "NOT met");
            std::printf(")\n");
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::vector<double>> real_, cpu_;
};

}  // namespace

namespace zeph::bench {

Ratio::Ratio(const char* label, const char* numerator, const char* denominator, double goal, bool cpuTime) {
    Ratios().push_back({label, numerator, denominator, goal, cpuTime});
}

size_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }

namespace {
double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
}  // namespace

double ThreadCpuSeconds() { return Seconds(CLOCK_THREAD_CPUTIME_ID); }
double RealSeconds() { return Seconds(CLOCK_MONOTONIC); }

// Every thread's counts start from nothing here and are written out at the end, so the
// stretch's file holds the timed part alone, drawing threads included.
void CountBegin() { CALLGRIND_ZERO_STATS; }
void CountEnd() { CALLGRIND_DUMP_STATS_AT("timed stretch"); }

Cost Measure(int units, const std::function<void()>& run) {
    CountBegin();
    const double cpu0 = ThreadCpuSeconds(), real0 = RealSeconds();
    run();
    Cost c;
    c.cpu = ThreadCpuSeconds() - cpu0;
    c.real = RealSeconds() - real0;
    c.units = units;
    CountEnd();
    return c;
}

Pair::Pair(const char* label, const char* numerator, std::function<Cost()> runNumerator, const char* denominator,
           std::function<Cost()> runDenominator, double goal) {
    Pairs().push_back({label, numerator, denominator, std::move(runNumerator), std::move(runDenominator), goal});
}

}  // namespace zeph::bench

// Counting every allocation lets a benchmark say how many heap blocks one operation takes.
void* operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
// The no-throw forms too (libraries call them): what one of them gives, the plain delete
// frees, so all of them must come from the same place.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

// A benchmark program may have runs of its own that are not benchmarks (a memory
// figure wants a process to itself); -1 means "none of those, run the benchmarks".
extern "C" int zeph_bench_special_main(int argc, char** argv) __attribute__((weak));

namespace {

using zeph::bench::Cost;

// One side's stretch alone, for the instruction count: what it cost, per unit.
int RunSide(const std::string& name) {
    for (auto& p : Pairs())
        for (auto [side, run] : {std::pair{&p.numerator, &p.runNumerator}, std::pair{&p.denominator, &p.runDenominator}})
            if (*side == name) {
                Cost c = (*run)();
                std::printf("%s: one stretch of %d, %.4f ms processor time, %.4f ms real time each\n",
                            name.c_str(), c.units, 1e3 * c.cpu / c.units, 1e3 * c.real / c.units);
                return 0;
            }
    std::fprintf(stderr, "no side named %s; the sides are:\n", name.c_str());
    for (auto& p : Pairs()) std::fprintf(stderr, "  %s\n  %s\n", p.numerator.c_str(), p.denominator.c_str());
    return 2;
}

// Each pair's sides in turn, A B B A A B ..., `stretches` of each; then the ratios of the
// medians (per unit), main thread first, with the spread of the rounds' own ratios.
void RunPairs(int stretches, const std::string& filter) {
    for (auto& p : Pairs()) {
        if (!filter.empty() && p.label.find(filter) == std::string::npos && p.numerator.find(filter) == std::string::npos)
            continue;
        std::vector<double> cpuA, cpuB, realA, realB, roundCpu;
        for (int i = 0; i < stretches; ++i) {
            Cost a, b;
            if (i % 2 == 0) {
                a = p.runNumerator();
                b = p.runDenominator();
            } else {
                b = p.runDenominator();
                a = p.runNumerator();
            }
            cpuA.push_back(a.cpu / a.units);
            cpuB.push_back(b.cpu / b.units);
            realA.push_back(a.real / a.units);
            realB.push_back(b.real / b.units);
            if (b.cpu > 0) roundCpu.push_back((a.cpu / a.units) / (b.cpu / b.units));
        }
        const double cpu = Median(cpuA) / Median(cpuB), real = Median(realA) / Median(realB);
        auto [lo, hi] = std::minmax_element(roundCpu.begin(), roundCpu.end());
        std::printf("%s: %.3f processor time (%.4f / %.4f ms; rounds %.3f-%.3f), %.3f real time (%.4f / %.4f ms); "
                    "median of %d stretches each",
                    p.label.c_str(), cpu, 1e3 * Median(cpuA), 1e3 * Median(cpuB), roundCpu.empty() ? 0 : *lo,
                    roundCpu.empty() ? 0 : *hi, real, 1e3 * Median(realA), 1e3 * Median(realB), stretches);
        if (p.goal > 0) std::printf("; goal %.2f, %s", p.goal, cpu <= p.goal ? "met" : "NOT met");
        std::printf("\n");
        std::fflush(stdout);
    }
}

const char kHelp[] =
    "Benchmark flags of our own (the rest are Google Benchmark's, listed below):\n"
    "  --stretches=N    stretches of each side of every pair, taken in turn (default 7)\n"
    "  --pairs-only     run the pairs alone, not the Google Benchmark table\n"
    "  --no-pairs       run the Google Benchmark table alone\n"
    "  --pair=TEXT      run only the pairs whose label or first side contains TEXT\n"
    "  --side=NAME      run one stretch of one side of a pair and exit (for callgrind)\n";

}  // namespace

int main(int argc, char** argv) {
    if (zeph_bench_special_main) {
        int code = zeph_bench_special_main(argc, argv);
        if (code >= 0) return code;
    }
    int stretches = 7;
    bool table = true, pairs = true;
    std::string side, filter;
    // Interleaved repetitions unless the command line says otherwise (later flags win).
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=9"),
                            const_cast<char*>("--benchmark_enable_random_interleaving=true")};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strncmp(a, "--stretches=", 12)) {
            stretches = std::max(1, std::atoi(a + 12));
        } else if (!std::strcmp(a, "--pairs-only")) {
            table = false;
        } else if (!std::strcmp(a, "--no-pairs")) {
            pairs = false;
        } else if (!std::strncmp(a, "--pair=", 7)) {
            filter = a + 7;
        } else if (!std::strncmp(a, "--side=", 7)) {
            side = a + 7;
        } else {
            if (!std::strcmp(a, "--help")) std::fputs(kHelp, stdout);
            args.push_back(argv[i]);
        }
    }
    if (!side.empty()) return RunSide(side);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    if (table) {
        MedianRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    if (pairs) RunPairs(stretches, filter);
    benchmark::Shutdown();
    return 0;
}
