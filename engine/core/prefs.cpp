#include "platform/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <utility>

#include "engine/core/read_file.h"
#include "platform/log.h"

namespace zeph {

namespace {

// The whole store is rejected rather than half-loaded: a file with one bad value was not
// written by us, so none of it can be trusted.
bool ParseStore(const std::string& text, std::map<std::string, int>& out, std::string& why) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        why = "not valid JSON";
        return false;
    }
    if (!doc.is_object()) {
        why = "not a JSON object";
        return false;
    }
    for (const auto& [key, value] : doc.items()) {
        bool fits = false;
        if (value.is_number_unsigned()) {
            fits = value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max());
        } else if (value.is_number_integer()) {
            auto v = value.get<int64_t>();
            fits = v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
        }
        if (!fits) {
            why = "value of \"" + key + "\" is not an integer";
            return false;
        }
        out[key] = static_cast<int>(value.get<int64_t>());
    }
    return true;
}

// Makes the rename itself survive a power cut; without it the directory entry may still
// point at the old file after reboot. Best effort: not every filesystem allows it.
void SyncDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string StoreText(const std::map<std::string, int>& values) { return nlohmann::json(values).dump(2) + "\n"; }

}  // namespace

Prefs::Prefs(std::filesystem::path file, Log* log) : file_(std::move(file)), log_(log) {}

// By an open descriptor (fd >= 0) or by name.
bool Prefs::Identify(int fd, const std::filesystem::path& file, OnDisk& out) {
    struct stat st;
    if ((fd >= 0 ? ::fstat(fd, &st) : ::stat(file.c_str(), &st)) != 0 || !S_ISREG(st.st_mode)) return false;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.size = st.st_size;
    out.mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

void Prefs::Load() {
    values_.clear();
    onDisk_ = OnDisk{};
    RemoveStaleTemporaries();
    // Taken before the read: should the file be replaced in between, what is known is
    // the older one, and the next save writes rather than wrongly finding nothing to do.
    OnDisk seen;
    const bool identified = Identify(-1, file_, seen);
    // A handful of switches: anything past a mebibyte was not written by us.
    ReadResult file = ReadSmallFile(file_, 1u << 20);
    if (file.missing) return;  // first run: nothing saved yet
    if (!file.text) {
        if (log_) log_->Warning("prefs: cannot read " + file_.string() + " (" + file.error + "); starting empty");
        return;
    }

    std::map<std::string, int> parsed;
    std::string why;
    if (!ParseStore(*file.text, parsed, why)) {
        if (log_) log_->Warning("prefs: ignoring " + file_.string() + " (" + why + ")");
        return;
    }
    values_ = std::move(parsed);
    if (identified && seen.size == static_cast<long long>(file.text->size()) && StoreText(values_) == *file.text) {
        seen.text = std::move(*file.text);
        seen.known = true;
        onDisk_ = std::move(seen);
    }
}

// A save that was killed between writing its file and renaming it leaves that file
// behind under its own name. One older than a minute belongs to no save still running.
void Prefs::RemoveStaleTemporaries() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = file_.parent_path().empty() ? fs::path(".") : file_.parent_path();
    const std::string prefix = file_.filename().string() + ".";
    const auto now = fs::file_time_type::clock::now();
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code ignored;
        if (!it->is_regular_file(ignored)) continue;
        auto written = it->last_write_time(ignored);
        if (!ignored && now - written > std::chrono::minutes(1)) fs::remove(it->path(), ignored);
    }
}

bool Prefs::HasKey(const std::string& key) const { return values_.contains(key); }

int Prefs::GetInt(const std::string& key, int defaultValue) const {
    auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second;
}

void Prefs::SetInt(const std::string& key, int value) { values_[key] = value; }

void Prefs::DeleteAll() { values_.clear(); }

bool Prefs::Save() {
    auto fail = [&](const std::string& what) {
        if (log_) log_->Error("prefs: cannot save " + file_.string() + ": " + what);
        return false;
    };

    std::error_code ec;
    std::string text = StoreText(values_);
    if (onDisk_.known && onDisk_.text == text) {
        OnDisk now;
        if (Identify(-1, file_, now) && now.dev == onDisk_.dev && now.ino == onDisk_.ino &&
            now.size == onDisk_.size && now.mtimeNs == onDisk_.mtimeNs) {
            std::filesystem::remove(file_.string() + ".tmp", ec);
            return true;
        }
    }
    onDisk_ = OnDisk{};

    std::filesystem::path dir = file_.parent_path();
    if (!dir.empty()) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
    }

    // Beside the target, so the rename stays within one filesystem and is atomic, and a
    // name of its own: two games on one profile must never write into each other's
    // half-written file, only replace the whole file one after the other.
    std::string tmpName = file_.string() + ".XXXXXX";
    int fd = ::mkstemp(tmpName.data());
    if (fd < 0) return fail(tmpName + ": " + std::strerror(errno));
    const std::filesystem::path tmp = tmpName;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        int err = errno;
        ::close(fd);
        std::filesystem::remove(tmp, ec);
        return fail(tmp.string() + ": " + std::strerror(err));
    }
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Flush our buffer and then the kernel's: the rename must never land before the data.
    written = written && std::fflush(f) == 0;
    written = written && ::fsync(::fileno(f)) == 0;
    int err = errno;
    OnDisk saved;
    const bool identified = written && Identify(::fileno(f), file_, saved);
    written = (std::fclose(f) == 0) && written;
    if (!written) {
        std::filesystem::remove(tmp, ec);
        return fail(tmp.string() + ": " + std::strerror(err ? err : EIO));
    }

    std::filesystem::rename(tmp, file_, ec);
    if (ec) {
        std::string why = ec.message();
        std::filesystem::remove(tmp, ec);
        return fail(why);
    }
    SyncDirectory(dir);
    if (identified) {
        saved.text = std::move(text);
        saved.known = true;
        onDisk_ = std::move(saved);
    }
    // Older builds saved through one fixed name; a save they left half done goes now.
    std::filesystem::remove(file_.string() + ".tmp", ec);
    return true;
}

}  // namespace zeph
