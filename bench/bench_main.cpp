#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>
#include <unistd.h>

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

}  // namespace zeph::bench

// Counting every allocation lets a benchmark say how many heap blocks one operation takes.
void* operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

// A benchmark program may have runs of its own that are not benchmarks (a memory
// figure wants a process to itself); -1 means "none of those, run the benchmarks".
extern "C" int zeph_bench_special_main(int argc, char** argv) __attribute__((weak));

int main(int argc, char** argv) {
    if (zeph_bench_special_main) {
        int code = zeph_bench_special_main(argc, argv);
        if (code >= 0) return code;
    }
    // Interleaved repetitions unless the command line says otherwise (later flags win).
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=9"),
                            const_cast<char*>("--benchmark_enable_random_interleaving=true")};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    MedianRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
