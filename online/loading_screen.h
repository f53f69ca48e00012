// The first scene's face while the start-up login runs: the title and a pulsing progress
// indicator while it waits; after an error, a plain message and a Retry button. Only the
// player's press retries.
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

    static void Describe(TypeBuilder<LoadingScreen>& b);
    void Update() override;
    // The Retry button.
    void Retry();
};

void RegisterOnlineComponents(ComponentRegistry& registry);

}  // namespace zeph
