// The debug log: plain lines, warnings and errors, to standard error and to a file.
// Failures the player must never see (content problems, backend errors) go here.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zeph {

enum class LogLevel { Info, Warning, Error };

class Log {
public:
    // Opens (appending) the log file; an empty path logs to standard error only.
    void Open(const std::filesystem::path& file);
    void Close();
    ~Log() { Close(); }

    void Info(std::string_view line) { Write(LogLevel::Info, line); }
    void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
    void Error(std::string_view line) { Write(LogLevel::Error, line); }
    void Write(LogLevel level, std::string_view line);

    // Standard error stays quiet where tests run thousands of frames; the file and the
    // kept lines still receive everything.
    void SetEcho(bool echo) { echo_ = echo; }
    // The most recent lines (bounded), for tests and the report.
    const std::vector<std::string>& Recent() const { return recent_; }
    bool Contains(std::string_view text) const;

private:
    std::FILE* file_ = nullptr;
    bool echo_ = true;
    std::vector<std::string> recent_;
};

}  // namespace zeph
