// Level 0 teaches the game: a panel for each step (launch, steer, pick up, land), each
// holding the game paused until the player confirms. The steps are run by the level
// manager, the rocket, the checkpoint and the screens; this marker only ties a scene's
// tutorial to its level.
#pragma once

#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

class LevelManager;
class UIManager;

class Tutorial : public Component {
public:
    Ref<LevelManager> levelManager;
    static void Describe(TypeBuilder<Tutorial>& b);
};

// Hides the frame around the tutorial's panel and shows it again with its "tutHolder"
// state, so that the entrance animation plays anew for the next panel.
void ReshowTutorialFrame(UIManager* ui);

}  // namespace zeph
