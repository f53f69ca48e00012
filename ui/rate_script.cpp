#include "ui/rate_script.h"

#include <algorithm>

#include "platform/world.h"
#include "services/analytics_init.h"
#include "ui/review_controller.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"

namespace zeph {

void RateScript::Describe(TypeBuilder<RateScript>& b) {
    b.Field("starsImgs", &RateScript::starsImgs)
        .Field("starNumber", &RateScript::starNumber)
        .Field("starSprite", &RateScript::starSprite)
        .Field("emtpySprite", &RateScript::emtpySprite)
        .Field("uIManager", &RateScript::uIManager)
        .Field("OkButton", &RateScript::OkButton)
        .Method("PressStar", &RateScript::PressStar);
}

void RateScript::Start() {
    // A prompt made from a template does not know the scene's screens: it finds them.
    if (!uIManager) uIManager = world().FindObjectOfType<UIManager>();
}

void RateScript::PressStar() {
    if (closing_) return;  // the prompt is on its way out
    if (SoundManager* sm = SoundManager::instance) sm->RandomizeSfx({sm->rewardSound});
    const int k = starNumber;
    if (k < 1 || k > 5) return;
    PlaceStars(k);
    AnalyticsInit* a = AnalyticsInit::instance;
    if (k <= 3) {
        SetPanel(OkButton, true);
        if (a) (k == 1 ? a->OneStar() : k == 2 ? a->TwoStar() : a->ThreeStar());
        return;
    }
    if (ReviewController* review = ReviewController::instance) {
        review->RateGame();
    } else {
        world().log().Warning("RateScript: no review controller in the run; the store is not asked");
    }
    if (a) (k == 4 ? a->FourStar() : a->FiveStar());
    if (UIManager* ui = uIManager.get()) {
        closing_ = true;
        // On the screens, which outlive the prompt they hide.
        ui->StartCoroutine(ui->CloseRateQuestionAfter(0.5f));
    } else {
        world().log().Error("RateScript: no uIManager; the rating prompt stays open");
    }
}

void RateScript::PlaceStars(int number) {
    // A list shorter than five (broken content) tints what it has.
    const int count = static_cast<int>(std::min<size_t>(starsImgs.size(), 5));
    // The loops meet because PressStar passes its own starNumber: 3 fills indexes 0 to 2 and
    // empties 3 and 4.
    for (int i = 0; i < std::min(number, count); ++i)
        if (Image* star = starsImgs[static_cast<size_t>(i)].get()) star->color = starSprite;
    for (int i = std::max(starNumber, 0); i < count; ++i)
        if (Image* star = starsImgs[static_cast<size_t>(i)].get()) star->color = emtpySprite;
}

}  // namespace zeph
