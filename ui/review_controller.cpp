#include "ui/review_controller.h"

#include "platform/device.h"
#include "platform/world.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"

namespace zeph {

namespace {
constexpr const char* kApplicationId = "com.Merodane.Zephrana";
}

std::string StorePageAddress(World& world) {
    return "https://" + world.review().storeHost() + "/store/apps/details?id=" + kApplicationId;
}

void OpenStorePage(World& world) {
    const std::string url = StorePageAddress(world);
    world.log().Info("opening the store page " + url);
    world.device().OpenURL(url);
}

void UIManager::Rate() {
    if (SoundManager* sm = SoundManager::instance) sm->RandomizeSfx({sm->buttonSound});
    OpenStorePage(world());
}

void ReviewController::RateGame() {
    _reviewManager = world().review().CreateReviewManager();
    StartCoroutine(RequestReview());
}

Task ReviewController::RequestReview() {
    // The answers land in shared state: the store may answer after this sequence has
    // ended with its host, and must then write into nothing that is gone.
    struct Answer {
        bool done = false;
        ReviewErrorCode code = ReviewErrorCode::NoError;
        ReviewInfo info;
    };
    co_await WaitForSecondsRealtime(1);

    ReviewManager* manager = _reviewManager.get();
    if (!manager) co_return;
    auto request = std::make_shared<Answer>();
    manager->RequestReviewFlow([request](ReviewErrorCode code, ReviewInfo info) {
        request->done = true;
        request->code = code;
        request->info = std::move(info);
    });
    while (!request->done) co_await NextFrame();
    if (request->code != ReviewErrorCode::NoError) {
        OpenStorePage(world());
        co_return;
    }
    _reviewInfo = request->info;

    // Read again: a newer RateGame may have replaced the client meanwhile.
    manager = _reviewManager.get();
    if (!manager) co_return;
    auto launch = std::make_shared<Answer>();
    manager->LaunchReviewFlow(_reviewInfo, [launch](ReviewErrorCode code) {
        launch->done = true;
        launch->code = code;
    });
    while (!launch->done) co_await NextFrame();
    _reviewInfo = {};
    if (launch->code != ReviewErrorCode::NoError) OpenStorePage(world());
}

}  // namespace zeph
