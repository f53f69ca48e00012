#include "platform/backend.h"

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
