#include "app/game_registry.h"

#include "platform/content.h"
#if __has_include("platform/physics2d.h")
#include "platform/physics2d.h"
#endif
#if __has_include("platform/physics3d.h")
#include "platform/physics3d.h"
#endif

namespace zeph {

void RegisterGameComponents(ComponentRegistry& registry) {
#if __has_include("platform/physics2d.h")
    RegisterPhysics2DComponents(registry);
#endif
#if __has_include("platform/physics3d.h")
    RegisterPhysics3DComponents(registry);
#endif
    (void)registry;
}

}  // namespace zeph
