#include "engine/content/content_prefetch.h"

#include <chrono>
#include <cstdlib>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include "engine/content/content_internal.h"

namespace zeph {

namespace fs = std::filesystem;

ContentPrefetch::ContentPrefetch() {
    worker_ = std::thread([this] { Run(); });
    // Left to itself the scheduler often starts a new thread on its parent's core, where
    // it waits for the parent to sleep: the reading would not overlap anything. So it
    // starts on any other core the process may use, and once there it may go anywhere
    // again (kept off this core, it would wait for a busy other one at the end).
    CPU_ZERO(&cores_);
    const int here = sched_getcpu();
    if (here >= 0 && here < CPU_SETSIZE && sched_getaffinity(0, sizeof cores_, &cores_) == 0 &&
        CPU_COUNT(&cores_) > 1 && CPU_ISSET(here, &cores_)) {
        cpu_set_t others = cores_;
        CPU_CLR(here, &others);
        moved_ = pthread_setaffinity_np(worker_.native_handle(), sizeof others, &others) == 0;
    }
    {
        std::lock_guard lock(mutex_);
        placed_ = true;
    }
    changed_.notify_all();
}

ContentPrefetch::ContentPrefetch(fs::path root, const std::string& scene) : ContentPrefetch() {
    Read(std::move(root), scene);
}

void ContentPrefetch::Read(fs::path root, const std::string& scene) {
    {
        std::lock_guard lock(mutex_);
        if (asked_) return;
        asked_ = true;
        if (root.empty() || !PlainContentName(scene)) return;
        root_ = std::move(root);
        const std::string path = (root_ / "scenes" / (scene + ".json")).native();
        entries_[path];
        queue_.push_back(path);
    }
    changed_.notify_all();
}

ContentPrefetch::~ContentPrefetch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

fs::path ContentPrefetch::TemplatePath(const std::string& name) const {
    return root_ / "templates" / (name + ".json");
}

std::optional<Json> ContentPrefetch::Take(const fs::path& path) {
    std::unique_lock lock(mutex_);
    if (finished_ || !asked_) return std::nullopt;
    auto it = entries_.find(path.native());
    if (it == entries_.end()) {
        // Not met yet: the caller reads it, and this thread leaves it alone.
        entries_[path.native()].state = State::Gone;
        return std::nullopt;
    }
    Entry& e = it->second;
    if (e.state == State::Gone) return std::nullopt;
    // Queued: wanted now, so it is read next.
    if (e.state == State::Queued) {
        queue_.push_front(path.native());
        changed_.notify_all();
    }
    // The caller has nothing to do but wait for a file a fraction of a millisecond away;
    // asleep, it would add a core's wake-up to that. While the reading runs on another
    // core it watches for a while (on the same core, that would only hold the reading up).
    if (moved_) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
        while (e.state != State::Ready && std::chrono::steady_clock::now() < until &&
               sched_getcpu() != workerCore_.load(std::memory_order_relaxed)) {
            const unsigned seen = ready_.load(std::memory_order_relaxed);
            lock.unlock();
            while (ready_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            lock.lock();
        }
    }
    changed_.wait(lock, [&] { return e.state == State::Ready; });
    e.state = State::Gone;
    if (e.error) std::rethrow_exception(std::exchange(e.error, nullptr));
    std::optional<Json> tree = std::move(e.tree);
    e.tree.reset();
    ++taken_;
    return tree;
}

void ContentPrefetch::Discard(Json tree) {
    {
        std::lock_guard lock(mutex_);
        garbage_.push_back(std::move(tree));
    }
    changed_.notify_all();
}

void ContentPrefetch::Finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        queue_.clear();
        for (auto& [path, e] : entries_)
            if (e.tree) {
                garbage_.push_back(std::move(*e.tree));
                e.tree.reset();
            }
    }
    changed_.notify_all();
}

