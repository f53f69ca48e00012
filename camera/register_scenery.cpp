/*
 * Ties each scenery component to the name it goes by in content, so these strings must match what
 * content writes.
 */
#include "camera/register_scenery.h"

#include "camera/cloud.h"
#include "camera/parallax.h"
#include "camera/shadow_script.h"
#include "platform/content.h"

namespace zeph {

void RegisterSceneryComponents(ComponentRegistry& registry) {
    registry.Add<Parallax>("Parallax");
    registry.Add<Cloud>("Cloud");
    registry.Add<ShadowScript>("ShadowScript");
}

}  // namespace zeph
