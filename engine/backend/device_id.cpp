#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "engine/backend/clients.h"
#include "engine/core/read_file.h"
#include "platform/log.h"

namespace zeph {

namespace fs = std::filesystem;

namespace {

// What the service takes as a device identifier: 10 to 128 of letters, digits and -_.:
bool Usable(const std::string& id) {
    if (id.size() < 10 || id.size() > 128) return false;
    for (unsigned char c : id)
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.' && c != ':') return false;
    return true;
}

// 128 random bits from the kernel: never derived from the hardware, so it names this
// install and nothing else about the machine.
std::string NewIdentifier() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) throw std::runtime_error("no random bytes for the device identifier");
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) id += {hex[b >> 4], hex[b & 15]};
    return id;
}

bool WriteAtomically(const fs::path& file, const std::string& text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path tmp = file;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) fs::rename(tmp, file, ec);
    if (!ok || ec) fs::remove(tmp, ec);
    return ok && !ec;
}

}  // namespace

std::string LoadOrCreateDeviceId(const fs::path& file, Log& log) {
    std::error_code ec;
    // The bounded reader: a named pipe in its place must not hold the start, nor a device
    // fill the memory. An identifier is a line of at most 128 characters.
    ReadResult read = ReadSmallFile(file, 4096);
    if (!read.missing) {
        std::string id = read.text.value_or("");
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
        if (read.text && Usable(id)) return id;
        // Kept, not overwritten: it is the only key to an account, and a person may mend it.
        fs::path aside = file;
        aside += ".damaged";
        fs::rename(file, aside, ec);
        log.Error("the device identifier in " + file.string() + " cannot be used; it was moved to " + aside.string() +
                  " and a new one made (a new account)");
    }
    std::string id = NewIdentifier();
    if (!WriteAtomically(file, id + "\n"))
        log.Error("cannot write the device identifier to " + file.string() +
                  "; this run logs in with one that will not be kept");
    return id;
}

}  // namespace zeph
