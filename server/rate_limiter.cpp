#include "server/rate_limiter.h"

#include <algorithm>

namespace zeph::server {

bool RateLimiter::Allow(const std::string& client) {
    if (rate_ <= 0) return true;
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mu_);
    // Forget clients whose buckets have refilled, so that many one-off clients cannot
    // grow the table without end.
    if (buckets_.size() > 100000) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            double secs = std::chrono::duration<double>(now - it->second.at).count();
            it = it->second.tokens + secs * rate_ >= burst_ ? buckets_.erase(it) : std::next(it);
        }
    }
    auto [it, fresh] = buckets_.try_emplace(client, Bucket{burst_, now});
    Bucket& b = it->second;
    if (!fresh) {
        double secs = std::chrono::duration<double>(now - b.at).count();
        b.tokens = std::min(burst_, b.tokens + secs * rate_);
        b.at = now;
    }
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

}  // namespace zeph::server
