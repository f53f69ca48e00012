// Request counts, errors and latencies by route, in the Prometheus text format.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace zeph::server {

class Metrics {
public:
    void Record(const std::string& route, int status, double seconds);
    std::string Render() const;

private:
    // Upper bounds in seconds, ascending; the size of buckets and the printed le labels both
    // follow from this list.
    static constexpr std::array<double, 12> kBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                       0.05,   0.1,   0.25,   0.5,   1.0,  2.5};
    struct Route {
        std::map<int, std::uint64_t> byStatus;
        std::uint64_t errors = 0;
        // Already cumulative: buckets[i] counts the requests that took at most kBounds[i].
        std::array<std::uint64_t, kBounds.size()> buckets{};
        std::uint64_t count = 0;
        double sum = 0;
    };
    // Mutable so that the const Render can lock it.
    mutable std::mutex mu_;
    std::map<std::string, Route> routes_;
};

}  // namespace zeph::server
