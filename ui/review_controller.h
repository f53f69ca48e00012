// Asks the store for its in-app review after a good rating; where the store cannot, the
// game's store page opens instead. Lives for the whole run, so a review under way goes
// on when the scene changes.
#pragma once

#include <memory>
#include <string>

#include "platform/content.h"
#include "platform/review.h"
#include "platform/scene.h"
#include "platform/task.h"

namespace zeph {

class ReviewController : public PersistentSingleton<ReviewController> {
public:
    // `instance` comes from PersistentSingleton.
    std::unique_ptr<ReviewManager> _reviewManager;  // made anew for each review
    ReviewInfo _reviewInfo;                         // the token of a successful request

    static void Describe(TypeBuilder<ReviewController>&) {}

    // Starts the review (1 s later) and returns at once.
    void RateGame();
    Task RequestReview();
};

// The game's page in the store: https://HOST/store/apps/details?id=com.Merodane.Zephrana,
// the host from the store's settings.
std::string StorePageAddress(World& world);
void OpenStorePage(World& world);

}  // namespace zeph
