#include "services/analytics_logger.h"

#include <cstdio>
#include <system_error>

#include "platform/json.h"
#include "platform/log.h"

namespace zeph {

namespace {
// Set once by the app before the first scene loads; read when a logger is made.
std::filesystem::path& ConfiguredPath() {
    static std::filesystem::path path;
    return path;
}
}  // namespace

const char* DependencyStatusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available: return "Available";
        case DependencyStatus::UnavailableDisabled: return "UnavailableDisabled";
        case DependencyStatus::UnavailableInvalid: return "UnavailableInvalid";
        case DependencyStatus::UnavailableMissing: return "UnavailableMissing";
        case DependencyStatus::UnavailablePermission: return "UnavailablePermission";
        case DependencyStatus::UnavailableUpdaterequired: return "UnavailableUpdaterequired";
        case DependencyStatus::UnavailableUpdating: return "UnavailableUpdating";
        case DependencyStatus::UnavailableOther: return "UnavailableOther";
    }
    return "UnavailableOther";
}

void AnalyticsLogger::SetOutputPath(std::filesystem::path path) { ConfiguredPath() = std::move(path); }
std::filesystem::path AnalyticsLogger::OutputPath() { return ConfiguredPath(); }

AnalyticsLogger::AnalyticsLogger() : path_(ConfiguredPath()) {}

AnalyticsLogger::~AnalyticsLogger() { Join(); }

void AnalyticsLogger::Join() {
    if (checker_.joinable()) checker_.join();
}

DependencyStatus AnalyticsLogger::Check(const std::filesystem::path& path) {
    // Without a file the events stay in memory; there is nothing that could be missing.
    if (path.empty()) return DependencyStatus::Available;
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec || !std::filesystem::is_directory(path.parent_path(), ec))
            return DependencyStatus::UnavailableMissing;
    }
    if (std::filesystem::is_directory(path, ec)) return DependencyStatus::UnavailableInvalid;
    // Probed as every line is written: a device or a pipe in its place is not a log.
    if (std::FILE* probe = OpenAppendFile(path)) {
        std::fclose(probe);
        return DependencyStatus::Available;
    }
    std::filesystem::file_status st = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)
               ? DependencyStatus::UnavailableInvalid
               : DependencyStatus::UnavailablePermission;
}

void AnalyticsLogger::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) {
    Join();  // one check at a time
    // The thread gets its own copy of the path; it touches nothing else of the logger.
    checker_ = std::thread([path = path_, done = std::move(done)] { done(Check(path)); });
}

void AnalyticsLogger::SetAnalyticsCollectionEnabled(bool on) {
    collectionEnabled_ = on;
    if (!on) return;
    // Events logged while the check was still running go out now, in order.
    for (; written_ < entries_.size(); ++written_) WriteLine(entries_[written_]);
}

void AnalyticsLogger::LogEvent(const std::string& name, double gameTime, double realTime) {
    entries_.push_back({name, gameTime, realTime});
    if (collectionEnabled_) {
        WriteLine(entries_.back());
        written_ = entries_.size();
    }
}

void AnalyticsLogger::WriteLine(const Entry& e) {
    if (path_.empty()) return;
    nlohmann::ordered_json j;
    j["event"] = e.name;
    j["time"] = e.gameTime;
    j["realtime"] = e.realTime;
    j["timestamp"] = TimeStamp();
    // The file lives as long as the profile: it is set aside at a size, not left to grow.
    const FileLimit limit;
    std::error_code ec;
    if (auto size = std::filesystem::file_size(path_, ec); !ec && size >= limit.maxBytes) RotateFile(path_, limit.keep);
    if (std::FILE* out = OpenAppendFile(path_)) {
        // An event name is the game's own text, but a bad byte in it must not cost the line.
        const std::string line = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
    }
}

std::vector<std::string> AnalyticsLogger::LoggedEvents() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (auto& e : entries_) names.push_back(e.name);
    return names;
}

}  // namespace zeph