// The templates a file names: as an object's "template" (built where it stands, so read
// first, in the file's order), and any other text that is a template's name (a field
// that the game instantiates from; checked after the build). Walked without recursion:
// a broken file may nest far deeper than a thread's stack goes (the build refuses it).
void ContentPrefetch::Note(const Json& file, std::vector<std::string>& first, std::vector<std::string>& later) {
    std::vector<const Json*> todo{&file};
    std::vector<const Json*> inside;
    while (!todo.empty()) {
        const Json& j = *todo.back();
        todo.pop_back();
        if (j.is_string()) {
            const std::string& s = j.get_ref<const std::string&>();
            if (templateFiles_.contains(s)) later.push_back(s);
            continue;
        }
        if (!j.is_structured()) continue;
        inside.clear();
        if (j.is_object()) {
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (it.key() == "template" && it->is_string())
                    first.push_back(it->get<std::string>());
                else
                    inside.push_back(&*it);
            }
        } else {
            for (const Json& e : j) inside.push_back(&e);
        }
        // Last pushed, first walked: in the file's order.
        todo.insert(todo.end(), inside.rbegin(), inside.rend());
    }
}

// This thread's allocations come from a heap of its own, which glibc's malloc makes
// usable one page at a time, a system call each: parsing the level would make hundreds.
// A few large blocks taken and given back leave the heap usable for the trees at once
// (the pages are only touched when the trees fill them).
void ContentPrefetch::WarmHeap() {
    constexpr size_t kBlock = 96 << 10;  // under the size malloc serves by mmap instead
    constexpr size_t kBlocks = 22;       // about what the level's trees take (2 MB)
    void* blocks[kBlocks];
    for (void*& b : blocks) b = std::malloc(kBlock);
    for (void* b : blocks) std::free(b);
}

void ContentPrefetch::Run() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return placed_; });
    }
    if (moved_) pthread_setaffinity_np(pthread_self(), sizeof cores_, &cores_);
    WarmHeap();
    bool listed = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !garbage_.empty() || (!finished_ && !queue_.empty()); });
        if (!garbage_.empty()) {
            std::vector<Json> freed = std::move(garbage_);
            garbage_.clear();
            const bool loadOver = finished_;
            lock.unlock();
            freed.clear();
            // Once the first load is over this heap has nothing more to hold: what the
            // trees took goes back to the system rather than staying with an idle thread.
            if (loadOver) malloc_trim(0);
            lock.lock();
            continue;
        }
        if (stopping_) return;
        std::string path = std::move(queue_.front());
        queue_.pop_front();
        Entry& e = entries_[path];
        if (e.state != State::Queued) continue;
        e.state = State::Reading;
        workerCore_.store(sched_getcpu(), std::memory_order_relaxed);
        lock.unlock();
        std::optional<Json> tree;
        std::exception_ptr error;
        std::vector<std::string> first, later;
        try {
            tree = ParseContentFile(path);
        } catch (...) {
            error = std::current_exception();
        }
        if (!listed) {
            // After the first file, which the build waits for: it needs no list.
            listed = true;
            std::error_code ec;
            for (fs::directory_iterator it(root_ / "templates", ec), end; !ec && it != end; it.increment(ec)) {
                const fs::path& p = it->path();
                if (p.extension() == ".json") templateFiles_.insert(p.stem().string());
            }
        }
        try {
            if (tree) Note(*tree, first, later);
        } catch (...) {
            // Only what is read ahead is lost; the store reads the rest itself.
            first.clear();
            later.clear();
        }
        lock.lock();
        e.tree = std::move(tree);
        e.error = error;
        e.state = State::Ready;
        ready_.fetch_add(1, std::memory_order_release);
        if (finished_ && e.tree) {
            garbage_.push_back(std::move(*e.tree));
            e.tree.reset();
        }
        if (!finished_) {
            // A build goes depth first: a template's own templates come before the rest.
            for (size_t i = first.size(); i-- > 0;) {
                if (!PlainContentName(first[i])) continue;
                std::string p = TemplatePath(first[i]).native();
                auto [it, added] = entries_.try_emplace(p);
                if (it->second.state == State::Queued) queue_.push_front(std::move(p));
            }
            for (const std::string& name : later) {
                if (!PlainContentName(name)) continue;
                std::string p = TemplatePath(name).native();
                if (entries_.try_emplace(p).second) queue_.push_back(std::move(p));
            }
        }
        changed_.notify_all();
    }
}

}  // namespace zeph
