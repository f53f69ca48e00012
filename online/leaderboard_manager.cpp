/*
 * Keeps the leaderboard rows on screen: a display request destroys the earlier rows and asks
 * BackendManager for data, and the reply then calls CreateRow for each line. Each row goes under
 * one grid object, is recorded in `leaders` for the next clearing, and is placed by the grid's
 * VerticalStack if it has one. Stacking happens as soon as a row is added, so its position can be
 * read without waiting for a frame.
 */
#include "online/leaderboard_manager.h"

#include "online/backend_manager.h"
#include "platform/world.h"

namespace zeph {

void Leader::Describe(TypeBuilder<Leader>& b) {
    b.Field("RankNumber", &Leader::RankNumber)
        .Field("PlayerName", &Leader::PlayerName)
        .Field("Score", &Leader::Score)
        .Field("Highlight", &Leader::Highlight)
        .Field("IconGold", &Leader::IconGold)
        .Field("IconBronze", &Leader::IconBronze)
        .Field("IconSilver", &Leader::IconSilver);
}

void LeaderboardManager::Describe(TypeBuilder<LeaderboardManager>& b) {
    b.Field("leaderPrefab", &LeaderboardManager::leaderPrefab)
        .Field("leaderBreak", &LeaderboardManager::leaderBreak)
        .Field("leaderPlayer", &LeaderboardManager::leaderPlayer)
        .Field("leaderboarGrid", &LeaderboardManager::leaderboarGrid)
        .Field("scrollRectItems", &LeaderboardManager::scrollRectItems)
        .Method("ShowLeaderboardPanel", &LeaderboardManager::ShowLeaderboardPanel);
}

void LeaderboardManager::AttemptToDisplayLeaderboard() {
    for (auto& row : leaders)
        if (GameObject* go = row.get()) world().Destroy(go);
    // References to the destroyed rows must go, because the coming rows are appended to this same
    // list.
    leaders.clear();
    if (BackendManager* backend = BackendManager::instance) backend->DisplayLeaderBoard();
}

void LeaderboardManager::ShowLeaderboardPanel() { AttemptToDisplayLeaderboard(); }

Leader* LeaderboardManager::CreateRow(const Prefab& prefab) {
    GameObject* grid = leaderboarGrid.get();
    if (!grid) {
        world().log().Warning("LeaderboardManager: leaderboarGrid is not set; no row can be shown");
        return nullptr;
    }
    GameObject* row = world().Instantiate(prefab, Vec3{0, 0, 0}, Quat{});
    // Its place comes from the container's stacking, not from where it was made.
    row->transform.SetParent(&grid->transform, false);
    // Recorded before the Leader check, so a row whose template lacks one is still destroyed by
    // the next display.
    leaders.push_back(Ref<GameObject>(row));
    if (auto* stack = grid->GetComponent<VerticalStack>()) stack->Arrange();
    Leader* leader = row->GetComponent<Leader>();
    if (!leader) world().log().Warning("LeaderboardManager: the row template '" + prefab.name + "' has no Leader");
    return leader;
}

Transform* LeaderboardManager::ScrollContent() const {
    ScrollView* view = scrollRectItems.get();
    // The content is taken to be the view's first child, so a view with no children must be ruled
    // out first.
    if (!view || view->gameObject().transform.childCount() == 0) return nullptr;
    return view->gameObject().transform.GetChild(0);
}

void VerticalStack::Describe(TypeBuilder<VerticalStack>& b) {
    b.Field("spacing", &VerticalStack::spacing).Field("rowHeight", &VerticalStack::rowHeight);
}

namespace {

// The first Image or TextLabel in component order decides the height, even if the object has both.
float HeightOf(const GameObject& go, float fallback) {
    for (auto& c : go.components()) {
        if (auto* i = dynamic_cast<const Image*>(c.get())) return i->rect.size.y;
        if (auto* l = dynamic_cast<const TextLabel*>(c.get())) return l->rect.size.y;
    }
    return fallback;
}

}  // namespace

void VerticalStack::Arrange() {
    float y = 0;
    for (Transform* child : gameObject().transform.children()) {
        GameObject& go = child->gameObject();
        // Destroyed rows can still be among the children; they and hidden ones take no room and
        // leave no gap.
        if (go.IsDestroyed() || !go.activeSelf()) continue;
        Vec3 p = child->localPosition();
        child->SetLocalPosition(Vec3{p.x, y, p.z});
        // y runs downward: with heights of 100 and a spacing of 10 the rows land at 0, -110 and
        // -220.
        y -= HeightOf(go, rowHeight) + spacing;
    }
}

void ForceLayoutUpdate(World& world) {
    // Stacks go first, so that the views are laid out with their rows already in place.
    for (auto* stack : world.FindObjectsOfType<VerticalStack>()) stack->Arrange();
    for (auto* view : world.FindObjectsOfType<ScrollView>()) view->ForceLayout();
}

}  // namespace zeph
