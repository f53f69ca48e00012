// How the backend clients wait out a server that is busy or out of reach, shared by the
// files of engine/backend/ only.
//
// A request refused as busy (429, 503) or that could not reach the server (refused,
// timed out) is sent again, at most four times in all: after 1 s, 2 s and 4 s, or after
// the server's Retry-After when that is longer (never more than 8 s). No new try starts
// 20 s or more after the first one, so a request the server cannot take ends in an error
// within about half a minute, and the player sees Retry.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace zeph {

struct RetryPlan {
    static constexpr int kAttempts = 4;
    static constexpr double kFirstWait = 1.0;
    static constexpr double kLongestWait = 8.0;
    static constexpr double kNoTryAfter = 20.0;
};

class Backoff {
public:
    Backoff() : start_(std::chrono::steady_clock::now()) {}
    // The wait before the next try, or nullopt when the request has had its tries.
    // `retryAfter` is the server's own wait in seconds, or negative when it gave none.
    std::optional<double> Next(double retryAfter) {
        return Next(retryAfter, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
    }
    // The same, `elapsed` seconds after the first try.
    std::optional<double> Next(double retryAfter, double elapsed) {
        if (++tries_ >= RetryPlan::kAttempts) return std::nullopt;
        double wait = RetryPlan::kFirstWait * static_cast<double>(1 << (tries_ - 1));
        if (retryAfter > wait) wait = retryAfter;
        wait = std::min(wait, RetryPlan::kLongestWait);
        if (elapsed + wait >= RetryPlan::kNoTryAfter) return std::nullopt;
        return wait;
    }
    int tries() const { return tries_; }

private:
    std::chrono::steady_clock::time_point start_;
    int tries_ = 0;
};

// A wait that the client's closing cuts short.
class Pause {
public:
    // False when the client closed during the wait (or before it).
    bool For(double seconds) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return closing_; });
    }
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
    }
    bool closing() {
        std::lock_guard lock(mutex_);
        return closing_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool closing_ = false;
};

}  // namespace zeph
