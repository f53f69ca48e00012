#include "camera/cloud.h"

#include "platform/world.h"

namespace zeph {

void Cloud::Start() {
    // Slow enough that a cloud never seems to race the rocket; the spread keeps a
    // sky full of them from sliding as one sheet.
    speed = world().random.Range(0.1f, 0.2f);
}

void Cloud::Update() { transform().Translate({speed * world().time.deltaTime, 0, 0}, Space::Self); }

}  // namespace zeph
