// The off-screen target indicator overlay: an enabled target outside the view gets a
// pointer at the screen's edge towards it; a disabled or removed target loses it. The
// game only switches targets; the renderer draws the pointers.
#pragma once

#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

class OffScreenTarget : public Component {
public:
    Color color{1, 0.85f, 0.2f, 1};
    bool showDistance = true;  // the distance in whole units beside the pointer
    static void Describe(TypeBuilder<OffScreenTarget>& b) {
        b.Field("color", &OffScreenTarget::color).Field("showDistance", &OffScreenTarget::showDistance);
    }
};

void RegisterIndicatorComponents(ComponentRegistry& registry);

}  // namespace zeph
