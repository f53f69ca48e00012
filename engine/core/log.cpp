#include "platform/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>

namespace zeph {

namespace {
// Enough to see what led up to a failure without the kept lines growing over a long run.
constexpr size_t kRecentLines = 200;
}  // namespace

std::string TimeStamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
    return text;
}

bool RotateFile(const std::filesystem::path& file, int keep) {
    namespace fs = std::filesystem;
    auto aside = [&](int n) {
        fs::path p = file;
        p += "." + std::to_string(n);
        return p;
    };
    std::error_code ec;
    if (keep < 1) return fs::remove(file, ec) && !ec;
    fs::remove(aside(keep), ec);
    for (int n = keep - 1; n >= 1; --n)
        if (fs::exists(aside(n), ec)) fs::rename(aside(n), aside(n + 1), ec);
    fs::rename(file, aside(1), ec);
    return !ec;
}

std::FILE* OpenAppendFile(const std::filesystem::path& file, std::string* error) {
    auto fail = [&](std::string why) -> std::FILE* {
        if (error) *error = std::move(why);
        return nullptr;
    };
    // Non-blocking only for the open itself: a pipe with no reader fails at once instead
    // of waiting for one, and the check below turns away one that has a reader.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    // ENXIO: a named pipe that nobody reads.
    if (fd < 0) return fail(errno == ENXIO ? "is not a regular file" : std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::string why = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file";
        ::close(fd);
        return fail(why);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "a");
    if (!f) {
        std::string why = std::strerror(errno);
        ::close(fd);
        return fail(why);
    }
    return f;
}

void Log::Open(const std::filesystem::path& file, FileLimit limit) {
    Close();
    path_ = file;
    limit_ = limit;
    if (file.empty()) return;
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // A file left over the limit by an earlier run is set aside before this run adds to it.
    if (auto size = std::filesystem::file_size(file, ec); !ec && size >= limit_.maxBytes)
        RotateFile(file, limit_.keep);
    std::string why;
    file_ = OpenAppendFile(file, &why);
    // Losing the file must not stop the game; say so where someone might still see it.
    if (!file_) Error("cannot open log file " + file.string() + " (" + why + ")");
}

void Log::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void Log::Write(LogLevel level, std::string_view line) { Emit(level, line, echo_); }

void Log::WriteQuietly(LogLevel level, std::string_view line) { Emit(level, line, false); }

void Log::Emit(LogLevel level, std::string_view line, bool echo) {
    std::string text;
    switch (level) {
        case LogLevel::Info: break;
        case LogLevel::Warning: text = "warning: "; break;
        case LogLevel::Error: text = "error: "; break;
    }
    // A report that names its own kind first ("error: NotAuthenticated") is not marked twice.
    if (line.substr(0, text.size()) == text) text.clear();
    text.append(line);

    if (echo) std::fprintf(stderr, "%s\n", text.c_str());
    if (file_) {
        std::fprintf(file_, "%s %s\n", TimeStamp().c_str(), text.c_str());
        // Flushed per line so the file is complete up to the moment of a crash.
        std::fflush(file_);
        long size = std::ftell(file_);
        if (size >= 0 && static_cast<uintmax_t>(size) >= limit_.maxBytes) {
            std::fclose(file_);
            RotateFile(path_, limit_.keep);
            file_ = OpenAppendFile(path_);
        }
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
