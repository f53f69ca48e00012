/*
 * Passes one registry through the registration function of each component group in turn, from
 * physics to the online components, so that it gathers the types of them all.
 */
#include "app/game_registry.h"

#include "camera/register_scenery.h"
#include "engine/ads/ads_standin.h"
#include "flight/register_flight.h"
#include "game/register_flow.h"
#include "online/loading_screen.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/content.h"
#include "platform/effects.h"
#include "platform/indicator.h"
#include "platform/physics2d.h"
#include "platform/physics3d.h"
#include "platform/render.h"
#include "platform/widgets.h"

namespace zeph {

// The caller keeps the registry, which is filled in place. A new group needs its own call here, or
// this function registers nothing for it.
void RegisterGameComponents(ComponentRegistry& registry) {
    RegisterPhysics2DComponents(registry);
    RegisterPhysics3DComponents(registry);
    RegisterAudioComponents(registry);
    RegisterAnimationComponents(registry);
    RegisterEffectComponents(registry);
    RegisterWidgetComponents(registry);
    RegisterRenderComponents(registry);
    RegisterIndicatorComponents(registry);
    RegisterFlowComponents(registry);
    RegisterAdsComponents(registry);
    RegisterFlightComponents(registry);
    RegisterSceneryComponents(registry);
    RegisterOnlineComponents(registry);
}

}  // namespace zeph
