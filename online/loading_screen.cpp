/*
 * Polls the backend manager's login state each frame and shows either the waiting objects or the
 * error objects. While waiting, it also picks the label's text and pulses the dots. Retry only
 * forwards the request; the screen changes back once the polled state leaves the failed ones.
 */
#include "online/loading_screen.h"

#include <cmath>

#include "online/backend_manager.h"
#include "online/leaderboard_manager.h"
#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/world.h"
#include "ui/locale.h"
#include "ui/sound_manager.h"

namespace zeph {

void LoadingScreen::Describe(TypeBuilder<LoadingScreen>& b) {
    b.Field("waitingUI", &LoadingScreen::waitingUI)
        .Field("errorUI", &LoadingScreen::errorUI)
        .Field("dots", &LoadingScreen::dots)
        .Field("waitingText", &LoadingScreen::waitingText)
        .Method("Retry", &LoadingScreen::Retry);
}

void LoadingScreen::Update() {
    BackendManager* backend = BackendManager::instance;
    // With no backend manager there is no login to wait for, so the error side shows.
    const LoginState state = backend ? backend->loginState() : LoginState::LoginFailed;
    const bool failed = state == LoginState::LoginFailed || state == LoginState::DataFailed ||
                        state == LoginState::DeleteFailed;
    if (GameObject* w = waitingUI.get(); w && w->activeSelf() == failed) w->SetActive(!failed);
    if (GameObject* e = errorUI.get(); e && e->activeSelf() != failed) e->SetActive(failed);
    if (failed) return;
    BackendClient* client = world().backend();
    const char* key = client && client->WaitingForServer() ? "waitServer" : "loading";
    // The key starts as "loading", so the label keeps its content text until the first switch to
    // "waitServer".
    if (waitingKey_ != key) {
        waitingKey_ = key;
        if (TextLabel* label = waitingText.get())
            if (auto text = LocalizedString(key)) label->text = *text;
    }
    // Real time: the indicator moves whatever the game clock does.
    const double now = world().time.realtimeSinceStartup;
    for (size_t i = 0; i < dots.size(); ++i) {
        Image* dot = dots[i].get();
        if (!dot) continue;
        // Each dot's cycle lasts 2 / 2.5 = 0.8 s and trails the previous one by 0.6 / 2.5 = 0.24
        // s: dot 0 peaks at 0.2 s, dot 1 at 0.44 s.
        double phase = now * 2.5 - static_cast<double>(i) * 0.6;
        dot->color.a = static_cast<float>(0.25 + 0.75 * (0.5 + 0.5 * std::sin(phase * 3.14159265)));
    }
}

void LoadingScreen::Retry() {
    if (SoundManager* sound = SoundManager::instance) sound->RandomizeSfx({sound->buttonSound});
    if (BackendManager* backend = BackendManager::instance) backend->Retry();
}

// Content can name only registered types, so this must run before a scene using them loads.
void RegisterOnlineComponents(ComponentRegistry& registry) {
    registry.Add<BackendManager>("BackendManager");
    registry.Add<LeaderboardManager>("LeaderboardManager");
    registry.Add<Leader>("Leader");
    registry.Add<VerticalStack>("VerticalStack");
    registry.Add<LoadingScreen>("LoadingScreen");
}

}  // namespace zeph
