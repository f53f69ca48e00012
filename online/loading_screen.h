// The first scene's face while the start-up login runs: the title and a pulsing progress
// indicator while it waits (and, while a busy or unreachable server is waited out, a line
// that says so); after an error, a plain message and a Retry button.
#pragma once

#include <vector>

#include "platform/content.h"
#include "platform/scene.h"
#include "platform/widgets.h"

namespace zeph {

class LoadingScreen : public Component {
public:
    Ref<GameObject> waitingUI;        // progress indicator (and its label)
    Ref<GameObject> errorUI;          // the message and the Retry button
    std::vector<Ref<Image>> dots;     // pulse one after the other while waiting
    Ref<TextLabel> waitingText;       // "Connecting…", or that the game waits for a busy server

    static void Describe(TypeBuilder<LoadingScreen>& b);
    void Update() override;
    // The Retry button.
    void Retry();
    // What the waiting label says now: "loading" or "waitServer", for the report.
    const std::string& waitingKey() const { return waitingKey_; }

private:
    std::string waitingKey_ = "loading";
};

void RegisterOnlineComponents(ComponentRegistry& registry);

}  // namespace zeph
