// Requests per key (a session, or a client address): a token bucket per key, refilled at
// `rate` a second up to `burst`. A rate of 0 lets everything through.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zeph::server {

class RateLimiter {
public:
    RateLimiter(double rate, double burst) : rate_(rate), burst_(burst < 1 ? 1 : burst) {}
    // 0 when the key may make one more request now (and it is counted); otherwise the
    // whole seconds to wait before the next one would be let through (at least 1), for
    // Retry-After.
    int Take(const std::string& key);
    bool Allow(const std::string& key) { return Take(key) == 0; }
    // Gives back what Take counted, for a request that turned out not to spend it.
    void Refund(const std::string& key);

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
