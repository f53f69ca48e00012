// Timed sequences: C++20 coroutines hosted by a component. A sequence waits for real
// seconds, game seconds or the next frame, and may await another sequence. The main
// loop resumes it between frames; it is dropped when its host component goes away.
#pragma once

#include <coroutine>
#include <exception>
#include <utility>
#include <vector>

#include "platform/time.h"

namespace zeph {

enum class WaitKind { None, NextFrame, GameSeconds, RealSeconds };

struct Wait {
    WaitKind kind = WaitKind::None;
    double seconds = 0;
};

class Task {
public:
    struct promise_type {
        Wait wait;
        // Deadline on the clock that `wait` names (a frame number for NextFrame), fixed
        // when the sequence suspends; `clock` is set by whoever starts the sequence.
        double until = 0;
        bool armed = false;
        const Time* clock = nullptr;
        std::coroutine_handle<promise_type> child;   // a sequence this one awaits
        std::coroutine_handle<promise_type> parent;  // who awaits this one
        std::exception_ptr error;

        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        // Lazy: the scheduler (or an awaiting parent) starts it.
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto parent = h.promise().parent;
                if (parent) {
                    parent.promise().child = {};
                    return parent;
                }
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        // Fixes the deadline of the current wait from the clock (defined with Time).
        void Arm() noexcept;
        void unhandled_exception() { error = std::current_exception(); }

        struct WaitAwaiter {
            promise_type* p;
            Wait w;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) noexcept {
                p->wait = w;
                p->Arm();
            }
            void await_resume() const noexcept {}
        };
        WaitAwaiter await_transform(Wait w) { return {this, w}; }

        struct TaskAwaiter {
            promise_type* p;
            std::coroutine_handle<promise_type> c;
            bool await_ready() const noexcept { return !c || c.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept {
                p->child = c;
                p->wait = {};
                c.promise().parent = self;
                c.promise().clock = p->clock;
                return c;  // run the child now, up to its first wait
            }
            void await_resume() const noexcept {}
        };
        TaskAwaiter await_transform(Task& t) { return {this, t.handle_}; }
        TaskAwaiter await_transform(Task&& t) {
            // The awaited child's frame is owned by this parent from now on.
            owned.push_back(t.handle_);
            auto h = std::exchange(t.handle_, {});
            return {this, h};
        }
        ~promise_type() {
            for (auto h : owned)
                if (h) h.destroy();
        }
        std::vector<std::coroutine_handle<promise_type>> owned;
    };

    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Reset(); }

    bool Done() const { return !handle_ || handle_.done(); }
    Handle Release() { return std::exchange(handle_, {}); }

private:
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

inline void Task::promise_type::Arm() noexcept {
    if (!clock) {
        armed = false;
        return;
    }
    switch (wait.kind) {
        case WaitKind::NextFrame: until = static_cast<double>(clock->frameCount); break;
        case WaitKind::GameSeconds: until = clock->time + wait.seconds; break;
        case WaitKind::RealSeconds: until = clock->realtimeSinceStartup + wait.seconds; break;
        case WaitKind::None: break;
    }
    armed = true;
}

inline Wait NextFrame() { return {WaitKind::NextFrame, 0}; }
inline Wait WaitForSeconds(double gameSeconds) { return {WaitKind::GameSeconds, gameSeconds}; }
inline Wait WaitForSecondsRealtime(double realSeconds) {
    return {WaitKind::RealSeconds, realSeconds};
}

}  // namespace zeph
