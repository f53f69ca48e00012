// The ground's trigger area: whatever enters it decides how the level ends, by its tag
// alone: the hull crashes, a touch-down lands, an astronaut is lost.
#pragma once

#include "platform/content.h"
#include "platform/physics2d.h"
#include "platform/scene.h"

namespace zeph {

class LevelManager;
class RocketController;

class Ground : public Component {
public:
    Ref<LevelManager> levelManager;
    Ref<RocketController> rockerController;

    static void Describe(TypeBuilder<Ground>& b);

    void Start() override;
    void OnTriggerEnter2D(Collider2D& other) override;
};

}  // namespace zeph
