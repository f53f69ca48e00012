// The debug log: plain lines, warnings and errors, to standard error and to a file.
// Failures the player must never see (content problems, backend errors) go here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zeph {

enum class LogLevel { Info, Warning, Error };

// The present moment for a file's line: UTC, ISO 8601, to the millisecond
// ("2026-12-24T09:30:05.123Z"), so lines from machines in different zones compare.
std::string TimeStamp();

// How big a file of lines may grow before it is set aside: past `maxBytes` FILE becomes
// FILE.1 (FILE.1 becomes FILE.2, ...), the `keep` newest old files stay, older ones go.
struct FileLimit {
    uintmax_t maxBytes = 1024 * 1024;
    int keep = 3;
};
// Sets FILE aside as FILE.1 as above; false (and nothing moved) if it cannot be renamed.
bool RotateFile(const std::filesystem::path& file, int keep);

// Opens FILE to add to its end, making it if it is not there. Whatever is not a regular
// file (a folder, a device, a named pipe that would hold the game at open) is refused
// without waiting: null, with the reason in `error` if given.
std::FILE* OpenAppendFile(const std::filesystem::path& file, std::string* error = nullptr);

class Log {
public:
    // Opens (appending) the log file; an empty path logs to standard error only. Each line
    // in the file starts with its time stamp; the file is rotated at the limit.
    void Open(const std::filesystem::path& file, FileLimit limit = {});
    void Close();
    ~Log() { Close(); }

    void Info(std::string_view line) { Write(LogLevel::Info, line); }
    void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
    void Error(std::string_view line) { Write(LogLevel::Error, line); }
    void Write(LogLevel level, std::string_view line);
    // To the file and the kept lines only, not standard error: for what the caller tells
    // the person in its own words, so that it is not said twice.
    void WriteQuietly(LogLevel level, std::string_view line);
    const std::filesystem::path& File() const { return path_; }

    // Standard error stays quiet where tests run thousands of frames; the file and the
    // kept lines still receive everything.
    void SetEcho(bool echo) { echo_ = echo; }
    // The most recent lines (bounded), for tests and the report.
    const std::vector<std::string>& Recent() const { return recent_; }
    bool Contains(std::string_view text) const;

private:
    void Emit(LogLevel level, std::string_view line, bool echo);
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    FileLimit limit_;
    bool echo_ = true;
    std::vector<std::string> recent_;
};

}  // namespace zeph
