// The analytics event log: each event becomes one JSON line in a file of the player's
// profile folder, and every event of the run is kept in memory for the run's report.
// Before collection is switched on, events wait in memory and are written when it is.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zeph {

enum class DependencyStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdaterequired,
    UnavailableUpdating,
    UnavailableOther,
};

const char* DependencyStatusName(DependencyStatus status);

class AnalyticsLogger {
public:
    // Where new loggers write. The app sets it from the profile folder; empty (the
    // default) keeps the events in memory only.
    static void SetOutputPath(std::filesystem::path path);
    static std::filesystem::path OutputPath();

    AnalyticsLogger();
    ~AnalyticsLogger();  // waits for a check still running
    AnalyticsLogger(const AnalyticsLogger&) = delete;
    AnalyticsLogger& operator=(const AnalyticsLogger&) = delete;

    // Checks on a background thread that the output file can be written, then calls
    // `done` on that thread with the answer; the caller moves it to the main thread.
    void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done);
    // Waits for a running check.
    void Join();

    void SetAnalyticsCollectionEnabled(bool on);
    bool collectionEnabled() const { return collectionEnabled_; }
    // `gameTime` is the scaled game clock, `realTime` seconds since the run began.
    void LogEvent(const std::string& name, double gameTime, double realTime);

    // Every event name handed over in this run, in order.
    std::vector<std::string> LoggedEvents() const;
    const std::filesystem::path& path() const { return path_; }

private:
    struct Entry {
        std::string name;
        double gameTime;
        double realTime;
    };
    void WriteLine(const Entry& e);
    static DependencyStatus Check(const std::filesystem::path& path);

    std::filesystem::path path_;
    std::thread checker_;
    bool collectionEnabled_ = false;
    std::vector<Entry> entries_;
    size_t written_ = 0;  // entries already in the file
};

}  // namespace zeph
