#include "platform/backend.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/core/read_file.h"

namespace zeph {

std::string BackendError::GenerateErrorReport() const { return report.empty() ? errorMessage : report; }

std::string BackendClient::TitleId() const {
    std::lock_guard lock(mutex_);
    return titleId_;
}

void BackendClient::SetTitleId(std::string titleId) {
    std::lock_guard lock(mutex_);
    titleId_ = std::move(titleId);
}

namespace {

// A temporary file beside the target, flushed, then renamed over it: a crash leaves the
// old save or the new one, never half of one.
bool WriteWhole(const std::filesystem::path& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) std::filesystem::rename(tmp, file, ec);
    if (!ok || ec) std::filesystem::remove(tmp, ec);
    return ok && !ec;
}

}  // namespace

void BackendClient::SetUnsentFile(std::filesystem::path file) {
    std::lock_guard lock(mutex_);
    unsentFile_ = std::move(file);
    unsentLoaded_ = false;
}

std::string BackendClient::LoadUnsent() {
    std::lock_guard lock(mutex_);
    if (!unsentLoaded_ && !unsentFile_.empty()) {
        // A save is a few hundred bytes; anything much longer was not written by the game.
        ReadResult r = ReadSmallFile(unsentFile_, 1 << 20);
        unsent_ = r.text.value_or("");
    }
    unsentLoaded_ = true;
    return unsent_;
}

bool BackendClient::StoreUnsent(const std::string& text) {
    std::lock_guard lock(mutex_);
    unsent_ = text;
    unsentLoaded_ = true;
    if (unsentFile_.empty()) return true;
    if (text.empty()) {
        std::error_code ec;
        std::filesystem::remove(unsentFile_, ec);
        return !ec;
    }
    return WriteWhole(unsentFile_, text);
}

void BackendClient::AttachMainLoop(MainLoopPost post) {
    std::lock_guard lock(mutex_);
    post_ = std::move(post);
}

void BackendClient::Deliver(std::function<void()> fn) {
    // Held while posting, so a World that detaches itself waits for a post under way.
    std::lock_guard lock(mutex_);
    if (post_) post_(std::move(fn));
}

}  // namespace zeph
