// The desktop has no store: a stand-in of our own answers the review flow the way the
// store does (later, on the main loop, with a token or an error code), as its settings
// in content/services/review.json say.
#pragma once

#include <memory>
#include <string>

#include "platform/review.h"

namespace zeph {

class World;

struct ReviewStandInSettings {
    std::string storeHost = "play.google.com";
    // "succeed"; "fail": the request fails; "failLaunch": the request succeeds and the
    // launch fails.
    std::string outcome = "succeed";
    double requestSeconds = 0.3;  // real seconds the store takes to answer a request
    double launchSeconds = 1.0;   // ... and to finish the launched flow
    ReviewErrorCode failCode = ReviewErrorCode::PlayStoreNotFound;
};

// Reads the settings file (a missing file gives the defaults); `outcomeOverride`, if not
// empty, replaces the outcome (the run's --review). Throws ContentError naming the file
// and the field for a broken value.
ReviewStandInSettings LoadReviewStandInSettings(class ContentStore& content,
                                                const std::string& outcomeOverride);
bool IsReviewOutcome(const std::string& outcome);

std::unique_ptr<ReviewService> CreateReviewStandIn(World& world, ReviewStandInSettings settings);

}  // namespace zeph
