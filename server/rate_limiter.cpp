/*
 * Buckets refill without a timer: Take works out from the time since a key's last visit how many
 * tokens it has gained, then spends one or answers with a wait. Refund works on the same table
 * under the same mutex.
 */
#include "server/rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace zeph::server {

int RateLimiter::Take(const std::string& key) {
    if (rate_ <= 0) return 0;
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mu_);
    // Forget keys whose buckets have refilled, so that many one-off clients cannot grow
    // the table without end.
    if (buckets_.size() > 100000) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            double secs = std::chrono::duration<double>(now - it->second.at).count();
            it = it->second.tokens + secs * rate_ >= burst_ ? buckets_.erase(it) : std::next(it);
        }
    }
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now});
    Bucket& b = it->second;
    if (!fresh) {
        double secs = std::chrono::duration<double>(now - b.at).count();
        b.tokens = std::min(burst_, b.tokens + secs * rate_);
        b.at = now;
    }
    // At rate 0.5 with 0.25 tokens, 0.75 / 0.5 = 1.5 rounds up to 2 seconds; nothing is spent.
    if (b.tokens < 1) return std::max(1, static_cast<int>(std::ceil((1 - b.tokens) / rate_)));
    b.tokens -= 1;
    return 0;
}

void RateLimiter::Refund(const std::string& key) {
    if (rate_ <= 0) return;
    std::lock_guard lock(mu_);
    // A key without a bucket needs no refund: its next Take starts at the full burst.
    if (auto it = buckets_.find(key); it != buckets_.end()) it->second.tokens = std::min(burst_, it->second.tokens + 1);
}

}  // namespace zeph::server
