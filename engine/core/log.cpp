#include "platform/log.h"

#include <system_error>

namespace zeph {

namespace {
// Enough to see what led up to a failure without the kept lines growing over a long run.
constexpr size_t kRecentLines = 200;
}  // namespace

void Log::Open(const std::filesystem::path& file) {
    Close();
    if (file.empty()) return;
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    file_ = std::fopen(file.c_str(), "a");
    // Losing the file must not stop the game; say so where someone might still see it.
    if (!file_) Error("cannot open log file " + file.string());
}

void Log::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void Log::Write(LogLevel level, std::string_view line) {
    std::string text;
    switch (level) {
        case LogLevel::Info: break;
        case LogLevel::Warning: text = "warning: "; break;
        case LogLevel::Error: text = "error: "; break;
    }
    text.append(line);

    if (echo_) std::fprintf(stderr, "%s\n", text.c_str());
    if (file_) {
        std::fprintf(file_, "%s\n", text.c_str());
        // Flushed per line so the file is complete up to the moment of a crash.
        std::fflush(file_);
    }

    if (recent_.size() >= kRecentLines) recent_.erase(recent_.begin());
    recent_.push_back(std::move(text));
}

bool Log::Contains(std::string_view text) const {
    for (const std::string& line : recent_)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace zeph
