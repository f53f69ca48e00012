#include "level/ground.h"

#include "flight/rocket_controller.h"
#include "game/level_manager.h"
#include "level/check_point.h"
#include "platform/indicator.h"
#include "level/ragdoll_script.h"
#include "platform/world.h"

namespace zeph {

void Ground::Describe(TypeBuilder<Ground>&) {}

void Ground::Start() {
    levelManager = world().FindObjectOfType<LevelManager>();
    rockerController = world().FindObjectOfType<RocketController>();
    if (!levelManager) world().log().Error("Ground: no LevelManager in the scene; the ground ends no level");
    if (!rockerController) world().log().Error("Ground: no RocketController in the scene");
}

void Ground::OnTriggerEnter2D(Collider2D& other) {
    LevelManager* lm = levelManager.get();
    RocketController* rocket = rockerController.get();
    const std::string& tag = other.tag();

    if (tag == "PlayerBody") {  // the hull hit the ground
        if (lm) {
            lm->died = true;
            lm->GameOver();
        }
        if (rocket) rocket->DestroyRocket();
    }
    if (tag == "Player") {  // a touch-down
        if (rocket) rocket->landed = true;
        // Resting on the pad at the start, or landing before all astronauts are in, is
        // not the end of the level.
        if (rocket && rocket->startedFlying && lm && lm->checkPointsFinished) lm->GameOver();
    }
    if (tag == "Target") {  // an astronaut fell onto the ground
        if (CheckPoint* cp = other.gameObject().GetComponentInParent<CheckPoint>()) {
            if (OffScreenTarget* t = cp->targetScript.get()) t->SetEnabled(false);
            if (RagdollScript* r = cp->ragdoll.get()) r->ToggleRagdoll(true);
        } else {
            world().log().Warning("Ground: a 'Target' collider without a CheckPoint reached the ground");
        }
        if (lm) {
            lm->targetCrashed = true;
            lm->GameOver();
        }
    }
}

}  // namespace zeph
