/*
 * Ties each game-flow component type to the string that content uses for it, with one Add call per
 * type on a registry that the caller owns and passes in.
 */
#include "game/register_flow.h"

#include "game/global_control.h"
#include "game/level_manager.h"
#include "game/tutorial.h"
#include "level/check_point.h"
#include "level/ground.h"
#include "platform/indicator.h"
#include "level/ragdoll_script.h"
#include "platform/content.h"
#include "services/ads_manager.h"
#include "services/analytics_init.h"
#include "ui/language_manager.h"
#include "ui/locale.h"
#include "ui/rate_script.h"
#include "ui/review_controller.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"

namespace zeph {

// The string is spelled out apart from the template argument, so renaming a class leaves its
// registered name as it was, while changing the string breaks content that still uses the old one.
void RegisterFlowComponents(ComponentRegistry& registry) {
    registry.Add<GlobalControl>("GlobalControl");
    registry.Add<LevelManager>("LevelManager");
    registry.Add<CheckPoint>("CheckPoint");
    registry.Add<RagdollScript>("RagdollScript");
    registry.Add<Ground>("Ground");
    registry.Add<UIManager>("UIManager");
    registry.Add<PanelSwitch>("PanelSwitch");
    registry.Add<SoundManager>("SoundManager");
    registry.Add<AnalyticsInit>("AnalyticsInit");
    registry.Add<AdsManager>("AdsManager");
    registry.Add<ReviewController>("ReviewController");
    // Describes only a levelManager field; the first lesson opens in LevelManager::StartTutorial
    // and step 3 in UIManager::ShowStep3, so those two types are needed as well.
    registry.Add<Tutorial>("Tutorial");
    registry.Add<RateScript>("RateScript");
    registry.Add<Localize>("Localize");
    registry.Add<LocalizeControls>("LocalizeControls");
    registry.Add<ControlsPicture>("ControlsPicture");
    registry.Add<LocalizeMeshText>("LocalizeMeshText");
    registry.Add<LanguageManager>("LanguageManager");
}

}  // namespace zeph
