// Requests per client: a token bucket per client address, refilled at `rate` a second up
// to `burst`. A rate of 0 lets everything through.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zeph::server {

class RateLimiter {
public:
    RateLimiter(double rate, double burst) : rate_(rate), burst_(burst < 1 ? 1 : burst) {}
    // True when the client may make one more request now.
    bool Allow(const std::string& client);

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    double rate_, burst_;
    std::mutex mu_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace zeph::server
