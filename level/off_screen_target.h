// Marks an object the off-screen indicator points at while it is out of view. Only its
// enabled state matters to the game: a checkpoint's target is switched off when the
// astronaut is lost, and the overlay drops its pointer.
#pragma once

#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

class OffScreenTarget : public Component {
public:
    static void Describe(TypeBuilder<OffScreenTarget>&) {}
};

}  // namespace zeph
