#include "app/game_registry.h"

#include "game/register_flow.h"

#include "flight/register_flight.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/content.h"
#include "platform/effects.h"
#include "platform/widgets.h"
#include "platform/physics2d.h"
#if __has_include("engine/physics3d.cpp")
#include "platform/physics3d.h"
#endif

namespace zeph {

void RegisterGameComponents(ComponentRegistry& registry) {
    RegisterPhysics2DComponents(registry);
#if __has_include("engine/physics3d.cpp")
    RegisterPhysics3DComponents(registry);
#endif
    RegisterAudioComponents(registry);
    RegisterAnimationComponents(registry);
    RegisterEffectComponents(registry);
    RegisterWidgetComponents(registry);
    RegisterFlowComponents(registry);
    RegisterFlightComponents(registry);
}

}  // namespace zeph
