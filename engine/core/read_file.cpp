#include "engine/core/read_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zeph {

namespace fs = std::filesystem;

bool PathExists(const fs::path& path, std::string* error) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        if (error) *error = ec.message();
        return false;
    }
    if (error) error->clear();
    return fs::exists(st);
}

bool IsRegularFile(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ReadResult ReadSmallFile(const fs::path& path, size_t maxBytes) {
    ReadResult r;
    // Opened first and checked through the descriptor, so that what is checked is what
    // is read; O_NONBLOCK keeps a named pipe from holding the game at open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) r.missing = true;
        r.error = std::strerror(errno);
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.error = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        r.error = "is a folder, not a file";
    } else if (!S_ISREG(st.st_mode)) {
        r.error = "is not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        r.error = "is larger than " + std::to_string(maxBytes / 1024) + " KiB";
    }
    if (!r.error.empty()) {
        ::close(fd);
        return r;
    }
    std::string text;
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A file that grows while it is read is cut at the limit rather than followed.
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.error = std::strerror(errno);
            ::close(fd);
            return r;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    r.text = std::move(text);
    return r;
}

}  // namespace zeph
