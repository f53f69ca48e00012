#include "level/check_point.h"

#include <bit>
#include <cstdint>

#include "game/level_manager.h"
#include "platform/indicator.h"
#include "level/ragdoll_script.h"
#include "platform/animation.h"
#include "platform/world.h"
#include "services/analytics_init.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"

namespace zeph {

void CheckPoint::Describe(TypeBuilder<CheckPoint>& b) {
    b.Field("col", &CheckPoint::col)
        .Field("targetScript", &CheckPoint::targetScript)
        .Field("ragdoll", &CheckPoint::ragdoll)
        .Field("body", &CheckPoint::body);
}

void CheckPoint::Start() {
    levelManager = world().FindObjectOfType<LevelManager>();
    if (!levelManager) world().log().Error("CheckPoint: no LevelManager in the scene; pickups will not count");
    rotationSpeed = world().random.Range(40.0f, 70.0f);
    speedDir = world().random.Range(1, 3) == 2 ? 1 : -1;
    RagdollScript* r = ragdoll.get();
    if (!r) {
        world().log().Error("CheckPoint: required reference 'ragdoll' is not set");
        return;
    }
    if (Animator* a = r->anim.get()) a->Play("Astronaut_Jump_Fall_Idle_Long");
    r->ToggleRagdoll(false);
}

void CheckPoint::Update() {
    GameObject* b = body.get();
    if (!b) return;
    float step = rotationSpeed * static_cast<float>(speedDir) * world().time.deltaTime;
    // Transform::Rotate in the object's own space, with the turn kept from the last frame.
    if (!hasTurn_ || std::bit_cast<uint32_t>(step) != std::bit_cast<uint32_t>(turnStep_)) {
        hasTurn_ = true;
        turnStep_ = step;
        turn_ = Quat::Euler({step, step, step});
    }
    b->transform.SetLocalRotation(b->transform.localRotation() * turn_);
}

void CheckPoint::OnTriggerEnter2D(Collider2D& other) {
    if (other.tag() != "PlayerBody") return;
    LevelManager* lm = levelManager.get();
    if (!lm) return;  // reported at start
    UIManager* ui = lm->uIManager.get();

    // Two hull colliders can enter in the same physics step; the astronaut counts once.
    if (!addOnce) {
        lm->myCheckPoints += 1;
        int bonus = world().random.Range(100, 120);
        // Hosted by the level manager: the count must finish after this checkpoint is gone.
        // It runs from the score shown to everything taken so far plus this bonus, so a
        // pickup during the previous one's count loses nothing of it.
        const int from = lm->levelScore;
        lm->StartCoroutine(lm->LerpScore(from, lm->LevelScoreDue() + bonus - from, 0));
        if (SoundManager* sm = SoundManager::instance) sm->RandomizeSfx({sm->pickupSound});
        addOnce = true;

        if (lm->tutorialOn && ui && PanelShown(ui->tutStep3)) {
            world().time.timeScale = 0;
            SetPanel(ui->pausedBtn, true);
            if (AnalyticsInit::instance) AnalyticsInit::instance->TutorialStep3();
            SetPanel(ui->tutStep4, true);
            // Hidden and shown again so its pulse replays from the start.
            SetPanel(ui->tutHolder, false);
            SetPanel(ui->tutHolder, true);
            if (GameObject* holder = ui->tutHolder.get())
                if (Animator* a = holder->GetComponent<Animator>()) a->Play("tutHolder");
            SetPanel(ui->tutStep3, false);
        }
    }

    lm->UpdateCheckPointsValues();
    lm->checkPointsFinished = lm->myCheckPoints + lm->enemyCheckPoints >= lm->maxCheckPointsToGet;
    if (Collider2D* c = col.get()) c->SetEnabled(false);
    SetPanel(body, false);
    world().Destroy(&gameObject(), 0.5);
}

}  // namespace zeph
