// The leaderboard list of the game-over screen: rows made from three templates (another
// player, a medal separator, the player) under a container inside a scroll view. The
// backend manager fills it; this component clears it and asks for a new display.
#pragma once

#include <vector>

#include "platform/content.h"
#include "platform/scene.h"
#include "platform/widgets.h"

namespace zeph {

class Leader : public Component {
public:
    Ref<TextLabel> RankNumber;
    Ref<TextLabel> PlayerName;
    Ref<TextLabel> Score;
    Ref<GameObject> Highlight;
    Ref<GameObject> IconGold;
    Ref<GameObject> IconBronze;
    Ref<GameObject> IconSilver;

    static void Describe(TypeBuilder<Leader>& b);
};

class LeaderboardManager : public Component {
public:
    Prefab leaderPrefab;
    Prefab leaderBreak;
    Prefab leaderPlayer;
    Ref<GameObject> leaderboarGrid;
    std::vector<Ref<GameObject>> leaders;
    Ref<ScrollView> scrollRectItems;

    static void Describe(TypeBuilder<LeaderboardManager>& b);

    void AttemptToDisplayLeaderboard();
    void ShowLeaderboardPanel();

    // A row from `prefab` under the container, appended to `leaders`; null (logged) when
    // the content lacks the container or the row its Leader.
    Leader* CreateRow(const Prefab& prefab);
    // The scroll view's content, which the scroll to the player's row moves; null if none.
    Transform* ScrollContent() const;
};

// Stacks the children of its object top to bottom, in their order: each child's top at
// the previous child's bottom plus `spacing`, heights taken from the child's widgets
// (else `rowHeight`), in reference pixels. Runs every frame and at a forced layout.
class VerticalStack : public Component {
public:
    float spacing = 0;
    float rowHeight = 100;

    static void Describe(TypeBuilder<VerticalStack>& b);
    void Update() override { Arrange(); }
    void Arrange();
};

// Lays out the whole interface now: every vertical stack and scroll view.
void ForceLayoutUpdate(World& world);

}  // namespace zeph
