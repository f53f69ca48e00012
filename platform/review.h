// The store's in-app review flow: ask the store for a review flow, then launch it with
// the token it gave. Both answers come later, on the main loop; the game learns only
// whether an error came back, never whether the player rated.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zeph {

// The store's answer codes. Only NoError means success.
enum class ReviewErrorCode : int {
    NoError = 0,
    ApiNotAvailable = -1,
    PlayStoreNotFound = -2,
    InvalidRequest = -3,
    InternalError = -100,
};
const char* ReviewErrorName(ReviewErrorCode code);

// What a successful request hands back, to be given to the launch.
struct ReviewInfo {
    std::string token;
    bool empty() const { return token.empty(); }
};

// One review client; the game makes a new one for each review it asks for. Each call's
// `done` runs once, later, on the main loop (never inside the call).
class ReviewManager {
public:
    virtual ~ReviewManager() = default;
    virtual void RequestReviewFlow(std::function<void(ReviewErrorCode, ReviewInfo)> done) = 0;
    virtual void LaunchReviewFlow(const ReviewInfo& info, std::function<void(ReviewErrorCode)> done) = 0;
};

// The store as the run sees it: it makes review clients and keeps what they were asked,
// for the run's report.
class ReviewService {
public:
    struct Record {
        std::string kind;    // "request" or "launch"
        std::string result;  // "ok", or the error's name
        double realTime;     // when the answer came
    };
    virtual ~ReviewService() = default;
    virtual std::unique_ptr<ReviewManager> CreateReviewManager() = 0;
    // The host of the store's web pages (a setting), e.g. "play.google.com".
    virtual const std::string& storeHost() const = 0;
    virtual const std::vector<Record>& records() const = 0;
};

}  // namespace zeph
