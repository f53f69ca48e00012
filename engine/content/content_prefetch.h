// The first scene's files read ahead. A level start reads its scene and then some twenty
// templates one after another, each parsed only when the build gets to it, while the
// machine's other cores sit idle. This reads and parses them on a thread of its own (the
// scene first, then every template that it or those templates name, in the order a build
// meets them) while the main thread reads the command line and opens the preferences,
// the saves and the world (the thread starts before the command line is read, and is told
// what to read once it is); the store takes each finished tree when the build asks for
// its file. The trees are those the store would have parsed itself, and a file that fails
// gives, when it is asked for, the very error reading it there would have thrown. Trees
// the store lets go during that first load are freed on the same thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/json.h"

namespace zeph {

class ContentPrefetch {
public:
    // Starts the thread, which readies itself and waits for Read.
    ContentPrefetch();
    // Starts reading at once.
    ContentPrefetch(std::filesystem::path root, const std::string& scene);
    ~ContentPrefetch();
    ContentPrefetch(const ContentPrefetch&) = delete;
    ContentPrefetch& operator=(const ContentPrefetch&) = delete;

    // What to read: the scene `scene` of the content folder `root`, and what it names.
    // Once only. A scene name that is not a plain file name reads nothing.
    void Read(std::filesystem::path root, const std::string& scene);
    // The parsed file at `path` if this thread has read it, waiting while it reads it;
    // rethrows what reading it threw. Empty when it has not taken that file up: the caller
    // reads the file itself, and this thread never will.
    std::optional<Json> Take(const std::filesystem::path& path);
    // Frees a tree on this thread.
    void Discard(Json tree);
    // The load is over: nothing more is read, and trees nobody took are freed.
    void Finish();
    // Files handed over by Take so far.
    size_t taken() const {
        std::lock_guard lock(mutex_);
        return taken_;
    }

private:
    enum class State { Queued, Reading, Ready, Gone };
    struct Entry {
        State state = State::Queued;
        std::optional<Json> tree;
        std::exception_ptr error;
    };
    void Run();
    static void WarmHeap();
    void Note(const Json& j, std::vector<std::string>& first, std::vector<std::string>& later);
    std::filesystem::path TemplatePath(const std::string& name) const;

    std::filesystem::path root_;  // set by Read, under the lock
    std::unordered_set<std::string> templateFiles_;  // only the worker touches it
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, Entry> entries_;  // by path
    std::deque<std::string> queue_;                   // paths, next first
    std::vector<Json> garbage_;
    size_t taken_ = 0;
    bool placed_ = false;  // the thread's first core is chosen
    bool moved_ = false;   // ... and is not the one it was started from
    cpu_set_t cores_;      // the cores the process may use
    bool asked_ = false;   // Read has been called
    std::atomic<unsigned> ready_{0};  // files read so far, for a caller watching
    std::atomic<int> workerCore_{-1};  // where this thread last began a file
    bool finished_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace zeph
