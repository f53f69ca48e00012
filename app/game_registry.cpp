#include "app/game_registry.h"

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/content.h"
#include "platform/effects.h"
#include "platform/widgets.h"
#if __has_include("engine/physics2d.cpp")
#include "platform/physics2d.h"
#endif
#if __has_include("engine/physics3d.cpp")
#include "platform/physics3d.h"
#endif

namespace zeph {

void RegisterGameComponents(ComponentRegistry& registry) {
#if __has_include("engine/physics2d.cpp")
    RegisterPhysics2DComponents(registry);
#endif
#if __has_include("engine/physics3d.cpp")
    RegisterPhysics3DComponents(registry);
#endif
    RegisterAudioComponents(registry);
    RegisterAnimationComponents(registry);
    RegisterEffectComponents(registry);
    RegisterWidgetComponents(registry);
}

}  // namespace zeph
